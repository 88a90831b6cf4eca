# Sourced by the tests that need a real X server (Xvfb, no window manager, as
# on CI). start_xvfb [work dir] starts one on a free display and exports
# DISPLAY (the work dir defaults to $work); stop_xvfb ends it and waits until
# it is gone. The test's own session (session.sh) comes with it.

source "$(dirname "${BASH_SOURCE[0]}")/session.sh"

# xvfb_test [tool ...]: how a test on Xvfb begins: the tools it names are
# there (else it fails), $work is a new work dir holding the test's own
# session, and at the exit the program $app_pid (when set) is killed, Xvfb
# stopped and the session ended. start_xvfb is the test's to call.
xvfb_test() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (install the packages in scripts/deps)" >&2; exit 1; }
  done
  work=$(mktemp -d)
  private_session
  app_pid=
  trap end_xvfb_test EXIT
}

# app_ends <seconds> <after what>: the program $app_pid ends within that
# many seconds, with status 0; else the test fails, with the program's
# $work/app.log.
app_ends() {
  local status=0
  for _ in $(seq $(( $1 * 10 ))); do
    running "$app_pid" || break
    sleep 0.1
  done
  running "$app_pid" && { echo "FAIL: the program still runs $1 s after $2" >&2; exit 1; }
  wait "$app_pid" || status=$?
  app_pid=
  (( status == 0 )) ||
    { echo "FAIL: the program exited with status $status after $2: $(cat "$work/app.log")" >&2; exit 1; }
}

end_xvfb_test() {
  [[ -n ${app_pid:-} ]] && kill "$app_pid" 2>/dev/null || true
  stop_xvfb
  end_session
}

# accessibility_session: after start_xvfb, a session bus of the test's own
# and Qt's programs on X with their accessibility always on. Services the
# bus starts (the accessibility bus, gvfs) get this run's folders and
# display; otherwise they fall back to the home's cache, and runs side by
# side share one accessibility bus socket. A first look over AT-SPI starts
# the accessibility bus; it may come before the bus answers.
accessibility_session() {
  /usr/bin/python3 -c 'import pyatspi' 2>/dev/null ||
    { echo "FAIL: pyatspi is missing (python3-pyatspi, in scripts/deps)" >&2; exit 1; }
  session_bus
  export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/accessible_tree.py" >/dev/null 2>&1 || true
}

start_xvfb() {
  local work=${1:-$work} display
  for tool in Xvfb xwininfo; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (install the packages in scripts/deps)" >&2; return 1; }
  done
  # Xvfb picks a free display itself and writes its number to the pipe; the
  # screen is large enough for the main window scaled to twice its size.
  # -noreset: by default the server starts over each time its last client
  # leaves, and a client connecting just then is refused (the probe below is
  # such a last client).
  mkfifo "$work/displayfd"
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$work/displayfd" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  read -r -t 20 display <"$work/displayfd" || { echo "FAIL: Xvfb did not start: $(cat "$work/xvfb.log")" >&2; return 1; }
  export DISPLAY=":$display"
  unset XAUTHORITY
  # The display number can arrive before the server takes clients (seen on a
  # machine's first start of Xvfb in a while): wait until it answers.
  for _ in $(seq 100); do
    xwininfo -root >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "FAIL: Xvfb on $DISPLAY does not answer: $(cat "$work/xvfb.log")" >&2
  return 1
}

# wait_for_window <caption> <pid> prints the id of the window of process
# <pid> captioned exactly <caption> once it shows (within 10 s); fails when
# the process ends first or no such window shows.
wait_for_window() {
  local caption=$1 pid=$2 window
  for _ in $(seq 100); do
    window=$(xdotool search --name "^${caption}\$" 2>/dev/null | head -n1) || true
    [[ -n $window ]] && { echo "$window"; return 0; }
    kill -0 "$pid" 2>/dev/null || { echo "FAIL: the program ended at start" >&2; return 1; }
    sleep 0.1
  done
  echo "FAIL: no window captioned \"$caption\"" >&2
  return 1
}

stop_xvfb() {
  # Wait for the server to be gone, so that a next run never meets it half
  # shut down on the same display.
  [[ -n ${xvfb_pid:-} ]] && { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; } || true
  xvfb_pid=
}
