#!/usr/bin/env bash
# "Open with Orvane" for folders, without taking folders from the file
# manager. With this machine's file manager (its desktop entry for
# inode/directory among the system's) and a desktop that names it the
# folder handler, as desktops ship a <desktop>-mimeapps.list: Orvane's
# entry installed for the user (XDG_DATA_HOME) or beside the file manager,
# with update-desktop-database run there, leaves the handler xdg-mime and
# GLib name as it was, and Orvane is among the applications GLib offers for
# a folder (what "Open with" lists). Where nothing names a folder handler,
# the rules leave the choice to the order of the caches: the test shows
# what xdg-mime then answers.
# usage: folder_handler_test.sh <desktop entry> <orvane>
set -euo pipefail

entry=$1
program=$2

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*" >&2; exit 77; }

for tool in xdg-mime gio update-desktop-database desktop-file-validate; do
  command -v "$tool" >/dev/null || fail "$tool is missing (install the packages in scripts/deps)"
done
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
grep -qxF 'MimeType=inode/directory;' "$entry" || fail "$entry does not offer itself for folders"
grep -qE '^Exec=orvane %[FU]$' "$entry" || fail "$entry takes no folders: $(grep ^Exec= "$entry")"
# No bid for first place: KDE ranks by this key, and the others by nothing in
# the entry.
if grep -q '^InitialPreference=' "$entry"; then fail "$entry asks for a preference"; fi

manager=$(sed -n 's/^inode\/directory=\([^;]*\);.*/\1/p' /usr/share/applications/mimeinfo.cache 2>/dev/null || true)
[[ -n $manager ]] || skip "no file manager for folders is installed (scripts/deps installs pcmanfm)"

source "$(dirname "$0")/session.sh"
work=$(mktemp -d)
private_session
trap end_session EXIT
mkdir -p "$work/bin" "$work/config" "$work/etc" "$work/desktop/applications" "$work/user/applications"
# GLib offers only programs it finds on the PATH.
ln -s "$(realpath "$program")" "$work/bin/orvane"
export PATH=$work/bin:$PATH XDG_CONFIG_DIRS=$work/etc XDG_DATA_HOME=$work/user
unset XDG_CURRENT_DESKTOP

handlers() {
  echo "xdg-mime: $(xdg-mime query default inode/directory)"
  echo "GLib: $(gio mime inode/directory | sed -n 's/^Default application for .*: //p')"
}
# No grep -q: leaving at its match would kill the writers with SIGPIPE,
# which pipefail reads as a miss.
offered() { gio mime inode/directory | sed -n '/^Registered applications:/,/^[^[:space:]]/p' | grep -x $'\torvane.desktop' >/dev/null; }

# A desktop that names the file manager, in its own data folder, as the
# desktops do (gnome-mimeapps.list and the like).
export XDG_CURRENT_DESKTOP=X-Test XDG_DATA_DIRS=$work/desktop:/usr/share
printf '[Default Applications]\ninode/directory=%s\n' "$manager" >"$work/desktop/applications/x-test-mimeapps.list"
before=$(handlers)
[[ $before == "xdg-mime: $manager"$'\n'"GLib: $manager" ]] || fail "before installing, the folder handler is
$before"
offered && fail "Orvane is offered for folders before it is installed"

cp "$entry" "$work/user/applications/orvane.desktop"
update-desktop-database "$work/user/applications"
[[ $(handlers) == "$before" ]] || fail "installed for the user, Orvane changed the folder handler to
$(handlers)"
offered || fail "installed for the user, Orvane is not offered for folders: $(gio mime inode/directory)"
echo "for the user: the folder handler stays $manager; Orvane is offered for folders"

rm "$work/user/applications/"*
cp "$entry" "$work/desktop/applications/orvane.desktop"
update-desktop-database "$work/desktop/applications"
[[ $(handlers) == "$before" ]] || fail "installed system-wide, Orvane changed the folder handler to
$(handlers)"
offered || fail "installed system-wide, Orvane is not offered for folders"
echo "system-wide: the folder handler stays $manager; Orvane is offered for folders"

# Nothing names a folder handler: the first entry of the first cache that
# lists one is taken.
rm "$work/desktop/applications/x-test-mimeapps.list"
unset XDG_CURRENT_DESKTOP
echo "with no folder handler named anywhere: $(handlers | tr '\n' ' ')"
# What the manual page and README advise then: naming the file manager.
xdg-mime default "$manager" inode/directory
[[ $(handlers) == "xdg-mime: $manager"$'\n'"GLib: $manager" ]] ||
  fail "xdg-mime default $manager inode/directory did not name it the handler: $(handlers)"
offered || fail "once the file manager is named, Orvane is no longer offered for folders"
echo "after xdg-mime default $manager inode/directory: the folder handler is $manager; Orvane is still offered"
