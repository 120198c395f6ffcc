// A skinned model described plainly (nodes, one skin, its vertices, one animation), written as a
// GLB for the importer and posed by glTF's own definition in doubles: LINEAR lerp and slerp, STEP
// holding until the next key, CUBICSPLINE Hermite, every node's animation down the hierarchy,
// then joint world x inverse bind x vertex blended by the weights. The tests compare what the
// engine draws with what this gives.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/gltf_fixtures.h"

namespace gltf_reference {

using Matrix = std::array<double, 16>;  // column-major, as glTF stores matrices
using Vec3 = std::array<double, 3>;

// Nodes point up to their parent, the reverse of glTF's child lists; nodeJson() turns the links
// round when writing. A parent may stand after its children in the array.
struct Node {
    int parent = -1;
    Vec3 translation = {0, 0, 0};
    std::array<double, 4> rotation = {0, 0, 0, 1};  // x, y, z, w
    Vec3 scale = {1, 1, 1};
};

struct Channel {
    int node = 0;
    std::string path;  // "translation", "rotation", "scale" or "weights"
    std::string interpolation = "LINEAR";
    // Needs at least one key, in strictly rising order: channelAt() reads the first and last key
    // without a check and divides by the gap between neighbours.
    std::vector<float> times;
    // Holds 4 floats per element for rotations, 3 for translations and scales, and 1 for weights,
    // with three elements per key when cubic.
    std::vector<float> values;  // cubic: in-tangent, value, out-tangent per key
    // Rotations may be stored as normalised integers (5120 byte, 5121 unsigned byte, 5122 short,
    // 5123 unsigned short); the values are then rounded to that type, and posed as stored.
    int componentType = 5126;
};

// Because positions are given in the scene, a vertex whose weights sum to 1 stays exactly here
// when nothing is animated: each joint's world matrix then cancels its inverse bind matrix.
struct Vertex {
    Vec3 position;                                 // where the vertex is in the bind pose, in the scene
    // These index Model::joints, not the nodes directly.
    std::array<uint8_t, 4> joints = {0, 0, 0, 0};  // skin entries
    std::array<float, 4> weights = {1, 0, 0, 0};
};

inline Matrix identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}
inline Matrix multiply(const Matrix& a, const Matrix& b) {
    // The braces zero the matrix, which the sums below rely on. Entry m[c * 4 + r] is column c,
    // row r, and the product applies b first, then a.
    Matrix m{};
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++)
            for (int k = 0; k < 4; k++) m[c * 4 + r] += a[k * 4 + r] * b[c * 4 + k];
    return m;
}
// Treats the point as having w = 1 and leaves out the bottom row, so it is right for affine
// matrices only.
inline Vec3 transformPoint(const Matrix& m, const Vec3& p) {
    return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
            m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}
// The inverse of an affine matrix.
inline Matrix inverseAffine(const Matrix& m) {
    // The letters run along the rows of the upper 3x3 part: a, b, c is the first row, which
    // column-major storage spreads over 0, 4 and 8.
    const double a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
    // The determinant is a divisor below, so joints and their ancestors need non-zero scales in
    // the rest pose.
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    Matrix r = identity();
    r[0] = (e * i - f * h) / det, r[4] = (c * h - b * i) / det, r[8] = (b * f - c * e) / det;
    r[1] = (f * g - d * i) / det, r[5] = (a * i - c * g) / det, r[9] = (c * d - a * f) / det;
    r[2] = (d * h - e * g) / det, r[6] = (b * g - a * h) / det, r[10] = (a * e - b * d) / det;
    // The inverse translation is minus the inverted 3x3 part times the old translation, so that
    // part has to be complete first. With a scale of 2 and a shift of 4 along x, r[0] is 0.5 and
    // r[12] is -2.
    for (int k = 0; k < 3; k++) r[12 + k] = -(r[k] * m[12] + r[4 + k] * m[13] + r[8 + k] * m[14]);
    return r;
}
inline Matrix trs(const Vec3& t, std::array<double, 4> q, const Vec3& s) {
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // An all-zero quaternion is left as it is, and the formula below then gives no rotation.
    if (n > 0)
        for (double& x : q) x /= n;
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    // Each group of four is one column, so this reads as the transpose of the usual written form.
    Matrix m = {1 - 2 * (y * y + z * z),
                2 * (x * y + z * w),
                2 * (x * z - y * w),
                0,
                2 * (x * y - z * w),
                1 - 2 * (x * x + z * z),
                2 * (y * z + x * w),
                0,
                2 * (x * z + y * w),
                2 * (y * z - x * w),
                1 - 2 * (x * x + y * y),
                0,
                t[0],
                t[1],
                t[2],
                1};
    // Scaling the columns puts the scale before the rotation: the product is translation x
    // rotation x scale, the order glTF defines.
    for (int c = 0; c < 3; c++)
        for (int r = 0; r < 3; r++) m[c * 4 + r] *= s[size_t(c)];
    return m;
}

// Normalised integer storage of a rotation component, as glTF defines it.
inline double stored(float v, int componentType) {
    switch (componentType) {
        case 5120:
            // For example, 0.5 x 127 = 63.5 rounds to 64, which reads back as about 0.504. The
            // clamp keeps the stored integer at -127 or above, so the lower limit of -1 holds.
            return std::fmax(std::round(std::clamp(double(v), -1.0, 1.0) * 127.0) / 127.0, -1.0);
        case 5121:
            // Unsigned types cannot hold negative components; those become 0, which changes the
            // rotation. Channels stored this way need quaternions without negative parts.
            return std::round(std::clamp(double(v), 0.0, 1.0) * 255.0) / 255.0;
        case 5122:
            return std::fmax(std::round(std::clamp(double(v), -1.0, 1.0) * 32767.0) / 32767.0, -1.0);
        case 5123:
            return std::round(std::clamp(double(v), 0.0, 1.0) * 65535.0) / 65535.0;
        default:
            return double(v);
    }
}

inline std::array<double, 4> slerp(std::array<double, 4> a, std::array<double, 4> b, double u) {
    double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // A quaternion and its negative are the same rotation. Flipping b makes the blend take the
    // shorter way round; b is a copy, so the caller's key is untouched.
    if (d < 0) {
        for (double& x : b) x = -x;
        d = -d;
    }
    std::array<double, 4> out;
    // When the two nearly coincide, sin(theta) comes close to 0 and the division below would lose
    // its precision. Rounding can also push d just above 1, where acos has no result, and this
    // branch catches that too.
    if (d > 1 - 1e-12) {
        for (int c = 0; c < 4; c++) out[size_t(c)] = a[size_t(c)] + (b[size_t(c)] - a[size_t(c)]) * u;
    } else {
        const double theta = std::acos(d), s = std::sin(theta);
        // At a right angle and u = 0.5 both factors are sin(45°) / 1, about 0.707, which keeps the
        // result at unit length.
        const double p = std::sin((1 - u) * theta) / s, r = std::sin(u * theta) / s;
        for (int c = 0; c < 4; c++) out[size_t(c)] = a[size_t(c)] * p + b[size_t(c)] * r;
    }
    return out;
}

// The channel's value at time t (3 components, or 4 for rotations; rotations at unit length).
inline std::vector<double> channelAt(const Channel& ch, double t) {
    const bool rotation = ch.path == "rotation", cubic = ch.interpolation == "CUBICSPLINE";
    const size_t n = rotation ? 4 : 3, keys = ch.times.size();
    // Part 0 is the in-tangent, 1 the value and 2 the out-tangent; it matters only for cubic
    // channels. For a cubic translation, key 2 and part 1 start at (2 * 3 + 1) * 3 = 21.
    auto element = [&](size_t key, size_t part) {
        std::vector<double> v(n);
        for (size_t c = 0; c < n; c++)
            v[c] = stored(ch.values[(cubic ? key * 3 + part : key) * n + c], ch.componentType);
        // Rounding to an integer type leaves a rotation slightly off unit length, so it is
        // corrected before blending. Cubic elements are left alone because tangents are not
        // rotations; the blended result is normalised instead.
        if (rotation && !cubic) {
            const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
            if (len > 0)
                for (double& x : v) x /= len;
        }
        return v;
    };
    // Outside the keys the nearest end value holds. These two exits also deal with a single key,
    // so the code below can count on t lying strictly between two keys.
    if (!(t > ch.times.front())) return element(0, 1);
    if (!(t < ch.times.back())) return element(keys - 1, 1);
    // The search ends inside the array because t is below the last key. A time exactly on a key
    // belongs to the interval that starts there, so a STEP channel changes on the key itself.
    size_t k = 0;
    while (!(t < ch.times[k + 1])) k++;
    if (ch.interpolation == "STEP") return element(k, 1);
    // With keys at 1 and 3 and t = 1.5, td is 2 and u is 0.25.
    const double t0 = ch.times[k], td = double(ch.times[k + 1]) - t0, u = (t - t0) / td;
    std::vector<double> out(n);
    if (cubic) {
        // The interval uses the out-tangent of its left key and the in-tangent of its right key;
        // the other two tangents belong to the neighbouring intervals.
        const std::vector<double> v0 = element(k, 1), b0 = element(k, 2), a1 = element(k + 1, 0),
                                  v1 = element(k + 1, 1);
        const double u2 = u * u, u3 = u2 * u;
        // Tangents are rates per second, so they are multiplied by the length of the interval.
        // Halfway, at u = 0.5, the values weigh 0.5 each and the tangents 0.125 * td and -0.125 *
        // td.
        for (size_t c = 0; c < n; c++)
            out[c] = (2 * u3 - 3 * u2 + 1) * v0[c] + (u3 - 2 * u2 + u) * td * b0[c] + (-2 * u3 + 3 * u2) * v1[c] +
                     (u3 - u2) * td * a1[c];
        if (rotation) {
            const double len = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3]);
            for (double& x : out) x /= len;
        }
    } else if (rotation) {
        const std::vector<double> a = element(k, 1), b = element(k + 1, 1);
        const std::array<double, 4> q = slerp({a[0], a[1], a[2], a[3]}, {b[0], b[1], b[2], b[3]}, u);
        out.assign(q.begin(), q.end());
    } else {
        const std::vector<double> a = element(k, 1), b = element(k + 1, 1);
        for (size_t c = 0; c < n; c++) out[c] = a[c] + (b[c] - a[c]) * u;
    }
    return out;
}

// The same fields feed both sides of a comparison: glb() writes them out for the importer, and
// skinned() works out from them where the vertices belong.
struct Model {
    std::vector<Node> nodes;
    int meshNode = 0;         // the node that holds the skinned mesh; its own transform does not move it
    std::vector<int> joints;  // the skin's entries, node indices
    int skeleton = -1;        // the skin's "skeleton" node; -1 writes none
    std::vector<Vertex> vertices;
    std::vector<Channel> channels;

    // Each joint's inverse bind matrix: the inverse of its world matrix with no animation.
    std::vector<Matrix> inverseBinds() const {
        // The results follow the order of joints, which jointMatrices() and the skin written by
        // glb() both depend on.
        const std::vector<Matrix> world = worlds(nodes);
        std::vector<Matrix> out;
        for (int j : joints) out.push_back(inverseAffine(world[size_t(j)]));
        return out;
    }
    // Works for nodes in any order but needs parent links without a cycle, since the climb below
    // ends only at a root or at a finished node.
    static std::vector<Matrix> worlds(const std::vector<Node>& pose) {
        std::vector<Matrix> world(pose.size());
        std::vector<char> done(pose.size(), 0);
        for (size_t i = 0; i < pose.size(); i++) {
            std::vector<size_t> up;  // i and its ancestors not yet worked out
            // If node 0 hangs under 1 and 1 under 2, the climb from 0 collects 0, 1, 2. The next
            // loop runs through them backwards, so each parent's matrix is ready before its child
            // needs it.
            for (int n = int(i); n >= 0 && !done[size_t(n)]; n = pose[size_t(n)].parent) up.push_back(size_t(n));
            for (size_t k = up.size(); k-- > 0;) {
                const Node& node = pose[up[k]];
                const Matrix local = trs(node.translation, node.rotation, node.scale);
                world[up[k]] = node.parent < 0 ? local : multiply(world[size_t(node.parent)], local);
                done[up[k]] = 1;
            }
        }
        return world;
    }
    // Every node's local transform at time t.
    std::vector<Node> pose(double t) const {
        // Starting from the rest pose keeps whatever no channel drives. If two channels drive the
        // same property of one node, the later one wins.
        std::vector<Node> out = nodes;
        for (const Channel& ch : channels) {
            // Weights channels have to be skipped before channelAt(), which would read three
            // values per key where they have one. The morph target they drive moves nothing, so
            // the pose loses nothing.
            if (ch.path == "weights") continue;
            const std::vector<double> v = channelAt(ch, t);
            Node& n = out[size_t(ch.node)];
            if (ch.path == "rotation") n.rotation = {v[0], v[1], v[2], v[3]};
            if (ch.path == "translation") n.translation = {v[0], v[1], v[2]};
            if (ch.path == "scale") n.scale = {v[0], v[1], v[2]};
        }
        return out;
    }
    // Skin entry j's world x inverse bind matrix at time t.
    std::vector<Matrix> jointMatrices(double t) const {
        // The world matrices come from the animated pose but the inverses from the rest pose;
        // their product is just the joint's movement away from rest.
        const std::vector<Matrix> world = worlds(pose(t)), inverse = inverseBinds();
        std::vector<Matrix> out;
        for (size_t j = 0; j < joints.size(); j++) out.push_back(multiply(world[size_t(joints[j])], inverse[j]));
        return out;
    }
    // Every vertex where the definition puts it at time t.
    std::vector<Vec3> skinned(double t) const {
        const std::vector<Matrix> m = jointMatrices(t);
        std::vector<Vec3> out;
        for (const Vertex& v : vertices) {
            Vec3 sum = {0, 0, 0};
            for (int k = 0; k < 4; k++) {
                // Slots with no weight are passed over before their joint index is used.
                if (v.weights[size_t(k)] == 0.0f) continue;
                const Vec3 p = transformPoint(m[v.joints[size_t(k)]], v.position);
                // The weights are applied as given and not rescaled, so they should sum to 1.
                for (int c = 0; c < 3; c++) sum[size_t(c)] += v.weights[size_t(k)] * p[size_t(c)];
            }
            out.push_back(sum);
        }
        return out;
    }
    // The diagonal of the vertices' box in the bind pose: what "off by 1 %" is measured against.
    double size() const {
        // Starting from infinities lets the first vertex set both corners. With no vertices the
        // size comes out infinite, so a model needs at least one.
        Vec3 lo = {INFINITY, INFINITY, INFINITY}, hi = {-INFINITY, -INFINITY, -INFINITY};
        for (const Vertex& v : vertices)
            for (size_t c = 0; c < 3; c++)
                lo[c] = std::fmin(lo[c], v.position[c]), hi[c] = std::fmax(hi[c], v.position[c]);
        return std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
    }

    // The binary data goes in first, because each call that adds some returns the accessor index
    // that the JSON assembled afterwards refers to.
    std::vector<uint8_t> glb() const {
        GltfFixture f;
        std::vector<float> pos, wgt, ibm;
        std::vector<uint8_t> jnt;
        std::vector<uint16_t> idx;
        Vec3 lo = {INFINITY, INFINITY, INFINITY}, hi = {-INFINITY, -INFINITY, -INFINITY};
        for (const Vertex& v : vertices) {
            for (size_t c = 0; c < 3; c++) {
                pos.push_back(float(v.position[c]));
                // The limits are taken from the value after rounding to float, so "min" and "max"
                // agree exactly with the stored positions.
                lo[c] = std::fmin(lo[c], double(pos.back())), hi[c] = std::fmax(hi[c], double(pos.back()));
            }
            jnt.insert(jnt.end(), v.joints.begin(), v.joints.end());
            wgt.insert(wgt.end(), v.weights.begin(), v.weights.end());
            // Vertices are used in order, three to a triangle, and the last index is repeated to
            // fill the final one: four vertices give 0, 1, 2, 3, 3, 3. Indices are 16-bit, which
            // limits the vertex count.
            idx.push_back(uint16_t(idx.size()));
        }
        while (idx.size() % 3) idx.push_back(idx.back());
        // Matrix is already column-major, so its numbers can be written in the order they stand.
        for (const Matrix& m : inverseBinds())
            for (double x : m) ibm.push_back(float(x));
        const int aPos =
            f.add(pos, 5126, "VEC3", 3, ",\"min\":[" + list(lo.data(), 3) + "],\"max\":[" + list(hi.data(), 3) + "]");
        const int aJnt = f.add(jnt, 5121, "VEC4", 4), aWgt = f.add(wgt, 5126, "VEC4", 4);
        const int aIdx = f.add(idx, 5123, "SCALAR", 1), aIbm = f.add(ibm, 5126, "MAT4", 16);
        bool morph = false;
        std::string samplers, targets;
        // Each channel gets a sampler of its own, so channel i refers to sampler i.
        for (size_t i = 0; i < channels.size(); i++) {
            const Channel& ch = channels[i];
            // The first and last key serve as minimum and maximum because the times rise.
            const double range[2] = {ch.times.front(), ch.times.back()};
            const int in = f.add(ch.times, 5126, "SCALAR", 1,
                                 ",\"min\":[" + list(range, 1) + "],\"max\":[" + list(range + 1, 1) + "]");
            samplers += std::string(i ? "," : "") + "{\"input\":" + std::to_string(in) +
                        ",\"output\":" + std::to_string(output(f, ch)) + ",\"interpolation\":\"" + ch.interpolation +
                        "\"}";
            targets += std::string(i ? "," : "") + "{\"sampler\":" + std::to_string(i) +
                       ",\"target\":{\"node\":" + std::to_string(ch.node) + ",\"path\":\"" + ch.path + "\"}}";
            morph = morph || ch.path == "weights";
        }
        std::string primitive = "{\"attributes\":{\"POSITION\":" + std::to_string(aPos) +
                                ",\"JOINTS_0\":" + std::to_string(aJnt) + ",\"WEIGHTS_0\":" + std::to_string(aWgt) +
                                "},\"indices\":" + std::to_string(aIdx);
        if (morph) {  // one target that moves nothing, so that weights channels have something to drive
            // The target needs one offset per vertex, so it has as many floats as the positions.
            const std::vector<float> zero(pos.size(), 0.0f);
            const int aTarget = f.add(zero, 5126, "VEC3", 3, ",\"min\":[0,0,0],\"max\":[0,0,0]");
            primitive += ",\"targets\":[{\"POSITION\":" + std::to_string(aTarget) + "}]";
        }
        primitive += "}";
        std::string skin = "{\"inverseBindMatrices\":" + std::to_string(aIbm) + ",\"joints\":[";
        for (size_t j = 0; j < joints.size(); j++) skin += (j ? "," : "") + std::to_string(joints[j]);
        skin += "]" + (skeleton >= 0 ? ",\"skeleton\":" + std::to_string(skeleton) : std::string()) + "}";
        std::string rest = ",\"meshes\":[{\"primitives\":[" + primitive + "]" + (morph ? ",\"weights\":[0]" : "") +
                           "}],\"nodes\":[" + nodeJson() + "],\"skins\":[" + skin + "],\"scenes\":[{\"nodes\":[";
        bool first = true;
        // The scene lists the root nodes; the others are reached through their parents' child
        // lists.
        for (size_t n = 0; n < nodes.size(); n++)
            if (nodes[n].parent < 0) rest += (first ? "" : ",") + std::to_string(n), first = false;
        rest += "]}],\"scene\":0";
        // Without channels the member is left out altogether, since glTF does not allow empty
        // arrays here.
        if (!channels.empty())
            rest += ",\"animations\":[{\"samplers\":[" + samplers + "],\"channels\":[" + targets + "]}]";
        return f.glb(rest);
    }

private:
    // Nine significant digits are enough to bring a float back exactly. Node transforms are
    // doubles, so the file can differ from them beyond the ninth digit.
    static std::string list(const double* v, int n) {
        std::string s;
        char text[32];
        for (int i = 0; i < n; i++) {
            std::snprintf(text, sizeof text, "%.9g", v[i]);
            s += (i ? "," : "") + std::string(text);
        }
        return s;
    }
    // Writes a channel's values and returns their accessor index. Cubic tangents need no special
    // handling, because the values already stand in glTF's order.
    static int output(GltfFixture& f, const Channel& ch) {
        const bool rotation = ch.path == "rotation", weights = ch.path == "weights";
        const char* type = weights ? "SCALAR" : rotation ? "VEC4" : "VEC3";
        const size_t n = weights ? 1 : rotation ? 4 : 3;
        if (!rotation || ch.componentType == 5126) return f.add(ch.values, 5126, type, n);
        const double scale = ch.componentType == 5120   ? 127
                             : ch.componentType == 5121 ? 255
                             : ch.componentType == 5122 ? 32767
                                                        : 65535;
        std::vector<uint8_t> bytes;
        const size_t size = ch.componentType <= 5121 ? 1 : 2;
        for (float v : ch.values) {
            // stored() gives the rounded integer divided by the scale, so multiplying brings that
            // integer back and lround removes the floating-point error. For 5120, 0.5 becomes 64 /
            // 127 and then 64 again, so the file holds just what channelAt() poses with.
            const int32_t q = int32_t(std::lround(stored(v, ch.componentType) * scale));
            // glTF data is little-endian, so the low byte goes first. Going through uint32_t keeps
            // the bit pattern of negative numbers: -1 as a short becomes two bytes of 255.
            for (size_t b = 0; b < size; b++) bytes.push_back(uint8_t(uint32_t(q) >> (8 * b)));
        }
        const int v = f.view(bytes.data(), bytes.size());  // elements of 4 or 8 bytes: aligned
        // The accessor text and its counter have to advance together, because the value returned
        // is the position of this entry in the list.
        if (f.accessorCount) f.accessors += ",";
        f.accessors += "{\"bufferView\":" + std::to_string(v) +
                       ",\"componentType\":" + std::to_string(ch.componentType) +
                       ",\"normalized\":true,\"count\":" + std::to_string(ch.values.size() / 4) + ",\"type\":\"VEC4\"}";
        return f.accessorCount++;
    }
    std::string nodeJson() const {
        std::string s;
        for (size_t n = 0; n < nodes.size(); n++) {
            const Node& node = nodes[n];
            std::string members;
            auto add = [&](const std::string& m) { members += (members.empty() ? "" : ",") + m; };
            // Properties equal to glTF's defaults are left out, so the importer's own defaults are
            // used for them. The comparison is exact; the slightest difference gets written.
            if (node.translation != Vec3{0, 0, 0}) add("\"translation\":[" + list(node.translation.data(), 3) + "]");
            if (node.rotation != std::array<double, 4>{0, 0, 0, 1})
                add("\"rotation\":[" + list(node.rotation.data(), 4) + "]");
            if (node.scale != Vec3{1, 1, 1}) add("\"scale\":[" + list(node.scale.data(), 3) + "]");
            std::string children;
            // Children are found by searching all nodes for those that name n as parent, so each
            // list comes out in rising order.
            for (size_t c = 0; c < nodes.size(); c++)
                if (nodes[c].parent == int(n)) children += (children.empty() ? "" : ",") + std::to_string(c);
            if (!children.empty()) add("\"children\":[" + children + "]");
            if (int(n) == meshNode) add("\"mesh\":0,\"skin\":0");
            s += (n ? ",{" : "{") + members + "}";
        }
        return s;
    }
};

}  // namespace gltf_reference
