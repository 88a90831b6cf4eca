#!/usr/bin/env bash
# The window as assistive technologies read it over AT-SPI (a screen
# reader's view), on an X server and a session bus of the test's own: the
# list's name and description, each row's name with its size, the status
# line. (With no window manager the window is never active, so the focus
# at start is checked in row_actions_test.)
# usage: accessibility_test.sh <orvane>
set -euo pipefail

program=$1
here=$(dirname "$0")
fail() { echo "FAIL: $*" >&2; exit 1; }
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || fail "pyatspi is missing (python3-pyatspi, in scripts/deps)"

work=$(mktemp -d)
pid=
source "$here/xvfb.sh"
private_session
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null || true
  stop_xvfb
  end_session
}
trap cleanup EXIT
start_xvfb "$work"
# Services the session bus starts (the accessibility bus among them) get
# this run's folders too; otherwise they fall back to the home's cache, and
# runs side by side share one accessibility bus socket.
session_bus

export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# Starts the accessibility bus; the first look may come before it answers.
/usr/bin/python3 "$here/accessible_tree.py" >/dev/null 2>&1 || true

mkdir -p "$work/tree/alpha" "$work/tree/empty"
head -c 5000 /dev/zero >"$work/tree/alpha/f"
"$program" "$work/tree/alpha" "$work/tree/empty" >"$work/orvane.log" 2>&1 &
pid=$!

tree=
for _ in $(seq 200); do
  tree=$(/usr/bin/python3 "$here/accessible_tree.py" 2>/dev/null) || true
  grep -q $'^cell\t1\t0\t' <<<"$tree" && grep -q $'^label\t状態\t2 / 2' <<<"$tree" && break
  sleep 0.2
done
echo "$tree"

expect() { grep -qx -- "$1" <<<"$tree" || fail "AT-SPI does not show: $1"; }
expect $'table\tフォルダの一覧\t追加したフォルダとそのサイズ。Enter で開く、F5 で再計測、Delete でリストから削除'
expect $'cell\t0\t0\talpha\t0.0 GB、5000 バイト'
expect $'cell\t0\t4\t00000005000\tSize B'
expect $'cell\t1\t0\tempty\t0.0 GB、0 バイト'
expect $'label\t状態\t2 / 2\t'
echo "PASS: the list, its rows with their sizes and the status line as AT-SPI reads them"
