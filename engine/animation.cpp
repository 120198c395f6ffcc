#include "engine/animation.h"

#include <cmath>

static void copyFrame(const AnimationClip& clip, uint64_t jointCount, uint32_t frame, Transform* pose) {
    const Transform* src = clip.frames + uint64_t(frame) * jointCount;
    for (uint64_t j = 0; j < jointCount; j++) pose[j] = src[j];
}

void AnimationClip::sample(const AnimationClip& clip, const Skeleton& skeleton, Transform* pose, float time,
                           int32_t loop) {
    const uint64_t jointCount = skeleton.jointCount;
    if (clip.frameCount == 0 || !clip.frames) return;
    const float b = clip.frameRate * time;
    // A negative, infinite or NaN frame position (negative time, a zero or broken frame rate)
    // has no frame to blend from; hold the first frame rather than convert it to an index.
    if (!(b >= 0.0f) || !std::isfinite(clip.frameRate) || clip.frameRate == 0.0f || !std::isfinite(time)) {
        copyFrame(clip, jointCount, 0, pose);
        return;
    }
    const uint32_t k = b >= 4294967295.0f ? 0xFFFFFFFFu : uint32_t(b);

    uint32_t cur, next;
    if (loop) {
        cur = k % clip.frameCount;
        next = uint32_t((uint64_t(k) + 1) % clip.frameCount);
    } else {
        if (uint64_t(k) + 1 >= clip.frameCount) {
            copyFrame(clip, jointCount, k < clip.frameCount - 1 ? k : clip.frameCount - 1, pose);
            return;
        }
        cur = k;
        next = k + 1;
    }

    const float inv = 1.0f / clip.frameRate;
    const float span = float(next) * inv - float(cur) * inv;
    const float f = span != 0.0f ? (time - float(cur) * inv) / span : 0.0f;
    const float g = 1.0f - f;
    const Transform* a = clip.frames + uint64_t(cur) * jointCount;
    const Transform* bFrame = clip.frames + uint64_t(next) * jointCount;
    for (uint64_t j = 0; j < jointCount; j++) {
        const Transform& A = a[j];
        const Transform& B = bFrame[j];
        Transform& out = pose[j];
        out.position =
            Vector3(A.position.x + (B.position.x - A.position.x) * f, A.position.y + (B.position.y - A.position.y) * f,
                    A.position.z + (B.position.z - A.position.z) * f);
        out.scale = Vector3(A.scale.x + (B.scale.x - A.scale.x) * f, A.scale.y + (B.scale.y - A.scale.y) * f,
                            A.scale.z + (B.scale.z - A.scale.z) * f);
        // The short way round, and back to unit length: a shorter quaternion would shrink and skew
        // the joint's matrix mid-way between frames.
        const float dot = A.rotation.x * B.rotation.x + A.rotation.y * B.rotation.y + A.rotation.z * B.rotation.z +
                          A.rotation.w * B.rotation.w;
        const float h = dot < 0.0f ? -f : f;
        Quaternion q{B.rotation.x * h + A.rotation.x * g, B.rotation.y * h + A.rotation.y * g,
                     B.rotation.z * h + A.rotation.z * g, B.rotation.w * h + A.rotation.w * g};
        const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        if (length > 0.0f && std::isfinite(length))
            q = Quaternion{q.x / length, q.y / length, q.z / length, q.w / length};
        out.rotation = q;
    }
}

float AnimationClip::loopTime(const AnimationClip& clip, float time) {
    const float duration = clip.frameCount > 1 ? float(clip.frameCount - 1) / clip.frameRate : 0.0f;
    if (!(duration > 0.0f) || !std::isfinite(duration) || !std::isfinite(time)) return 0.0f;
    // One exact remainder: a subtraction per loop would gather rounding error, at a cost that grows
    // with the clock. A whole number of loops lands on the end, not the start: the clip is played
    // through to its last frame, as the callers count loops.
    if (time > duration) {
        const float r = std::fmod(time, duration);
        time = r > 0.0f ? r : duration;
    }
    return time;
}

void Skeleton::computeJointMatrices(const Skeleton& skeleton, const Transform* pose, Matrix4* out) {
    const uint64_t n = skeleton.jointCount;
    for (uint64_t i = 0; i < n; i++) {
        const Transform& t = pose[i];
        Matrix4 local;
        Quaternion::toRotationMatrix(t.rotation, local);
        float* m = local.m;
        for (int r = 0; r < 3; r++) {
            m[r] *= t.scale.x;
            m[4 + r] *= t.scale.y;
            m[8 + r] *= t.scale.z;
        }
        m[3] = m[7] = m[11] = 0.0f;
        m[12] = t.position.x;
        m[13] = t.position.y;
        m[14] = t.position.z;
        m[15] = 1.0f;
        const int32_t parent = skeleton.parents[i];
        // Only an earlier joint has its matrix ready; any other parent index is taken as a root
        // instead of reading a matrix that is unset or outside the array.
        if (parent >= 0 && uint64_t(parent) < i) {
            Matrix4::multiply(out[parent], local, out[i]);
        } else {
            out[i] = local;
        }
    }
    for (uint64_t j = 0; j < n; j++) Matrix4::multiply(out[j], skeleton.inverseBindMatrices[j], out[j]);
}
