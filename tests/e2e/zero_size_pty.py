#!/usr/bin/env python3
"""Runs kelvorn on a pseudo terminal that reports its size as 0 x 0.

Usage: zero_size_pty.py PROGRAM DIR ROWS COLUMNS TEXT [VAR=value ...]
The program's output is replayed on a terminal model of ROWS x COLUMNS until
TEXT shows (10 s at most); then it is ended with SIGTERM. Exit status 0 when
TEXT showed, 1 (and the screen on stderr) when not.
"""

import fcntl
import os
import select
import signal
import struct
import sys
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bench"))
from pty_harness import Screen  # noqa: E402


def main():
    program, folder, rows, columns, text = sys.argv[1:6]
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm-256color"}
    for setting in sys.argv[6:]:
        name, _, value = setting.partition("=")
        env[name] = value
    screen = Screen(int(rows), int(columns))
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 0, 0, 0, 0))
    actions = [(os.POSIX_SPAWN_OPEN, 0, os.ttyname(slave), os.O_RDWR, 0),
               (os.POSIX_SPAWN_DUP2, 0, 1), (os.POSIX_SPAWN_DUP2, 0, 2)]
    os.chdir(folder)
    pid = os.posix_spawn(program, [program], env, file_actions=actions, setsid=True)
    os.close(slave)
    deadline = time.monotonic() + 10
    found = False
    while time.monotonic() < deadline and not found:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            screen.feed(chunk)
            for answer in screen.answers:
                os.write(master, answer)
            screen.answers.clear()
        found = bool(screen.find(text))
    os.kill(pid, signal.SIGTERM)
    os.waitpid(pid, 0)
    if not found:
        sys.stderr.write("never showed %r; the screen:\n%s\n" % (text, screen.dump()))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
