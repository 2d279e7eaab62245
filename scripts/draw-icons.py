#!/usr/bin/env python3
"""Draws the program's icons into icons/: a rounded square in the brand gradient with a white
lightning bolt. Only the standard library; the output is the same on every run.

    python3 scripts/draw-icons.py
"""
import os
import struct
import zlib

TOP = (0xFE, 0x2C, 0x55)
BOTTOM = (0xFF, 0x70, 0x88)
# The bolt on a 24-unit grid.
BOLT = [(13.5, 2.5), (5.0, 13.5), (11.2, 13.5), (9.8, 21.5), (19.0, 9.8), (12.6, 9.8)]
SAMPLES = 4  # per axis, for smooth edges


def inside_rounded(x, y, size, radius):
    cx = min(max(x, radius), size - radius)
    cy = min(max(y, radius), size - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_polygon(x, y, pts):
    hit = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def draw(size):
    margin = size * 0.04
    body = size - 2 * margin
    radius = body * 0.28
    bolt = [(margin + px / 24 * body, margin + py / 24 * body) for px, py in BOLT]
    rows = []
    step = 1 / SAMPLES
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            cover = white = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    px = x + (sx + 0.5) * step
                    py = y + (sy + 0.5) * step
                    if inside_rounded(px - margin, py - margin, body, radius):
                        cover += 1
                        if inside_polygon(px, py, bolt):
                            white += 1
            n = SAMPLES * SAMPLES
            t = y / max(size - 1, 1)
            base = [round(TOP[k] + (BOTTOM[k] - TOP[k]) * t) for k in range(3)]
            if cover == 0:
                row += bytes(4)
                continue
            w = white / cover
            color = [round(base[k] * (1 - w) + 255 * w) for k in range(3)]
            row += bytes(color + [round(255 * cover / n)])
        rows.append(bytes(row))
    return png(size, b"".join(rows))


def png(size, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "icons")
    os.makedirs(folder, exist_ok=True)
    drawn = {size: draw(size) for size in (16, 32, 48, 128, 256)}
    for name, size in (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(drawn[size])
    with open(os.path.join(folder, "icon.ico"), "wb") as f:
        f.write(ico([(s, drawn[s]) for s in (16, 32, 48, 256)]))


if __name__ == "__main__":
    main()
