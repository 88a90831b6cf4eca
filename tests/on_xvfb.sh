#!/usr/bin/env bash
# Runs a widget test on an X server of its own through Qt's xcb platform,
# for what the offscreen platform cannot show: pixels as they reach the
# screen, exposure by other windows.
# usage: on_xvfb.sh <program> [args...]
set -euo pipefail
source "$(dirname "$0")/xvfb.sh"
xvfb_test
start_xvfb "$work"
QT_QPA_PLATFORM=xcb "$@"
