# A realistic installation of the product, laid down in a scenario prefix the way the
# product's installer leaves it, and an audit of what an uninstall left behind.
# Sourced after lib.sh:
#   lay_installation <files> [primary|backup] [keep_server]
#                                                # install folder, registry, shortcuts, user data
#   start_installation_processes                 # the maker's helper process, a loaded module
#   audit_snapshot <name>                        # files and registry of the prefix now
#   audit_after_run / audit_after_restart        # checks against the snapshot "before"
#   restart_prefix                               # stop the prefix and start it again

# Laid down as the product's 32-bit installer lays it on 64-bit Windows: the files under the
# 32-bit programs' folder (PF, from lib.sh), the registry through the 32-bit view.
INSTALL_WIN="C:\\$PF\\Kelvane\\Ovrin"
PRODUCT_VERSION='3.2.1'
# The places that only administrators can change on Windows: there the run may ask the
# restart for a file by its path. Wine keeps no access lists, and every folder reads as open
# to its user; the test build (bin/fixtures/finishing_stop) takes these for guarded when
# told (OVRIN_TEST_GUARDED_PLACES), the product never.
GUARDED_PLACES="C:\\Program Files;C:\\Program Files (x86)"
CANARY_KEY='HKLM\Software\Kelvane\Canary'
# The product's entry in the list of installed programs (below HKLM, 32-bit view).
ARP_KEY='Software\Microsoft\Windows\CurrentVersion\Uninstall\Ovrin'

user_dir() { local d; for d in "$SCENARIO_C"/users/*/AppData; do [ -d "$d" ] && { dirname "$d"; return; }; done; }
# Unix path of a Windows path on C:.
unixpath() { printf '%s/%s' "$SCENARIO_C" "$(printf '%s' "${1#C:\\}" | tr '\\' '/')"; }
# The name a snapshot gives a Windows path on C: (relative to the drive, with slashes).
snapshot_path() { local p="${1#[Cc]:\\}"; printf '%s' "${p//\\//}"; }

# Manifest elements <name path="..."/>, one per path, each escaped for an attribute. One
# expansion over all of them: installations have tens of thousands. (The replacements are
# quoted, or the shell would put the matched text in place of their "&".)
xml_path_elements() {  # <element name> <path>...
  local name="$1"
  shift
  [ $# -gt 0 ] || return 0
  local paths=("${@//&/"&amp;"}")
  paths=("${paths[@]//</"&lt;"}")
  paths=("${paths[@]//>/"&gt;"}")
  paths=("${paths[@]//\"/"&quot;"}")
  printf "    <$name path=\"%s\"/>\n" "${paths[@]}"
}

# Content of 1 to 16 KiB, from one random block, so that sizes look like a real product's.
INSTALL_BLOCK=""
file_content() {
  [ -n "$INSTALL_BLOCK" ] || INSTALL_BLOCK=$(head -c 12288 /dev/urandom | base64 -w0)
  local size=$(( 1024 + ($1 * 7919) % 15360 ))
  printf '%s' "${INSTALL_BLOCK:0:$size}"
}

# Files written by the laying functions, as Windows paths; the manifest lists them all.
INSTALL_FILES=()
INSTALL_DIRS=()

put_file() {  # <windows path> [content]
  local unix; unix=$(unixpath "$1")
  mkdir -p "$(dirname "$unix")"
  if [ $# -ge 2 ]; then printf '%s' "$2" >"$unix"; else file_content "${#INSTALL_FILES[@]}" >"$unix"; fi
  INSTALL_FILES+=("$1")
}

put_binary() {  # <windows path> <built program or module>
  local unix; unix=$(unixpath "$1")
  mkdir -p "$(dirname "$unix")"
  cp "$2" "$unix"
  INSTALL_FILES+=("$1")
}

# The bulk of the product up to <count> listed files, spread over folders up to three deep:
# file<i>.dat in data\g<i mod 5>\s<i/5 mod 4>\t<i/20 mod 5>, with the content put_file gives
# the i-th file. Written by one program, not one shell command per file: large
# installations have tens of thousands.
put_bulk_files() {  # <count>
  local from=${#INSTALL_FILES[@]} i folders=() written=()
  [ "$from" -lt "$1" ] || return 0
  file_content 0 >/dev/null  # makes the content block
  # The folders repeat every hundred files.
  for ((i = from; i < $1 && i < from + 100; i++)); do
    folders+=("$INSTALL_UNIX/data/g$(( i % 5 ))/s$(( (i / 5) % 4 ))/t$(( (i / 20) % 5 ))")
  done
  mkdir -p "${folders[@]}"
  mapfile -t written < <(BULK_FROM="$from" BULK_TO="$1" BULK_BLOCK="$INSTALL_BLOCK" \
    BULK_UNIX="$INSTALL_UNIX" BULK_WIN="$INSTALL_WIN" awk 'BEGIN {
      for (i = ENVIRON["BULK_FROM"] + 0; i < ENVIRON["BULK_TO"] + 0; i++) {
        g = i % 5; s = int(i / 5) % 4; t = int(i / 20) % 5
        file = ENVIRON["BULK_UNIX"] "/data/g" g "/s" s "/t" t "/file" i ".dat"
        printf "%s", substr(ENVIRON["BULK_BLOCK"], 1, 1024 + (i * 7919) % 15360) > file
        close(file)
        print ENVIRON["BULK_WIN"] "\\data\\g" g "\\s" s "\\t" t "\\file" i ".dat"
      }
    }')
  [ "${#written[@]}" -eq $(( $1 - from )) ] || fail "the bulk files were not all written"
  INSTALL_FILES+=("${written[@]}")
}

# Every folder below the install folder, and the install folder itself, as Dir entries.
collect_install_dirs() {
  local d
  INSTALL_DIRS=("$INSTALL_WIN")
  while IFS= read -r d; do
    INSTALL_DIRS+=("$INSTALL_WIN\\$(printf '%s' "$d" | tr '/' '\\')")
  done < <(cd "$INSTALL_UNIX" && find . -mindepth 1 -type d -printf '%P\n')
  INSTALL_DIRS+=('C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Ovrin')
}

write_manifest() {  # <unix path>
  local out="$1"
  mkdir -p "$(dirname "$out")"
  {
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<Uninstall>\n  <Version versionnum="1.0"/>\n'
    printf '  <Regsvr>\n'
    printf '    <Moudle type="DLL" path="$intallpath$\\Bin\\OvrinCom.dll"/>\n'
    printf '    <Moudle type="EXE" path="$intallpath$\\Companion\\uninst.exe" uninstall_arg="/S /keep user data"/>\n'
    printf '  </Regsvr>\n  <Registry>\n'
    printf '    <Key rootkey="HKLM" subkey="Software\\Kelvane\\Ovrin\\Data\\Settings">\n'
    printf '      <Value name="Theme"/><Value name="Language"/><Value name="@"/>\n    </Key>\n'
    printf '    <Key rootkey="HKEY_LOCAL_MACHINE" subkey="Software\\Kelvane\\Ovrin\\Data">\n'
    printf '      <Value name="DataPath"/><Value name="Channel"/>\n    </Key>\n'
    printf '    <Key rootkey="HKCU" subkey="Software\\Kelvane\\Ovrin\\User">\n'
    printf '      <Value name="LastLogin"/><Value name="WindowPos"/>\n    </Key>\n'
    printf '    <Key rootkey="HKLM" subkey="%s">\n' "$ARP_KEY"
    printf '      <Value name="DisplayName"/><Value name="DisplayVersion"/><Value name="Publisher"/>\n'
    printf '      <Value name="UninstallString"/><Value name="QuietUninstallString"/>\n    </Key>\n'
    printf '    <Key rootkey="HKLM" subkey="Software\\Kelvane\\OvrinNX">\n'
    printf '      <Value name="Install"/><Value name="version"/><Value name="rversion"/>\n    </Key>\n'
    printf '  </Registry>\n  <Files>\n'
    xml_path_elements File "${INSTALL_FILES[@]}"
    xml_path_elements Dir "${INSTALL_DIRS[@]}"
    printf '  </Files>\n</Uninstall>\n'
  } >"$out"
}

# The registry of the installation, imported in one go (one Wine start, not one per value).
write_registry() {
  local reg_file="$SCENARIO_DIR/installation.reg" install_esc module_esc
  install_esc=$(printf '%s' "$INSTALL_WIN" | sed 's/\\/\\\\/g')
  module_esc=$(printf '%s' "$INSTALL_WIN\\Bin\\OvrinCom.dll" | sed 's/\\/\\\\/g')
  {
    printf 'REGEDIT4\n\n'
    printf '[HKEY_LOCAL_MACHINE\\Software\\Kelvane\\OvrinNX]\n"Install"="%s"\n"version"="%s"\n"rversion"="%s.100"\n"oversion"="3.1.0"\n\n' \
      "$install_esc" "$PRODUCT_VERSION" "$PRODUCT_VERSION"
    printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvane\\Ovrin]\n"Install"="%s"\n\n' "$install_esc"
    printf '[HKEY_LOCAL_MACHINE\\Software\\Kelvane\\Ovrin\\Data]\n"DataPath"="%s\\\\data"\n"Channel"="stable"\n\n' "$install_esc"
    printf '[HKEY_LOCAL_MACHINE\\Software\\Kelvane\\Ovrin\\Data\\Settings]\n@="default"\n"Theme"="dark"\n"Language"=dword:00000804\n\n'
    printf '[HKEY_CURRENT_USER\\Software\\Kelvane\\Ovrin\\User]\n"LastLogin"="2026-12-01"\n"WindowPos"=dword:00000064\n\n'
    printf '[HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\n"OvrinNX"="\\"%s\\\\Bin\\\\Ovrin.exe\\" /autorun"\n\n' "$install_esc"
    printf '[HKEY_CURRENT_USER\\SOFTWARE\\Classes\\Kelvane]\n@="Kelvane"\n\n'
    printf '[HKEY_CURRENT_USER\\SOFTWARE\\Classes\\Kelvane\\shell\\open\\command]\n@="\\"%s\\\\Bin\\\\Ovrin.exe\\" \\"%%1\\""\n\n' "$install_esc"
    printf '[HKEY_LOCAL_MACHINE\\Software\\Kelvane\\Canary]\n"Keep"="yes"\n\n'
    printf '[HKEY_LOCAL_MACHINE\\Software\\Kelvane\\Canary\\Sub]\n"Keep"=dword:00000001\n\n'
    # The product's entry in the list of installed programs, where Windows starts it from.
    printf '[HKEY_LOCAL_MACHINE\\%s]\n"DisplayName"="Ovrin"\n"DisplayVersion"="%s"\n"Publisher"="Kelvane"\n' \
      "$(printf '%s' "$ARP_KEY" | sed 's/\\/\\\\/g')" "$PRODUCT_VERSION"
    printf '"UninstallString"="\\"%s\\\\Uninstall.exe\\""\n' "$install_esc"
    printf '"QuietUninstallString"="\\"%s\\\\Uninstall.exe\\" /S"\n\n' "$install_esc"
  } >"$reg_file"
  # reg.exe converts the file to the UTF-16 it needs; /reg:32 is the 32-bit view. On a
  # loaded machine Wine now and then fails to start it at all ("internal error"): the import,
  # which sets the same values again, is tried once more.
  wine reg import "$(winpath "$reg_file")" /reg:32 </dev/null >>"$SCENARIO_DIR/wine.out" 2>&1 \
    || wine reg import "$(winpath "$reg_file")" /reg:32 </dev/null >>"$SCENARIO_DIR/wine.out" 2>&1 \
    || fail "registry import failed"
  # A key of the 64-bit view beside the product's, which nothing may touch.
  printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Kelvane\\Canary]\n"Keep"="64"\n\n' >"$reg_file.64"
  wine reg import "$(winpath "$reg_file.64")" /reg:64 </dev/null >>"$SCENARIO_DIR/wine.out" 2>&1 \
    || fail "registry import (64-bit view) failed"
  : "$module_esc"
}

# The installation's Unix paths in the current scenario's prefix.
installation_paths() {
  INSTALL_UNIX="$SCENARIO_C/$PF/Kelvane/Ovrin"
  CANARY_UNIX="$SCENARIO_C/$PF/Kelvane/OvrinCanary"
}

lay_installation() {
  local files="${1:-200}" place="${2:-primary}" server="${3:-}" user d f
  installation_paths
  # The clean snapshot stops the prefix's server, to read the registry from its files. A
  # server that starts anew has booted the prefix and carried out its restart list:
  # "keep_server" lays the installation in the running session, without that snapshot.
  [ "$server" = keep_server ] || audit_snapshot clean
  user=$(user_dir)
  INSTALL_FILES=()
  install_uninstaller
  INSTALL_FILES+=("$INSTALL_WIN\\Uninstall.exe")

  # Program files: the modules the clean-up names, a COM module, the two shell-extension
  # modules (each of its own bitness; in the 64-bit world the 64-bit one stands in for
  # both), a companion uninstaller, plug-in folders, the versions folders and a read-only
  # file.
  put_binary "$INSTALL_WIN\\Bin\\Ovrin.exe" "$SCENARIO_BIN/fixtures/kelvane/Ovrin.exe"
  # The maker's helper is a 64-bit program: the 32-bit uninstaller must still find and end it.
  put_binary "$INSTALL_WIN\\Bin\\DoRarUruzir.exe" "$SCENARIO_BIN64/fixtures/kelvane/DoRarUruzir.exe"
  put_binary "$INSTALL_WIN\\Bin\\msimg32.dll" "$SCENARIO_BIN/self_registering_module.dll"
  put_binary "$INSTALL_WIN\\Bin\\OvrinCloud.dll" "$SCENARIO_BIN/self_registering_module.dll"
  put_binary "$INSTALL_WIN\\Bin\\OvrinCom.dll" "$SCENARIO_BIN/self_registering_module.dll"
  put_binary "$INSTALL_WIN\\ovrin_shell_extension_32.dll" "$SCENARIO_BIN/self_registering_module.dll"
  put_binary "$INSTALL_WIN\\ovrin_shell_extension_64.dll" "$SCENARIO_BIN64/self_registering_module.dll"
  put_binary "$INSTALL_WIN\\Companion\\uninst.exe" "$SCENARIO_BIN/fixtures/companion/companion.exe"
  put_binary "$INSTALL_WIN\\Bin\\Plugins\\OvrinHook.dll" "$SCENARIO_BIN/self_registering_module.dll"
  for d in Com.Kelvane.RorAvad Com.Kelvane.Vox Com.Kelvane.AudioVideo Com.Kelvane.Notes; do
    put_file "$INSTALL_WIN\\Plugin\\$d\\plugin.dll"
    put_file "$INSTALL_WIN\\Plugin\\$d\\manifest.json" '{"name": "'"$d"'"}'
  done
  put_file "$INSTALL_WIN\\resources\\app\\versions\\$PRODUCT_VERSION\\app.asar"
  put_file "$INSTALL_WIN\\versions\\$PRODUCT_VERSION\\core.dat"
  put_file "$INSTALL_WIN\\Bin\\RURUR\\cache.bin"
  put_file "$INSTALL_WIN\\说明.txt" 'Ovrin 说明'
  put_file "$INSTALL_WIN\\license.txt" 'Licence text'
  chmod a-w "$(unixpath "$INSTALL_WIN\\license.txt")"

  put_bulk_files "$files"

  # Shortcuts: the product's own in the Start menu (listed), desktop and Quick Launch
  # (fixed clean-up), and pins (left to the pin service).
  local quick="$user/AppData/Roaming/Microsoft/Internet Explorer/Quick Launch"
  local programs='C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Ovrin'
  mkdir -p "$quick/User Pinned/TaskBar" "$quick/User Pinned/StartMenu" \
    "$SCENARIO_C/users/Public/Desktop" "$(unixpath "$programs")"
  wine "$SCENARIO_BIN/shortcut_maker.exe" \
    'C:\users\Public\Desktop\Ovrin.lnk' "$INSTALL_WIN\\Bin\\Ovrin.exe" \
    "$(winpath "$quick/Ovrin.lnk")" "$INSTALL_WIN\\Bin\\Ovrin.exe" \
    "$(winpath "$quick/User Pinned/TaskBar/Ovrin.lnk")" "$INSTALL_WIN\\Bin\\Ovrin.exe" \
    "$(winpath "$quick/User Pinned/StartMenu/Ovrin.lnk")" "$INSTALL_WIN\\Bin\\Ovrin.exe" \
    "$programs\\Ovrin.lnk" "$INSTALL_WIN\\Bin\\Ovrin.exe" \
    "$programs\\卸载 Ovrin.lnk" "$INSTALL_WIN\\Uninstall.exe" \
    </dev/null >>"$SCENARIO_DIR/wine.out" 2>&1 || fail "shortcuts could not be made"
  INSTALL_FILES+=("$programs\\Ovrin.lnk" "$programs\\卸载 Ovrin.lnk")

  # Per-user data and shared plug-ins that the fixed clean-up removes.
  local docs="$user/Documents" roaming="$user/AppData/Roaming" local_data="$user/AppData/Local"
  local common="$SCENARIO_C/$PF/Common Files"
  for f in "$docs/Kelvane Files/Ovrin/global/nt_data/MiniApp/app1/index.js" \
           "$roaming/Ovrin/versions/$PRODUCT_VERSION/state.json" \
           "$roaming/Kelvane/Ovrin/AUTemp/update.tmp" \
           "$roaming/Kelvane/Ovrin/PluginCommon/common.dat" \
           "$roaming/Kelvane/Ovrin/OvrinCloud/cloud.db" \
           "$local_data/Google/Chrome/Application/plugins/npactivex.dll" \
           "$local_data/Google/Chrome/Application/plugins/zavuroda.dll" \
           "$common/Kelvane/Zavuroda/zavuroda.dll" \
           "$common/Kelvane/npzscall/npzscall.dll"; do
    mkdir -p "$(dirname "$f")"
    file_content 7 >"$f"
  done
  # Data files the installer marked read-only, inside folders that go whole.
  chmod a-w "$roaming/Ovrin/versions/$PRODUCT_VERSION/state.json" \
    "$docs/Kelvane Files/Ovrin/global/nt_data/MiniApp/app1/index.js"

  # What is not the product's and must survive: a tree beside the install folder whose
  # name extends the product's, and a registry key beside the product's.
  mkdir -p "$CANARY_UNIX/sub" "$SCENARIO_C/$PF/Kelvane/Ovrin2"
  file_content 1 >"$CANARY_UNIX/a.dat"
  file_content 2 >"$CANARY_UNIX/sub/b.dat"
  file_content 3 >"$SCENARIO_C/$PF/Kelvane/Ovrin2/c.dat"
  file_content 4 >"$docs/keep.txt"

  write_registry
  # Registered for real, each by the regsvr32 of its bitness, as the installer does: their
  # own registration points at them. The 64-bit extension's class and handler key go to
  # the 64-bit view.
  regsvr32_of 32 /s "$INSTALL_WIN\\Bin\\OvrinCom.dll" </dev/null >>"$SCENARIO_DIR/wine.out" 2>&1 \
    || fail "the COM module did not register"
  regsvr32_of 32 /s "$INSTALL_WIN\\ovrin_shell_extension_32.dll" </dev/null >>"$SCENARIO_DIR/wine.out" 2>&1 \
    || fail "the 32-bit shell extension did not register"
  regsvr32_of 64 /s "$INSTALL_WIN\\ovrin_shell_extension_64.dll" </dev/null >>"$SCENARIO_DIR/wine.out" 2>&1 \
    || fail "the 64-bit shell extension did not register"

  # The uninstaller starts the companion without waiting for it, and deletes its file
  # while it may still run, which leaves that file to the restart (3010). Listed last, the
  # companion has long ended by then: the exit codes the scenarios compare do not depend on
  # how fast Wine starts and ends a process.
  local companion="$INSTALL_WIN\\Companion\\uninst.exe" others=() listed
  for listed in "${INSTALL_FILES[@]}"; do [ "$listed" = "$companion" ] || others+=("$listed"); done
  INSTALL_FILES=("${others[@]}" "$companion")

  collect_install_dirs
  if [ "$place" = backup ]; then
    write_manifest "$roaming/Kelvane/Ovrin/STemp/Uninstall/$PRODUCT_VERSION/Uninstall.xml"
  else
    write_manifest "$INSTALL_UNIX/Uninstall.xml"
  fi
  log "installation laid down: ${#INSTALL_FILES[@]} files, ${#INSTALL_DIRS[@]} folders ($place manifest)"
}

# Starts the uninstaller as Windows does from the list of installed programs: the entry's
# UninstallString (QuietUninstallString with "quiet"), read through the 32-bit view.
run_uninstaller_from_entry() {  # [quiet]
  local name=UninstallString command program args=()
  [ "${1:-}" = quiet ] && name=QuietUninstallString
  command=$(wine reg query "HKLM\\$ARP_KEY" /v "$name" /reg:32 </dev/null 2>/dev/null \
    | tr -d '\r' | sed -n "s/^ *$name *REG_SZ *//p")
  [ -n "$command" ] || { fail "no $name in the installed-programs entry"; return 1; }
  program=${command#\"}; program=${program%%\"*}
  [ "${command#*\" }" != "$command" ] && read -r -a args <<<"${command#*\" }"
  run_bg "$program" "${args[@]}"
}

# The maker's helper process runs from the install folder (the uninstall ends it), and a
# process outside it keeps one of the product's plug-ins loaded, as Explorer would.
start_installation_processes() {
  wine "$INSTALL_WIN\\Bin\\DoRarUruzir.exe" </dev/null >>"$SCENARIO_DIR/wine.out" 2>&1 &
  disown
  wine "$SCENARIO_BIN/fixtures/dll_holder/dll_holder.exe" "$INSTALL_WIN\\Bin\\Plugins\\OvrinHook.dll" \
    </dev/null >>"$SCENARIO_DIR/wine.out" 2>&1 &
  disown
  # A Wine process can take seconds to start on a loaded machine.
  for _ in $(seq 1 $(scaled 600)); do
    [ -n "$(prefix_pids DoRarUruzir.exe)" ] && [ -n "$(prefix_pids dll_holder.exe)" ] && return 0
    sleep 0.05
  done
  fail "the installation's processes did not start"
}

# The environment of an uninstall of the installation: the test modules and the companion
# report where the audit does not look.
installation_run_options() {
  RUN_OPTIONS=(--env "OVRIN_MODULE_LOG=$(winpath "$SCENARIO_DIR/modules.log")"
               --env "OVRIN_COMPANION_REPORT=$(winpath "$SCENARIO_DIR/companion.run")"
               --env "OVRIN_COMPANION_STAY_MS=0")
}

# --- The audit ---------------------------------------------------------------------------

# Registry lines of interest, from the files the server writes when it stops: one line per
# key ("K <key>") and per value ("V <key>\<name>=<data>"), timestamps left out.
registry_lines() {
  local file root
  for file in system.reg user.reg; do
    root=HKLM; [ "$file" = user.reg ] && root=HKCU
    awk -v root="$root" '
      /^\[/ { key = $0; sub(/^\[/, "", key); sub(/\] [0-9]+$/, "", key); gsub(/\\\\/, "\\", key);
              print "K " root "\\" key; next }
      /^"/ || /^@=/ { if (key != "") print "V " root "\\" key "\\" $0 }
    ' "$WINEPREFIX/$file"
  done | grep -aiE 'Kelvane|Ovrin|NXOvrinShellExt|\{5D2E8A41|\{C4F1A9E2|Session Manager\\\\?PendingFileRename|CurrentVersion\\Run\\"OvrinNX' | sort || true
}

audit_snapshot() {  # <name>
  settle_prefix $(scaled 60) || true
  local out="$SCENARIO_DIR/audit-$1" canaries=()
  (cd "$SCENARIO_C" && find . -mindepth 1 ! -path './windows/*' -printf '%y %P\n' | sort) >"$out.files"
  registry_lines >"$out.registry"
  # The files that are someone else's, by content: the maker's other products beside the
  # install folder, and what lay_documents_canary puts into the maker's documents folder.
  if [ -n "${CANARY_UNIX:-}" ] && [ -d "$CANARY_UNIX" ]; then
    canaries+=("$CANARY_UNIX" "$(dirname "$CANARY_UNIX")/Ovrin2")
  fi
  # Only the current prefix's: an earlier scenario of the same script may have laid one.
  if [[ "${DOCUMENTS_CANARY:-}" == "$SCENARIO_C"/* ]] && [ -e "$DOCUMENTS_CANARY" ]; then
    canaries+=("$DOCUMENTS_CANARY")
  fi
  if [ ${#canaries[@]} -gt 0 ]; then
    find "${canaries[@]}" -type f -exec sha256sum {} + 2>/dev/null | sort >"$out.canary"
  fi
  grep -aiE '^V HKLM\\Software\\(Wow6432Node\\)?Kelvane\\Canary' "$out.registry" >"$out.canary-registry" || true
}

# A folder of another program inside the maker's documents folder "Kelvane Files", with a
# file in it: both stay, and so does "Kelvane Files". Call it before the snapshot "before".
lay_documents_canary() {
  local folder; folder="$(user_dir)/Documents/Kelvane Files/Notes"
  mkdir -p "$folder"
  DOCUMENTS_CANARY="$folder/notes.txt"
  file_content 5 >"$DOCUMENTS_CANARY"
  AUDIT_NOT_OURS+=(
    '^[df] users/[^/]*/Documents/Kelvane Files/Notes(/notes\.txt)?$|another program'"'"'s folder and file (canary)'
    '^d users/[^/]*/Documents/Kelvane Files$|the maker'"'"'s documents folder: it holds another program'"'"'s folder'
  )
}

# What may remain of an uninstall after a restart, as patterns over the snapshot lines,
# each with its reason. Matched ignoring case; "Program Files" may be followed by " (x86)"
# and "Software\" by "Wow6432Node\", as for a 32-bit product on 64-bit Windows.
# The product's own leftovers: the log, and under Wine the pins.
AUDIT_KEPT=(
  '^f users/[^/]*/AppData/Roaming/Kelvane/Logs/ovrin_uninstall\.log$|the uninstall log: the record of the uninstall'
  '^d users/[^/]*/AppData/Roaming/Kelvane(/Logs)?$|the folders of the uninstall log'
  '^f users/[^/]*/AppData/Roaming/Microsoft/Internet Explorer/Quick Launch/User Pinned/[^/]*/Ovrin\.lnk$|a pinned shortcut: left to the pin service, which removes it on Windows; Wine has none'
)
# What is not the product's: someone else's files and keys (the canaries), the folders and
# keys that hold them, and the shell's and the browser's folders that the installation
# lays where a fresh prefix lacks them.
AUDIT_NOT_OURS=(
  '^[df] Program Files( \(x86\))?/Kelvane/(OvrinCanary|Ovrin2)(/.*)?$|another product of the maker beside the install folder (canary)'
  '^d Program Files( \(x86\))?/Kelvane$|the maker'"'"'s folder: it holds the maker'"'"'s other products'
  '^f users/[^/]*/Documents/keep\.txt$|the user'"'"'s own file (canary)'
  '^[KV] HKLM\\Software\\(Wow6432Node\\)?Kelvane\\Canary(\\.*)?$|another product'"'"'s key below the maker'"'"'s (canary)'
  '^K HKLM\\Software\\(Wow6432Node\\)?Kelvane$|the maker'"'"'s key: it holds another product'"'"'s key'
  '^d users/[^/]*/AppData/Local/Google(/Chrome(/Application(/plugins)?)?)?$|the browser'"'"'s folders: only the plug-ins in them were the product'"'"'s'
  '^d users/[^/]*/AppData/Roaming/Microsoft/Internet Explorer(/Quick Launch(/User Pinned(/[^/]*)?)?)?$|the shell'"'"'s folders of Quick Launch and the pins'
)

audit_reason() {  # <list name> <snapshot line>; prints the reason, or fails when none
  local -n list="$1"
  local entry
  for entry in "${list[@]}"; do
    # The reason follows the last "|"; the pattern may hold alternatives.
    if grep -qiE -- "${entry%|*}" <<<"$2"; then printf '%s' "${entry##*|}"; return 0; fi
  done
  return 1
}

# Sorts what a snapshot holds beyond the clean prefix: the product's documented
# leftovers ("kept"), what is not the product's, and anything else ("LEFT"). Sets
# AUDIT_PRODUCT_LEFT to the number of the product's entries (kept and LEFT).
audit_classify() {  # <snapshot name> <report file>
  local kind line reason
  : >"$2"
  for kind in files registry; do
    comm -13 "$SCENARIO_DIR/audit-clean.$kind" "$SCENARIO_DIR/audit-$1.$kind" \
      >"$SCENARIO_DIR/audit-left-$1.$kind" || true
    while IFS= read -r line; do
      if reason=$(audit_reason AUDIT_KEPT "$line"); then
        printf 'kept: %s  (%s)\n' "$line" "$reason"
      elif reason=$(audit_reason AUDIT_NOT_OURS "$line"); then
        printf 'not the product'"'"'s: %s  (%s)\n' "$line" "$reason"
      else
        printf 'LEFT: %s\n' "$line"
      fi
    done <"$SCENARIO_DIR/audit-left-$1.$kind" >>"$2"
  done
  AUDIT_PRODUCT_LEFT=$(grep -cE '^(kept|LEFT):' "$2" || true)
}

audit_common() {  # <snapshot name>
  local now="$SCENARIO_DIR/audit-$1"
  cmp -s "$SCENARIO_DIR/audit-before.canary" "$now.canary" || fail "[$1] the canary files changed"
  cmp -s "$SCENARIO_DIR/audit-before.canary-registry" "$now.canary-registry" || fail "[$1] the canary key changed"
}

# Right after the run: every listed file is gone or scheduled, and the restart list holds
# only what belongs to the uninstall.
audit_after_run() {
  audit_snapshot after
  audit_common after
  local f scheduled=0 left=0 line
  local -A present=() pending=()
  pending_operations >"$SCENARIO_DIR/pending.txt"
  # Looked up in memory: installations list tens of thousands of files.
  while IFS= read -r line; do present["$line"]=1; done <"$SCENARIO_DIR/audit-after.files"
  while IFS= read -r line; do pending["${line,,}"]=1; done <"$SCENARIO_DIR/pending.txt"
  for f in "${INSTALL_FILES[@]}"; do
    if [ -n "${present["f $(snapshot_path "$f")"]:-}" ]; then
      if [ -n "${pending["${f,,}"]:-}" ]; then
        scheduled=$((scheduled + 1))
      else
        left=$((left + 1)); fail "left and not scheduled: $f"
      fi
    fi
  done
  while IFS= read -r line; do
    case "$line" in
      # The uninstaller's own working folders, where no user may write or rename: moved
      # copies, the removal folder, the relaunch copy.
      # "temp" on disk, "Temp" to Windows.
      'C:\windows\'[Tt]'emp\ovrin_setup_'*) ;;
      # A moved-aside msimg32.dll still loaded, with the folders that hold nothing else; the
      # manifest, the uninstaller's own file, the install folder and its parent, asked for
      # before the registry values that point at them go, in case the run is cut short
      # there (gone already, they are not there to remove).
      "$INSTALL_WIN"'\Bin\msimg32'[0-9]*'.dll' | "$INSTALL_WIN"'\Bin' | "$INSTALL_WIN" | "${INSTALL_WIN%\\*}") ;;
      "$INSTALL_WIN"'\Uninstall.xml' | "$INSTALL_WIN"'\Uninstall.exe') ;;
      *) fail "unexpected entry in the restart list: $line" ;;
    esac
  done <"$SCENARIO_DIR/pending.txt"
  audit_classify after "$SCENARIO_DIR/audit-report-after.txt"
  AUDIT_LEFT_BEFORE_RESTART=$AUDIT_PRODUCT_LEFT
  log "after the run: ${#INSTALL_FILES[@]} listed files; $scheduled still there and scheduled, $left left; $(wc -l <"$SCENARIO_DIR/pending.txt") restart entries; $AUDIT_LEFT_BEFORE_RESTART entries of the product until the restart"
}

# After the restart: of what the installation laid down, only the documented leftovers
# remain, and nothing new remains but them and what is not the product's.
audit_after_restart() {
  audit_snapshot restarted
  audit_common restarted
  local report="$SCENARIO_DIR/audit-report.txt" line
  audit_classify restarted "$report"
  AUDIT_LEFT_AFTER_RESTART=$AUDIT_PRODUCT_LEFT
  while IFS= read -r line; do fail "left after the restart: ${line#LEFT: }"; done < <(grep '^LEFT:' "$report" || true)
  # The uninstaller's working folders lie outside the snapshot, in the Windows folder.
  while IFS= read -r line; do fail "left after the restart: $line"; done \
    < <(find "$SCENARIO_C/windows" -maxdepth 2 -iname 'ovrin_setup_*' 2>/dev/null || true)
  [ -z "$(pending_operations)" ] || fail "the restart list is not empty after the restart"
  log "after the restart: $(grep -c '^kept' "$report" || true) documented leftovers of the product, $(grep -c '^not the' "$report" || true) entries not the product's, $(grep -c '^LEFT' "$report" || true) others"
}
