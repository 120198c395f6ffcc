// Clips of rigs and values as files write them (quantised and non-unit rotations, animated nodes
// above and between the joints, several root joints, a target named twice) played through the
// engine's sampler and skinning and compared with the glTF definition; and clips whose values
// are not numbers, which keep the bind pose.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/gltf_reference.h"
#include "engine/gltf_test_support.h"

namespace {

using gltf_reference::Channel;
using gltf_reference::Model;
using gltf_reference::Node;
using gltf_reference::Vec3;

Node node(int parent, Vec3 translation, std::array<double, 4> rotation = {0, 0, 0, 1}, Vec3 scale = {1, 1, 1}) {
    Node n;
    n.parent = parent;
    n.translation = translation;
    n.rotation = rotation;
    n.scale = scale;
    return n;
}

// Three vertices on each joint, around its place in the bind pose.
void addVertices(Model& m) {
    const std::vector<gltf_reference::Matrix> world = Model::worlds(m.nodes);
    for (size_t j = 0; j < m.joints.size(); j++)
        for (const Vec3& offset : {Vec3{0.5, 0, 0}, Vec3{0.25, 0.5, 0}, Vec3{0.25, 0, 0.5}}) {
            gltf_reference::Vertex v;
            v.position = gltf_reference::transformPoint(world[size_t(m.joints[j])], offset);
            v.joints = {uint8_t(j), 0, 0, 0};
            m.vertices.push_back(v);
        }
}

std::vector<float> turnsAbout(const Vec3& axis, const std::vector<float>& radians, float length = 1.0f) {
    std::vector<float> q;
    for (float a : radians) {
        const float s = std::sin(a / 2) * length;
        q.insert(q.end(), {float(axis[0]) * s, float(axis[1]) * s, float(axis[2]) * s, std::cos(a / 2) * length});
    }
    return q;
}
std::vector<float> points(const std::vector<Vec3>& v) {
    std::vector<float> out;
    for (const Vec3& p : v) out.insert(out.end(), {float(p[0]), float(p[1]), float(p[2])});
    return out;
}

Channel channel(int node, const char* path, std::vector<float> times, std::vector<float> values,
                const char* interpolation = "LINEAR", int componentType = 5126) {
    Channel c;
    c.node = node;
    c.path = path;
    c.interpolation = interpolation;
    c.times = std::move(times);
    c.values = std::move(values);
    c.componentType = componentType;
    return c;
}

// Node 0 holds the mesh; joints A (node 1, at the origin) and B (node 2, one along x) below it.
Model twoJoints() {
    Model m;
    m.nodes = {node(-1, {0, 0, 0}), node(-1, {0, 0, 0}), node(1, {1, 0, 0})};
    m.joints = {1, 2};
    return m;
}

// The GLB with each normalised-integer output's buffer view 16 bytes longer than its data, over
// the data of the accessor after it.
std::vector<uint8_t> withRoomAfterNormalisedViews(const std::vector<uint8_t>& glb) {
    uint32_t jsonLength;
    std::memcpy(&jsonLength, glb.data() + 12, 4);
    std::string json(reinterpret_cast<const char*>(glb.data() + 20), jsonLength);
    const std::vector<uint8_t> bin(glb.begin() + 28 + jsonLength, glb.end());
    for (size_t at = 0; (at = json.find("\"normalized\":true", at)) != std::string::npos; at++) {
        const size_t open = json.rfind("{\"bufferView\":", at);
        const int view = std::stoi(json.substr(open + 14));
        size_t v = json.find("\"bufferViews\":[");
        for (int k = 0; k <= view; k++) v = json.find("\"byteLength\":", v + 1);
        const size_t digits = v + 13, end = json.find('}', digits);
        const int length = std::stoi(json.substr(digits, end - digits));
        json.replace(digits, end - digits, std::to_string(length + 16));
    }
    return GltfFixture::glb(json, bin);
}

struct RigCase {
    std::string name;
    Model model;
    bool roomAfter = false;  // normalised outputs' views run on past their data
};

// Every vertex within 0.2 % of the model's size of where the definition puts it, between keys,
// between frames, at the last key and held past it.
void expectAsDefined(const RigCase& c, const char* stem) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> glb = c.roomAfter ? withRoomAfterNormalisedViews(c.model.glb()) : c.model.glb();
    SkinOutputs out;
    resetMesh(4);
    ASSERT_TRUE(out.load(stem, glb));
    ASSERT_EQ(out.clips.count, 1u);
    ASSERT_EQ(vertexCount(), c.model.vertices.size());
    double last = 0;
    for (const Channel& ch : c.model.channels) last = std::fmax(last, double(ch.times.back()));
    const double bound = 2e-3 * c.model.size();
    for (double t = 0; t <= last + 0.5; t += 0.0437) {
        const std::vector<Vec3> want = c.model.skinned(t);
        for (uint32_t v = 0; v < want.size(); v++) {
            const Vector3 got = skinnedVertex(out, 0, float(t), v);
            const double off = std::hypot(got.x - want[v][0], got.y - want[v][1], got.z - want[v][2]);
            ASSERT_LE(off, bound) << "t = " << t << ", vertex " << v << " at (" << got.x << ", " << got.y << ", "
                                  << got.z << "), wanted (" << want[v][0] << ", " << want[v][1] << ", " << want[v][2]
                                  << ")";
        }
    }
}

// glTF allows rotation outputs of normalised bytes and shorts, signed or not; optimisers write
// them, with views that end at the data or run on past it.
TEST(GltfRigAsDefined, QuantisedRotations) {
    const char* const names[] = {"signed bytes", "unsigned bytes", "signed shorts", "unsigned shorts"};
    for (int type = 5120; type <= 5123; type++) {
        const bool isSigned = type == 5120 || type == 5122;
        // Unsigned components cannot turn backwards: a turn about (1, 1, 1) / sqrt 3 there.
        const float r = 1.0f / std::sqrt(3.0f);
        const Vec3 axis = isSigned ? Vec3{0, 0, 1} : Vec3{r, r, r};
        const std::vector<float> turns =
            turnsAbout(axis, isSigned ? std::vector<float>{0, 1.1f, -0.7f} : std::vector<float>{0, 1.1f, 2.0f});
        // The same keys as a cubic spline, every tangent zero.
        std::vector<float> cubic;
        for (size_t k = 0; k < 3; k++) {
            cubic.insert(cubic.end(), 4, 0.0f);
            cubic.insert(cubic.end(), turns.begin() + long(k * 4), turns.begin() + long(k * 4 + 4));
            cubic.insert(cubic.end(), 4, 0.0f);
        }
        for (int layout = 0; layout < 3; layout++) {
            const bool roomAfter = layout == 1, spline = layout == 2;
            RigCase c;
            c.name = std::string(names[type - 5120]) + (roomAfter ? ", room after the data"
                                                        : spline  ? ", cubic spline"
                                                                  : ", filling the view");
            c.roomAfter = roomAfter;
            c.model = twoJoints();
            c.model.channels = {
                channel(2, "rotation", {0, 0.5f, 1}, spline ? cubic : turns, spline ? "CUBICSPLINE" : "LINEAR", type),
                channel(1, "translation", {0, 1}, points({{0, 0, 0}, {0, 0.5, 0}}))};
            addVertices(c.model);
            expectAsDefined(c, "rig_quantised");
        }
    }
}

TEST(GltfRigAsDefined, RigsAndRotationsAsFilesWriteThem) {
    std::vector<RigCase> cases;
    const float h = std::sqrt(0.5f);
    {
        RigCase c{"rotation keys of length 2 and 0.5, held past the end", twoJoints()};
        c.model.channels = {channel(2, "rotation", {0, 1}, turnsAbout({0, 0, 1}, {0.2f, 1.3f}, 2.0f)),
                            channel(1, "rotation", {0, 0.6f}, turnsAbout({0, 1, 0}, {0, 0.8f}, 0.5f))};
        cases.push_back(c);
    }
    {
        // A -> N -> B, with N not a joint.
        RigCase c{"an animated node between two joints", Model{}};
        c.model.nodes = {node(-1, {0, 0, 0}), node(-1, {0, 0, 0}), node(1, {1, 0, 0}), node(2, {1, 0, 0})};
        c.model.joints = {1, 3};
        c.model.channels = {channel(2, "rotation", {0, 1}, turnsAbout({0, 0, 1}, {0, 1.4f})),
                            channel(2, "translation", {0, 1}, points({{1, 0, 0}, {1, 0.5, 0}})),
                            channel(1, "rotation", {0, 1}, turnsAbout({1, 0, 0}, {0, 0.6f}))};
        cases.push_back(c);
    }
    {
        // The armature (node 1) holds the mesh node and the root joint, as exporters write it.
        RigCase c{"the root joint under an animated node that is not a joint", Model{}};
        c.model.nodes = {node(1, {0, 0, 0}), node(-1, {2, 0, 0}, {0, 0, h, h}), node(1, {0, 1, 0}), node(2, {1, 0, 0})};
        c.model.meshNode = 0;
        c.model.joints = {2, 3};
        c.model.channels = {channel(1, "translation", {0, 1}, points({{2, 0, 0}, {2, 1, 1}})),
                            channel(1, "rotation", {0, 1}, turnsAbout({0, 0, 1}, {1.5707964f, 0.3f})),
                            channel(1, "scale", {0, 1}, points({{1, 1, 1}, {1.5, 1.5, 1.5}})),
                            channel(3, "rotation", {0, 1}, turnsAbout({0, 1, 0}, {0, 0.9f}))};
        cases.push_back(c);
    }
    {
        // Animated armature -> joint A (animated) -> node N (animated) -> joint B -> joint C.
        RigCase c{"animated nodes above and between the joints at once", Model{}};
        c.model.nodes = {node(1, {0, 0, 0}), node(-1, {0, 0, 1}), node(1, {0, 0, 0}),
                         node(2, {1, 0, 0}), node(3, {0, 1, 0}),  node(4, {1, 0, 0})};
        c.model.joints = {5, 2, 4};
        c.model.channels = {channel(1, "rotation", {0, 1}, turnsAbout({0, 1, 0}, {0, 0.7f})),
                            channel(2, "rotation", {0, 1}, turnsAbout({0, 0, 1}, {0, -0.9f})),
                            channel(3, "rotation", {0, 0.5f, 1}, turnsAbout({1, 0, 0}, {0, 1.2f, 0.4f})),
                            channel(5, "translation", {0, 1}, points({{1, 0, 0}, {1.5, 0, 0}}))};
        cases.push_back(c);
    }
    {
        // Root joints R1 under a turned, static group; R2 under an animated one; R3 under none.
        RigCase c{"three root joints, each with nodes of its own above it", Model{}};
        c.model.nodes = {node(-1, {0, 0, 0}), node(-1, {0, 2, 0}, {0, 0, h, h}),
                         node(1, {1, 0, 0}),  node(-1, {3, 0, 0}),
                         node(3, {0, 0, 1}),  node(-1, {-2, 0, 0})};
        c.model.joints = {2, 4, 5};
        c.model.channels = {channel(3, "translation", {0, 1}, points({{3, 0, 0}, {3, -1, 0}})),
                            channel(2, "rotation", {0, 1}, turnsAbout({0, 0, 1}, {0, 0.5f})),
                            channel(5, "rotation", {0, 1}, turnsAbout({0, 1, 0}, {0, 0.5f}))};
        cases.push_back(c);
    }
    {
        RigCase c{"two root joints under static groups, the second turned", Model{}};
        c.model.nodes = {node(-1, {0, 0, 0}), node(-1, {0, 1, 0}), node(1, {1, 0, 0}),
                         node(-1, {0, 0, 2}, {h, 0, 0, h}, {2, 2, 2}), node(3, {1, 0, 0})};
        c.model.joints = {2, 4};
        c.model.channels = {channel(4, "rotation", {0, 1}, turnsAbout({0, 0, 1}, {0, 1.0f}))};
        cases.push_back(c);
    }
    {
        // The mesh node itself is the animated node above the root joint; its transform does not
        // move the skinned mesh, only the joints below it.
        RigCase c{"the mesh node animated, above the root joint", Model{}};
        c.model.nodes = {node(-1, {0, 1, 0}, {0, 0, h, h}), node(0, {1, 0, 0}), node(1, {1, 0, 0})};
        c.model.joints = {1, 2};
        c.model.channels = {channel(0, "rotation", {0, 1}, turnsAbout({0, 0, 1}, {1.5707964f, 0.5f})),
                            channel(0, "translation", {0, 1}, points({{0, 1, 0}, {1, 1, 0}})),
                            channel(2, "rotation", {0, 1}, turnsAbout({1, 0, 0}, {0, 0.7f}))};
        cases.push_back(c);
    }
    {
        // Joint B (never animated) and the node above joint A with rotations of length 2 and 0.5.
        RigCase c{"node rotations that are not of unit length", Model{}};
        c.model.nodes = {node(-1, {0, 0, 0}), node(3, {0, 0, 0}), node(1, {1, 0, 0}, {0, 0, 2 * h, 2 * h}),
                         node(-1, {0, 0, 1}, {0, 0.5f * 0.6f, 0, 0.5f * 0.8f})};
        c.model.joints = {1, 2};
        c.model.channels = {channel(1, "rotation", {0, 1}, turnsAbout({1, 0, 0}, {0, 0.7f}))};
        cases.push_back(c);
    }
    {
        RigCase c{"a target named twice: the last channel holds", twoJoints()};
        c.model.channels = {channel(2, "rotation", {0, 1}, turnsAbout({0, 0, 1}, {0, -1.0f})),
                            channel(2, "rotation", {0, 1}, turnsAbout({0, 0, 1}, {0, 1.2f}))};
        cases.push_back(c);
    }
    for (RigCase& c : cases) {
        addVertices(c.model);
        expectAsDefined(c, "rig_shapes");
    }
}

// A value that is not a number would reach every frame of its span and the next; such a clip is
// refused, as one with a key time that is not a number, and holds the bind pose.
TEST(GltfRigAsDefined, ValuesThatAreNotNumbersKeepTheBindPose) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        Channel bad;
    } cases[] = {
        {"a translation of NaN", channel(1, "translation", {0, 0.5f, 1}, {0, 0, 0, nan, 0, 0, 0, 1, 0})},
        {"an infinite rotation", channel(1, "rotation", {0, 1}, {0, 0, 0, 1, 0, 0, inf, 1})},
        {"a scale of minus infinity", channel(2, "scale", {0, 1}, {1, 1, 1, 1, -inf, 1})},
        {"a cubic out-tangent of NaN",
         channel(2, "translation", {0, 1}, {0, 0, 0, 1, 0, 0, nan, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}, "CUBICSPLINE")},
        {"a translation of NaN on the node above the root joint",
         channel(3, "translation", {0, 1}, {0, 0, 0, 0, nan, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model m = twoJoints();
        m.nodes.push_back(node(-1, {0, 0, 0}));  // node 3 holds joint A
        m.nodes[1].parent = 3;
        addVertices(m);
        const std::vector<Vec3> bind = m.skinned(0);
        m.channels = {channel(2, "rotation", {0, 1}, turnsAbout({0, 0, 1}, {0, 1.0f})), c.bad};
        SkinOutputs out;
        resetMesh(4);
        ASSERT_TRUE(out.load("rig_nan", m.glb()));
        ASSERT_EQ(out.clips.count, 1u);
        for (float t : {0.0f, 0.3f, 0.5f, 0.8f, 1.0f, 2.0f})
            for (uint32_t v = 0; v < bind.size(); v++) {
                const Vector3 got = skinnedVertex(out, 0, t, v);
                EXPECT_NEAR(got.x, bind[v][0], 1e-5) << "t = " << t << ", vertex " << v;
                EXPECT_NEAR(got.y, bind[v][1], 1e-5) << "t = " << t << ", vertex " << v;
                EXPECT_NEAR(got.z, bind[v][2], 1e-5) << "t = " << t << ", vertex " << v;
            }
    }
}

}  // namespace
