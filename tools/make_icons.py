#!/usr/bin/env python3
"""Draws the application icon (a white "M" with a down arrow on a slate
rounded square) and writes the PNG sizes and the multi-size .ico into icons/.
Run from the project root: python3 tools/make_icons.py"""
import struct
import zlib
from pathlib import Path

BG = (59, 74, 94)
FG = (255, 255, 255)
SS = 4  # supersampling per axis


def inside_round_rect(x, y, r):
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return ((px - ax - t * dx) ** 2 + (py - ay - t * dy) ** 2) ** 0.5


# The glyph: an "M" and a small down arrow beside it, as strokes in unit space.
STROKES = [
    (0.20, 0.74, 0.20, 0.28), (0.20, 0.28, 0.38, 0.52), (0.38, 0.52, 0.56, 0.28), (0.56, 0.28, 0.56, 0.74),
    (0.76, 0.30, 0.76, 0.72), (0.66, 0.60, 0.76, 0.72), (0.86, 0.60, 0.76, 0.72),
]
WIDTH = 0.055


def pixel(x, y):
    if not inside_round_rect(x, y, 0.2):
        return None
    if any(seg_dist(x, y, *s) <= WIDTH for s in STROKES):
        return FG
    return BG


def render(size):
    rows = []
    for j in range(size):
        row = bytearray()
        for i in range(size):
            acc = [0, 0, 0, 0]
            for sj in range(SS):
                for si in range(SS):
                    c = pixel((i + (si + 0.5) / SS) / size, (j + (sj + 0.5) / SS) / size)
                    if c:
                        acc[0] += c[0]; acc[1] += c[1]; acc[2] += c[2]; acc[3] += 255
            n = SS * SS
            a = acc[3] // n
            if a:
                row += bytes((acc[0] * 255 // acc[3], acc[1] * 255 // acc[3], acc[2] * 255 // acc[3], a))
            else:
                row += b"\0\0\0\0"
        rows.append(bytes(row))
    return rows


def png(size):
    raw = b"".join(b"\0" + r for r in render(size))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(sizes):
    images = [png(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    root = Path(__file__).resolve().parent.parent
    icons = root / "icons"
    icons.mkdir(exist_ok=True)
    for name, size in [("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256), ("icon.png", 512)]:
        (icons / name).write_bytes(png(size))
    (icons / "icon.ico").write_bytes(ico([16, 24, 32, 48, 64, 256]))
    public = root / "ui" / "public"
    public.mkdir(exist_ok=True)
    (public / "icon.png").write_bytes((icons / "128x128@2x.png").read_bytes())


if __name__ == "__main__":
    main()
