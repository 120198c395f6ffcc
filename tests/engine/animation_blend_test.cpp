// The rotation blend between two frames at weights where the two frames' shares differ.
#include <gtest/gtest.h>

#include "engine/animation.h"

namespace {

// Three frames at 2 frames per second; the rotations are not unit quaternions, so every
// component tells which frame it came from and with which weight.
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
        EXPECT_NEAR(out.rotation.x, a.x * (1 - w) + b.x * w, 1e-6f);
        EXPECT_NEAR(out.rotation.y, a.y * (1 - w) + b.y * w, 1e-6f);
        EXPECT_NEAR(out.rotation.z, a.z * (1 - w) + b.z * w, 1e-6f);
        EXPECT_NEAR(out.rotation.w, a.w * (1 - w) + b.w * w, 1e-6f);
    }
}

}  // namespace
