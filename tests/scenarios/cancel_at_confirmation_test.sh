#!/usr/bin/env bash
# The user answers No to the confirmation: nothing is touched and both processes exit 0.
source "$(dirname "$0")/lib.sh" "$1"

scenario_begin cancel_at_confirmation
install_uninstaller
# A registered installation that must survive.
mkdir -p "$SCENARIO_C/$PF/Kelvane/Ovrin/bin"
echo data >"$SCENARIO_C/$PF/Kelvane/Ovrin/bin/keep.txt"
echo '<Uninstall/>' >"$SCENARIO_C/$PF/Kelvane/Ovrin/Uninstall.xml"
reg add 'HKLM\Software\Kelvane\OvrinNX' /v Install /d "$UNINSTALLER_DIR_WIN" /f
reg add 'HKLM\Software\Kelvane\OvrinNX' /v version /d 1.2.3 /f

run_uninstaller
answer_box "提示" n
scenario_wait

expect_result 1 "parent=0 child=0"
expect_nodes StartUninstall ExitUninstall_ResultCancel
[ -f "$SCENARIO_C/$PF/Kelvane/Ovrin/bin/keep.txt" ] || fail "install folder was touched"
[ -f "$SCENARIO_C/$PF/Kelvane/Ovrin/Uninstall.xml" ] || fail "manifest was touched"
wine reg query 'HKLM\Software\Kelvane\OvrinNX' /v Install /reg:32 </dev/null >/dev/null 2>&1 || fail "registry entry was touched"
scenario_finish
