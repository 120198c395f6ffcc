#include "engine/animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

Transform pose(float x, float qz = 0.0f, float qw = 1.0f) {
    return Transform{Vector3(x, 0, 0), Vector3(1, 1, 1), Quaternion{0, 0, qz, qw}};
}

// One joint, four frames at 10 frames per second; frame k sits at x = 10 k.
struct FourFrames {
    int32_t parents[1] = {-1};
    Matrix4 ibm[1];
    Skeleton skeleton{parents, ibm, 1};
    Transform frames[4] = {pose(0), pose(10), pose(20), pose(30)};
    AnimationClip clip{10.0f, 4, frames};

    float sampleX(float time, int32_t loop) {
        Transform out = pose(-1);
        AnimationClip::sample(clip, skeleton, &out, time, loop);
        return out.position.x;
    }
};

TEST(AnimationSample, BlendsHoldsAndLoops) {
    FourFrames c;
    struct Case {
        float time;
        int32_t loop;
        float x;
    } cases[] = {
        {0.25f, 0, 25.0f},                    // frames 2 and 3, f = 0.5
        {0.35f, 0, 30.0f},                    // past the last pair: frame 3 exactly
        {5.0f, 0, 30.0f},                     // far past the end
        {0.15f, 1, 15.0f},                    // frames 1 and 2
        {0.3f, 1, 30.0f},                     // cur 3, next 0, negative span: f = 0
        {0.35f, 1, 35.0f},                    // past it f is negative: on away from frame 0
        {0.0f, 0, 0.0f},   {-1.0f, 0, 0.0f},  // negative time holds the first frame
        {-1.0f, 1, 0.0f},
    };
    for (const Case& k : cases) EXPECT_NEAR(c.sampleX(k.time, k.loop), k.x, 1e-3f) << k.time << " loop " << k.loop;
}

// The looping clock that the game's people and the worker portraits share.
TEST(AnimationLoopTime, ReducesByTheDurationUntilWithinTheClip) {
    Transform frames[4] = {pose(0), pose(10), pose(20), pose(30)};
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        AnimationClip clip;
        float time, expected;
    } cases[] = {
        {"inside", {10.0f, 4, frames}, 0.25f, 0.25f},
        {"at the last frame stays", {10.0f, 4, frames}, 0.3f, 0.3f},
        {"two loops later", {10.0f, 4, frames}, 0.85f, 0.25f},
        {"far past: 2000 loops", {1.0f, 2, frames}, 2000.5f, 0.5f},
        {"negative is left alone", {10.0f, 4, frames}, -1.0f, -1.0f},
        {"one frame has no duration", {30.0f, 1, frames}, 7.0f, 0.0f},
        {"no frames", {30.0f, 0, frames}, 7.0f, 0.0f},
        {"zero rate", {0.0f, 4, frames}, 7.0f, 0.0f},
        {"infinite time", {10.0f, 4, frames}, inf, 0.0f},
        {"NaN time", {10.0f, 4, frames}, std::nanf(""), 0.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(AnimationClip::loopTime(c.clip, c.time), c.expected, 1e-5f) << c.name;
}

// A clock far past the clip comes back as exactly as one exact remainder gives it, with no error
// gathered over hundreds of loops; a whole number of loops lands on the clip's end, not its start.
TEST(AnimationLoopTime, LargeClocksReduceExactly) {
    Transform frames[14] = {};
    const AnimationClip clip13{10.0f, 14, frames};  // 1.3 s
    const AnimationClip clip58{8.0f, 6, frames};    // 0.625 s, exact in binary
    const AnimationClip clip2{24.0f, 49, frames};   // 2 s
    struct Case {
        const char* name;
        const AnimationClip& clip;
        float time;
    } cases[] = {
        {"1000 s on 1.3 s", clip13, 1000.1f},      {"999.99 s on 1.3 s", clip13, 999.99f},
        {"600 s on 1.3 s", clip13, 600.0f},        {"1000.3 s on 0.625 s", clip58, 1000.3f},
        {"just past 1 loop", clip58, 0.62500006f}, {"86400 s on 2 s", clip2, 86400.5f},
        {"10^6 s on 1.3 s", clip13, 1e6f},
    };
    for (const Case& c : cases) {
        const double duration = double(float(c.clip.frameCount - 1) / c.clip.frameRate);
        double want = std::fmod(double(c.time), duration);
        if (want == 0.0) want = duration;
        EXPECT_EQ(AnimationClip::loopTime(c.clip, c.time), float(want)) << c.name;
    }
    // Whole numbers of loops: the end of the clip.
    EXPECT_EQ(AnimationClip::loopTime(clip58, 625.0f), 0.625f);
    EXPECT_EQ(AnimationClip::loopTime(clip2, 1000.0f), 2.0f);
    EXPECT_EQ(AnimationClip::loopTime(clip2, 2.0f), 2.0f);
}

// Between two frames a turn keeps the mesh's size and goes the short way: a point at (1, 0, 0)
// on the joint stays at distance 1 and lands near the angle a spherical blend gives.
TEST(AnimationSample, RotationBlendKeepsLengthAndTakesTheShortArc) {
    int32_t parents[1] = {-1};
    Matrix4 ibm[1];
    Matrix4::identity(ibm[0]);
    Skeleton skeleton{parents, ibm, 1};
    auto turn = [](float radians, float sign) {
        return Transform{Vector3(0, 0, 0), Vector3(1, 1, 1),
                         Quaternion{0, 0, sign * std::sin(radians / 2), sign * std::cos(radians / 2)}};
    };
    const float quarter = 1.5707964f;
    struct Case {
        const char* name;
        Transform a, b;
        float f, angle;  // blend weight; where the point should be, radians about z
    } cases[] = {
        {"a quarter turn half way", turn(0, 1), turn(quarter, 1), 0.5f, quarter / 2},
        {"a quarter turn a quarter way", turn(0, 1), turn(quarter, 1), 0.25f, quarter / 4},
        {"three quarters of the way", turn(0, 1), turn(quarter, 1), 0.75f, quarter * 3 / 4},
        {"the far key stored negated", turn(0, 1), turn(quarter, -1), 0.5f, quarter / 2},
        {"a half turn and a bit, the short way back", turn(0, 1), turn(3.4f, 1), 0.5f, (3.4f - 6.2831853f) / 2},
        {"from 170 to -170 degrees across 180", turn(2.967f, 1), turn(-2.967f, 1), 0.5f, 3.1415927f},
    };
    for (const Case& c : cases) {
        Transform frames[2] = {c.a, c.b};
        AnimationClip clip{1.0f, 2, frames};
        Transform out;
        AnimationClip::sample(clip, skeleton, &out, c.f, 0);
        Matrix4 m;
        Skeleton::computeJointMatrices(skeleton, &out, &m);
        // The point (1, 0, 0) goes to the matrix's first column.
        EXPECT_NEAR(std::hypot(m.m[0], m.m[1]), 1.0f, 1e-4f) << c.name;
        EXPECT_NEAR(m.m[0], std::cos(c.angle), 0.02f) << c.name;
        EXPECT_NEAR(m.m[1], std::sin(c.angle), 0.02f) << c.name;
    }
}

TEST(AnimationSample, DegenerateClipsGiveADefinedPose) {
    FourFrames c;
    c.clip.frameCount = 1;  // a single frame, looping or not
    EXPECT_EQ(c.sampleX(0.7f, 0), 0.0f);
    EXPECT_EQ(c.sampleX(0.7f, 1), 0.0f);
    c.clip.frameCount = 4;
    c.clip.frameRate = 0.0f;
    EXPECT_EQ(c.sampleX(0.7f, 1), 0.0f);
    c.clip.frameRate = NAN;
    EXPECT_EQ(c.sampleX(0.7f, 0), 0.0f);
    c.clip.frameRate = 10.0f;
    EXPECT_EQ(c.sampleX(INFINITY, 1), 0.0f);
    EXPECT_EQ(c.sampleX(1e30f, 0), 30.0f);
    c.clip.frameCount = 0;  // nothing to sample: the pose is left alone
    EXPECT_EQ(c.sampleX(0.1f, 1), -1.0f);
}

TEST(SkeletonJointMatrices, ChainsParentsAndAppliesInverseBind) {
    int32_t parents[2] = {-1, 0};
    Matrix4 ibm[2];
    Matrix4::identity(ibm[0]);
    Matrix4::identity(ibm[1]);
    Skeleton skeleton{parents, ibm, 2};
    Transform p[2] = {pose(1), pose(1)};
    Matrix4 out[2];
    Skeleton::computeJointMatrices(skeleton, p, out);
    EXPECT_FLOAT_EQ(out[0].m[12], 1.0f);
    EXPECT_FLOAT_EQ(out[1].m[12], 2.0f);
    EXPECT_FLOAT_EQ(out[1].m[15], 1.0f);

    // A rotated, scaled child matches the generic T x R x S composition.
    p[0] = Transform{Vector3(1, 2, 3), Vector3(2, 2, 2), Quaternion{0, 0, std::sqrt(0.5f), std::sqrt(0.5f)}};
    p[1] = Transform{Vector3(0, 1, 0), Vector3(1, 3, 1), Quaternion{std::sqrt(0.5f), 0, 0, std::sqrt(0.5f)}};
    Skeleton::computeJointMatrices(skeleton, p, out);
    Matrix4 expected;
    Matrix4::identity(expected);
    Transform::toMatrix(p[0], expected);
    Transform::toMatrix(p[1], expected);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(out[1].m[i], expected.m[i], 1e-5f) << i;
}

TEST(SkeletonJointMatrices, BindPoseGivesIdentity) {
    int32_t parents[2] = {-1, 0};
    Transform bind[2] = {
        Transform{Vector3(0, 1, 0), Vector3(1, 1, 1), Quaternion{0, 0, std::sqrt(0.5f), std::sqrt(0.5f)}},
        Transform{Vector3(0, 2, 0), Vector3(1, 1, 1), Quaternion{0.5f, 0.5f, 0.5f, 0.5f}}};
    Matrix4 world[2], ibm[2];
    Matrix4::identity(world[0]);
    Transform::toMatrix(bind[0], world[0]);
    world[1] = world[0];
    Transform::toMatrix(bind[1], world[1]);
    Matrix4::inverse(ibm[0], world[0]);
    Matrix4::inverse(ibm[1], world[1]);
    Skeleton skeleton{parents, ibm, 2};
    Matrix4 out[2];
    Skeleton::computeJointMatrices(skeleton, bind, out);
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 16; i++) EXPECT_NEAR(out[j].m[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5f) << j << " " << i;
}

TEST(SkeletonJointMatrices, ParentsThatAreNotEarlierJointsActAsRoots) {
    // Self, later and out-of-range parents would read unset or foreign matrices.
    int32_t parents[3] = {5, 1, 2};
    Matrix4 ibm[3];
    for (Matrix4& m : ibm) Matrix4::identity(m);
    Skeleton skeleton{parents, ibm, 3};
    Transform p[3] = {pose(1), pose(2), pose(3)};
    Matrix4 out[3];
    Skeleton::computeJointMatrices(skeleton, p, out);
    EXPECT_FLOAT_EQ(out[0].m[12], 1.0f);
    EXPECT_FLOAT_EQ(out[1].m[12], 2.0f);
    EXPECT_FLOAT_EQ(out[2].m[12], 3.0f);
}

}  // namespace
