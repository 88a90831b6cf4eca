# Sourced by the shell tests (xvfb.sh sources it): a desktop session of the
# test's own in its work dir, so that nothing of the user's session is read
# or changed, and nothing of the test's outlives it.

# private_session [work dir]: HOME, the XDG base folders and a runtime
# folder in the work dir (defaults to $work), and a session bus of nobody's:
# no program of the user's session is reached (an Orvane there would take
# the test's folders). session_bus then starts one of the test's own.
# The test programs it runs keep to this session (ORVANE_TEST_SESSION,
# tests/private_session.h).
private_session() {
  local work=${1:-$work}
  export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache
  export XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/runtime
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-session-bus
  export ORVANE_TEST_SESSION=$work
  mkdir -p "$HOME"
  # Wayland clients and D-Bus services refuse one that others may read.
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
}

# session_bus [work dir]: a session bus of the test's own, in the runtime
# folder. The services it starts (the accessibility bus, gvfs) get the
# session's folders and display: call it after private_session and
# start_xvfb. end_session ends it.
session_bus() {
  local work=${1:-$work} address
  mkfifo "$work/bus-address"
  dbus-daemon --session --nofork --address="unix:path=$XDG_RUNTIME_DIR/bus" --print-address=3 \
    3>"$work/bus-address" 2> >(grep -v 'Failed to set fd limit' >&2) &
  bus_pid=$!
  read -r -t 20 address <"$work/bus-address" || { echo "FAIL: the session bus did not start" >&2; return 1; }
  export DBUS_SESSION_BUS_ADDRESS=$address
  dbus-update-activation-environment HOME XDG_RUNTIME_DIR XDG_CACHE_HOME XDG_CONFIG_HOME XDG_DATA_HOME \
    XDG_STATE_HOME DISPLAY
}

# running <pid>: the process is there and has not ended (a zombie has).
running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [[ ${stat%% *} != Z ]]
}

# mounts_under <folder>: what is mounted inside it, deepest first.
mounts_under() {
  local point
  while read -r _ _ _ _ point _; do
    point=$(printf '%b' "$point")  # mountinfo escapes blanks and backslashes as \ooo
    [[ $point == "$1"/* ]] && echo "$point"
  done </proc/self/mountinfo | sort -r
}

# end_session [work dir]: ends the session bus and the services it started,
# unmounts what is still mounted in the work dir, and removes it. gvfs
# mounts a FUSE folder in the runtime folder, which no rm can remove while
# it is mounted; it goes when gvfs ends, which it does with its bus.
end_session() {
  local work=${1:-$work} services=() pid point
  if [[ -n ${bus_pid:-} ]]; then
    # What the bus started carries its address as the starter's.
    mapfile -t services < <(grep -lzxF "DBUS_STARTER_ADDRESS=$DBUS_SESSION_BUS_ADDRESS" /proc/[0-9]*/environ \
      2>/dev/null | cut -d/ -f3)
    kill "$bus_pid" 2>/dev/null || true
    wait "$bus_pid" 2>/dev/null || true
    bus_pid=
    for pid in "${services[@]}"; do
      for _ in $(seq 50); do running "$pid" || break; sleep 0.1; done
      if running "$pid"; then
        echo "a service of the session bus still runs 5 s after it: $(tr '\0' ' ' <"/proc/$pid/cmdline"); killed" >&2
        kill -KILL "$pid" 2>/dev/null || true
      fi
    done
  fi
  while read -r point; do
    fusermount3 -u -z "$point" 2>/dev/null || umount -l "$point" 2>/dev/null || true
  done < <(mounts_under "$work")
  rm -rf "$work"
}
