#!/usr/bin/env bash
# A removal that failed or was partial never reads as one that succeeded. Each case runs
# once silently (/S: exit code 1603, and the log's last line says which and why) and once
# as a user (the last box is an error box, not the completion box); a run that removed
# nothing changed nothing either. Another uninstaller seen only through the global name
# stops both kinds of run, also when its name refuses this one.
source "$(dirname "$0")/lib.sh" "$1"
source "$(dirname "$0")/installation.sh"

SCREEN="$DISPLAY"
COMPLETION_CAPTION="Kelvane Ovrin卸载"
FAILED_CAPTION="Kelvane Ovrin卸载失败"
PARTIAL_CAPTION="Kelvane Ovrin卸载未完成"
# With the install folder, a path of 270 characters; a name Linux still takes.
LONG_NAME="$(printf 'l%.0s' $(seq 1 235)).dat"

# A small installation whose listed files nothing holds; the manifest is written by the
# case. The program that runs is Uninstall.exe of bin/ or of bin/fixtures/$1.
lay_small_installation() {
  installation_paths
  INSTALL_FILES=()
  mkdir -p "$INSTALL_UNIX"
  cp "$SCENARIO_BIN/${1:+fixtures/$1/}Uninstall.exe" "$INSTALL_UNIX/Uninstall.exe"
  INSTALL_FILES+=("$INSTALL_WIN\\Uninstall.exe")
  put_file "$INSTALL_WIN\\Bin\\settings.dat"
  put_file "$INSTALL_WIN\\data\\a.dat"
  write_registry
  lay_clear_up_targets
}

# Beside the listed files, what the clear-ups and the sweep would take: per-user caches,
# plug-ins and empty folders of the product (write_registry gives its key "oversion").
lay_clear_up_targets() {
  local user roaming f
  user=$(user_dir)
  roaming="$user/AppData/Roaming"
  for f in "$roaming/Kelvane/Ovrin/AUTemp/update.tmp" "$roaming/Kelvane/Ovrin/PluginCommon/common.dat" \
           "$roaming/Kelvane/Ovrin/OvrinCloud/cloud.db" "$roaming/Ovrin/versions/1.0/state.json" \
           "$user/AppData/Local/Google/Chrome/Application/plugins/npactivex.dll" \
           "$SCENARIO_C/$PF/Common Files/Kelvane/npzscall/npzscall.dll" \
           "$INSTALL_UNIX/Bin/msimg32.dll" "$INSTALL_UNIX/Bin/RURUR/cache.bin" \
           "$INSTALL_UNIX/Plugin/Com.Kelvane.Vox/vox.dll"; do
    mkdir -p "$(dirname "$f")"
    printf '%s' "${f##*/}" >"$f"
  done
  mkdir -p "$INSTALL_UNIX/Plugin/Empty" "$roaming/Ovrin/Empty"
}

# Every file and folder of the prefix, files with a hash of their content, and the
# product's registry lines; the uninstall's own log, temporary folders and restart
# requests aside.
installation_state() {  # <output>
  settle_prefix $(scaled 60) || true
  {
    (cd "$SCENARIO_C" && find . -mindepth 1 ! -path './windows/*' ! -path './users/*/Temp/*' \
      ! -path './users/*/AppData/Local/Temp/*' ! -path './users/*/AppData/Roaming/Kelvane/Logs*' \
      ! -path '*/Kelvane/Ovrin/STemp*' \
      \( -type f -exec sha256sum {} + -o ! -type f -printf '%y %P\n' \))
    registry_lines | grep -av PendingFileRename
  } | sort >"$1"
}

expect_unchanged() {  # <state before>
  installation_state "$1.after"
  cmp -s "$1" "$1.after" ||
    fail "a run that removed nothing changed: $(diff "$1" "$1.after" | grep '^[<>]' | head -n 3 | tr '\n' ' ')"
}

finish_manifest() {
  collect_install_dirs
  write_manifest "$INSTALL_UNIX/Uninstall.xml"
}

start_holder() {  # <program> <args>...
  local program="$1"
  shift
  mkdir -p "$SCENARIO_C/Holder"
  cp "$SCENARIO_BIN/fixtures/$program" "$SCENARIO_C/Holder/"
  rm -f "$SCENARIO_C/Holder/$(basename "$program").ready"
  wine "C:\\Holder\\$(basename "$program")" "$@" </dev/null >>"$SCENARIO_DIR/wine.out" 2>&1 &
  disown
  for _ in $(seq 1 $(scaled 600)); do [ -n "$(prefix_pids "$(basename "$program")")" ] && break; sleep 0.05; done
  # A holder that says when it holds what it holds is waited for; the others get a second.
  case "$program" in
    */mutex_holder.exe)
      for _ in $(seq 1 $(scaled 600)); do [ -e "$SCENARIO_C/Holder/mutex_holder.exe.ready" ] && break; sleep 0.05; done
      [ -e "$SCENARIO_C/Holder/mutex_holder.exe.ready" ] || fail "the mutex holder never took its name" ;;
    *) sleep "$(scaled 1)" ;;
  esac
}

# A silent run from the install folder, with no screen; returns once its result is in.
run_silently() {  # [runner options]...
  unset DISPLAY
  RUN_OPTIONS=(--cwd "$UNINSTALLER_DIR_WIN" "$@")
  run_uninstaller /S
  RUN_OPTIONS=()
  export DISPLAY="$SCREEN"
  wait_result 1
}

# --- The cases: each lays its installation and says what stays -------------------------
# Sets CASE_ENV (extra environment of the run), KEPT (a Windows path that must stay),
# HOLDERS (fixture programs to end after the run), CASE_LOG (a text the log must hold).

case_damaged_manifest() {
  lay_small_installation
  finish_manifest
  printf '<Uninstall><Files><File path="broken' >"$INSTALL_UNIX/Uninstall.xml"
  KEPT="$INSTALL_WIN\\Bin\\settings.dat"
}

case_no_format_version() {
  lay_small_installation
  finish_manifest
  sed -i 's|<Version versionnum="1.0"/>|<Version/>|' "$INSTALL_UNIX/Uninstall.xml"
  KEPT="$INSTALL_WIN\\Bin\\settings.dat"
}

case_other_install_type() {
  lay_small_installation other_install_type
  finish_manifest
  CASE_ENV=(--env "OVRIN_TEST_INSTALL_TYPE=OldSetup")
  KEPT="$INSTALL_WIN\\Bin\\settings.dat"
}

case_long_path() {
  lay_small_installation
  put_file "$INSTALL_WIN\\$LONG_NAME"
  finish_manifest
  KEPT="$INSTALL_WIN\\$LONG_NAME"
}

# A file that can be neither deleted nor moved, and a restart list that refuses it, as
# for a process without the right to change it.
case_refused_restart() {
  lay_small_installation
  finish_manifest
  start_holder file_holder/file_holder.exe "$INSTALL_WIN\\data\\a.dat"
  start_holder outcome/restart_list_lock.exe
  HOLDERS="file_holder.exe restart_list_lock.exe"
  KEPT="$INSTALL_WIN\\data\\a.dat"
  CASE_LOG="delete at restart:$KEPT refused with error : "
}

wait_result() {  # <run>
  for _ in $(seq 1 $(scaled 600)); do [ -f "$SCENARIO_DIR/run$1.result" ] && break; sleep 0.1; done
}

end_holders() {
  local holder
  for holder in $HOLDERS; do kill_fixture "$holder"; done
}

expect_kept() {
  [ -e "$(unixpath "$KEPT")" ] || fail "$KEPT went, though the run says it stayed"
}

# The log's last line is the first process's end line, with this outcome.
expect_last_line() {  # <outcome text, its beginning> <exit code>
  local last
  last=$(tail -n 1 "$(uninstall_log)")
  case "$last" in
    *"] silent uninstall ended: $1"*", exit code $2") ;;
    *) fail "last log line: want 'silent uninstall ended: $1..., exit code $2', got '$last'" ;;
  esac
}

# name | case function | box caption | outcome in the last log line (its beginning)
CASES=(
  "damaged manifest|case_damaged_manifest|$FAILED_CAPTION|not removed: the manifest could not be read, ErrorID = "
  "no format version|case_no_format_version|$FAILED_CAPTION|not removed: the manifest has no Uninstall root or no format version"
  "another install type|case_other_install_type|$FAILED_CAPTION|not removed: the install type \"OldSetup\" is not NewSetup"
  "a listed path of 270 characters|case_long_path|$PARTIAL_CAPTION|partly removed, listed entries neither removed nor scheduled for the restart: 1"
  "a refused restart request|case_refused_restart|$PARTIAL_CAPTION|partly removed, listed entries neither removed nor scheduled for the restart: 1"
)

for entry in "${CASES[@]}"; do
  IFS='|' read -r name setup caption outcome <<<"$entry"
  slug=$(printf '%s' "$name" | tr -c 'a-z0-9' '_')

  state="$SCENARIO_BUILD_DIR/scenarios/outcome_state"
  scenario_begin "outcome_silent_$slug"
  CASE_ENV=() HOLDERS="" KEPT="" CASE_LOG=""
  "$setup"
  if [ "$caption" = "$FAILED_CAPTION" ]; then installation_state "$state"; fi
  run_silently "${CASE_ENV[@]}"
  end_holders
  scenario_wait
  expect_result 1 "parent=1603 child=1603"
  expect_last_line "$outcome" 1603
  expect_kept
  [ -z "$CASE_LOG" ] || expect_file_contains "$(uninstall_log)" "$CASE_LOG"
  if [ "$caption" = "$FAILED_CAPTION" ]; then expect_unchanged "$state"; fi

  scenario_begin "outcome_user_$slug"
  CASE_ENV=() HOLDERS="" KEPT="" CASE_LOG=""
  "$setup"
  if [ "$caption" = "$FAILED_CAPTION" ]; then installation_state "$state"; fi
  RUN_OPTIONS=("${CASE_ENV[@]}")
  run_uninstaller
  RUN_OPTIONS=()
  answer_box "提示" y
  if answer_box "$caption" Return 120; then
    box_present "$COMPLETION_CAPTION" && fail "$name: the completion box came too"
  else
    box_present "$COMPLETION_CAPTION" && fail "$name: the completion box came instead"
    answer_box "$COMPLETION_CAPTION" Return 5 || true
  fi
  wait_result 1
  end_holders
  scenario_wait
  expect_result 1 "parent=0 child=0"
  expect_kept
  if [ "$caption" = "$FAILED_CAPTION" ]; then expect_unchanged "$state"; fi
done

# --- A silent copy cut off before its outcome ---------------------------------------------
# After the whole removal, at the completion task, with exit code 0: the run still reads as
# failed, and the first process does not put its own file back into the install folder,
# which a file of the user's keeps.
scenario_begin outcome_cut_off_silent
lay_small_installation cut_off
finish_manifest
printf 'mine' >"$INSTALL_UNIX/notes.txt"  # not listed
run_silently
scenario_wait
expect_result 1 "parent=1603 child=0"
expect_last_line "cut off before its end" 1603
[ -f "$INSTALL_UNIX/notes.txt" ] || fail "the user's file went"
[ -e "$INSTALL_UNIX/Uninstall.exe" ] && fail "the uninstaller came back into the emptied install folder"
[ -e "$INSTALL_UNIX/Bin/settings.dat" ] && fail "the removal did not run"

# --- Another uninstaller seen only through the global name --------------------------------
# As a user's uninstall in their own session is seen from a silent one under SYSTEM.
GLOBAL_MUTEX='Global\_TM~NFBGA~5311'

scenario_begin outcome_global_mutex_silent
install_uninstaller
start_holder outcome/mutex_holder.exe "$GLOBAL_MUTEX"
HOLDERS="mutex_holder.exe"
run_silently
end_holders
scenario_wait
expect_result 1 "parent=1618 child=1618"
expect_last_line "another uninstall is already running" 1618

# Taken by another user with a descriptor that refuses everyone, to keep uninstallers out
# for good: an uninstaller's name is owned by the system, the administrators or the user
# who ran it, and lets every signed-in user wait on it. The run goes on with its session's
# guard and says so.
scenario_begin outcome_global_mutex_squatted_silent
lay_small_installation
finish_manifest
start_holder outcome/mutex_holder.exe "$GLOBAL_MUTEX" 'O:S-1-5-21-1-2-3-1001D:P'
HOLDERS="mutex_holder.exe"
run_silently
end_holders
scenario_wait
expect_result 1 "parent=0 child=0"
expect_file_contains "$(uninstall_log)" "the machine-wide uninstall guard is held by another owner"
[ -e "$INSTALL_UNIX/Bin/settings.dat" ] && fail "the squatted name kept the product from its removal"

scenario_begin outcome_global_mutex_user
install_uninstaller
start_holder outcome/mutex_holder.exe "$GLOBAL_MUTEX"
HOLDERS="mutex_holder.exe"
run_uninstaller
# Return takes the default button: on a confirmation it would mean Yes and the run go on.
answer_box "提示" Return
wait_result 1
box_present "$COMPLETION_CAPTION" && { fail "the run went on past another uninstaller"; answer_box "$COMPLETION_CAPTION" Return 5 || true; }
end_holders
scenario_wait
expect_result 1 "parent=0 child=0"
expect_file_contains "$(uninstall_log)" "run task name ExitUninstall_ResultCancel end"
expect_file_lacks "$(uninstall_log)" "run task name CheckOvrinRunning start"
scenario_finish
