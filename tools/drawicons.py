#!/usr/bin/env python3
"""Draws the chip designer's tool bar images (32x32 RGBA PNG, like the
others in resources/images): zoom_in.png, zoom_out.png, classf_generate.png.
Shapes are sampled 4x4 per pixel for smooth edges. No libraries needed."""
import math
import os
import struct
import sys
import zlib

SIZE = 32
SUB = 4


def write_png(path, pixels):
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def render(layers):
    """layers: list of (inside(x, y) -> bool, (r, g, b, a)), painted in order."""
    pixels = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUB):
                for sx in range(SUB):
                    x = px + (sx + 0.5) / SUB
                    y = py + (sy + 0.5) / SUB
                    c = (0, 0, 0, 0)
                    for inside, colour in layers:
                        if inside(x, y):
                            c = colour
                    a = c[3] / 255.0
                    acc[0] += c[0] * a
                    acc[1] += c[1] * a
                    acc[2] += c[2] * a
                    acc[3] += a
            n = SUB * SUB
            alpha = acc[3] / n
            if alpha > 0:
                rgb = [min(255, round(acc[i] / acc[3])) for i in range(3)]
            else:
                rgb = [0, 0, 0]
            row.append((rgb[0], rgb[1], rgb[2], round(alpha * 255)))
        pixels.append(row)
    return pixels


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def thick_line(x0, y0, x1, y1, w):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (w / 2) ** 2

    return inside


def magnifier(sign):
    cx, cy, r = 13, 13, 9.5
    layers = [
        (thick_line(19.5, 19.5, 28, 28, 5.5), (60, 60, 60, 255)),
        (circle(cx, cy, r), (30, 30, 30, 255)),
        (circle(cx, cy, r - 2.2), (200, 228, 250, 255)),
        (lambda x, y: (x - cx + 3) ** 2 + (y - cy + 3) ** 2 <= 9, (245, 252, 255, 255)),
        (rect(cx - 5, cy - 1.2, cx + 5, cy + 1.2), (20, 90, 170, 255)),
    ]
    if sign == "+":
        layers.append((rect(cx - 1.2, cy - 5, cx + 1.2, cy + 5), (20, 90, 170, 255)))
    return render(layers)


def generate():
    page = (245, 245, 240, 255)
    ink = (90, 90, 90, 255)
    layers = [
        (rect(4, 2, 22, 28), ink),
        (rect(5, 3, 21, 27), page),
    ]
    for i, (x0, x1) in enumerate([(7, 17), (9, 19), (9, 15), (7, 12)]):
        y = 7 + 4 * i
        layers.append((rect(x0, y, x1, y + 1.4), (40, 90, 170, 255)))
    # a green arrow: code comes out of the design
    layers += [
        (thick_line(15, 23, 24, 23, 4.5), (30, 140, 50, 255)),
        (lambda x, y: x >= 23 and abs(y - 23) <= (30.5 - x) * 0.95, (30, 140, 50, 255)),
    ]
    return render(layers)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources", "images")
    write_png(os.path.join(out, "zoom_in.png"), magnifier("+"))
    write_png(os.path.join(out, "zoom_out.png"), magnifier("-"))
    write_png(os.path.join(out, "classf_generate.png"), generate())


if __name__ == "__main__":
    main()
