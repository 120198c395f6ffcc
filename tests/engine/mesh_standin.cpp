// Until the mesh module lands, the two pieces of it that the glTF importer uses. Built into the
// tests only when engine/mesh.cpp is absent.
#include <cmath>

#include "engine/mesh.h"

MeshData scratchMesh;

namespace {
struct Vec {
    float x, y, z;
    // A zero vector, as left by opposite faces that cancel, stays zero instead of turning into
    // NaN.
    void normalize() {
        float l = std::sqrt(x * x + y * y + z * z);
        if (l != 0.0f) x /= l, y /= l, z /= l;
    }
};
}  // namespace

// For each vertex, walks the whole index list and sums the unit normals of the triangles that use
// it, so the cost is vertices times triangles and a large face counts no more than a small one. A
// vertex in no triangle gets (0, 0, 1).
void computeSmoothNormals() {
    MeshData& m = scratchMesh;
    const int32_t stride = vertexStride(m.format);
    const int32_t p = kVertexFormats.positionOffset[m.format], n = kVertexFormats.normalOffset[m.format];
    const uint32_t vertexCount = m.vertices.count / uint32_t(stride);
    for (uint32_t v = 0; v < vertexCount; v++) {
        Vec sum{0, 0, 1};
        bool any = false;
        // Writing the bound as t + 2 avoids an unsigned wrap when the list is empty, and skips one
        // or two leftover indices.
        for (uint32_t t = 0; t + 2 < m.indices.count; t += 3) {
            const uint32_t* tri = m.indices.data + t;
            if (tri[0] != v && tri[1] != v && tri[2] != v) continue;
            const float* a = m.vertices.data + tri[0] * stride + p;
            const float* b = m.vertices.data + tri[1] * stride + p;
            const float* c = m.vertices.data + tri[2] * stride + p;
            float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
            Vec f{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            f.normalize();
            // The first face replaces the (0, 0, 1) default instead of adding to it.
            sum = any ? Vec{sum.x + f.x, sum.y + f.y, sum.z + f.z} : f;
            any = true;
        }
        if (any) sum.normalize();
        float* out = m.vertices.data + v * stride + n;
        out[0] = sum.x, out[1] = sum.y, out[2] = sum.z;
    }
}
