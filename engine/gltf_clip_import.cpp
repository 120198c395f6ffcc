// Animation clips: each glTF animation resampled into evenly spaced frames of every joint.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/gltf_import_parts.h"

namespace gltf_import {

namespace {

// A resampled clip longer than this many frames is refused; it would only come from a file
// that is broken or built to exhaust memory.
constexpr uint32_t kMaxClipFrames = 1u << 16;

float keyTime(const AccessorData& input, uint32_t i) {
    return input.f32(i, 0);
}

// A clip's frames: evenly spaced over the animation's whole time span, no further apart than
// its closest two keys, so that every key interval of every channel gets a frame.
struct ClipTiming {
    float start = 0.0f;
    double span = 0.0;
    uint32_t intervals = 0;  // frames - 1

    float frameTime(uint32_t f) const {
        return f == intervals ? float(start + span) : float(start + span * f / intervals);
    }
};

// False when a sampler's keys cannot be read or the frames would be too many.
bool clipTiming(const GltfDocument& doc, const Buffer& buffer, const GltfAnimation& anim, ClipTiming& out) {
    double first = 0.0, last = 0.0, finest = INFINITY;
    bool any = false;
    for (const GltfAnimationSampler& s : anim.samplers) {
        AccessorData input;
        if (!accessorData(doc, s.input, buffer, 4, input)) return false;
        if (input.count == 0) continue;
        const double a = keyTime(input, 0), b = keyTime(input, input.count - 1);
        if (!std::isfinite(a) || !std::isfinite(b)) return false;
        if (!any || a < first) first = a;
        if (!any || b > last) last = b;
        any = true;
        for (uint32_t i = 0; i + 1 < input.count; i++) {
            const double d = double(keyTime(input, i + 1)) - keyTime(input, i);
            if (d > 0.0 && d < finest) finest = d;
        }
    }
    if (!any) return false;
    out.start = float(first);
    out.span = last - first;
    out.intervals = 0;
    if (out.span > 0.0 && finest <= out.span) {
        const double q = out.span / finest;
        if (q >= double(kMaxClipFrames)) return false;
        // Key times carry float rounding: a span within 0.1% of a whole number of the finest
        // intervals (4000.04 of them between float keys 0.001 s apart) is that number.
        const double nearest = std::round(q);
        out.intervals = uint32_t(nearest >= 1.0 && std::fabs(q - nearest) <= 1e-3 * q ? nearest : std::ceil(q));
    }
    return true;
}

// One channel into every frame of the clip, each frame sampled from the channel's own keys as
// its sampler says (STEP, LINEAR, CUBICSPLINE); a channel that cannot be read is skipped.
void applyChannel(const GltfDocument& doc, const Buffer& buffer, const GltfAnimation& anim, const GltfChannel& ch,
                  uint32_t joint, uint32_t jointCount, const ClipTiming& timing, Transform* frames) {
    if (ch.sampler >= anim.samplers.count) return;
    if (ch.path != GltfPathTranslation && ch.path != GltfPathRotation && ch.path != GltfPathScale) return;
    const GltfAnimationSampler& sampler = anim.samplers[ch.sampler];
    const uint32_t components = ch.path == GltfPathRotation ? 4 : 3;
    const bool cubic = sampler.interpolation == GltfCubicSpline;
    AccessorData out, in;
    if (!accessorData(doc, sampler.output, buffer, components * 4, out) || out.count == 0) return;
    if (!accessorData(doc, sampler.input, buffer, 4, in)) return;
    // A cubic spline holds in-tangent, value and out-tangent for every key.
    const uint32_t perKey = cubic ? 3 : 1;
    const uint32_t keys = out.count / perKey < in.count ? out.count / perKey : in.count;
    if (keys == 0) return;
    auto element = [&](uint32_t e, float* v) {
        for (uint32_t c = 0; c < components; c++) v[c] = out.f32(e, c);
    };
    auto keyValue = [&](uint32_t key, float* v) { element(key * perKey + (cubic ? 1 : 0), v); };
    float* field = ch.path == GltfPathTranslation ? &frames[joint].position.x
                   : ch.path == GltfPathRotation  ? &frames[joint].rotation.x
                                                  : &frames[joint].scale.x;
    const size_t frameFloats = sizeof(Transform) / sizeof(float) * jointCount;

    uint32_t l = 0;  // the last key at or before the frame's time; frame times only grow
    for (uint32_t f = 0; f <= timing.intervals; f++, field += frameFloats) {
        const float t = timing.frameTime(f);
        while (l + 1 < keys && !(keyTime(in, l + 1) > t)) l++;
        float value[4];
        if (l + 1 >= keys || !(t > keyTime(in, 0))) {
            keyValue(l + 1 >= keys ? keys - 1 : 0, value);  // before the first key or from the last on
            std::memcpy(field, value, components * 4);
            continue;
        }
        const float t0 = keyTime(in, l), td = keyTime(in, l + 1) - t0;
        const float u = (t - t0) / td;
        // A frame time that meets a key up to rounding takes the key as it is.
        if (!(u > 1e-4f) || sampler.interpolation == GltfStep) {
            keyValue(l, value);
        } else if (u > 1.0f - 1e-4f) {
            keyValue(l + 1, value);
        } else if (cubic) {
            float v0[4], b0[4], v1[4], a1[4];
            element(l * 3 + 1, v0);
            element(l * 3 + 2, b0);
            element(l * 3 + 4, v1);
            element(l * 3 + 3, a1);
            const float u2 = u * u, u3 = u2 * u;
            const float h00 = 2 * u3 - 3 * u2 + 1, h10 = (u3 - 2 * u2 + u) * td, h01 = -2 * u3 + 3 * u2,
                        h11 = (u3 - u2) * td;
            for (uint32_t c = 0; c < components; c++) value[c] = h00 * v0[c] + h10 * b0[c] + h01 * v1[c] + h11 * a1[c];
            if (components == 4) {
                const float n =
                    std::sqrt(value[0] * value[0] + value[1] * value[1] + value[2] * value[2] + value[3] * value[3]);
                if (n > 0.0f)
                    for (float& x : value) x /= n;
            }
        } else {
            float a[4], b[4];
            keyValue(l, a);
            keyValue(l + 1, b);
            if (components == 4) {
                Quaternion q;
                Quaternion::slerp(q, Quaternion{a[0], a[1], a[2], a[3]}, Quaternion{b[0], b[1], b[2], b[3]}, u);
                value[0] = q.x, value[1] = q.y, value[2] = q.z, value[3] = q.w;
            } else {
                for (uint32_t c = 0; c < 3; c++) value[c] = a[c] + (b[c] - a[c]) * u;
            }
        }
        std::memcpy(field, value, components * 4);
    }
}

}  // namespace

// One clip per animation; an animation that cannot be resampled holds the bind pose in one frame.
void buildClip(const GltfDocument& doc, const Buffer& buffer, const GltfAnimation& anim, const SkinResult& skin,
               AnimationClip& clip, uint64_t& transformBudget) {
    const uint32_t jointCount = skin.jointCount;
    ClipTiming timing;
    bool valid = clipTiming(doc, buffer, anim, timing);
    if (valid && uint64_t(timing.intervals + 1) * jointCount > transformBudget) valid = false;
    const uint32_t frames = valid ? timing.intervals + 1 : 1;
    const uint64_t transforms = uint64_t(frames) * jointCount;
    transformBudget = transforms < transformBudget ? transformBudget - transforms : 0;
    clip.frameRate = valid && timing.intervals ? float(timing.intervals / timing.span) : 1.0f;
    clip.frameCount = frames;
    clip.frames = static_cast<Transform*>(std::malloc(sizeof(Transform) * (uint64_t(frames) * jointCount + 1)));
    if (!clip.frames) std::abort();
    if (!valid) {
        for (uint32_t j = 0; j < jointCount; j++) clip.frames[j] = skin.bindPose[j];
        return;
    }
    for (uint32_t f = 0; f < frames; f++)
        for (uint32_t j = 0; j < jointCount; j++)
            clip.frames[uint64_t(f) * jointCount + j] = nodeTransform(*skin.jointNodes[j]);

    for (const GltfChannel& ch : anim.channels) {
        if (ch.node < 0 || uint32_t(ch.node) >= doc.nodes.count) continue;
        for (uint32_t j = 0; j < jointCount; j++)
            if (skin.jointNodeIndex[j] == uint32_t(ch.node)) {
                applyChannel(doc, buffer, anim, ch, j, jointCount, timing, clip.frames);
                break;
            }
    }

    if (skin.corrected) {
        // P composed onto each root joint's local transform: T + R S p, rotations and scales stacked.
        const Transform& p = skin.ancestor;
        for (uint32_t f = 0; f < frames; f++)
            for (uint32_t j = 0; j < jointCount; j++) {
                if (skin.parents[j] != -1) continue;
                Transform& t = clip.frames[uint64_t(f) * jointCount + j];
                Quaternion::multiply(t.rotation, t.rotation, p.rotation);
                Vector3 v(p.scale.x * t.position.x, p.scale.y * t.position.y, p.scale.z * t.position.z);
                Quaternion::rotate(p.rotation, v);
                t.position = Vector3(p.position.x + v.x, p.position.y + v.y, p.position.z + v.z);
                t.scale = Vector3(p.scale.x * t.scale.x, p.scale.y * t.scale.y, p.scale.z * t.scale.z);
            }
    }
}

}  // namespace gltf_import
