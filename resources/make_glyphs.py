#!/usr/bin/env python3
"""Writes the two arrow glyph strips: 24-bit BMP files of 32 x 16 pixels,
the arrow in green on the left (enabled), the same arrow in grey on the right
(disabled), on a magenta background that the buttons draw transparent."""

import struct
import sys
from pathlib import Path

SIZE = 16
MAGENTA = (255, 0, 255)
GREEN = ((0, 176, 0), (0, 100, 0))    # fill, outline
GREY = ((160, 160, 160), (110, 110, 110))


def right_arrow(x, y):
    """A shaft from x = 2 to 7 and a head narrowing from x = 8 to the tip at 13."""
    if 2 <= x <= 7 and 6 <= y <= 9:
        return True
    if 8 <= x <= 13:
        step = x - 8
        return 2 + step <= y <= 13 - step
    return False


def image(shape, colours):
    fill, outline = colours
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            if not shape(x, y):
                row.append(MAGENTA)
            elif all(shape(nx, ny) for nx, ny in ((x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1))):
                row.append(fill)
            else:
                row.append(outline)
        rows.append(row)
    return rows


def bmp(rows):
    width, height = len(rows[0]), len(rows)
    stride = (width * 3 + 3) // 4 * 4
    pixels = b""
    for row in reversed(rows):  # bottom row first
        line = b"".join(bytes((b, g, r)) for r, g, b in row)
        pixels += line + b"\0" * (stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + pixels


def strip(shape):
    left, right = image(shape, GREEN), image(shape, GREY)
    return [l + r for l, r in zip(left, right)]


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent
    (out / "ArrowNext.bmp").write_bytes(bmp(strip(right_arrow)))
    (out / "ArrowPrevious.bmp").write_bytes(bmp(strip(lambda x, y: right_arrow(SIZE - 1 - x, y))))


if __name__ == "__main__":
    main()
