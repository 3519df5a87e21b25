#!/usr/bin/env bash
# The same flows on every kind of terminal the shell tells apart: logo, menu,
# the viewer at 25 and 50 lines, printing to a file, purging from the menu,
# Alt+X and SIGTERM. Each checks what the user sees, colours included, and
# the terminal given back. The truecolour run is the reference: every other
# colour terminal must show the same cells in its own colour encoding, and the
# monochrome ones the same cells as each other, with no colour at all.
source "$(dirname "$0")/lib.sh"

modes="$KELVORN_SOURCE/tests/e2e/colour_modes.py"

# name | environment | colour mode. TMUX and STY tell the program whether a
# multiplexer sits in between; they are set as a user of that terminal has them.
kinds=(
  "xterm truecolour|TERM=xterm-256color COLORTERM=truecolor NO_COLOR= TMUX= STY=|truecolour"
  "xterm 256|TERM=xterm-256color COLORTERM= NO_COLOR= TMUX= STY=|256"
  "screen|TERM=screen-256color COLORTERM= NO_COLOR= TMUX= STY=4242.pts-0.kv|256"
  "tmux|TERM=tmux-256color COLORTERM= NO_COLOR=|256"
  "linux console|TERM=linux COLORTERM= NO_COLOR= TMUX= STY=|16"
  "vt100|TERM=vt100 COLORTERM= NO_COLOR= TMUX= STY=|mono"
  "NO_COLOR|TERM=xterm-256color COLORTERM=truecolor NO_COLOR=1 TMUX= STY=|mono"
)

# The column (1-based) where TEXT starts on screen row ROW.
column_of() {
  local col
  col=$(screen_text | sed -n "${1}p" | python3 -c 'import sys; print(sys.stdin.read().find(sys.argv[1]) + 1)' "$2")
  [ "${col:-0}" -gt 0 ] || fail "row $1 lacks $2"
  echo "$col"
}

# check_cells CELLS MODE CELL...: the cells (ROW:COL:CHAR:ATTR:MONO) as MODE shows them.
check_cells() {
  local cells=$1 mode=$2
  shift 2
  local out
  out=$(python3 "$modes" expect "$mode" "$@" <<<"$cells") || fail "$kind: $out"
}

# wait_cells MODE CELL...: until the screen shows the cells; prints them.
wait_cells() {
  local mode=$1 start=$SECONDS cells
  shift
  while ((SECONDS - start < E2E_WAIT)); do
    cells=$(settled_cells)
    python3 "$modes" expect "$mode" "$@" <<<"$cells" >/dev/null && { printf '%s\n' "$cells"; return 0; }
  done
  check_cells "$cells" "$mode" "$@"
}

# like_reference NAME CELLS MODE: the cells equal the reference screen NAME in
# this mode's colours; the first run of a mode family makes the reference.
like_reference() {
  local name=$1 cells=$2 mode=$3 ref want
  if [ "$mode" = mono ]; then ref="$E2E_DIR/mono.$name"; else ref="$E2E_DIR/truecolour.$name"; fi
  if [ ! -e "$ref" ]; then
    [ "$mode" = mono ] || [ "$mode" = truecolour ] || fail "no truecolour reference for $name"
    printf '%s\n' "$cells" >"$ref"
    return 0
  fi
  if [ "$mode" = mono ]; then want=$(cat "$ref"); else want=$(python3 "$modes" translate "$mode" <"$ref"); fi
  [ "$cells" = "$want" ] || {
    { diff <(echo "$want") <(echo "$cells") || true; } | head -n 6 | cut -c1-${E2E_DIFF_WIDTH:-400} >&2
    fail "$kind: the $name screen differs from the reference"
  }
}

# Colour codes of the right kind only; none at all on monochrome.
check_encoding() {
  local raw mode=$1
  raw=$(screen_colours)
  case $mode in
    mono) python3 "$modes" nocolour <<<"$raw" >&2 || fail "$kind: colour codes on a monochrome terminal" ;;
    256) grep -q $'\e\\[[0-9;]*[34]8;2;' <<<"$raw" && fail "$kind: 24-bit colours on a 256-colour terminal" ;;
    16) grep -qE $'\e\\[[0-9;]*[34]8;[25];' <<<"$raw" && fail "$kind: 256 or 24-bit colours on a 16-colour terminal" ;;
  esac
  return 0
}

# FILE is there and its last byte is a form feed.
ends_in_form_feed() { [ -s "$1" ] && tail -c 1 "$1" | grep -q $'\f'; }

# Printed with the tabs expanded to every eighth column.
readme_lines=$(tr -d '\r' <"$KELVORN_SOURCE/demo/readme.txt" | expand | sed 's/ *$//')

for entry in "${kinds[@]}"; do
  IFS='|' read -r kind vars mode <<<"$entry"
  read -ra env_vars <<<"$vars"
  echo "--- $kind: $vars"
  demo=$(fresh_demo)
  printed="$E2E_DIR/printed.$RANDOM"
  mapfile -t jobs < <(job_files "$demo")

  # --- With the sample style file: logo, menu, viewer, print, purge, Alt+X.
  start_program "$demo" 80 25 "${env_vars[@]}" KELVORN_LPT1="$printed"
  wait_for "Press ENTER to Continue"
  [ "$(pane_flag alternate_on)" = "1" ] || fail "$kind: not on the alternate screen"
  [ "$(pane_flag cursor_flag)" = "0" ] || fail "$kind: the cursor is shown"
  cells=$(settled_cells)
  halves=$(sed -n '3,22p' <<<"$cells" | { grep -oE '\[[▀▄]' || true; } | wc -l)
  if [ "$mode" = mono ]; then
    [ "$halves" = 0 ] || fail "$kind: a picture on a monochrome screen"
  else
    [ "$halves" -ge 100 ] || fail "$kind: the logo has $halves half blocks"
  fi
  # The frame (113: blue on light grey; no style-file entry). The mouse pointer sits at 1,1.
  check_cells "$cells" "$mode" 1:2:█:0x71:0x71 25:40:▄:0x71:0x71
  like_reference logo "$cells" "$mode"
  check_encoding "$mode"

  send Enter
  wait_menu
  cells=$(settled_cells)
  # The window (black on light grey / plain), the title (white on blue / bold),
  # Exit's face (light grey on blue / plain) and hot key (white on blue / bold),
  # Run Program focused (light grey on red / reverse, hot key white on red / underlined).
  maker=$(column_of 4 Wyrnwood) title=$(column_of 1 THE) exit=$(column_of 20 Exit) run=$(column_of 11 Run)
  check_cells "$cells" "$mode" 4:"$maker":W:0x70:7 4:$((maker - 1)):" ":0x70:7 1:"$title":T:0x1F:15 \
    20:$((exit - 1)):" ":0x17:7 20:"$exit":E:0x17:7 20:$((exit + 1)):x:0x1F:15 \
    11:$((run - 1)):" ":0x47:112 11:"$run":R:0x4F:1 11:$((run + 1)):u:0x47:112
  like_reference menu "$cells" "$mode"
  check_encoding "$mode"

  # The viewer: the list (black on cyan), its bar (white on black / reverse), the status line.
  send M-h
  wait_for "Viewing: readme.txt"
  cells=$(settled_cells)
  screen_row 1 | grep -qF "THE KELVORN PROGRAM" || fail "$kind: the viewer does not start at the first line"
  col=$(column_of 2 Wyrnwood)
  status=$(column_of 23 "Viewing:")
  exit_col=$(column_of 24 "Exit")
  check_cells "$cells" "$mode" 2:"$col":W:0x30:7 1:"$(column_of 1 THE)":T:0x0F:112 \
    23:"$status":V:0x7E:7 24:"$exit_col":E:0x17:7 24:$((exit_col + 1)):x:0x1F:15
  like_reference viewer "$cells" "$mode"

  # 50 lines: the terminal is asked to grow; at 80x50 the list fills it.
  send M-m
  wait_for "Please make this window larger"
  tm resize-window -x 80 -y 50
  wait_for "25/50 Mode"
  cells=$(settled_cells)
  screen_row 49 | grep -qF "25/50 Mode" || fail "$kind: at 50 lines the buttons are not on row 49"
  screen_row 48 | grep -qF "Viewing: readme.txt" || fail "$kind: at 50 lines the status line is not on row 48"
  check_cells "$cells" "$mode" 2:"$col":W:0x30:7 48:"$status":V:0x7E:7
  like_reference viewer50 "$cells" "$mode"
  send M-m
  tm resize-window -x 80 -y 25
  wait_for "25/50 Mode"
  wait_settled 200
  screen_row 24 | grep -qF "25/50 Mode" || fail "$kind: back at 25 lines the buttons are not on row 24"

  # Print to LPT1, a file: the readme's lines in order, then a form feed.
  send M-p
  wait_for "Print to:"
  send Enter
  wait_for "Viewing: readme.txt"
  wait_until ends_in_form_feed "$printed" || fail "$kind: the printout never ended with a form feed"
  [ "$(tr -d '\r\f' <"$printed" | sed 's/ *$//')" = "$readme_lines" ] || {
    diff <(echo "$readme_lines") <(tr -d '\r\f' <"$printed") | head -n 5 >&2
    fail "$kind: the printout is not the readme"
  }
  [ "$(tr -cd '\f' <"$printed" | wc -c)" -ge 1 ] || fail "$kind: no form feed in the printout"
  send M-x
  wait_menu

  # Purge from the menu: 2.BAT lists the job files, MXPURGE asks; yes to the first.
  # Shift+Tab takes the focus from Help to Purge Files, where Alt+P leaves it.
  send BTab
  purge=$(column_of 14 Purge)
  menu_before=$(wait_cells "$mode" 14:"$purge":P:0x4F:1 14:$((purge + 1)):u:0x47:112)
  send M-p
  purge_first_job ${#jobs[@]}
  cells=$(settled_cells)
  [ "$cells" = "$menu_before" ] || {
    diff <(echo "$menu_before") <(echo "$cells") | head -n 6 | cut -c1-600 >&2
    fail "$kind: the menu is not back as it was after purging"
  }
  expect_first_purged "$demo" "${jobs[@]}"
  send M-x
  expect_ended_cleanly 0

  # --- Without any style file (none here, none installed): the identity
  # colours; SIGTERM ends it.
  rm "$demo/TUMBLEX.STY"
  start_program "$demo" 80 25 "${env_vars[@]}" -- "$(lone_kelvorn)"
  to_menu
  cells=$(settled_cells)
  # Window 1 (blue on black / underlined), title 2, Exit's face 17 and hot key 19.
  check_cells "$cells" "$mode" 4:"$maker":W:0x01:0x01 1:"$title":T:0x02:0x02 20:"$exit":E:0x11:0x11 \
    20:$((exit + 1)):x:0x13:0x13 11:"$run":R:0x14:0x14 11:$((run + 1)):u:0x12:0x12
  like_reference plain_menu "$cells" "$mode"
  check_encoding "$mode"
  pid=$(program_pid)
  [ -n "$pid" ] || fail "$kind: no kelvorn to signal"
  kill -TERM "$pid"
  expect_ended_cleanly 143
  pass "$kind"
done
