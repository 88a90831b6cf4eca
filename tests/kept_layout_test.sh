#!/usr/bin/env bash
# The built program on a real X server (Xvfb, no window manager, as on CI):
# its first start opens a window wider than the 545 pixels designed, wide
# enough for every column and within the screen; moved and resized with
# xdotool and closed the way a window manager closes it, it opens at the
# next start where and as large as it was left, read from the settings
# file. Started again with a settings file an earlier version left (other
# keys only), it opens as on a first start.
# usage: kept_layout_test.sh <orvane> <wm_delete helper>
set -euo pipefail

program=$1
wm_delete=$2
caption='Orvane - Directory Size View'

fail() { echo "FAIL: $*" >&2; exit 1; }

source "$(dirname "$0")/xvfb.sh"
xvfb_test xdotool
start_xvfb
settings=$XDG_CONFIG_HOME/Orvane/Orvane.conf

start() {
  QT_QPA_PLATFORM=xcb "$program" >>"$work/app.log" 2>&1 &
  app_pid=$!
  window=$(wait_for_window "$caption" "$app_pid") || fail "see above; the program said: $(cat "$work/app.log")"
}

# "x y width height" of the window on the screen.
geometry() {
  xwininfo -id "$window" | awk '/Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4}
    /^ *Width:/ {w = $2} /^ *Height:/ {h = $2} END {print x, y, w, h}'
}

# wait_for_geometry <"x y width height">: within 5 s.
wait_for_geometry() {
  for _ in $(seq 50); do
    [[ $(geometry) == "$1" ]] && return 0
    sleep 0.1
  done
  return 1
}

close_window() {
  "$wm_delete" "$window" || fail "could not send WM_DELETE_WINDOW"
  app_ends 5 WM_DELETE_WINDOW
}

# The first start, with no settings file.
[[ ! -e $settings ]] || fail "a settings file before the first start"
start
sleep 0.5
read -r _ _ width height < <(geometry)
echo "first start: ${width}x${height}"
screen=$(xwininfo -root | awk '/^ *Width:/ {print $2}')
(( width > 545 && width <= screen )) || fail "the first window is $width wide, not wider than 545 within the screen's $screen"
first="$width $height"

xdotool windowsize "$window" 900 500
xdotool windowmove "$window" 60 70
wait_for_geometry "60 70 900 500" || fail "xdotool left the window at $(geometry)"
close_window
grep -q '^\[window\]' "$settings" || fail "no [window] group in $settings: $(cat "$settings")"
grep -q '^geometry=@ByteArray' "$settings" || fail "no window geometry in $settings"
grep -q '^\[list\]' "$settings" || fail "no [list] group in $settings"
grep -q '^header=@ByteArray' "$settings" || fail "no header state in $settings"

start
wait_for_geometry "60 70 900 500" || fail "the window came back at $(geometry), not 60 70 900 500"
echo "kept: $(geometry)"
close_window

# An earlier version's file: the layout's keys gone, others kept.
printf '[history]\nrecord=true\n\n[export]\nfileType=2\n' >"$settings"
start
sleep 0.5
read -r _ _ width height < <(geometry)
[[ "$width $height" == "$first" ]] || fail "with an earlier version's settings the window is ${width}x${height}, not $first"
echo "earlier settings: ${width}x${height}"
close_window
