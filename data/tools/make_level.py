#!/usr/bin/env python3
"""Writes the binary level file from its readable description (data/level/level.json).

The level block is laid out by a bump allocator; every link is a 32-bit offset from the link's
own position to its target. Meshes and texture names follow the block. Deterministic: the same
description always gives the same bytes."""
import json
import struct
import sys

TYPE_COUNT = 15
ENTITY_SIZE = 816
TYPE_SIZE = 96


class Block:
    def __init__(self):
        self.data = bytearray()

    def alloc(self, size):
        at = len(self.data)
        self.data += bytes((size + 3) & ~3)
        return at

    def put(self, at, fmt, *values):
        struct.pack_into("<" + fmt, self.data, at, *values)

    def ref(self, at, target):
        """Writes a link at `at` to `target`; None leaves 0 (no target)."""
        self.put(at, "i", 0 if target is None else target - at)


def box_planes(b):
    x0, y0, z0, x1, y1, z1 = b
    # Inward normals, a point on each face.
    return [((1, 0, 0), (x0, y0, z0)), ((-1, 0, 0), (x1, y1, z1)), ((0, 1, 0), (x0, y0, z0)),
            ((0, -1, 0), (x1, y1, z1)), ((0, 0, 1), (x0, y0, z0)), ((0, 0, -1), (x1, y1, z1))]


def write_hulls(block, boxes):
    """The ConvexHull records of the boxes (44 bytes each) and their plane arrays."""
    if not boxes:
        return None
    at = block.alloc(44 * len(boxes))
    for i, b in enumerate(boxes):
        h = at + 44 * i
        block.put(h, "6f", *b)
        block.put(h + 24, "I", 6)
        planes = box_planes(b)
        normals = block.alloc(12 * 6)
        points = block.alloc(12 * 6)
        for k, (n, p) in enumerate(planes):
            block.put(normals + 12 * k, "3f", *n)
            block.put(points + 12 * k, "3f", *p)
        block.ref(h + 28, normals)
        block.ref(h + 32, points)
        block.ref(h + 36, None)  # no face rings
        block.ref(h + 40, None)
    return at


def vec_array(block, vectors):
    if not vectors:
        return None
    at = block.alloc(12 * len(vectors))
    for i, v in enumerate(vectors):
        block.put(at + 12 * i, "3f", *v)
    return at


def box_mesh(boxes, colour):
    """A mesh image (layout 0: position, uv, colour, normal) of the boxes' top faces and the
    four sides, uv in world units so that textures repeat."""
    vertices, indices = [], []

    def quad(corners, normal, uvs):
        base = len(vertices)
        for c, uv in zip(corners, uvs):
            vertices.append((*c, *uv, *colour, *normal))
        indices.extend([base, base + 1, base + 2, base, base + 2, base + 3])

    for x0, y0, z0, x1, y1, z1 in boxes:
        quad([(x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)], (0, 0, 1),
             [(x0, y0), (x1, y0), (x1, y1), (x0, y1)])
        quad([(x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1)], (0, -1, 0),
             [(x0, z0), (x1, z0), (x1, z1), (x0, z1)])
        quad([(x1, y1, z0), (x0, y1, z0), (x0, y1, z1), (x1, y1, z1)], (0, 1, 0),
             [(x1, z0), (x0, z0), (x0, z1), (x1, z1)])
        quad([(x0, y1, z0), (x0, y0, z0), (x0, y0, z1), (x0, y1, z1)], (-1, 0, 0),
             [(y1, z0), (y0, z0), (y0, z1), (y1, z1)])
        quad([(x1, y0, z0), (x1, y1, z0), (x1, y1, z1), (x1, y0, z1)], (1, 0, 0),
             [(y0, z0), (y1, z0), (y1, z1), (y0, z1)])
    return mesh_image(vertices, indices)


def zone_mesh(trigger):
    x0, y0, _, x1, y1, _ = trigger
    z = 0.02
    vertices = [(x0, y0, z, 0, 0, 1, 1, 1, 0, 0, 1), (x1, y0, z, x1 - x0, 0, 1, 1, 1, 0, 0, 1),
                (x1, y1, z, x1 - x0, y1 - y0, 1, 1, 1, 0, 0, 1), (x0, y1, z, 0, y1 - y0, 1, 1, 1, 0, 0, 1)]
    return mesh_image(vertices, [0, 1, 2, 0, 2, 3])


def mesh_image(vertices, indices):
    floats = [f for v in vertices for f in v]
    # verticesOffset: from its field (offset 12) to byte 20; indicesOffset: from 16 to after the vertices.
    header = struct.pack("<3I2i", 0, len(vertices), len(indices), 20 - 12, 20 + 4 * len(floats) - 16)
    return header + struct.pack("<%df" % len(floats), *floats) + struct.pack("<%dI" % len(indices), *indices)


def build(desc):
    types = desc["types"]
    assert len(types) == TYPE_COUNT
    block = Block()
    header = block.alloc(28)
    entity_count, scenery_count = desc["entityCount"], desc["sceneryCount"]
    entities = block.alloc(ENTITY_SIZE * entity_count)
    scenery = block.alloc(ENTITY_SIZE * scenery_count)
    successors = block.alloc(8 * TYPE_COUNT)
    type_at = block.alloc(TYPE_SIZE * TYPE_COUNT)
    texture_slots = block.alloc(12 * len(desc["textures"]))
    block.put(header, "3I", 0, entity_count, scenery_count)
    block.ref(header + 12, entities)
    block.ref(header + 16, scenery)
    block.ref(header + 20, successors)
    block.ref(header + 24, type_at)

    # The stored layout is the one a new game makes: river pieces at y -3, banks at y 17.
    x = -20.0
    for i in range(max(entity_count, scenery_count)):
        if i < entity_count:
            t = {3: 8, 4: 7, 5: 9}.get(i, 0)
            block.put(entities + ENTITY_SIZE * i, "3f", x, -3, 0)
            block.put(entities + ENTITY_SIZE * i + 812, "I", t)
        if i < scenery_count:
            block.put(scenery + ENTITY_SIZE * i, "3f", x, 17, 0)
            block.put(scenery + ENTITY_SIZE * i + 812, "I", 13 if i % 2 == 0 else 14)
        x += types[0]["length"]

    # Each type names the list of types that may follow it; types that share a list share its entries.
    lists = {}
    for k, t in enumerate(types):
        key = t["next"]
        assert key in desc["successors"] and desc["successors"][key], (t["name"], key)
        if key not in lists:
            entries = desc["successors"][key]
            assert all(0 <= e < TYPE_COUNT and bool(types[e].get("scenery")) == bool(t.get("scenery")) for e in entries)
            lists[key] = block.alloc(4 * len(entries))
            block.put(lists[key], "%dI" % len(entries), *entries)
        block.put(successors + 8 * k, "I", len(desc["successors"][key]))
        block.ref(successors + 8 * k + 4, lists[key])

    zone = desc["pickupZone"]
    meshes = []
    for k, t in enumerate(types):
        at = type_at + TYPE_SIZE * k
        solid = [] if t.get("scenery") else t["banks"] + t["rocks"]
        block.put(at, "f", t["length"])
        block.put(at + 4, "I", len(t["palms"]))
        block.ref(at + 8, vec_array(block, t["palms"]))
        block.put(at + 12, "I", len(t["barriers"]))
        block.ref(at + 16, vec_array(block, t["barriers"]))
        pickups = t["pickups"]
        block.put(at + 20, "I", 1 if pickups else 0)
        if pickups:
            placement = block.alloc(24)
            block.put(placement, "3f3I", *zone["crowdOffset"], 0, 1, 0)
            block.ref(at + 24, placement)
            block.ref(at + 72, write_hulls(block, [zone["trigger"]]))
        # One collision cell holding every solid box.
        block.put(at + 52, "3I", 1, 1, 1)
        cell = block.alloc(4)
        counts = block.alloc(4)
        block.ref(cell, write_hulls(block, solid))
        block.put(counts, "I", len(solid))
        block.ref(at + 64, cell)
        block.ref(at + 68, counts)
        mesh_list = [(t["banks"], 0, (1, 1, 1))]
        if t["rocks"]:
            mesh_list.append((t["rocks"], 1, (0.9, 0.9, 0.9)))
        block.put(at + 76, "2I", len(mesh_list), 1 if pickups else 0)
        block.ref(at + 84, block.alloc(8 * len(mesh_list)))
        block.ref(at + 88, block.alloc(8) if pickups else None)
        textures = block.alloc(4 * len(mesh_list))
        for j, (_, texture, _) in enumerate(mesh_list):
            block.ref(textures + 4 * j, texture_slots + 12 * texture)
        block.ref(at + 92, textures)
        meshes.append(([zone_mesh(zone["trigger"])] if pickups else []) +
                      [box_mesh(boxes, colour) for boxes, _, colour in mesh_list])

    data = bytes(block.data)
    out = struct.pack("<3I", len(data), len(data), len(desc["textures"])) + data
    for images in meshes:
        for image in images:
            out += struct.pack("<I", len(image)) + image
    for name in desc["textures"]:
        raw = name.encode("utf-8")
        out += struct.pack("<I", len(raw)) + raw
    return out


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        desc = json.load(f)
    with open(sys.argv[2], "wb") as f:
        f.write(build(desc))


if __name__ == "__main__":
    main()
