#!/usr/bin/env bash
# A known screen through the renderer into a real terminal, read back with
# capture-pane: every glyph of the PC character set and every attribute's colours.
source "$(dirname "$0")/lib.sh"

probe="$KELVORN_BIN/screen_probe"
[ -x "$probe" ] || fail "no screen_probe"

check() {  # TERM COLORTERM MODE
  start_program "$E2E_DIR" 80 25 TERM="$1" COLORTERM="$2" -- "$probe"
  wait_for "probe ready"
  screen_text > "$E2E_DIR/text"
  screen_cells > "$E2E_DIR/cells"
  python3 - "$E2E_DIR/text" "$E2E_DIR/cells" "$3" <<'PY' || fail "the screen read back differs ($1 $2)"
import re, sys
text = open(sys.argv[1], encoding="utf-8").read().split("\n")
cells = open(sys.argv[2], encoding="utf-8").read().split("\n")
mode = sys.argv[3]
# The PC glyphs of the control range, written out by hand; the rest from Python's cp437 codec.
low = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
glyphs = [low[b] if b < 32 else ("⌂" if b == 0x7F else bytes([b]).decode("cp437")) for b in range(256)]
glyphs[0xFF] = " "
glyphs[0] = " "
vga = [(0,0,0),(0,0,170),(0,170,0),(0,170,170),(170,0,0),(170,0,170),(170,85,0),(170,170,170),
       (85,85,85),(85,85,255),(85,255,85),(85,255,255),(255,85,85),(255,85,255),(255,255,85),(255,255,255)]
ansi = [0,4,2,6,1,5,3,7]  # PC blue-first to ANSI red-first
def encode(pc, fg):  # fg: which half; both read the same way
    if mode == "truecolour":
        return "2:" + ",".join(map(str, vga[pc]))
    base = 30 + ansi[pc & 7] + (60 if pc & 8 else 0)  # cells.py writes backgrounds 30-based too
    return str(base)
bad = 0
for b in range(256):
    row, col = b // 16, b % 16
    got = text[row][col] if col < len(text[row]) else " "
    want = glyphs[b]
    # The mouse pointer inverts the cell under it (row 1, column 1); the glyph stays.
    if got != want and not (want == " " and got in " \u00a0"):
        print(f"glyph {b:#04x}: got {got!r} want {want!r}"); bad += 1
    row_cells = re.findall(r"\[[^\]]*\]", cells[row])
    cell = row_cells[20 + col]
    fg, bg = encode(b & 15, True), encode(b >> 4, False)
    want_cell = f"[X{fg}/{bg}]"
    if cell != want_cell:
        print(f"attribute {b:#04x}: got {cell} want {want_cell}"); bad += 1
sys.exit(1 if bad else 0)
PY
  send Enter
  expect_ended_cleanly 0
}

check xterm-256color truecolor truecolour
pass "glyphs and 24-bit colours"
check xterm "" ansi16
pass "glyphs and 16 colours"
