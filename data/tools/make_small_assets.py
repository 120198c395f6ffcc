#!/usr/bin/env python3
"""Small binary assets from readable sources:
  localisation SOURCE OUT  -- eight lines of UTF-8 text, each written followed by one NUL byte
  quad OUT                 -- the unit quad (0,0)-(1,1) of the UI panels as a ".mesh" file in
                              layout 8 (position 2, uv 2, colour 4), white"""
import struct
import sys


def localisation(source, out):
    with open(source, encoding="utf-8") as f:
        lines = f.read().split("\n")
    lines = lines[:8]
    assert len(lines) == 8, "a localisation source holds eight lines"
    with open(out, "wb") as f:
        f.write(b"".join(line.encode("utf-8") + b"\0" for line in lines))


def quad(out):
    vertices = [(0, 0, 0, 0), (1, 0, 1, 0), (1, 1, 1, 1), (0, 1, 0, 1)]
    floats = [c for x, y, u, v in vertices for c in (x, y, u, v, 1, 1, 1, 1)]
    indices = [0, 1, 2, 0, 2, 3]
    with open(out, "wb") as f:
        f.write(struct.pack("<HII", 8, len(vertices), len(indices)))
        f.write(struct.pack("<%df" % len(floats), *floats))
        f.write(struct.pack("<%dI" % len(indices), *indices))


if __name__ == "__main__":
    if sys.argv[1] == "localisation":
        localisation(sys.argv[2], sys.argv[3])
    else:
        quad(sys.argv[2])
