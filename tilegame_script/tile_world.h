// The world of the earlier tile-map game as its scripts see it: the grid, workers, aircraft,
// script sprites, camera and counters, and the two pools of per-tile modifier lists. The tile
// game creates and fills all of it; only the fields the host functions touch are here.
#pragma once

#include <cstdint>

#include "engine/gpu_mesh.h"
#include "engine/math3d.h"

struct Texture;
struct Skeleton;
struct TileGame;
struct WorkerAnimation;

enum TileFlag : uint16_t {
    kTileObstacle = 0x1,
    kTileBurnt = 0x2,
    kTileHasWorkerModifiers = 0x20,
    kTileHasFireModifiers = 0x40,
};

struct TilePoint {
    int32_t x, y;
};

struct Tile {
    uint16_t type;
    uint16_t flags;
    uint8_t unused[4];
    uint32_t fireModifiers;    // first record of the tile's fire list while kTileHasFireModifiers is set
    uint32_t workerModifiers;  // first record of the tile's worker list while kTileHasWorkerModifiers is set
};

// The first record of a list links back to its tile: previous = tile index | kModifierTileLink.
constexpr uint32_t kModifierTileLink = 0x80000000u;

struct TileModifier {
    int32_t value;
    int32_t previous;
    int32_t next;  // -1 for the last record
};

// One block holds the records of every tile's list.
struct TileModifierPool {
    TileModifier* items;
    uint32_t count;
    uint32_t capacity;
};

// The record of a worker type; its first field picks the type's model: its skeleton, and its
// index range in the shared worker mesh.
struct WorkerType {
    uint32_t model;
};

struct Worker {
    TilePoint position;
    TilePoint direction;
    uint32_t type;
    uint32_t texture;
    int32_t frameCount;
    uint32_t animation;
    float animationTime;  // seconds
};

struct WorkerGroup {
    uint32_t workerCount;
    Worker* workers;
    WorkerType* workerTypes;
};

struct Aircraft {
    TilePoint direction;
    uint8_t inFlight;
    TilePoint entryTile;
    TilePoint position;
    uint8_t unused[4];
    TilePoint lineStart;
    uint32_t lineLength;
    uint32_t range;  // the longest line it can fly
    uint32_t fill;
};

struct AircraftType {
    Aircraft* aircraft;
    uint32_t fillUnit;
    uint32_t aircraftCount;
};

struct ScriptSprite {
    int64_t kind;
    Texture* texture;
    Vector2 position;
    int32_t parameters[2];
    int32_t counter;
};

struct WorkerMeshRange {
    uint32_t firstIndex;
    uint32_t indexCount;
    uint8_t unused[8];
};

struct StartPosition {
    uint8_t tileGameData[24];
    uint8_t active;
};

struct TileWorld {
    uint32_t width, height;
    WorkerGroup* workerGroups;
    AircraftType* aircraftTypes;
    Aircraft* aircraftBars;
    Tile* tiles;
    int32_t* temperatures;
    int32_t* population;
    int32_t* markers;
    int32_t neededReservoirContent;
    uint8_t placingTool;
    uint32_t pickedTileIndex;
    uint32_t lineEndTileIndex;
    TilePoint pickedTile;
    TilePoint lineEnd;
    TilePoint dragStart;  // pixels
    TilePoint hoveredTile;
    TilePoint mouse;  // pixels
    Texture* textures;
    Skeleton* workerSkeletons;
    WorkerAnimation* workerAnimations;
    GpuMesh workerMesh;
    WorkerMeshRange* workerMeshRanges;
    WorkerType* workerTypes;
    StartPosition* startPositions;
    uint32_t pauseCount;
    uint32_t inputLockCount;
    TileModifierPool fireModifierPool;
    int32_t currentTile;
    TileModifierPool workerModifierPool;
    Worker* currentWorker;
    TileGame* game;
    ScriptSprite* sprites;
    Vector3 cameraEye;
    Vector3 cameraTarget;
    float cameraZoom, cameraZoomShown;
    Vector2 initialCameraTarget;
    float initialCameraZoom;

    // flag is kTileHasWorkerModifiers for the worker pool, kTileHasFireModifiers for the fire pool.
    void addModifier(TileModifierPool& pool, uint16_t flag, uint32_t tileIndex, int32_t value);
    // Unlinks and releases the first record of the tile's list that holds the value, if any.
    void removeModifier(TileModifierPool& pool, uint16_t flag, uint32_t tileIndex, int32_t value);
    // Swap-remove: the pool's last record moves into the released slot and its links follow it.
    void removeModifierRecord(TileModifierPool& pool, uint32_t record);
    // The first record of the tile's list that holds the value, or null.
    TileModifier* findModifier(TileModifierPool& pool, uint16_t flag, uint32_t tileIndex, int32_t value);
};
