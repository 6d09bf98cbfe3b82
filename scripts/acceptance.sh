#!/usr/bin/env bash
# The extractor's acceptance run, as a new user would do it on a fresh Debian 12 machine (as root):
# installs what is needed, builds, starts a private Firebird 3 server on 127.0.0.1, starts
# OVExtractor on a virtual display (Xvfb) under openbox and drives it through X input only (keys
# and a few clicks with xdotool):
#   1. "Open corrupted database" on a copy of ods10.1-1k-damaged.gdb, "Firebird 2.1 (ODS 11.1)" in
#      "Choose ODS", the proposed page size, every box the census shows answered;
#   2. every tab and page: relation list, DDL, Preview Data (a few pages), Pages Summary, Indices and
#      Constraints, Generators, Log (one search), Config;
#   3. "Create New DB" on the server, "Export Structure", "Extract All tables", "Update generators
#      (sequences) into DB", the "Destination database" tab, "Close corrupted database";
#   4. the same salvage through "Wizard...": its welcome page (extract), its target page (a new
#      database on the server), the login dialog, its source page (a single file, no saved
#      metadata), the same file and ODS choice, its export page as proposed; then close and exit.
# Every window seen is saved as a PNG under <build folder>/acceptance/<time>/ with a one-line listing
# (shots.txt). The run fails when an expected window does not show within its time, when the program
# ends early, when the copy of the damaged file changed, or when a table's count(*) in either target
# differs from the rows the engine reads from the damaged file with the same ODS choice.
#
#   bash scripts/acceptance.sh
#
# Environment:
#   TESTDATA=<folder>          the test files (default /work/shared/testdata)
#   ACCEPT_BUILD_DIR=<folder>  use that build folder's OVExtractor and relation_counts (only these two
#                              targets are brought up to date there); default: a Release build of its
#                              own in build-accept/
#   TOLVENIK_FB_PORT, TOLVENIK_FB_PASSWORD, TOLVENIK_FB_DATA (and TOLVENIK_FB_HOST, default
#                              127.0.0.1): a running server to use, as scripts/test-all.sh sets them;
#                              the run's targets go into TOLVENIK_FB_DATA and are removed afterwards.
#                              Without them a private server is started and stopped.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
testdata=${TESTDATA:-/work/shared/testdata}
source_name=ods10.1-1k-damaged.gdb
ods_entry="Firebird 2.1 (ODS 11.1)"
ods_downs=3   # its place in the "Choose ODS" list (engine/base/uODSVersions.h), counted from the first
started=$SECONDS

# --- packages and build -----------------------------------------------------------------------
bash scripts/install-deps.sh
source scripts/lib.sh
if [[ -n "${ACCEPT_BUILD_DIR:-}" ]]; then
  build=$(realpath -m -- "$ACCEPT_BUILD_DIR")
  [[ -f "$build/CMakeCache.txt" ]] ||
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVENIK_BUILD_BENCH=OFF >/dev/null
else
  build=$repo/build-accept
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVENIK_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target OVExtractor relation_counts
app=$build/extractor/OVExtractor
counter=$build/tests/tools/relation_counts

# --- the run's folders ---------------------------------------------------------------------------
shots=$build/acceptance/$(date +%Y%m%d-%H%M%S)
[[ ! -e "$shots" ]] || shots+=-$$   # another run started in the same second
mkdir -p "$shots"
listing=$shots/shots.txt
: >"$listing"
work=$(mktemp -d /tmp/tolvenik-accept-XXXXXX)
chmod 700 "$work"
fb_folder=$work/fb
mkdir -p "$work/home" "$fb_folder"
source_copy=$work/damaged.gdb
cp "$testdata/$source_name" "$source_copy"
source_sum=$(sha256sum <"$source_copy")

# A server given by the environment is used as it is; else a private one runs for this script.
if [[ -n "${TOLVENIK_FB_PORT:-}" && -n "${TOLVENIK_FB_PASSWORD:-}" && -n "${TOLVENIK_FB_DATA:-}" ]]; then
  own_server=0
  fb_host=${TOLVENIK_FB_HOST:-127.0.0.1}
  fb_port=$TOLVENIK_FB_PORT
  fb_data=$TOLVENIK_FB_DATA
else
  own_server=1
fi
target_files=()

xvfb_pid="" wm_pid="" app_pid=""
cleanup() {
  local pid
  for pid in "$app_pid" "$wm_pid" "$xvfb_pid"; do
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  done
  [[ -n "$app_pid" ]] && wait "$app_pid" 2>/dev/null || true
  if ((own_server)); then
    bash scripts/fb3-server.sh stop "$fb_folder" >/dev/null 2>&1 || true
  else
    rm -f "${target_files[@]}"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# Any other command that fails ends the run with a line that names it.
trap '[[ -e "$work/failed" ]] || echo "acceptance: FAILED: \"$BASH_COMMAND\" (line $LINENO) failed" >&2' ERR
trap 'exit 130' INT
trap 'exit 143' TERM

# --- the server -------------------------------------------------------------------------------------
if ((own_server)); then
  TOLVENIK_FB_PASSWORD=$(random_password)
  TOLVENIK_FB_PASSWORD2=$(random_password)
  export TOLVENIK_FB_PASSWORD TOLVENIK_FB_PASSWORD2
  bash scripts/fb3-server.sh start "$fb_folder" >/dev/null
  fb_host=127.0.0.1
  fb_port=$(<"$fb_folder/port")
  fb_data=$fb_folder/data
fi
if ((own_server)); then
  echo "acceptance: a private server on $fb_host/$fb_port"
else
  echo "acceptance: the given server on $fb_host/$fb_port"
fi
# The program's environment does not get the passwords.
target_password=$TOLVENIK_FB_PASSWORD
unset TOLVENIK_FB_PASSWORD TOLVENIK_FB_PASSWORD2
# The two targets, with names of this run's own.
target_files=("$fb_data/accept-$$-1.fdb" "$fb_data/accept-$$-2.fdb")

# --- the display, the window manager, the program --------------------------------------------------
exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 5>&-
for _ in $(seq 1 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(<"$work/display")
openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!
sleep 1

shot_number=0
# shot <name> <what it shows>: the whole screen, so that a box and the window under it are both seen.
shot() {
  shot_number=$((shot_number + 1))
  local file
  file=$(printf '%02d-%s.png' "$shot_number" "$1")
  import -window root "$shots/$file"
  printf '%s: %s\n' "$file" "$2" >>"$listing"
}
fail() {
  echo "acceptance: FAILED: $*" >&2
  touch "$work/failed"
  shot failure "the screen when the run failed: $*" || true
  echo "screenshots: $shots" >&2
  exit 1
}
alive() { kill -0 "$app_pid" 2>/dev/null; }
# wait_window <title pattern> [<seconds>] [<id>]: a visible window whose title matches, other than the
# main window and the given one (the wizard's pages share one title): its id, or failure.
wait_window() {
  local pattern=$1 limit=${2:-30} other=${3:-none} id=""
  local deadline=$((SECONDS + limit))
  while ((SECONDS < deadline)); do
    alive || fail "the program ended while waiting for \"$pattern\""
    id=$(timeout 2 xdotool search --sync --onlyvisible --name "$pattern" 2>/dev/null |
      grep -vx -e "${main:-none}" -e "$other" | head -1 || true)
    [[ -n "$id" ]] && { echo "$id"; return 0; }
  done
  fail "no window \"$pattern\" within $limit s"
}
# The same, but nothing but a short look: prints the id or nothing.
peek_window() {
  xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -vx "${main:-none}" | head -1 || true
}
wait_gone() {
  local id=$1 limit=${2:-30}
  local deadline=$((SECONDS + limit))
  while ((SECONDS < deadline)); do
    xdotool getwindowname "$id" >/dev/null 2>&1 || return 0
    xwininfo -id "$id" 2>/dev/null | grep -q "IsViewable" || return 0
    sleep 0.2
  done
  fail "window $id ($2) still open after $limit s"
}
keys() { xdotool key --clearmodifiers "$@"; sleep 0.3; }
# menu <menu key> <item key>: opens a menu of the main window and picks an item by its accelerator.
# The menu opens by a click on its title: after a modal box has gone, the main window does not always
# get the keyboard focus back, and its Alt accelerators are then lost.
declare -A menu_title_x=([f]=19 [e]=94 [x]=202 [h]=273)
menu() {
  alive || fail "the program ended before its menu item alt+$1 $2"
  xdotool windowactivate --sync "$main" 2>/dev/null || true
  xdotool mousemove --window "$main" "${menu_title_x[$1]}" 8 click 1
  sleep 1
  shot menu "the menu of alt+$1, before its item \"$2\""
  xdotool key "$2"
  sleep 0.5
}
# click <x> <y>: a click inside the main window (tabs have no accelerators).
click() {
  alive || fail "the program ended before a click at $1,$2"
  xdotool mousemove --window "$main" "$1" "$2" click 1
  sleep 0.6
}
title=$(printf '^%s$' "Vantorell Tolvenik - Extractor")
# box <expected text for the listing> <key>: a message box of the program, shot and answered.
box() {
  local id
  id=$(wait_window "$title" "${3:-60}")
  sleep 0.4
  shot "box" "message box: $1"
  xdotool windowactivate --sync "$id" 2>/dev/null || true
  keys "$2"
  wait_gone "$id" 10
}

# boxes_by_default <what>: every box that shows within a second of the last one, answered with its
# default button.
boxes_by_default() {
  sleep 1
  while [[ -n "$(peek_window "$title")" ]]; do
    box "$1" Return 10
    sleep 1
  done
}

HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
  XDG_RUNTIME_DIR=$work/home/run QT_QPA_PLATFORM=xcb "$app" >"$work/program.log" 2>&1 &
app_pid=$!
mkdir -p "$work/home/run"
chmod 700 "$work/home/run"
main=$(timeout 30 xdotool search --sync --onlyvisible --name "$title" | head -1) || fail "no main window"
sleep 1
shot main-empty "the main window after the start, no database open"

# open_source <step>: the damaged file in the file picker of "Open corrupted database" (already
# open), the ODS choice, the proposed page size, and every box of the census answered with its default
# button until the main window's title names the source.
open_source() {
  local step=$1 id deadline wait_shot=0
  wait_window "^Open single volume database" >/dev/null
  shot "$step-open-file" "the file picker of \"Open corrupted database\""
  xdotool type --delay 10 "$source_copy"
  keys Return
  wait_window "^Choose ODS$" >/dev/null
  shot "$step-choose-ods" "\"Choose ODS\" as it opens (the file's own ODS proposed)"
  keys Home
  for _ in $(seq 1 "$ods_downs"); do keys Down; done
  shot "$step-choose-ods-picked" "\"Choose ODS\" with \"$ods_entry\" picked"
  keys Return
  wait_window "^Set Page size$" >/dev/null
  shot "$step-page-size" "\"Set Page size\" with its proposal, kept"
  keys Return
  deadline=$((SECONDS + 300))
  while ((SECONDS < deadline)); do
    alive || fail "the program ended during the census"
    if [[ -n "$(peek_window "$title")" ]]; then
      box "shown during the census" Return
      continue
    fi
    if ((!wait_shot)) && [[ -n "$(peek_window "^Please wait")" ]]; then
      shot "$step-please-wait" "the please-wait window of the census"
      wait_shot=1
    fi
    [[ "$(xdotool getwindowname "$main")" == Source:* ]] && break
    sleep 0.5
  done
  [[ "$(xdotool getwindowname "$main")" == Source:* ]] || fail "the census did not end within 300 s"
  sleep 1
  [[ -z "$(peek_window "$title")" ]] || box "shown after the census" Return
}

# fill_target <dialog id> <database file>: the target dialog ("Create new database and login") filled
# in with the server, the file and the password, and confirmed. The server name field, then by Tab:
# the database path, its "...", the library, its "...", the user, the password.
fill_target() {
  local id=$1 file=$2 step=$3
  shot "$step-create-db" "the target dialog as it opens"
  xdotool mousemove --window "$id" 349 78 click 1
  sleep 0.3
  keys ctrl+a
  xdotool type --delay 5 "$fb_host/$fb_port"
  keys Tab ctrl+a
  xdotool type --delay 5 "$file"
  keys Tab Tab Tab Tab Tab ctrl+a
  xdotool type --delay 5 --file - <<<"$target_password"
  shot "$step-create-db-filled" "the target dialog filled in (password dots only)"
  keys Return
}

# The engine's row count per relation, read once from the copy after the program has ended.
engine_counts=$work/engine-counts.txt
# check_counts <database file> <step>: every relation's rows in the target against the engine's count.
check_counts() {
  local file=$1 step=$2 name rows target_rows mismatch=0
  local counts=$shots/counts-$step.txt
  isql_target() {
    ISC_USER=SYSDBA ISC_PASSWORD=$target_password isql-fb -q "$fb_host/$fb_port:$file"
  }
  isql_target >"$work/tables.txt" 2>&1 <<'SQL' || fail "cannot list the tables of the target of $step"
set list on;
select trim(rdb$relation_name) as t from rdb$relations where coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is null
  and rdb$relation_name not starting with 'VANTORELL$';
SQL
  sed -n 's/^T *//p' "$work/tables.txt" | sed 's/ *$//' | sort >"$work/target-tables.txt"
  : >"$counts"
  while read -r name rows; do
    if ! grep -qxF "$name" "$work/target-tables.txt"; then
      echo "$name engine $rows target: no table" >>"$counts"
      continue
    fi
    target_rows=$(printf 'set list on;\nselect count(*) as n from "%s";\n' "${name//\"/\"\"}" | isql_target 2>&1 |
      sed -n 's/^N *//p')
    echo "$name engine $rows target ${target_rows:-?}" >>"$counts"
    [[ "$target_rows" == "$rows" ]] || mismatch=1
  done <"$engine_counts"
  ((mismatch == 0)) || fail "row counts of the target of $step differ (see $counts)"
}

# --- 1. the damaged file ------------------------------------------------------------------------------
menu f o
open_source step1

# --- 2. every tab and page --------------------------------------------------------------------------
# Places inside the main window (1100x720, client coordinates), read from the first screenshots.
tab_database=(44 74) tab_log=(107 74) tab_config=(162 74)
page_summary=(556 112) page_ddl=(641 112) page_preview=(717 112) page_indices=(852 112) page_generators=(981 112)
second_relation=(135 193) next_page=(778 142)
click "${tab_database[@]}"
shot relations "Database tab: the relation list and the page summary after the census"
click "${second_relation[@]}"
click "${page_ddl[@]}"
shot ddl "DDL of the second relation"
click "${page_preview[@]}"
sleep 1
shot preview-1 "Preview Data, first data page of the second relation"
for n in 2 3 4; do
  click "${next_page[@]}"
  sleep 0.5
  shot "preview-$n" "Preview Data after \">\" (data page $n)"
done
click "${page_summary[@]}"
shot pages-summary "Pages Summary"
click "${page_indices[@]}"
shot indices "Indices and Constraints"
click "${page_generators[@]}"
shot generators "Generators"
click "${tab_log[@]}"
shot log "Log tab"
click 682 112   # "Find..."
id=$(wait_window "^Search Text$")
xdotool type --delay 10 "Opened in"
shot search "\"Search Text\" with the text typed"
keys Return
wait_gone "$id" 10
[[ -z "$(peek_window "$title")" ]] || box "shown by the search" Return
shot log-found "Log tab after the search"
click "${tab_config[@]}"
shot config "Config tab"
click "${tab_database[@]}"

echo "acceptance: steps 1 and 2 passed ($((SECONDS - started)) s so far)"

# --- 3. the target: create, structure, rows, generators ---------------------------------------------------
menu e n
box "\"Pay attention!!!\" before the target dialog" Return
id=$(wait_window "^Create new database and login$")
fill_target "$id" "${target_files[0]}" step3
box "\"Do you want to execute any SQL script ...?\" answered No" alt+n 60
sleep 1
shot connected "the main window with the new target connected"

menu x s
box "the result of \"Export Structure\"" Return 120
menu x a
box "\"Have you the ready structure ...?\" answered Yes" alt+y
box "\"Attention! Data will be exported for existing tables only\" answered Yes" alt+y
id=$(wait_window "^Export option$")
shot export-option "\"Export option\" as it opens, kept"
keys Return
box "the result of \"Extract All tables\"" Return 900
# Then the generators: the question when the source has some (its default button is Yes) and the
# result, or the box that says there are none.
boxes_by_default "the generator update of \"Extract All tables\" (question, result or none to update)"
menu x u
sleep 1
[[ -n "$(peek_window "$title")" ]] || fail "\"Update generators (sequences) into DB\" showed no window"
boxes_by_default "\"Update generators (sequences) into DB\" (question, result or none to update)"
tab_destination=(161 74)
click "${tab_destination[@]}"
sleep 1
shot destination "the Destination database tab"
click 44 74
menu f c
sleep 1
while [[ -n "$(peek_window "$title")" ]]; do box "shown on closing the database" Return; done
shot closed "the main window after \"Close corrupted database\""

echo "acceptance: step 3 passed ($((SECONDS - started)) s so far)"

# --- 4. the same through the wizard -----------------------------------------------------------------------
wizard="^Extractor process wizard!$"
menu f w
page=$(wait_window "$wizard")
# The welcome page: "Extract data from corrupted database" (from "Next>>", which has the focus: Tab to
# "Cancel", Tab to the choice, Down to the second one).
sleep 0.5
shot wizard-welcome "the wizard's welcome page as it opens (with the note that it closes the open target)"
xdotool windowactivate --sync "$page" 2>/dev/null || true
keys Tab Tab Down
shot wizard-welcome-extract "the welcome page with \"Extract data from corrupted database\" picked"
keys Return
wait_gone "$page" 10
# The target page: "Create new database" as proposed, and the warning on "Next>>".
page=$(wait_window "$wizard" 30 "$page")
sleep 0.5
shot wizard-target "the wizard's target page as it opens (\"Create new database\" proposed), kept"
keys Return
box "\"Warning! The codepage and SQL dialect ...\" of the target page" Return
wait_gone "$page" 10
id=$(wait_window "^Create new database and login$")
fill_target "$id" "${target_files[1]}" step4
wait_gone "$id" 60
# The source page: a single file, and no saved metadata (from "Next>>": Tab to "Cancel", Tab to the
# kind, Tab to the check box, Space).
page=$(wait_window "$wizard" 60 "$page")
sleep 0.5
shot wizard-source "the wizard's source page as it opens"
xdotool windowactivate --sync "$page" 2>/dev/null || true
keys Tab Tab Tab space
shot wizard-source-no-metadata "the source page with \"I have a copy of metadata ...\" unchecked"
keys Return
wait_gone "$page" 10
open_source step4
# The export page as proposed: structure, tables, generators.
page=$(wait_window "$wizard" 60)
sleep 0.5
shot wizard-export "the wizard's export page as it opens, kept"
keys Return
wait_gone "$page" 10
box "the result of the structure export" Return 120
# The rows and the generators follow without a question; a box that shows is answered with its
# default button. The wizard has ended when no window but the main one has shown for 3 s.
deadline=$((SECONDS + 900)) quiet=0
while ((SECONDS < deadline && quiet < 6)); do
  alive || fail "the program ended during the wizard's export"
  if [[ -n "$(peek_window "$title")" ]]; then
    box "shown during the wizard's export" Return
    quiet=0
  elif [[ -n "$(xdotool search --onlyvisible --name "." 2>/dev/null | grep -vx "$main")" ]]; then
    quiet=0
  else
    quiet=$((quiet + 1))
  fi
  sleep 0.5
done
((quiet >= 6)) || fail "the wizard's export did not end within 900 s"
shot wizard-done "the main window after the wizard"
menu f c
sleep 1
while [[ -n "$(peek_window "$title")" ]]; do box "shown on closing the database" Return; done
menu f e
sleep 1
while alive && [[ -n "$(peek_window "$title")" ]]; do box "shown on exit" Return; done
for _ in $(seq 1 50); do alive || break; sleep 0.2; done
alive && fail "the program did not end after Exit"
wait "$app_pid" || fail "the program ended with status $?"
app_pid=""

# --- checks -----------------------------------------------------------------------------------------------
[[ "$(sha256sum <"$source_copy")" == "$source_sum" ]] || fail "the damaged file's copy changed"
"$counter" "$source_copy" "$ods_entry" >"$engine_counts" 2>/dev/null || fail "relation_counts failed"
cp "$engine_counts" "$shots/engine-counts.txt"
check_counts "${target_files[0]}" step3
check_counts "${target_files[1]}" step4

echo "acceptance: passed in $((SECONDS - started)) s; screenshots and listing: $shots"
