// Meshes in memory (MeshData), the process-wide scratch mesh that every loader fills, the
// engine's mesh files (".mesh", ".dmesh" images read in place, JSON) and mesh operations.
#pragma once

#include <cstdint>

#include "engine/growable_array.h"
#include "engine/vertex_format.h"

struct MeshData {
    Array<float> vertices;     // interleaved, vertexStride(format) floats per vertex
    Array<uint32_t> indices;   // three per triangle, counter-clockwise facing the viewer
    int32_t format = 0;        // VertexFormat id, 0 to 13

    // Re-lays the vertices into the target layout; the indices are kept.
    static void convertVertexFormat(MeshData& mesh, int32_t target);
};

// The one mesh that every loader writes into; callers upload or copy it before the next load.
extern MeshData scratchMesh;

bool loadMesh(const char* path);
bool loadJsonMesh(const char* path);
void addVertexPosition(float x, float y, float z);
void buildQuad();
void clearMesh();
void computeSmoothNormals();
void computeFlatNormals();
