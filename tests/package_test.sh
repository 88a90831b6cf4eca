#!/usr/bin/env bash
# The Debian package as a user gets it: scripts/package builds it, it holds
# what the build installs and lintian finds no error or warning in it; apt
# installs it with its dependencies, the installed menu entry starts the
# installed program, whose window opens on an X server of its own and closes
# when asked; a purge then leaves none of its files behind.
# Installs into the system, so it needs root (or sudo without a password).
# usage: package_test.sh <source dir> <build dir> <wm_delete helper> <project version>
set -euo pipefail

root=$1
build=$2
wm_delete=$3
project_version=$4
caption='Orvane - Directory Size View'

fail() { echo "FAIL: $*" >&2; exit 1; }

as_root=()
if [[ $(id -u) -ne 0 ]]; then
  if ! sudo -n true 2>/dev/null; then
    echo "SKIP: installing a package needs root or sudo without a password" >&2
    exit 77
  fi
  as_root=(sudo -n)
fi
for tool in dpkg-deb lintian apt-get Xvfb xdotool xwininfo; do
  command -v "$tool" >/dev/null || fail "$tool is missing (install the packages in scripts/deps)"
done
# "not-installed", or empty when dpkg has never heard of it.
package_state() { dpkg-query -W -f='${db:Status-Status}' orvane 2>/dev/null || true; }

source "$(dirname "$0")/xvfb.sh"
work=$(mktemp -d)
private_session
chmod 755 "$work"  # apt's download user reads the .deb from here
installed=
app_pid=
apt() {
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y "$@"
}
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
  stop_xvfb
  [[ -n $installed ]] && apt purge orvane >/dev/null 2>&1 || true
  end_session
}
trap cleanup EXIT

# Built.
started=$(date +%s)
"$root/scripts/package" "$work/dist" >"$work/package.log" 2>&1 ||
  fail "scripts/package failed: $(tail -n 40 "$work/package.log")"
echo "package built in $(( $(date +%s) - started )) s"
# Built with Debian's hardening flags, the compiler checks more than in
# build/: these warnings count as well.
if grep -E 'warning: ' "$work/package.log"; then fail "the package build gives compiler warnings"; fi
debs=()
for f in "$work"/dist/*.deb; do [[ -f $f ]] && debs+=("$f"); done
[[ ${#debs[@]} -eq 1 ]] || fail "scripts/package left ${#debs[@]} packages, not one: ${debs[*]}"
deb=${debs[0]}
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
version=$(dpkg-deb -f "$deb" Version)
[[ $version == "$project_version"-* ]] ||
  fail "the package version $version is not the program's $project_version (debian/changelog)"
[[ $(basename "$deb") == "orvane_${version}_${arch}.deb" ]] || fail "the package is named $(basename "$deb")"
echo "$(basename "$deb")"

# Its files: the program, its menu entry, AppStream metadata, the manual
# pages, copyright, and every icon the build draws; nothing outside /usr.
dpkg-deb --contents "$deb" >"$work/contents.txt"
awk '{print $6}' "$work/contents.txt" | sed 's:^\./:/:; s:/$::; /^$/d' >"$work/paths.txt"
expected=(
  /usr/bin/orvane
  /usr/share/applications/orvane.desktop
  /usr/share/metainfo/io.github.orvane.Orvane.metainfo.xml
  /usr/share/man/man1/orvane.1.gz
  /usr/share/man/ja/man1/orvane.1.gz
  /usr/share/doc/orvane/copyright
)
icons=$build/app/icons/hicolor
[[ -d $icons ]] || fail "the build has drawn no icons into $icons"
while IFS= read -r icon; do
  expected+=("/usr/share/icons/hicolor/$icon")
done < <(cd "$icons" && find . -type f -printf '%P\n' | sort)
(( ${#expected[@]} > 6 )) || fail "no icon found in $icons"
for path in "${expected[@]}"; do
  grep -qxF "$path" "$work/paths.txt" || fail "the package lacks $path; it holds: $(cat "$work/paths.txt")"
done
grep -q '^-rwxr-xr-x .* \./usr/bin/orvane$' "$work/contents.txt" || fail "/usr/bin/orvane is not an executable of mode 755"
strays=$(grep -v '^/usr\(/\|$\)' "$work/paths.txt" || true)
[[ -z $strays ]] || fail "the package puts files outside /usr: $strays"
if grep -q '^/usr/local' "$work/paths.txt"; then fail "the package puts files under /usr/local"; fi
echo "contents: ${#expected[@]} files checked of $(wc -l <"$work/paths.txt") entries"

# What it needs: the libraries the binary links, found by the packaging
# tools, and the font and the file manager opener named by hand.
depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
for need in fonts-ipafont-gothic xdg-utils libglib2.0-bin libqt6widgets6 libc6; do
  grep -qxF "$need" <<<"$names" || fail "Depends lacks $need: $depends"
done
[[ $(dpkg-deb -f "$deb" Recommends) == *qt6-translations-l10n* ]] || fail "the Qt translations are not recommended"

# lintian: no error, no warning; informational tags are shown. Its
# temporary files go with the test's: it leaves some (mldbm-elf-*).
mkdir "$work/tmp"
TMPDIR=$work/tmp lintian --display-info "$deb" >"$work/lintian.txt" 2>&1 ||
  fail "lintian failed: $(cat "$work/lintian.txt")"
if grep -E '^[EW]: ' "$work/lintian.txt"; then fail "lintian reports errors or warnings"; fi
grep -E '^[IPX]: ' "$work/lintian.txt" || true

# One run at a time on a machine: two would install and purge the same
# package under each other.
exec 9>/run/lock/orvane-package-test.lock
flock -w 600 9 || fail "another run of this test holds /run/lock/orvane-package-test.lock"
# The purge at the end would take away a copy the user installed.
if [[ ! $(package_state) =~ ^(not-installed)?$ ]]; then
  fail "the orvane package is installed on this machine; this test installs and purges it: remove it first (apt-get purge orvane)"
fi

# Installed with apt, dependencies resolved.
while IFS= read -r path; do
  if [[ -e $path ]]; then echo "$path"; fi
done <"$work/paths.txt" >"$work/before.txt"

# The folder handler, as xdg-mime and GLib name it for a desktop that names
# this machine's file manager (as desktops ship a <desktop>-mimeapps.list)
# and for a bare session, whose choice goes by the order of the caches.
manager=$(sed -n 's/^inode\/directory=\([^;]*\);.*/\1/p' /usr/share/applications/mimeinfo.cache 2>/dev/null || true)
mkdir -p "$work/xdg/config" "$work/xdg/desktop/applications"
[[ -n $manager ]] && printf '[Default Applications]\ninode/directory=%s\n' "$manager" \
  >"$work/xdg/desktop/applications/x-test-mimeapps.list"
in_session() {
  env HOME="$work/xdg" XDG_CONFIG_HOME="$work/xdg/config" XDG_CONFIG_DIRS="$work/xdg/config" \
      XDG_DATA_HOME="$work/xdg/data" "$@"
}
handlers() {
  for desktop in X-Test ''; do
    in_session env XDG_CURRENT_DESKTOP=$desktop XDG_DATA_DIRS="$work/xdg/desktop:/usr/local/share:/usr/share" \
      sh -c 'echo "$(xdg-mime query default inode/directory) $(gio mime inode/directory | head -n1)"'
  done
}
# grep reads to the end: with -q it would leave as soon as it matched, gio
# would die of SIGPIPE writing the rest, and pipefail would call it a miss.
offered() { in_session gio mime inode/directory | grep -x $'\torvane.desktop' >/dev/null; }
handlers_before=$(handlers)
started=$(date +%s)
installed=yes
apt install --no-install-recommends "$deb" >"$work/install.log" 2>&1 || fail "apt-get install failed: $(cat "$work/install.log")"
echo "installed in $(( $(date +%s) - started )) s"
[[ $(package_state) == installed ]] || fail "dpkg lists orvane as \"$(package_state)\", not installed"
dpkg -L orvane >"$work/owned.txt"

if [[ -n $manager ]]; then
  handlers_after=$(handlers)
  [[ $(head -n1 <<<"$handlers_after") == "$(head -n1 <<<"$handlers_before")" ]] ||
    fail "the package changed the folder handler of a desktop that names $manager: $handlers_after"
  for _ in $(seq 30); do offered && break; sleep 0.1; done
  offered || fail "the installed package is not offered for folders: the cache says" \
    "$(grep '^inode/directory=' /usr/share/applications/mimeinfo.cache); GLib says $(in_session gio mime inode/directory)"
  # Where the bare session's handler is Orvane, Orvane's own opening of a
  # folder (the destination of a move) passes itself over for another.
  others=$(in_session env XDG_CURRENT_DESKTOP= XDG_DATA_DIRS="$work/xdg/desktop:/usr/local/share:/usr/share" \
    gio mime inode/directory | sed -n '/^\t/{s/^\t//;/^orvane\.desktop$/!p;}' | sort -u | paste -sd ' ')
  echo "folder handler with $manager named: $(head -n1 <<<"$handlers_after"); in a bare session: before" \
       "$(tail -n1 <<<"$handlers_before"), after $(tail -n1 <<<"$handlers_after")," \
       "where Orvane's own opening of a folder takes another: ${others:-none}"
else
  echo "no file manager for folders here: the folder handler is not checked"
fi

# The menu entry's command is the installed program.
command=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' /usr/share/applications/orvane.desktop)
program=$(PATH=/usr/bin:/bin command -v "$command") || fail "the menu entry's command $command is not on the PATH"
[[ $program == /usr/bin/orvane ]] || fail "the menu entry starts $program"

start_xvfb "$work" || exit 1

(cd "$work" && exec env QT_QPA_PLATFORM=xcb "$program" >"$work/app.log" 2>&1) &
app_pid=$!
window=$(wait_for_window "$caption" "$app_pid") || fail "the installed program shows no window; it said: $(cat "$work/app.log")"
echo "the installed program shows window $window"
"$wm_delete" "$window" || fail "could not send WM_DELETE_WINDOW"
app_ends 5 WM_DELETE_WINDOW

# Purged: no file or folder it brought is left.
apt purge orvane >"$work/purge.log" 2>&1 || fail "apt-get purge failed: $(cat "$work/purge.log")"
installed=
[[ $(package_state) =~ ^(not-installed)?$ ]] || fail "dpkg lists orvane as \"$(package_state)\" after the purge"
left=()
while IFS= read -r path; do
  [[ $path == /. ]] && continue
  grep -qxF "$path" "$work/before.txt" && continue  # there before, owned by others too
  [[ -e $path || -L $path ]] && left+=("$path")
done <"$work/owned.txt"
(( ${#left[@]} == 0 )) || fail "the purge left: ${left[*]}"
echo "purged; none of its $(wc -l <"$work/owned.txt") paths left"
