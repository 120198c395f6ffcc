// Meshes in memory (MeshData), the process-wide scratch mesh that every loader fills, the
// engine's mesh files (".mesh", ".dmesh" images read in place, JSON) and mesh operations.
#pragma once

#include <cstdint>

#include "engine/growable_array.h"
#include "engine/vertex_format.h"

struct MeshData {
    Array<float> vertices;    // interleaved, vertexStride(format) floats per vertex
    Array<uint32_t> indices;  // three per triangle, counter-clockwise facing the viewer
    int32_t format = 0;       // VertexFormat id, 0 to 13

    // Re-lays the vertices into the target layout; the indices are kept.
    static void convertVertexFormat(MeshData& mesh, int32_t target);
};

// The one mesh that every loader writes into; callers upload or copy it before the next load.
extern MeshData scratchMesh;

// The whole vertices that the mesh's floats hold in its format.
uint32_t vertexCountOf(const MeshData& mesh);

// The 20-byte header of a mesh image (".dmesh" files and the meshes embedded in the level),
// little-endian. Each offset counts bytes from its own field to its block; 0 means no block.
struct MeshImage {
    uint32_t format;
    uint32_t vertexCount;
    uint32_t indexCount;
    int32_t verticesOffset;
    int32_t indicesOffset;
};
static_assert(sizeof(MeshImage) == 20);

// The blocks of a mesh image, in place (null when absent).
struct MeshImageBlocks {
    uint32_t format = 0;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    const float* vertices = nullptr;
    const uint32_t* indices = nullptr;
};

// False unless the image is at least a header long, its format is known, each present block
// lies wholly inside the size bytes and every index names an existing vertex.
bool findMeshImageBlocks(const void* image, uint64_t size, MeshImageBlocks& out);

bool loadMesh(const char* path);
bool loadJsonMesh(const char* path);
void addVertexPosition(float x, float y, float z);
void buildQuad();
void clearMesh();
void computeSmoothNormals();
// The same on a mesh other than the scratch mesh.
void computeSmoothNormals(MeshData& mesh);
void computeFlatNormals();
