#!/usr/bin/env python3
"""Paints the game's textures from their description (data/textures/textures.json) and writes
them as RGBA PNG files (BMP, 24-bit, for names ending in .bmp). Deterministic: no clock, no
platform randomness, fixed compression level."""
import json
import math
import os
import struct
import sys
import zlib


def value_noise(x, y, seed, cells):
    def lattice(i, j):
        h = (i * 374761393 + j * 668265263 + seed * 982451653) & 0xFFFFFFFF
        h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
        return (h & 0xFFFF) / 65535.0

    fx, fy = x * cells, y * cells
    i, j = int(math.floor(fx)), int(math.floor(fy))
    tx, ty = fx - i, fy - j
    tx, ty = tx * tx * (3 - 2 * tx), ty * ty * (3 - 2 * ty)
    wrap = lambda k: k % cells  # the noise tiles
    a, b = lattice(wrap(i), wrap(j)), lattice(wrap(i + 1), wrap(j))
    c, d = lattice(wrap(i), wrap(j + 1)), lattice(wrap(i + 1), wrap(j + 1))
    return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty


def inside_polygon(px, py, points):
    inside = False
    for k in range(len(points)):
        (x0, y0), (x1, y1) = points[k], points[k - 1]
        if (y0 > py) != (y1 > py) and px < (x1 - x0) * (py - y0) / (y1 - y0) + x0:
            inside = not inside
    return inside


def paint(width, height, shapes):
    pixels = [[0, 0, 0, 0] for _ in range(width * height)]
    for y in range(height):
        for x in range(width):
            u, v = (x + 0.5) / width, (y + 0.5) / height
            p = pixels[y * width + x]
            for shape in shapes:
                kind = shape[0]
                colour = None
                if kind == "rect":
                    (x0, y0), (x1, y1) = shape[1], shape[2]
                    if x0 <= u <= x1 and y0 <= v <= y1:
                        colour = shape[3]
                elif kind == "ellipse":
                    (cx, cy), (rx, ry) = shape[1], shape[2]
                    if ((u - cx) / rx) ** 2 + ((v - cy) / ry) ** 2 <= 1:
                        colour = shape[3]
                elif kind == "polygon":
                    if inside_polygon(u, v, shape[1]):
                        colour = shape[2]
                elif kind == "noise":
                    a, b, seed, cells = shape[1], shape[2], shape[3], shape[4]
                    t = value_noise(u, v, seed, cells)
                    colour = [round(a[k] + (b[k] - a[k]) * t) for k in range(4)]
                elif kind == "stripes":
                    a, b, count = shape[1], shape[2], shape[3]
                    colour = a if int((u + v) * count) % 2 == 0 else b
                elif kind == "waves":
                    mode, cells = shape[1], shape[2]
                    e = 1.0 / 64
                    h = lambda s, t: value_noise(s, t, 5, cells) + 0.5 * value_noise(s, t, 9, cells * 2)
                    dx = (h(u + e, v) - h(u - e, v)) / (2 * e) / (cells * 2)
                    dy = (h(u, v + e) - h(u, v - e)) / (2 * e) / (cells * 2)
                    if mode == "dudv":
                        colour = [round(255 * min(max(0.5 + dx * 0.5, 0), 1)),
                                  round(255 * min(max(0.5 + dy * 0.5, 0), 1)), 0, 255]
                    else:
                        n = (-dx, -dy, 1.0)
                        length = math.sqrt(sum(c * c for c in n))
                        colour = [round(255 * (0.5 + 0.5 * c / length)) for c in n] + [255]
                if colour is not None:
                    p[:] = colour
    return pixels


def write_png(path, width, height, pixels):
    rows = b"".join(b"\x00" + bytes(c for p in pixels[y * width:(y + 1) * width] for c in p) for y in range(height))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def write_bmp(path, width, height, pixels):
    row_size = (width * 3 + 3) & ~3
    data = bytearray()
    for y in reversed(range(height)):  # bottom row first
        row = bytearray()
        for p in pixels[y * width:(y + 1) * width]:
            row += bytes((p[2], p[1], p[0]))
        data += row + bytes(row_size - len(row))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        desc = json.load(f)
    out = sys.argv[2]
    for name, texture in desc["textures"].items():
        width, height = texture["size"]
        pixels = paint(width, height, texture["shapes"])
        path = os.path.join(out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        (write_bmp if name.endswith(".bmp") else write_png)(path, width, height, pixels)


if __name__ == "__main__":
    main()
