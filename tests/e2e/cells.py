#!/usr/bin/env python3
"""Reads `tmux capture-pane -p -e` output and prints each cell as the eye sees
it: its character, and its colours where they show (a blank shows only its
background), one screen row per line. Colours are "d" (the terminal's own),
"2:r,g,b", "5:n" or the SGR number 30-37/90-97 (a background as its foreground's)."""
import re
import sys

SGR = re.compile(r"\x1b\[([0-9;:]*)m")
# tmux marks cells of the line-drawing set with SO ... SI; they show as these.
DEC_GRAPHICS = dict(zip("`abcdefghijklmnopqrstuvwxyz{|}~", "◆▒␉␌␍␊°±␤␋┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·"))


def parse(line, pen):
    """Each character of one captured line with the pen it was drawn in:
    (character, foreground, background, attributes), reverse already applied."""
    pos = 0
    while pos < len(line):
        m = SGR.match(line, pos)
        if m:
            apply(m.group(1), pen)
            pos = m.end()
            continue
        ch = line[pos]
        pos += 1
        if ch in "\x0e\x0f":
            pen["acs"] = ch == "\x0e"
            continue
        if pen.get("acs"):
            ch = DEC_GRAPHICS.get(ch, ch)
        fg, bg, attrs = pen["fg"], pen["bg"], set(pen["attrs"])
        if "7" in attrs:
            fg, bg = bg, fg
        yield ch, fg, bg, attrs


def cells(line, pen, every=False):
    """The row's cells up to its last that is not a plain blank: tmux leaves
    out some trailing blanks (erased ones, and written ones unless something
    follows), so trailing blanks say nothing either way. With `every`, all of
    them (for a capture that keeps every blank: capture-pane -N)."""
    out = []
    kept = 0  # cells up to the last that is not a plain blank
    for ch, fg, bg, attrs in parse(line, pen):
        if ch == " " and "4" not in attrs:
            # A reversed blank is solid: keep the mark, or it reads as plain.
            out.append(f"[ /{bg}{'7' if '7' in attrs else ''}]")
            if "7" in attrs:
                kept = len(out)
        else:
            out.append(f"[{ch}{fg}/{bg}{''.join(sorted(attrs))}]")
            kept = len(out)
    return "".join(out if every else out[:kept])


def apply(params, pen):
    p = [int(x) if x else 0 for x in re.split("[;:]", params)] if params else [0]
    i = 0
    while i < len(p):
        v = p[i]
        if v == 0:
            pen.update(fg="d", bg="d", attrs=set())
        elif v in (1, 4, 7):
            pen["attrs"].add(str(v))
        elif v in (22, 24, 27):
            pen["attrs"].discard(str(v - 20))
        elif 30 <= v <= 37 or 90 <= v <= 97:
            pen["fg"] = str(v)
        elif 40 <= v <= 47 or 100 <= v <= 107:
            pen["bg"] = str(v - 10)
        elif v == 39:
            pen["fg"] = "d"
        elif v == 49:
            pen["bg"] = "d"
        elif v in (38, 48):
            key = "fg" if v == 38 else "bg"
            if i + 1 < len(p) and p[i + 1] == 5:
                pen[key] = f"5:{p[i + 2]}"
                i += 2
            elif i + 1 < len(p) and p[i + 1] == 2:
                pen[key] = "2:" + ",".join(map(str, p[i + 2:i + 5]))
                i += 4
        i += 1


if __name__ == "__main__":
    every = "--every" in sys.argv[1:]
    pen = {"fg": "d", "bg": "d", "attrs": set()}
    for raw in sys.stdin.read().split("\n"):
        print(cells(raw, pen, every))
