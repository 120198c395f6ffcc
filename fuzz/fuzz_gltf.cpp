// GLB models into the caller's records and into a model of their own, and ".gltf" meshes; the first
// byte chooses the importer and the vertex formats.
#include <cstdlib>

#include "engine/animation.h"
#include "engine/gltf.h"
#include "engine/mesh.h"
#include "fuzz/fuzz_support.h"
#include "support/recording_renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The recording backend keeps every call: one input's calls at a time.
    recording::reset();
    if (size < 1) return 0;
    const bool glb = data[0] & 1;
    MeshData::convertVertexFormat(scratchMesh, data[0] & 2 ? 4 : 0);
    clearMesh();
    const std::string path = fuzz::writeInput(glb ? "model.glb" : "model.gltf", data + 1, size - 1);
    if (!glb) {
        loadGltfMesh(path.c_str());
        return 0;
    }
    int32_t parents[kMaxSkeletonJoints];
    Matrix4 inverseBindMatrices[kMaxSkeletonJoints];
    Transform bindFrames[kMaxSkeletonJoints];
    Skeleton skeleton{parents, inverseBindMatrices, 0};
    AnimationClip bindPose{0, 0, bindFrames};
    Array<AnimationClip> clips;
    Array<char*> names;
    loadGlbModel(path.c_str(), &skeleton, &bindPose, &clips, &names);
    for (AnimationClip& clip : clips) std::free(clip.frames);
    clips.release();
    releaseGltfNames(names);
    GlbModel model;
    importGlbModel(path.c_str(), int32_t((data[0] >> 2) % kVertexFormatCount), model);
    releaseGlbModel(model);
    return 0;
}
