"""The real programs in a real xterm on a virtual X server (Xvfb).

Keys are typed with xdotool (XTEST, as a keyboard would), the window is
read back as pixels with xwd and netpbm's xwdtopnm, and xterm logs every byte
the program wrote. xterm starts as users start it, with a known font and size
and no border, so cell (row, column) starts at pixel ((column-1)*W, (row-1)*H).
"""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

CELL_WIDTH, CELL_HEIGHT = 6, 13  # the 6x13 fixed font
WAIT = 10.0


class Failure(Exception):
    pass


def wait_until(done, what, timeout=WAIT, step=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = done()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("%s never came within %.0f s" % (what, timeout))
        time.sleep(step)


class Image:
    """A screenshot: rows of (r, g, b) read from a binary PPM."""

    def __init__(self, ppm):
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
        if not header:
            raise Failure("xwdtopnm gave no 8-bit colour PPM")
        self.width, self.height = int(header[1]), int(header[2])
        self.data = ppm[header.end() : header.end() + self.width * self.height * 3]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i : i + 3])

    def cell_pixels(self, row, column):
        x0, y0 = (column - 1) * CELL_WIDTH, (row - 1) * CELL_HEIGHT
        return [self.pixel(x, y) for y in range(y0, y0 + CELL_HEIGHT) for x in range(x0, x0 + CELL_WIDTH)]

    def region(self, x0, y0, x1, y1):
        return [self.data[(y * self.width + x0) * 3 : (y * self.width + x1) * 3] for y in range(y0, y1)]

    def save_png(self, path):
        ppm = b"P6\n%d %d\n255\n" % (self.width, self.height) + self.data
        with open(path, "wb") as out:
            subprocess.run(["pnmtopng"], input=ppm, stdout=out, stderr=subprocess.DEVNULL, check=True)


class Display:
    """A private Xvfb; the server picks a free display number itself."""

    def __init__(self, work):
        read, write = os.pipe()
        with open(os.path.join(work, "xvfb.log"), "w") as log:
            self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "800x720x24",
                                            "-nolisten", "tcp", "-noreset"], pass_fds=[write],
                                           stdout=subprocess.DEVNULL, stderr=log)
        os.close(write)
        number = b""
        deadline = time.monotonic() + WAIT
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip().isdigit():
            self.close()
            with open(os.path.join(work, "xvfb.log")) as log:
                raise Failure("Xvfb did not start: " + log.read())
        self.name = ":" + number.strip().decode()
        # The pointer in the far corner, away from every window.
        subprocess.run(["xdotool", "mousemove", "799", "719"], env=dict(os.environ, DISPLAY=self.name),
                       capture_output=True, timeout=WAIT)

    def close(self):
        if self.server.poll() is None:
            self.server.terminate()
            self.server.wait(timeout=WAIT)


# The script an emulator runs: the program in DIR once "go" is there (when
# asked to wait for it), its exit status and the tty's settings before and
# after kept in WORK, the window left open.
RUN_SCRIPT = ('cd "$1"\nstty -g > "$2/stty.before"\n"$3"\necho $? > "$2/status"\n'
              'stty -g > "$2/stty.new"\nmv "$2/stty.new" "$2/stty.after"\n')  # whole once it is there
WAIT_FOR_GO = 'for i in $(seq 200); do [ -e "$2/go" ] && break; sleep 0.05; done\n'
CLEAN_ENV = ("TERM", "COLORTERM", "NO_COLOR", "TMUX", "STY", "WINDOWID", "LC_CTYPE", "KELVORN_CHARSET")


class EmulatorWindow:
    """One terminal emulator's window on the virtual X server, running a
    program through RUN_SCRIPT; each emulator's class starts it with its own
    options (start)."""

    log = None  # the emulator's log of what the program wrote, where it keeps one

    def __init__(self, display, work, env=None, drop=()):
        self.display, self.work = display, work
        for name in ("go", "status", "stty.before", "stty.after"):
            if os.path.exists(os.path.join(work, name)):
                os.remove(os.path.join(work, name))
        self.env = dict(os.environ, DISPLAY=display.name, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        for name in CLEAN_ENV + tuple(drop):
            self.env.pop(name, None)
        self.env.update(env or {})

    def script(self, prelude="", ending="exec sleep 600\n"):
        path = os.path.join(self.work, "run.sh")
        with open(path, "w") as f:
            f.write(prelude + RUN_SCRIPT + ending)
        return path

    def start(self, args, name, timeout=WAIT, output=subprocess.DEVNULL):
        """Starts the emulator (`args`) and gives its window the focus, as XTEST
        types into the window that has it."""
        with open(os.path.join(self.work, name + ".err"), "a") as errors:
            self.process = subprocess.Popen(args, env=self.env, stdout=errors if output is None else output,
                                            stderr=errors, start_new_session=True)
        self.window = wait_until(self._window, "the %s window" % name, timeout=timeout)
        self._xdotool("windowfocus", "--sync", self.window)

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

    def wait_written(self, needle, what=None, since=0):
        """Until the program has written `needle` (bytes or a compiled pattern)
        past offset `since` of its output; answers the output's length then."""

        def found():
            data = self.written()
            hit = needle.search(data, since) if isinstance(needle, re.Pattern) else data.find(needle, since) >= 0
            return len(data) if hit else None

        return wait_until(found, what or repr(needle))

    def key(self, *keys):
        """xdotool key names: Return, alt+x, Page_Down."""
        self._xdotool("key", "--clearmodifiers", "--delay", "30", *keys)

    def shot(self):
        xwd = subprocess.run(["xwd", "-silent", "-id", self.window], env=self.env, capture_output=True,
                             timeout=WAIT, check=True).stdout
        return Image(subprocess.run(["xwdtopnm"], input=xwd, capture_output=True, timeout=WAIT,
                                    check=True).stdout)

    def settled_shot(self, ready=None, quiet=0.3, wait=WAIT):
        """A screenshot for which `ready` holds (any, without it), once the
        window has not changed for `quiet` seconds."""
        last, since = None, time.monotonic()
        deadline = since + wait
        while time.monotonic() < deadline:
            image = self.shot()
            if last is None or image.data != last.data or (ready is not None and not ready(image)):
                last, since = image, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return image
            time.sleep(0.1)
        raise Failure("the window never settled on the screen wanted")

    def result(self):
        """The exit status once the program has ended, and whether the tty's settings are as before."""
        status_file = os.path.join(self.work, "status")
        wait_until(lambda: os.path.exists(os.path.join(self.work, "stty.after")), "the end of the program")
        with open(status_file) as f:
            status = int(f.read())
        with open(os.path.join(self.work, "stty.before")) as a, open(os.path.join(self.work, "stty.after")) as b:
            self.stty = (a.read().strip(), b.read().strip())
        return status, self.stty[0] == self.stty[1]

    def close(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()


class Xterm(EmulatorWindow):
    """One xterm running PROGRAM in DIR; the program starts once the window is
    up and has the focus, as in a terminal the user has opened."""

    def __init__(self, display, work, directory, program, columns=80, rows=25, env=None, options=(), utf8=True,
                 prelude=""):
        super().__init__(display, work, env)
        self.columns, self.rows = columns, rows
        self.log = os.path.join(work, "xterm.%d.log" % time.monotonic_ns())
        script = self.script(prelude + WAIT_FOR_GO, "echo PROGRAM ENDED\nexec sleep 600\n")
        self.start(["xterm", "-ti", "vt340", "-fn", "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1",
                    "-u8" if utf8 else "+u8", "-b", "0", "-bw", "0",
                    "-geometry", "%dx%d+0+0" % (columns, rows), "-l", "-lf", self.log, *options,
                    "-e", "bash", script, directory, work, program], "xterm")
        open(os.path.join(work, "go"), "w").close()

    def point_at(self, row, column):
        """The X pointer to the middle of a cell; xterm reports the motion."""
        self._xdotool("mousemove", str((column - 1) * CELL_WIDTH + CELL_WIDTH // 2),
                      str((row - 1) * CELL_HEIGHT + CELL_HEIGHT // 2))

    def size(self):
        """The window's size in cells (columns, rows)."""
        shell = dict(line.split("=", 1) for line in self._xdotool("getwindowgeometry", "--shell", self.window).split())
        return int(shell["WIDTH"]) // CELL_WIDTH, int(shell["HEIGHT"]) // CELL_HEIGHT

    def wait_size(self, columns, rows, what):
        wait_until(lambda: self.size() == (columns, rows), what)

    def program_pid(self):
        """The program's process: the child of the script that xterm runs."""
        script = subprocess.run(["pgrep", "-P", str(self.process.pid)], capture_output=True, text=True).stdout.split()
        found = subprocess.run(["pgrep", "-P", script[0]], capture_output=True, text=True).stdout.split() if script else []
        if not found:
            raise Failure("no program running in the xterm")
        return int(found[0])

    def shot(self):
        image = super().shot()
        if image.width % CELL_WIDTH or image.height % CELL_HEIGHT:
            raise Failure("the xterm window is %dx%d pixels, not whole 6x13 cells" % (image.width, image.height))
        return image


class Pterm(EmulatorWindow):
    """PuTTY's pterm running PROGRAM in DIR, with its session log of every
    byte the program writes (LogType 2) and `resources` (X resources such as
    "TerminalType: xterm-256color") added to its own; `prelude` runs in the
    script before the program."""

    def __init__(self, display, work, directory, program, columns=80, rows=25, resources=(), prelude=""):
        super().__init__(display, work, {"HOME": work})
        self.log = os.path.join(work, "session.%d.log" % time.monotonic_ns())
        script = self.script(prelude)
        resources = ["ScrollBar: 0", "WindowBorder: 0", "LogType: 2", "LogFileName: " + self.log,
                     "LogFileClash: 0", "CloseOnExit: 0", *resources]
        args = ["pterm", "-geometry", "%dx%d+0+0" % (columns, rows), "-fn", "Monospace 10"]
        for r in resources:
            args += ["-xrm", r]
        self.start(args + ["-e", "bash", script, directory, work, program], "pterm")
        geometry = dict(line.split("=", 1) for line in
                        self._xdotool("getwindowgeometry", "--shell", self.window).split())
        self.cell_width = int(geometry["WIDTH"]) / columns
        self.cell_height = int(geometry["HEIGHT"]) / rows

    def click(self, row, column):
        x = int((column - 0.5) * self.cell_width)
        y = int((row - 0.5) * self.cell_height)
        self._xdotool("mousemove", "--window", self.window, str(x), str(y))
        self._xdotool("click", "1")


KONSOLE_TEXT_LEFT, KONSOLE_TEXT_TOP = 4, 55  # where konsole's text area starts in its window


class Konsole(EmulatorWindow):
    """konsole running PROGRAM in DIR: a fresh home folder, its default profile
    at COLUMNS x ROWS; `prelude` runs in the script before the program."""

    def __init__(self, display, work, directory, program, columns=80, rows=25, prelude=""):
        home, runtime = tempfile.mkdtemp(dir=work), tempfile.mkdtemp(dir=work)
        os.chmod(runtime, 0o700)
        super().__init__(display, work, {"HOME": home, "XDG_RUNTIME_DIR": runtime},
                         drop=("DBUS_SESSION_BUS_ADDRESS",))
        self.columns, self.rows = columns, rows
        script = self.script(prelude)
        self.start(["konsole", "--nofork", "-p", "TerminalColumns=%d" % columns, "-p", "TerminalRows=%d" % rows,
                    "-e", "bash", script, directory, work, program], "konsole", timeout=30, output=None)

    def settled_shot(self, ready=None, quiet=0.5, wait=2 * WAIT):
        return super().settled_shot(ready, quiet, wait)

    def cell_size(self):
        """A cell's width and height in pixels, from the window: its text area holds the cells."""
        probe = self.shot()
        width = (probe.width - 2 * KONSOLE_TEXT_LEFT) // self.columns
        for height in range(10, 40):
            if KONSOLE_TEXT_TOP + self.rows * height <= probe.height <= KONSOLE_TEXT_TOP + (self.rows + 1) * height:
                return width, height
        raise Failure("no cell size fits the %dx%d window" % (probe.width, probe.height))

    def point_at(self, row, column):
        """The X pointer to the middle of a cell."""
        width, height = self.cell_size()
        self._xdotool("mousemove", "--window", self.window, str(KONSOLE_TEXT_LEFT + int((column - 0.5) * width)),
                      str(KONSOLE_TEXT_TOP + int((row - 0.5) * height)))


def fresh_demo(work, bin_dir, source):
    directory = tempfile.mkdtemp(prefix="demo.", dir=work)
    shutil.copytree(os.path.join(source, "demo"), directory, dirs_exist_ok=True)
    purge = os.path.join(bin_dir, "MXPURGE")
    if os.path.exists(purge):
        shutil.copy(purge, directory)
    return directory
