// Animation clips: each glTF animation resampled into evenly spaced frames of every joint.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/gltf_import_parts.h"

namespace gltf_import {

namespace {

// A resampled clip longer than this many frames is refused; it would only come from a file
// that is broken or built to exhaust memory.
constexpr uint32_t kMaxClipFrames = 1u << 16;

// Frames come at least this often, whatever the keys: between two frames the sampler blends
// linearly, which only follows a curve or a turn closely over a short time.
constexpr double kMinFrameRate = 30.0;
// The finest grid of keys looked for, and the rate of clips with STEP keys: a change between
// frames then takes no longer than a frame of a fast display.
constexpr double kFinestRate = 240.0;
// The most a rotation may turn from one frame to the next (radians). A linear blend of unit
// quaternions, renormalised, strays from the spherical one by about a hundred-thousandth of that.
constexpr double kMaxTurnPerFrame = 0.05;
// How far a linear blend between frames may stray from a cubic spline, as a share of the range
// the channel's value moves through (of 1 for rotations).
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

// The smallest denominator of a fraction in [lo, hi] (0 < lo <= hi), walking the continued
// fraction of the interval; 0 when it is larger than limit.
uint64_t simplestDenominator(double lo, double hi, uint64_t limit) {
    uint64_t q0 = 1, q1 = 0;  // denominators of the last two convergents
    for (;;) {
        const double a = std::floor(lo);
        if (a == lo || a + 1.0 <= hi) {
            const double q = (a == lo ? a : a + 1.0) * double(q1) + double(q0);
            return q <= double(limit) ? uint64_t(q) : 0;
        }
        const double q = a * double(q1) + double(q0);
        if (!(q <= double(limit))) return 0;
        q0 = q1, q1 = uint64_t(q);
        const double next = 1.0 / (hi - a);
        hi = 1.0 / (lo - a), lo = next;
    }
}

uint64_t gcd(uint64_t a, uint64_t b) {
    while (b) a %= b, std::swap(a, b);
    return a;
}

// Whether a key at t, between its neighbours prev and next, is part of a cut: closer than gap
// to one of them, and not the same key written with other rounding. The clip's start is none.
bool isCut(double prev, double t, double next, double gap) {
    auto close = [&](double d) { return d < gap && d > keySlack(t); };
    return t > 0.0 && (close(t - prev) || close(next - t));
}

// The coarsest grid, no finer than kFinestRate, that every key but the cuts sits on, as
// exporters write keys at whole frames of their own rate; 0 when there is none, or when most keys
// are close together: dense keys rather than cuts. Every key is a whole number of steps from the
// clip's start at 0, so the step divides any key t0: its quotient by each key's ratio to t0, read
// as a fraction within rounding, is the least common multiple of their denominators. `keys(f)`
// calls f(time, cut) for the keys, in any order, while it gives true; `last` is the latest.
template <typename Keys>
double keyGrid(const Keys& keys, double last) {
    double t0 = 0.0;
    uint64_t m = 1, limit = 0, count = 0, cuts = 0;
    bool fits = true;
    keys([&](double t, bool cut) {
        count++, cuts += cut;
        if (cut || !(t > 0.0)) return true;
        if (!(t0 > 0.0)) {
            t0 = t;
            // No finer than kFinestRate, and a step count that stays far within 64 bits.
            limit = uint64_t(std::clamp(std::floor(kFinestRate * t0 * (1.0 + 1e-6)), 1.0, 4294967296.0));
        }
        const double q = t / t0, e = (keySlack(t) + q * keySlack(t0)) / t0;
        const uint64_t b = simplestDenominator(q - e, q + e, limit);
        if (b) m = m / gcd(m, b) * b;
        return fits = b && m <= limit;
    });
    if (!fits || !(t0 > 0.0) || cuts * 2 > count) return 0.0;
    // The step from the last key, which single keys' rounding disturbs least.
    const double step = last / std::round(last / (t0 / double(m)));
    keys([&](double t, bool cut) { return fits = cut || onGrid(t, step); });
    return fits ? step : 0.0;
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

    // Component c of the cubic between keys l and l + 1 as c3 u^3 + c2 u^2 + c1 u + c0, u in [0, 1].
    void cubic(uint32_t l, uint32_t c, double td, double coef[4]) const {
        float v0[4], b0[4], a1[4], v1[4];
        element(l * 3 + 1, v0), element(l * 3 + 2, b0), element(l * 3 + 3, a1), element(l * 3 + 4, v1);
        const double p0 = v0[c], m0 = td * b0[c], m1 = td * a1[c], p1 = v1[c];
        coef[0] = p0, coef[1] = m0;
        coef[2] = -3.0 * p0 - 2.0 * m0 + 3.0 * p1 - m1;
        coef[3] = 2.0 * p0 + m0 - 2.0 * p1 + m1;
    }
    // The range a cubic translation or scale moves through: its values at the keys and at the
    // turning points between them, the widest of its components; at least a ten-thousandth of
    // the values, so that what is asked of the frames stays above floats' rounding of them.
    double cubicRange() const {
        double range = 0.0, magnitude = 0.0;
        for (uint32_t c = 0; c < components; c++) {
            float v[4];
            value(0, v);
            double lo = v[c], hi = v[c];
            for (uint32_t k = 0; k < keys; k++) {
                value(k, v);
                magnitude = std::fmax(magnitude, std::fabs(double(v[c])));
            }
            for (uint32_t l = 0; l + 1 < keys; l++) {
                const double td = double(keyTime(in, l + 1)) - keyTime(in, l);
                if (!(td > 0.0)) continue;
                double k[4];
                cubic(l, c, td, k);
                // Where 3 c3 u^2 + 2 c2 u + c1 = 0, and the interval's end.
                const double a = 3.0 * k[3], b = 2.0 * k[2], d = b * b - 4.0 * a * k[1];
                double u[3] = {1.0, -1.0, -1.0};
                if (a != 0.0 && d >= 0.0)
                    u[1] = (-b + std::sqrt(d)) / (2.0 * a), u[2] = (-b - std::sqrt(d)) / (2.0 * a);
                if (a == 0.0 && b != 0.0) u[1] = -k[1] / b;
                for (double x : u)
                    if (x >= 0.0 && x <= 1.0) {
                        const double y = ((k[3] * x + k[2]) * x + k[1]) * x + k[0];
                        lo = std::fmin(lo, y), hi = std::fmax(hi, y);
                    }
            }
            range = std::fmax(range, hi - lo);
        }
        return std::fmax(range, 1e-4 * magnitude);
    }

    // The frame rate, need or more, at which a linear blend between frames follows this channel:
    // STEP changes within 1 / kFinestRate, turns split finely enough, cubic curves within
    // kCubicTolerance of their motion.
    double rateNeeded(double need) const {
        const double range = interpolation != GltfCubicSpline ? 0.0 : components == 4 ? 1.0 : cubicRange();
        for (uint32_t l = 0; l + 1 < keys; l++) {
            const double td = double(keyTime(in, l + 1)) - keyTime(in, l);
            if (!(td > 0.0)) continue;
            double perInterval = 0.0;  // frames this key interval needs
            // Keys closer than the finest frames are a cut: how far the pose moves there asks for
            // no frames.
            const bool cut = td < (1.0 - 1e-3) / kFinestRate;
            if (interpolation == GltfStep) {
                float a[4], b[4];
                value(l, a);
                value(l + 1, b);
                if (std::memcmp(a, b, sizeof(float) * components) != 0) need = std::fmax(need, kFinestRate);
                continue;
            } else if (cut) {
                continue;
            } else if (interpolation == GltfCubicSpline) {
                if (!(range > 0.0)) continue;
                // The linear blend of n frames strays by at most the largest second derivative (in
                // the curve's own parameter, largest at an end of the interval) over 8 n^2.
                double bend = 0.0;
                for (uint32_t c = 0; c < components; c++) {
                    double k[4];
                    cubic(l, c, td, k);
                    bend = std::fmax(bend, std::fmax(std::fabs(2.0 * k[2]), std::fabs(6.0 * k[3] + 2.0 * k[2])));
                }
                perInterval = std::sqrt(bend / (8.0 * kCubicTolerance * range));
            } else if (components == 4) {
                float a[4] = {}, b[4] = {};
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
// keys of what is drawn lie on a common grid (as exporters write them, at whole frames of their
// own rate), the frames fall on every key and a whole number of frames fits each grid step;
// otherwise they come as often as the finest grid. Either way there are enough of them for
// every channel (rateNeeded), as far as the frame limits allow. Two keys closer than a frame
// are a cut: the pose changes within the frame that holds them, and they decide nothing.
struct ClipTiming {
    double span = 0.0;
    uint32_t intervals = 0;  // frames - 1

    float frameTime(uint32_t f) const { return f == intervals ? float(span) : float(span * f / intervals); }
};

// keyGrid over the keys of all the samplers sorted together, where close keys of different
// samplers show as cuts; 0 for a single sampler, whose keys were searched in their own order.
double mergedKeyGrid(const Array<AccessorData>& inputs, double last, double gap) {
    uint64_t total = 1;
    for (const AccessorData& in : inputs) total += in.count;
    if (inputs.count < 2 || total >= (uint64_t(1) << 31)) return 0.0;
    // Each sampler's keys are in order already: runs merged pairwise, as a file's are.
    Array<double> keys;
    Array<uint32_t> runs;
    keys.reserve(uint32_t(total));
    runs.push(0);
    for (const AccessorData& in : inputs) {
        bool ordered = true;
        for (uint32_t i = 0; i < in.count; i++) {
            keys.push(keyTime(in, i));
            ordered = ordered && (i == 0 || keys[keys.count - 2] <= keys[keys.count - 1]);
        }
        if (!ordered) std::sort(keys.begin() + runs[runs.count - 1], keys.end());  // a broken file's
        runs.push(keys.count);
    }
    keys.push(last);
    for (uint32_t width = 1; width + 1 < runs.count; width *= 2)
        for (uint32_t r = 0; r + width + 1 < runs.count; r += 2 * width) {
            const uint32_t end = runs[r + 2 * width < runs.count ? r + 2 * width : runs.count - 1];
            std::inplace_merge(keys.begin() + runs[r], keys.begin() + runs[r + width], keys.begin() + end);
        }
    runs.release();
    keys.count = uint32_t(std::unique(keys.begin(), keys.end()) - keys.begin());
    const double grid = keyGrid(
        [&](auto f) {
            for (uint32_t i = 0; i < keys.count; i++) {
                const double next = i + 1 < keys.count ? keys[i + 1] : INFINITY;
                if (!f(keys[i], isCut(i ? keys[i - 1] : 0.0, keys[i], next, gap))) return;
            }
        },
        last);
    keys.release();
    return grid;
}

// False when a sampler's keys cannot be read or a key lies before 0 or is not finite, or the
// clip has time but no frame fits the budget.
bool clipTiming(const GltfDocument& doc, const Buffer& buffer, const GltfAnimation& anim, const SkinResult& skin,
                uint64_t maxIntervals, ClipTiming& out) {
    double last = 0.0;
    bool any = false;
    for (const GltfAnimationSampler& s : anim.samplers) {
        AccessorData input;
        if (!accessorData(doc, s.input, buffer, 4, input)) return false;
        for (uint32_t i = 0; i < input.count; i++) {
            const double t = keyTime(input, i);
            if (!std::isfinite(t) || t < 0.0) return false;
            last = std::fmax(last, t);
            any = true;
        }
    }
    if (!any) return false;
    out.span = last;
    out.intervals = 0;
    if (!(last > 0.0)) return true;
    if (maxIntervals == 0) return false;

    // The keys of the channels that move a joint, each sampler once, and the rate their motion
    // needs.
    Array<AccessorData> inputs;
    Array<uint8_t> seen;
    seen.resize(anim.samplers.count);
    seen.clear();
    double rate = kMinFrameRate;
    for (const GltfChannel& ch : anim.channels) {
        ChannelKeys k;
        if (!isJointChannel(ch, skin) || !k.read(doc, buffer, anim, ch)) continue;
        rate = k.rateNeeded(rate);
        if (seen[ch.sampler]) continue;
        seen[ch.sampler] = 1;
        k.in.count = k.keys;
        inputs.push(k.in);
    }
    seen.release();

    // Keys closer than the finest grid cannot all be frames: they are cuts. Those of one sampler
    // are found in its own order; a grid then missed may be lost to close keys of different
    // samplers.
    const double gap = (1.0 - 1e-3) / kFinestRate;
    double grid = keyGrid(
        [&](auto f) {
            for (const AccessorData& in : inputs)
                for (uint32_t i = 0; i < in.count; i++) {
                    const double t = keyTime(in, i), prev = i ? keyTime(in, i - 1) : 0.0;
                    if (!f(t, isCut(prev, t, i + 1 < in.count ? keyTime(in, i + 1) : INFINITY, gap))) return;
                }
            f(last, false);
        },
        last);
    if (!(grid > 0.0)) grid = mergedKeyGrid(inputs, last, gap);
    inputs.release();
    const double base = grid > 0.0 ? std::round(last / grid) : 0.0;
    double intervals;
    if (base >= 1.0 && base <= double(maxIntervals)) {
        // Whole frames per grid step, so the frames keep landing on the keys.
        const double perStep = std::ceil(rate * last / base - 1e-6);
        intervals = base * std::fmax(1.0, std::fmin(perStep, std::floor(double(maxIntervals) / base)));
    } else {
        // Frames that cannot land on every key come close to each: as often as the finest grid.
        intervals =
            std::fmin(std::fmax(1.0, std::ceil(std::fmax(rate, kFinestRate) * last - 1e-6)), double(maxIntervals));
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
