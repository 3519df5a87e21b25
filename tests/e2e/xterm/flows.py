#!/usr/bin/env python3
"""kelvorn in a real xterm started as `xterm -ti vt340`: the logo's sixel
picture stays inside its rectangle, the menu after it is as the menu without
a picture, Alt+X as xterm sends it ends the program, the terminal as found;
where xterm obeys size requests, the 25/50 switch gets back to 25 rows; and
an xterm not in UTF-8 gets no bytes it would take as controls.

Each screen is compared, pixel for pixel, with the same screen in a run
whose sample folder has no picture (its place is left blank). With
KELVORN_SHOTS naming a folder, the screenshots are kept there as PNG files."""
import os
import re
import shutil
import signal
import struct
import sys
import tempfile

from xterm_harness import CELL_HEIGHT, CELL_WIDTH, Display, Failure, Xterm, fresh_demo, wait_until

BIN, SOURCE = os.environ["KELVORN_BIN"], os.environ["KELVORN_SOURCE"]
PROGRAM = os.path.join(BIN, "kelvorn")
# The picture's place: rows 3-22, columns 11-70, in pixels.
PICTURE = ((11 - 1) * CELL_WIDTH, (3 - 1) * CELL_HEIGHT, 70 * CELL_WIDTH, 22 * CELL_HEIGHT)
SIXEL = re.compile(rb"\x1bP[0-9;]*q")
POINTER_AWAY = (2, 5)  # where the pointer rests after the logo, in both runs
MENU_HINT = b"Hold down alternate key and press highlighted letter."


def keep(image, name):
    folder = os.environ.get("KELVORN_SHOTS")
    if folder:
        os.makedirs(folder, exist_ok=True)
        image.save_png(os.path.join(folder, name + ".png"))


def outside_differences(image, reference):
    """Pixels outside the picture's place that differ from the reference, as (x, y)."""
    x0, y0, x1, y1 = PICTURE
    found = []
    for y in range(image.height):
        spans = [(0, x0), (x1, image.width)] if y0 <= y < y1 else [(0, image.width)]
        for a, b in spans:
            if image.region(a, y, b, y + 1) != reference.region(a, y, b, y + 1):
                found += [(x, y) for x in range(a, b) if image.pixel(x, y) != reference.pixel(x, y)]
    return found


def drawn_box(image, reference):
    """The bounding box of the pixels inside the picture's place that differ from the blank place."""
    x0, y0, x1, y1 = PICTURE
    xs, ys = [], []
    for y in range(y0, y1):
        for x in range(x0, x1):
            if image.pixel(x, y) != reference.pixel(x, y):
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs) + 1, max(ys) + 1) if xs else None


def expected_box():
    """Where the picture's own colours land in its place: the sample logo
    (a 16-colour PCX) fitted into the place keeping its shape, centred, less
    its pixels of the window's light grey, which the sixel leaves unset so
    that the cells show through. (x0, y0, x1, y1) in window pixels."""
    with open(os.path.join(SOURCE, "demo", "logowyrn.pcx"), "rb") as f:
        d = f.read()
    xmin, ymin, xmax, ymax = struct.unpack("<HHHH", d[4:12])
    width, height, planes, line_bytes = xmax - xmin + 1, ymax - ymin + 1, d[65], struct.unpack("<H", d[66:68])[0]
    palette = [tuple(d[16 + 3 * i : 19 + 3 * i]) for i in range(16)]
    packed, i, lines = d[128:], 0, bytearray()
    while len(lines) < height * planes * line_bytes:
        b = packed[i]
        i += 1
        if b >= 0xC0:
            lines += bytes([packed[i]]) * (b & 0x3F)
            i += 1
        else:
            lines.append(b)
    xs, ys = [], []
    for y in range(height):
        line = lines[y * planes * line_bytes : (y + 1) * planes * line_bytes]
        for x in range(width):
            index = sum(((line[p * line_bytes + x // 8] >> (7 - x % 8)) & 1) << p for p in range(planes))
            if palette[index] != (170, 170, 170):
                xs.append(x)
                ys.append(y)
    x0, y0, x1, y1 = PICTURE
    scale = min((x1 - x0) / width, (y1 - y0) / height)
    left = x0 + ((x1 - x0) - round(width * scale)) // 2
    top = y0 + ((y1 - y0) - round(height * scale)) // 2
    return (left + min(xs) * scale, top + min(ys) * scale, left + (max(xs) + 1) * scale, top + (max(ys) + 1) * scale)


def main_screen_problem(image):
    """What keeps the screenshot from being the main screen after the end:
    the shell's lines in two colours (the default ones), then the cursor, a
    block at the start of the next line, and nothing else. None if it is."""
    background = image.pixel(image.width - 1, image.height - 1)
    cursor_row = next((r for r in range(1, image.height // CELL_HEIGHT + 1)
                       if len(set(image.cell_pixels(r, 1))) == 1 and image.cell_pixels(r, 1)[0] != background), None)
    if cursor_row is None:
        return "no cursor at the start of a line"
    top = (cursor_row - 1) * CELL_HEIGHT
    colours = {image.pixel(x, y) for y in range(top) for x in range(image.width)}
    if len(colours) > 2:
        return "the shell's lines are in %d colours, not the default two" % len(colours)
    left = sum(image.pixel(x, y) != background for y in range(top, image.height) for x in range(image.width)
               if not (y < top + CELL_HEIGHT and x < CELL_WIDTH))
    return "%d pixels are left from the program" % left if left else None


def end_problem(xterm, want_status=0):
    """What was wrong with the program's end, or None."""
    last = []  # what kept each look at the window from being the main screen
    try:
        status, same = xterm.result()
        if status != want_status:
            return "exit status %d, wanted %d" % (status, want_status)
        if not same:
            return "the terminal's settings changed: %s -> %s" % xterm.stty
        xterm.wait_written(b"PROGRAM ENDED")
        wait_until(lambda: last.append(main_screen_problem(xterm.shot())) or last[-1] is None, "the main screen")
    except Failure as failure:
        return "%s%s" % (failure, ": " + last[-1] if last and last[-1] else "")
    return None


def pointer_problem(xterm, logo):
    """The drawn pointer shows over the sixel picture, and the picture is
    whole again once it has gone. Answers what went wrong, or None."""
    inside, outside = (12, 40), POINTER_AWAY
    xterm.point_at(*inside)
    try:
        wait_until(lambda: xterm.shot().cell_pixels(*inside) != logo.cell_pixels(*inside), "the pointer over the picture")
        xterm.point_at(*outside)
        wait_until(lambda: xterm.shot().cell_pixels(*outside) != logo.cell_pixels(*outside), "the pointer beside it")
        after = xterm.settled_shot()
    except Failure as failure:
        return str(failure)
    if after.cell_pixels(*inside) != logo.cell_pixels(*inside):
        return "the picture is not whole again where the pointer was"
    return None


def screens(display, work, with_picture):
    """The logo (with the pointer over the picture, if there is one) and the menu,
    then Alt+X; answers the two screenshots and what went wrong with the pointer and at the end."""
    demo = fresh_demo(work, BIN, SOURCE)
    if not with_picture:
        os.remove(os.path.join(demo, "logowyrn.pcx"))
    xterm = Xterm(display, work, demo, PROGRAM)
    try:
        xterm.wait_written(b"Press ENTER to Continue")
        if with_picture:
            # xterm reports sixel graphics as a VT340.
            xterm.wait_written(SIXEL, "a sixel picture")
        logo = xterm.settled_shot()
        if with_picture:
            pointer = pointer_problem(xterm, logo)
        else:
            xterm.point_at(*POINTER_AWAY)  # where the other run leaves it
            pointer = None
        xterm.key("Return")
        xterm.wait_written(MENU_HINT)
        menu = xterm.settled_shot()
        # xterm as installed sends Alt+x as one 8-bit character, not ESC x.
        xterm.key("alt+x")
        return logo, menu, pointer, end_problem(xterm)
    finally:
        xterm.close()


def size_requests(display, work):
    """In an xterm that obeys the program's size requests (allowWindowOps), every
    25/50 switch gets its size, and the size at start comes back when the viewer
    ends and when the program ends. Answers what went wrong, or None."""
    demo = fresh_demo(work, BIN, SOURCE)
    xterm = Xterm(display, work, demo, PROGRAM, options=("-xrm", "XTerm*allowWindowOps: true",
                                                         "-xrm", "XTerm*metaSendsEscape: true"))
    try:
        xterm.wait_written(b"Press ENTER to Continue")
        xterm.key("Return")
        xterm.wait_written(MENU_HINT)
        xterm.key("alt+h")
        xterm.wait_written(b"Viewing: readme.txt")
        steps = (("alt+m", 50, "50 rows at the first switch"), ("alt+m", 25, "25 rows at the second switch"),
                 ("alt+m", 50, "50 rows again"), ("alt+x", 25, "25 rows when the viewer ends"))
        for key, rows, what in steps:
            xterm.key(key)
            xterm.wait_size(80, rows, what)
        seen = len(xterm.written())
        xterm.key("alt+h")
        xterm.wait_written(b"Viewing: readme.txt", since=seen)
        xterm.key("alt+m")
        xterm.wait_size(80, 50, "50 rows in the viewer")
        os.kill(xterm.program_pid(), signal.SIGTERM)
        xterm.wait_size(80, 25, "25 rows when the program ends")
        problem = end_problem(xterm, 128 + signal.SIGTERM)
        return problem and "after SIGTERM: " + problem
    except Failure as failure:
        return str(failure)
    finally:
        xterm.close()


def single_byte(display, work):
    """An xterm whose locale is not UTF-8 (LC_ALL=C, so xterm takes bytes 0x80-0x9F
    as C1 controls): the program sends none of them, its frame is drawn, and
    Alt+X as this xterm sends it (the letter with the 0x80 bit) ends it."""
    demo = fresh_demo(work, BIN, SOURCE)
    xterm = Xterm(display, work, demo, PROGRAM, env={"LANG": "C", "LC_ALL": "C"}, utf8=False)
    try:
        xterm.wait_written(b"Press ENTER to Continue")
        xterm.key("Return")
        xterm.wait_written(MENU_HINT)
        menu = xterm.settled_shot()
        keep(menu, "menu-single-byte")
        controls = sorted({b for b in xterm.written() if 0x80 <= b <= 0x9F})
        if controls:
            return "the program sent C1 controls: %s" % " ".join("%02X" % b for b in controls)
        background = menu.pixel(39 * CELL_WIDTH + 3, CELL_HEIGHT + 6)  # row 2, a blank line of the window
        for row in (1, 25):
            bare = [c for c in range(2, 80) if all(p == background for p in menu.cell_pixels(row, c))]
            if bare:
                return "the frame is missing from row %d, columns %s" % (row, bare)
        xterm.key("alt+x")
        return end_problem(xterm)
    except Failure as failure:
        return str(failure)
    finally:
        xterm.close()


def main():
    work = tempfile.mkdtemp(prefix="kv-xterm.")
    display = None
    failures = []
    try:
        display = Display(work)
        blank_logo, blank_menu, _, blank_end = screens(display, work, with_picture=False)
        logo, menu, pointer, end = screens(display, work, with_picture=True)
        for image, name in ((blank_logo, "logo-blank"), (blank_menu, "menu-blank"), (logo, "logo"), (menu, "menu")):
            keep(image, name)

        spoiled = outside_differences(logo, blank_logo)
        box = drawn_box(logo, blank_logo)
        x0, y0, x1, y1 = PICTURE
        if spoiled:
            rows = sorted({y // CELL_HEIGHT + 1 for _, y in spoiled})
            failures.append("the picture spoils %d pixels outside its place, on rows %s" % (len(spoiled), rows))
        elif not box or any(abs(got - want) > 2 for got, want in zip(box, expected_box())):
            failures.append("the picture's colours are not where the picture fitted into its place of %dx%d "
                            "pixels puts them: drawn in %s, wanted %s" % (x1 - x0, y1 - y0, box,
                                                                      tuple(round(v) for v in expected_box())))
        else:
            print("PASS: the sixel picture stays inside its place, drawn in %dx%d pixels" % (box[2] - box[0], box[3] - box[1]))
        if pointer:
            failures.append("pointer: " + pointer)
        else:
            print("PASS: the drawn pointer over the sixel picture, the picture whole after it")
        if menu.data != blank_menu.data:
            failures.append("the menu after the picture differs from the menu without one")
        problem = size_requests(display, work)
        if problem:
            failures.append("25/50 lines: " + problem)
        else:
            print("PASS: 25/50 lines ask for each size, and for 25 when the viewer and the program end")
        problem = single_byte(display, work)
        if problem:
            failures.append("not UTF-8: " + problem)
        else:
            print("PASS: a terminal not in UTF-8 gets no C1 controls, its frame drawn, Alt+X with the 0x80 bit")
        for problem, run in ((blank_end, "without the picture"), (end, "with the picture")):
            if problem:
                failures.append("Alt+X %s: %s" % (run, problem))
    except Failure as failure:
        failures.append(str(failure))
    finally:
        if display:
            display.close()
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    if not failures:
        print("PASS: start, logo, menu and Alt+X in xterm; the menu shows nothing of the picture")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
