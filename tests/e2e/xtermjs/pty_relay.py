#!/usr/bin/env python3
"""Runs a program on a pseudo terminal and relays its bytes, for a terminal
emulator that has no pty of its own (xterm.js under node).

  pty_relay.py ROWS COLUMNS PROGRAM [ARG...]

Standard input goes to the program as typed bytes; what the program writes
comes out on standard output. File descriptor 3 carries lines both ways:
  in:  "resize ROWS COLUMNS"      the window changes size (the program gets SIGWINCH)
  out: {"exit": STATUS, "termios_same": BOOL, "termios": [...]}   once, when the program ends
STATUS is the exit code, or 128 plus the signal that ended it. The terminal's
settings are read before the program starts and after it ends.
"""
import fcntl
import json
import os
import select
import signal
import struct
import sys
import termios

CONTROL_FD = 3


def set_size(fd, rows, columns):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


def exit_code(status):
    code = os.waitstatus_to_exitcode(status)
    return 128 - code if code < 0 else code


def main():
    rows, columns, argv = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    master, slave = os.openpty()
    set_size(slave, rows, columns)
    before = termios.tcgetattr(slave)
    tty = os.ttyname(slave)
    # A session of its own whose first open of the pty makes it the controlling terminal.
    actions = [(os.POSIX_SPAWN_OPEN, 0, tty, os.O_RDWR, 0), (os.POSIX_SPAWN_DUP2, 0, 1), (os.POSIX_SPAWN_DUP2, 0, 2),
               (os.POSIX_SPAWN_CLOSE, CONTROL_FD)]
    # The program's locale as the caller gave it: Python coerces a C locale to
    # C.UTF-8 in its own environment unless PYTHONCOERCECLOCALE=0 stopped it.
    env = dict(os.environ)
    env.pop("PYTHONCOERCECLOCALE", None)
    pid = os.posix_spawnp(argv[0], argv, env, file_actions=actions, setsid=True)
    # The slave stays open here, so its settings can be read once the program has ended.
    control = os.fdopen(CONTROL_FD, "r+b", buffering=0)
    inputs = [0, master, CONTROL_FD]
    pending = b""
    status = None
    while status is None:
        ready, _, _ = select.select(inputs, [], [], 0.05)
        if master in ready:
            try:
                os.write(1, os.read(master, 65536))
            except OSError:
                inputs.remove(master)
        if 0 in ready:
            data = os.read(0, 65536)
            if not data:  # the terminal has gone: hang up as a closing window does
                os.kill(pid, signal.SIGHUP)
                inputs.remove(0)
            else:
                os.write(master, data)
        if CONTROL_FD in ready:
            data = os.read(CONTROL_FD, 4096)
            if not data:
                inputs.remove(CONTROL_FD)
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                words = line.split()
                if len(words) == 3 and words[0] == b"resize":
                    set_size(master, int(words[1]), int(words[2]))
        done, raw = os.waitpid(pid, os.WNOHANG)
        if done:
            status = exit_code(raw)
    # What the program wrote last, before it ended.
    while select.select([master], [], [], 0.05)[0]:
        try:
            data = os.read(master, 65536)
        except OSError:
            break
        if not data:
            break
        os.write(1, data)
    after = termios.tcgetattr(slave)
    report = {"exit": status, "termios_same": before == after, "termios": [str(before), str(after)]}
    control.write(json.dumps(report).encode() + b"\n")


if __name__ == "__main__":
    main()
