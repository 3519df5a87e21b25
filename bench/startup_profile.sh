#!/usr/bin/env bash
# Instructions kelvorn executes from start to its complete logo frame (and on
# to its end on SIGTERM, which adds little), counted by valgrind's callgrind on
# an 80x25 pty that answers the start-up queries as bench/pty_harness.py does.
# Instruction counts repeat from run to run where times do not: this is the
# figure to compare before and after a change meant to make start-up faster.
# Prints the total and the parts: the picture's decoding and fitting, the
# frames (composing and rendering), and everything else.
# MENU=1 goes on with Enter to the menu (its opening effect's frames, whose
# number depends on how fast the program runs under valgrind) and Alt+X.
# KEEP_PROFILE=file keeps callgrind's output there (for callgrind_annotate --auto=yes).
# Usage: bench/startup_profile.sh [build-dir]   (KELVORN_BIN=dir picks another kelvorn)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${KELVORN_BIN:-${1:-$here/../build}/bin}
command -v valgrind >/dev/null || { echo "startup_profile: valgrind is not installed" >&2; exit 1; }
[[ -x $bin/kelvorn ]] || { echo "startup_profile: $bin/kelvorn is missing (build the project first)" >&2; exit 1; }
bin=$(cd "$bin" && pwd)  # kelvorn runs in a copy of demo/
work=$(mktemp -d "${TMPDIR:-/tmp}/kv-profile.XXXXXX")
trap '[[ -n ${KEEP_PROFILE:-} ]] && cp "$work/callgrind.out" "$KEEP_PROFILE"; rm -rf "$work"' EXIT
mkdir -p "$work/demo" && cp -r "$here/../demo/." "$work/demo/"
python3 - "$here" "$bin/kelvorn" "$work" <<'PY'
import os, signal, sys
sys.path.insert(0, sys.argv[1])
import pty_harness as h
kelvorn, work = sys.argv[2], sys.argv[3]
out = os.path.join(work, "callgrind.out")
s = h.Session(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, kelvorn], cwd=os.path.join(work, "demo"))
s.wait_for(h.kelvorn_logo, what="logo", timeout=120)
s.settle(quiet=1.0)
if os.environ.get("MENU"):
    s.send(b"\r")
    s.wait_for(h.kelvorn_menu, what="menu", timeout=120)
    s.settle(quiet=1.0)
    s.finish(b"\x1bx", timeout=120)
else:
    os.kill(s.pid, signal.SIGTERM)
    s.finish(timeout=120)
PY
callgrind_annotate --inclusive=yes --threshold=100 "$work/callgrind.out" 2>/dev/null >"$work/inclusive.txt"
python3 - "$work/inclusive.txt" <<'PY'
import re, sys
names = {"total": r"PROGRAM TOTALS",
         "decode": r"kv::LoadPictureFile\(",
         "fit": r"kv::FitHalfBlocks\(",
         "cells": r"kv::PictureLayer::MakeCells\(",
         "compose": r"kv::Console::Compose\(",
         "render": r"kv::Renderer::Render\(",
         "scroll": r"kv::Renderer::FindScroll\(kv::Frame const&\) const \["}
found = {}
for line in open(sys.argv[1]):
    m = re.match(r"\s*([\d,]+) \([ \d.]+%\)\s+(\S.*)", line)
    if not m or m.group(2).startswith("=>"):
        continue
    for key, pattern in names.items():
        if key not in found and re.search(pattern, m.group(2)):
            found[key] = int(m.group(1).replace(",", ""))
n = {key: found.get(key, 0) for key in names}
rows = (("total", n["total"]),
        ("the picture: decoding (LoadPictureFile)", n["decode"]),
        ("the picture: fitting (FitHalfBlocks)", n["fit"]),
        ("the picture: its cells and pens (MakeCells)", n["cells"] - n["fit"]),
        ("frames: composing (Console::Compose)", n["compose"]),
        ("frames: rendering (Renderer::Render)", n["render"]),
        ("  of it the scroll search (FindScroll)", n["scroll"]),
        ("everything else", n["total"] - n["decode"] - n["cells"] - n["compose"] - n["render"]))
import os
print("kelvorn from start to the logo frame%s and out, instructions (callgrind, inclusive)" %
      (", Enter, the menu" if os.environ.get("MENU") else ""))
for label, count in rows:
    print("%-46s %12s" % (label, format(count, ",")))
PY
