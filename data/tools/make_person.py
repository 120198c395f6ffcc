#!/usr/bin/env python3
"""Writes the skinned person model as a binary glTF (GLB) from its description
(data/person/person.json): one mesh, one skin of at most five joints, and its clips."""
import json
import math
import struct
import sys


def quat_z(degrees):
    h = math.radians(degrees) / 2
    return [0.0, 0.0, math.sin(h), math.cos(h)]


class Bin:
    def __init__(self):
        self.data = bytearray()
        self.views, self.accessors = [], []

    def add(self, fmt, values, component, kind, count, target=None, bounds=False, width=1):
        while len(self.data) % 4:
            self.data.append(0)
        start = len(self.data)
        self.data += struct.pack("<" + fmt * len(values), *values)
        view = {"buffer": 0, "byteOffset": start, "byteLength": len(self.data) - start}
        if target:
            view["target"] = target
        self.views.append(view)
        accessor = {"bufferView": len(self.views) - 1, "componentType": component, "count": count, "type": kind}
        if bounds:
            columns = [values[k::width] for k in range(width)]
            accessor["min"] = [min(c) for c in columns]
            accessor["max"] = [max(c) for c in columns]
        self.accessors.append(accessor)
        return len(self.accessors) - 1


def build(desc):
    joints = desc["joints"]
    world = []
    for j in joints:
        at = j["at"]
        base = world[j["parent"]] if j["parent"] >= 0 else [0, 0, 0]
        world.append([base[k] + at[k] for k in range(3)])

    positions, uvs, colours, normals, joint_ids, weights, indices = [], [], [], [], [], [], []
    for part in desc["parts"]:
        x0, y0, x1, y1 = part["rect"]
        u0, v0, u1, v1 = part["uv"]
        base = len(positions) // 3
        # Front faces counter-clockwise seen from +z, glTF's convention: the side that the game's
        # facing rule and the UI camera show, and the one the skinned shader keeps.
        for (x, y, u, v) in [(x0, y0, u0, v0), (x1, y0, u1, v0), (x1, y1, u1, v1), (x0, y1, u0, v1)]:
            positions += [x, y, 0.0]
            uvs += [u, 1 - v]  # glTF's v runs from the top of the image
            colours += [1.0, 1.0, 1.0]
            normals += [0.0, 0.0, 1.0]
            joint_ids += [part["joint"], 0, 0, 0]
            weights += [1.0, 0.0, 0.0, 0.0]
        indices += [base, base + 1, base + 2, base, base + 2, base + 3]
    count = len(positions) // 3

    b = Bin()
    attributes = {
        "POSITION": b.add("f", positions, 5126, "VEC3", count, 34962, True, 3),
        "TEXCOORD_0": b.add("f", uvs, 5126, "VEC2", count, 34962),
        "COLOR_0": b.add("f", colours, 5126, "VEC3", count, 34962),
        "NORMAL": b.add("f", normals, 5126, "VEC3", count, 34962),
        "JOINTS_0": b.add("H", joint_ids, 5123, "VEC4", count, 34962),
        "WEIGHTS_0": b.add("f", weights, 5126, "VEC4", count, 34962),
    }
    index_accessor = b.add("H", indices, 5123, "SCALAR", len(indices), 34963)
    inverse_binds = []
    for w in world:
        inverse_binds += [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -w[0], -w[1], -w[2], 1]
    ibm = b.add("f", inverse_binds, 5126, "MAT4", len(world))

    nodes = [{"name": "person", "mesh": 0, "skin": 0}]
    for k, j in enumerate(joints):
        node = {"name": j["name"], "translation": j["at"]}
        children = [1 + c for c, other in enumerate(joints) if other["parent"] == k]
        if children:
            node["children"] = children
        nodes.append(node)

    animations = []
    for clip in desc["clips"]:
        samplers, channels = [], []
        for k, j in enumerate(joints):
            keys = clip["keys"][j["name"]]
            times = [clip["seconds"] * i / (len(keys) - 1) for i in range(len(keys))]
            t = b.add("f", times, 5126, "SCALAR", len(times), None, True, 1)
            r = b.add("f", [c for d in keys for c in quat_z(d)], 5126, "VEC4", len(keys))
            samplers.append({"input": t, "output": r, "interpolation": "LINEAR"})
            channels.append({"sampler": len(samplers) - 1, "target": {"node": 1 + k, "path": "rotation"}})
        animations.append({"name": clip["name"], "samplers": samplers, "channels": channels})

    gltf = {
        "asset": {"version": "2.0", "generator": "make_person.py"},
        "scene": 0,
        "scenes": [{"nodes": [0, 1]}],
        "nodes": nodes,
        "meshes": [{"primitives": [{"attributes": attributes, "indices": index_accessor}]}],
        "skins": [{"joints": [1 + k for k in range(len(joints))], "inverseBindMatrices": ibm, "skeleton": 1}],
        "animations": animations,
        "buffers": [{"byteLength": len(b.data)}],
        "bufferViews": b.views,
        "accessors": b.accessors,
    }
    text = json.dumps(gltf, separators=(",", ":"), sort_keys=True).encode("utf-8")
    text += b" " * (-len(text) % 4)
    binary = bytes(b.data) + b"\0" * (-len(b.data) % 4)
    total = 12 + 8 + len(text) + 8 + len(binary)
    return (struct.pack("<4sII", b"glTF", 2, total) + struct.pack("<I4s", len(text), b"JSON") + text +
            struct.pack("<I4s", len(binary), b"BIN\0") + binary)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        desc = json.load(f)
    with open(sys.argv[2], "wb") as f:
        f.write(build(desc))


if __name__ == "__main__":
    main()
