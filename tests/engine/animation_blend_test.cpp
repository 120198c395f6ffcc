// The rotation blend between two frames at weights where the two frames' shares differ.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/animation.h"

namespace {

// Three frames at 2 frames per second; every component differs, so each tells which frame it came
// from and with which weight. The second pair lies more than a half turn apart: the blend goes the
// short way round, and comes back to unit length.
TEST(AnimationBlend, RotationTakesEachFrameByItsWeight) {
    int32_t parents[1] = {-1};
    Matrix4 ibm[1];
    Skeleton skeleton{parents, ibm, 1};
    const Quaternion q[3] = {{0.1f, 0.2f, 0.3f, 0.9f}, {0.5f, -0.4f, 0.7f, 0.2f}, {-0.3f, 0.6f, 0.0f, -0.5f}};
    Transform frames[3];
    for (int k = 0; k < 3; k++) frames[k] = Transform{Vector3(0, 0, 0), Vector3(1, 1, 1), q[k]};
    AnimationClip clip{2.0f, 3, frames};
    struct Row {
        float time;
        int from;
        float weight;  // the later frame's share
    } rows[] = {{0.125f, 0, 0.25f}, {0.375f, 0, 0.75f}, {0.6f, 1, 0.2f}, {0.95f, 1, 0.9f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.time);
        Transform out{};
        AnimationClip::sample(clip, skeleton, &out, row.time, 0);
        const Quaternion& a = q[row.from];
        const Quaternion& b = q[row.from + 1];
        const float w = row.weight;
        const float side = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0 ? -w : w;
        const float blend[4] = {a.x * (1 - w) + b.x * side, a.y * (1 - w) + b.y * side, a.z * (1 - w) + b.z * side,
                                a.w * (1 - w) + b.w * side};
        const float length =
            std::sqrt(blend[0] * blend[0] + blend[1] * blend[1] + blend[2] * blend[2] + blend[3] * blend[3]);
        EXPECT_NEAR(out.rotation.x, blend[0] / length, 1e-6f);
        EXPECT_NEAR(out.rotation.y, blend[1] / length, 1e-6f);
        EXPECT_NEAR(out.rotation.z, blend[2] / length, 1e-6f);
        EXPECT_NEAR(out.rotation.w, blend[3] / length, 1e-6f);
    }
}

}  // namespace
