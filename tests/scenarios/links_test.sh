#!/usr/bin/env bash
# Links planted by a user's program in every place the uninstall deletes recursively, each
# pointing at a folder of someone else's, and then above every place of the user's that it
# deletes, clears or sweeps: the uninstall removes the product, and every folder reached
# through a link stays byte for byte. The links are made from the Linux
# side, as Wine shows them: a folder with the reparse-point attribute, as a junction is.
source "$(dirname "$0")/lib.sh" "$1"
source "$(dirname "$0")/installation.sh"

uninstall_as_user() {
  installation_run_options
  run_uninstaller
  RUN_OPTIONS=()
  answer_box "提示" y
  answer_box "Kelvane Ovrin卸载" Return 120
  scenario_wait
}

# Every file below a folder with its checksum, and every folder, without following links.
tree_state() { (cd "$1" && find . -mindepth 1 \( -type d -printf 'd %P\n' \) -o \( -type f -printf 'f %P ' -exec sha256sum {} \; \) | sort); }

scenario_begin links
lay_installation 40 primary
user=$(user_dir)
roaming="$user/AppData/Roaming"
install="$(unixpath "$INSTALL_WIN")"
# <link>|<the folder the uninstall deletes whole, which holds it>
PLACES=(
  "$roaming/Ovrin/versions/$PRODUCT_VERSION/docs|$roaming/Ovrin/versions"
  "$install/resources/app/versions/cache|$install/resources/app/versions"
  "$install/versions/$PRODUCT_VERSION/shared|$install/versions"
  "$user/Documents/Kelvane Files/Ovrin/global/nt_data/MiniApp/app1/lib|$user/Documents/Kelvane Files/Ovrin/global/nt_data/MiniApp"
  "$roaming/Kelvane/Ovrin/AUTemp/shared|$roaming/Kelvane/Ovrin/AUTemp"
  "$roaming/Kelvane/Ovrin/PluginCommon/shared|$roaming/Kelvane/Ovrin/PluginCommon"
  "$roaming/Kelvane/Ovrin/OvrinCloud/shared|$roaming/Kelvane/Ovrin/OvrinCloud"
  "$install/Bin/RURUR/shared|$install/Bin/RURUR"
  "$install/Plugin/Com.Kelvane.RorAvad/shared|$install/Plugin/Com.Kelvane.RorAvad"
  "$install/Plugin/Com.Kelvane.Vox/shared|$install/Plugin/Com.Kelvane.Vox"
  "$install/Plugin/Com.Kelvane.AudioVideo/shared|$install/Plugin/Com.Kelvane.AudioVideo"
)
canaries="$SCENARIO_C/LinkCanaries"
n=0
for place in "${PLACES[@]}"; do
  n=$((n + 1))
  link="${place%%|*}"
  mkdir -p "$canaries/$n/sub" "$(dirname "$link")"
  file_content "$n" >"$canaries/$n/a.dat"
  file_content "$((n + 50))" >"$canaries/$n/sub/b.dat"
  ln -s "$canaries/$n" "$link"
done
tree_state "$canaries" >"$SCENARIO_DIR/canaries.before"
audit_snapshot before

uninstall_as_user
expect_result 1 "parent=0 child=0"

tree_state "$canaries" >"$SCENARIO_DIR/canaries.after"
cmp -s "$SCENARIO_DIR/canaries.before" "$SCENARIO_DIR/canaries.after" \
  || fail "a folder reached through a link changed: $(diff "$SCENARIO_DIR/canaries.before" "$SCENARIO_DIR/canaries.after" | head -5 | tr '\n' ' ')"
for place in "${PLACES[@]}"; do
  link="${place%%|*}" root="${place#*|}"
  if [ -e "$link" ] && [ ! -L "$link" ]; then fail "the link became something else: $link"; fi
  # What is left of the folder is at most the link and the folders on the way to it:
  # Windows removes the link too, and the folder with it; Wine cannot remove a link
  # without reaching its target, so the uninstall leaves it there.
  [ -d "$root" ] || continue
  left=$(cd "$root" && find . -mindepth 1 -printf '%P\n' | while IFS= read -r entry; do
    case "${link#"$root"/}" in "$entry"|"$entry"/*) ;; *) printf '%s\n' "$entry" ;; esac
  done)
  [ -z "$left" ] || fail "left in $root beside the link: $(printf '%s' "$left" | head -3 | tr '\n' ' ')"
done
audit_snapshot after
audit_common after

# Links planted above the per-user places: a user's program renames a folder on the way to
# them and puts a link in its place, leading to a folder that holds the same names. Nothing
# there is touched, neither by the run nor by the restart, and the uninstall completes.
scenario_begin links_above
lay_installation 40 primary
user=$(user_dir)
roaming="$user/AppData/Roaming"
ABOVE=(
  "$roaming/Ovrin"
  "$roaming/Kelvane/Ovrin"
  "$user/Documents/Kelvane Files"
  "$roaming/Microsoft/Internet Explorer/Quick Launch"
  "$user/AppData/Local/Google/Chrome"
)
# What start-up makes there is there already, as the same names would be.
mkdir -p "$roaming/Kelvane/Ovrin/STemp"
canaries="$SCENARIO_C/AboveCanaries"
mkdir -p "$canaries"
n=0
for place in "${ABOVE[@]}"; do
  n=$((n + 1))
  mv "$place" "$canaries/$n"
  ln -s "$canaries/$n" "$place"
done
tree_state "$canaries" >"$SCENARIO_DIR/canaries.before"
audit_snapshot before

uninstall_as_user
expect_result 1 "parent=0 child=0"
for place in "${ABOVE[@]}"; do
  [ -L "$place" ] || fail "the link became something else: $place"
done
expect_file_contains "$(uninstall_log)" "refused, a link stands in the way: $(winpath "$roaming/Kelvane/Ovrin")"
expect_file_contains "$(uninstall_log)" "refused, a link stands in the way: $(winpath "$user/Documents/Kelvane Files")"
tree_state "$canaries" >"$SCENARIO_DIR/canaries.after"
cmp -s "$SCENARIO_DIR/canaries.before" "$SCENARIO_DIR/canaries.after" \
  || fail "a folder reached through a link above changed: $(diff "$SCENARIO_DIR/canaries.before" "$SCENARIO_DIR/canaries.after" | head -5 | tr '\n' ' ')"
restart_prefix
tree_state "$canaries" >"$SCENARIO_DIR/canaries.restarted"
cmp -s "$SCENARIO_DIR/canaries.before" "$SCENARIO_DIR/canaries.restarted" \
  || fail "a folder reached through a link above changed at the restart: $(diff "$SCENARIO_DIR/canaries.before" "$SCENARIO_DIR/canaries.restarted" | head -5 | tr '\n' ' ')"
audit_snapshot restarted
audit_common restarted

# Links where the log's folder and the setup temporary folder belong, each leading to a
# folder that holds files of the same names: neither process of the run (both open the log)
# writes, makes or deletes anything there, and the run completes without a file log. Nor
# does a log land in the folder the run was started from.
scenario_begin links_log
lay_installation 40 primary
user=$(user_dir)
roaming="$user/AppData/Roaming"
canaries="$SCENARIO_C/LogCanaries"
mkdir -p "$canaries/Logs" "$canaries/STemp/Uninstall" "$roaming/Kelvane/Ovrin" "$SCENARIO_C/RunFrom"
printf 'someone else'"'"'s log\r\n' >"$canaries/Logs/ovrin_uninstall.log"
printf 'someone else'"'"'s file\r\n' >"$canaries/STemp/ovrin_uninstall.log"
file_content 7 >"$canaries/STemp/Uninstall/kept.dat"
rm -rf "$roaming/Kelvane/Logs" "$roaming/Kelvane/Ovrin/STemp"
ln -s "$canaries/Logs" "$roaming/Kelvane/Logs"
ln -s "$canaries/STemp" "$roaming/Kelvane/Ovrin/STemp"
tree_state "$canaries" >"$SCENARIO_DIR/canaries.before"
audit_snapshot before

installation_run_options
RUN_OPTIONS+=(--cwd "$(winpath "$SCENARIO_C/RunFrom")")
run_uninstaller
RUN_OPTIONS=()
answer_box "提示" y
answer_box "Kelvane Ovrin卸载" Return 120
scenario_wait
expect_result 1 "parent=0 child=0"
tree_state "$canaries" >"$SCENARIO_DIR/canaries.after"
cmp -s "$SCENARIO_DIR/canaries.before" "$SCENARIO_DIR/canaries.after" \
  || fail "a folder reached through a link where the log or setup folder belongs changed: $(diff "$SCENARIO_DIR/canaries.before" "$SCENARIO_DIR/canaries.after" | head -5 | tr '\n' ' ')"
for place in "$roaming/Kelvane/Logs" "$roaming/Kelvane/Ovrin/STemp"; do
  if [ -e "$place" ] && [ ! -L "$place" ]; then fail "the link became something else: $place"; fi
done
left=$(cd "$SCENARIO_C/RunFrom" && find . -mindepth 1 -printf '%P\n')
[ -z "$left" ] || fail "written into the folder the run started from: $(printf '%s' "$left" | head -3 | tr '\n' ' ')"
audit_snapshot after
audit_common after
scenario_finish
