// Clips as exporters write them (few keys, STEP, cubic splines, keys that start late), imported
// and played through the engine's sampler and skinning, against a small evaluator of the glTF
// definition written here: LINEAR lerp / slerp, STEP holds until the next key, CUBICSPLINE Hermite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gltf.h"
#include "engine/gltf_fixtures.h"
#include "engine/gltf_test_support.h"

namespace {

// Each test case describes a jointed arm and its animation channels once, and that one description
// feeds two paths. ArmRig::glb writes it out as a model file, which is loaded and posed through
// skinnedVertex, while referenceVertex works out the same vertices from the channels directly by
// way of channelAt. expectAsDefined then measures the distance between the two results at chosen
// times. Both paths must therefore agree on joint numbering, vertex order and bind pose. The
// skin's joint order affects only the file path, so a mistake in reordering joints shows up as a
// distance.
struct Channel {
    int joint;  // along the chain
    std::string path, interpolation;
    std::vector<float> times, values;  // cubic: in-tangent, value, out-tangent per key
};

// A chain of joints along +x, joint c at c x length in the bind pose, each carrying one triangle
// of the mesh. The skin lists the chain's joints in fileOrder (skin entry s is chain joint
// fileOrder[s]), so the importer has to put parents first itself.
struct ArmRig {
    int joints = 2;
    float length = 1.0f;
    // Empty means the skin lists the joints in chain order; otherwise it needs an entry for each
    // joint, because glb reads it at every index below joints.
    std::vector<int> fileOrder;
    std::vector<Channel> channels;

    // Inverts fileOrder, since a vertex names its joint by skin entry. With {2, 0, 3, 1}, chain
    // joint 0 is entry 1 and chain joint 1 is entry 3. An empty order falls through to the chain
    // number itself.
    int skinIndexOf(int chain) const {
        for (size_t s = 0; s < fileOrder.size(); s++)
            if (fileOrder[s] == chain) return int(s);
        return chain;
    }
    // Vertex k of joint c in the bind pose.
    Vector3 bindVertex(int c, int k) const {
        // The triangle starts half a length past its joint and ends at the next joint's place.
        // Joint 1 with length 2 gets (4, 0, 0), (3, 1, 0) and (3, 0, 1). No corner lies on the
        // joint, so turning the joint moves at least two of them.
        const float x = float(c) * length, h = length / 2;
        const Vector3 v[3] = {Vector3(x + length, 0, 0), Vector3(x + h, h, 0), Vector3(x + h, 0, h)};
        return v[k];
    }
    std::vector<uint8_t> glb() const {
        GltfFixture f;
        std::vector<float> pos, wgt, ibm;
        std::vector<uint8_t> jnt, idx;
        for (int c = 0; c < joints; c++)
            for (int k = 0; k < 3; k++) {
                const Vector3 v = bindVertex(c, k);
                pos.insert(pos.end(), {v.x, v.y, v.z});
                jnt.insert(jnt.end(), {uint8_t(skinIndexOf(c)), 0, 0, 0});
                wgt.insert(wgt.end(), {1, 0, 0, 0});
                // Indices are single bytes, so the last one, joints x 3 - 1, has to stay within
                // 255.
                idx.push_back(uint8_t(c * 3 + k));
            }
        for (int s = 0; s < joints; s++) {
            // Inverse bind matrices go in skin order, not chain order: entry s undoes the bind
            // position of the joint it names. This has to match skinIndexOf above and the joint
            // list written below.
            const int c = fileOrder.empty() ? s : fileOrder[size_t(s)];
            // Column-major, so the translation sits in elements 12 to 14. The bind pose has no
            // turn or scale, so moving back by c x length is the whole inverse.
            const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -float(c) * length, 0, 0, 1};
            ibm.insert(ibm.end(), m, m + 16);
        }
        const float extent = float(joints + 1) * length;
        const int aPos = f.add(pos, 5126, "VEC3", 3,
                               ",\"min\":[0,0,0],\"max\":[" + std::to_string(extent) + "," + std::to_string(length) +
                                   "," + std::to_string(length) + "]");
        const int aJnt = f.add(jnt, 5121, "VEC4", 4), aWgt = f.add(wgt, 5126, "VEC4", 4);
        const int aIbm = f.add(ibm, 5126, "MAT4", 16), aIdx = f.add(idx, 5121, "SCALAR", 1);
        std::string samplers, targets;
        for (size_t i = 0; i < channels.size(); i++) {
            const Channel& ch = channels[i];
            // glTF requires min and max on an animation's input. The first and last times serve
            // for them because keys are in ascending order; a channel with no keys would break
            // front() and back().
            const int in = f.add(ch.times, 5126, "SCALAR", 1,
                                 ",\"min\":[" + std::to_string(ch.times.front()) + "],\"max\":[" +
                                     std::to_string(ch.times.back()) + "]");
            // A rotation is a quaternion of four floats; any other path is written as three, which
            // suits translation and scale only.
            const bool rotation = ch.path == "rotation";
            const int out = f.add(ch.values, 5126, rotation ? "VEC4" : "VEC3", rotation ? 4 : 3);
            samplers += std::string(i ? "," : "") + "{\"input\":" + std::to_string(in) +
                        ",\"output\":" + std::to_string(out) + ",\"interpolation\":\"" + ch.interpolation + "\"}";
            // Each channel has its own sampler at the same index, and its target is shifted by one
            // because node 0 holds the mesh.
            targets += std::string(i ? "," : "") + "{\"sampler\":" + std::to_string(i) +
                       ",\"target\":{\"node\":" + std::to_string(ch.joint + 1) + ",\"path\":\"" + ch.path + "\"}}";
        }
        // Node 0 is the mesh node; node 1 + c is chain joint c.
        std::string nodes = "{\"mesh\":0,\"skin\":0}", list;
        for (int c = 0; c < joints; c++) {
            // Translations are relative to the parent, so the root stays at 0 and each later joint
            // adds one length. Joint c thus stands at c x length, which the inverse bind matrices
            // count on.
            nodes += ",{\"translation\":[" + std::to_string(c ? length : 0.0f) + ",0,0]";
            // Joint c is node c + 1, so its child, the next joint, is node c + 2. The last joint
            // has no children entry.
            if (c + 1 < joints) nodes += ",\"children\":[" + std::to_string(c + 2) + "]";
            nodes += "}";
            list += std::string(c ? "," : "") + std::to_string(1 + (fileOrder.empty() ? c : fileOrder[size_t(c)]));
        }
        return f.glb(",\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(aPos) +
                     ",\"JOINTS_0\":" + std::to_string(aJnt) + ",\"WEIGHTS_0\":" + std::to_string(aWgt) +
                     "},\"indices\":" + std::to_string(aIdx) + "}]}],\"nodes\":[" + nodes +
                     "],\"skins\":[{\"inverseBindMatrices\":" + std::to_string(aIbm) + ",\"joints\":[" + list +
                     "]}],\"animations\":[{\"samplers\":[" + samplers + "],\"channels\":[" + targets + "]}]");
    }
};

// ---- The reference: glTF's own definition, in doubles ------------------------------------------

struct Q {
    // The order matches glTF's rotation values, so four channel components can fill it by
    // position.
    double x, y, z, w;
};
// The length must not be zero, or the result is not a number.
Q normalised(Q q) {
    const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}
Q slerp(Q a, Q b, double u) {
    double d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // A quaternion and its negative are the same rotation. Flipping b when the dot product is
    // negative makes the blend take the shorter way round.
    if (d < 0) b = {-b.x, -b.y, -b.z, -b.w}, d = -d;
    // For nearly equal rotations the sine below goes to zero and would be divided by, so a
    // normalised straight blend stands in.
    if (d > 1 - 1e-12)
        return normalised({a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u, a.z + (b.z - a.z) * u, a.w + (b.w - a.w) * u});
    // Theta is half the angle of the turn between them. Halfway through a quarter turn about z,
    // theta is 0.7854 and both weights are 0.5412, giving z = 0.5412 x 0.7071 = 0.3827, the sine
    // of 22.5 degrees: a turn of 45.
    const double theta = std::acos(d), s = std::sin(theta);
    const double p = std::sin((1 - u) * theta) / s, r = std::sin(u * theta) / s;
    return {a.x * p + b.x * r, a.y * p + b.y * r, a.z * p + b.z * r, a.w * p + b.w * r};
}
// Turns v in place; q has to be of unit length, or the result is also distorted.
void rotate(Q q, double v[3]) {
    // v + 2 w (q x v) + 2 q x (q x v)
    const double cx = q.y * v[2] - q.z * v[1], cy = q.z * v[0] - q.x * v[2], cz = q.x * v[1] - q.y * v[0];
    // The second cross product is built from the first, and both are finished before v is
    // overwritten, so no component mixes old and new values.
    const double dx = q.y * cz - q.z * cy, dy = q.z * cx - q.x * cz, dz = q.x * cy - q.y * cx;
    v[0] += 2 * (q.w * cx + dx), v[1] += 2 * (q.w * cy + dy), v[2] += 2 * (q.w * cz + dz);
}

// The channel's value at time t, as many components as its path has.
std::vector<double> channelAt(const Channel& ch, double t) {
    const size_t n = ch.path == "rotation" ? 4 : 3, keys = ch.times.size();
    const bool cubic = ch.interpolation == "CUBICSPLINE";
    // Reads one key's components. Cubic keys store three parts: 0 the in-tangent, 1 the value, 2
    // the out-tangent. For three components, the value of key 1 starts at (1 x 3 + 1) x 3 = 12.
    // Other interpolations store only values, and part is ignored.
    auto value = [&](size_t key, size_t part) {
        std::vector<double> v(n);
        for (size_t c = 0; c < n; c++) v[c] = ch.values[((cubic ? key * 3 + part : key) * n) + c];
        return v;
    };
    // Outside the keys the end values hold. These two returns also cover a channel with a single
    // key, and they guarantee that the search below stops before running off the list.
    if (t <= ch.times.front()) return value(0, 1);
    if (t >= ch.times.back()) return value(keys - 1, 1);
    // Finds the last key at or before t. A time exactly on a key belongs to the span starting
    // there: with keys 0, 0.5 and 1, t = 0.5 gives k = 1, so STEP already shows the new value.
    size_t k = 0;
    while (!(t < ch.times[k + 1])) k++;
    // Since t is at or after key k and before key k + 1, td is above zero even when two keys share
    // a time.
    const double t0 = ch.times[k], td = double(ch.times[k + 1]) - t0, u = (t - t0) / td;
    std::vector<double> out(n);
    if (ch.interpolation == "STEP") return value(k, 1);
    if (cubic) {
        // A span uses the out-tangent of its first key and the in-tangent of its second. Tangents
        // are per second, hence the factor td below. For cubicMove at t = 0.25, u and td are 0.5
        // and y is 0.5625 + 1 + 0.5625 = 2.125, past the key's own 2.
        const std::vector<double> v0 = value(k, 1), b0 = value(k, 2), a1 = value(k + 1, 0), v1 = value(k + 1, 1);
        const double u2 = u * u, u3 = u2 * u;
        for (size_t c = 0; c < n; c++)
            out[c] = (2 * u3 - 3 * u2 + 1) * v0[c] + (u3 - 2 * u2 + u) * td * b0[c] + (-2 * u3 + 3 * u2) * v1[c] +
                     (u3 - u2) * td * a1[c];
        // Blending components separately does not keep a quaternion at unit length, and rotate
        // needs that.
        if (n == 4) {
            const Q q = normalised({out[0], out[1], out[2], out[3]});
            out = {q.x, q.y, q.z, q.w};
        }
        return out;
    }
    const std::vector<double> a = value(k, 1), b = value(k + 1, 1);
    if (n == 4) {
        const Q q = slerp({a[0], a[1], a[2], a[3]}, {b[0], b[1], b[2], b[3]}, u);
        return {q.x, q.y, q.z, q.w};
    }
    for (size_t c = 0; c < n; c++) out[c] = a[c] + (b[c] - a[c]) * u;
    return out;
}

// Where vertex k of joint c lands at time t, by the definition: joint worlds down the chain,
// each local T R S from the node or its channels, then world x inverse bind x vertex.
Vector3 referenceVertex(const ArmRig& rig, double t, int c, int k) {
    double p[3] = {0, 0, 0};
    // Room for 16 joints; a longer rig would write past these arrays.
    Q r[16];
    double tr[16][3], sc[16][3];
    // Begin with every joint's bind pose, so whatever no channel drives keeps the node's own
    // value.
    for (int j = 0; j < rig.joints; j++) {
        tr[j][0] = j ? rig.length : 0, tr[j][1] = tr[j][2] = 0;
        sc[j][0] = sc[j][1] = sc[j][2] = 1;
        r[j] = {0, 0, 0, 1};
    }
    // A channel replaces the node's value rather than adding to it. A translation channel on a
    // later joint therefore has to include the offset along x, or the arm folds up.
    for (const Channel& ch : rig.channels) {
        const std::vector<double> v = channelAt(ch, t);
        if (ch.path == "rotation") r[ch.joint] = {v[0], v[1], v[2], v[3]};
        double* to = ch.path == "translation" ? tr[ch.joint] : ch.path == "scale" ? sc[ch.joint] : nullptr;
        if (to) to[0] = v[0], to[1] = v[1], to[2] = v[2];
    }
    const Vector3 b = rig.bindVertex(c, k);
    p[0] = b.x - double(c) * rig.length, p[1] = b.y, p[2] = b.z;  // the inverse bind matrix
    // Walks from the vertex's joint up to the root, applying scale, rotation, then translation at
    // each. With length 1 and joint 1 turned 90 degrees about z, its tip (2, 0, 0) becomes (1, 0,
    // 0) in joint space, turns to (0, 1, 0) and lands at (1, 1, 0).
    for (int j = c; j >= 0; j--) {
        for (int i = 0; i < 3; i++) p[i] *= sc[j][i];
        rotate(r[j], p);
        for (int i = 0; i < 3; i++) p[i] += tr[j][i];
    }
    return Vector3(float(p[0]), float(p[1]), float(p[2]));
}

// Every vertex at every time within bound of where the definition puts it.
void expectAsDefined(const SkinOutputs& out, const ArmRig& rig, const std::vector<float>& times, float bound,
                     const char* name) {
    for (float t : times)
        for (int j = 0; j < rig.joints; j++)
            for (int k = 0; k < 3; k++) {
                // Vertex j x 3 + k follows the order in which glb wrote the triangles.
                const Vector3 got = skinnedVertex(out, 0, t, uint32_t(j * 3 + k));
                const Vector3 want = referenceVertex(rig, t, j, k);
                const float off = std::hypot(got.x - want.x, got.y - want.y, got.z - want.z);
                // A distance that is not a number also fails here, as it does not compare as less
                // or equal.
                EXPECT_LE(off, bound) << name << ": t = " << t << ", joint " << j << " vertex " << k << " at (" << got.x
                                      << ", " << got.y << ", " << got.z << "), wanted (" << want.x << ", " << want.y
                                      << ", " << want.z << ")";
            }
}

struct ClipCase {
    const char* name;
    ArmRig rig;
    std::vector<float> times;  // where to compare, between keys and between frames
};

// The step must be above zero or the loop never ends. The end is reached only if a step lands on
// it: 0 to 1 by 0.0173 gives 58 times, the last near 0.986.
std::vector<float> everyStep(float from, float to, float step) {
    std::vector<float> t;
    for (float x = from; x <= to; x += step) t.push_back(x);
    return t;
}

ArmRig arm(int joints, float length, std::vector<Channel> channels, std::vector<int> fileOrder = {}) {
    ArmRig r;
    r.joints = joints;
    r.length = length;
    r.channels = std::move(channels);
    r.fileOrder = std::move(fileOrder);
    return r;
}

TEST(GltfClipAsDefined, PosesBetweenKeysAndBetweenFrames) {
    // Sine and cosine of 45 degrees, half of a quarter turn, so (0, 0, h, h) is a quarter turn
    // about z.
    const float h = std::sqrt(0.5f);
    // Cubic keys of joint 1's translation: value (1, 0, 0) -> (1, 2, 0) -> (1, 0, 0), steep tangents.
    const std::vector<float> cubicMove = {0, 0, 0,  1, 0, 0, 0, 9, 0, 0, -9, 0, 1, 2,
                                          0, 0, -9, 0, 0, 9, 0, 1, 0, 0, 0,  0, 0};
    // Cubic rotation of joint 0: a quarter turn and back, tangents zero except the middle.
    const std::vector<float> cubicTurn = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0,
                                          h, h, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0,  0, 0, 0};
    const ClipCase cases[] = {
        {"two keys, a quarter turn over 1 s (3-unit arm)",
         arm(2, 1.5f, {{1, "rotation", "LINEAR", {0, 1}, turnsAboutZ({0, 1.5707964f})}}), everyStep(0, 1, 0.0173f)},
        {"two keys, 1.2 rad on the root", arm(3, 1.0f, {{0, "rotation", "LINEAR", {0, 1}, turnsAboutZ({0, 1.2f})}}),
         everyStep(0, 1, 0.0173f)},
        {"two keys, 170 degrees", arm(2, 1.0f, {{1, "rotation", "LINEAR", {0, 2}, turnsAboutZ({0, 2.967f})}}),
         everyStep(0, 2, 0.0411f)},
        {"three keys on a 400-unit arm",
         arm(4, 100.0f, {{1, "rotation", "LINEAR", {0, 0.5f, 1}, turnsAboutZ({0, 0.8f, -0.3f})}}),
         everyStep(0, 1, 0.0173f)},
        {"keys from 1/24 s on, three per channel, two joints",
         arm(2, 2.0f,
             {{0, "rotation", "LINEAR", {1 / 24.0f, 25 / 24.0f, 50 / 24.0f}, turnsAboutZ({0, 0.9f, -0.4f})},
              {1, "rotation", "LINEAR", {1 / 24.0f, 25 / 24.0f, 50 / 24.0f}, turnsAboutZ({0.3f, -1.1f, 0.5f})}}),
         everyStep(0, 2.1f, 0.0377f)},
        {"a first key at 0.5 s holds from 0",
         arm(2, 1.0f, {{1, "translation", "LINEAR", {0.5f, 1.5f}, movesAlongY({1, -1}, 1)}}),
         everyStep(0, 1.6f, 0.0531f)},
        {"keys at uneven times (0.3 and 0.7 s)",
         arm(2, 1.0f,
             {{1, "rotation", "LINEAR", {0, 0.3f, 1}, turnsAboutZ({0, 1.0f, 0.2f})},
              {0, "translation", "LINEAR", {0, 0.7f, 1}, movesAlongY({0, 2, 1}, 0)}}),
         everyStep(0, 1, 0.0173f)},
        {"cubic spline translation and rotation",
         arm(2, 1.0f,
             {{1, "translation", "CUBICSPLINE", {0, 0.5f, 1}, cubicMove},
              {0, "rotation", "CUBICSPLINE", {0, 0.5f, 1}, cubicTurn}}),
         everyStep(0, 1, 0.0173f)},
        {"joints listed 2, 0, 3, 1 in the skin",
         arm(4, 1.0f,
             {{1, "rotation", "LINEAR", {0, 1}, turnsAboutZ({0, 1.5707964f})},
              {2, "rotation", "LINEAR", {0, 1}, turnsAboutZ({0, -1.0f})},
              {3, "translation", "LINEAR", {0, 1}, movesAlongY({0, 1}, 1)}},
             {2, 0, 3, 1}),
         everyStep(0, 1, 0.0731f)},
        {"joints listed 3, 1, 2, 0 with the root turning",
         arm(4, 1.0f,
             {{0, "rotation", "LINEAR", {0, 1}, turnsAboutZ({0, 2.0f})},
              {2, "rotation", "LINEAR", {0, 1}, turnsAboutZ({0, 1.0f})}},
             {3, 1, 2, 0}),
         everyStep(0, 1, 0.0731f)},
    };
    for (const ClipCase& c : cases) {
        SkinOutputs out;
        resetMesh(4);
        // A failed ASSERT leaves the test at once, skipping the remaining cases, because the
        // comparison needs a loaded clip 0. A vertex out of bounds is only recorded, and the loop
        // goes on.
        ASSERT_TRUE(out.load("clip_poses", c.rig.glb())) << c.name;
        ASSERT_EQ(out.skeleton.jointCount, uint64_t(c.rig.joints)) << c.name;
        ASSERT_EQ(out.clips.count, 1u) << c.name;
        // Within 1 % of the model's size and within 0.1 units.
        const float size = float(c.rig.joints + 1) * c.rig.length;
        // The 1.5-length arm of two joints has size 4.5 and bound 0.045; the four-joint arm of
        // length 100 would get 5, so the cap of 0.1 applies.
        const float bound = std::fmin(0.01f * size, 0.1f);
        expectAsDefined(out, c.rig, c.times, bound, c.name);
    }
}

// STEP keys hold until the next key; the change may fall anywhere within the frame before it.
TEST(GltfClipAsDefined, StepKeysHoldUntilTheNextKey) {
    struct Case {
        const char* name;
        ArmRig rig;
        // Times inside the short holds matter most: at 0.505 s the second case must stand at 5,
        // and a clip that lost the 0.01 s key would be 5 units off.
        std::vector<float> times;  // none of them within a frame (1/30 s) before a key
    } cases[] = {
        {"STEP at 0, 0.5 and 1 s on a 4-unit arm",
         arm(3, 1.0f, {{1, "rotation", "STEP", {0, 0.5f, 1}, turnsAboutZ({0, 1.2f, -0.5f})}}),
         {0.1f, 0.25f, 0.4f, 0.46f, 0.5f, 0.52f, 0.75f, 0.96f, 1.0f, 1.2f}},
        {"a key held 0.01 s, shorter than a frame at the lowest rate",
         arm(2, 1.0f, {{1, "translation", "STEP", {0, 0.5f, 0.51f, 1}, movesAlongY({0, 5, 0, 1}, 1)}}),
         {0.2f, 0.5f, 0.502f, 0.505f, 0.515f, 0.6f, 1.0f}},
        {"a long span with a short key: 0.01 s within 6 s",
         arm(2, 1.0f, {{1, "translation", "STEP", {0, 3.0f, 3.01f, 6.005f}, movesAlongY({0, 5, 0, 1}, 1)}}),
         {1.0f, 2.9f, 3.0f, 3.002f, 3.005f, 3.05f, 5.9f, 6.005f}},
        {"STEP keys from 0.25 s on, mixed with a LINEAR channel",
         arm(2, 1.0f,
             {{1, "translation", "STEP", {0.25f, 0.75f}, movesAlongY({2, -2}, 1)},
              {0, "rotation", "LINEAR", {0, 1}, turnsAboutZ({0, 0.5f})}}),
         {0.0f, 0.1f, 0.2f, 0.25f, 0.4f, 0.7f, 0.75f, 0.9f}},
    };
    for (const Case& c : cases) {
        SkinOutputs out;
        resetMesh(4);
        ASSERT_TRUE(out.load("clip_steps", c.rig.glb())) << c.name;
        ASSERT_EQ(out.clips.count, 1u) << c.name;
        // The bound is a fixed 0.01 rather than a share of the size, so a pose partly on its way
        // between two held values fails.
        expectAsDefined(out, c.rig, c.times, 0.01f, c.name);
    }
}

}  // namespace
