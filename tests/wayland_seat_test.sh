#!/usr/bin/env bash
# The main window as a Wayland client of weston with a real seat (weston's
# X11 backend inside Xvfb, its pointer moved over the window by xdotool all
# along), with WAYLAND_DEBUG=1 as when Qt's Wayland client once crashed:
# many drops and exports (wayland_stress) end without a crash. Skipped, with
# the reason, only where weston's X11 backend cannot start.
# usage: wayland_seat_test.sh <wayland_stress>
set -euo pipefail

client=$1

fail() { echo "FAIL: $*" >&2; exit 1; }
# CTest reports this exit status as a skip (SKIP_RETURN_CODE).
skip() { echo "SKIPPED: $*" >&2; exit 77; }

for tool in weston xdotool xwininfo; do
  command -v "$tool" >/dev/null || fail "$tool is missing (install the packages in scripts/deps)"
done

source "$(dirname "$0")/xvfb.sh"
work=$(mktemp -d)
private_session
weston_pid=
mover_pid=
cleanup() {
  [[ -n $mover_pid ]] && kill "$mover_pid" 2>/dev/null || true
  [[ -n $weston_pid ]] && { kill "$weston_pid" 2>/dev/null; wait "$weston_pid" 2>/dev/null; } || true
  stop_xvfb
  end_session
}
trap cleanup EXIT
start_xvfb "$work" || exit 1

socket=orvane-seat-$$
weston --backend=x11-backend.so --use-pixman --no-config --width=1024 --height=768 --socket="$socket" \
       --idle-time=0 --log="$work/weston.log" &
weston_pid=$!
for _ in $(seq 100); do
  [[ -S $XDG_RUNTIME_DIR/$socket ]] && break
  kill -0 "$weston_pid" 2>/dev/null || skip "weston's X11 backend cannot start here: $(cat "$work/weston.log")"
  sleep 0.1
done
[[ -S $XDG_RUNTIME_DIR/$socket ]] || skip "weston's X11 backend made no socket: $(cat "$work/weston.log")"
output=
for _ in $(seq 100); do
  output=$(xwininfo -root -tree 2>/dev/null | awk '/"Weston Compositor/ {print $1; exit}') || true
  [[ -n $output ]] && break
  sleep 0.1
done
[[ -n $output ]] || fail "no window of weston's on the X server"
export WAYLAND_DISPLAY=$socket

# The seat's pointer sweeps the output, over the client's window and off it.
(
  while :; do
    for x in 100 300 500 700 900; do
      for y in 100 250 400 550 700; do
        xdotool mousemove --window "$output" "$x" "$y" 2>/dev/null || exit 0
        sleep 0.02
      done
    done
  done
) &
mover_pid=$!

status=0
WAYLAND_DEBUG=1 QT_QPA_PLATFORM=wayland timeout 200 "$client" >"$work/client.log" 2>"$work/wayland-debug.log" || status=$?
if (( status != 0 )); then
  grep -vE '^\[ *[0-9]+\.[0-9]+\]' "$work/wayland-debug.log" | tail -n 20 >&2 || true
  cat "$work/client.log" >&2
  (( status == 124 )) && fail "wayland_stress did not end within 200 s"
  fail "wayland_stress ended with status $status"
fi
grep -E 'drops of' "$work/client.log"
grep -q 'wl_pointer@[0-9]*\.enter' "$work/wayland-debug.log" || fail "the seat's pointer never entered the window"
echo "pointer enters: $(grep -c 'wl_pointer@[0-9]*\.enter' "$work/wayland-debug.log"), cursor changes: $(grep -c 'wl_pointer@[0-9]*\.set_cursor' "$work/wayland-debug.log")"
