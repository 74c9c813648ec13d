#!/usr/bin/env python3
"""Writes the program's icon as RGBA PNG files, seethrough-N.png for each
size N: two green arrows, back and forth, over a checked grey texture in a
rounded square, the way the viewer shows a picture over its backdrop."""

import struct
import sys
import zlib
from pathlib import Path

SIZES = (16, 24, 32, 48, 64, 128, 256)
SAMPLES = 4  # per pixel and direction, for smooth edges
LIGHT, DARK = (214, 214, 214), (150, 150, 150)
FILL, OUTLINE = (0, 176, 0), (0, 100, 0)


def inside_square(u, v):
    """A square with rounded corners filling the unit square, 1/16 margin."""
    m, r = 1 / 16, 3 / 16
    cu = min(max(u, m + r), 1 - m - r)
    cv = min(max(v, m + r), 1 - m - r)
    return (u - cu) ** 2 + (v - cv) ** 2 <= r * r and m <= u <= 1 - m and m <= v <= 1 - m


def right_arrow(u, v):
    """A shaft and a head pointing right, in a box from (0, 0) to (1, 1)."""
    if 0.0 <= u <= 0.45 and 0.35 <= v <= 0.65:
        return True
    return 0.45 <= u <= 1.0 and abs(v - 0.5) <= 0.5 * (1.0 - u) / 0.55


def arrow_at(u, v, grow=0.0):
    """The two arrows: the back one in the upper left, the forward one in the lower right."""
    size = 0.42 + 2 * grow
    for (x0, y0, flip) in ((0.14 - grow, 0.16 - grow, True), (0.44 - grow, 0.42 - grow, False)):
        au, av = (u - x0) / size, (v - y0) / size
        if 0 <= au <= 1 and 0 <= av <= 1 and right_arrow(1 - au if flip else au, av):
            return True
    return False


def colour(u, v, n):
    if not inside_square(u, v):
        return None
    if arrow_at(u, v):
        return FILL
    if arrow_at(u, v, grow=max(1.2 / n, 0.02)):
        return OUTLINE
    checks = 4
    return LIGHT if (int(u * checks) + int(v * checks)) % 2 == 0 else DARK


def render(n):
    rows = []
    for y in range(n):
        row = bytearray()
        for x in range(n):
            total, r, g, b = 0, 0, 0, 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour((x + (sx + 0.5) / SAMPLES) / n, (y + (sy + 0.5) / SAMPLES) / n, n)
                    if c:
                        total += 1
                        r, g, b = r + c[0], g + c[1], b + c[2]
            if total:
                row += bytes((r // total, g // total, b // total, 255 * total // (SAMPLES * SAMPLES)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(rows):
    n = len(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent / "icons"
    out.mkdir(parents=True, exist_ok=True)
    for n in SIZES:
        (out / f"seethrough-{n}.png").write_bytes(png(render(n)))


if __name__ == "__main__":
    main()
