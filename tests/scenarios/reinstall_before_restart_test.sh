#!/usr/bin/env bash
# The product installed again after a silent uninstall and before the restart: the restart
# leaves the new installation whole. The completed run has taken back what it had asked of
# the restart for the installation (its own file, the manifest, the install folder), all
# gone by its end.
source "$(dirname "$0")/lib.sh" "$1"
source "$(dirname "$0")/installation.sh"

# The restart list as the running server holds it, one path per line (lib.sh's
# pending_operations reads the registry's file, which only a stopped server writes).
live_pending_operations() {
  # A list that the run left empty is no value at all, which reg reports as a failure.
  { wine reg query 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager' \
      /v PendingFileRenameOperations </dev/null 2>/dev/null || true; } \
    | tr -d '\r' | sed -n 's/^ *PendingFileRenameOperations *REG_MULTI_SZ *//p' \
    | sed -e 's/\\0/\n/g' | sed -e 's/^!//' -e 's/^\\??\\//' -e '/^$/d'
}

# Waits for the runs' ends and for every program of the prefix, leaving its server up.
wait_for_programs() {
  local n deadline=$((SECONDS + $(scaled 120)))
  for n in $(seq 1 "$SCENARIO_RUNS"); do
    while [ ! -f "$SCENARIO_DIR/run$n.result" ] && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
  done
  while [ -n "$(prefix_programs)" ]; do
    [ "$SECONDS" -lt "$deadline" ] || { fail "processes of the prefix did not end"; return 1; }
    sleep 0.05
  done
}

# Every file of the install folder with its checksum.
install_folder_sums() {
  (cd "$INSTALL_UNIX" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
}

scenario_begin reinstall_before_restart
lay_installation 40 primary
# One server session from the uninstall to the restart: under Wine a server that starts
# anew has booted the prefix, and carries the restart list out. A persistent server, begun
# once the laying down has settled, waits for the next program whatever the pauses.
settle_prefix $(scaled 60) || fail "the installation's programs did not end"
wineserver -p
installation_run_options
run_uninstaller_from_entry quiet
RUN_OPTIONS=()
wait_for_programs || true
expect_result 1 "parent=0 child=0"
expect_file_contains "$(uninstall_log)" "restart requests withdrawn: "

pending=$(live_pending_operations)
printf '%s\n' "$pending" >"$SCENARIO_DIR/pending-after-run.txt"
while IFS= read -r line; do
  case "${line,,}" in
    "${INSTALL_WIN,,}" | "${INSTALL_WIN,,}"\\*) fail "the restart list still names the installation: $line" ;;
  esac
done <<<"$pending"

log "installing again before the restart"
lay_installation 40 primary keep_server
[ -f "$INSTALL_UNIX/Uninstall.exe" ] && [ -f "$INSTALL_UNIX/Uninstall.xml" ] \
  || fail "the new installation was not laid down"
install_folder_sums >"$SCENARIO_DIR/sums-before-restart.txt"

log "restart"
restart_prefix
install_folder_sums >"$SCENARIO_DIR/sums-after-restart.txt"
if ! cmp -s "$SCENARIO_DIR/sums-before-restart.txt" "$SCENARIO_DIR/sums-after-restart.txt"; then
  fail "the restart changed the new installation:"$'\n'"$(diff "$SCENARIO_DIR/sums-before-restart.txt" \
    "$SCENARIO_DIR/sums-after-restart.txt" || true)"
fi
[ -f "$INSTALL_UNIX/Uninstall.exe" ] || fail "the restart removed the new Uninstall.exe"
[ -f "$INSTALL_UNIX/Uninstall.xml" ] || fail "the restart removed the new Uninstall.xml"
scenario_finish
