// The level: one block of bytes used in place, whose links are 32-bit self-relative offsets,
// followed in its file by the meshes and texture names that the loader uploads into slots the
// block reserves. The update, the camera and the scene pass read and change the block live.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/collision.h"
#include "engine/gpu_mesh.h"
#include "engine/math3d.h"

constexpr uint32_t kEntityTypeCount = 15;
constexpr uint32_t kMaxBarriers = 64;
// The sweep's scratch hull has room for this many planes.
constexpr uint32_t kMaxHullPlanes = 256;

// The target of a reference: the reference's own address plus its value.
template <typename T>
T* follow(const int32_t& reference) {
    return reinterpret_cast<T*>(const_cast<char*>(reinterpret_cast<const char*>(&reference)) + reference);
}

struct PickupPlacement {
    Vector3 crowdOffset;
    uint32_t firstTrigger;
    uint32_t triggerCount;
    uint32_t pickupMesh;
};
static_assert(sizeof(PickupPlacement) == 24);

struct SuccessorList {
    uint32_t count;
    int32_t types;  // count u32 entity type indices
};
static_assert(sizeof(SuccessorList) == 8);

struct LevelEntity {
    Vector3 position;
    uint32_t barrierCount;
    Vector3 barriers[kMaxBarriers];
    uint32_t pickupCount;
    // A PickupPlacement, copied whole when the piece receives a pickup.
    Vector3 crowdOffset;
    uint32_t firstTrigger;
    uint32_t triggerCount;
    uint32_t pickupMesh;
    uint32_t type;
};
static_assert(sizeof(LevelEntity) == 816);

struct EntityType {
    float length;
    uint32_t spriteCount;
    int32_t spriteOffsets;  // Vector3 each
    uint32_t barrierSlotCount;
    int32_t barrierSlots;  // Vector3 each
    uint32_t placementCount;
    int32_t placements;
    uint8_t unused[24];
    uint32_t gridSize[3];
    int32_t cellHulls;       // one reference per cell to its ConvexHull array
    int32_t cellHullCounts;  // one u32 per cell
    int32_t triggerHulls;
    uint32_t meshCount;
    uint32_t pickupMeshCount;
    int32_t meshes;        // GpuMesh slots
    int32_t pickupMeshes;  // GpuMesh slots
    int32_t meshTextures;  // one reference per mesh to a Texture slot, 0 for none

    uint32_t cellCount() const { return gridSize[0] * gridSize[1] * gridSize[2]; }
    GpuMesh* mesh(uint32_t i) { return follow<GpuMesh>(meshes) + i; }
    GpuMesh* pickupMesh(uint32_t i) { return follow<GpuMesh>(pickupMeshes) + i; }
    // Null when the mesh has no texture.
    Texture* meshTexture(uint32_t i) {
        const int32_t& reference = follow<int32_t>(meshTextures)[i];
        return reference ? follow<Texture>(reference) : nullptr;
    }
    const Vector3* spriteOffset(uint32_t i) const { return follow<Vector3>(spriteOffsets) + i; }
    const Vector3* barrierSlot(uint32_t i) const { return follow<Vector3>(barrierSlots) + i; }
    const PickupPlacement* placement(uint32_t i) const { return follow<PickupPlacement>(placements) + i; }
    uint32_t hullCount(uint32_t cell) const { return follow<uint32_t>(cellHullCounts)[cell]; }
    const ConvexHull* cellHull(uint32_t cell, uint32_t i) const {
        return follow<ConvexHull>(follow<int32_t>(cellHulls)[cell]) + i;
    }
    const ConvexHull* triggerHull(uint32_t i) const { return follow<ConvexHull>(triggerHulls) + i; }
};
static_assert(sizeof(EntityType) == 96);

struct LevelData {
    uint32_t unused;
    uint32_t entityCount;
    uint32_t sceneryCount;
    int32_t entities;
    int32_t scenery;
    int32_t successors;
    int32_t entityTypes;

    LevelEntity* entity(uint32_t i) { return follow<LevelEntity>(entities) + i; }
    LevelEntity* sceneryEntry(uint32_t i) { return follow<LevelEntity>(scenery) + i; }
    EntityType* type(uint32_t i) { return follow<EntityType>(entityTypes) + i; }
    const SuccessorList* successorList(uint32_t type) const { return follow<SuccessorList>(successors) + type; }
    uint32_t successor(uint32_t type, uint32_t i) const { return follow<uint32_t>(successorList(type)->types)[i]; }
};
static_assert(sizeof(LevelData) == 28);

// The three words before the block in the file.
struct LevelFileHeader {
    uint32_t dataSize;
    uint32_t allocationSize;
    uint32_t textureCount;
};

// The most collision work one game step may cost, in plane tests: far above the game's own
// level, far below what a frame can afford.
constexpr uint64_t kMaxCollisionWork = uint64_t(1) << 20;
// The most recycling work one game step may cost, in pieces searched and random draws.
constexpr uint64_t kMaxRecycleWork = uint64_t(1) << 16;
// People waiting on one piece: the crowd the game itself gives at full score.
constexpr uint32_t kMaxCrowd = 64;
// Crowd members one pass of the scene may draw when every river piece holds a full crowd; each
// costs an animation sample and a skinned draw.
constexpr uint64_t kMaxCrowdDraws = uint64_t(1) << 13;
// Texture names of one level, and the bytes its distinct textures may take once uploaded
// (textureBytes), charged from each header before the image is read.
constexpr uint32_t kMaxLevelTextures = 1024;
constexpr uint64_t kMaxLevelTextureBytes = uint64_t(128) << 20;
// Room a level may ask for beyond its data: enough for every slot and piece it may write there.
constexpr uint32_t kMaxLevelSlack = uint32_t(1) << 20;
// Texture names stay inside the game's data folder.
constexpr char kLevelDataFolder[] = "data/Ombrin/";

// What a level may cost the game, as validateLevelData bounds it.
struct LevelCosts {
    uint64_t collisionWork = 0;  // plane tests of a step's collision passes
    uint64_t recycleWork = 0;    // a step's recycling
    uint64_t draws = 0;          // level meshes, sprites and crocodiles of one pass
    uint64_t crowdDraws = 0;     // people of one pass with a full crowd on every river piece
};

// False when the block's counts, references and indices do not all stay inside its size bytes,
// when what the loader and the game write into it (the pieces, the mesh slots, the textureCount
// Texture slots) overlaps another written region or anything read as structure, or when a game
// step or a frame could cost more than the bounds above; so that nothing the game does with the
// block can reach outside it, change its structure or stall it. collisionWork, when given,
// receives the bound of a step's collision work; costs, when given, every bound.
bool validateLevelData(const uint8_t* block, uint64_t size, uint32_t textureCount, uint64_t* collisionWork = nullptr,
                       LevelCosts* costs = nullptr);

// Reads the level file: the block, then its meshes and textures uploaded into the block's
// slots. The block is the allocation size (at most kMaxLevelSlack beyond the data, and never
// less than the data) zero-filled past the data. Null, with nothing uploaded, when the file is
// missing, shorter than it announces, or its block fails validateLevelData. Texture names are
// loaded once per file as Windows finds it (windowsNameKey), only inside kLevelDataFolder and
// within kMaxLevelTextureBytes; a name refused leaves its slot empty. The block is malloc'ed and owned by the caller.
uint8_t* loadLevel(const char* path);
