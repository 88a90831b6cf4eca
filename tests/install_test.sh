#!/usr/bin/env bash
# `cmake --install` into a fresh prefix puts the program, a valid desktop
# entry, the hicolor icons and valid AppStream metadata where a desktop looks
# for them, and the manual page where man finds it.
# usage: install_test.sh <build dir>
set -euo pipefail

build=$1

fail() { echo "FAIL: $*" >&2; exit 1; }

command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing (desktop-file-utils)"
command -v identify >/dev/null || fail "identify is missing (imagemagick)"
command -v man >/dev/null || fail "man is missing (man-db)"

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
for line in 'Type=Application' 'Name=Orvane' 'Exec=orvane %F' 'Icon=orvane' 'Terminal=false' \
            'Categories=Utility;FileTools;' 'MimeType=inode/directory;'; do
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

# What a software centre reads: valid, and naming the installed menu entry.
command -v appstreamcli >/dev/null || fail "appstreamcli is missing (appstream)"
metainfo=$prefix/share/metainfo/io.github.orvane.Orvane.metainfo.xml
[[ -f $metainfo ]] || fail "share/metainfo/io.github.orvane.Orvane.metainfo.xml not installed"
# The whole tree, so that the desktop entry it launches must be there too.
# No network here: the links are not fetched. Warnings fail too.
appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli rejects the metadata in $prefix"

# The manual page in English and Japanese, formatted without a complaint.
for page in share/man/man1/orvane.1 share/man/ja/man1/orvane.1; do
  [[ -f $prefix/$page ]] || fail "$page not installed"
  complaints=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$prefix/$page" 2>&1 >/dev/null) ||
    fail "man cannot format $page: $complaints"
  [[ -z $complaints ]] || fail "man complains about $page: $complaints"
done
japanese=$(LC_ALL=C.UTF-8 man -E UTF-8 -l "$prefix/share/man/ja/man1/orvane.1")
[[ $japanese == *セッションに一覧は一つ* ]] || fail "the Japanese manual page does not say that a session has one list"

echo "installed and valid under $prefix"
