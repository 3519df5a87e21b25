#!/usr/bin/env python3
"""The pen had back from the saved cursor (ESC 8) in the X terminals: xterm,
pterm and konsole on a private Xvfb (each skipped where not installed), each in
24-bit colour and in 256 colours. The viewer on the help file that
test_saved_pen.sh made (KELVORN_SAVED_PEN_README) is driven by the keys it
lists (KELVORN_SAVED_PEN_KEYS); at each `check` the program must have written
ESC 8 since the last one, and the window, pixel for pixel, must be the window
after Ctrl+L has drawn it anew. With KELVORN_SHOTS naming a folder, the
screenshots of a difference are kept there as PNG files."""
import os
import re
import shutil
import signal
import sys
import tempfile

from xterm_harness import (CELL_HEIGHT, CELL_WIDTH, KONSOLE_TEXT_LEFT, KONSOLE_TEXT_TOP, Display, Failure, Konsole,
                           Pterm, Xterm, fresh_demo, wait_until)

BIN, SOURCE = os.environ["KELVORN_BIN"], os.environ["KELVORN_SOURCE"]
README, KEYS = os.environ["KELVORN_SAVED_PEN_README"], os.environ["KELVORN_SAVED_PEN_KEYS"].split()
PROGRAM = os.path.join(BIN, "kelvorn")
MENU_HINT = b"Hold down alternate key and press highlighted letter."
XDOTOOL_KEYS = {"Down": "Down", "Up": "Up", "PageDown": "Next", "PageUp": "Prior", "Home": "Home", "End": "End"}
# The terminal's type as its user sets it, and whether it says it shows 24-bit colours.
COLOURS = {"truecolor": "export TERM=xterm-256color COLORTERM=truecolor\n",
           "256": "export TERM=xterm-256color\nunset COLORTERM\n"}


def differences(before, after, cell, origin):
    """The cells (row, column) whose pixels differ, a few of them, and how many
    differ; the cells start at pixel `origin` of the window."""
    (width, height), (left, top) = cell, origin
    found = sorted({(int((y - top) // height) + 1, int((x - left) // width) + 1) for y in range(before.height)
                    for x in range(before.width) if before.pixel(x, y) != after.pixel(x, y)})
    return found[:8], len(found)


def keep(image, name):
    folder = os.environ.get("KELVORN_SHOTS")
    if folder:
        os.makedirs(folder, exist_ok=True)
        image.save_png(os.path.join(folder, name + ".png"))


def run_keys(term, name, cell, point_at=None, origin=(0, 0)):
    """The keys typed at the viewer; answers how many times ESC 8 was written."""
    term.wait_written(b"Press ENTER to Continue")
    term.key("Return")
    at = term.wait_written(MENU_HINT)
    term.key("alt+h")
    at = term.wait_written(b"Viewing: readme.txt", since=at)
    term.settled_shot(quiet=0.2)
    since, checks = len(term.written()), 0
    for key in KEYS:
        if key.startswith("point:"):
            if point_at:
                before = len(term.written())
                point_at(*map(int, key.split(":")[1:]))
                wait_until(lambda: len(term.written()) > before, "%s: the pointer drawn at %s" % (name, key))
        elif key == "check":
            checks += 1
            shot = term.settled_shot(quiet=0.2)
            if term.written().find(b"\x1b8", since) < 0:
                raise Failure("%s: no ESC 8 written in stretch %d" % (name, checks))
            before = len(term.written())
            term.key("ctrl+l")
            term.wait_written(b"\x1b[2J", "%s: the screen drawn anew after Ctrl+L" % name, since=before)
            anew = term.settled_shot(quiet=0.2)
            if shot.data != anew.data:
                keep(shot, "%s-%d-before" % (name, checks))
                keep(anew, "%s-%d-anew" % (name, checks))
                cells, count = differences(shot, anew, cell, origin)
                raise Failure("%s: after stretch %d, %d cells differ from the screen drawn anew, at %s"
                              % (name, checks, count, cells))
            since = len(term.written())
        else:
            key, _, count = key.partition("*")
            for _ in range(int(count or 1)):
                before = len(term.written())
                term.key(XDOTOOL_KEYS[key])
                wait_until(lambda: len(term.written()) > before, "%s: a frame after %s" % (name, key))
    term.key("alt+x")
    term.wait_written(MENU_HINT, since=since)
    term.key("alt+x")
    status, same = term.result()
    if status != 0 or not same:
        raise Failure("%s: ended with status %d, terminal settings %s" % (name, status, "kept" if same else "changed"))
    written = term.written()
    truecolour = re.search(rb"\x1b\[[0-9;]*[34]8;2;", written) is not None
    if truecolour != name.endswith("truecolor"):
        raise Failure("%s: %s 24-bit colours written" % (name, "" if truecolour else "no"))
    return written.count(b"\x1b8")


def end_script(pid_file):
    """script(1) between konsole and the program outlives konsole's window, and
    the program with it: ended by its PID (the program sees its terminal hang up)."""
    try:
        with open(pid_file) as f:
            os.kill(int(f.read().split()[0]), signal.SIGTERM)
    except (OSError, ValueError, IndexError):
        pass  # not started, or ended already


def main():
    # Ended by the test (SIGTERM): the windows and the X server closed all the same.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    work = tempfile.mkdtemp(prefix="kv-saved-pen.")
    display = None
    failures = []
    try:
        display = Display(work)
        demo = fresh_demo(work, BIN, SOURCE)
        shutil.copy(README, os.path.join(demo, "readme.txt"))
        emulators = []
        for emulator in ("xterm", "pterm", "konsole"):
            if shutil.which(emulator):
                emulators.append(emulator)
            else:
                print("SKIP: %s is not installed (apt-get install %s)" % (emulator, emulator))
        for emulator in emulators:
            for colours, prelude in COLOURS.items():
                name = "%s-%s" % (emulator, colours)
                term = script_pid = None
                try:
                    if emulator == "xterm":
                        term = Xterm(display, work, demo, PROGRAM, prelude=prelude)
                        restores = run_keys(term, name, (CELL_WIDTH, CELL_HEIGHT), term.point_at)
                    elif emulator == "pterm":
                        # pterm reports no motion without a button held: the pointer stays where it starts.
                        term = Pterm(display, work, demo, PROGRAM, prelude=prelude)
                        restores = run_keys(term, name, (term.cell_width, term.cell_height))
                    else:
                        # konsole keeps no log of what it is sent: script(1) in between does.
                        log = os.path.join(work, name + ".log")
                        wrapper = os.path.join(work, name + ".sh")
                        script_pid = os.path.join(work, name + ".pid")
                        with open(wrapper, "w") as f:
                            f.write("#!/bin/sh\necho $$ > '%s'\nexec script -q -f -e -O '%s' -c '%s'\n"
                                    % (script_pid, log, PROGRAM))
                        os.chmod(wrapper, 0o755)
                        term = Konsole(display, work, demo, wrapper, prelude=prelude)
                        term.log = log
                        restores = run_keys(term, name, term.cell_size(), term.point_at, (KONSOLE_TEXT_LEFT, KONSOLE_TEXT_TOP))
                    print("PASS: %s: the pen had back with the saved cursor (%d times) is the pen drawn anew"
                          % (name, restores))
                except Failure as failure:
                    failures.append(str(failure))
                finally:
                    if term:
                        term.close()
                    if script_pid:
                        end_script(script_pid)
    except Failure as failure:
        failures.append(str(failure))
    finally:
        if display:
            display.close()
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
