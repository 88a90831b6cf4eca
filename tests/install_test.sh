#!/usr/bin/env bash
# `cmake --install` into a fresh prefix puts the program, a valid desktop
# entry and the hicolor icons where a desktop looks for them.
# usage: install_test.sh <build dir>
set -euo pipefail

build=$1

fail() { echo "FAIL: $*" >&2; exit 1; }

command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing (desktop-file-utils)"
command -v identify >/dev/null || fail "identify is missing (imagemagick)"

# Installing rewrites the build's install_manifest.txt, which a user's own
# install left there for uninstalling: keep it and put it back.
prefix=$(mktemp -d)
manifest=$build/install_manifest.txt
[[ -f $manifest ]] && cp -p "$manifest" "$prefix.manifest"
restore() {
  if [[ -f $prefix.manifest ]]; then mv -f "$prefix.manifest" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$prefix"
}
trap restore EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

[[ -x $prefix/bin/orvane ]] || fail "bin/orvane not installed"

entry=$prefix/share/applications/orvane.desktop
[[ -f $entry ]] || fail "share/applications/orvane.desktop not installed"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
for line in 'Type=Application' 'Name=Orvane' 'Exec=orvane' 'Icon=orvane' 'Terminal=false' \
            'Categories=Utility;FileTools;'; do
  grep -qxF "$line" "$entry" || fail "$entry lacks the line $line"
done
# The comment speaks Japanese: it holds kana or kanji.
LC_ALL=C.UTF-8 grep -P '^Comment=.*[\x{3040}-\x{30FF}\x{4E00}-\x{9FFF}]' "$entry" >/dev/null ||
  fail "$entry has no Japanese comment"

for size in 16 24 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/orvane.png
  [[ -f $icon ]] || fail "icon $icon not installed"
  got=$(identify -format '%m %wx%h' "$icon")
  [[ $got == "PNG ${size}x${size}" ]] || fail "$icon is $got, not a ${size}x${size} PNG"
done
echo "installed and valid under $prefix"
