// What the glTF tests share: the scratch mesh read back, a GLB written and loaded, the skinned
// outputs of a load, and a vertex posed through the engine's own sampling and skinning.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/glb_outputs.h"
#include "engine/gltf.h"
#include "engine/gltf_fixtures.h"
#include "engine/mesh.h"

inline void resetMesh(int32_t format) {
    scratchMesh.vertices.release();
    scratchMesh.indices.release();
    scratchMesh.format = format;
}

inline const float* vertex(uint32_t v) {
    return scratchMesh.vertices.data + v * uint32_t(vertexStride(scratchMesh.format));
}
inline int32_t joint(uint32_t v, int k) {
    int32_t j;
    std::memcpy(&j, vertex(v) + kVertexFormats.jointsOffset[scratchMesh.format] + k, 4);
    return j;
}
inline uint32_t vertexCount() {
    return scratchMesh.vertices.count / uint32_t(vertexStride(scratchMesh.format));
}

inline std::string fileName(const std::string& stem, const char* ext) {
    return "gltf_test_" + stem + ext;
}

inline bool loadGlbBytes(const std::string& stem, const std::vector<uint8_t>& bytes, Skeleton* s = nullptr,
                         AnimationClip* bind = nullptr, Array<AnimationClip>* clips = nullptr,
                         Array<char*>* names = nullptr) {
    const std::string path = fileName(stem, ".glb");
    EXPECT_TRUE(writeFixtureFile(path, bytes));
    return loadGlbModel(path.c_str(), s, bind, clips, names);
}

struct SkinOutputs : GlbOutputs {
    bool load(const std::string& stem, const std::vector<uint8_t>& glb) {
        return loadGlbBytes(stem, glb, &skeleton, &bind, &clips, &names);
    }
    // The frame that lies at time t of the clip's clock; a time between frames fails.
    const Transform& at(uint32_t clip, float t, uint32_t j) const {
        const float position = t * clips[clip].frameRate;
        const float f = std::round(position);
        EXPECT_NEAR(position, f, 1e-3f) << "no frame at " << t;
        EXPECT_LT(f, float(clips[clip].frameCount)) << "no frame at " << t;
        return frame(clip, uint32_t(f), j);
    }
};

// Where vertex v lands when the model is posed by clip c at time t (c = -1: the bind pose),
// through the engine's own sampling, joint matrices and four-weight blend.
inline Vector3 skinnedVertex(const SkinOutputs& out, int clip, float t, uint32_t v) {
    Transform pose[kMaxSkeletonJoints];
    AnimationClip::sample(clip < 0 ? out.bind : out.clips[uint32_t(clip)], out.skeleton, pose, t, 0);
    Matrix4 joints[kMaxSkeletonJoints];
    Skeleton::computeJointMatrices(out.skeleton, pose, joints);
    const float* p = vertex(v);
    const float* w = p + kVertexFormats.weightsOffset[scratchMesh.format];
    Vector3 sum(0, 0, 0);
    for (int k = 0; k < 4; k++) {
        if (w[k] == 0.0f) continue;
        const float* m = joints[joint(v, k)].m;
        sum.x += w[k] * (m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12]);
        sum.y += w[k] * (m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13]);
        sum.z += w[k] * (m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]);
    }
    return sum;
}

// Animation outputs: rotations about z by the given angles, and positions (x, y, 0) for the ys.
inline std::vector<float> turnsAboutZ(const std::vector<float>& radians) {
    std::vector<float> q;
    for (float a : radians) q.insert(q.end(), {0, 0, std::sin(a / 2), std::cos(a / 2)});
    return q;
}
inline std::vector<float> movesAlongY(const std::vector<float>& ys, float x) {
    std::vector<float> v;
    for (float y : ys) v.insert(v.end(), {x, y, 0});
    return v;
}
