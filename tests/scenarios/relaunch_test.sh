#!/usr/bin/env bash
# Started by the user, Uninstall.exe copies itself into a new folder of its own in the
# Windows folder's Temp and starts the copy with --temp; the copy does the work. Broken
# builds of the graph end with 1.
source "$(dirname "$0")/lib.sh" "$1"

# The uninstaller's working folders: never in the user's temporary folder.
temp_dirs() { find "$SCENARIO_C/windows" -maxdepth 2 -type d -iname 'ovrin_setup_*' ! -iname 'ovrin_setup_temp*' 2>/dev/null || true; }
user_temp_dirs() { find "$SCENARIO_C/users" -maxdepth 4 -type d -name 'ovrin_setup_*' 2>/dev/null || true; }

scenario_begin relaunch
install_uninstaller
install_unix="$SCENARIO_C/$PF/Kelvane/Ovrin"
# Started from the install folder, with arguments that must not reach the copy.
RUN_OPTIONS=(--cwd "$UNINSTALLER_DIR_WIN")
run_uninstaller --foo 'b a r'
RUN_OPTIONS=()
# The copy asks first: by then it has logged its start.
box=$(wait_new_box "提示" "") || fail "the copy shows no confirmation"
log_file=$(uninstall_log)
copy_dir=$(temp_dirs | head -n 1)
if [ -z "$copy_dir" ]; then
  fail "no relaunch folder"
else
  [ -f "$copy_dir/Uninstall.exe" ] || fail "no copy in $(basename "$copy_dir")"
  copy_win="$(winpath "$copy_dir")\\Uninstall.exe"
  # The Windows folder's Temp is "temp" on disk, "Temp" to Windows.
  grep -qiF -- "command line: \"$copy_win\" --temp" "$log_file" \
    || fail "$(basename "$log_file") lacks: command line: \"$copy_win\" --temp"
fi
expect_file_lacks "$log_file" "--temp --foo"
[ -z "$(user_temp_dirs)" ] || fail "a working folder in the user's temporary folder"
[ "$(grep -ac 'command line:' "$log_file")" = 2 ] || fail "both processes must log to the same file"
# The copy does not hold the install folder as its current folder, so it can be removed.
rm -f "$install_unix/Uninstall.exe"
wine cmd /c rd "$UNINSTALLER_DIR_WIN" </dev/null >>"$SCENARIO_DIR/wine.out" 2>&1 || true
[ -d "$install_unix" ] && fail "the install folder could not be removed while the copy runs"
answer_window "$box" n
scenario_wait
expect_result 1 "parent=0 child=0"
# Nothing of the uninstaller outlives the next restart: the copy and its folder are
# scheduled, and the restart of the prefix takes them.
if [ -n "$copy_dir" ]; then
  expect_pending "$copy_win"
  expect_pending "$(winpath "$copy_dir")"
  restart_prefix
  [ -e "$copy_dir" ] && fail "the relaunch folder survived the restart"
fi

# A copy that never starts (here its path would be too long) leaves no folder behind
# either: the first process asked for it at the restart as soon as it had made it.
scenario_begin relaunch_copy_never_starts
long_name="$(printf 'U%.0s' $(seq 1 236)).exe"
mkdir -p "$SCENARIO_C/u"
cp "$SCENARIO_BIN/Uninstall.exe" "$SCENARIO_C/u/$long_name"
run_bg "C:\\u\\$long_name"
scenario_wait
expect_result 1 "parent=1 child=none"
copy_dir=$(temp_dirs | head -n 1)
if [ -z "$copy_dir" ]; then
  fail "no relaunch folder"
else
  expect_pending "$(winpath "$copy_dir")"
  restart_prefix
  [ -e "$copy_dir" ] && fail "the relaunch folder survived the restart"
fi

# While the first process of a silent run waits for its copy, no program of the user can
# take the relaunch folder away (and put another in its place): the first process holds it.
# The copy's removal (a paced stand-in) waits at its half until the script lets it go.
scenario_begin relaunch_folder_held
mkdir -p "$SCENARIO_C/$PF/Kelvane/Ovrin"
cp "$SCENARIO_BIN/fixtures/paced_removal/Uninstall.exe" "$SCENARIO_C/$PF/Kelvane/Ovrin/Uninstall.exe"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<Uninstall><Files/></Uninstall>\n' \
  >"$SCENARIO_C/$PF/Kelvane/Ovrin/Uninstall.xml"
reg add 'HKLM\Software\Kelvane\OvrinNX' /v Install /d "$UNINSTALLER_DIR_WIN" /f
reg add 'HKLM\Software\Kelvane\OvrinNX' /v version /d 3.2.1 /f
RUN_OPTIONS=(--env "OVRIN_TEST_REMOVAL_HOLD=$(winpath "$SCENARIO_DIR/hold")" --env OVRIN_TEST_REMOVAL_ENTRIES=20)
run_uninstaller /S
RUN_OPTIONS=()
for _ in $(seq 1 300); do
  grep -qa "run task name DeleteFiles start" "$(uninstall_log)" 2>/dev/null && break
  sleep 0.2
done
copy_dir=$(temp_dirs | head -n 1)
if [ -z "$copy_dir" ]; then
  fail "no relaunch folder"
else
  away="$SCENARIO_C/windows/temp/taken_away"
  code=0
  wine "$SCENARIO_BIN/task_tests.exe" --child-role=rename_folder "$(winpath "$copy_dir")" "$(winpath "$away")" \
    </dev/null >>"$SCENARIO_DIR/wine.out" 2>&1 || code=$?
  [ "$code" -ne 0 ] || fail "the relaunch folder was renamed while the first process waits"
  [ -d "$copy_dir" ] || fail "the relaunch folder is gone"
  [ -e "$away" ] && fail "the relaunch folder was moved away"
fi
touch "$SCENARIO_DIR/hold.half" "$SCENARIO_DIR/hold.end"
scenario_wait

for variant in no_graph broken_graph; do
  scenario_begin "graph_$variant"
  mkdir -p "$SCENARIO_C/$PF/Kelvane/Ovrin"
  cp "$SCENARIO_BIN/fixtures/$variant/Uninstall.exe" "$SCENARIO_C/$PF/Kelvane/Ovrin/"
  run_uninstaller --temp
  scenario_wait
  expect_result 1 "parent=1 child=none"
  expect_file_lacks "$(uninstall_log)" "run task name"
  case "$variant" in
    # "4000: " and the GBK bytes of the resource failure text.
    no_graph) grep -qa $'4000: \xD7\xCA\xD4\xB4\xBB\xF1\xC8\xA1\xCA\xA7\xB0\xDC' "$(uninstall_log)" \
                || fail "no resource failure line" ;;
    broken_graph) grep -qa 'ErrorID = ' "$(uninstall_log)" || fail "no XML error line" ;;
  esac
done
scenario_finish
