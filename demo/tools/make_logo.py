#!/usr/bin/env python3
"""Draws the KELVORN logo and writes it as a PCX file.

The picture: the word KELVORN in block letters with a drop shadow, and below it a pipe with an
orifice plate between two flanges and flow arrows, in the 16 EGA colours on light grey.

  make_logo.py OUT.pcx                 640 x 400, 16 colours in 4 planes (the shipped logo)
  make_logo.py --scale 8 OUT.pcx       every 8th pixel: 80 x 50
  make_logo.py --bits 8 OUT.pcx        one plane of 8 bits with the 256-colour palette at the end
  make_logo.py --bits 24 OUT.pcx       three planes of 8 bits (red, green, blue)

Only the Python standard library is used; the output is the same on every run.
"""

import argparse
import struct
import sys

WIDTH, HEIGHT = 640, 400

EGA = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]
BLUE, CYAN, RED, LIGHT_GREY, DARK_GREY = 1, 3, 4, 7, 8
LIGHT_BLUE, LIGHT_CYAN, YELLOW, WHITE = 9, 11, 14, 15

# 5 x 7 block letters.
FONT = {
    "K": ["X...X", "X..X.", "X.X..", "XX...", "X.X..", "X..X.", "X...X"],
    "E": ["XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"],
    "L": ["X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"],
    "V": ["X...X", "X...X", "X...X", "X...X", ".X.X.", ".X.X.", "..X.."],
    "O": [".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
    "R": ["XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"],
    "N": ["X...X", "XX..X", "XX..X", "X.X.X", "X..XX", "X..XX", "X...X"],
}


class Canvas:
    def __init__(self, width, height, colour):
        self.width, self.height = width, height
        self.pixels = bytearray([colour]) * (width * height)

    def rect(self, x0, y0, x1, y1, colour):
        """Fills [x0, x1) x [y0, y1), clipped."""
        x0, x1 = max(0, x0), min(self.width, x1)
        for y in range(max(0, y0), min(self.height, y1)):
            if x0 < x1:
                self.pixels[y * self.width + x0:y * self.width + x1] = bytes([colour]) * (x1 - x0)

    def arrow(self, x, y, length, colour):
        """A right-pointing arrow whose shaft starts at x, centred on row y."""
        head = 24
        self.rect(x, y - 5, x + length - head, y + 5, colour)
        for i in range(head):
            half = (head - i) * 14 // head
            self.rect(x + length - head + i, y - half, x + length - head + i + 1, y + half + 1, colour)


def draw():
    c = Canvas(WIDTH, HEIGHT, LIGHT_GREY)
    # The word, 12-pixel blocks, 20 pixels between letters, centred.
    block, gap, word = 12, 20, "KELVORN"
    left = (WIDTH - (len(word) * 5 * block + (len(word) - 1) * gap)) // 2
    top = 48
    for shadow, colour in ((6, DARK_GREY), (0, BLUE)):
        for n, letter in enumerate(word):
            x0 = left + n * (5 * block + gap) + shadow
            for r, line in enumerate(FONT[letter]):
                for col, mark in enumerate(line):
                    if mark == "X":
                        c.rect(x0 + col * block, top + shadow + r * block,
                               x0 + (col + 1) * block, top + shadow + (r + 1) * block, colour)
    c.rect(left, top + 7 * block + 18, WIDTH - left, top + 7 * block + 24, RED)

    # The pipe: walls, flowing water, flanges and the orifice plate in the middle.
    pipe_top, pipe_bottom, wall = 230, 330, 10
    c.rect(24, pipe_top, WIDTH - 24, pipe_bottom, DARK_GREY)
    c.rect(24, pipe_top + wall, WIDTH - 24, pipe_bottom - wall, CYAN)
    centre = WIDTH // 2
    for x in (centre - 34, centre + 10):
        c.rect(x, pipe_top - 22, x + 24, pipe_bottom + 22, DARK_GREY)
        for bolt in (pipe_top - 14, pipe_bottom + 8):
            c.rect(x + 8, bolt, x + 16, bolt + 6, LIGHT_GREY)
    c.rect(centre - 10, pipe_top - 30, centre + 10, pipe_bottom + 30, RED)
    mid = (pipe_top + pipe_bottom) // 2
    c.rect(centre - 10, mid - 18, centre + 10, mid + 18, LIGHT_CYAN)  # the bore
    # Flow arrows: three abreast upstream, one jet through the bore, spreading again downstream.
    for y in (mid - 26, mid, mid + 26):
        c.arrow(44, y, 96, WHITE)
        c.arrow(152, y, 60, WHITE)
    c.arrow(centre - 100, mid, 62, YELLOW)
    c.arrow(centre + 40, mid, 80, YELLOW)
    for y in (mid - 26, mid + 26):
        c.arrow(centre + 150, y, 96, WHITE)
    c.arrow(centre + 150, mid, 140, LIGHT_BLUE)
    # Pressure taps either side of the plate.
    for x in (centre - 70, centre + 58):
        c.rect(x, pipe_top - 40, x + 12, pipe_top, DARK_GREY)
        c.rect(x - 8, pipe_top - 52, x + 20, pipe_top - 40, BLUE)
    return c


def scaled(c, step):
    out = Canvas((c.width + step - 1) // step, (c.height + step - 1) // step, 0)
    for y in range(out.height):
        for x in range(out.width):
            out.pixels[y * out.width + x] = c.pixels[y * step * c.width + x * step]
    return out


def rle(line):
    """PCX run-length coding of one plane of one scan line."""
    out, i = bytearray(), 0
    while i < len(line):
        run = 1
        while i + run < len(line) and run < 63 and line[i + run] == line[i]:
            run += 1
        if run > 1 or line[i] >= 0xC0:
            out += bytes([0xC0 | run, line[i]])
        else:
            out.append(line[i])
        i += run
    return out


def planes_of_row(c, y, bits):
    row = c.pixels[y * c.width:(y + 1) * c.width]
    if bits == 4:
        bpl = ((c.width + 7) // 8 + 1) & ~1
        planes = []
        for p in range(4):
            plane = bytearray(bpl)
            for x, index in enumerate(row):
                if index >> p & 1:
                    plane[x // 8] |= 0x80 >> (x % 8)
            planes.append(plane)
        return planes, bpl
    bpl = (c.width + 1) & ~1
    if bits == 8:
        return [bytearray(row) + bytearray(bpl - c.width)], bpl
    return [bytearray(EGA[i][ch] for i in row) + bytearray(bpl - c.width) for ch in range(3)], bpl


def pcx(c, bits):
    body = bytearray()
    for y in range(c.height):
        planes, bpl = planes_of_row(c, y, bits)
        for plane in planes:
            body += rle(plane)
    header = struct.pack(
        "<BBBBHHHHHH48sBBHHHH54s", 0x0A, 5, 1, 1 if bits == 4 else 8, 0, 0, c.width - 1, c.height - 1,
        96, 96, bytes(v for rgb in EGA for v in rgb), 0, len(planes), bpl, 1, 640, 480, bytes(54))
    data = header + body
    if bits == 8:
        data += bytes([0x0C]) + bytes(v for rgb in EGA for v in rgb) + bytes(3 * 240)
    return data


def main():
    parser = argparse.ArgumentParser(description="Writes the KELVORN logo as a PCX file.")
    parser.add_argument("out")
    parser.add_argument("--scale", type=int, default=1, help="keep every Nth pixel")
    parser.add_argument("--bits", type=int, choices=(4, 8, 24), default=4, help="bits per pixel")
    args = parser.parse_args()
    c = draw()
    if args.scale > 1:
        c = scaled(c, args.scale)
    with open(args.out, "wb") as f:
        f.write(pcx(c, args.bits))
    return 0


if __name__ == "__main__":
    sys.exit(main())
