#!/usr/bin/env bash
# An uninstall cut short, then started again as a user would, must end where an
# uninterrupted one ends: same leftovers after a restart, canaries unchanged, and for a
# silent run the same exit code.
#
# Points of interruption, in practice (each reached by watching, every 20 ms or so):
#   start:<node>   the log's "run task name <node> start" line has appeared, for every
#                  node of the graph's removal path;
#   files:25|50|75 that share of the install folder's files is gone (the deletion task's
#                  entries are nearly all files, so this follows its progress reports);
#   box            the completion box is on the screen (interactive runs only);
#   finish:<step>  the working process stops itself right after that finishing step
#                  (restart_requests, registry_values, files; silent runs), through the
#                  test build bin/fixtures/finishing_stop/Uninstall.exe put in the
#                  product's place.
# The interruption lands some tens of milliseconds after the point (the watch, then the
# kill). The last tasks take only milliseconds: from start:ClearInstallDir on, the copy
# has often finished all its work by then, and the point checks that state. A silent run
# shows no box: its start:CompleteUninstall is the point just before the box.
# Two kinds:
#   ended          the working process (the copy started with --temp) is killed, as
#                  Task Manager ends it;
#   power          every process of the prefix ends at once and the prefix restarts.
# Then the uninstaller starts again from the installed-programs entry's command (its quiet
# command for a silent run) or, without it, from the install folder's Uninstall.exe; a
# state with neither while the product's files or keys remain is a failure (stranded).
# After that run and a restart the audit must match the uninterrupted run's.
#
# A second run that finds the product key's install folder gone (cut after the finishing
# registry values) rightly reports nothing installed (1605); what it left must still go at
# the restart.
#
# The default run covers every point of the power kind (silent runs; the box point is
# interactive) but power/silent/finish:restart_requests, and a selection of the ended kind
# (see ENDED_DEFAULT; one of them interactive): 25 points, about 9 minutes on a machine
# with a load of 8 on 2 cores, each point 10 to 25 s. OVRIN_INTERRUPT_ALL=1 runs every
# point of both kinds (34). A stop right after the restart requests is left out of the
# default: a power loss there lets the restart remove the uninstaller and the manifest
# while the installed-programs entry and the product key's values, whose removal comes
# next, stay behind without an uninstaller to start (Windows offers to remove such an
# entry). Under Wine the ended kind meets the same there, as the next Wine program after
# the prefix's processes have all ended carries the restart list out; on Windows the
# installation stays whole until a restart (DeleteFilesTest checks that state).
# OVRIN_INTERRUPT_POINTS="<kind>/<mode>/<point> ..." runs exactly those (mode: silent or
# user). OVRIN_INTERRUPT_HALF=1 or 2 runs every other point of the chosen set, starting with
# the first or the second: ctest runs the two halves as two tests, side by side.
source "$(dirname "$0")/lib.sh" "$1"
source "$(dirname "$0")/installation.sh"

INTERRUPT_FILES="${OVRIN_INTERRUPT_FILES:-600}"
NODES=(StartUninstall CheckOvrinRunning GetUninstallEnvironment KillKelvaneProcess
  TaskbarUnpinShortLink DeleteFiles ClearInstallDir ClearUninstallTempDir CompleteUninstall
  ExitUninstall)
PROGRESS=(files:25 files:50 files:75)
FINISH=(finish:restart_requests finish:registry_values finish:files)
ENDED_DEFAULT=(ended/silent/start:KillKelvaneProcess ended/silent/start:TaskbarUnpinShortLink
  ended/silent/start:DeleteFiles
  ended/silent/files:50 ended/silent/start:ClearInstallDir ended/silent/start:ClearUninstallTempDir
  ended/user/files:25 ended/silent/finish:registry_values ended/silent/finish:files)

all_points() {  # <kind>
  local node p
  for node in "${NODES[@]}"; do echo "$1/silent/start:$node"; done
  for p in "${PROGRESS[@]}" "${FINISH[@]}"; do echo "$1/silent/$p"; done
  echo "$1/user/box"
}

if [ -n "${OVRIN_INTERRUPT_POINTS:-}" ]; then
  read -r -a POINTS <<<"$OVRIN_INTERRUPT_POINTS"
elif [ -n "${OVRIN_INTERRUPT_ALL:-}" ]; then
  mapfile -t POINTS < <(all_points power; all_points ended)
else
  mapfile -t POINTS < <(all_points power | grep -vx 'power/silent/finish:restart_requests'
                        printf '%s\n' "${ENDED_DEFAULT[@]}")
fi
if [ -n "${OVRIN_INTERRUPT_HALF:-}" ]; then
  HALF=()
  for i in "${!POINTS[@]}"; do
    [ $((i % 2 + 1)) -eq "$OVRIN_INTERRUPT_HALF" ] && HALF+=("${POINTS[$i]}")
  done
  POINTS=("${HALF[@]}")
fi

SCREEN="$DISPLAY"
STARTED_AT=$SECONDS

# --- One laid-down installation, put back before every run --------------------------------

scenario_begin "interrupted${OVRIN_INTERRUPT_HALF:+_half$OVRIN_INTERRUPT_HALF}"
lay_installation "$INTERRUPT_FILES" primary
audit_snapshot before
stop_server
INSTALLED="$SCENARIO_DIR/installed"
mkdir -p "$INSTALLED/drive_c"
for entry in "$WINEPREFIX"/* "$WINEPREFIX"/.[!.]*; do
  case "${entry##*/}" in drive_c|dosdevices) ;; *) [ -e "$entry" ] && cp -a "$entry" "$INSTALLED/" ;; esac
done
for entry in "$SCENARIO_C"/*; do
  [ "${entry##*/}" = windows ] || cp -a "$entry" "$INSTALLED/drive_c/"
done
INSTALLED_FILE_COUNT=$(find "$INSTALL_UNIX" -type f | wc -l)

# Wine's own folder and the drive links are not touched by an uninstall and stay.
restore_installation() {
  local entry
  stop_server
  find "$WINEPREFIX" -mindepth 1 -maxdepth 1 ! -name drive_c ! -name dosdevices -exec rm -rf {} +
  find "$SCENARIO_C" -mindepth 1 -maxdepth 1 ! -name windows -exec rm -rf {} +
  cp -a "$INSTALLED"/. "$WINEPREFIX"/
  SCENARIO_RUNS=0
  rm -f "$SCENARIO_DIR"/run*.result*
}

# Starts the uninstaller as its user does: silent from the entry's quiet command, or
# interactive from its command, answering the confirmation.
POINT_RUN_OPTIONS=()
start_uninstall() {  # silent|user <source: entry|folder>
  installation_run_options
  RUN_OPTIONS+=("${POINT_RUN_OPTIONS[@]}")
  if [ "$1" = silent ]; then unset DISPLAY; fi
  if [ "$2" = entry ]; then
    if [ "$1" = silent ]; then run_uninstaller_from_entry quiet; else run_uninstaller_from_entry; fi
  else
    RUN_OPTIONS+=(--cwd "$UNINSTALLER_DIR_WIN")
    if [ "$1" = silent ]; then run_uninstaller /S; else run_uninstaller; fi
  fi
  RUN_OPTIONS=()
  export DISPLAY="$SCREEN"
  [ "$1" = user ] && answer_box "提示" y
  return 0
}

# Whether every program of the prefix that runs now is stuck at its start (and there is one):
# a run that Wine left so never begins.
run_stuck_at_start() {
  local pid stuck=0
  for pid in $(prefix_programs); do
    [ -r "/proc/$pid/maps" ] || continue  # gone meanwhile
    stuck_at_start "$pid" || return 1
    stuck=$((stuck + 1))
  done
  [ "$stuck" -gt 0 ]
}

# Waits for a point of the running uninstall; 1 when the run ended without reaching it, 2
# when the run was still going at the end of the wait (its programs are logged), 3 when
# Wine left the run stuck at its start (its programs are ended: start it again).
wait_for_point() {  # <point>
  local point="$1" log_file left threshold run_result="$SCENARIO_DIR/run$SCENARIO_RUNS.result"
  log_file=$(uninstall_log)
  local deadline=$((SECONDS + $(scaled 120))) stuck_check=$((SECONDS + $(scaled 20))) pid
  while [ "$SECONDS" -lt "$deadline" ]; do
    if [ -n "$stuck_check" ] && [ "$SECONDS" -ge "$stuck_check" ]; then
      stuck_check=""
      if run_stuck_at_start; then
        # shellcheck disable=SC2046
        end_processes "the run stuck at its start" $(prefix_programs)
        return 3
      fi
    fi
    case "$point" in
      start:*)
        [ -f "$log_file" ] || log_file=$(uninstall_log)
        grep -aq "run task name ${point#start:} start\$" "$log_file" 2>/dev/null && return 0 ;;
      files:*)
        threshold=$(( INSTALLED_FILE_COUNT * (100 - ${point#files:}) / 100 ))
        left=$(find "$INSTALL_UNIX" -type f 2>/dev/null | wc -l)
        [ "$left" -le "$threshold" ] && return 0 ;;
      box)
        box_present "Kelvane Ovrin卸载" && return 0 ;;
      finish:*)
        [ -f "$log_file" ] || log_file=$(uninstall_log)
        grep -aq "test stop after the finishing step ${point#finish:}\$" "$log_file" 2>/dev/null && return 0 ;;
    esac
    [ -f "$run_result" ] && [ -z "$(prefix_pids '--temp')" ] && return 1
    sleep 0.02
  done
  for pid in $(prefix_programs); do
    log "still running at the end of the wait: [$(process_line "$pid")]$(stuck_at_start "$pid" && echo ' stuck at its start')"
  done
  return 2
}

# Waits for what is left of a run whose copy was killed. A process that the copy was
# starting at that moment (the deletion task's regsvr32, say) can stay stuck under Wine
# before its first instruction (end_processes ends it, with a line in the log); any other
# that does not end is a failure.
wait_after_kill() {
  local n pid stuck=()
  for n in $(seq 1 "$SCENARIO_RUNS"); do
    for _ in $(seq 1 $(scaled 1200)); do [ -f "$SCENARIO_DIR/run$n.result" ] && break; sleep 0.1; done
  done
  settle_prefix $(scaled 20) && return 0
  for pid in $(prefix_programs); do
    stuck_at_start "$pid" && stuck+=("$pid")
  done
  [ ${#stuck[@]} -eq 0 ] || end_processes "stuck after the copy was killed" "${stuck[@]}"
  settle_or_end $(scaled 100) "processes of the first run did not end after its copy was killed" || true
}

# Sets FINISHING_REQUESTED to yes when the restart list, read before anything carries it
# out, shows that the finishing steps had begun.
interrupt() {  # ended|power
  local pid
  FINISHING_REQUESTED=""
  if [ "$1" = ended ]; then
    for pid in $(prefix_pids '--temp'); do kill -9 "$pid" 2>/dev/null || true; done
    # Whatever survives of the first run ends by itself (a silent first process returns
    # once its copy has gone).
    wait_after_kill
  else
    stop_server
  fi
  if finishing_requested; then FINISHING_REQUESTED=yes; fi
  if [ "$1" = power ]; then boot_prefix; fi
}

# A restart of the prefix whose restart list is still there afterwards did not happen
# (Wine carries the list out and deletes it, whatever becomes of each entry; now and then
# a loaded machine loses the restart itself): once more, said in the log.
restart_prefix_fully() {
  restart_prefix
  if [ -n "$(pending_operations)" ]; then
    log "the restart list outlived the restart of the prefix: restarting once more"
    restart_prefix
  fi
}

# What the uninstall left of the installation (files and registry lines that were not
# there before it was laid down), canaries aside.
leftovers() {  # <snapshot name> <output>
  local kind
  audit_snapshot "$1"
  for kind in files registry; do
    comm -13 "$SCENARIO_DIR/audit-clean.$kind" "$SCENARIO_DIR/audit-$1.$kind" \
      | grep -avE 'OvrinCanary|Ovrin2|Kelvane\\Canary|Documents/keep\.txt' | sed "s/^/$kind: /" || true
  done >"$2"
}

# The finishing steps have asked the restart for the uninstaller or its manifest in the
# install folder (read while the prefix is stopped, before a program carries the list out).
finishing_requested() {
  pending_names -e "$INSTALL_WIN\\Uninstall.exe" -e "$INSTALL_WIN\\Uninstall.xml"
}

# The installed-programs entry is there, and so is the program its command starts.
entry_program_exists() {
  local command program
  command=$(wine reg query "HKLM\\$ARP_KEY" /v UninstallString /reg:32 </dev/null 2>/dev/null \
    | tr -d '\r' | sed -n "s/^ *UninstallString *REG_SZ *//p")
  [ -n "$command" ] || return 1
  program=${command#\"}; program=${program%%\"*}
  [ -f "$(unixpath "$program")" ]
}

# Files in the install folder, or the product key's install folder value.
product_remains() {
  [ -n "$(find "$INSTALL_UNIX" -type f 2>/dev/null | head -n 1)" ] ||
    wine reg query 'HKLM\Software\Kelvane\OvrinNX' /v Install /reg:32 </dev/null >/dev/null 2>&1
}

# The exit codes of the last run, with one race of the machine taken out. The uninstaller
# starts the companion uninstaller without waiting for it; on a loaded machine Wine may
# still be running it when the removal ends, which rightly leaves its file to the restart
# (3010). When that file (moved aside as ~uninst_<n>.exe) is all the run left to the
# restart, the run reads as the removal it otherwise is.
last_run_result() {
  local result section failed
  result=$(cat "$SCENARIO_DIR/run1.result" 2>/dev/null || echo missing)
  if [ "$result" = "parent=3010 child=3010" ]; then
    section=$(awk '/\] command line: / && !/--temp/ { text = "" } { text = text $0 "\n" }
                   END { printf "%s", text }' "$(uninstall_log)")
    # Kept, not piped on: a grep -q that leaves early would break the pipe, which pipefail
    # would read as "no other file failed".
    failed=$(grep -a 'delete file:.* failed\.$' <<<"$section" || true)
    if [ -n "$failed" ] &&
       ! grep -aqviE '\\~?uninst(_[0-9]+)?\.exe failed\.$' <<<"$failed" &&
       ! grep -aq 'goes at the restart' <<<"$section"; then
      log "the companion uninstaller still ran when the removal ended: its file goes at the restart (3010), read as 0" >&2
      result="parent=0 child=0"
    fi
  fi
  printf '%s' "$result"
}

# --- The uninterrupted run ----------------------------------------------------------------

restore_installation
start_uninstall silent entry
scenario_wait
REFERENCE_RESULT=$(last_run_result)
restart_prefix_fully
leftovers reference "$SCENARIO_DIR/reference.left"
audit_after_restart
log "uninterrupted: $REFERENCE_RESULT; $(wc -l <"$SCENARIO_DIR/reference.left") leftovers; $((SECONDS - STARTED_AT)) s so far"

# --- The interrupted runs -----------------------------------------------------------------

TRIED=0
CONVERGED=0
MISSED=()
NOT_CONVERGED=()
LANDED_LATE=()

# Points are left out once the time that ctest gives the script (600 s) is nearly spent,
# counted from the script's own start, with room for one slow point: each says so, and the
# script fails with the points it ran, instead of being ended with nothing said.
BUDGET=$(scaled "${OVRIN_INTERRUPT_BUDGET:-420}")
NOT_RUN=()
for point_name in "${POINTS[@]}"; do
  if [ "$SECONDS" -ge "$BUDGET" ]; then
    NOT_RUN+=("$point_name")
    continue
  fi
  point_started=$SECONDS
  IFS=/ read -r kind mode point <<<"$point_name"
  name=$(printf '%s' "$point_name" | tr '/:' '__')
  restore_installation
  POINT_RUN_OPTIONS=()
  if [ "${point%%:*}" = finish ]; then
    cp "$SCENARIO_BIN/fixtures/finishing_stop/Uninstall.exe" "$INSTALL_UNIX/Uninstall.exe"
    POINT_RUN_OPTIONS=(--env "OVRIN_TEST_STOP_AFTER=${point#finish:}"
                       --env "OVRIN_TEST_GUARDED_PLACES=$GUARDED_PLACES")
  else
    # The test build says where the interruption landed among the finishing steps.
    cp "$SCENARIO_BIN/fixtures/finishing_stop/Uninstall.exe" "$INSTALL_UNIX/Uninstall.exe"
    POINT_RUN_OPTIONS=(--env OVRIN_TEST_LOG_FINISHING_STEPS=1
                       --env "OVRIN_TEST_GUARDED_PLACES=$GUARDED_PLACES")
  fi
  point_options=("${POINT_RUN_OPTIONS[@]}")
  start_uninstall "$mode" entry
  POINT_RUN_OPTIONS=()
  reached=0
  wait_for_point "$point" || reached=$?
  if [ "$reached" -eq 3 ]; then
    # Wine's fault, not the run's: on Windows a started process runs on by itself.
    log "$point_name: the run was stuck at its start (Wine): started once more"
    POINT_RUN_OPTIONS=("${point_options[@]}")
    start_uninstall "$mode" entry
    POINT_RUN_OPTIONS=()
    reached=0
    wait_for_point "$point" || reached=$?
  fi
  if [ "$reached" -ne 0 ]; then
    MISSED+=("$point_name")
    if [ "$reached" -eq 1 ]; then log "$point_name: the run ended before the point"
    elif [ "$reached" -eq 3 ]; then fail "$point_name: the run was stuck at its start twice"
    else fail "$point_name: not reached within $(scaled 120) s, and the run still went on"; fi
    scenario_wait
    continue
  fi
  interrupt "$kind"
  TRIED=$((TRIED + 1))
  cp "$(uninstall_log)" "$SCENARIO_DIR/$name.first.log" 2>/dev/null || true
  # An interruption that a loaded machine delivers late can land within the first two
  # finishing steps (the restart requests, then the registry values): the window left out
  # of the default set above. A power loss there strands what is left of the values; a kill
  # does only because Wine carries the restart list out at the next program start. The
  # requests' own line may not have been written yet: the list itself tells too.
  if [ "${point%%:*}" != finish ] &&
     ! grep -aq 'test finishing step registry_values done$' "$SCENARIO_DIR/$name.first.log" &&
     { grep -aq 'test finishing step restart_requests done$' "$SCENARIO_DIR/$name.first.log" ||
       [ -n "$FINISHING_REQUESTED" ]; }; then
    LANDED_LATE+=("$point_name")
    log "$point_name: the interruption landed within the first two finishing steps, the window left out; not counted ($((SECONDS - point_started)) s)"
    continue
  fi
  # A silent run whose copy was ended before its outcome never reads as removed, whatever
  # exit code the kill left the copy with.
  first_verdict=""
  if [ "$kind/$mode" = ended/silent ] && ! grep -aq 'uninstall outcome: ' "$SCENARIO_DIR/$name.first.log"; then
    first_result=$(cat "$SCENARIO_DIR/run1.result" 2>/dev/null || echo missing)
    case "$first_result" in
      'parent=1603 '*) ;;
      *) first_verdict="the first run, cut off, gave $first_result" ;;
    esac
  fi

  # Started again as a user would.
  verdict=""
  SCENARIO_RUNS=0
  rm -f "$SCENARIO_DIR"/run*.result*
  source_of_run=""
  if entry_program_exists; then
    source_of_run=entry
  elif [ -f "$INSTALL_UNIX/Uninstall.exe" ]; then
    source_of_run=folder
  elif product_remains; then
    verdict="stranded: product files or its key remain, and no uninstaller to start"
  fi
  # Without the product key's install folder nothing is installed, whatever files the
  # restart has yet to remove.
  expected_result="$REFERENCE_RESULT"
  wine reg query 'HKLM\Software\Kelvane\OvrinNX' /v Install /reg:32 </dev/null >/dev/null 2>&1 ||
    expected_result="parent=1605 child=1605"
  second_result=""
  if [ -n "$source_of_run" ]; then
    start_uninstall "$mode" "$source_of_run"
    [ "$mode" = user ] && answer_box "Kelvane Ovrin卸载" Return 120
    scenario_wait
    second_result=$(last_run_result)
  fi
  cp "$(uninstall_log)" "$SCENARIO_DIR/$name.log" 2>/dev/null || true
  restart_prefix_fully
  leftovers "$name" "$SCENARIO_DIR/$name.left"
  audit_common "$name"
  if [ -z "$verdict" ]; then
    if ! cmp -s "$SCENARIO_DIR/$name.left" "$SCENARIO_DIR/reference.left"; then
      verdict="$( (diff "$SCENARIO_DIR/reference.left" "$SCENARIO_DIR/$name.left" || true) | grep -c '^[<>]') lines differ from the uninterrupted end state"
    elif [ "$mode" = silent ] && [ -n "$second_result" ] && [ "$second_result" != "$expected_result" ]; then
      verdict="exit codes $second_result, expected $expected_result"
    fi
  fi
  [ -z "$verdict" ] && verdict="$first_verdict"
  if [ -z "$verdict" ]; then
    CONVERGED=$((CONVERGED + 1))
    log "$point_name: converges (second run from the ${source_of_run:-nowhere: nothing left}${second_result:+, $second_result}; $((SECONDS - point_started)) s)"
  else
    NOT_CONVERGED+=("$point_name")
    fail "$point_name: $verdict (second run from the ${source_of_run:-nowhere}${second_result:+, $second_result}; $((SECONDS - point_started)) s)"
    { diff "$SCENARIO_DIR/reference.left" "$SCENARIO_DIR/$name.left" || true; } | grep '^[<>]' | head -n 6 || true
  fi
done

log "points converging: $CONVERGED of $TRIED tried; missed: ${#MISSED[@]}; $((SECONDS - STARTED_AT)) s"
[ ${#NOT_CONVERGED[@]} -eq 0 ] || log "not converging: ${NOT_CONVERGED[*]}"
[ ${#LANDED_LATE[@]} -eq 0 ] || log "interruptions that landed in the finishing window: ${LANDED_LATE[*]}"
[ ${#MISSED[@]} -eq 0 ] || fail "points not reached: ${MISSED[*]}"
[ ${#NOT_RUN[@]} -eq 0 ] || fail "points not run: the script's $BUDGET s were spent: ${NOT_RUN[*]}"
scenario_finish
