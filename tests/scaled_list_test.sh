#!/usr/bin/env bash
# A widget test program on a real X server, with Qt scaling the screen by 1,
# 1.5 and 2 (QT_SCALE_FACTOR, as a desktop scaled to 100, 150 and 200 % does):
# the main window with a row of each picture (scaled_list_test.cpp, leaving
# scaled_list_<n>x.png in the output folder for each scale), the destination
# picker (scaled_picker_test.cpp).
# usage: scaled_list_test.sh <scaled_list_test or scaled_picker_test program>
set -euo pipefail

program=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

source "$(dirname "$0")/xvfb.sh"
xvfb_test xwininfo
start_xvfb

for scale in 1 1.5 2; do
  echo "== QT_SCALE_FACTOR=$scale"
  QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale "$program" || fail "at scale $scale"
done
