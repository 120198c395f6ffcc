// The level file: its block checked against everything the game will do with it, then its
// meshes and textures uploaded into the slots the block reserves.
#include "game/level.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/files.h"
#include "engine/growable_array.h"
#include "engine/image.h"

namespace {

// Draws of the level in one pass of the scene: far above the game's own level, far below what
// stalls a frame.
constexpr uint64_t kMaxLevelDraws = uint64_t(1) << 14;

// The farthest the boat moves in one step: full speed and the largest bounce, with room to spare.
constexpr float kMaxStepAdvance = 1.0f;

// Regions that the loader or the game write: the pieces, the mesh slots and the texture slots.
constexpr uint32_t kMaxWrittenRegions = 3 + 2 * kEntityTypeCount;

struct Region {
    uint64_t start;
    uint64_t end;
};

// Checks the targets of references against the block they must stay in, and keeps everything
// read as structure apart from what the loader and the game write into the block.
struct BlockCheck {
    const uint8_t* block;
    uint64_t size;
    Region written[kMaxWrittenRegions];
    uint32_t writtenCount = 0;

    // The bytes of count records of elementSize bytes at the reference's target, when they start
    // 4-byte aligned and end inside the block. An empty run is an empty region.
    bool span(const int32_t& reference, uint64_t elementSize, uint64_t count, Region& out) const {
        out = Region{0, 0};
        if (count == 0) return true;
        const int64_t start = int64_t(reinterpret_cast<const uint8_t*>(&reference) - block) + reference;
        if (start < 0 || (start & 3) != 0) return false;
        if (count > size / elementSize) return false;
        if (uint64_t(start) > size - count * elementSize) return false;
        out = Region{uint64_t(start), uint64_t(start) + count * elementSize};
        return true;
    }

    bool clearOfWrites(const Region& r) const {
        for (uint32_t i = 0; i < writtenCount; i++) {
            if (r.start < written[i].end && written[i].start < r.end) return false;
        }
        return true;
    }

    // A run read as structure: inside the block and clear of every written region.
    bool run(const int32_t& reference, uint64_t elementSize, uint64_t count) const {
        Region r;
        return span(reference, elementSize, count, r) && clearOfWrites(r);
    }

    // A run that is written: inside the block and clear of the other written regions.
    bool writes(const int32_t& reference, uint64_t elementSize, uint64_t count) {
        Region r;
        if (!span(reference, elementSize, count, r) || !clearOfWrites(r)) return false;
        if (r.end > r.start) written[writtenCount++] = r;
        return true;
    }

    bool hull(const ConvexHull& h) const {
        if (h.planeCount > kMaxHullPlanes) return false;
        if (!run(h.normalsOffset, sizeof(Vector3), h.planeCount)) return false;
        if (!run(h.pointsOffset, sizeof(Vector3), h.planeCount)) return false;
        if (h.faceEndsOffset == 0 || h.planeCount == 0) return true;
        if (!run(h.faceEndsOffset, sizeof(uint32_t), h.planeCount)) return false;
        return run(h.verticesOffset, sizeof(Vector3), ringVertices(h));
    }

    bool hulls(const int32_t& reference, uint64_t count) const {
        if (!run(reference, sizeof(ConvexHull), count)) return false;
        for (uint64_t i = 0; i < count; i++) {
            if (!hull(follow<ConvexHull>(reference)[i])) return false;
        }
        return true;
    }

    // Vertices reached by a hull's face rings: up to the largest ring end.
    static uint32_t ringVertices(const ConvexHull& h) {
        if (h.faceEndsOffset == 0) return 0;
        uint32_t vertexCount = 0;
        for (uint32_t i = 0; i < h.planeCount; i++) {
            if (h.faceEnds()[i] > vertexCount) vertexCount = h.faceEnds()[i];
        }
        return vertexCount;
    }

    // The most a sweep against the hull can cost: every plane may scan every plane and a ring.
    static uint64_t sweepWork(const ConvexHull& h) {
        return 1 + uint64_t(h.planeCount) * (2 * uint64_t(h.planeCount) + ringVertices(h) + 1);
    }

    // Meshes and their slots, then the Texture slots: what the loader writes.
    bool typeSlots(const EntityType& t) {
        return writes(t.meshes, sizeof(GpuMesh), t.meshCount) &&
               writes(t.pickupMeshes, sizeof(GpuMesh), t.pickupMeshCount);
    }

    // The trigger hulls that the type's placements reach, or false. work receives the largest
    // cost of one collision pass against a piece of this type, cells, hulls and triggers.
    bool type(const EntityType& t, const Region& slots, uint64_t& triggerCount, uint64_t entityCount,
              uint64_t& work) const {
        // The recycling moves pieces ahead by the length until they pass the boat.
        if (!std::isfinite(t.length) || t.length < 0.001f || t.length > 1e6f) return false;
        if (!run(t.spriteOffsets, sizeof(Vector3), t.spriteCount)) return false;
        if (!run(t.barrierSlots, sizeof(Vector3), t.barrierSlotCount)) return false;
        if (!run(t.placements, sizeof(PickupPlacement), t.placementCount)) return false;
        triggerCount = 0;
        uint64_t triggerWork = 0;
        for (uint32_t i = 0; i < t.placementCount; i++) {
            const PickupPlacement& p = *t.placement(i);
            // Recycling copies the mesh index even when the placement has no trigger.
            if (p.pickupMesh >= t.pickupMeshCount) return false;
            const uint64_t end = uint64_t(p.firstTrigger) + p.triggerCount;
            if (end > triggerCount) triggerCount = end;
        }
        if (!hulls(t.triggerHulls, triggerCount)) return false;
        for (uint64_t i = 0; i < triggerCount; i++) triggerWork += 1 + t.triggerHull(uint32_t(i))->planeCount;
        const uint64_t cells = uint64_t(t.gridSize[0]) * t.gridSize[1] * t.gridSize[2];
        if (t.gridSize[0] > size || t.gridSize[1] > size || t.gridSize[2] > size) return false;
        if (!run(t.cellHulls, sizeof(int32_t), cells) || !run(t.cellHullCounts, sizeof(uint32_t), cells)) return false;
        // Every cell may name the same hulls: the count of visits is bounded before any is checked.
        const uint64_t budget = kMaxCollisionWork / entityCount;
        uint64_t visits = cells;
        for (uint64_t c = 0; c < cells; c++) visits += follow<uint32_t>(t.cellHullCounts)[c];
        if (visits > budget) return false;
        work = 1 + cells + triggerWork;
        for (uint64_t c = 0; c < cells; c++) {
            const int32_t& reference = follow<int32_t>(t.cellHulls)[c];
            const uint32_t count = follow<uint32_t>(t.cellHullCounts)[c];
            if (!hulls(reference, count)) return false;
            for (uint32_t i = 0; i < count; i++) work += sweepWork(follow<ConvexHull>(reference)[i]);
            if (work > budget) return false;
        }
        if (!run(t.meshTextures, sizeof(int32_t), t.meshCount)) return false;
        for (uint32_t i = 0; i < t.meshCount; i++) {
            // A mesh's texture is one of the slots that the loader fills, or none.
            const int32_t& reference = follow<int32_t>(t.meshTextures)[i];
            Region r;
            if (!reference) continue;
            if (!span(reference, sizeof(Texture), 1, r) || r.start < slots.start || r.end > slots.end ||
                (r.start - slots.start) % sizeof(Texture) != 0)
                return false;
        }
        return true;
    }

    bool entity(const LevelEntity& e, const uint64_t* triggerCounts, const EntityType* types, bool river) const {
        if (e.type >= kEntityTypeCount) return false;
        if (!std::isfinite(e.position.x)) return false;
        if (!river) return true;
        if (e.barrierCount > kMaxBarriers) return false;
        if (e.pickupCount == 0) return true;
        if (e.pickupCount > kMaxCrowd) return false;
        // A stored pickup must name a mesh and triggers that its type has.
        if (e.pickupMesh >= types[e.type].pickupMeshCount) return false;
        return uint64_t(e.firstTrigger) + e.triggerCount <= triggerCounts[e.type];
    }
};

// The most a step's recycling can cost. Pieces keep at least the shortest length apart, so a
// step that moves the boat by d recycles at most d / shortest + 1 of them, twice that when the
// whole chain falls behind at once; a bank entry jumps by the count of entries times a length,
// yet any number of them may lie in the stretch the boat passed. Each recycling searches its
// chain twice, and a river piece draws once per barrier slot and twice for a pickup.
uint64_t recycleWork(const EntityType* types, uint64_t riverCount, uint64_t bankCount) {
    float shortest = types[0].length;
    uint64_t slots = 0;
    for (uint32_t k = 0; k < kEntityTypeCount; k++) {
        const EntityType& t = types[k];
        if (t.length < shortest) shortest = t.length;
        if (t.barrierSlotCount > slots) slots = t.barrierSlotCount;
    }
    const uint64_t passed = uint64_t(kMaxStepAdvance / shortest) + 1;
    return (2 * passed + 1) * (2 * riverCount + slots + 4) + (bankCount + passed) * (2 * bankCount + 2);
}

}  // namespace

bool validateLevelData(const uint8_t* block, uint64_t size, uint32_t textureCount, uint64_t* collisionWork,
                       LevelCosts* costs) {
    if (size < sizeof(LevelData) || textureCount > kMaxLevelTextures) return false;
    BlockCheck check{block, size, {}};
    const LevelData& level = *reinterpret_cast<const LevelData*>(block);
    if (level.entityCount == 0 || level.sceneryCount == 0) return false;
    Region typesRegion;
    if (!check.span(level.entityTypes, sizeof(EntityType), kEntityTypeCount, typesRegion)) return false;
    const EntityType* types = follow<EntityType>(level.entityTypes);

    // First everything written, kept apart from each other.
    if (!check.writes(level.entities, sizeof(LevelEntity), level.entityCount)) return false;
    if (!check.writes(level.scenery, sizeof(LevelEntity), level.sceneryCount)) return false;
    for (uint32_t k = 0; k < kEntityTypeCount; k++) {
        if (!check.typeSlots(types[k])) return false;
    }
    Region slots{0, 0};
    if (textureCount) {
        // The loader finds the Texture slots through the first mesh texture of type 0.
        const EntityType& first = types[0];
        if (first.meshCount == 0) return false;
        Region firstTextures;
        if (!check.span(first.meshTextures, sizeof(int32_t), 1, firstTextures)) return false;
        const int32_t& reference = follow<int32_t>(first.meshTextures)[0];
        if (reference == 0 || !check.span(reference, sizeof(Texture), textureCount, slots)) return false;
        if (!check.writes(reference, sizeof(Texture), textureCount)) return false;
    }

    // Then everything read as structure, clear of all of it.
    if (!check.clearOfWrites(Region{0, sizeof(LevelData)}) || !check.clearOfWrites(typesRegion)) return false;
    if (!check.run(level.successors, sizeof(SuccessorList), kEntityTypeCount)) return false;
    uint64_t triggerCounts[kEntityTypeCount];
    uint64_t work = 0, draws = 0;
    for (uint32_t k = 0; k < kEntityTypeCount; k++) {
        uint64_t typeWork = 0;
        if (!check.type(types[k], slots, triggerCounts[k], level.entityCount, typeWork)) return false;
        if (typeWork > work) work = typeWork;
        const uint64_t typeDraws = 1 + uint64_t(types[k].meshCount) + types[k].pickupMeshCount + types[k].spriteCount;
        if (typeDraws > draws) draws = typeDraws;
        const SuccessorList& list = *level.successorList(k);
        // A piece of any type must be able to pick the next one.
        if (list.count == 0 || !check.run(list.types, sizeof(uint32_t), list.count)) return false;
        for (uint32_t i = 0; i < list.count; i++) {
            if (level.successor(k, i) >= kEntityTypeCount) return false;
        }
    }
    // Recycling may give every river piece the costliest type; a step runs two passes.
    if (2 * work > kMaxCollisionWork / level.entityCount) return false;
    LevelCosts bounds;
    bounds.collisionWork = 2 * work * level.entityCount;
    // Every piece of either chain may take the type with the most to draw; a river piece also
    // carries its barriers.
    bounds.draws = (draws + kMaxBarriers) * level.entityCount + draws * uint64_t(level.sceneryCount);
    if (bounds.draws > kMaxLevelDraws) return false;
    bounds.crowdDraws = uint64_t(kMaxCrowd) * level.entityCount;
    if (bounds.crowdDraws > kMaxCrowdDraws) return false;
    bounds.recycleWork = recycleWork(types, level.entityCount, level.sceneryCount);
    if (bounds.recycleWork > kMaxRecycleWork) return false;
    for (uint32_t i = 0; i < level.entityCount; i++) {
        if (!check.entity(follow<LevelEntity>(level.entities)[i], triggerCounts, types, true)) return false;
    }
    for (uint32_t i = 0; i < level.sceneryCount; i++) {
        if (!check.entity(follow<LevelEntity>(level.scenery)[i], triggerCounts, types, false)) return false;
    }
    if (collisionWork) *collisionWork = bounds.collisionWork;
    if (costs) *costs = bounds;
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
Texture* textureSlots(LevelData& level) {
    return level.type(0)->meshTexture(0);
}

// Each file once, inside the data folder, and together within the texture budget; a name
// refused gets what a missing file gets. Names are compared as Windows finds their files.
struct TextureLoads {
    Array<char*> keys;  // one per slot loaded so far; null for a name refused
    uint64_t bytes = 0;

    ~TextureLoads() {
        for (char* key : keys) std::free(key);
    }

    void load(Texture* slots, uint32_t i, const uint8_t* bytesOfName, uint32_t n) {
        // A name too long to open is refused before it is copied; one with a 0 byte inside would
        // open a file other than the one it spells.
        const char* spelled = reinterpret_cast<const char*>(bytesOfName);
        char* name = pathFitsPlatform(spelled, n) && !std::memchr(bytesOfName, 0, n)
                         ? static_cast<char*>(std::malloc(uint64_t(n) + 1))
                         : nullptr;
        if (name) {
            std::memcpy(name, bytesOfName, n);
            name[n] = 0;
            collapseParentSegments(name);
        }
        const bool allowed = name && pathStaysInFolder(name, kLevelDataFolder);
        char* key = allowed ? windowsNameKey(name) : nullptr;
        new (&slots[i]) Texture();
        keys.push(key);
        for (uint32_t j = 0; key && j < i; j++) {
            if (keys[j] && std::strcmp(keys[j], key) == 0) {
                // The slots are never given back, so sharing the backend texture is safe.
                Texture& same = slots[j];
                slots[i].id = same.id;
                slots[i].width = same.width;
                slots[i].height = same.height;
                slots[i].bytesPerPixel = same.bytesPerPixel;
                slots[i].pixelFormat = same.pixelFormat;
                std::free(name);
                return;
            }
        }
        // An image past what is left is refused from its header; one that fails keeps no size.
        loadTexture(slots[i], key ? name : nullptr, kMaxLevelTextureBytes - bytes);
        std::free(name);
        bytes += textureBytes(slots[i].width, slots[i].height);
    }
};

}  // namespace

uint8_t* loadLevel(const char* path) {
    uint8_t* file = static_cast<uint8_t*>(readFile(path, nullptr, 0));
    if (!file) return nullptr;
    FileCursor in{file, getFileSize(path)};
    uint8_t* block = nullptr;
    LevelFileHeader header;
    bool ok = in.word(header.dataSize) && in.word(header.allocationSize) && in.word(header.textureCount) &&
              in.size - in.at >= header.dataSize;
    // The allocation size chooses the block, but never smaller than the data, and room beyond
    // the data is granted only as far as a level can write into it.
    uint64_t size = header.dataSize;
    if (ok && header.allocationSize > header.dataSize) {
        size = header.allocationSize - header.dataSize > kMaxLevelSlack ? uint64_t(header.dataSize) + kMaxLevelSlack
                                                                        : header.allocationSize;
    }
    if (ok) {
        block = static_cast<uint8_t*>(std::calloc(size / 4 + 1, 4));
        ok = block != nullptr;
    }
    if (ok) {
        std::memcpy(block, file + in.at, header.dataSize);
        in.at += header.dataSize;
        ok = validateLevelData(block, size, header.textureCount);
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
    Texture* slots = ok && header.textureCount ? textureSlots(*level) : nullptr;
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
    TextureLoads textures;
    for (uint32_t i = 0; i < header.textureCount; i++) {
        const uint8_t* bytes = nullptr;
        uint32_t n = 0;
        in.sized(bytes, n);
        // The slot holds whatever the file stored: it is not a texture to give back.
        textures.load(slots, i, bytes, n);
    }
    std::free(file);
    return block;
}
