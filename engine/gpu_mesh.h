// Meshes on the GPU: the backend ids of one uploaded mesh, uploads from memory, files and mesh
// images, and draws that send the per-draw matrices to the current shader. A RenderObject is a
// mesh with a texture, placed by a Transform about a pivot.
#pragma once

#include <cstdint>

#include "engine/image.h"
#include "engine/math3d.h"

struct MeshData;

struct GpuMesh {
    uint32_t vertexBuffer = kInvalidId;  // -1 until the first upload
    uint32_t indexBuffer = kInvalidId;

    // Creates both buffers at the first upload and refreshes them afterwards, keeping the ids
    // the backend returns. vertexCount counts vertices, not floats.
    static void upload(GpuMesh& mesh, const float* vertices, uint32_t vertexCount, const uint32_t* indices,
                       uint32_t indexCount, int32_t format);
    // Uploads a mesh in memory: all its vertices and its whole triangles.
    static void uploadMeshData(GpuMesh& mesh, const MeshData& data);
    // Loads the file into the scratch mesh and uploads whatever it then holds, whole triangles.
    static void loadFromFile(GpuMesh& mesh, const char* path);
    // Uploads a mesh image in place; false, with nothing created, when it is not valid or
    // counts a block it does not carry.
    static bool uploadMeshImage(GpuMesh& mesh, const void* image, uint64_t size);
    // Sends "modelMat", "inverseModelMat" and "mvMat" to the current shader, then draws.
    static void draw(const GpuMesh& mesh, const Matrix4& model, const Matrix4& mv);
    static void drawRange(const GpuMesh& mesh, const Matrix4& model, const Matrix4& mv, uint32_t firstIndex,
                          uint32_t indexCount);
};

struct RenderObject {
    GpuMesh* mesh;
    Texture* texture;
    Transform transform;
    Vector3 pivot;

    static RenderObject& init(RenderObject& object);
    // Model matrix T(position) x R(rotation) x S(scale) x T(-pivot); model-view from the
    // camera's view. The texture is bound to slot 0.
    static void draw(const RenderObject& object, const Camera& camera);
    static void drawRange(const RenderObject& object, const Camera& camera, uint32_t firstIndex, uint32_t indexCount);
};
