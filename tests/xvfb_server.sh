# Sourced by the tests that need a real X server: start_xvfb starts Xvfb on
# a display it picks itself (no window manager, as on CI), exports DISPLAY,
# and leaves its pid in xvfb_pid; stop_xvfb waits for it to be gone, so that
# a next run never meets it half shut down on the same display.
# Needs $work (a private temporary folder) and a fail function.

xvfb_pid=
start_xvfb() {
  command -v Xvfb >/dev/null || fail "Xvfb is missing (install the packages in scripts/deps)"
  # Xvfb picks a free display itself and writes its number to the pipe; the
  # screen is large enough for the main window scaled to twice its size.
  # -noreset: by default the server starts over each time its last client
  # leaves, and a client connecting just then is refused (the probe below is
  # such a last client).
  mkfifo "$work/displayfd"
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$work/displayfd" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  local display
  read -r -t 20 display <"$work/displayfd" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$display"
  unset XAUTHORITY
  # The display number can arrive before the server takes clients (seen on a
  # machine's first start of Xvfb in a while): wait until it answers.
  for _ in $(seq 100); do
    xwininfo -root >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "Xvfb on $DISPLAY does not answer: $(cat "$work/xvfb.log")"
}

stop_xvfb() {
  [[ -n $xvfb_pid ]] && { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; } || true
  xvfb_pid=
}
