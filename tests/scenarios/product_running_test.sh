#!/usr/bin/env bash
# The product is running: the user closes it and retries, or cancels. The protection
# process is terminated only when the product is gone and the user went on.
source "$(dirname "$0")/lib.sh" "$1"

scenario_begin product_running_retry
install_uninstaller
start_fixture kelvane Ovrin.exe "C:\\$PF\\Kelvane\Ovrin"
start_fixture kelvane ovrinprotect.exe "C:\\$PF\\Kelvane\Protect"

run_uninstaller
answer_box "提示" y
box=$(wait_new_box "Ovrin正在运行" "") || fail "no product-running box"
expect_running ovrinprotect.exe
kill_fixture Ovrin.exe
answer_window "$box" r
# The system may take a moment to see the process gone; the user then simply retries.
for _ in $(seq 1 $(scaled 20)); do
  box_present "Kelvane Ovrin卸载" && break
  for id in $(box_ids "Ovrin正在运行"); do
    if [ "$id" != "$box" ]; then
      box="$id"
      answer_window "$box" r
    fi
  done
  sleep 0.5
done
answer_box "Kelvane Ovrin卸载" Return
scenario_wait

expect_result 1 "parent=0 child=0"
expect_not_running ovrinprotect.exe
expect_nodes StartUninstall CheckOvrinRunning GetUninstallEnvironment \
  CompleteUninstall_NotNeedInstall ExitUninstall

scenario_begin product_running_cancel
install_uninstaller
start_fixture kelvane Ovrin.exe "C:\\$PF\\Kelvane\Ovrin"
start_fixture kelvane ovrinprotect.exe "C:\\$PF\\Kelvane\Protect"

run_uninstaller
answer_box "提示" y
answer_box "Ovrin正在运行" Escape
for _ in $(seq 1 $(scaled 300)); do [ -f "$SCENARIO_DIR/run1.result" ] && break; sleep 0.1; done
expect_result 1 "parent=0 child=0"
expect_running ovrinprotect.exe
expect_running Ovrin.exe
kill_fixture Ovrin.exe
kill_fixture ovrinprotect.exe
scenario_wait
expect_nodes StartUninstall CheckOvrinRunning ExitUninstall_ResultCancel
scenario_finish
