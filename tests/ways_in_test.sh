#!/usr/bin/env bash
# Every way into the list but a drag, as a user meets it, on an X server
# (Xvfb, no window manager) and a session bus of the test's own, the rows
# read as a screen reader reads them (AT-SPI, list_rows.py):
#  0. --help, --version and a mistake answer with no display at all.
#  1. `orvane DIR...`: absolute and relative paths, a file URI, a name that
#     is not UTF-8; a file, a vanished path and a repeat passed over; the
#     rows in the order given.
#  2. A second start hands its folders to the running window and ends; the
#     window comes to the front and takes the focus, and the launcher's
#     startup notification is ended.
#  3. Two starts at the same moment: one window with both folders (rounds).
#  4. "Open with": gio launch of the desktop entry on a folder, with no
#     window, then with one.
#  5. With no session bus a start shows a window of its own, as before.
# usage: ways_in_test.sh <orvane> <desktop entry> <wm_delete> <startup_messages>
set -euo pipefail

program=$1
entry=$2
wm_delete=$3
startup_messages=$4
here=$(dirname "$0")
caption='Orvane - Directory Size View'

fail() { echo "FAIL: $*" >&2; exit 1; }

for tool in xdotool xwininfo xmessage gio /usr/bin/python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing (install the packages in scripts/deps)"
done

source "$here/xvfb.sh"
work=$(mktemp -d)
private_session
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  stop_xvfb
  end_session
}
trap cleanup EXIT

echo "0. help, version and a mistake, with no display"
# With xcb chosen and no DISPLAY, making a window-system connection fails.
no_display() { env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$program" "$@" >"$work/out" 2>"$work/err"; }
no_display --help || fail "--help ended with status $?: $(cat "$work/err")"
[[ $(head -n1 "$work/out") == 'Usage: orvane [OPTION...] [DIR...]' && ! -s $work/err ]] ||
  fail "--help wrote: $(cat "$work/out") / on standard error: $(cat "$work/err")"
no_display -platform offscreen --version || fail "--version ended with status $?: $(cat "$work/err")"
[[ $(cat "$work/out") == "Orvane "[0-9]* && ! -s $work/err ]] || fail "--version wrote: $(cat "$work/out" "$work/err")"
status=0
no_display --bogus "$work" || status=$?
(( status == 2 )) || fail "an unknown option ended with status $status"
[[ ! -s $work/out && $(cat "$work/err") == *"Unknown option 'bogus'"*"Usage: orvane"* ]] ||
  fail "an unknown option wrote: $(cat "$work/out") / on standard error: $(cat "$work/err")"
# After "--" a "--help" is a folder: the window is wanted, and there is no display for it.
status=0
no_display -- --help || status=$?
(( status != 0 )) && grep -q 'could not connect to display' "$work/err" ||
  fail "orvane -- --help did not try to open the window (status $status): $(cat "$work/out" "$work/err")"
echo "   --help and --version on standard output, status 0; a mistake on standard error, status 2"

start_xvfb "$work"
# A session bus of the test's own, so that no Orvane of the user's session
# takes the test's folders; gvfs, for gio launch, is one of its services.
accessibility_session

tree=$work/tree
mkdir -p "$tree"/{alpha,beta,gamma,later,opened,again,alone} "$tree/caf"$'\xE9'
head -c 5000 /dev/zero >"$tree/alpha/f"
head -c 1 /dev/zero >"$tree/gamma/f"
head -c 1234 /dev/zero >"$tree/caf"$'\xE9'/f
head -c 2000 /dev/zero >"$tree/later/f"
mkdir "$tree/later"$'\xFF'
head -c 777 /dev/zero >"$tree/later"$'\xFF'/f
echo plain >"$tree/plain"

# start <log name> <program and arguments...>: runs it in $tree; sets $started.
start() {
  local log=$1
  shift
  (cd "$tree" && exec "$@" >"$work/$log.log" 2>&1) &
  started=$!
  pids+=("$started")
}

windows() { xdotool search --name "^${caption}\$" 2>/dev/null || true; }

# The rows of the list of process <pid> as "name<TAB>bytes<TAB>path" lines.
rows_of() { /usr/bin/python3 "$here/list_rows.py" | awk -F'\t' -v pid="$1" '$1 == pid {print $2 "\t" $6 "\t" $7}'; }

# A row as the list shows it; the byte count's mask gives 0 one digit less.
row() {
  if (( $2 == 0 )); then printf '%s\t0000000000\t%s\n' "$1" "$3"; else printf '%s\t%011d\t%s\n' "$1" "$2" "$3"; fi
}

# wait_rows <pid> <expected rows>: waits up to 15 s for exactly these rows.
wait_rows() {
  local pid=$1 expected=$2 got
  for _ in $(seq 75); do
    got=$(rows_of "$pid")
    [[ $got == "$expected" ]] && return 0
    sleep 0.2
  done
  fail "the list of process $pid shows
$got
and not
$expected"
}

# wait_end <pid> <seconds>: the process ends within that time; sets $status.
wait_end() {
  local pid=$1
  for _ in $(seq $(( $2 * 10 ))); do
    if ! kill -0 "$pid" 2>/dev/null; then
      status=0
      wait "$pid" || status=$?
      return 0
    fi
    sleep 0.1
  done
  return 1
}

close_window() {
  "$wm_delete" "$1" || fail "could not close window $1"
  wait_end "$2" 5 || fail "process $2 still runs after its window was closed"
}

unreadable=$'caf\xEF\xBF\xBD'  # as the list shows a name that is not UTF-8

echo "1. the command line"
start first "$program" -style Fusion "$tree/alpha" beta "file://$tree/caf%E9" plain gone "$tree/alpha/" ./alpha "$tree/gamma"
primary=$started
window=$(wait_for_window "$caption" "$primary") || fail "no window; the program said: $(cat "$work/first.log")"
expected=$(row alpha 5000 "$tree/alpha"; row beta 0 "$tree/beta"; row "$unreadable" 1234 "$tree/$unreadable"
           row gamma 1 "$tree/gamma")
wait_rows "$primary" "$expected"
echo "   four rows, in the order given"

echo "2. a second start"
"$startup_messages" >"$work/startup.log" &
pids+=("$!")
for _ in $(seq 50); do grep -q listening "$work/startup.log" && break; sleep 0.1; done
xmessage -geometry +0+0 -name cover "covering the list" 2>/dev/null &
pids+=("$!")
cover=
for _ in $(seq 50); do cover=$(xdotool search --classname '^cover$' 2>/dev/null | head -n1) && [[ -n $cover ]] && break; sleep 0.1; done
[[ -n $cover ]] || fail "xmessage shows no window"
xdotool windowfocus --sync "$cover"
[[ $(xdotool getwindowfocus) != "$window" ]] || fail "the cover did not take the focus"

# From another folder than the first start's: relative paths are the
# starting process's; a name that is not UTF-8 goes over the bus as its bytes.
start second env -C "$tree/beta" DESKTOP_STARTUP_ID=launcher-7_TIME4242 "$program" ../later ../later$'\xFF'
wait_end "$started" 10 || fail "the second start still runs after 10 s; it said: $(cat "$work/second.log")"
(( status == 0 )) || fail "the second start ended with status $status: $(cat "$work/second.log")"
[[ $(windows | wc -l) -eq 1 ]] || fail "a second window opened: $(windows)"
expected+=$'\n'$(row later 2000 "$tree/later"; row $'later\xEF\xBF\xBD' 777 "$tree/later"$'\xEF\xBF\xBD')
wait_rows "$primary" "$expected"
echo "   handed over, ended with status 0, no second window; the rows are in the first"
for _ in $(seq 50); do [[ $(xdotool getwindowfocus) == "$window" ]] && break; sleep 0.1; done
[[ $(xdotool getwindowfocus) == "$window" ]] || fail "the list did not take the focus"
# xwininfo lists the root's children from the top of the stack down.
stack=$(xwininfo -root -children | awk '$1 ~ /^0x/ {print $1}')
printf -v window_hex '0x%x' "$window"
printf -v cover_hex '0x%x' "$cover"
above=$(grep -m1 -xE "$window_hex|$cover_hex" <<<"$stack" || true)
[[ $above == "$window_hex" ]] || fail "the list is still below the cover ($window_hex, $cover_hex in $stack)"
echo "   the list came to the front and has the focus"
for _ in $(seq 30); do grep -qxF 'remove: ID=launcher-7_TIME4242' "$work/startup.log" && break; sleep 0.1; done
grep -qxF 'remove: ID=launcher-7_TIME4242' "$work/startup.log" ||
  fail "the launcher's startup notification was not ended: $(cat "$work/startup.log")"
echo "   the startup notification of the second start ended"

start third "$program"
wait_end "$started" 10 || fail "a start without folders still runs"
(( status == 0 )) && [[ $(windows | wc -l) -eq 1 ]] || fail "a start without folders: status $status, windows $(windows)"
wait_rows "$primary" "$expected"
echo "   a start with no folders only brings the list forward"
close_window "$window" "$primary"

echo "3. two starts at the same moment"
for round in 1 2 3; do
  mkdir "$tree/race-a-$round" "$tree/race-b-$round"
  start "race-a-$round" "$program" "race-a-$round"
  a=$started
  start "race-b-$round" "$program" "race-b-$round"
  b=$started
  ended=
  for _ in $(seq 100); do
    if ! kill -0 "$a" 2>/dev/null; then ended=$a; primary=$b; break; fi
    if ! kill -0 "$b" 2>/dev/null; then ended=$b; primary=$a; break; fi
    sleep 0.1
  done
  [[ -n $ended ]] || fail "round $round: both starts still run after 10 s: windows $(windows)"
  status=0
  wait "$ended" || status=$?
  (( status == 0 )) || fail "round $round: the start that handed over ended with status $status"
  window=$(wait_for_window "$caption" "$primary") || fail "round $round: no window"
  got=$(for _ in $(seq 75); do
          r=$(rows_of "$primary" | sort)
          [[ $(wc -l <<<"$r") -eq 2 ]] && break
          sleep 0.2
        done; echo "$r")
  [[ $got == "$(row "race-a-$round" 0 "$tree/race-a-$round"; row "race-b-$round" 0 "$tree/race-b-$round")" ]] ||
    fail "round $round: the window shows
$got"
  [[ $(windows | wc -l) -eq 1 ]] || fail "round $round: windows $(windows)"
  close_window "$window" "$primary"
done
echo "   3 rounds: one window with both folders each time"

echo "4. Open with"
mkdir -p "$work/applications"
cp "$entry" "$work/applications/orvane.desktop"
export PATH=$(cd "$(dirname "$program")" && pwd):$PATH
gio launch "$work/applications/orvane.desktop" "$tree/opened" >"$work/gio.log" 2>&1 ||
  fail "gio launch failed: $(cat "$work/gio.log")"
for _ in $(seq 100); do window=$(windows | head -n1) && [[ -n $window ]] && break; sleep 0.1; done
[[ -n $window ]] || fail "gio launch showed no window"
primary=$(xdotool getwindowpid "$window")
pids+=("$primary")
wait_rows "$primary" "$(row opened 0 "$tree/opened")"
gio launch "$work/applications/orvane.desktop" "$tree/again" >"$work/gio.log" 2>&1 ||
  fail "gio launch failed: $(cat "$work/gio.log")"
wait_rows "$primary" "$(row opened 0 "$tree/opened"; row again 0 "$tree/again")"
[[ $(windows | wc -l) -eq 1 ]] || fail "Open with on a running list opened another window: $(windows)"
echo "   the folder's row, in a new window and then in the same one"

echo "5. no session bus"
start alone env DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" "$program" alone
for _ in $(seq 100); do [[ $(windows | wc -l) -eq 2 ]] && break; sleep 0.1; done
[[ $(windows | wc -l) -eq 2 ]] || fail "with no session bus no window of its own: $(windows); it said: $(cat "$work/alone.log")"
kill -0 "$started" 2>/dev/null || fail "the start with no bus ended: $(cat "$work/alone.log")"
wait_rows "$primary" "$(row opened 0 "$tree/opened"; row again 0 "$tree/again")"
echo "   a second window; the first list unchanged"
