#!/usr/bin/env bash
# The main window with a row of each picture on a real X server, with Qt
# scaling the screen by 1, 1.5 and 2 (QT_SCALE_FACTOR, as a desktop scaled to
# 100, 150 and 200 % does). The checks are in scaled_list_test.cpp; each
# scale leaves scaled_list_<n>x.png in the output folder.
# usage: scaled_list_test.sh <scaled_list_test program>
set -euo pipefail

program=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v xwininfo >/dev/null || fail "xwininfo is missing (install the packages in scripts/deps)"

source "$(dirname "$0")/xvfb.sh"
work=$(mktemp -d)
private_session
cleanup() {
  stop_xvfb
  end_session
}
trap cleanup EXIT
start_xvfb

for scale in 1 1.5 2; do
  echo "== QT_SCALE_FACTOR=$scale"
  QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale "$program" || fail "at scale $scale"
done
