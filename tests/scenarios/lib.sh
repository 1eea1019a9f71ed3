# Scenario harness: runs the real programs under Wine with a virtual screen and answers
# their message boxes as a person would. Sourced by the *_test.sh scripts:
#   source "$(dirname "$0")/lib.sh" "$1"      # $1: the build folder
#   scenario_begin <name>                      # fresh prefix copy, screen, Chinese locale
#   run_uninstaller_bg [args]                  # start Uninstall.exe (relaunching), exit codes recorded
#   answer_box <caption> <key>                 # wait for the box, focus it, press the key
#   scenario_wait                              # wait for every process of the prefix
#   expect_... helpers, scenario_end
set -euo pipefail
shopt -s extglob

# A prefix of the caller's is none of a scenario's: stopping it would end its programs.
unset WINEPREFIX
SCENARIO_BUILD_DIR="$(cd "$1" && pwd)"
SCENARIO_BIN="$SCENARIO_BUILD_DIR/bin"
SCENARIO_TEMPLATE="$SCENARIO_BUILD_DIR/scenario-template"

SCENARIO_FAILURES=0

# Waits are written for Wine on this kind of machine; a slower world (the emulated machine)
# sets OVRIN_WAIT_FACTOR, a whole number, and every wait grows by it.
OVRIN_WAIT_FACTOR="${OVRIN_WAIT_FACTOR:-1}"
scaled() { echo $(( $1 * OVRIN_WAIT_FACTOR )); }

source "$SCENARIO_BUILD_DIR/world.env"
# 64-bit programs: the users' world takes them from the 64-bit build beside it (the test
# command builds both).
SCENARIO_BIN64="$SCENARIO_BIN"
if [ "$OVRIN_WORLD" = users ]; then
  SCENARIO_BIN64="$SCENARIO_BUILD_DIR/x64/bin"
  if [ ! -f "$SCENARIO_BIN64/self_registering_module.dll" ]; then
    echo "[scenario] the users' world needs the 64-bit build in $SCENARIO_BUILD_DIR/x64 (./scripts/test builds it)" >&2
    exit 1
  fi
fi
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME="$SCENARIO_BUILD_DIR/home"
# The users' own view: code page 936 and Chinese button texts.
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
mkdir -p "$HOME"

log() { printf '[scenario] %s\n' "$*"; }
fail() { printf '[scenario] FAIL: %s\n' "$*"; SCENARIO_FAILURES=$((SCENARIO_FAILURES + 1)); }

# A prefix made once per build folder; every scenario starts from a copy of it.
make_template() {
  [ -f "$SCENARIO_TEMPLATE/.ovrin-ready" ] && return 0
  exec 8>"$SCENARIO_TEMPLATE.lock"
  flock 8
  if [ ! -f "$SCENARIO_TEMPLATE/.ovrin-ready" ]; then
    rm -rf "$SCENARIO_TEMPLATE"
    WINEPREFIX="$SCENARIO_TEMPLATE" wine wineboot -i </dev/null >/dev/null 2>&1
    WINEPREFIX="$SCENARIO_TEMPLATE" wineserver -w
    for link in "$SCENARIO_TEMPLATE"/drive_c/users/*/*; do
      if [ -L "$link" ]; then rm -f "$link"; mkdir -p "$link"; fi
    done
    WINEPREFIX="$SCENARIO_TEMPLATE" wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
      </dev/null >/dev/null 2>&1
    WINEPREFIX="$SCENARIO_TEMPLATE" wine reg add \
      'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v Tahoma \
      /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f </dev/null >/dev/null 2>&1
    WINEPREFIX="$SCENARIO_TEMPLATE" wineserver -w
    touch "$SCENARIO_TEMPLATE/.ovrin-ready"
  fi
  flock -u 8
}

source "$(dirname "${BASH_SOURCE[0]}")/screen.sh"

# Unix process ids of the programs running in this scenario's prefix: everything a scenario
# starts, and what that starts; Wine's server and its own processes (the services, the
# desktop, the device and plug-and-play hosts) aside.
prefix_programs() {
  local file pid exe command
  [ -n "${WINEPREFIX:-}" ] || return 0
  for file in $(grep -lxzF "WINEPREFIX=$WINEPREFIX" /proc/[0-9]*/environ 2>/dev/null || true); do
    pid=${file#/proc/}; pid=${pid%/environ}
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
    case "${exe##*/}" in wineserver*) continue ;; wine*) ;; *) continue ;; esac
    command=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || continue
    case "$command" in
      'C:\windows\system32\'@(services|explorer|winedevice|plugplay|svchost|rpcss).exe*) ;;
      *) echo "$pid" ;;
    esac
  done
}

# Every Wine process of this scenario's prefix, Wine's own and its server included.
prefix_wine_pids() {
  local file pid exe
  [ -n "${WINEPREFIX:-}" ] || return 0
  for file in $(grep -lxzF "WINEPREFIX=$WINEPREFIX" /proc/[0-9]*/environ 2>/dev/null || true); do
    pid=${file#/proc/}; pid=${pid%/environ}
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
    case "${exe##*/}" in wine*) echo "$pid" ;; esac
  done
}

# "<pid> <command line>" of a process, for the lines that name what was ended.
process_line() { printf '%s %s' "$1" "$(tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null | sed 's/ *$//')"; }

# Whether Wine left this process stuck at its start: nothing but ntdll loaded (its creator
# or its server went before it ran its first instruction; on Windows a started process runs
# on by itself). The server has no Windows modules either, and is never taken for one.
stuck_at_start() {  # <pid>
  ! grep -qi 'kernel32\.dll' "/proc/$1/maps" 2>/dev/null &&
    [[ "$(readlink "/proc/$1/exe" 2>/dev/null)" != */wineserver* ]]
}

# Ends these processes of the prefix and waits until they are gone. A process that Wine
# left stuck at its start (nothing but ntdll loaded: its creator or its server went before
# it ran its first instruction; on Windows a started process runs on by itself) is ended
# with a log line; any other was still running when nothing of the prefix should have
# been, and is a failure that names it and what was waited for.
end_processes() {  # <what was waited for> <pid>...
  local why="$1" pid stuck=() other=() left=()
  shift
  for pid in "$@"; do
    [ -r "/proc/$pid/maps" ] || continue
    if stuck_at_start "$pid"; then
      stuck+=("[$(process_line "$pid")]")
    else
      other+=("[$(process_line "$pid")]")
    fi
    kill -9 "$pid" 2>/dev/null || true
  done
  [ ${#stuck[@]} -eq 0 ] || log "stuck at its start (Wine), ended: ${stuck[*]}"
  [ ${#other[@]} -eq 0 ] || fail "$why; still running, ended: ${other[*]}"
  for _ in $(seq 1 100); do
    left=()
    for pid in "$@"; do [ -d "/proc/$pid" ] && left+=("$pid"); done
    [ ${#left[@]} -eq 0 ] && return 0
    sleep 0.05
  done
  fail "could not be ended: ${left[*]}"
}

# Ends the scenario prefix's server and every process of it, and waits until they are gone.
# The server is found by the prefix folder's inode, and a new prefix copy may get the inode
# of a removed one: a server still shutting down would then serve the new prefix. What the
# server does not end (a process stuck before it reached the server) is ended here, so that
# no process of a scenario outlives its prefix.
stop_server() {
  local left
  [ -n "${WINEPREFIX:-}" ] || return 0
  wineserver -k 2>/dev/null || true
  timeout $(scaled 20) wineserver -w 2>/dev/null || true
  # The server's clients take a moment to go once it has ended them.
  for _ in $(seq 1 40); do
    left=$(prefix_wine_pids)
    [ -z "$left" ] && return 0
    sleep 0.05
  done
  # shellcheck disable=SC2086
  end_processes "the prefix was stopped" $left
}

# Processes that an earlier run of the script left at this prefix's path (a run ended from
# outside has no clean-up) would meet the new prefix there: they are ended, with a line.
end_earlier_leftovers() {
  local pid pids left=()
  pids=$(prefix_wine_pids)
  [ -n "$pids" ] || return 0
  for pid in $pids; do
    left+=("[$(process_line "$pid")]")
    kill -9 "$pid" 2>/dev/null || true
  done
  log "left by an earlier run at $WINEPREFIX, ended: ${left[*]}"
  # Gone before the prefix's folder is made anew (a server that lives on would serve it).
  for _ in $(seq 1 100); do
    [ -z "$(prefix_wine_pids)" ] && return 0
    sleep 0.05
  done
  fail "left by an earlier run, could not be ended: $(prefix_wine_pids | tr '\n' ' ')"
}

# Waits until no program of the prefix runs (up to <seconds>), then stops the prefix, whose
# registry is then in its files. Left alone, Wine's own processes and its server would stay
# about two seconds longer, at every wait of every scenario; `wineserver -k` ends them in
# under one. False, with nothing stopped, when programs still run at the end of the wait.
settle_prefix() {  # <seconds>
  local deadline=$((SECONDS + $1))
  while [ -n "$(prefix_programs)" ]; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
  stop_server
}

# settle_prefix, and what still runs at the end of the wait is ended: a failure naming it.
settle_or_end() {  # <seconds> <what was waited for>
  settle_prefix "$1" && return 0
  # shellcheck disable=SC2046
  end_processes "$2 (waited $1 s)" $(prefix_programs)
  stop_server
  return 1
}

scenario_cleanup() {
  local status=$? failures_before=$SCENARIO_FAILURES
  stop_server
  # Prefix copies are large; those of a passing script go, a failing one's stay for a look.
  if [ "$SCENARIO_FAILURES" -eq 0 ] && [ -n "${SCENARIO_DIRS:-}" ]; then
    local dir
    for dir in $SCENARIO_DIRS; do rm -rf "$dir/prefix"; done
  fi
  stop_virtual_screen
  # What had to be ended only now fails a script that had passed.
  if [ "$status" -eq 0 ] && [ "$SCENARIO_FAILURES" -ne "$failures_before" ]; then exit 1; fi
}
trap scenario_cleanup EXIT

make_template
# SCENARIO_OWN_DISPLAY=1 keeps the caller's screen (a person answers the boxes); otherwise
# every script gets a virtual screen of its own.
if [ -n "${SCENARIO_OWN_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ]; then
  :
else
  unset DISPLAY
  start_virtual_screen "$SCENARIO_BUILD_DIR/scenarios"
fi

# A scenario's own copy of the template. Wine's modules in the Windows folder, nine tenths
# of its size, are opened only to be read: they are hard links to the template's (a run that
# deletes one takes only its link). Everything else, which Wine or a run may write in place,
# is a copy of its own.
copy_template() {  # <destination>
  mkdir -p "$1"
  (cd "$SCENARIO_TEMPLATE" && find . -type f ! \( -path './drive_c/windows/*' -a \( -iname '*.dll' \
     -o -iname '*.exe' -o -iname '*.sys' -o -iname '*.drv' \) \) -print0 | tar --null -T - -cf -) \
    | tar -C "$1" -xf -
  cp -al --no-clobber "$SCENARIO_TEMPLATE"/. "$1"/
}

# Fresh prefix state for one scenario.
scenario_begin() {
  stop_server
  # Each prefix copy is over a gigabyte and a script makes many: a passing scenario's copy
  # goes as the next begins (an emulated machine's disk would fill up otherwise).
  if [ -n "${SCENARIO_DIR:-}" ] && [ "$SCENARIO_FAILURES" -eq "${SCENARIO_FAILURES_AT_BEGIN:-0}" ]; then
    rm -rf "$SCENARIO_DIR/prefix"
  fi
  SCENARIO_FAILURES_AT_BEGIN=$SCENARIO_FAILURES
  SCENARIO_NAME="$1"
  SCENARIO_DIR="$SCENARIO_BUILD_DIR/scenarios/$SCENARIO_NAME"
  export WINEPREFIX="$SCENARIO_DIR/prefix"
  end_earlier_leftovers
  rm -rf "$SCENARIO_DIR"
  mkdir -p "$SCENARIO_DIR"
  copy_template "$SCENARIO_DIR/prefix"
  export WINEPREFIX="$SCENARIO_DIR/prefix"
  SCENARIO_C="$WINEPREFIX/drive_c"
  SCENARIO_RUNS=0
  SCENARIO_DIRS="${SCENARIO_DIRS:-} $SCENARIO_DIR"
  log "--- $SCENARIO_NAME"
}

# Windows path of a Unix path: C: inside the prefix's drive, Z: (the Unix root) elsewhere.
winpath() {
  case "$1" in
    "$SCENARIO_C"/*) printf 'C:\\%s' "$(printf '%s' "${1#"$SCENARIO_C"/}" | tr '/' '\\')" ;;
    *) printf 'Z:%s' "$(printf '%s' "$1" | tr '/' '\\')" ;;
  esac
}

# The regsvr32 of a bitness (32 or 64). The 64-bit world has no 32-bit execution: its
# 64-bit regsvr32 stands in, with 64-bit modules.
regsvr32_of() {
  local bits="$1"; shift
  if [ "$bits" = 32 ] && [ "$OVRIN_WORLD" = users ]; then
    wine 'C:\windows\syswow64\regsvr32.exe' "$@"
  else
    /usr/lib/wine/wine64 'C:\windows\system32\regsvr32.exe' "$@"
  fi
}

# Registry edits before the run, through the 32-bit view as the product's 32-bit installer
# makes them (output to files: background processes must not hold pipes).
reg() { wine reg "$@" /reg:32 </dev/null >>"$SCENARIO_DIR/reg.out" 2>&1; }

# Starts a program through the process-tree runner in the background. Its exit codes land
# in $SCENARIO_DIR/run<N>.result as "parent=<code> child=<code>". RUN_OPTIONS may hold
# runner options for this start (--cwd <folder>, --env <NAME=value>).
run_bg() {
  warm_desktop
  SCENARIO_RUNS=$((SCENARIO_RUNS + 1))
  local result="$SCENARIO_DIR/run$SCENARIO_RUNS.result"
  # shellcheck disable=SC2086
  wine "$SCENARIO_BIN/process_tree_runner.exe" "${RUN_OPTIONS[@]}" "$(winpath "$result")" "$@" \
    </dev/null >>"$SCENARIO_DIR/wine.out" 2>&1 &
  log "run $SCENARIO_RUNS: $*"
}
RUN_OPTIONS=()

# Brings up the prefix's desktop process before a run, as the unit tests' runner does. The
# first window of a prefix starts it, and on a loaded machine Wine now and then fails that
# start: the run then has no window, and its boxes never come.
warm_desktop() {
  [ -n "$(prefix_pids 'explorer\.exe')" ] ||
    wine "$SCENARIO_BIN/desktop_warmup.exe" </dev/null >>"$SCENARIO_DIR/wine.out" 2>&1 || true
}

# Waits for a message box with exactly this caption, focuses it and presses a key.
# The id of the first window with this caption, waiting up to <seconds> (60) for one;
# empty when none came. Searched for again and again: a search that meets a window closing
# while it looks fails outright (BadWindow), which must not end the wait.
find_window() {  # <caption> [seconds]
  local deadline=$((SECONDS + $(scaled "${2:-60}"))) id=""
  while :; do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -n 1) || true
    if [ -n "$id" ] || [ "$SECONDS" -ge "$deadline" ]; then break; fi
    sleep 0.2
  done
  printf '%s' "$id"
}

answer_box() {
  local caption="$1" key="$2" id
  id=$(find_window "$caption" "${3:-60}")
  if [ -z "$id" ]; then
    fail "no box captioned '$caption' appeared"
    return 1
  fi
  press_on_box "$id" "$key"
  log "answered '$caption' with $key"
}

window_exists() { xdotool getwindowname "$1" >/dev/null 2>&1; }

# Focuses a box and presses a key until the box has gone. A key that reaches a box not yet
# ready for input is lost; a box that took its key closes within a second, so a box still
# there after three has not, and gets the key again. A box gone meanwhile gets nothing
# more: the key would land in whatever window has the focus then.
press_on_box() {
  local id="$1" key="$2"
  for _ in 1 2 3 4 5; do
    if ! timeout $(scaled 5) xdotool windowfocus --sync "$id" 2>/dev/null; then
      window_exists "$id" || return 0
      continue
    fi
    xdotool key "$key"
    for _ in $(seq 1 $(scaled 30)); do
      window_exists "$id" || return 0
      sleep 0.1
    done
  done
  fail "box $id did not close on $key"
  return 1
}

# True when a box with this caption is on the screen now.
box_present() { xdotool search --name "^$1\$" >/dev/null 2>&1; }

# Waits for every process of the prefix (the relaunched copies included).
scenario_wait() {
  local limit n
  limit=$(scaled "${1:-120}")
  # The server may not be up yet right after a start; the runs' results say when they ended.
  for n in $(seq 1 "$SCENARIO_RUNS"); do
    for _ in $(seq 1 $((limit * 10))); do
      [ -f "$SCENARIO_DIR/run$n.result" ] && break
      sleep 0.1
    done
    [ -f "$SCENARIO_DIR/run$n.result" ] || log "run $n gave no exit codes within $limit s"
  done
  settle_or_end "$limit" "processes of the prefix did not end after its runs" || true
}

expect_result() {
  local n="$1" want="$2" got
  got=$(cat "$SCENARIO_DIR/run$n.result" 2>/dev/null || echo missing)
  [ "$got" = "$want" ] || fail "run $n exit codes: want '$want', got '$got'"
}

expect_file_contains() {
  grep -qF -- "$2" "$1" 2>/dev/null || fail "$(basename "$1") lacks: $2"
}

expect_file_lacks() {
  if grep -qF -- "$2" "$1" 2>/dev/null; then fail "$(basename "$1") holds: $2"; fi
}

# --- The uninstaller and the product in the prefix ---------------------------------------

# A 32-bit product on 64-bit Windows: the programs folder of 32-bit programs, in both worlds.
PF='Program Files (x86)'
UNINSTALLER_DIR_WIN="C:\\$PF\\Kelvane\\Ovrin"
UNINSTALLER_WIN="$UNINSTALLER_DIR_WIN\\Uninstall.exe"

install_uninstaller() {
  mkdir -p "$SCENARIO_C/$PF/Kelvane/Ovrin"
  cp "$SCENARIO_BIN/Uninstall.exe" "$SCENARIO_C/$PF/Kelvane/Ovrin/Uninstall.exe"
}

run_uninstaller() { run_bg "$UNINSTALLER_WIN" "$@"; }

uninstall_log() {
  local f
  for f in "$SCENARIO_C"/users/*/AppData/Roaming/Kelvane/Logs/ovrin_uninstall.log; do
    [ -f "$f" ] && { printf '%s' "$f"; return 0; }
  done
  printf '%s' "$SCENARIO_DIR/no-log"
}

# Unix process ids of the programs of this scenario's prefix whose command line names $1.
prefix_pids() {
  local pid
  for pid in $(pgrep -f -- "$1" 2>/dev/null); do
    # Read by grep itself, not through a pipe that a grep -q leaving early may break:
    # pipefail would read that as no match.
    if grep -qxzF "WINEPREFIX=$WINEPREFIX" "/proc/$pid/environ" 2>/dev/null; then echo "$pid"; fi
  done
}

# Starts a copy of a stand-in process (bin/fixtures/<set>/<name>) at a Windows path of the prefix.
start_fixture() {
  local set="$1" name="$2" dir_win="$3" dir_unix
  dir_unix="$SCENARIO_C/$(printf '%s' "${dir_win#C:\\}" | tr '\\' '/')"
  mkdir -p "$dir_unix"
  cp "$SCENARIO_BIN/fixtures/$set/$name" "$dir_unix/$name"
  wine "$dir_win\\$name" </dev/null >>"$SCENARIO_DIR/wine.out" 2>&1 &
  disown  # ended by kill_fixture or by the task; the shell need not report it
  # A Wine process can take seconds to start on a loaded machine.
  for _ in $(seq 1 $(scaled 600)); do
    [ -n "$(prefix_pids "$name")" ] && return 0
    sleep 0.05
  done
  fail "fixture $name did not start"
}

kill_fixture() {
  local pid
  for pid in $(prefix_pids "$1"); do kill -9 "$pid" 2>/dev/null || true; done
  for _ in $(seq 1 $(scaled 100)); do
    [ -z "$(prefix_pids "$1")" ] && return 0
    sleep 0.05
  done
}

expect_running() { [ -n "$(prefix_pids "$1")" ] || fail "$1 is not running"; }
expect_not_running() { [ -z "$(prefix_pids "$1")" ] || fail "$1 is still running"; }

# Window ids of the boxes captioned $1 that are on the screen now.
box_ids() { xdotool search --name "^$1\$" 2>/dev/null || true; }

# Waits for a box captioned $1 that is not among the ids in $2; prints its id.
wait_new_box() {
  local caption="$1" known="$2" id
  for _ in $(seq 1 $(scaled 600)); do
    for id in $(box_ids "$caption"); do
      if ! grep -qx "$id" <<<"$known"; then echo "$id"; return 0; fi
    done
    sleep 0.1
  done
  return 1
}

answer_window() {
  press_on_box "$1" "$2"
  log "answered window $1 with $2"
}

# The node lines of the log ("<node> start", "<node> end") must be exactly, in order,
# a start and an end line for each node given.
expect_nodes() {
  local want="" node got
  for node in "$@"; do want+="$node start"$'\n'"$node end"$'\n'; done
  got=$(grep -ao 'run task name [^ ]* \(start\|end\)$' "$(uninstall_log)" | sed 's/^run task name //' || true)
  if [ "$got"$'\n' != "$want" ]; then
    fail "node lines differ; want:"$'\n'"$want"'got:'$'\n'"$got"
  fi
}

# The restart list (PendingFileRenameOperations), one path per line, read from the prefix's
# registry file: any Wine program started after the server has stopped would carry the
# list out. Call it after scenario_wait.
pending_operations() {
  # Written as str(7):"<entries, each ended by \0>", long values continued with a
  # backslash at the end of the line.
  awk '
    /^"PendingFileRenameOperations"=str\(7\):"/ { on = 1; sub(/^[^"]*"[^"]*"[^"]*"/, "") }
    on { line = $0; cont = sub(/\\$/, "", line); if (!cont) sub(/"$/, "", line); printf "%s", line;
         if (!cont) exit }
  ' "$WINEPREFIX/system.reg" | sed -e 's/\\0/\n/g' | sed -e 's/\\\\/\\/g' -e 's/^\\??\\//' -e '/^$/d'
}

# Whether the restart list names any of these entries (fixed, in any case), read whole
# first: a grep -q that leaves early would break a pipe, which pipefail reads as no match.
pending_names() {  # -e <entry>...
  local list
  list=$(pending_operations)
  grep -qixF "$@" <<<"$list"
}

expect_pending() {
  pending_names -e "$1" || fail "not scheduled for the restart: $1"
}

# Stops every process of the prefix and starts it again: the restart list is carried out.
restart_prefix() {
  stop_server
  boot_prefix
}

# Starts a stopped prefix as a machine starts, and waits until it has settled.
boot_prefix() {
  wine wineboot -r </dev/null >>"$SCENARIO_DIR/wine.out" 2>&1 || true
  settle_or_end $(scaled 60) "the prefix did not settle after its start" || true
}

scenario_finish() {
  if [ "$SCENARIO_FAILURES" -ne 0 ]; then
    log "$SCENARIO_FAILURES failure(s)"
    exit 1
  fi
  log "all passed"
}
