#!/usr/bin/env python3
"""kelvorn in konsole (a fresh home folder, default profile at 80 x 25) on a
virtual X server. konsole draws the logo as sixels and clears the cell right
of a sixel image; the program draws that column again, so column 71, rows
3-22, must show the window's own colour (that of the cells above the
picture), not konsole's background. The picture's corners, its own grey
left unset, must show that colour too. Then Enter and Alt+X end the program
with the terminal as found."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "xterm"))
from xterm_harness import KONSOLE_TEXT_LEFT as TEXT_LEFT, KONSOLE_TEXT_TOP as TEXT_TOP  # noqa: E402
from xterm_harness import Display, Failure, Konsole, fresh_demo  # noqa: E402

BIN, SOURCE = os.environ["KELVORN_BIN"], os.environ["KELVORN_SOURCE"]
PROGRAM = os.path.join(BIN, "kelvorn")
COLUMNS, ROWS = 80, 25
PICTURE_ROWS, PICTURE_COLUMNS = (3, 22), (11, 70)


def cell_box(cell, row, column):
    width, height = cell
    x, y = TEXT_LEFT + (column - 1) * width, TEXT_TOP + (row - 1) * height
    return x, y, x + width, y + height


def colours(image, box):
    x0, y0, x1, y1 = box
    return {image.pixel(x, y) for y in range(y0, y1) for x in range(x0, x1)}


def main():
    work = tempfile.mkdtemp(prefix="kv-konsole.")
    display = Display(work)
    term = None
    try:
        term = Konsole(display, work, fresh_demo(work, BIN, SOURCE), PROGRAM, COLUMNS, ROWS)

        # Sixels are drawn once konsole has answered; the picture's cells then differ from the window's.
        def logo_ready(image, cell):
            window = colours(image, cell_box(cell, 2, 40))
            picture = set()
            for row in range(PICTURE_ROWS[0], PICTURE_ROWS[1] + 1, 4):
                for column in range(PICTURE_COLUMNS[0], PICTURE_COLUMNS[1] + 1, 6):
                    picture |= colours(image, cell_box(cell, row, column))
            # Half blocks (the first frame) give a cell two colours at most; the
            # sixel's letters, with their shadows, more.
            sixel = any(len(colours(image, cell_box(cell, row, column))) >= 3
                        for row in range(6, 10) for column in range(PICTURE_COLUMNS[0], PICTURE_COLUMNS[1] + 1))
            return len(window) == 1 and len(picture - window) > 2 and sixel

        cell = term.cell_size()
        shot = term.settled_shot(lambda image: logo_ready(image, cell))
        if os.environ.get("KELVORN_SHOTS"):
            os.makedirs(os.environ["KELVORN_SHOTS"], exist_ok=True)
            shot.save_png(os.path.join(os.environ["KELVORN_SHOTS"], "konsole-logo.png"))
        window = colours(shot, cell_box(cell, 2, 71))
        if len(window) != 1:
            raise Failure("the window above the picture is not one colour: %s" % sorted(window)[:4])
        wrong = []
        for row in range(PICTURE_ROWS[0], PICTURE_ROWS[1] + 1):
            seen = colours(shot, cell_box(cell, row, PICTURE_COLUMNS[1] + 1))
            if seen != window:
                wrong.append("row %d: %s" % (row, sorted(seen - window)[:2]))
        if wrong:
            raise Failure("column 71 beside the picture is not the window's %s: %s" % (window, "; ".join(wrong)))
        print("PASS: konsole's column right of the sixel picture shows the window's colour %s" % window)
        # The picture's own grey and the space around it are left unset: the
        # logo's corner cells are the window's colour too (konsole fills unset
        # pixels with the background of the pen the sixel came in).
        corners = [(PICTURE_ROWS[0], PICTURE_COLUMNS[0]), (PICTURE_ROWS[0], PICTURE_COLUMNS[1]),
                   (PICTURE_ROWS[1], PICTURE_COLUMNS[0]), (PICTURE_ROWS[1], PICTURE_COLUMNS[1])]
        wrong = ["(%d, %d): %s" % (r, c, sorted(colours(shot, cell_box(cell, r, c)) - window)[:2])
                 for r, c in corners if colours(shot, cell_box(cell, r, c)) != window]
        if wrong:
            raise Failure("the picture's background is not the window's %s: %s" % (window, "; ".join(wrong)))
        print("PASS: the picture's background in konsole is the window's colour")
        term.key("Return")
        term.settled_shot(lambda image: image.data != shot.data)
        term.key("alt+x")
        status, same = term.result()
        if status != 0 or not same:
            raise Failure("ended with status %d, terminal settings %s" % (status, "kept" if same else "changed"))
        print("PASS: Enter and Alt+X end it in konsole, the terminal as found")
    except Failure as e:
        print("FAIL: %s" % e, file=sys.stderr)
        return 1
    finally:
        if term:
            term.close()
        display.close()
        subprocess.run(["rm", "-rf", work])
    return 0


if __name__ == "__main__":
    sys.exit(main())
