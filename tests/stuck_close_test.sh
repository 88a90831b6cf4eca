#!/usr/bin/env bash
# The built program on a real X server, measuring a folder on a FUSE mount
# of the tests' own where one call never answers (a lookup of a folder in
# it; an opendir of the folder itself, which has no files), is closed the way a window manager closes it: it
# ends within a second, although a thread of it waits in the kernel. So
# does a SIGTERM (a session logging out), which closes the window as its
# close button does.
#
# "Ends" as far as the kernel lets it: a FUSE call the server has taken is
# waited out even against SIGKILL, so the thread in it stays until the
# mount answers or goes, and the process is reaped only then. Within the
# second, the program's main thread has exited and every thread left waits
# in the mount; once the server is gone, the process is reaped at once,
# with status 0.
# usage: stuck_close_test.sh <orvane> <wm_delete helper> <orvane_stuck_fs>
set -euo pipefail

program=$1
wm_delete=$2
stuck_fs=$3
caption='Orvane - Directory Size View'

fail() { echo "FAIL: $*" >&2; exit 1; }
# CTest reports this exit status as a skip (SKIP_RETURN_CODE).
skip() { echo "SKIPPED: $*" >&2; exit 77; }

[[ -e /dev/fuse ]] || skip "no /dev/fuse: no FUSE mount can be made here"
command -v fusermount3 >/dev/null || fail "fusermount3 is missing (install the packages in scripts/deps)"
source "$(dirname "$0")/xvfb.sh"

work=$(mktemp -d)
private_session
fs_pid=
app_pid=
mnt=
unmount() {
  [[ -n $fs_pid ]] && { kill -KILL "$fs_pid" 2>/dev/null; wait "$fs_pid" 2>/dev/null; } || true
  fs_pid=
  [[ -n $mnt ]] && { fusermount3 -u -z "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null || true; }
  mnt=
}
cleanup() {
  [[ -n $app_pid ]] && kill -KILL "$app_pid" 2>/dev/null || true
  unmount
  stop_xvfb
  end_session
}
trap cleanup EXIT
start_xvfb "$work" || exit 1

# mode, how it is closed, the folder it measures.
for run in "lookup close d3" "opendir close d3/stuck" "lookup SIGTERM d3"; do
  read -r mode how folder <<<"$run"
  echo "== $mode never answers; $how"
  mnt=$work/mnt-$mode-$how
  mkdir "$mnt"
  "$stuck_fs" "$mnt" "$mode" 2>"$work/fs-$mode.log" &
  fs_pid=$!
  for _ in $(seq 100); do
    [[ -d $mnt/d0 ]] && break
    kill -0 "$fs_pid" 2>/dev/null || skip "the FUSE mount cannot be made here: $(cat "$work/fs-$mode.log")"
    sleep 0.05
  done
  [[ -d $mnt/d0 ]] || skip "the FUSE mount did not come up: $(cat "$work/fs-$mode.log")"

  ORVANE_TEST_FOLDERS=$mnt/$folder QT_QPA_PLATFORM=xcb "$program" >"$work/app-$mode.log" 2>&1 &
  app_pid=$!
  window=$(wait_for_window "$caption" "$app_pid") || fail "see above; the program said: $(cat "$work/app-$mode.log")"

  # A thread of the program waits for the mount's answer.
  stuck=
  for _ in $(seq 50); do
    stuck=$(for f in /proc/"$app_pid"/task/*/wchan; do cat "$f" 2>/dev/null; echo; done | grep -E 'fuse|request_wait' | head -n1) || true
    [[ -n $stuck ]] && break
    sleep 0.1
  done
  [[ -n $stuck ]] || fail "no thread of the program waits on the mount"
  echo "a thread waits in $stuck"

  asked=$(date +%s%N)
  if [[ $how == close ]]; then
    "$wm_delete" "$window" || fail "could not send WM_DELETE_WINDOW"
    expected=0
  else
    kill -TERM "$app_pid"
    expected=$(( 128 + 15 ))  # ended by the signal that asked, once the window has closed
  fi
  # Gone, or its main thread exited (a zombie) and only threads waiting in
  # the mount left.
  ended() {
    [[ -e /proc/$app_pid ]] || return 0
    [[ $(awk '/^State:/ {print $2}' /proc/"$app_pid"/status 2>/dev/null) == Z ]] || return 1
    local t
    for t in /proc/"$app_pid"/task/*; do
      [[ $t == /proc/$app_pid/task/$app_pid ]] && continue
      [[ $(awk '/^State:/ {print $2}' "$t/status" 2>/dev/null) == D ]] || return 1
    done
  }
  for _ in $(seq 40); do
    ended && break
    sleep 0.025
  done
  took=$(( ($(date +%s%N) - asked) / 1000000 ))
  ended || fail "the program still runs ${took} ms after the $how: $(grep State /proc/"$app_pid"/task/*/status)"
  (( took <= 1000 )) || fail "the program took ${took} ms to end, more than a second"
  left=$(ls /proc/"$app_pid"/task 2>/dev/null | wc -l)
  echo "closed: ${took} ms after the request the main thread had exited; threads left waiting in the mount: $(( left > 0 ? left - 1 : 0 ))"

  # The server goes: the waits end with an error, and the process with them.
  kill -KILL "$fs_pid"
  wait "$fs_pid" 2>/dev/null || true
  fs_pid=
  gone=$(date +%s%N)
  status=0
  wait "$app_pid" || status=$?
  app_pid=
  (( status == expected )) || fail "the program exited with status $status, not $expected: $(cat "$work/app-$mode.log")"
  echo "reaped $(( ($(date +%s%N) - gone) / 1000000 )) ms after the server went, status $status"
  unmount
done
