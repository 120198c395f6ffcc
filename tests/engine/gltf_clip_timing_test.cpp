// Clip timing: clips shaped as exporters and optimisers write them (close keys, grids at common
// frame rates with keys on odd frames, STEP, far splines, long spans), imported and played through
// the engine's sampler and skinning, against the glTF definition in gltf_reference.h.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/gltf.h"
#include "engine/gltf_reference.h"
#include "engine/gltf_test_support.h"

namespace {

using gltf_reference::Channel;
using gltf_reference::Model;
using gltf_reference::Vec3;

// A chain of `joints` joints along +x, `length` apart, the first at `origin`; each joint carries
// one triangle. Node 0 is the mesh node, node 1 + c chain joint c; a channel names its joint
// along the chain (a "weights" channel the mesh).
Model armModel(int joints, double length, std::vector<Channel> channels, Vec3 origin = {0, 0, 0}) {
    Model m;
    m.nodes.push_back({});
    for (int c = 0; c < joints; c++) {
        gltf_reference::Node n;
        n.parent = c ? c : -1;
        n.translation = c ? Vec3{length, 0, 0} : origin;
        m.nodes.push_back(n);
        m.joints.push_back(c + 1);
        const double x = origin[0] + c * length, h = length / 2;
        for (Vec3 p : {Vec3{x + length, 0, 0}, Vec3{x + h, h, 0}, Vec3{x + h, 0, h}}) {
            gltf_reference::Vertex v;
            v.position = {p[0], p[1] + origin[1], p[2] + origin[2]};
            v.joints = {uint8_t(c), 0, 0, 0};
            m.vertices.push_back(v);
        }
    }
    m.skeleton = 1;
    for (Channel& ch : channels) ch.node = ch.path == "weights" ? 0 : ch.node + 1;
    m.channels = std::move(channels);
    return m;
}

// Keys at 0, 1, ..., seconds, with `extra` added; a value for each from `f` of the key's time.
std::vector<float> wholeSeconds(int seconds, float extra) {
    std::vector<float> t;
    for (int s = 0; s <= seconds; s++) {
        t.push_back(float(s));
        if (extra > float(s) && extra < float(s + 1)) t.push_back(extra);
    }
    return t;
}
template <typename F>
std::vector<float> each(const std::vector<float>& times, F f) {
    std::vector<float> v;
    for (float t : times) v.push_back(f(t));
    return v;
}

struct TimingCase {
    std::string name;
    Model model;
    std::vector<double> times;                    // where to compare; none: keys, between them and a sweep
    std::vector<std::pair<double, double>> cuts;  // keys closer than a frame: the pose changes around them
    double framesPerSecond = 0;                   // the most frames a second of clip may take; 0: no bound
};

// Times at the keys, between them, 10 ms either side, 4.5 ms before (a STEP change is over by
// then) and in a sweep past the end.
std::vector<double> keysAndBetween(const Model& m) {
    std::vector<double> keys, times;
    for (const Channel& ch : m.channels) keys.insert(keys.end(), ch.times.begin(), ch.times.end());
    std::sort(keys.begin(), keys.end());
    for (size_t k = 0; k < keys.size(); k++) {
        times.insert(times.end(), {keys[k], keys[k] - 0.01, keys[k] - 0.0045, keys[k] + 0.01});
        if (k + 1 < keys.size()) times.push_back((keys[k] + keys[k + 1]) / 2);
    }
    for (int s = 0; s <= 400; s++) times.push_back(keys.back() * 1.02 * s / 400);
    return times;
}

// Whether the reference's STEP change or a cut may still be under way at time t.
bool changing(const TimingCase& c, double t) {
    for (const auto& [from, to] : c.cuts)
        if (t >= from - 1 / 30.0 && t <= to + 1 / 30.0) return true;
    for (const Channel& ch : c.model.channels)
        if (ch.interpolation == "STEP")
            for (float key : ch.times)
                if (t > key - 1 / 240.0 && t < key) return true;
    return false;
}

// Loads each case and compares every vertex with the reference, within 0.2 % of the model's size.
void expectTiming(const char* stem, const std::vector<TimingCase>& cases) {
    for (const TimingCase& c : cases) {
        SkinOutputs out;
        resetMesh(4);
        ASSERT_TRUE(out.load(stem, c.model.glb())) << c.name;
        ASSERT_EQ(out.clips.count, 1u) << c.name;
        const double bound = 2e-3 * c.model.size();
        double worst = 0.0, worstAt = 0.0;
        for (double t : c.times.empty() ? keysAndBetween(c.model) : c.times) {
            if (t < 0.0 || changing(c, t)) continue;
            const std::vector<Vec3> want = c.model.skinned(t);
            for (size_t v = 0; v < want.size(); v++) {
                const Vector3 got = skinnedVertex(out, 0, float(t), uint32_t(v));
                const double off = std::hypot(got.x - want[v][0], got.y - want[v][1], got.z - want[v][2]);
                if (!(off <= worst)) worst = std::isnan(off) ? INFINITY : off, worstAt = t;
            }
        }
        EXPECT_LE(worst, bound) << c.name << ": worst at t = " << worstAt << " (" << out.clips[0].frameCount
                                << " frames at " << out.clips[0].frameRate << " a second)";
        if (c.framesPerSecond > 0) {
            double span = 0;
            for (const Channel& ch : c.model.channels) span = std::fmax(span, ch.times.back());
            EXPECT_LE(out.clips[0].frameCount, c.framesPerSecond * span + 2) << c.name;
        }
    }
}

// Keys closer than a frame are a cut, whatever else the clip holds: its rate comes from the rest.
TEST(GltfClipTiming, CloseKeysAreCuts) {
    const std::vector<float> t10 = wholeSeconds(10, 5.0001f), t70 = wholeSeconds(70, 35.001f),
                             t60 = wholeSeconds(60, 30.001f), t4 = wholeSeconds(4, 2.0001f);
    auto wave = [](float t) { return 0.5f + 0.4f * std::sin(1.3f * t) + (t > 5.00005f && t < 5.5f ? 0.5f : 0.0f); };
    auto turn = [](float t) { return 0.8f * std::sin(0.7f * t) + (std::fmod(t, 1.0f) > 0.0f ? 0.6f : 0.0f); };
    // Dense keys on what nothing drawn uses: a morph weight, a node outside the skeleton.
    std::vector<float> dense;
    for (int k = 0; k <= 200; k++) dense.push_back(float(k) * 1e-5f);
    Model weights = armModel(2, 1.0,
                             {{0, "rotation", "LINEAR", {0, 1, 2}, turnsAboutZ({0.3f, 1.0f, -0.2f})},
                              {0, "weights", "LINEAR", dense, std::vector<float>(dense.size(), 0.5f)}});
    Model outside = armModel(2, 1.0, {{0, "rotation", "LINEAR", {0, 1, 2}, turnsAboutZ({0.3f, 1.0f, -0.2f})}});
    outside.channels.push_back({int(outside.nodes.size()), "translation", "LINEAR", dense, movesAlongY(dense, 2)});
    outside.nodes.push_back({});
    // Keys every 1/30 s for a second, then one at 1e6 s: the limit on frames decides.
    std::vector<float> thirtieths;
    for (int k = 0; k <= 30; k++) thirtieths.push_back(float(k) / 30.0f);
    std::vector<float> farTurns = each(thirtieths, [](float t) { return 0.5f + t; });
    thirtieths.push_back(1e6f);
    farTurns.push_back(1.5f);

    // Keys every millisecond are dense keys, not cuts: frames then come as often as they may.
    std::vector<float> milliseconds;
    for (int k = 0; k <= 1000; k++) milliseconds.push_back(float(k) / 1000.0f);
    const std::vector<float> shake = each(milliseconds, [](float t) { return 0.5f * std::sin(18.85f * t); });

    expectTiming("timing_cuts",
                 {
                     {"10 s, a key 0.1 ms after another",
                      armModel(2, 1.0, {{1, "translation", "LINEAR", t10, movesAlongY(each(t10, wave), 1)}}),
                      {},
                      {{5.0, 5.0001}},
                      30},
                     {"70 s, a 1 ms gap",
                      armModel(3, 1.0, {{0, "rotation", "LINEAR", t70, turnsAboutZ(each(t70, turn))}}),
                      {},
                      {{35.0, 35.001}},
                      30},
                     {"60 s, a 1 ms gap",
                      armModel(3, 1.0, {{1, "rotation", "LINEAR", t60, turnsAboutZ(each(t60, turn))}}),
                      {},
                      {{30.0, 30.001}},
                      30},
                     {"4 s, a 0.1 ms gap",
                      armModel(2, 1.0, {{1, "translation", "LINEAR", t4, movesAlongY(each(t4, wave), 1)}}),
                      {},
                      {{2.0, 2.0001}},
                      30},
                     {"dense keys on a morph weight", weights, {}, {}, 30},
                     {"dense keys on a node outside the skeleton", outside, {}, {}, 30},
                     {"a key 0.5 ms after another channel's",
                      armModel(2, 1.0,
                               {{0, "rotation", "LINEAR", {0, 0.5f, 1}, turnsAboutZ({0.2f, 0.6f, 0.3f})},
                                {1, "translation", "LINEAR", {0, 0.5005f, 1}, movesAlongY({0, 1, 0.5f}, 1)}}),
                      {},
                      {{0.5, 0.5005}},
                      30},
                     {"keys every millisecond",
                      armModel(2, 1.0, {{1, "translation", "LINEAR", milliseconds, movesAlongY(shake, 1)}}),
                      {},
                      {},
                      0},
                     {"keys every 1/30 s and one at 1e6 s",
                      armModel(2, 1.0, {{1, "rotation", "LINEAR", thirtieths, turnsAboutZ(farTurns)}}),
                      {0.0, 20.0, 1000.0, 5e5, 999990.0, 1e6},
                      {},
                      0},
                 });
}

// Keys on odd frames of a common rate: frames land on every key, and a STEP change takes at most
// 1/240 s, so 10 ms before a key the pose is still the old one.
TEST(GltfClipTiming, KeysOnAGridAndStepChanges) {
    const std::vector<std::vector<int>> patterns = {{0, 9, 19}, {3, 7, 11, 29}, {1, 5, 13, 14, 31}};
    std::vector<TimingCase> cases;
    for (int rate : {24, 25, 30, 60, 120, 200})
        for (size_t p = 0; p < patterns.size(); p++) {
            const std::vector<int>& a = patterns[p];
            const std::vector<int>& b = patterns[(p + 1) % patterns.size()];
            std::vector<float> ta, tb, ya;
            for (int f : a) ta.push_back(float(f) / float(rate)), ya.push_back(ya.size() % 2 ? 1.0f : -0.5f);
            for (int f : b) tb.push_back(float(f) / float(rate));
            const std::vector<float> turns = each(tb, [](float t) { return 0.2f + 2.0f * t; });
            cases.push_back({std::to_string(rate) + " a second, STEP on frames " + std::to_string(a[1]) + "...",
                             armModel(2, 1.0,
                                      {{1, "translation", "STEP", ta, movesAlongY(ya, 1)},
                                       {0, "rotation", "LINEAR", tb, turnsAboutZ(turns)}}),
                             {},
                             {}});
        }
    // A toggle at 30 keys a second: a 60 Hz game shows no pose between the two states.
    cases.push_back(
        {"a STEP toggle at 30 a second",
         armModel(2, 1.0, {{1, "rotation", "STEP", {0, 1 / 3.0f, 2 / 3.0f, 1}, turnsAboutZ({0, 1.5f, 0, 1.5f})}}),
         {},
         {}});
    // A minute at 30 keys a second, STEP changes on frames 1, 899 and 1799: floats' rounding of
    // late keys, and 240 frames a second within the frame limit.
    cases.push_back({"STEP changes late in a minute",
                     armModel(2, 1.0,
                              {{1,
                                "translation",
                                "STEP",
                                {1 / 30.0f, 899 / 30.0f, 1799 / 30.0f, 60},
                                movesAlongY({0.5f, -0.5f, 1, 0}, 1)},
                               {0, "rotation", "LINEAR", {0, 60}, turnsAboutZ({0, 1})}}),
                     {},
                     {}});
    expectTiming("timing_grids", cases);
}

// The frames a cubic spline needs depend on how its value moves, not on where it stands.
TEST(GltfClipTiming, CubicSplinesNearAndFarFromTheOrigin) {
    std::vector<TimingCase> cases;
    for (double x : {0.0, 1000.0}) {
        const float o = float(x);
        // From x to x + (0, 1, 0) and back, leaving and arriving steeply: over- and undershooting
        // by a quarter.
        const std::vector<float> spline = {0, 0, 0,   o, 0, 0,   0, 12, 0, 0, 12, 0, o, 1,
                                           0, 0, -12, 0, 0, -12, 0, o,  0, 0, 0,  0, 0};
        cases.push_back({"a spline at x = " + std::to_string(int(x)),
                         armModel(2, 1.0, {{0, "translation", "CUBICSPLINE", {0, 1, 2}, spline}}, {x, 0, 0}),
                         {},
                         {}});
    }
    // Far from the origin, a spline that only rounds: its values a float step apart.
    std::vector<float> times, rounding;
    for (int k = 0; k <= 60; k++) {
        const float x = k % 2 ? std::nextafter(1000.0f, 2000.0f) : 1000.0f;
        times.push_back(float(k) / 30.0f);
        rounding.insert(rounding.end(), {0, 0, 0, x, 0, 0, 0, 0, 0});
    }
    cases.push_back({"a spline that only rounds at x = 1000",
                     armModel(2, 1.0, {{0, "translation", "CUBICSPLINE", times, rounding}}, {1000, 0, 0}),
                     {},
                     {},
                     30});
    expectTiming("timing_splines", cases);
}

}  // namespace
