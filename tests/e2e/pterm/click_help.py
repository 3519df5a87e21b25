#!/usr/bin/env python3
"""kelvorn in PuTTY's pterm (its default settings: TERM=xterm, no mouse mode
1003) on a virtual X server: a real click on the menu's Help button, made
with xdotool, opens the viewer; Esc and Alt+X then end the program with the
terminal as found. pterm logs every byte the program writes (LogType 2),
which is where the test reads what was drawn."""
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "xterm"))
from xterm_harness import WAIT, Display, Failure, fresh_demo, wait_until  # noqa: E402

BIN, SOURCE = os.environ["KELVORN_BIN"], os.environ["KELVORN_SOURCE"]
PROGRAM = os.path.join(BIN, "kelvorn")
COLUMNS, ROWS = 80, 25
HELP = (17, 32)  # the Help button's row and a column of its face
MENU_HINT = b"Hold down alternate key and press highlighted letter."


class Pterm:
    def __init__(self, display, work, directory):
        self.work = work
        self.log = os.path.join(work, "session.log")
        script = os.path.join(work, "run.sh")
        with open(script, "w") as f:
            f.write('cd "$1"\nstty -g > "$2/stty.before"\n"$3"\necho $? > "$2/status"\n'
                    'stty -g > "$2/stty.new"\nmv "$2/stty.new" "$2/stty.after"\nexec sleep 600\n')
        self.env = dict(os.environ, DISPLAY=display.name, LANG="C.UTF-8", LC_ALL="C.UTF-8", HOME=work)
        for name in ("TERM", "COLORTERM", "NO_COLOR", "TMUX", "STY", "WINDOWID", "LC_CTYPE", "KELVORN_CHARSET"):
            self.env.pop(name, None)
        resources = ["ScrollBar: 0", "WindowBorder: 0", "LogType: 2", "LogFileName: " + self.log,
                     "LogFileClash: 0", "CloseOnExit: 0"]
        args = ["pterm", "-geometry", "%dx%d+0+0" % (COLUMNS, ROWS), "-fn", "Monospace 10"]
        for r in resources:
            args += ["-xrm", r]
        with open(os.path.join(work, "pterm.err"), "a") as errors:
            self.process = subprocess.Popen(args + ["-e", "bash", script, directory, work, PROGRAM], env=self.env,
                                            stdout=subprocess.DEVNULL, stderr=errors, start_new_session=True)
        self.window = wait_until(self._window, "the pterm window")
        self._xdotool("windowfocus", "--sync", self.window)
        geometry = dict(line.split("=", 1) for line in
                        self._xdotool("getwindowgeometry", "--shell", self.window).split())
        self.cell_width = int(geometry["WIDTH"]) / COLUMNS
        self.cell_height = int(geometry["HEIGHT"]) / ROWS

    def _xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True,
                              timeout=WAIT).stdout

    def _window(self):
        found = self._xdotool("search", "--onlyvisible", "--pid", str(self.process.pid)).split()
        return found[0] if found else None

    def written(self):
        try:
            with open(self.log, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def wait_written(self, needle, since=0):
        return wait_until(lambda: len(self.written()) if self.written().find(needle, since) >= 0 else None,
                          repr(needle))

    def key(self, *keys):
        self._xdotool("key", "--clearmodifiers", "--delay", "30", *keys)

    def click(self, row, column):
        x = int((column - 0.5) * self.cell_width)
        y = int((row - 0.5) * self.cell_height)
        self._xdotool("mousemove", "--window", self.window, str(x), str(y))
        self._xdotool("click", "1")

    def result(self):
        wait_until(lambda: os.path.exists(os.path.join(self.work, "stty.after")), "the end of the program")
        with open(os.path.join(self.work, "status")) as f:
            status = int(f.read())
        with open(os.path.join(self.work, "stty.before")) as a, open(os.path.join(self.work, "stty.after")) as b:
            return status, a.read() == b.read()

    def close(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()


def main():
    work = tempfile.mkdtemp(prefix="kv-pterm.")
    display = Display(work)
    term = None
    try:
        term = Pterm(display, work, fresh_demo(work, BIN, SOURCE))
        term.wait_written(b"Press ENTER to Continue")
        term.key("Return")
        at = term.wait_written(MENU_HINT)
        written = term.written()
        # Clicks first, each mode in the SGR form, and all of them off at the end.
        for mode in (b"\x1b[?1006h", b"\x1b[?1000h", b"\x1b[?1002h", b"\x1b[?1003h"):
            if mode not in written:
                raise Failure("the program never asked for %r" % mode)
        term.click(*HELP)
        at = term.wait_written(b"Viewing: readme.txt", at)
        print("PASS: a click on Help in pterm opens the viewer")
        term.key("Escape")
        term.wait_written(MENU_HINT, at)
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
