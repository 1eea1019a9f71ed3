#!/usr/bin/env bash
# A second uninstaller, started while the first waits at its confirmation, shows the
# information box and ends without asking.
source "$(dirname "$0")/lib.sh" "$1"

scenario_begin second_instance
install_uninstaller

run_uninstaller
first=$(wait_new_box "提示" "") || fail "no confirmation box"
run_uninstaller
second=$(wait_new_box "提示" "$first") || fail "no information box from the second uninstaller"
# Return takes the default button: on a confirmation it would mean Yes and the run would go on.
answer_window "$second" Return
for _ in $(seq 1 $(scaled 300)); do [ -f "$SCENARIO_DIR/run2.result" ] && break; sleep 0.1; done
expect_result 2 "parent=0 child=0"
answer_window "$first" n
scenario_wait

expect_result 1 "parent=0 child=0"
log_file=$(uninstall_log)
[ "$(grep -c 'run task name ExitUninstall_ResultCancel end' "$log_file")" = 2 ] || fail "both runs must end through ExitUninstall_ResultCancel"
expect_file_lacks "$log_file" "run task name CheckOvrinRunning start"
scenario_finish
