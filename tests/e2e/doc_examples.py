#!/usr/bin/env python3
"""Runs the command examples of the documents and compares their output.

An example is marked up in the document as a marker comment followed by a
fenced block:

    <!-- checked: command -->
    ```console
    $ kelvorn --bogus
    kelvorn: unknown option '--bogus' (see 'kelvorn --help')
    $ echo $?
    2
    ```

Lines that start with "$ " are commands; the lines after one, up to the next
command or the end of the block, are what it writes to standard output and
standard error, exactly (a CR before a line end is not shown by a terminal
and is not compared). Each block runs in one /bin/sh, in a fresh copy of the
sample folder, with the built programs first on PATH.

    doc_examples.py BIN_DIR SOURCE_DIR SCRATCH_DIR DOCUMENT...

Prints one line for each example; exits 1 when any differs, or when a
document holds no example or a marker without a fenced block after it.
"""
import difflib
import os
import shutil
import subprocess
import sys

MARKER = "<!-- checked: command -->"
TIME_LIMIT = 30  # seconds for one block


def examples(path):
    """(line number, block lines) for every marked block of the document."""
    lines = open(path, encoding="utf-8").read().split("\n")
    found = []
    i = 0
    while i < len(lines):
        if lines[i].strip() != MARKER:
            i += 1
            continue
        start = i + 1
        while start < len(lines) and not lines[start].strip():
            start += 1
        if start >= len(lines) or not lines[start].startswith("```"):
            raise ValueError(f"{path}:{i + 1}: the marker is not followed by a fenced block")
        end = start + 1
        while end < len(lines) and not lines[end].startswith("```"):
            end += 1
        if end >= len(lines):
            raise ValueError(f"{path}:{start + 1}: the fenced block does not end")
        block = lines[start + 1:end]
        if not block or not block[0].startswith("$ "):
            raise ValueError(f"{path}:{start + 2}: a checked block starts with a command ($ ...)")
        found.append((start + 1, block))
        i = end + 1
    return found


def quoted(text):
    return "'" + text.replace("'", "'\\''") + "'"


def transcript(block, bin_dir, source_dir, work):
    """What the block's commands write, each after its own "$ " line."""
    script = ["exec 2>&1", "kv_status=0"]
    for line in block:
        if line.startswith("$ "):
            command = line[2:]
            # The "$ " line is printed between the commands; $? is kept across it.
            script.append("kv_status=$?; printf '%s\\n' " + quoted(line) + "; (exit $kv_status)")
            script.append(command)
    env = {
        "PATH": bin_dir + ":/usr/bin:/bin",
        "HOME": work,
        "LANG": "C.UTF-8",
        "TMPDIR": work,
    }
    if os.path.exists(work):
        shutil.rmtree(work)
    shutil.copytree(os.path.join(source_dir, "demo"), work, symlinks=True,
                    ignore=shutil.ignore_patterns("tools"))
    result = subprocess.run(["/bin/sh", "-c", "\n".join(script) + "\n"], cwd=work, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            timeout=TIME_LIMIT)
    text = result.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    return text.split("\n")[:-1] if text.endswith("\n") else text.split("\n")


def main():
    bin_dir, source_dir, scratch = sys.argv[1:4]
    failed = False
    for document in sys.argv[4:]:
        name = os.path.relpath(document, source_dir)
        try:
            blocks = examples(document)
        except ValueError as e:
            print(f"FAIL: {e}")
            failed = True
            continue
        if not blocks:
            print(f"FAIL: {name} holds no checked example")
            failed = True
        for number, (line, block) in enumerate(blocks):
            got = transcript(block, bin_dir, source_dir, os.path.join(scratch, f"example.{number}"))
            if got == block:
                print(f"ok: {name}:{line}: {block[0]}")
                continue
            failed = True
            print(f"FAIL: {name}:{line}: the output differs from the document:")
            for diff in difflib.unified_diff(block, got, "document", "program", lineterm=""):
                print("    " + diff)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
