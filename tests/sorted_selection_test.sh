#!/usr/bin/env bash
# The selection after a sort, with the built program as a user meets it, on
# an X server (Xvfb, no window manager) and a session bus of the test's own:
# the row of Downloads clicked, then the "Folder name" title, which moves the
# rows; Ctrl+Shift+C then puts Downloads' path on the clipboard, not the path
# of the folder that took its row. Clicks and keys are real input events
# (xdotool); where to click is read over AT-SPI (list_places.py), as a screen
# reader finds it; the clipboard is read as another program pastes it.
# usage: sorted_selection_test.sh <orvane> <clipboard_text>
set -euo pipefail

program=$1
clipboard_text=$2
here=$(dirname "$0")
caption='Orvane - Directory Size View'
fail() { echo "FAIL: $*" >&2; exit 1; }

source "$here/xvfb.sh"
xvfb_test xdotool xwininfo /usr/bin/python3
start_xvfb "$work"
accessibility_session

# Sizes in another order than the names: a sort by name moves Downloads
# from the second row to the third, and Music into its row.
tree=$work/tree
for name in Pictures:4000 Downloads:1000 Documents:3000 Music:2000; do
  mkdir -p "$tree/${name%:*}"
  head -c "${name#*:}" /dev/zero >"$tree/${name%:*}/f"
done
"$program" "$tree/Pictures" "$tree/Downloads" "$tree/Documents" "$tree/Music" >"$work/orvane.log" 2>&1 &
app_pid=$!
window=$(wait_for_window "$caption" "$app_pid") || fail "see above; the program said: $(cat "$work/orvane.log")"

places=
for _ in $(seq 100); do
  places=$(/usr/bin/python3 "$here/list_places.py" 2>/dev/null) || true
  grep -q $'^row\t3\tMusic\t' <<<"$places" && break
  sleep 0.1
done
echo "$places"
at() { awk -F'\t' -v kind="$1" -v name="$2" '$1 == kind && $3 == name {print $4, $5; exit}' <<<"$places"; }
downloads=$(at row Downloads)
title=$(at title 'Folder name')
[[ -n $downloads && -n $title ]] || fail "AT-SPI shows no row of Downloads or no title 'Folder name'"
[[ $(at row Music) != "$downloads" ]] || fail "Music and Downloads in one place"

# No window manager gives the window the focus on a click: the test does,
# as one would.
xdotool windowfocus --sync "$window"
copied() {
  xdotool key --clearmodifiers ctrl+shift+c
  sleep 0.2
  env -u QT_LINUX_ACCESSIBILITY_ALWAYS_ON "$clipboard_text"
}
# The list takes clicks once all four are measured.
for _ in $(seq 50); do
  # shellcheck disable=SC2086
  xdotool mousemove --sync $downloads click 1
  [[ $(copied) == "$tree/Downloads" ]] && break
  sleep 0.2
done
[[ $(copied) == "$tree/Downloads" ]] || fail "a click on Downloads' row and Ctrl+Shift+C copied: $(copied)"
echo "Downloads selected; Ctrl+Shift+C copied $tree/Downloads"

# shellcheck disable=SC2086
xdotool mousemove --sync $title click 1
for _ in $(seq 50); do
  places=$(/usr/bin/python3 "$here/list_places.py" 2>/dev/null) || true
  grep -q $'^row\t1\tMusic\t' <<<"$places" && break
  sleep 0.1
done
grep -q $'^row\t1\tMusic\t' <<<"$places" || fail "the click on 'Folder name' did not sort the list: $places"
echo "sorted by name: $(awk -F'\t' '$1 == "row" {printf "%s ", $3}' <<<"$places")"
got=$(copied)
[[ $got == "$tree/Downloads" ]] || fail "after the sort Ctrl+Shift+C copied $got, not $tree/Downloads"
echo "PASS: after the sort Ctrl+Shift+C still copies $tree/Downloads"
