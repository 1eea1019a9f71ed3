#!/usr/bin/env bash
# Silent uninstall (/S), as deployment tools start it: no screen at all, no question, and
# a first process that waits for the working copy and exits with its code (the codes of
# Windows Installer).
source "$(dirname "$0")/lib.sh" "$1"

SOURCE_ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
SCREEN="$DISPLAY"

# Starts Uninstall.exe /S from the install folder, with no screen at all.
run_silent() {
  unset DISPLAY
  RUN_OPTIONS+=(--cwd "$UNINSTALLER_DIR_WIN")
  run_uninstaller /S "$@"
  RUN_OPTIONS=()
  export DISPLAY="$SCREEN"
}

# The first process of run $1 outlived its copy: it waited.
expect_waited() {
  local got
  got=$(cat "$SCENARIO_DIR/run$1.result.order" 2>/dev/null || echo missing)
  [ "$got" = "child first" ] || fail "run $1: the first process did not wait for the copy ($got)"
}

# The last silent run logged its start, and its end with outcome and code after every line
# of the copy's work.
expect_silent_log() {  # <code> <outcome>
  local log_file start end last_node
  log_file=$(uninstall_log)
  start=$( (grep -anE '\] silent uninstall$' "$log_file" || true) | tail -n 1 | cut -d: -f1)
  end=$( (grep -anF "] silent uninstall ended: $2, exit code $1" "$log_file" || true) | tail -n 1 | cut -d: -f1)
  last_node=$( (grep -an 'run task name ' "$log_file" || true) | tail -n 1 | cut -d: -f1)
  if [ -z "$start" ] || [ -z "$end" ]; then
    fail "no silent start and end lines for '$2, exit code $1'"
  elif [ "$end" -lt "$start" ] || { [ -n "$last_node" ] && [ "$end" -lt "$last_node" ]; }; then
    fail "the silent end line comes before the copy's work ended"
  fi
}

register_install_folder() {
  reg add 'HKLM\Software\Kelvane\OvrinNX' /v Install /d "$UNINSTALLER_DIR_WIN" /f
}

# --- 1605: nothing installed; with a screen there, still no box --------------------------
scenario_begin silent_nothing_installed
install_uninstaller
run_silent
scenario_wait
expect_result 1 "parent=1605 child=1605"
expect_waited 1
expect_silent_log 1605 "nothing installed"
expect_nodes StartUninstall CheckOvrinRunning GetUninstallEnvironment \
  CompleteUninstall_NotNeedInstall ExitUninstall
expect_file_contains "$(uninstall_log)" "--temp /S"
[ -f "$SCENARIO_C/$PF/Kelvane/Ovrin/Uninstall.exe" ] || fail "the uninstaller went"

# The same with a screen: the run ends by itself, and nobody has anything to answer.
RUN_OPTIONS=(--cwd "$UNINSTALLER_DIR_WIN")
run_uninstaller /S
RUN_OPTIONS=()
for _ in $(seq 1 $(scaled 300)); do [ -f "$SCENARIO_DIR/run2.result" ] && break; sleep 0.1; done
box_present "提示" && fail "a silent run asked"
box_present "Kelvane Ovrin卸载" && fail "a silent run showed the completion message"
scenario_wait
expect_result 2 "parent=1605 child=1605"

# --- 1602: the product runs; nothing is ended, nothing removed, the uninstaller stays -----
scenario_begin silent_product_running
install_uninstaller
register_install_folder
start_fixture kelvane Ovrin.exe "C:\\$PF\\Kelvane\Ovrin"
start_fixture kelvane ovrinprotect.exe "C:\\$PF\\Kelvane\Protect"
run_silent
for _ in $(seq 1 $(scaled 300)); do [ -f "$SCENARIO_DIR/run1.result" ] && break; sleep 0.1; done
expect_result 1 "parent=1602 child=1602"
expect_waited 1
expect_silent_log 1602 "not removed, the product is running"
expect_running Ovrin.exe
expect_running ovrinprotect.exe
kill_fixture Ovrin.exe
kill_fixture ovrinprotect.exe
scenario_wait
expect_nodes StartUninstall CheckOvrinRunning ExitUninstall_ResultCancel
# It was moved aside while the copy worked, and came back since nothing was removed.
[ -f "$SCENARIO_C/$PF/Kelvane/Ovrin/Uninstall.exe" ] || fail "the uninstaller did not come back"
pending_operations >"$SCENARIO_DIR/pending.txt"
grep -qixF "C:\\$PF\\Kelvane\\Ovrin\\Uninstall.exe" "$SCENARIO_DIR/pending.txt" && fail "the uninstaller's file is scheduled though the product stays"

# --- 1618: another uninstaller waits at its confirmation ----------------------------------
scenario_begin silent_another_running
install_uninstaller
run_uninstaller
first=$(wait_new_box "提示" "") || fail "no confirmation box"
run_silent
for _ in $(seq 1 $(scaled 300)); do [ -f "$SCENARIO_DIR/run2.result" ] && break; sleep 0.1; done
expect_result 2 "parent=1618 child=1618"
expect_waited 2
expect_silent_log 1618 "another uninstall is already running"
[ "$(box_ids "提示")" = "$first" ] || fail "the silent run showed a box"
answer_window "$first" n
scenario_wait
expect_result 1 "parent=0 child=0"

# --- 1603: the relaunch fails, or the copy cannot load its graph --------------------------
scenario_begin silent_failures
# A copy whose path would be too long for Windows is never made.
long_name="$(printf 'U%.0s' $(seq 1 236)).exe"
mkdir -p "$SCENARIO_C/u"
cp "$SCENARIO_BIN/Uninstall.exe" "$SCENARIO_C/u/$long_name"
unset DISPLAY
run_bg "C:\\u\\$long_name" /S
export DISPLAY="$SCREEN"
scenario_wait
expect_result 1 "parent=1603 child=none"
expect_silent_log 1603 "failed"

mkdir -p "$SCENARIO_C/Broken"
cp "$SCENARIO_BIN/fixtures/no_graph/Uninstall.exe" "$SCENARIO_C/Broken/"
unset DISPLAY
run_bg 'C:\Broken\Uninstall.exe' /S
export DISPLAY="$SCREEN"
scenario_wait
expect_result 2 "parent=1603 child=1603"
expect_waited 2
expect_silent_log 1603 "failed"

# --- 0 and 3010: the removal itself ----------------------------------------------------
# They need the deletion task; a build without it stops before the removal.
if [ ! -f "$SOURCE_ROOT/TamberSetup/uninstall/delete_files.cc" ]; then
  log "removal cases skipped: this build has no deletion task"
  scenario_finish
  exit 0
fi

# A small installation whose files nothing keeps in use, in the current scenario's prefix:
# in the programs folder, or with "outside" in a folder of the user's choosing, C:\Ovrin,
# which every signed-in user may change on Windows too (it inherits that from the volume's
# root).
lay_small_installation() {  # [outside]
  source "$SOURCE_ROOT/tests/scenarios/installation.sh"
  installation_paths
  INSTALL_FILES=()
  if [ "${1:-}" = outside ]; then
    INSTALL_WIN='C:\Ovrin'
    INSTALL_UNIX="$SCENARIO_C/Ovrin"
    mkdir -p "$INSTALL_UNIX"
    cp "$SCENARIO_BIN/Uninstall.exe" "$INSTALL_UNIX/Uninstall.exe"
  else
    install_uninstaller
  fi
  INSTALL_FILES+=("$INSTALL_WIN\\Uninstall.exe")
  put_file "$INSTALL_WIN\\Bin\\settings.dat"
  put_file "$INSTALL_WIN\\data\\a.dat"
  put_file "$INSTALL_WIN\\data\\b.dat"
  write_registry
  collect_install_dirs
  write_manifest "$INSTALL_UNIX/Uninstall.xml"
}

# Starts file_holder.exe, which keeps a file open without sharing, and waits until it has it.
hold_file() {  # <windows path>
  mkdir -p "$SCENARIO_C/Holder"
  cp "$SCENARIO_BIN/fixtures/file_holder/file_holder.exe" "$SCENARIO_C/Holder/"
  wine 'C:\Holder\file_holder.exe' "$1" </dev/null >>"$SCENARIO_DIR/wine.out" 2>&1 &
  disown
  for _ in $(seq 1 $(scaled 600)); do [ -n "$(prefix_pids file_holder.exe)" ] && break; sleep 0.05; done
  sleep "$(scaled 1)"  # until it has the file open
}

relaunch_dirs() {
  find "$SCENARIO_C/windows" -maxdepth 2 -type d -iname 'ovrin_setup_*' ! -iname 'ovrin_setup_temp*' 2>/dev/null || true
}

scenario_begin silent_removed
lay_small_installation
run_silent
scenario_wait
expect_result 1 "parent=0 child=0"
expect_waited 1
expect_silent_log 0 "removed"
# Started from the install folder, the first process kept neither it nor its own file there.
[ -e "$INSTALL_UNIX" ] && fail "the install folder is still there"
pending_operations >"$SCENARIO_DIR/pending.txt"
# The install folder itself, the manifest and the uninstaller's own file may be on the list,
# asked for before the registry values went, in case the run was cut short there.
grep -viE '\\Uninstall\.(exe|xml)$' "$SCENARIO_DIR/pending.txt" | grep -qiF "$PF\\Kelvane\\Ovrin\\" \
  && fail "product paths wait for the restart"
grep -qiF '~Uninstall_' "$SCENARIO_DIR/pending.txt" || fail "the first process's file is not scheduled"
restart_prefix
[ -z "$(relaunch_dirs)" ] || fail "a relaunch folder survived the restart"

# --- Modules planted beside the uninstaller under system modules' names are not loaded ---
# Windows looks for a module that is not one of its known ones in the program's folder
# first; Wine, for one it has built in, only when told to prefer the program's own. Only
# winmm.dll is planted: Wine's own user32 imports version.dll, which Windows' does not, so
# a planted version.dll is loaded there whatever the uninstaller does.
scenario_begin silent_planted_modules
lay_small_installation
cp "$SCENARIO_BIN/fixtures/planted_module/planted_module.dll" "$INSTALL_UNIX/winmm.dll"
WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winmm=n,b" run_silent
scenario_wait
expect_result 1 "parent=0 child=0"
for mark in "$SCENARIO_C"/planted_*; do
  [ -e "$mark" ] && fail "a module planted beside the uninstaller was loaded: ${mark##*/}"
done

# A file held without sharing can be neither deleted nor moved: in the programs folder, which
# only administrators can change on Windows, it is asked of the restart where it is. The test
# build stands in for that folder's access lists, which Wine does not keep.
scenario_begin silent_removed_restart
lay_small_installation
cp "$SCENARIO_BIN/fixtures/finishing_stop/Uninstall.exe" "$INSTALL_UNIX/Uninstall.exe"
held="$INSTALL_WIN\\data\\a.dat"
hold_file "$held"
RUN_OPTIONS=(--env "OVRIN_TEST_GUARDED_PLACES=$GUARDED_PLACES")
run_silent
for _ in $(seq 1 $(scaled 600)); do [ -f "$SCENARIO_DIR/run1.result" ] && break; sleep 0.1; done
expect_result 1 "parent=3010 child=3010"
expect_waited 1
expect_silent_log 3010 "removed, the next restart completes the removal"
kill_fixture file_holder.exe
scenario_wait
expect_pending "$held"

# The same held file in an install folder that others can change: whatever stands at its
# path by the restart would be struck, so nothing there is asked of the restart. The file
# stays, and the run says so; the restart list names only the uninstaller's own folders.
scenario_begin silent_open_install_folder
lay_small_installation outside
held="$INSTALL_WIN\\data\\a.dat"
hold_file "$held"
unset DISPLAY
RUN_OPTIONS=(--cwd "$INSTALL_WIN")
run_bg "$INSTALL_WIN\\Uninstall.exe" /S
RUN_OPTIONS=()
export DISPLAY="$SCREEN"
for _ in $(seq 1 $(scaled 600)); do [ -f "$SCENARIO_DIR/run1.result" ] && break; sleep 0.1; done
expect_result 1 "parent=1603 child=1603"
expect_silent_log 1603 "partly removed, listed entries neither removed nor scheduled for the restart: 1"
[ -e "$(unixpath "$held")" ] || fail "the held file went, though the run says it stayed"
expect_file_contains "$(uninstall_log)" "not asked of the restart, others can change its place: $held"
outside=$(pending_operations | grep -viE '^c:\\windows\\temp\\ovrin_setup_[0-9]+(\\|$)' || true)
[ -z "$outside" ] || fail "the restart list names paths outside the uninstaller's own folders: $outside"
kill_fixture file_holder.exe
scenario_wait
scenario_finish
