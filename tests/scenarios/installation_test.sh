#!/usr/bin/env bash
# The audit after a run: a listed file still at its place counts as scheduled only when the
# restart list names it, and fails the audit otherwise. The state of an uninstall is made by
# hand, without running the uninstaller.
source "$(dirname "$0")/lib.sh" "$1"
source "$(dirname "$0")/installation.sh"

# Adds an entry to the restart list the way the server stores it (no server runs here).
schedule_at_restart() {  # <windows path>
  local escaped
  escaped=$(printf '%s' "\\??\\$1" | sed 's/\\/\\\\/g')
  printf '\n[System\\\\CurrentControlSet\\\\Control\\\\Session Manager] 1\n"PendingFileRenameOperations"=str(7):"%s\\0\\0"\n' \
    "$escaped" >>"$WINEPREFIX/system.reg"
}

scenario_begin audit_of_listed_files
installation_paths
mkdir -p "$CANARY_UNIX" "$(dirname "$CANARY_UNIX")/Ovrin2"
file_content 1 >"$CANARY_UNIX/a.dat"
audit_snapshot clean
removed="$INSTALL_WIN\\Bin\\Ovrin.exe"
scheduled="$INSTALL_WIN\\Bin\\msimg321.dll"  # as a moved-aside module still loaded
unscheduled="$INSTALL_WIN\\说明.txt"
for f in "$removed" "$scheduled" "$unscheduled"; do put_file "$f"; done
audit_snapshot before
rm "$(unixpath "$removed")"
schedule_at_restart "$scheduled"

out=$(SCENARIO_FAILURES=0; audit_after_run; echo "failures: $SCENARIO_FAILURES")
grep -qxF "[scenario] FAIL: left and not scheduled: $unscheduled" <<<"$out" \
  || fail "the audit passed a listed file left unscheduled:"$'\n'"$out"
grep -qF 'FAIL: left and not scheduled' <<<"$(grep -vF "$unscheduled" <<<"$out")" \
  && fail "the audit failed a file that is gone or scheduled:"$'\n'"$out"
grep -qF "3 listed files; 1 still there and scheduled, 1 left" <<<"$out" \
  || fail "the audit's counts are wrong:"$'\n'"$out"

# Once that file is gone too, the audit passes.
rm -f "$(unixpath "$unscheduled")"
out=$(SCENARIO_FAILURES=0; audit_after_run; echo "failures: $SCENARIO_FAILURES")
grep -qxF "failures: 0" <<<"$out" || fail "the audit failed a clean run:"$'\n'"$out"
scenario_finish
