#!/usr/bin/env python3
"""Draws the application's icon (a rounded indigo square with a white "V")
at the sizes the window, the page and the packages use. Run it again after
changing the drawing; the PNG files it writes are kept in the repository."""
import math
import struct
import sys
import zlib
from pathlib import Path

ACCENT = (0x4F, 0x46, 0xE5)


def coverage(x, y):
    """How much of the pixel centred at (x, y) in a unit square the mark covers, 0..1, and whether it is the V."""
    radius = 0.22
    # Rounded square body.
    dx = max(abs(x - 0.5) - (0.5 - radius), 0)
    dy = max(abs(y - 0.5) - (0.5 - radius), 0)
    inside_body = math.hypot(dx, dy) <= radius
    if not inside_body:
        return 0.0, False
    # The V: two strokes from the top corners meeting at the bottom middle.
    width = 0.085
    top_y, bottom_y = 0.26, 0.76
    for (ax, ay), (bx, by) in (((0.27, top_y), (0.5, bottom_y)), ((0.73, top_y), (0.5, bottom_y))):
        vx, vy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)))
        if math.hypot(x - (ax + t * vx), y - (ay + t * vy)) <= width:
            return 1.0, True
    return 1.0, False


def render(size):
    samples = 4
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            body = mark = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) / size
                    y = (py + (sy + 0.5) / samples) / size
                    c, v = coverage(x, y)
                    body += c
                    mark += 1 if v else 0
            n = samples * samples
            alpha = body / n
            white = mark / body if body else 0
            rgb = [round(ACCENT[i] * (1 - white) + 255 * white) for i in range(3)]
            row += bytes(rgb + [round(alpha * 255)])
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    here = Path(__file__).resolve().parent
    outputs = {
        here / "32x32.png": 32,
        here / "128x128.png": 128,
        here / "128x128@2x.png": 256,
        here.parent / "frontend" / "static" / "favicon.png": 256,
    }
    for path, size in outputs.items():
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(render(size))
        print(f"wrote {path} ({size}x{size})", file=sys.stderr)


if __name__ == "__main__":
    main()
