// Animation clips: each glTF animation resampled into evenly spaced frames of every joint.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/gltf_import_parts.h"

namespace gltf_import {

namespace {

// A resampled clip longer than this many frames is refused; it would only come from a file
// that is broken or built to exhaust memory.
constexpr uint32_t kMaxClipFrames = 1u << 16;

// Frames come at least this often, whatever the keys: between two frames the sampler blends
// linearly, which only follows a curve or a turn closely over a short time.
constexpr double kMinFrameRate = 30.0;
// The most a rotation may turn from one frame to the next (radians). A linear blend of unit
// quaternions, renormalised, strays from the spherical one by about a hundred-thousandth of that.
constexpr double kMaxTurnPerFrame = 0.05;
// How far a linear blend between frames may stray from a cubic spline, as a share of the
// channel's largest value (1 for rotations).
constexpr double kCubicTolerance = 1e-3;

float keyTime(const AccessorData& input, uint32_t i) {
    return input.f32(i, 0);
}

// Float rounding of a key time t written from an exact grid time.
double keySlack(double t) {
    return 1e-6 + 2.4e-7 * std::fabs(t);
}

// True when time t lies on the grid of the given step, to within the keys' rounding.
bool onGrid(double t, double step) {
    const double q = t / step;
    return std::fabs(q - std::round(q)) <= 1e-3 + keySlack(t) / step;
}

// The step of the grid that every key of the animation sits on, as exporters write keys at
// whole frames of their own rate; 0 when there is none that a few divisions of the closest
// keys' spacing give. A step is tried on each sampler's first, second and last key before all.
double keyGrid(const GltfDocument& doc, const Buffer& buffer, const GltfAnimation& anim, double closest, double last) {
    for (int d = 1; d <= 8; d++) {
        const double steps = std::round(last / (closest / d));
        if (!(steps >= 1.0)) break;
        const double step = last / steps;
        bool fits = true;
        for (int pass = 0; pass < 2 && fits; pass++)
            for (uint32_t s = 0; s < anim.samplers.count && fits; s++) {
                AccessorData input;
                accessorData(doc, anim.samplers[s].input, buffer, 4, input);
                if (pass == 0) {
                    for (uint32_t i : {0u, 1u, input.count - 1})
                        if (i < input.count) fits = fits && onGrid(keyTime(input, i), step);
                } else {
                    for (uint32_t i = 0; i < input.count && fits; i++) fits = onGrid(keyTime(input, i), step);
                }
            }
        if (fits) return step;
    }
    return 0.0;
}

// A channel's keys as the importer reads them; false when the channel is not one it applies.
struct ChannelKeys {
    AccessorData in, out;
    uint32_t keys = 0;
    uint32_t components = 0;
    uint32_t size = 4;  // bytes per component of the values
    GltfInterpolation interpolation = GltfLinear;

    bool read(const GltfDocument& doc, const Buffer& buffer, const GltfAnimation& anim, const GltfChannel& ch) {
        if (ch.sampler >= anim.samplers.count) return false;
        if (ch.path != GltfPathTranslation && ch.path != GltfPathRotation && ch.path != GltfPathScale) return false;
        const GltfAnimationSampler& sampler = anim.samplers[ch.sampler];
        components = ch.path == GltfPathRotation ? 4 : 3;
        interpolation = sampler.interpolation;
        if (sampler.output < 0 || uint32_t(sampler.output) >= doc.accessors.count) return false;
        // Floats; rotations may also come as normalised bytes or shorts, signed or not.
        const uint32_t type = doc.accessors[uint32_t(sampler.output)].componentType;
        size = type == 5126                   ? 4
               : components != 4              ? 0
               : type == 5120 || type == 5121 ? 1
               : type == 5122 || type == 5123 ? 2
                                              : 0;
        if (!size || doc.accessors[uint32_t(sampler.output)].elementSize != components * size) return false;
        if (!accessorData(doc, sampler.output, buffer, components * size, out) || out.count == 0) return false;
        if (!accessorData(doc, sampler.input, buffer, 4, in)) return false;
        // A cubic spline holds in-tangent, value and out-tangent for every key.
        keys = out.count / perKey() < in.count ? out.count / perKey() : in.count;
        return keys != 0;
    }
    uint32_t perKey() const { return interpolation == GltfCubicSpline ? 3 : 1; }
    void element(uint32_t e, float* v) const {
        const uint8_t* p = out.at(e);
        if (size == 4) {
            // Whole elements of a size known here, so that the copy is a move or two.
            if (components == 4)
                std::memcpy(v, p, 16);
            else
                std::memcpy(v, p, 12);
            return;
        }
        for (uint32_t c = 0; c < components; c++) v[c] = readNormalisedComponent(p + c * size, out.componentType);
    }
    // Rotation keys are turned into unit quaternions, as glTF means them.
    void value(uint32_t key, float* v) const {
        element(interpolation == GltfCubicSpline ? key * 3 + 1 : key, v);
        if (components != 4) return;
        Quaternion q{v[0], v[1], v[2], v[3]};
        makeUnit(q);
        v[0] = q.x, v[1] = q.y, v[2] = q.z, v[3] = q.w;
    }
    // False when a value or tangent is not a finite number or a rotation key has no direction.
    bool finite() const {
        for (uint32_t e = 0; e < keys * perKey(); e++) {
            float v[4];
            element(e, v);
            double n2 = 0.0;
            for (uint32_t c = 0; c < components; c++) {
                if (!std::isfinite(v[c])) return false;
                n2 += double(v[c]) * v[c];
            }
            const bool isValue = perKey() == 1 || e % 3 == 1;
            if (components == 4 && isValue && !(n2 > 0.0)) return false;
        }
        return true;
    }

    // The frame rate, need or more, at which a linear blend between frames follows this channel:
    // STEP holds reached by two frames, turns split finely enough, cubic curves within
    // kCubicTolerance.
    double rateNeeded(double need) const {
        double largest = components == 4 ? 1.0 : 0.0;
        if (interpolation == GltfCubicSpline && components == 3)
            for (uint32_t k = 0; k < keys; k++) {
                float v[4];
                value(k, v);
                for (uint32_t c = 0; c < 3; c++) largest = std::fmax(largest, std::fabs(double(v[c])));
            }
        for (uint32_t l = 0; l + 1 < keys; l++) {
            const double td = double(keyTime(in, l + 1)) - keyTime(in, l);
            if (!(td > 0.0)) continue;
            double perInterval = 0.0;  // frames this key interval needs
            if (interpolation == GltfStep) {
                perInterval = 2.0;
            } else if (interpolation == GltfCubicSpline) {
                float v0[4], b0[4], a1[4], v1[4];
                element(l * 3 + 1, v0);
                element(l * 3 + 2, b0);
                element(l * 3 + 3, a1);
                element(l * 3 + 4, v1);
                // A bound on the curve's second derivative over the interval, in its own parameter.
                double bend = 0.0;
                for (uint32_t c = 0; c < components; c++)
                    bend = std::fmax(bend, 6.0 * std::fabs(double(v1[c]) - v0[c]) + 4.0 * td * std::fabs(b0[c]) +
                                               4.0 * td * std::fabs(a1[c]));
                perInterval = std::sqrt(bend / (8.0 * kCubicTolerance * std::fmax(largest, 1e-6)));
            } else if (components == 4) {
                float a[4], b[4];
                value(l, a);
                value(l + 1, b);
                const double na =
                    std::sqrt(double(a[0]) * a[0] + double(a[1]) * a[1] + double(a[2]) * a[2] + double(a[3]) * a[3]);
                const double nb =
                    std::sqrt(double(b[0]) * b[0] + double(b[1]) * b[1] + double(b[2]) * b[2] + double(b[3]) * b[3]);
                const double dot = std::fmin(
                    std::fabs(double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2] + double(a[3]) * b[3]) /
                        (na * nb),
                    1.0);
                // The turn is at most 2.1 sqrt(2 (1 - dot)) up to a third of a turn, pi times that
                // root beyond; only a turn that may ask for more frames than already needed is
                // worked out exactly.
                const double bound = (dot >= 0.5 ? 2.1 : 3.1415927) * std::sqrt(2.0 * (1.0 - dot));
                if (bound <= need * td * kMaxTurnPerFrame) continue;
                perInterval = 2.0 * std::acos(dot) / kMaxTurnPerFrame;
            }
            if (std::isfinite(perInterval)) need = std::fmax(need, perInterval / td);
        }
        return need;
    }
};

// Channels of joints and of the nodes above the root joints: those that move the pose.
bool isJointChannel(const GltfChannel& ch, const SkinResult& skin) {
    return ch.node >= 0 && uint32_t(ch.node) < skin.posesJoints.count && skin.posesJoints[uint32_t(ch.node)] != 0;
}

// A clip's frames: evenly spaced from time 0, the file's own clock, to the last key. When the
// keys lie on a common grid (as exporters write them, at whole frames of their own rate), the
// frames fall on every key and a whole number of frames fits each grid step; otherwise they
// are no further apart than the closest two keys. Either way there are enough of them for
// every channel (rateNeeded), as far as the frame limits allow.
struct ClipTiming {
    double span = 0.0;
    uint32_t intervals = 0;  // frames - 1

    float frameTime(uint32_t f) const { return f == intervals ? float(span) : float(span * f / intervals); }
};

// False when a sampler's keys cannot be read, a key lies before 0, or even the frames at the
// keys' own spacing would be more than maxIntervals + 1.
bool clipTiming(const GltfDocument& doc, const Buffer& buffer, const GltfAnimation& anim, const SkinResult& skin,
                uint64_t maxIntervals, ClipTiming& out) {
    double last = 0.0, finest = INFINITY, seed = INFINITY;
    bool any = false;
    for (const GltfAnimationSampler& s : anim.samplers) {
        AccessorData input;
        if (!accessorData(doc, s.input, buffer, 4, input)) return false;
        double closest = INFINITY;
        for (uint32_t i = 0; i < input.count; i++) {
            const double t = keyTime(input, i);
            if (!std::isfinite(t) || t < 0.0) return false;
            last = std::fmax(last, t);
            any = true;
            const double d = i ? t - double(keyTime(input, i - 1)) : 0.0;
            if (d > 0.0 && d < closest) closest = d;
        }
        // The clip starts at 0, so a first key later than that is a step of a grid too.
        if (input.count && keyTime(input, 0) > 0.0f) seed = std::fmin(seed, keyTime(input, 0));
        // Evenly spaced keys: their spacing from the whole span, which the rounding of single
        // keys disturbs far less than it does the difference of two.
        if (input.count > 1) {
            const double even = (double(keyTime(input, input.count - 1)) - keyTime(input, 0)) / (input.count - 1);
            if (closest >= even * (1.0 - 1e-3) - 2.0 * keySlack(keyTime(input, input.count - 1))) closest = even;
        }
        finest = std::fmin(finest, closest);
    }
    if (!any) return false;
    out.span = last;
    out.intervals = 0;
    if (!(last > 0.0)) return true;

    finest = std::fmin(finest, last);
    const double grid = keyGrid(doc, buffer, anim, std::fmin(seed, finest), last);
    const bool aligned = grid > 0.0 && std::round(last / grid) <= double(maxIntervals);
    // Without a grid the frames come at the closest keys' spacing, rounded up to whole frames.
    const double base = aligned ? std::round(last / grid) : std::ceil(last / finest * (1.0 - 1e-6));
    if (!(base >= 1.0) || base > double(maxIntervals)) return false;

    double rate = kMinFrameRate;
    for (const GltfChannel& ch : anim.channels) {
        ChannelKeys keys;
        if (isJointChannel(ch, skin) && keys.read(doc, buffer, anim, ch)) rate = keys.rateNeeded(rate);
    }
    double intervals;
    if (aligned) {
        // Whole frames per grid step, so the frames keep landing on the keys.
        const double perStep = std::ceil(rate * last / base - 1e-6);
        const double fits = std::floor(double(maxIntervals) / base);
        intervals = base * std::fmax(1.0, std::fmin(perStep, fits));
    } else {
        intervals = std::fmin(std::fmax(base, std::ceil(rate * last - 1e-6)), double(maxIntervals));
    }
    out.intervals = uint32_t(intervals);
    return true;
}

// One channel into every frame of the clip, each frame sampled from the channel's own keys as
// its sampler says (STEP, LINEAR, CUBICSPLINE); a channel that cannot be read is skipped.
void applyChannel(const GltfDocument& doc, const Buffer& buffer, const GltfAnimation& anim, const GltfChannel& ch,
                  uint32_t joint, uint32_t jointCount, const ClipTiming& timing, Transform* frames) {
    ChannelKeys k;
    if (!k.read(doc, buffer, anim, ch)) return;
    const AccessorData& in = k.in;
    const uint32_t keys = k.keys, components = k.components;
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
            k.value(l + 1 >= keys ? keys - 1 : 0, value);  // before the first key or from the last on
            for (uint32_t c = 0; c < components; c++) field[c] = value[c];
            continue;
        }
        const float t0 = keyTime(in, l), td = keyTime(in, l + 1) - t0;
        const float u = (t - t0) / td;
        // A frame time that meets a key up to rounding takes the key as it is; a STEP key holds
        // its value until then.
        if (u > 1.0f - 1e-4f) {
            k.value(l + 1, value);
        } else if (!(u > 1e-4f) || k.interpolation == GltfStep) {
            k.value(l, value);
        } else if (k.interpolation == GltfCubicSpline) {
            float v0[4], b0[4], v1[4], a1[4];
            k.element(l * 3 + 1, v0);
            k.element(l * 3 + 2, b0);
            k.element(l * 3 + 4, v1);
            k.element(l * 3 + 3, a1);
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
            k.value(l, a);
            k.value(l + 1, b);
            if (components == 4) {
                Quaternion q;
                Quaternion::slerp(q, Quaternion{a[0], a[1], a[2], a[3]}, Quaternion{b[0], b[1], b[2], b[3]}, u);
                value[0] = q.x, value[1] = q.y, value[2] = q.z, value[3] = q.w;
            } else {
                for (uint32_t c = 0; c < 3; c++) value[c] = a[c] + (b[c] - a[c]) * u;
            }
        }
        for (uint32_t c = 0; c < components; c++) field[c] = value[c];
    }
}

// What of one animation is worked out: the channels that move the pose, each target once, with
// all samplers (the timing reads every sampler's keys); and the animated nodes above the root
// joints, each given a slot of frames of its own.
struct ClipPlan {
    GltfAnimation anim;
    Array<uint32_t> slotNodes;  // the node of each slot, in order
    uint64_t keys = 0;          // key times and values read by the timing and the channels

    // Work that grows with the animation's own size only, never with the document's node count.
    void make(const GltfDocument& doc, const Buffer& buffer, const GltfAnimation& source, const SkinResult& skin) {
        anim.samplers = source.samplers;
        for (const GltfAnimationSampler& sampler : source.samplers) {
            AccessorData input;
            if (accessorData(doc, sampler.input, buffer, 4, input)) keys += input.count;
        }
        struct Target {
            uint32_t node, path, channel;
        };
        Array<Target> targets;
        for (uint32_t i = 0; i < source.channels.count; i++) {
            const GltfChannel& ch = source.channels[i];
            ChannelKeys k;
            if (isJointChannel(ch, skin) && k.read(doc, buffer, source, ch))
                targets.push(Target{uint32_t(ch.node), ch.path, i});
        }
        // glTF names each target once; where a file names one twice, the last channel holds, as it
        // did when every channel was applied in order.
        std::sort(targets.begin(), targets.end(), [](const Target& a, const Target& b) {
            return a.node != b.node ? a.node < b.node : a.path != b.path ? a.path < b.path : a.channel > b.channel;
        });
        for (uint32_t i = 0; i < targets.count; i++) {
            const Target& t = targets[i];
            if (i && targets[i - 1].node == t.node && targets[i - 1].path == t.path) continue;
            ChannelKeys k;
            k.read(doc, buffer, source, source.channels[t.channel]);
            keys += uint64_t(k.in.count) + k.out.count;
            anim.channels.push(source.channels[t.channel]);
            if ((skin.posesJoints[t.node] & kAboveRootJoint) &&
                (!slotNodes.count || slotNodes[slotNodes.count - 1] != t.node))
                slotNodes.push(t.node);
        }
    }
    // The slot of an animated node above a root joint, or -1.
    int32_t slotOf(uint32_t node) const {
        const uint32_t* at = std::lower_bound(slotNodes.begin(), slotNodes.end(), node);
        return at != slotNodes.end() && *at == node ? int32_t(at - slotNodes.begin()) : -1;
    }
};

// P composed onto a root joint's local transform: T + R S p, rotations and scales stacked.
void composeOnto(const Transform& p, Transform& t) {
    Quaternion::multiply(t.rotation, t.rotation, p.rotation);
    Vector3 v(p.scale.x * t.position.x, p.scale.y * t.position.y, p.scale.z * t.position.z);
    Quaternion::rotate(p.rotation, v);
    t.position = Vector3(p.position.x + v.x, p.position.y + v.y, p.position.z + v.z);
    t.scale = Vector3(p.scale.x * t.scale.x, p.scale.y * t.scale.y, p.scale.z * t.scale.z);
}

// Root joint j in every frame put below the nodes above it: their bind pose when none of them is
// animated, otherwise their transforms frame by frame, the animated ones from `above` (one
// transform per slot and frame) and runs of the others multiplied once per clip.
void foldAncestors(const GltfDocument& doc, const SkinResult& skin, const ClipPlan& plan, const Transform* above,
                   uint32_t j, AnimationClip& clip) {
    const uint32_t jointCount = skin.jointCount, slots = plan.slotNodes.count;
    struct Piece {
        Matrix4 m;
        int32_t slot;  // -1: m
    };
    Array<Piece> pieces;
    Piece run;
    run.slot = -1;
    Matrix4::identity(run.m);
    for (uint32_t i = skin.chainLength[j]; i-- > 0;) {
        const uint32_t n = skin.chainNodes[skin.chainAt[j] + i];
        if (plan.slotOf(n) < 0) {
            Transform::toMatrix(nodeTransform(doc.nodes[n]), run.m);
            continue;
        }
        pieces.push(run);
        Matrix4::identity(run.m);
        pieces.push(Piece{run.m, plan.slotOf(n)});
    }
    for (uint32_t f = 0; f < clip.frameCount; f++) {
        Transform p = skin.ancestors[j];
        if (pieces.count) {  // some node above is animated
            Matrix4 m = pieces[0].m;
            for (uint32_t i = 1; i < pieces.count; i++) {
                if (pieces[i].slot < 0)
                    Matrix4::multiply(m, pieces[i].m, m);
                else
                    Transform::toMatrix(above[uint64_t(f) * slots + uint32_t(pieces[i].slot)], m);
            }
            Matrix4::multiply(m, run.m, m);
            Transform::fromMatrix(p, m);
        }
        composeOnto(p, clip.frames[uint64_t(f) * jointCount + j]);
    }
}

}  // namespace

// One clip per animation; an animation that cannot be resampled holds the bind pose in one frame.
void buildClip(const GltfDocument& doc, const Buffer& buffer, const GltfAnimation& source, const SkinResult& skin,
               AnimationClip& clip, ClipBudget& budget) {
    const uint32_t jointCount = skin.jointCount;
    ClipPlan plan;
    plan.make(doc, buffer, source, skin);
    const GltfAnimation& anim = plan.anim;
    // While the clip is made, the animated nodes above the root joints take frames of their own,
    // and the nodes above each root joint are walked once.
    const uint32_t above = plan.slotNodes.count;
    const uint64_t slots = uint64_t(jointCount) + above;
    // Each frame costs the larger of its transforms and the channels applied to it.
    const uint64_t perFrame = slots > anim.channels.count ? slots : anim.channels.count;
    uint64_t walk = 0;
    for (uint32_t j = 0; j < jointCount && above; j++) walk += skin.chainLength[j];
    const uint64_t room = walk < budget.transforms ? budget.transforms - walk : 0;
    ClipTiming timing;
    // Frames within the file's transform budget and the clip limit.
    const uint64_t budgetIntervals = perFrame ? room / perFrame : kMaxClipFrames;
    const uint64_t maxIntervals =
        (budgetIntervals < kMaxClipFrames ? budgetIntervals : uint64_t(kMaxClipFrames)) - (budgetIntervals ? 1 : 0);
    bool valid =
        budgetIntervals && plan.keys <= budget.keys && clipTiming(doc, buffer, anim, skin, maxIntervals, timing);
    // A value that is not a number would reach every frame of its keys' span and the next.
    for (uint32_t c = 0; c < anim.channels.count && valid; c++) {
        ChannelKeys k;
        valid = k.read(doc, buffer, anim, anim.channels[c]) && k.finite();
    }
    const uint32_t frames = valid ? timing.intervals + 1 : 1;
    const uint64_t transforms = valid ? uint64_t(frames) * perFrame + walk : uint64_t(frames) * jointCount;
    budget.transforms = transforms < budget.transforms ? budget.transforms - transforms : 0;
    if (valid) budget.keys -= plan.keys;
    clip.frameRate = valid && timing.intervals ? float(timing.intervals / timing.span) : 1.0f;
    clip.frameCount = frames;
    clip.frames = static_cast<Transform*>(std::malloc(sizeof(Transform) * (uint64_t(frames) * jointCount + 1)));
    if (!clip.frames) std::abort();
    if (!valid) {
        for (uint32_t j = 0; j < jointCount; j++) clip.frames[j] = skin.bindPose[j];
        return;
    }
    Transform rest[kMaxSkeletonJoints];
    for (uint32_t j = 0; j < jointCount; j++) rest[j] = nodeTransform(*skin.jointNodes[j]);
    for (uint32_t f = 0; f < frames; f++)
        std::memcpy(clip.frames + uint64_t(f) * jointCount, rest, sizeof(Transform) * jointCount);
    Transform* aboveFrames = nullptr;
    if (above) {
        aboveFrames = static_cast<Transform*>(std::malloc(sizeof(Transform) * uint64_t(frames) * above));
        if (!aboveFrames) std::abort();
        for (uint32_t f = 0; f < frames; f++)
            for (uint32_t s = 0; s < above; s++)
                aboveFrames[uint64_t(f) * above + s] = nodeTransform(doc.nodes[plan.slotNodes[s]]);
    }

    for (const GltfChannel& ch : anim.channels) {
        const uint32_t node = uint32_t(ch.node);
        for (uint32_t j = 0; j < jointCount; j++)
            if (skin.jointNodeIndex[j] == node) {
                applyChannel(doc, buffer, anim, ch, j, jointCount, timing, clip.frames);
                break;
            }
        if (plan.slotOf(node) >= 0)
            applyChannel(doc, buffer, anim, ch, uint32_t(plan.slotOf(node)), above, timing, aboveFrames);
    }

    for (uint32_t j = 0; j < jointCount; j++) {
        if (!skin.chainLength[j]) continue;
        if (above) {
            foldAncestors(doc, skin, plan, aboveFrames, j, clip);
        } else {
            for (uint32_t f = 0; f < frames; f++)
                composeOnto(skin.ancestors[j], clip.frames[uint64_t(f) * jointCount + j]);
        }
    }
    std::free(aboveFrames);
}

}  // namespace gltf_import
