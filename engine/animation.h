// Skeletal animation: joint hierarchies, clips of evenly spaced keyframes, pose sampling and
// the skinning matrices that the skinned shader blends per vertex.
#pragma once

#include <cstdint>

#include "engine/math3d.h"

// The skinned shader holds this many joint matrices; importers refuse larger skins.
constexpr uint32_t kMaxSkeletonJoints = 8;

// Joint matrices go to the shader as one run of column-major floats.
static_assert(sizeof(Matrix4) == 16 * sizeof(float));

struct Skeleton {
    int32_t* parents;              // per joint; -1 for a root, else a lower joint index
    Matrix4* inverseBindMatrices;  // per joint: inverse of its bind-pose world matrix
    uint64_t jointCount;

    // out[j] maps a bind-pose vertex to its place under joint j in the given pose.
    static void computeJointMatrices(const Skeleton& skeleton, const Transform* pose, Matrix4* out);
};

struct AnimationClip {
    float frameRate;  // frames per second; frame k belongs to time k / frameRate
    uint32_t frameCount;
    Transform* frames;  // frameCount x jointCount, frame-major

    // Writes skeleton.jointCount local transforms. Without loop, a time past the last frame holds
    // the last frame. With loop non-zero, the frame after the last is frame 0, but the time itself
    // is not wrapped: bring it within the clip first (loopTime); past the last frame's time the
    // blend runs beyond its two frames. Rotations between frames are blended the short way and
    // kept at unit length.
    static void sample(const AnimationClip& clip, const Skeleton& skeleton, Transform* pose, float time, int32_t loop);
    // A looping clock brought within the clip: reduced by whole durations (frameCount - 1) /
    // frameRate into (0, duration], exactly. 0 for a clip without a duration or a time that is not
    // finite; a negative time is left as it is.
    static float loopTime(const AnimationClip& clip, float time);
};
