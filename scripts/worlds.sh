# The test worlds, shared by scripts/test, scripts/demo and scripts/benchmark (sourced).
#   users: the 32-bit product in a 64-bit prefix (WoW64), as on users' 64-bit Windows;
#          needs a machine that runs 32-bit Linux programs (Wine's 32-bit loader).
#   x64:   the 64-bit build in a 64-bit prefix with Wine's 64-bit loader alone; runs anywhere.

say() { printf '[%s] %s\n' "$(basename "$0")" "$*" >&2; }

world_title() { case "$1" in users) echo "users' world (32-bit product, WoW64)" ;; *) echo "64-bit world" ;; esac; }
world_build_dir() { case "$1" in users) echo "$2" ;; *) echo "$2/x64" ;; esac; }
world_toolchain() { case "$1" in users) echo "$ROOT/cmake/toolchain-i686-mingw32.cmake" ;; *) echo "$ROOT/cmake/toolchain-x86_64-mingw32.cmake" ;; esac; }

# True when Wine's 32-bit loader starts here; WHY_NO_32 says why not otherwise.
can_run_32bit() {
  local out
  if [ ! -x /usr/lib/wine/wine ]; then WHY_NO_32="Wine's 32-bit loader is not installed"; return 1; fi
  if out=$(/usr/lib/wine/wine --version 2>&1); then return 0; fi
  WHY_NO_32="this machine cannot run 32-bit programs (Wine's 32-bit loader: ${out:-no output})"
  return 1
}

# True when the users' world can run here in an emulated machine (scripts/vm): QEMU and
# debootstrap are installed (scripts/setup-deps installs them where 32-bit code cannot run)
# and we are root; WHY_NO_VM says why not otherwise.
can_emulate() {
  if [ "${OVRIN_EMULATE:-yes}" = no ]; then WHY_NO_VM="OVRIN_EMULATE=no"; return 1; fi
  if [ "$(id -u)" != 0 ]; then WHY_NO_VM="building the emulated machine needs root"; return 1; fi
  local tool
  for tool in qemu-system-x86_64 debootstrap mkfs.ext4; do
    command -v "$tool" >/dev/null || { WHY_NO_VM="$tool is not installed"; return 1; }
  done
}

# Sets OVRIN_RUN_WORLDS from what the machine can run (and OVRIN_WORLDS, when set), and
# USERS_WORLD_WAY to "native" or "emulated"; says which and why.
choose_worlds() {
  local wanted="${OVRIN_WORLDS:-users x64}"
  OVRIN_RUN_WORLDS=""
  USERS_WORLD_WAY=native
  if [[ " $wanted " == *" users "* ]]; then
    if can_run_32bit; then
      OVRIN_RUN_WORLDS="users"
      say "the users' world runs natively: this machine runs 32-bit programs"
    elif can_emulate; then
      OVRIN_RUN_WORLDS="users"
      USERS_WORLD_WAY=emulated
      say "the users' world runs in an emulated machine, because $WHY_NO_32"
    else
      say "skipping the users' world: $WHY_NO_32, and no emulated machine: $WHY_NO_VM"
    fi
  fi
  [[ " $wanted " == *" x64 "* ]] && OVRIN_RUN_WORLDS="${OVRIN_RUN_WORLDS:+$OVRIN_RUN_WORLDS }x64"
  if [ -z "$OVRIN_RUN_WORLDS" ]; then
    say "no world to run (OVRIN_WORLDS='$wanted')"
    return 1
  fi
  say "worlds to run: $OVRIN_RUN_WORLDS"
}

# CHILDREN_CPU: processor seconds used so far by this shell's finished child processes
# (theirs included). Not for a subshell, whose count starts at nothing.
children_cpu_seconds() {
  local f
  f=$(mktemp)
  times >"$f"
  CHILDREN_CPU=$(awk 'NR == 2 { for (i = 1; i <= NF; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] }; printf "%d\n", t }' "$f")
  rm -f "$f"
}

build_world() {  # <world> <build folder> [targets...]
  local world="$1" dir="$2" started=$SECONDS configured cpu_before
  children_cpu_seconds
  cpu_before=$CHILDREN_CPU
  shift 2
  say "building the $(world_title "$world") into $dir${1:+ (only: $*)}"
  mkdir -p "$dir"
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$(world_toolchain "$world")" >"$dir/configure.log" 2>&1 \
    || { cat "$dir/configure.log" >&2; say "configuring $dir failed"; return 1; }
  configured=$((SECONDS - started))
  cmake --build "$dir" -j2 ${1:+--target "$@"} >"$dir/build.log" 2>&1 \
    || { tail -n 40 "$dir/build.log" >&2; say "the build in $dir failed (log: $dir/build.log)"; return 1; }
  children_cpu_seconds
  BUILD_BREAKDOWN="configure ${configured} s, build $((SECONDS - started - configured)) s; processor time $((CHILDREN_CPU - cpu_before)) s; $(ninja_log_summary "$dir")"
}

# Where a build's time went, from ninja's log of its steps: the summed durations of the
# compiles, the precompiled headers and the links (two run at once), and the longest steps.
ninja_log_summary() {  # <build folder>
  [ -f "$1/.ninja_log" ] || return 0
  awk -F'\t' '
    !/^#/ {
      t = ($2 - $1) / 1000; out = $4; sub(/.*\//, "", out)
      if ($4 ~ /\.gch$/) kind = "pch"; else if ($4 ~ /\.(obj|o)$/) kind = "compile"; else kind = "link"
      sum[kind] += t; n[kind]++
      line[NR] = sprintf("%.0f s %s", t, out); key[NR] = t
    }
    END {
      printf "steps summed: %d compiles %.0f s, %d precompiled headers %.0f s, %d links and others %.0f s; longest:",
        n["compile"], sum["compile"], n["pch"], sum["pch"], n["link"], sum["link"]
      for (k = 0; k < 4; k++) {
        best = 0
        for (i in key) if (!(i in used) && (best == 0 || key[i] > key[best])) best = i
        if (best == 0) break
        used[best] = 1; printf "%s %s", (k ? "," : ""), line[best]
      }
      printf "\n"
    }' "$1/.ninja_log"
}

stop_world_server() {  # <build folder>
  (source "$1/world.env"; WINEPREFIX="$1/wineprefix" HOME="$1/home" wineserver -k 2>/dev/null) || true
}
