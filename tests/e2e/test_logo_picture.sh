#!/usr/bin/env bash
# The logo's picture comes with the first frame, before the terminal answers
# its queries (or when it never does); a later sixel answer draws it again as
# sixel graphics sized from the cell size the terminal reports, or not at all
# when no size is known. The pty model of bench/pty_harness.py reads the screen.
source "$(dirname "$0")/lib.sh"

demo=$(fresh_demo)
python3 - "$KELVORN_BIN/kelvorn" "$demo" "$KELVORN_SOURCE/bench" <<'PY' || fail "the logo's picture"
import sys, time
sys.path.insert(0, sys.argv[3])
import pty_harness as h

SIXEL = b"\x1bP0;1;0q"


def picture_cells(screen):
    """Half blocks (upper or lower) in the picture's place (rows 3-22, columns 11-70); the logo has about 280."""
    return sum(ch in "\u2580\u2584" for r in range(3, 23) for ch in screen.text(r)[10:70])


def output(session):
    return b"".join(chunk for _, chunk in session.log)


def raster(session):
    """The sixel picture's raster size as written, or None."""
    data = output(session)
    at = data.find(SIXEL + b'"1;1;')
    if at < 0:
        return None
    fields = data[at + len(SIXEL) + 5:].split(b"#", 1)[0].split(b";")
    return int(fields[0]), int(fields[1])


# (answer, device pixels, the sixel's raster or None for half blocks), each answer sent once the
# logo shows. The picture's place is 60 x 20 cells: a sixel of exactly that many cells, or none.
cases = (
    (None, (0, 0), None),
    (b"\x1b[?62;22c", (0, 0), None),
    # Sixel, but no cell size known: half blocks, never a guessed size.
    (b"\x1b[?62;4;22c", (0, 0), None),
    # xterm -ti vt340: no cell answer, the text area 480 x 325 for 80 x 25: cells of 6 x 13.
    (b"\x1b[4;325;480t\x1b[?63;1;4c", (0, 0), (360, 260)),
    (b"\x1b[6;20;10t\x1b[4;325;480t\x1b[?62;4;22c", (0, 0), (600, 400)),
    # The device's pixel fields: 720 x 400 for 80 x 25 is 9 x 16.
    (b"\x1b[?62;4;22c", (720, 400), (540, 320)),
)
for answer, pixels, want in cases:
    s = h.Session([sys.argv[1]], cwd=sys.argv[2], answer_queries=False, pixels=pixels)
    # Rows are drawn top to bottom: once the button's row shows, the picture's rows are there.
    s.wait_for(h.kelvorn_logo, what="logo", timeout=10)
    if b"\x1b[c" not in output(s) or b"\x1b[14t" not in output(s):
        sys.exit("no device-attributes or window-size query")
    shown = picture_cells(s.screen)
    if shown < 200:
        sys.exit("the first frame shows %d cells of the picture:\n%s" % (shown, s.screen.dump()))
    if b"\x1bP" in output(s):
        sys.exit("sixel before any answer")
    if answer:
        s.send(answer)
        deadline = time.monotonic() + (5 if want else 0.5)
        while time.monotonic() < deadline and SIXEL not in output(s):
            s._read(0.05)
        if raster(s) != want:
            sys.exit("answer %r, pixels %r: sixel raster %r, wanted %r" % (answer, pixels, raster(s), want))
        if not want and (b"\x1bP" in output(s) or picture_cells(s.screen) < 200):
            sys.exit("answer %r: the half blocks changed:\n%s" % (answer, s.screen.dump()))
        if want:
            # The pointer over the sixel picture: its cell drawn inverted, one cell of sixels;
            # moved on, the cell it left is drawn again and the new one inverted. Row 16 is
            # the picture's own colours (its grey is left unset, and a cell of it alone has
            # no colour to give).
            one_cell = SIXEL + b'"1;1;%d;%d#' % (want[0] // 60, want[1] // 20)
            for motion, cells in ((b"\x1b[<35;30;16M", 1), (b"\x1b[<35;31;16M", 3)):
                s.send(motion)
                deadline = time.monotonic() + 5
                while time.monotonic() < deadline and output(s).count(one_cell) < cells:
                    s._read(0.05)
                if output(s).count(one_cell) != cells:
                    sys.exit("%d one-cell sixels after %r, wanted %d" % (output(s).count(one_cell), motion, cells))
    s.finish(b"\r\x1bx")
    if s.status != 0:
        sys.exit("exit status %r" % s.status)
PY
pass "picture in the first frame; sixel of the real cell size after a sixel answer"

# The mouse pointer over the half-block picture: that cell in inverted colours.
start_program "$(fresh_demo)" 80 25 TERM=xterm-256color COLORTERM=truecolor NO_COLOR= TMUX= STY=
wait_for "Press ENTER to Continue"
before=$(settled_cells)
send_raw $'\e[<35;30;12M'
after=$(settled_cells)
python3 - "$before" "$after" <<'PY' || fail "the pointer over the picture"
import re, sys

def cell(screen, row, column):
    return re.findall(r"\[[^\]]*\]", screen.split("\n")[row - 1])[column - 1]

def colours(c):
    """(top, bottom) of a picture cell: a blank is one colour, a half block two."""
    m = re.fullmatch(r"\[(.)(?:2:(\d+),(\d+),(\d+))?/2:(\d+),(\d+),(\d+)\]", c)
    if not m:
        sys.exit("not a picture cell: " + c)
    bg = tuple(map(int, m.group(5, 6, 7)))
    if m.group(1) == " ":
        return bg, bg
    fg = tuple(map(int, m.group(2, 3, 4)))
    return (fg, bg) if m.group(1) == "\u2580" else (bg, fg)

was, now = cell(sys.argv[1], 12, 30), cell(sys.argv[2], 12, 30)
inverted = tuple(tuple(255 - v for v in half) for half in colours(was))
if colours(now) != inverted:
    sys.exit("pointer cell %s, was %s" % (now, was))
PY
send Enter
wait_menu
send M-x
expect_ended_cleanly 0
pass "the pointer shows over the half-block picture"
