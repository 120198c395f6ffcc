#include "game/level.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/files.h"
#include "engine/image.h"

namespace {

// Checks the targets of references against the block they must stay in.
struct BlockCheck {
    const uint8_t* block;
    uint64_t size;

    // True when count records of elementSize bytes start at the reference's target, 4-byte
    // aligned, and end inside the block. Nothing is followed for an empty run.
    bool run(const int32_t& reference, uint64_t elementSize, uint64_t count) const {
        if (count == 0) return true;
        const int64_t start = int64_t(reinterpret_cast<const uint8_t*>(&reference) - block) + reference;
        if (start < 0 || (start & 3) != 0) return false;
        if (count > size / elementSize) return false;
        return uint64_t(start) <= size - count * elementSize;
    }

    bool hull(const ConvexHull& h) const {
        if (h.planeCount > kMaxHullPlanes) return false;
        if (!run(h.normalsOffset, sizeof(Vector3), h.planeCount)) return false;
        if (!run(h.pointsOffset, sizeof(Vector3), h.planeCount)) return false;
        if (h.faceEndsOffset == 0 || h.planeCount == 0) return true;
        if (!run(h.faceEndsOffset, sizeof(uint32_t), h.planeCount)) return false;
        uint32_t vertexCount = 0;
        for (uint32_t i = 0; i < h.planeCount; i++) {
            if (h.faceEnds()[i] > vertexCount) vertexCount = h.faceEnds()[i];
        }
        return run(h.verticesOffset, sizeof(Vector3), vertexCount);
    }

    bool hulls(const int32_t& reference, uint64_t count) const {
        if (!run(reference, sizeof(ConvexHull), count)) return false;
        for (uint64_t i = 0; i < count; i++) {
            if (!hull(follow<ConvexHull>(reference)[i])) return false;
        }
        return true;
    }

    bool type(const EntityType& t) const {
        // The recycling moves pieces ahead by the length until they pass the boat.
        if (!std::isfinite(t.length) || t.length < 0.001f || t.length > 1e6f) return false;
        if (!run(t.spriteOffsets, sizeof(Vector3), t.spriteCount)) return false;
        if (!run(t.barrierSlots, sizeof(Vector3), t.barrierSlotCount)) return false;
        if (!run(t.placements, sizeof(PickupPlacement), t.placementCount)) return false;
        uint64_t triggerCount = 0;
        for (uint32_t i = 0; i < t.placementCount; i++) {
            const PickupPlacement& p = *t.placement(i);
            if (p.triggerCount && p.pickupMesh >= t.pickupMeshCount) return false;
            const uint64_t end = uint64_t(p.firstTrigger) + p.triggerCount;
            if (end > triggerCount) triggerCount = end;
        }
        if (!hulls(t.triggerHulls, triggerCount)) return false;
        const uint64_t cells = uint64_t(t.gridSize[0]) * t.gridSize[1] * t.gridSize[2];
        if (t.gridSize[0] > size || t.gridSize[1] > size || t.gridSize[2] > size) return false;
        if (!run(t.cellHulls, sizeof(int32_t), cells) || !run(t.cellHullCounts, sizeof(uint32_t), cells)) return false;
        for (uint64_t c = 0; c < cells; c++) {
            if (!hulls(follow<int32_t>(t.cellHulls)[c], follow<uint32_t>(t.cellHullCounts)[c])) return false;
        }
        if (!run(t.meshes, sizeof(GpuMesh), t.meshCount)) return false;
        if (!run(t.pickupMeshes, sizeof(GpuMesh), t.pickupMeshCount)) return false;
        if (!run(t.meshTextures, sizeof(int32_t), t.meshCount)) return false;
        for (uint32_t i = 0; i < t.meshCount; i++) {
            const int32_t& reference = follow<int32_t>(t.meshTextures)[i];
            if (reference && !run(reference, sizeof(Texture), 1)) return false;
        }
        return true;
    }

    bool entity(const LevelEntity& e, const EntityType* types, bool river) const {
        if (e.type >= kEntityTypeCount) return false;
        if (!std::isfinite(e.position.x)) return false;
        if (!river) return true;
        if (e.barrierCount > kMaxBarriers) return false;
        if (e.pickupCount == 0) return true;
        // A stored pickup must name a mesh and triggers that its type has.
        const EntityType& t = types[e.type];
        if (e.pickupMesh >= t.pickupMeshCount) return false;
        for (uint32_t i = 0; i < t.placementCount; i++) {
            const PickupPlacement& p = *t.placement(i);
            if (e.firstTrigger >= p.firstTrigger &&
                uint64_t(e.firstTrigger) + e.triggerCount <= uint64_t(p.firstTrigger) + p.triggerCount)
                return true;
        }
        return e.triggerCount == 0;
    }
};

}  // namespace

bool validateLevelData(const uint8_t* block, uint64_t size) {
    if (size < sizeof(LevelData)) return false;
    const BlockCheck check{block, size};
    const LevelData& level = *reinterpret_cast<const LevelData*>(block);
    if (level.entityCount == 0 || level.sceneryCount == 0) return false;
    if (!check.run(level.entityTypes, sizeof(EntityType), kEntityTypeCount)) return false;
    if (!check.run(level.successors, sizeof(SuccessorList), kEntityTypeCount)) return false;
    if (!check.run(level.entities, sizeof(LevelEntity), level.entityCount)) return false;
    if (!check.run(level.scenery, sizeof(LevelEntity), level.sceneryCount)) return false;
    const EntityType* types = follow<EntityType>(level.entityTypes);
    for (uint32_t k = 0; k < kEntityTypeCount; k++) {
        if (!check.type(types[k])) return false;
        const SuccessorList& list = *level.successorList(k);
        // A piece of any type must be able to pick the next one.
        if (list.count == 0 || !check.run(list.types, sizeof(uint32_t), list.count)) return false;
        for (uint32_t i = 0; i < list.count; i++) {
            if (level.successor(k, i) >= kEntityTypeCount) return false;
        }
    }
    for (uint32_t i = 0; i < level.entityCount; i++) {
        if (!check.entity(follow<LevelEntity>(level.entities)[i], types, true)) return false;
    }
    for (uint32_t i = 0; i < level.sceneryCount; i++) {
        if (!check.entity(follow<LevelEntity>(level.scenery)[i], types, false)) return false;
    }
    return true;
}

namespace {

// Reads the file's sections in order out of the whole file held in memory.
struct FileCursor {
    const uint8_t* data;
    uint64_t size;
    uint64_t at = 0;

    bool word(uint32_t& out) {
        if (size - at < 4) return false;
        std::memcpy(&out, data + at, 4);
        at += 4;
        return true;
    }
    // A u32 byte count and that many bytes.
    bool sized(const uint8_t*& bytes, uint32_t& count) {
        if (!word(count) || size - at < count) return false;
        bytes = data + at;
        at += count;
        return true;
    }
};

// The start of the Texture slot array: the first mesh texture of entity type 0.
Texture* textureSlots(LevelData& level, uint64_t size, uint32_t textureCount) {
    EntityType& first = *level.type(0);
    if (first.meshCount == 0) return nullptr;
    const int32_t& reference = follow<int32_t>(first.meshTextures)[0];
    if (reference == 0) return nullptr;
    const BlockCheck check{reinterpret_cast<const uint8_t*>(&level), size};
    if (!check.run(reference, sizeof(Texture), textureCount)) return nullptr;
    return follow<Texture>(reference);
}

}  // namespace

uint8_t* loadLevel(const char* path) {
    uint8_t* file = static_cast<uint8_t*>(readFile(path, nullptr, 0));
    if (!file) return nullptr;
    FileCursor in{file, getFileSize(path)};
    uint8_t* block = nullptr;
    LevelFileHeader header;
    bool ok = in.word(header.dataSize) && in.word(header.allocationSize) && in.word(header.textureCount) &&
              in.size - in.at >= header.dataSize;
    if (ok) {
        // The block is never smaller than the data it receives.
        const uint64_t room = header.allocationSize > header.dataSize ? header.allocationSize : header.dataSize;
        block = static_cast<uint8_t*>(std::calloc(room / 4 + 1, 4));
        ok = block != nullptr;
    }
    if (ok) {
        std::memcpy(block, file + in.at, header.dataSize);
        in.at += header.dataSize;
        ok = validateLevelData(block, header.dataSize);
    }
    LevelData* level = reinterpret_cast<LevelData*>(block);
    // Every section is checked before anything reaches the backend.
    const uint64_t sections = in.at;
    for (uint32_t k = 0; ok && k < kEntityTypeCount; k++) {
        const EntityType& t = *level->type(k);
        const uint8_t* bytes = nullptr;
        uint32_t n = 0;
        for (uint64_t i = 0; ok && i < t.pickupMeshCount + uint64_t(t.meshCount); i++) ok = in.sized(bytes, n);
    }
    Texture* slots = nullptr;
    if (ok && header.textureCount) {
        slots = textureSlots(*level, header.dataSize, header.textureCount);
        ok = slots != nullptr;
    }
    for (uint32_t i = 0; ok && i < header.textureCount; i++) {
        const uint8_t* bytes = nullptr;
        uint32_t n = 0;
        ok = in.sized(bytes, n);
    }
    if (!ok) {
        std::free(block);
        std::free(file);
        return nullptr;
    }

    in.at = sections;
    for (uint32_t k = 0; k < kEntityTypeCount; k++) {
        EntityType& t = *level->type(k);
        const uint8_t* bytes = nullptr;
        uint32_t n = 0;
        for (uint32_t i = 0; i < t.pickupMeshCount + t.meshCount; i++) {
            in.sized(bytes, n);
            GpuMesh& slot = i < t.pickupMeshCount ? *t.pickupMesh(i) : *t.mesh(i - t.pickupMeshCount);
            slot = GpuMesh{};
            // A block of its own keeps the image's floats aligned whatever precedes it.
            void* image = std::malloc(n ? n : 1);
            std::memcpy(image, bytes, n);
            GpuMesh::uploadMeshImage(slot, image, n);
            std::free(image);
        }
    }
    for (uint32_t i = 0; i < header.textureCount; i++) {
        const uint8_t* bytes = nullptr;
        uint32_t n = 0;
        in.sized(bytes, n);
        char* name = static_cast<char*>(std::malloc(n + 1));
        std::memcpy(name, bytes, n);
        name[n] = 0;
        // The slot holds whatever the file stored: it is not a texture to give back.
        new (&slots[i]) Texture();
        loadTexture(slots[i], name);
        std::free(name);
    }
    std::free(file);
    return block;
}
