#!/usr/bin/env bash
# Runs a test program under Wine on a virtual screen of its own, for tests that open
# windows and check what is open:
#   bash tests/run_on_screen.sh <build folder> <program.exe> [arguments...]
# The build's shared prefix serves the tests without a screen, and its desktop, once made
# without one, stays so: these runs use a prefix of their own, one run at a time, and end
# its server afterwards, so that the next run's desktop is made on the next screen.
# OVRIN_TEST_SCREEN tells the program that a window must be able to open.
set -euo pipefail

BUILD_DIR="$(cd "$1" && pwd)"
shift
source "$BUILD_DIR/world.env"
source "$(dirname "$0")/scenarios/screen.sh"

export OVRIN_WINEPREFIX="$BUILD_DIR/wineprefix-screen"
exec 7>"$OVRIN_WINEPREFIX.run-lock"
flock 7

end_run() {
  WINEPREFIX="$OVRIN_WINEPREFIX" wineserver -k 2>/dev/null || true
  WINEPREFIX="$OVRIN_WINEPREFIX" timeout 20 wineserver -w 2>/dev/null || true
  stop_virtual_screen
}
trap end_run EXIT
trap "exit 143" TERM INT

unset DISPLAY
start_virtual_screen "$BUILD_DIR/screen"
export OVRIN_DISPLAY="$DISPLAY" OVRIN_TEST_SCREEN=1
"$BUILD_DIR/wine-run" "$@"
