#!/usr/bin/env bash
# On a real X server (Xvfb, no window manager, as on CI): the built program
# opens its window with the caption, at least 480 x 320 pixels, and ends
# within a second when asked to close the way a window manager asks. Started
# with an open-file soft limit of 1024, as desktops start programs, it has
# raised the limit for the size walk by the time its window shows.
# Leaves a screenshot of the window in the output folder.
# usage: desktop_test.sh <orvane> <wm_delete helper> <output dir>
set -euo pipefail

program=$1
wm_delete=$2
out=$3
caption='Orvane - Directory Size View'

fail() { echo "FAIL: $*" >&2; exit 1; }

source "$(dirname "$0")/xvfb.sh"
xvfb_test xdotool import
mkdir -p "$out"
start_xvfb "$work" || exit 1

hard=$(ulimit -Hn)
session=$(( hard < 1024 ? hard : 1024 ))
(ulimit -Sn "$session" && QT_QPA_PLATFORM=xcb exec "$program") >"$work/app.log" 2>&1 &
app_pid=$!

window=$(wait_for_window "$caption" "$app_pid") || fail "see above; the program said: $(cat "$work/app.log")"
echo "window $window"

soft=$(awk '/^Max open files/ {print $4}' "/proc/$app_pid/limits")
wanted=$(( hard < 4096 ? hard : 4096 ))
(( soft == wanted )) || fail "started with an open-file soft limit of $session, the program runs with $soft, not $wanted"
echo "open files: started with $session, raised to $soft"

info=$(xwininfo -id "$window")
width=$(awk '/^ *Width:/ {print $2}' <<<"$info")
height=$(awk '/^ *Height:/ {print $2}' <<<"$info")
echo "size ${width}x${height}"
(( width >= 480 && height >= 320 )) || fail "window is ${width}x${height}, smaller than 480x320"

# Let the first paint land before the picture is taken.
sleep 1
import -window "$window" "$out/desktop_window.png" || fail "screenshot failed"
echo "screenshot $out/desktop_window.png"

asked=$(date +%s%N)
"$wm_delete" "$window" || fail "could not send WM_DELETE_WINDOW"
app_ends 1 WM_DELETE_WINDOW
echo "closed, ended $(( ($(date +%s%N) - asked) / 1000000 )) ms after the request"
