#!/usr/bin/env bash
# Files in use go at the restart: a DLL that another process keeps loaded is moved aside and
# its copy scheduled; a file held open without sharing is scheduled where it is. Once the
# holders have ended, a restart of the prefix deletes both.
source "$(dirname "$0")/lib.sh" "$1"

scenario_begin in_use_restart
work="$SCENARIO_C/in_use"
mkdir -p "$work"

# The role sets everything up, hands both files to the deletion and ends, and the holders
# with it. Its current folder is the scratch folder.
code=0
(cd "$work" && wine "$SCENARIO_BIN/task_tests.exe" --child-role=schedule_in_use "$(winpath "$work")" \
  </dev/null >>"$SCENARIO_DIR/wine.out" 2>&1) || code=$?
[ "$code" -eq 0 ] || fail "the role ended with $code"
[ ! -e "$work/P/a.dll" ] || fail "the loaded DLL was not moved aside"
[ -e "$work/T/~a_1.dll" ] || fail "no moved copy of the DLL"
[ -e "$work/P/held.txt" ] || fail "the held file is gone before the restart"

log "restart"
stop_server
wine wineboot -r </dev/null >>"$SCENARIO_DIR/wine.out" 2>&1 || fail "wineboot -r failed"
settle_or_end $(scaled 60) "the prefix did not settle after the restart" || true

[ ! -e "$work/T/~a_1.dll" ] || fail "the moved DLL copy survived the restart"
[ ! -e "$work/P/held.txt" ] || fail "the held file survived the restart"
[ ! -e "$work/P/a.dll" ] || fail "the DLL's old path is taken again"
scenario_finish
