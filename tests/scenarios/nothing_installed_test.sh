#!/usr/bin/env bash
# No installation registered: Yes, then the completion message, and the run ends.
source "$(dirname "$0")/lib.sh" "$1"

scenario_begin nothing_installed
install_uninstaller

run_uninstaller
answer_box "提示" y
answer_box "Kelvane Ovrin卸载" Return
scenario_wait

expect_result 1 "parent=0 child=0"
expect_nodes StartUninstall CheckOvrinRunning GetUninstallEnvironment \
  CompleteUninstall_NotNeedInstall ExitUninstall
expect_file_contains "$(uninstall_log)" 'HKEY_LOCAL_MACHIN\Software\Kelvane\OvrinNX open fail'
# The run made the setup temporary folder at its start; nothing else of it may stay.
for made in "$SCENARIO_C"/users/*/AppData/Roaming/Kelvane/Ovrin; do
  [ -e "$made" ] && fail "left by a run that removed nothing: $made"
done
scenario_finish
