# A virtual screen of its own for a script that shows windows; sourced by the scenario
# harness and by tests/run_on_screen.sh.
#   start_virtual_screen <folder>   exports DISPLAY; the server's pid is VIRTUAL_SCREEN_PID
#   stop_virtual_screen
#
# Xvfb picks a free display itself and says which once it is ready: two scripts that
# chose a number themselves at the same moment could share one screen and answer each
# other's boxes.
start_virtual_screen() {
  local number_file="$1/.display.$$"
  mkdir -p "$1"
  : >"$number_file"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  VIRTUAL_SCREEN_PID=$!
  for _ in $(seq 1 200); do
    if [ -s "$number_file" ]; then
      export DISPLAY=":$(tr -d '[:space:]' <"$number_file")"
      rm -f "$number_file"
      return 0
    fi
    kill -0 "$VIRTUAL_SCREEN_PID" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$number_file"
  echo "no X display" >&2
  return 1
}

stop_virtual_screen() {
  if [ -n "${VIRTUAL_SCREEN_PID:-}" ]; then
    kill "$VIRTUAL_SCREEN_PID" 2>/dev/null || true
    wait "$VIRTUAL_SCREEN_PID" 2>/dev/null || true
  fi
}
