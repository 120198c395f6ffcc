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
#include "engine/gltf_rigs.h"
#include "engine/gltf_test_support.h"

namespace {

using namespace gltf_rigs;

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
    for (int type = 5120; type <= 5123; type++)
        for (int layout = 0; layout < 3; layout++) {
            const bool roomAfter = layout == 1, spline = layout == 2;
            RigCase c;
            c.name = std::string(names[type - 5120]) + (roomAfter ? ", room after the data"
                                                        : spline  ? ", cubic spline"
                                                                  : ", filling the view");
            c.roomAfter = roomAfter;
            c.model = quantisedRotations(type, spline);
            expectAsDefined(c, "rig_quantised");
        }
}

TEST(GltfRigAsDefined, RigsAndRotationsAsFilesWriteThem) {
    std::vector<RigCase> cases;
    {
        RigCase c{"rotation keys of length 2 and 0.5, held past the end", twoJoints()};
        c.model.channels = {channel(2, "rotation", {0, 1}, turnsAbout({0, 0, 1}, {0.2f, 1.3f}, 2.0f)),
                            channel(1, "rotation", {0, 0.6f}, turnsAbout({0, 1, 0}, {0, 0.8f}, 0.5f))};
        addVertices(c.model);
        cases.push_back(c);
    }
    cases.push_back({"an animated node between two joints", animatedNodeBetweenJoints()});
    cases.push_back({"the root joint under an animated node that is not a joint", rootJointUnderAnimatedArmature()});
    cases.push_back({"animated nodes above and between the joints at once", animatedNodesAboveAndBetweenJoints()});
    cases.push_back({"three root joints, two under nodes of their own below the third", threeRootJoints()});
    cases.push_back(
        {"two root joints under static groups, the second turned and scaled", twoRootJointsUnderStaticGroups()});
    cases.push_back({"the mesh node animated, above the root joint", meshNodeAnimatedAboveTheRootJoint()});
    {
        // Joint B (never animated) and the node above joint A with rotations of length 2 and 0.5.
        RigCase c{"node rotations that are not of unit length", Model{}};
        c.model.nodes = {node(-1, {0, 0, 0}), node(3, {0, 0, 0}), node(1, {1, 0, 0}, {0, 0, 2 * kHalf, 2 * kHalf}),
                         node(-1, {0, 0, 1}, {0, 0.5f * 0.6f, 0, 0.5f * 0.8f})};
        c.model.joints = {1, 2};
        c.model.channels = {channel(1, "rotation", {0, 1}, turnsAbout({1, 0, 0}, {0, 0.7f}))};
        addVertices(c.model);
        cases.push_back(c);
    }
    {
        RigCase c{"a target named twice: the last channel holds", twoJoints()};
        c.model.channels = {channel(2, "rotation", {0, 1}, turnsAbout({0, 0, 1}, {0, -1.0f})),
                            channel(2, "rotation", {0, 1}, turnsAbout({0, 0, 1}, {0, 1.2f}))};
        addVertices(c.model);
        cases.push_back(c);
    }
    for (const RigCase& c : cases) expectAsDefined(c, "rig_shapes");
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
