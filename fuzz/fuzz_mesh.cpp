// The engine's mesh files: ".mesh", the JSON mesh format and the ".dmesh" image uploaded in
// place; the first byte chooses the reader.
#include <cstdlib>
#include <cstring>

#include "engine/gpu_mesh.h"
#include "engine/mesh.h"
#include "fuzz/fuzz_support.h"
#include "support/recording_renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The recording backend keeps every call: one input's calls at a time.
    recording::reset();
    if (size < 1) return 0;
    MeshData::convertVertexFormat(scratchMesh, data[0] >> 2 & 7);
    clearMesh();
    switch (data[0] & 3) {
        case 0:
            loadMesh(fuzz::writeInput("model.mesh", data + 1, size - 1).c_str());
            break;
        case 1:
            loadJsonMesh(fuzz::writeInput("model.json", data + 1, size - 1).c_str());
            break;
        default: {
            // A block of its own, aligned as the level loader hands images over.
            void* image = std::malloc(size);
            std::memcpy(image, data + 1, size - 1);
            GpuMesh mesh;
            GpuMesh::uploadMeshImage(mesh, image, size - 1);
            std::free(image);
        }
    }
    return 0;
}
