#!/usr/bin/env bash
# Runs a widget test on an X server of its own through Qt's xcb platform,
# for what the offscreen platform cannot show: pixels as they reach the
# screen, exposure by other windows.
# usage: on_xvfb.sh <program> [args...]
set -euo pipefail
source "$(dirname "$0")/xvfb.sh"

work=$(mktemp -d)
# The program's settings and history, and Qt's, in the test's own folder,
# never the user's.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache
mkdir -p "$HOME"
cleanup() {
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb "$work"
QT_QPA_PLATFORM=xcb "$@"
