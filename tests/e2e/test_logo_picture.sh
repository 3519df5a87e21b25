#!/usr/bin/env bash
# The logo's picture comes with the first frame, before the terminal answers
# its queries (or when it never does); a later sixel answer draws it again as
# sixel graphics. The pty model of bench/pty_harness.py reads the screen.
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


# No answer, a plain answer, a sixel answer (attribute 4), each sent once the logo shows.
for answer in (None, b"\x1b[?62;22c", b"\x1b[?62;4;22c"):
    s = h.Session([sys.argv[1]], cwd=sys.argv[2], answer_queries=False)
    # Rows are drawn top to bottom: once the button's row shows, the picture's rows are there.
    s.wait_for(h.kelvorn_logo, what="logo", timeout=10)
    if b"\x1b[c" not in output(s):
        sys.exit("no device-attributes query")
    shown = picture_cells(s.screen)
    if shown < 200:
        sys.exit("the first frame shows %d cells of the picture:\n%s" % (shown, s.screen.dump()))
    if b"\x1bP" in output(s):
        sys.exit("sixel before any answer")
    if answer:
        s.send(answer)
        wants_sixel = b";4;" in answer
        deadline = time.monotonic() + (5 if wants_sixel else 0.5)
        while time.monotonic() < deadline and SIXEL not in output(s):
            s._read(0.05)
        if wants_sixel and SIXEL not in output(s):
            sys.exit("no sixel picture after a sixel answer")
        if not wants_sixel and (b"\x1bP" in output(s) or picture_cells(s.screen) < 200):
            sys.exit("a plain answer changed the half blocks:\n" + s.screen.dump())
    s.finish(b"\r\x1bx")
    if s.status != 0:
        sys.exit("exit status %r" % s.status)
PY
pass "picture in the first frame; sixel after a sixel answer"
