#!/usr/bin/env python3
"""kelvorn in PuTTY's pterm (its default settings: TERM=xterm, no mouse mode
1003) on a virtual X server: a real click on the menu's Help button, made
with xdotool, opens the viewer; Esc and Alt+X then end the program with the
terminal as found. pterm logs every byte the program writes (LogType 2),
which is where the test reads what was drawn."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "xterm"))
from xterm_harness import Display, Failure, Pterm, fresh_demo  # noqa: E402

BIN, SOURCE = os.environ["KELVORN_BIN"], os.environ["KELVORN_SOURCE"]
PROGRAM = os.path.join(BIN, "kelvorn")
COLUMNS, ROWS = 80, 25
HELP = (17, 32)  # the Help button's row and a column of its face
MENU_HINT = b"Hold down alternate key and press highlighted letter."


def main():
    work = tempfile.mkdtemp(prefix="kv-pterm.")
    display = Display(work)
    term = None
    try:
        term = Pterm(display, work, fresh_demo(work, BIN, SOURCE), PROGRAM, COLUMNS, ROWS)
        term.wait_written(b"Press ENTER to Continue")
        term.key("Return")
        at = term.wait_written(MENU_HINT)
        written = term.written()
        # Clicks first, each mode in the SGR form, and all of them off at the end.
        for mode in (b"\x1b[?1006h", b"\x1b[?1000h", b"\x1b[?1002h", b"\x1b[?1003h"):
            if mode not in written:
                raise Failure("the program never asked for %r" % mode)
        term.click(*HELP)
        at = term.wait_written(b"Viewing: readme.txt", since=at)
        print("PASS: a click on Help in pterm opens the viewer")
        term.key("Escape")
        term.wait_written(MENU_HINT, since=at)
        term.key("alt+x")
        status, same = term.result()
        if status != 0 or not same:
            raise Failure("ended with status %d, terminal settings %s" % (status, "kept" if same else "changed"))
        tail = term.written()[-200:]
        for mode in (b"\x1b[?1003l", b"\x1b[?1002l", b"\x1b[?1000l", b"\x1b[?1006l"):
            if mode not in tail:
                raise Failure("mouse mode %r was not turned off at the end" % mode)
        print("PASS: Esc and Alt+X end it, the terminal as found, every mouse mode off")
    except Failure as e:
        print("FAIL: %s" % e, file=sys.stderr)
        if term:
            print("--- the last bytes written: %r" % term.written()[-400:], file=sys.stderr)
        return 1
    finally:
        if term:
            term.close()
        display.close()
        subprocess.run(["rm", "-rf", work])
    return 0


if __name__ == "__main__":
    sys.exit(main())
