#!/usr/bin/env bash
# The progress window while the product is removed. A stand-in for the deletion task
# (bin/fixtures/paced_removal) reports its entries over a few seconds: the window appears
# with its caption and text, centred, its bar advances, it refuses to close, and it is gone
# before the completion box; on a screen of higher DPI it is larger. A removal that ends at
# once shows none. A realistic installation is then removed by the real deletion task.
# Screenshots land in each scenario's folder (progress.png).
source "$(dirname "$0")/lib.sh" "$1"
SOURCE_ROOT="$(cd "$(dirname "$0")/../.." && pwd)"

PROGRESS_CAPTION="Ovrin 卸载进度"
PROGRESS_TEXT="正在卸载 Ovrin，请稍候…"
COMPLETION_CAPTION="Kelvane Ovrin卸载"

probe() { wine "$SCENARIO_BIN/progress_probe.exe" "$@" </dev/null 2>>"$SCENARIO_DIR/wine.out"; }

# The value of a "name=value" line of a probe's output file.
probe_value() { sed -n "s/^$2=//p" "$1" | tr -d '\r'; }

# What the environment check accepts as an installation, and the run as one it is going
# to remove: the install folder with a manifest that passes its checks, and the product
# key that names it.
register_installation() {
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<Uninstall><Version versionnum="1.0"/><Files/></Uninstall>\n' \
    >"$SCENARIO_C/$PF/Kelvane/Ovrin/Uninstall.xml"
  reg add 'HKLM\Software\Kelvane\OvrinNX' /v Install /d "$UNINSTALLER_DIR_WIN" /f
  reg add 'HKLM\Software\Kelvane\OvrinNX' /v version /d 3.2.1 /f
}

install_paced_uninstaller() {
  mkdir -p "$SCENARIO_C/$PF/Kelvane/Ovrin"
  cp "$SCENARIO_BIN/fixtures/paced_removal/Uninstall.exe" "$SCENARIO_C/$PF/Kelvane/Ovrin/Uninstall.exe"
}

# Waits for the progress window, reads it into $1 and checks its text; its id lands in
# PROGRESS_WINDOW_ID.
progress_window_appears() {
  local id
  PROGRESS_WINDOW_ID=""
  id=$(find_window "$PROGRESS_CAPTION" 60)
  if [ -z "$id" ]; then
    fail "no progress window appeared"
    return 1
  fi
  probe read "$PROGRESS_CAPTION" >"$1" || fail "the probe found no progress window"
  expect_file_contains "$1" "text=$PROGRESS_TEXT"
  PROGRESS_WINDOW_ID="$id"
}

# The completion box comes, with the progress window gone; the box is answered.
answer_completion_without_window() {
  local box
  box=$(find_window "$COMPLETION_CAPTION" 120)
  if [ -z "$box" ]; then
    fail "no completion box appeared"
    return 1
  fi
  box_present "$PROGRESS_CAPTION" && fail "the progress window stands beside the completion box"
  answer_window "$box" Return
}

# The window shows, reads right, has its client size for the screen's DPI ($1, e.g.
# 380x96 at 96 dots per inch), advances, stays when asked to close, and is gone when the
# completion box comes. The paced removal holds at half and before its end until this lets
# it go (hold_options), so that a loaded machine cannot end it while it is looked at.
hold_options() { printf '%s\n' --env "OVRIN_TEST_REMOVAL_HOLD=$(winpath "$SCENARIO_DIR/hold")"; }
watch_progress_window() {
  local client="$1" first="$SCENARIO_DIR/read1.txt" second="$SCENARIO_DIR/read2.txt" id centre
  progress_window_appears "$first" || return 1
  id="$PROGRESS_WINDOW_ID"
  expect_file_contains "$first" "visible=1"
  expect_file_contains "$first" "client=$client"
  centre=$(probe_value "$first" centre)
  case "$centre" in
    -1,-1 | -1,0 | -1,1 | 0,-1 | 0,0 | 0,1 | 1,-1 | 1,0 | 1,1) ;;
    *) fail "the progress window is not centred: offset $centre" ;;
  esac
  probe screenshot "$(winpath "$SCENARIO_DIR/progress.png")" || fail "no screenshot"

  # Past the half: the bar moves on.
  touch "$SCENARIO_DIR/hold.half"
  local pos1 pos2 max
  pos1=$(probe_value "$first" pos)
  for _ in $(seq 1 $(scaled 50)); do
    probe read "$PROGRESS_CAPTION" >"$second" || { fail "the progress window went too early"; break; }
    pos2=$(probe_value "$second" pos)
    [ "${pos2:-0}" -gt "${pos1:-0}" ] 2>/dev/null && break
    sleep 0.2
  done
  max=$(probe_value "$second" max)
  log "progress: $pos1 then $pos2 of $max"
  if ! [ "${pos2:-0}" -gt "${pos1:-0}" ] 2>/dev/null; then fail "the bar did not advance ($pos1, then $pos2)"; fi

  # Held before its end: neither a close request nor Alt+F4 closes it.
  probe close "$PROGRESS_CAPTION" || fail "the progress window closed on request"
  timeout $(scaled 5) xdotool windowfocus --sync "$id" 2>/dev/null && xdotool key alt+F4
  sleep 0.5
  window_exists "$id" || fail "the progress window closed on Alt+F4"
  touch "$SCENARIO_DIR/hold.end"

  answer_completion_without_window
}

# The real removal goes at thousands of files a second, so the window of a large one is up
# for a few seconds only: it shows and reads right, the task's reports have moved its bar,
# and it is gone when the completion box comes. (How it refuses to close is the paced
# removal's to show.)
see_progress_window() {
  local first="$SCENARIO_DIR/read1.txt" pos
  progress_window_appears "$first" || return 1
  pos=$(probe_value "$first" pos)
  log "progress: $pos of $(probe_value "$first" max)"
  if ! [ "${pos:-0}" -gt 0 ] 2>/dev/null; then fail "the bar has not moved ($pos)"; fi

  answer_completion_without_window
}

scenario_begin slow_removal
install_paced_uninstaller
register_installation
mapfile -t RUN_OPTIONS < <(hold_options)
RUN_OPTIONS+=(--env OVRIN_TEST_REMOVAL_MS=4000 --env OVRIN_TEST_REMOVAL_ENTRIES=2000)
run_uninstaller
answer_box "提示" y
watch_progress_window 380x96
scenario_wait
cp "$(uninstall_log)" "$SCENARIO_DIR/uninstall.log" 2>/dev/null || true
expect_result 1 "parent=0 child=0"
expect_file_contains "$(uninstall_log)" "removal progress window shown"

# On a screen of 144 dots per inch everything is half as large again.
scenario_begin high_dpi
install_paced_uninstaller
register_installation
reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f
mapfile -t RUN_OPTIONS < <(hold_options)
RUN_OPTIONS+=(--env OVRIN_TEST_REMOVAL_MS=3000 --env OVRIN_TEST_REMOVAL_ENTRIES=2000)
run_uninstaller
answer_box "提示" y
watch_progress_window 570x144
scenario_wait
expect_result 1 "parent=0 child=0"

scenario_begin fast_removal
install_paced_uninstaller
register_installation
RUN_OPTIONS=(--env OVRIN_TEST_REMOVAL_MS=0)
run_uninstaller
answer_box "提示" y
# By the time the box has been answered a show still pending would have come.
sleep 1
box_present "$PROGRESS_CAPTION" && fail "a fast removal showed the progress window"
answer_box "$COMPLETION_CAPTION" Return
scenario_wait
cp "$(uninstall_log)" "$SCENARIO_DIR/uninstall.log" 2>/dev/null || true
expect_result 1 "parent=0 child=0"
expect_file_lacks "$(uninstall_log)" "removal progress window shown"
RUN_OPTIONS=()

# The real deletion task over a large installation.
source "$(dirname "$0")/installation.sh"
scenario_begin large_installation
# This many keep the window up for a few seconds.
lay_installation 30000
installation_run_options
run_uninstaller
RUN_OPTIONS=()
answer_box "提示" y
see_progress_window
kill_fixture dll_holder.exe
scenario_wait 300
cp "$(uninstall_log)" "$SCENARIO_DIR/uninstall.log" 2>/dev/null || true
expect_result 1 "parent=0 child=0"
expect_file_contains "$(uninstall_log)" "removal progress window shown"

scenario_finish
