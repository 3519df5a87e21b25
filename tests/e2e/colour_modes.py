#!/usr/bin/env python3
"""What a PC text attribute looks like on each kind of terminal, in the cell
form of cells.py, worked out from the VGA palette independently of the program,
but for the eye's weights of the channels in the nearest 256-colour: those are
read from the program's source, so the two cannot weigh a colour differently.

  colour_modes.py translate MODE      < truecolour cells: the same cells as MODE shows them
  colour_modes.py expect MODE CELL... < cells: checks cells; CELL is ROW:COL:CHAR:ATTR:MONO
                                        (attributes in hex or decimal, MONO used on monochrome)
  colour_modes.py nocolour            < capture-pane -e output: fails on any colour code
                                        (39 and 49, the terminal's own colours, are none)

MODE is truecolour, 256, 16 or mono."""
import os
import re
import sys

VGA = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
       0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF]
PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]
CUBE = [0, 95, 135, 175, 215, 255]


def rgb(value):
    return (value >> 16) & 255, (value >> 8) & 255, value & 255


def palette256(index):
    if index >= 232:
        v = 8 + 10 * (index - 232)
        return v, v, v
    i = index - 16
    return CUBE[i // 36], CUBE[i // 6 % 6], CUBE[i % 6]


def program_weights():
    """The program's weights of red, green and blue in a colour's distance."""
    root = os.environ.get("KELVORN_SOURCE") or os.path.join(os.path.dirname(__file__), "..", "..")
    with open(os.path.join(root, "platform", "terminal", "colour.cpp"), encoding="utf-8") as f:
        m = re.search(r"kWeights\s*=\s*\{\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*\}", f.read())
    if not m:
        sys.exit("colour.cpp defines no kWeights = {red, green, blue}")
    return tuple(int(w) for w in m.groups())


WEIGHTS = program_weights()


def nearest256(colour):
    """The nearest of the fixed colours 16-255, the lowest index on a tie."""
    return min(range(16, 256),
               key=lambda i: sum(w * (a - b) ** 2 for w, a, b in zip(WEIGHTS, colour, palette256(i))))


def encode(pc, mode):
    """PC colour 0-15 in the cell form of cells.py."""
    if mode == "truecolour":
        return "2:" + ",".join(map(str, rgb(VGA[pc])))
    if mode == "256":
        return f"5:{nearest256(rgb(VGA[pc]))}"
    if mode == "16":
        ansi = PC_TO_ANSI[pc & 7]
        return str((90 if pc & 8 else 30) + ansi)
    raise ValueError(mode)


def expected_cell(ch, attr, mono, mode):
    if mode == "mono":
        # The monochrome adapter: black on a colour is reverse, blue on black
        # underlined, the intensity bit bold; anything else plain.
        fg, bg = mono & 7, (mono >> 4) & 7
        attrs = ""
        if mono & 8 and (mono & 0x77):
            attrs += "1"
        if bg and not fg:
            attrs += "7"
        elif fg == 1 and not bg:
            attrs += "4"
        attrs = "".join(sorted(attrs))
        if (mono & 0x77) == 0:
            ch = " "
        if ch == " " and "4" not in attrs:
            return f"[ /d{'7' if '7' in attrs else ''}]"
        return f"[{ch}d/d{attrs}]"
    fg, bg = encode(attr & 15, mode), encode(attr >> 4, mode)
    return f"[ /{bg}]" if ch == " " else f"[{ch}{fg}/{bg}]"


def translate(mode):
    by_rgb = {"2:" + ",".join(map(str, rgb(v))): pc for pc, v in enumerate(VGA)}
    bad = set()

    def swap(m):
        key = m.group(0)
        if key not in by_rgb:
            bad.add(key)
            return key
        return encode(by_rgb[key], mode)

    for line in sys.stdin.read().split("\n"):
        print(re.sub(r"2:\d+,\d+,\d+", swap, line))
    if bad:
        sys.exit(f"not VGA colours: {sorted(bad)}")


def cell_list(line):
    """The cells of one line of cells.py output, each as its text."""
    out, pos = [], 0
    while pos < len(line):
        end = line.index("]", pos + 2)  # the character itself may be "]"
        out.append(line[pos:end + 1])
        pos = end + 1
    return out


def expect(mode, wanted):
    rows = sys.stdin.read().split("\n")
    failures = 0
    for wanted_cell in wanted:
        row, col, ch, attr, mono = wanted_cell.split(":")
        cells = cell_list(rows[int(row) - 1]) if int(row) <= len(rows) else []
        got = cells[int(col) - 1] if 1 <= int(col) <= len(cells) else "(off the screen)"
        want = expected_cell(ch, int(attr, 0), int(mono, 0), mode)
        if got != want:
            print(f"cell {row},{col}: got {got}, wanted {want} (attribute {attr}, monochrome {mono})")
            failures += 1
    sys.exit(1 if failures else 0)


def nocolour():
    for n, line in enumerate(sys.stdin.read().split("\n"), 1):
        for params in re.findall(r"\x1b\[([0-9;:]*)m", line):
            for p in re.split("[;:]", params):
                # 39 and 49 (the terminal's own colours) are no colour.
                if p and (30 <= int(p) <= 48 or 90 <= int(p) <= 107) and int(p) != 39:
                    sys.exit(f"row {n}: colour code {params!r}")


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "translate":
        translate(sys.argv[2])
    elif command == "expect":
        expect(sys.argv[2], sys.argv[3:])
    elif command == "nocolour":
        nocolour()
    else:
        sys.exit(__doc__)
