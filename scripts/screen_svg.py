#!/usr/bin/env python3
"""Turns `tmux capture-pane -p -e` output (stdin) into an SVG picture of the
screen: a grid of text cells with their foreground and background colours.

  screen_svg.py COLUMNS ROWS TITLE > screen.svg

Blocks (full, upper and lower half, left and right half) are drawn as
rectangles, so the half-block pictures come out exact whatever the font;
every other character is text placed at its own cell."""
import os
import sys
from html import escape

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from cells import parse  # noqa: E402

CELL_W, CELL_H, FONT = 9, 18, 15
VGA = ["#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
       "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"]
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]
DEFAULT_FG, DEFAULT_BG = VGA[7], VGA[0]
CUBE = [0, 95, 135, 175, 215, 255]
# Block characters as (x, y, width, height) in eighths of a cell.
BLOCKS = {"█": (0, 0, 8, 8), "▀": (0, 0, 8, 4), "▄": (0, 4, 8, 4), "▌": (0, 0, 4, 8), "▐": (4, 0, 4, 8)}


def colour(value, default):
    """An RGB colour (#rrggbb) for a colour as cells.py gives it."""
    if value == "d":
        return default
    if value.startswith("2:"):
        return "#%02x%02x%02x" % tuple(int(v) for v in value[2:].split(","))
    if value.startswith("5:"):
        n = int(value[2:])
        if n < 16:
            return VGA[ANSI_TO_PC[n & 7] + (n & 8)]
        if n >= 232:
            v = 8 + 10 * (n - 232)
            return "#%02x%02x%02x" % (v, v, v)
        n -= 16
        return "#%02x%02x%02x" % (CUBE[n // 36], CUBE[n // 6 % 6], CUBE[n % 6])
    n = int(value)  # an SGR number 30-37 or 90-97
    return VGA[ANSI_TO_PC[n % 10] + (8 if n >= 90 else 0)]


def read_screen(text, columns, rows):
    pen = {"fg": "d", "bg": "d", "attrs": set()}
    blank = (" ", DEFAULT_FG, DEFAULT_BG, frozenset())
    grid = []
    for line in text.split("\n")[:rows]:
        row = [(ch, colour(fg, DEFAULT_FG), colour(bg, DEFAULT_BG), frozenset(attrs))
               for ch, fg, bg, attrs in parse(line, pen)][:columns]
        grid.append(row + [blank] * (columns - len(row)))
    while len(grid) < rows:
        grid.append([blank] * columns)
    return grid


def runs(row, key):
    """Runs of equal key(cell) along a row: (first column, length, key)."""
    start = 0
    for c in range(1, len(row) + 1):
        if c == len(row) or key(row[c]) != key(row[start]):
            yield start, c - start, key(row[start])
            start = c


def svg(grid, title):
    rows, columns = len(grid), len(grid[0])
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{columns * CELL_W}" height="{rows * CELL_H}" '
           f'viewBox="0 0 {columns * CELL_W} {rows * CELL_H}" role="img">',
           f"<title>{escape(title)}</title>",
           f'<g font-family="DejaVu Sans Mono, Menlo, Consolas, monospace" font-size="{FONT}" '
           f'xml:space="preserve">']
    for r, row in enumerate(grid):
        y = r * CELL_H
        for c, n, bg in runs(row, lambda cell: cell[2]):
            out.append(f'<rect x="{c * CELL_W}" y="{y}" width="{n * CELL_W}" height="{CELL_H}" fill="{bg}"/>')
        for c, (ch, fg, _, _) in enumerate(row):
            if ch in BLOCKS:
                bx, by, bw, bh = BLOCKS[ch]
                out.append(f'<rect x="{c * CELL_W + bx * CELL_W / 8:g}" y="{y + by * CELL_H / 8:g}" '
                           f'width="{bw * CELL_W / 8:g}" height="{bh * CELL_H / 8:g}" fill="{fg}"/>')
        # Text runs of one pen; each character at its own cell.
        for c, n, (fg, attrs) in runs(row, lambda cell: (cell[1], cell[3])):
            chars = [cell[0] for cell in row[c:c + n]]
            if all(ch == " " or ch in BLOCKS for ch in chars) and "4" not in attrs:
                continue
            # Blanks inside the run stay (the text reads right), not at its ends.
            shown = [" " if ch in BLOCKS else ch for ch in chars]
            first = next((k for k, ch in enumerate(shown) if ch != " "), len(shown))
            last = max((k for k, ch in enumerate(shown) if ch != " "), default=-1)
            xs = [str((c + k) * CELL_W) for k in range(first, last + 1)]
            text = shown[first:last + 1]
            style = ' font-weight="bold"' if "1" in attrs else ""
            if text:
                out.append(f'<text x="{" ".join(xs)}" y="{y + CELL_H - 5}" fill="{fg}"{style}>'
                           f'{escape("".join(text))}</text>')
            if "4" in attrs:
                out.append(f'<rect x="{c * CELL_W}" y="{y + CELL_H - 3}" width="{n * CELL_W}" height="1" fill="{fg}"/>')
    out.append("</g>")
    out.append("</svg>")
    return "\n".join(out) + "\n"


if __name__ == "__main__":
    columns, rows, title = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    sys.stdout.write(svg(read_screen(sys.stdin.read(), columns, rows), title))
