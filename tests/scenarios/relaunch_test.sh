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
  expect_file_contains "$log_file" "command line: \"$copy_win\" --temp"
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

for variant in no_graph broken_graph; do
  scenario_begin "graph_$variant"
  mkdir -p "$SCENARIO_C/$PF/Kelvane/Ovrin"
  cp "$SCENARIO_BIN/fixtures/$variant/Uninstall.exe" "$SCENARIO_C/$PF/Kelvane/Ovrin/"
  run_uninstaller --temp
  scenario_wait
  expect_result 1 "parent=1 child=none"
  expect_file_lacks "$(uninstall_log)" "run task name"
done
# "4000: " and the GBK bytes of the resource failure text.
grep -qa $'4000: \xD7\xCA\xD4\xB4\xBB\xF1\xC8\xA1\xCA\xA7\xB0\xDC' \
  "$SCENARIO_BUILD_DIR/scenarios/graph_no_graph/prefix/drive_c/users/"*/AppData/Roaming/Kelvane/Logs/ovrin_uninstall.log \
  || fail "no resource failure line"
grep -qa 'ErrorID = ' \
  "$SCENARIO_BUILD_DIR/scenarios/graph_broken_graph/prefix/drive_c/users/"*/AppData/Roaming/Kelvane/Logs/ovrin_uninstall.log \
  || fail "no XML error line"
scenario_finish
