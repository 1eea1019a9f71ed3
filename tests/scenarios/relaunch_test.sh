#!/usr/bin/env bash
# Started by the user, Uninstall.exe copies itself into a new temporary folder and starts
# the copy with --temp; the copy does the work. Broken builds of the graph end with 1.
source "$(dirname "$0")/lib.sh" "$1"

temp_dirs() { find "$SCENARIO_C/users" -maxdepth 4 -type d -name 'ovrin_setup_*' ! -name 'ovrin_setup_temp*' 2>/dev/null || true; }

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

scenario_begin relaunch_temp_too_long
install_uninstaller
long="C:\\$(printf 'x%.0s' $(seq 1 150))\\$(printf 'y%.0s' $(seq 1 150))"
RUN_OPTIONS=(--env "TMP=$long" --env "TEMP=$long")
run_uninstaller
RUN_OPTIONS=()
scenario_wait
expect_result 1 "parent=1 child=none"
[ -z "$(temp_dirs)" ] || fail "a relaunch folder was made"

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
