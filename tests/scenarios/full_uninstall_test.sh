#!/usr/bin/env bash
# The whole uninstall of a realistic installation, as its users meet it: Yes, the product
# removed, the completion box; an audit of what is left right after, and after a restart.
source "$(dirname "$0")/lib.sh" "$1"
source "$(dirname "$0")/installation.sh"

ALL_NODES=(StartUninstall CheckOvrinRunning GetUninstallEnvironment KillKelvaneProcess
  TaskbarUnpinShortLink DeleteFiles ClearInstallDir ClearUninstallTempDir CompleteUninstall
  ExitUninstall)

# Answers the run's boxes (Yes, then the completion box) and waits for its end; the process
# that keeps a plug-in loaded is ended after the run, as a user's session would end.
uninstall_as_user() {
  installation_run_options
  run_uninstaller_from_entry
  RUN_OPTIONS=()
  answer_box "提示" y
  answer_box "Kelvane Ovrin卸载" Return 120
  kill_fixture dll_holder.exe
  scenario_wait
}

scenario_begin full_uninstall
lay_installation 200 primary
lay_documents_canary
audit_snapshot before
start_installation_processes
uninstall_as_user
expect_result 1 "parent=0 child=0"
expect_nodes "${ALL_NODES[@]}"
expect_not_running DoRarUruzir.exe
# The companion uninstaller got its argument as one, and the COM module was unregistered.
expect_file_contains "$SCENARIO_DIR/companion.run" "/S /keep user data"
expect_file_contains "$SCENARIO_DIR/modules.log" 'OvrinCom.dll'
expect_file_contains "$SCENARIO_DIR/modules.log" 'ovrin_shell_extension_32.dll'
expect_file_contains "$SCENARIO_DIR/modules.log" 'ovrin_shell_extension_64.dll'
audit_after_run
# The loaded plug-in's path was freed at once; its moved copy waits for the restart.
grep -qi '\\~OvrinHook_1\.dll$' "$SCENARIO_DIR/pending.txt" || fail "the loaded plug-in's copy is not scheduled"
# What holds someone else's stays, and the log says so: the maker's documents folder with
# another program's folder, the maker's folder with its other products beside the install
# folder, and the maker's key with another product's key.
expect_file_contains "$(uninstall_log)" "kept, not empty: $(winpath "$(user_dir)/Documents/Kelvane Files") holds Notes"
expect_file_contains "$(uninstall_log)" "kept, not empty: ${INSTALL_WIN%\\*} holds "
grep -qaE 'kept, not empty: HKEY_LOCAL_MACHINE\\Software\\Kelvane$' "$(uninstall_log)" \
  || fail "no line for the maker's key kept"
restart_prefix
audit_after_restart

scenario_begin backup_manifest_only
lay_installation 40 backup
audit_snapshot before
uninstall_as_user
expect_result 1 "parent=0 child=0"
expect_nodes "${ALL_NODES[@]}"
[ -e "$(unixpath "$INSTALL_WIN\\Bin\\Ovrin.exe")" ] && fail "the backup manifest was not carried out"
# Carried out, the backup is of no more use: it goes, and the setup temporary folder with it.
ls -d "$SCENARIO_C"/users/*/AppData/Roaming/Kelvane/Ovrin >/dev/null 2>&1 \
  && fail "the backup manifest or the setup temporary folder stayed"

scenario_begin damaged_manifest
lay_installation 40 primary
printf '<Uninstall><Files><File path="broken' >"$(unixpath "$INSTALL_WIN\\Uninstall.xml")"
user=$(user_dir)
# Nothing was removed: the last box says so, not the completion box.
installation_run_options
run_uninstaller
RUN_OPTIONS=()
answer_box "提示" y
answer_box "Kelvane Ovrin卸载失败" Return 120
kill_fixture dll_holder.exe
scenario_wait
expect_result 1 "parent=0 child=0"
expect_nodes "${ALL_NODES[@]}"
expect_file_contains "$(uninstall_log)" "ErrorID = "
# Nothing the manifest lists is touched...
[ -e "$(unixpath "$INSTALL_WIN\\Bin\\Ovrin.exe")" ] || fail "a listed file was removed"
[ -e "$(unixpath "$INSTALL_WIN\\license.txt")" ] || fail "a listed file was removed"
# ...and nor is anything else: a run that removed nothing clears and sweeps nothing.
[ -e "$(unixpath "$INSTALL_WIN\\Bin\\RURUR")" ] || fail "the clear-up ran after a run that removed nothing"
expect_file_contains "$(uninstall_log)" 'install folder not cleared, not removed'
expect_file_contains "$(uninstall_log)" 'leftovers not swept, not removed'

scenario_begin running_then_retry
lay_installation 40 primary
start_fixture kelvane Ovrin.exe "C:\\$PF\\Kelvane\Ovrin\Bin"
installation_run_options
run_uninstaller
RUN_OPTIONS=()
answer_box "提示" y
box=$(wait_new_box "Ovrin正在运行" "") || fail "no product-running box"
kill_fixture Ovrin.exe
answer_window "$box" r
for _ in $(seq 1 $(scaled 20)); do
  box_present "Kelvane Ovrin卸载" && break
  for id in $(box_ids "Ovrin正在运行"); do
    [ "$id" != "$box" ] && { box="$id"; answer_window "$box" r; }
  done
  sleep 0.5
done
answer_box "Kelvane Ovrin卸载" Return 120
scenario_wait
expect_result 1 "parent=0 child=0"
expect_nodes "${ALL_NODES[@]}"
[ -e "$(unixpath "$INSTALL_WIN\\Bin\\Ovrin.exe")" ] && fail "the product was not removed after Retry"

scenario_begin second_during_first
lay_installation 40 primary
installation_run_options
run_uninstaller
box=$(wait_new_box "提示" "") || fail "no confirmation"
# A second uninstaller while the first still asks: it says so and does nothing.
run_uninstaller
RUN_OPTIONS=()
second=$(wait_new_box "提示" "$box") || fail "the second uninstaller shows nothing"
answer_window "$second" Return
for _ in $(seq 1 $(scaled 100)); do [ -f "$SCENARIO_DIR/run2.result" ] && break; sleep 0.1; done
expect_result 2 "parent=0 child=0"
[ -e "$(unixpath "$INSTALL_WIN\\Bin\\Ovrin.exe")" ] || fail "the second uninstaller removed something"
answer_window "$box" y
answer_box "Kelvane Ovrin卸载" Return 120
scenario_wait
expect_result 1 "parent=0 child=0"
[ -e "$(unixpath "$INSTALL_WIN\\Bin\\Ovrin.exe")" ] && fail "the first uninstaller did not remove the product"
scenario_finish
