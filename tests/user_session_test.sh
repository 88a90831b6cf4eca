#!/usr/bin/env bash
# The test programs leave the session of the user who runs the suite alone:
# run by CTest from a desktop session (a session bus, HOME with the usual
# folders and the user's settings and history in it, a runtime folder),
# the tests that reach for a session (the folder chooser and the save
# dialog open at HOME, LibreOffice keeps state in the runtime folder, the
# bus a test starts for itself reads the services kept there) connect to
# nothing on the user's bus, and change and list nothing in HOME or the
# runtime folder.
# usage: user_session_test.sh <build dir> <test>...
set -euo pipefail
source "$(dirname "$0")/session.sh"

build=$1
shift
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap end_session EXIT
# The user's session, as a desktop starts it: XDG_CONFIG_HOME and the like
# unset, their folders in HOME.
private_session
session_bus
unset XDG_CONFIG_HOME XDG_STATE_HOME XDG_DATA_HOME XDG_CACHE_HOME ORVANE_TEST_SESSION ORVANE_TEST_CACHE_HOME
mkdir -p "$HOME"/{Documents,Desktop,.cache,.config/Orvane,.local/share/applications,.local/state/orvane}
echo "the user's own" >"$HOME/Documents/note.txt"
printf '[General]\nkept=yes\n' >"$HOME/.config/Orvane/Orvane.conf"
echo "the user's history" >"$HOME/.local/state/orvane/history.sqlite3"
printf 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n' >"$HOME/.config/user-dirs.dirs"

# Every connection to the bus says Hello to it (the monitor's own is not shown).
dbus-monitor --address "$DBUS_SESSION_BUS_ADDRESS" --monitor >"$work/bus.log" 2>&1 &
monitor=$!
for _ in $(seq 100); do grep -q NameLost "$work/bus.log" && break; sleep 0.1; done
grep -q NameLost "$work/bus.log" || fail "dbus-monitor did not start watching the bus"

# What the tests change, and what they read: a folder listed or a file read
# takes a new access time (relatime, the old one being from long ago),
# unless this file system keeps none.
snapshot() { find "$HOME" "$XDG_RUNTIME_DIR" -printf '%M %s %T@ %p\n' | sort -k4; }
snapshot >"$work/before"
find "$HOME" "$XDG_RUNTIME_DIR" -exec touch -a -h -d 2000-01-01 {} +
mkdir "$work/probe"
touch -a -d 2000-01-01 "$work/probe"
ls "$work/probe" >/dev/null
[[ -n $(find "$work/probe" -maxdepth 0 -newerat 2001-01-01) ]] ||
  echo "note: this file system keeps no access times: what the tests read is not seen, only what they change"

# The tests as CTest runs them, with a log of their own (not the build's).
mkdir "$work/ctest"
echo "subdirs(\"$build/tests\")" >"$work/ctest/CTestTestfile.cmake"
names=$(IFS='|'; echo "$*")
listed=$(ctest --test-dir "$work/ctest" -N -R "^($names)\$" | sed -n 's/^ *Test *#[0-9]*: //p' | grep -vx test_session | sort)
[[ $listed == "$(printf '%s\n' "$@" | sort)" ]] || fail "CTest has not these tests: $*"
ctest --test-dir "$work/ctest" -R "^($names)\$" --output-on-failure || fail "the tests did not pass in the user's session"

# Reads first: looking changes access times.
read=$(find "$HOME" "$XDG_RUNTIME_DIR" -newerat 2001-01-01)
changed=$(diff "$work/before" <(snapshot) || true)
kill "$monitor"
wait "$monitor" 2>/dev/null || true
connections=$(grep 'member=Hello' "$work/bus.log" || true)
[[ -z $connections ]] || echo "FAIL: connected to the user's bus: $connections" >&2
[[ -z $changed ]] || echo "FAIL: changed in the user's HOME or runtime folder:"$'\n'"$changed" >&2
[[ -z $read ]] || echo "FAIL: read in the user's HOME or runtime folder:"$'\n'"$read" >&2
[[ -z $connections$changed$read ]] || exit 1
echo "nothing reached the user's session"
