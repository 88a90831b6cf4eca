#!/usr/bin/env bash
# The built program on a real X server (Xvfb, no window manager), used with
# keys alone, as xdotool types them: started with folders, its list takes
# the keys once they are measured, without a click (Home, Down, then
# Ctrl+Shift+C copies the second folder's path, read back from the
# clipboard by another program); Ctrl+Q ends it with status 0.
# usage: keys_test.sh <orvane> <clipboard_text>
set -euo pipefail

program=$1
clipboard=$2
caption='Orvane - Directory Size View'

fail() { echo "FAIL: $*" >&2; exit 1; }

source "$(dirname "$0")/xvfb.sh"
xvfb_test xdotool
start_xvfb "$work" || exit 1
export QT_QPA_PLATFORM=xcb

tree=$work/tree
mkdir -p "$tree"/{alpha,beta,gamma}
head -c 5000 /dev/zero >"$tree/alpha/f"
(cd "$tree" && exec "$program" alpha beta gamma) >"$work/app.log" 2>&1 &
app_pid=$!
window=$(wait_for_window "$caption" "$app_pid") || fail "see above; the program said: $(cat "$work/app.log")"
for _ in $(seq 50); do [[ $(xdotool getwindowfocus) == "$window" ]] && break; sleep 0.1; done
[[ $(xdotool getwindowfocus) == "$window" ]] || fail "the window did not take the focus"

# The keys do nothing while the folders are measured (the list is busy), so
# they are typed again until the list has taken them; each round copies the
# same row.
copied=
for _ in $(seq 50); do
  xdotool key --delay 20 Home Down ctrl+shift+c
  copied=$("$clipboard" 2>>"$work/clipboard.log") || true
  [[ -n $copied ]] && break
  sleep 0.2
done
[[ $copied == "$tree/beta" ]] ||
  fail "Home, Down and Ctrl+Shift+C without a click copied \"$copied\", not $tree/beta: $(cat "$work/clipboard.log")"
echo "keys alone: the second row's path is on the clipboard"

asked=$(date +%s%N)
xdotool key ctrl+q
app_ends 5 Ctrl+Q
echo "Ctrl+Q: ended $(( ($(date +%s%N) - asked) / 1000000 )) ms after the key, status 0"
