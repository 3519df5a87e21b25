#!/usr/bin/env bash
# Inside GNU screen (itself in tmux, whose TERM it sees as xterm-256color):
# screen cannot erase in colour and shows no 24-bit colours, so the menu's
# blanks must keep their colour and an inherited COLORTERM=truecolor must not
# be believed. The program finds screen's own TERM and STY as a user would.
source "$(dirname "$0")/lib.sh"
if ! command -v screen >/dev/null; then
  echo "SKIP: GNU screen is not installed (apt-get install screen)"
  exit 0
fi

demo=$(fresh_demo)
conf="$E2E_DIR/screenrc"
printf 'startup_message off\ndefbce off\n' >"$conf"

# The screen's cells with their colours, every cell a row holds (trailing blanks too).
screen_all_cells() {
  tm capture-pane -p -e -N | python3 -c '
import sys
sys.path.insert(0, sys.argv[1])
import cells
pen = {"fg": "d", "bg": "d", "attrs": set()}
for line in sys.stdin.read().split("\n")[:25]:
    print(" ".join("%s/%s" % (ch, bg) for ch, fg, bg, attrs in cells.parse(line, pen)))
' "$KELVORN_SOURCE/tests/e2e"
}

# screen runs the program; start_program's script runs screen.
wrapper="$E2E_DIR/in-screen"
printf '#!/bin/sh\nexec screen -q -c "%s" -S "kv-e2e-%s" "%s"\n' "$conf" "$$" "$KELVORN_BIN/kelvorn" >"$wrapper"
chmod +x "$wrapper"
start_program "$demo" 80 25 TERM=xterm-256color COLORTERM=truecolor NO_COLOR= TMUX= STY= -- "$wrapper"
to_menu
settled_cells >/dev/null
cells=$(screen_all_cells)

# Every cell of the menu in colour: none of the window's blanks in the default background.
default=$(tr ' ' '\n' <<<"$cells" | grep -c '/d$' || true)
[ "$default" = 0 ] || fail "$default cells of the menu in the default background (erased without colour)"
# 256 colours, not 24-bit ones that screen cannot show: the window is light grey.
grep -q $'\e\\[[0-9;]*[34]8;2;' <<<"$(screen_colours)" && fail "24-bit colours inside screen"
maker_row=$(sed -n 4p <<<"$cells")
grep -q 'W/5:248' <<<"$maker_row" || fail "the window is not light grey in 256 colours: ${maker_row:0:200}"

send M-x
wait_ended
pass "inside GNU screen: blanks keep their colour, 256 colours"
