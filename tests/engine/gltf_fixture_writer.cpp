// Writes the test fixtures as files into a folder, for checking them with other glTF readers.
#include <cstdio>
#include <string>

#include "engine/gltf_fixtures.h"
#include "engine/gltf_reference.h"
#include "engine/gltf_rigs.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    TriangleFixture t;
    // The chain rigs of the tests that check skinned positions.
    auto chain = [](const char* armature, bool childFirst, bool twoSkins, bool mixed) {
        ChainRig rig;
        rig.armature = armature;
        rig.childFirst = childFirst;
        rig.twoSkins = twoSkins;
        rig.animation = mixed ? rig.mixedClip() : rig.turnJ1();
        return rig.glb();
    };
    const char* const armature =
        "\"translation\":[1,2,0],\"rotation\":[0,0,0.70710677,0.70710677],\"scale\":[0.01,0.01,0.01]";
    // The triangle with its buffer as a data URI and no binary chunk, and drawn as a strip.
    TriangleFixture d;
    d.f.add(std::vector<float>(300, 1.0f), 5126, "SCALAR", 1);
    const std::string dataUri = "data:application/octet-stream;base64," + base64(d.f.paddedBin());
    std::string strip = t.rest(t.attributes());
    strip.replace(strip.find("}]}]"), 4, ",\"mode\":5}]}]");
    // The reference model of the clip tests, with every kind of channel it writes: a chain of two
    // joints under an animated node, STEP, cubic spline, a morph weight, a node outside the
    // skeleton and a rotation stored as normalised shorts.
    gltf_reference::Model ref;
    ref.nodes = {{}, {}, {}, {}, {}};
    ref.nodes[2].parent = 1, ref.nodes[3].parent = 2, ref.nodes[3].translation = {1, 0, 0};
    ref.meshNode = 0, ref.joints = {2, 3}, ref.skeleton = 2;
    for (int k = 0; k < 6; k++) {
        gltf_reference::Vertex v;
        v.position = {0.5 * k, k % 2 ? 0.5 : 0.0, 0};
        v.joints = {uint8_t(k / 3), 0, 0, 0};
        ref.vertices.push_back(v);
    }
    const float h = 0.70710677f;
    ref.channels = {{1, "translation", "LINEAR", {0, 1}, {0, 0, 0, 0, 1, 0}},
                    {2, "rotation", "STEP", {0, 0.5f, 1}, {0, 0, 0, 1, 0, 0, h, h, 0, 0, 0, 1}},
                    {3, "scale", "CUBICSPLINE", {0, 1}, {0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 2, 1, 1, 0, 0, 0}},
                    {3, "rotation", "LINEAR", {0, 1}, {0, 0, 0, 1, 0, 0, h, h}, 5122},
                    {0, "weights", "LINEAR", {0, 1}, {0, 1}},
                    {4, "translation", "LINEAR", {0, 1}, {0, 0, 0, 0, 0, 1}}};
    const bool ok =
        writeFixtureFile(dir + "reference_clip.glb", ref.glb()) &&
        writeFixtureFile(dir + "triangle.glb", t.f.glb(t.rest(t.attributes()))) &&
        writeFixtureFile(dir + "triangle.gltf", t.f.json(t.rest(t.attributes()), "triangle.bin")) &&
        writeFixtureFile(dir + "triangle.bin", t.f.paddedBin()) &&
        writeFixtureFile(dir + "two_joint_strip.glb", skinnedStripGlb(1, 2, 3)) &&
        writeFixtureFile(dir + "strip.glb", skinnedStripGlb(3, 3, 4)) &&
        writeFixtureFile(dir + "large_strip.glb", skinnedStripGlb(99, 8, 30, 100)) &&
        writeFixtureFile(dir + "chain_armature.glb", chain(armature, false, false, false)) &&
        writeFixtureFile(dir + "chain_child_first.glb", chain("", true, false, false)) &&
        writeFixtureFile(dir + "chain_second_skin.glb", chain("", false, true, false)) &&
        writeFixtureFile(dir + "chain_step_cubic_mixed.glb", chain("", false, false, true)) &&
        writeFixtureFile(dir + "data_uri_no_bin.glb", jsonOnlyGlb(d.f.json(d.rest(d.attributes()), dataUri))) &&
        writeFixtureFile(dir + "triangle_strip.glb", t.f.glb(strip)) &&
        writeFixtureFile(dir + "node_chain.glb", nodeTreeGlb(6, 0)) &&
        writeFixtureFile(dir + "node_branches.glb", nodeTreeGlb(4, 5));
    // The rigs of the tests that pose animated nodes above and between joints and quantised rotations.
    using namespace gltf_rigs;
    const bool rigs =
        writeFixtureFile(dir + "rig_animated_node_between_joints.glb", animatedNodeBetweenJoints().glb()) &&
        writeFixtureFile(dir + "rig_root_under_animated_armature.glb", rootJointUnderAnimatedArmature().glb()) &&
        writeFixtureFile(dir + "rig_animated_above_and_between.glb", animatedNodesAboveAndBetweenJoints().glb()) &&
        writeFixtureFile(dir + "rig_three_roots.glb", threeRootJoints().glb()) &&
        writeFixtureFile(dir + "rig_two_roots_static.glb", twoRootJointsUnderStaticGroups().glb()) &&
        writeFixtureFile(dir + "rig_mesh_node_animated.glb", meshNodeAnimatedAboveTheRootJoint().glb()) &&
        writeFixtureFile(dir + "rig_rotation_i8.glb", quantisedRotations(5120, false).glb()) &&
        writeFixtureFile(dir + "rig_rotation_u8.glb", quantisedRotations(5121, false).glb()) &&
        writeFixtureFile(dir + "rig_rotation_i16_cubic.glb", quantisedRotations(5122, true).glb()) &&
        writeFixtureFile(dir + "rig_rotation_u16.glb", quantisedRotations(5123, false).glb());
    return ok && rigs ? 0 : 1;
}
