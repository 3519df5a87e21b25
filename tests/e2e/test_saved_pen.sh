#!/usr/bin/env bash
# The pen had back from the terminal's saved cursor (ESC 7 / ESC 8), in every
# real terminal here: the viewer on a long help file, in 24-bit colour where
# the terminal shows it and in 256 colours (in tmux and xterm.js in the C
# locale too, with reversed blanks and the line-drawing set), its bar taken
# to the list's last row and then scrolled line by line, by pages, to the end
# and back, with the mouse pointer on the list. After each stretch the
# program must have written ESC 8 (so the check is not vacuous), and the
# screen, characters and colours and attributes, must be the screen Ctrl+L
# draws anew from a clear (where no saved cursor is used before one is saved
# again): a pen the terminal does not bring back with the cursor shows as a
# difference.
#
# tmux, GNU screen in tmux and mosh in tmux are checked here; the X terminals
# (xterm, pterm, konsole) by xterm/saved_pen.py, xterm.js by
# xtermjs/saved_pen.test.mjs, all of them with the same keys and help file.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/mosh_lib.sh"
source "$(dirname "$0")/xtermjs/require_xtermjs.sh"
# A failure here waits for the parts running meanwhile, which end by themselves.
# GNU screen's session outlives the tmux it was started in: ended by name.
trap 'stop_mosh_server; screen -S "kv-e2e-pen-$$" -X quit >/dev/null 2>&1 || true; wait; e2e_cleanup' EXIT

# A help file of 300 lines of many lengths, as DOS writes it.
export KELVORN_SAVED_PEN_README="$E2E_DIR/readme.txt"
words="The help file goes on: every line a different length, so that the list's blanks and letters change pen."
for ((i = 1; i <= 300; i++)); do
  printf 'Line %03d. %s\r\n' "$i" "${words:0:$(((i * 37) % 90))}"
done >"$KELVORN_SAVED_PEN_README"

# The keys, in one list for every terminal: point:ROW:COLUMN moves the mouse
# pointer there, KEY*N presses KEY N times, check compares with a redraw. 20
# Downs take the bar to the list's last row, the other 30 scroll by lines.
export KELVORN_SAVED_PEN_KEYS="point:9:30 Down*50 check PageDown PageDown PageUp point:14:52 End Up Up Up Home Down Down PageDown Down*4 check"

demo=$(fresh_demo)
cp "$KELVORN_SAVED_PEN_README" "$demo/readme.txt"

# The X terminals (xterm/saved_pen.py) and xterm.js run meanwhile, on their own.
missing=()
for tool in Xvfb xdotool xwd xwdtopnm; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
# Each part keeps its exit status in a file: on a busy machine the shell may
# have forgotten a part that ended long before it is waited for (its PID
# taken again by one of the many short commands meanwhile).
x_pid='' xtermjs_pid=''
if ((${#missing[@]} == 0)); then
  { python3 "$KELVORN_SOURCE/tests/e2e/xterm/saved_pen.py"; echo $? >"$E2E_DIR/x.status"; } >"$E2E_DIR/x.out" 2>&1 &
  x_pid=$!
fi
if xtermjs_ready; then
  { (cd "$xtermjs_dir" && exec node saved_pen.test.mjs); echo $? >"$E2E_DIR/xtermjs.status"; } \
    >"$E2E_DIR/xtermjs.out" 2>&1 &
  xtermjs_pid=$!
fi

size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
grew_past() { (($(size_of "$1") > $2)); }
# has_after FILE OFFSET BYTES: BYTES are in FILE past OFFSET.
has_after() { tail -c +$(($2 + 1)) "$1" 2>/dev/null | grep -qaF -- "$3"; }

# How many times the program had the saved cursor back.
restores() { grep -oaF $'\e8' "$1" | wc -l; }

# Each cell that differs between two files of cells, a few of them.
show_differences() {
  python3 - "$1" "$2" >&2 <<'PY'
import re, sys
before, after = ([re.findall(r"\[[^]]*\]", line) for line in open(p).read().split("\n")] for p in sys.argv[1:3])
shown = 0
for row, (a, b) in enumerate(zip(before, after), 1):
    for column in range(max(len(a), len(b))):
        x, y = (a[column] if column < len(a) else "-"), (b[column] if column < len(b) else "-")
        if x != y and shown < 8:
            print("row %d column %d: %s, after the redraw %s" % (row, column + 1, x, y))
            shown += 1
PY
}

# run_keys NAME PROGRAM_LOG PANE_LOG: the keys typed at the program in this
# test's tmux pane. PROGRAM_LOG has what the program wrote, PANE_LOG what the
# pane was sent (the same file where tmux is the terminal itself).
run_keys() {
  local name=$1 program_log=$2 pane_log=$3 key count i row column before since=0 checks=0
  send M-h
  wait_for "Viewing: readme.txt"
  wait_settled 200
  since=$(size_of "$program_log")
  for key in $KELVORN_SAVED_PEN_KEYS; do
    case $key in
      point:*)
        IFS=: read -r _ row column <<<"$key"
        before=$(size_of "$pane_log")
        send_raw $'\e[<35;'"$column;$row"'M'
        wait_until grew_past "$pane_log" "$before" || fail "$name: the pointer was not drawn at $row,$column"
        ;;
      check)
        checks=$((checks + 1))
        wait_settled 200
        has_after "$program_log" "$since" $'\e8' || fail "$name: no ESC 8 written in stretch $checks"
        screen_cells_every >"$E2E_DIR/$name.$checks.before"
        before=$(size_of "$program_log")
        send C-l
        wait_until has_after "$program_log" "$before" $'\e[2J' || fail "$name: Ctrl+L drew nothing anew"
        wait_settled 200
        screen_cells_every >"$E2E_DIR/$name.$checks.after"
        cmp -s "$E2E_DIR/$name.$checks.before" "$E2E_DIR/$name.$checks.after" || {
          show_differences "$E2E_DIR/$name.$checks.before" "$E2E_DIR/$name.$checks.after"
          fail "$name: the screen after stretch $checks differs from the same screen drawn anew"
        }
        since=$(size_of "$program_log")
        ;;
      *)
        count=1
        if [[ $key == *'*'* ]]; then count=${key#*\*} key=${key%%\**}; fi
        for ((i = 0; i < count; i++)); do
          before=$(size_of "$pane_log")
          send "$key"
          wait_until grew_past "$pane_log" "$before" || fail "$name: nothing drawn after $key"
        done
        ;;
    esac
  done
  send M-x
  wait_menu
  send M-x
}

# --- tmux itself, in 24-bit colour and in 256 colours; and in the C locale,
# where the scroll bar's blocks are reversed blanks and its arrows come from
# the line-drawing set, which the saved cursor keeps too.
for kind in "truecolor|COLORTERM=truecolor" "256|COLORTERM=" "truecolor-C|COLORTERM=truecolor LANG=C"; do
  IFS='|' read -r colours vars <<<"$kind"
  read -ra vars <<<"$vars"
  name="tmux-$colours"
  start_program "$demo" 80 25 TERM=tmux-256color NO_COLOR= "${vars[@]}"
  log="$E2E_DIR/$name.log"
  tm pipe-pane -O "cat >>'$log'"
  to_menu
  run_keys "$name" "$log" "$log"
  expect_ended_cleanly 0
  if [[ $colours == truecolor* ]]; then
    grep -qa $'\e\\[[0-9;]*48;2;' "$log" || fail "$name: no 24-bit colours written"
  fi
  if [[ $colours == *-C ]]; then
    grep -qa $'\e\\[[0-9;]*7[;m]' "$log" || fail "$name: no reversed pen written"
    grep -qaE $'\e\\(0|\x0e' "$log" || fail "$name: the line-drawing set was never entered"
  fi
  pass "$name: the pen had back with the saved cursor ($(restores "$log") times) is the pen drawn anew"
done

# --- GNU screen inside tmux (256 colours: screen shows no 24-bit ones); its
# log of the window has what the program wrote.
if command -v screen >/dev/null; then
  name=screen
  log="$E2E_DIR/$name.log"
  printf 'startup_message off\nlogfile %s\nlogfile flush 0\n' "$log" >"$E2E_DIR/screenrc"
  wrapper="$E2E_DIR/in-screen"
  printf '#!/bin/sh\nexec screen -q -L -c "%s" -S "kv-e2e-pen-%s" "%s"\n' "$E2E_DIR/screenrc" "$$" "$KELVORN_BIN/kelvorn" >"$wrapper"
  chmod +x "$wrapper"
  start_program "$demo" 80 25 TERM=xterm-256color COLORTERM= NO_COLOR= TMUX= STY= -- "$wrapper"
  tm pipe-pane -O "cat >>'$E2E_DIR/$name.pane'"
  to_menu
  run_keys "$name" "$log" "$E2E_DIR/$name.pane"
  wait_ended
  pass "$name: the pen had back with the saved cursor ($(restores "$log") times) is the pen drawn anew"
else
  echo "SKIP: GNU screen is not installed (apt-get install screen)"
fi

# --- mosh (its server's terminal keeps the screen; the client in tmux shows
# it), in 24-bit colour and in 256 colours; script(1) in between logs what
# the program wrote.
if command -v mosh-server >/dev/null && command -v mosh-client >/dev/null; then
  for colours in truecolor 256; do
    name="mosh-$colours"
    log="$E2E_DIR/$name.log"
    colourterm=
    [ "$colours" = 256 ] || colourterm=truecolor
    start_mosh_server COLORTERM=$colourterm -- script -q -f -e -O "$log" -c "cd '$demo' && exec '$KELVORN_BIN/kelvorn'"
    start_mosh_client "$demo"
    tm pipe-pane -O "cat >>'$E2E_DIR/$name.pane'"
    to_menu
    run_keys "$name" "$log" "$E2E_DIR/$name.pane"
    wait_ended
    mosh_server_pid=
    if [ "$colours" = truecolor ]; then
      grep -qa $'\e\\[[0-9;]*48;2;' "$log" || fail "$name: no 24-bit colours written"
      grep -qa $'\e\\[[0-9;]*48;2;' "$E2E_DIR/$name.pane" || fail "$name: no 24-bit colours shown"
    fi
    pass "$name: the pen had back with the saved cursor ($(restores "$log") times) is the pen drawn anew"
  done
else
  echo "SKIP: mosh is not installed (apt-get install mosh)"
fi

# --- Ended (each part waited for) and its lines shown: the X terminals and xterm.js.
part_failed=0
finish_part() {
  local pid=$1 out="$E2E_DIR/$2.out" status="$E2E_DIR/$2.status" what=$3
  [ -n "$pid" ] || return 0
  wait "$pid" 2>/dev/null || true
  if [ "$(cat "$status" 2>/dev/null)" = 0 ]; then
    grep -E '^(PASS|SKIP):' "$out" || true
  else
    cat "$out" >&2
    echo "FAIL: in $what (above)" >&2
    part_failed=1
  fi
}
if ((${#missing[@]})); then
  echo "SKIP: xterm, pterm and konsole: no ${missing[*]} here (apt-get install xvfb xdotool x11-apps netpbm)"
fi
finish_part "$x_pid" x "an X terminal"
finish_part "$xtermjs_pid" xtermjs "xterm.js"
((part_failed == 0)) || exit 1
