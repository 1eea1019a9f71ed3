#!/usr/bin/env bash
# The program imports only modules that Windows never looks for beside it: its known
# modules, and COMCTL32, which the manifest binds to the system's side-by-side copy. Any
# other module, imported the usual way, would be taken from a folder a user may write to.
#   program_imports.sh <objdump> <program>
set -euo pipefail
objdump="$1" program="$2"
allowed=' ADVAPI32.DLL COMCTL32.DLL GDI32.DLL KERNEL32.DLL MSVCRT.DLL OLE32.DLL OLEAUT32.DLL
  SHELL32.DLL SHLWAPI.DLL USER32.DLL WS2_32.DLL PSAPI.DLL COMDLG32.DLL IMM32.DLL RPCRT4.DLL '
names=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:lower:]' '[:upper:]')
[ -n "$names" ] || { echo "no imports found in $program"; exit 1; }
status=0
for name in $names; do
  case "$allowed" in
    *" $name "*) ;;
    *) echo "imported the usual way, so looked for beside the program first: $name"; status=1 ;;
  esac
done
[ "$status" = 0 ] && echo "imports: $(echo $names)"
exit "$status"
