#!/usr/bin/env bash
# Under a headless Wayland compositor (weston) whose output is scaled by 1,
# then by 2, with an X server beside it as a desktop that offers both has:
# the window as a Wayland client (wayland_window_test), then the built
# program as a user's Wayland session starts it, with no platform chosen: it
# picks Wayland, sends its caption, its desktop id and its minimum size,
# shows a window, and ends on SIGTERM without a crash or a word on its
# output. Leaves, for each scale, the client's grab of its window and the
# compositor's screenshot of the program in the output folder.
# usage: wayland_test.sh <wayland_window_test> <orvane> <output dir>
set -euo pipefail

client_test=$1
program=$2
out=$3
caption='Orvane - Directory Size View'

fail() { echo "FAIL: $*" >&2; exit 1; }
# CTest reports this exit status as a skip (SKIP_RETURN_CODE).
skip() { echo "SKIPPED: $*" >&2; exit 77; }

for tool in weston weston-screenshooter xdotool xwininfo; do
  command -v "$tool" >/dev/null || fail "$tool is missing (install the packages in scripts/deps)"
done
mkdir -p "$out"

source "$(dirname "$0")/xvfb.sh"
work=$(mktemp -d)
private_session
weston_pid=
app_pid=
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n $weston_pid ]] && { kill "$weston_pid" 2>/dev/null; wait "$weston_pid" 2>/dev/null; } || true
  stop_xvfb
  end_session
}
trap cleanup EXIT
start_xvfb

# Headless, drawing with pixman so that a screenshot holds pixels; --debug
# lets weston-screenshooter take it. No seat, login manager or root-only
# flag is needed, also when run as root.
# usage: start_weston <output scale>; exports WAYLAND_DISPLAY.
start_weston() {
  local socket=orvane-test-$$-$1
  weston --backend=headless-backend.so --use-pixman --debug --no-config --width=1024 --height=768 --scale="$1" \
         --socket="$socket" --idle-time=0 --log="$work/weston-$1.log" &
  weston_pid=$!
  for _ in $(seq 100); do
    [[ -S $XDG_RUNTIME_DIR/$socket ]] && break
    kill -0 "$weston_pid" 2>/dev/null || skip "weston cannot run here: $(cat "$work/weston-$1.log")"
    sleep 0.1
  done
  [[ -S $XDG_RUNTIME_DIR/$socket ]] || skip "weston made no socket: $(cat "$work/weston-$1.log")"
  export WAYLAND_DISPLAY=$socket
}
stop_weston() {
  kill "$weston_pid" 2>/dev/null || true
  wait "$weston_pid" 2>/dev/null || true
  weston_pid=
}

# The built program as a Wayland session starts it, with no platform chosen.
# usage: check_program <output scale>
check_program() {
  echo "== the program in a Wayland session, output scale $1"
  local log=$work/app-$1.log
  # WAYLAND_DEBUG: the Wayland library logs every request and event.
  env -u QT_QPA_PLATFORM XDG_SESSION_TYPE=wayland WAYLAND_DEBUG=1 "$program" >"$log" 2>&1 &
  app_pid=$!
  protocol() { grep -E '^\[ *[0-9]+\.[0-9]+\]' "$log" || true; }
  # Shown: the compositor's configure acknowledged, then a buffer committed.
  shown() { protocol | sed -n '/ack_configure/,$p' | grep 'wl_surface@[0-9]*\.attach' >/dev/null; }
  for _ in $(seq 100); do
    shown && break
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended at start: $(cat "$log")"
    sleep 0.1
  done
  shown || fail "no window shown on Wayland within 10 s"
  for request in "set_title(\"$caption\")" 'set_app_id("orvane")' 'set_min_size(480, 320)'; do
    protocol | grep -F "xdg_toplevel@" | grep -F ".$request" >/dev/null || fail "the program sent no xdg_toplevel.$request"
    echo "sent $request"
  done
  if xdotool search --name "^${caption}\$" >/dev/null 2>&1; then
    fail "the program opened an X window although a Wayland session was there"
  fi

  sleep 0.5
  (cd "$work" && weston-screenshooter) || fail "weston-screenshooter failed"
  mv "$work"/wayland-screenshot-*.png "$out/wayland_window_$1x.png"
  echo "screenshot $out/wayland_window_$1x.png"

  kill -TERM "$app_pid"
  local status=0
  wait "$app_pid" || status=$?
  app_pid=
  (( status == 128 + 15 )) || fail "the program ended with status $status on SIGTERM, not by the signal"
  local said
  said=$(grep -vE '^\[ *[0-9]+\.[0-9]+\]' "$log" || true)
  [[ -z $said ]] || fail "the program printed on Wayland: $said"
  echo "ended by SIGTERM, nothing printed"
}

for scale in 1 2; do
  start_weston "$scale"
  echo "== the window as a Wayland client, output scale $scale"
  ORVANE_TEST_OUTPUT_SCALE=$scale QT_QPA_PLATFORM=wayland "$client_test" || fail "wayland_window_test at scale $scale"
  check_program "$scale"
  stop_weston
done
