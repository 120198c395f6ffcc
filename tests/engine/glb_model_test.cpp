// A ".glb" model that owns its parts: the same model as a load into the caller's records, the
// scratch mesh left alone, and nothing kept or leaked when a file is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/gltf.h"
#include "engine/gltf_fixtures.h"
#include "engine/gltf_test_support.h"
#include "engine/mesh.h"

namespace {

// Checks pointers and counts separately, since a stale count beside a null pointer would mislead
// the next reader of the model as much as a dangling pointer. It serves both after a release and
// after a refused import.
void expectEmpty(const GlbModel& m, const std::string& what) {
    EXPECT_EQ(m.mesh.vertices.data, nullptr) << what;
    EXPECT_EQ(m.mesh.vertices.count, 0u) << what;
    EXPECT_EQ(m.mesh.indices.data, nullptr) << what;
    EXPECT_EQ(m.mesh.indices.count, 0u) << what;
    EXPECT_EQ(m.mesh.format, 0) << what;
    EXPECT_EQ(m.skeleton.parents, nullptr) << what;
    EXPECT_EQ(m.skeleton.inverseBindMatrices, nullptr) << what;
    EXPECT_EQ(m.skeleton.jointCount, 0u) << what;
    EXPECT_EQ(m.bindPose.frames, nullptr) << what;
    EXPECT_EQ(m.bindPose.frameCount, 0u) << what;
    EXPECT_EQ(m.clips.data, nullptr) << what;
    EXPECT_EQ(m.clips.count, 0u) << what;
    EXPECT_EQ(m.clipNames.data, nullptr) << what;
    EXPECT_EQ(m.clipNames.count, 0u) << what;
}

// Parts without elements may have null data, and memcmp must not be given null even for zero
// bytes, so the length is tested first.
bool sameBytes(const void* a, const void* b, size_t n) {
    return n == 0 || std::memcmp(a, b, n) == 0;
}

// Every part of the model bit for bit as the load into scratchMesh and out gave it.
void expectSameAsRecordsLoad(const GlbModel& m, const SkinOutputs& out, const std::string& what) {
    // Formats and counts are asserted before any bytes are compared, because the model's counts
    // set how much is read from both sides. A failed assertion leaves only this helper, so the
    // caller still releases the model.
    ASSERT_EQ(m.mesh.format, scratchMesh.format) << what;
    ASSERT_EQ(m.mesh.vertices.count, scratchMesh.vertices.count) << what;
    ASSERT_EQ(m.mesh.indices.count, scratchMesh.indices.count) << what;
    // Vertex counts are in floats, not vertices, and each element takes 4 bytes. The widening to
    // size_t keeps the product from wrapping in 32 bits.
    EXPECT_TRUE(sameBytes(m.mesh.vertices.data, scratchMesh.vertices.data, 4 * size_t(m.mesh.vertices.count))) << what;
    EXPECT_TRUE(sameBytes(m.mesh.indices.data, scratchMesh.indices.data, 4 * size_t(m.mesh.indices.count))) << what;
    const size_t joints = out.skeleton.jointCount;
    ASSERT_EQ(m.skeleton.jointCount, joints) << what;
    EXPECT_TRUE(sameBytes(m.skeleton.parents, out.parents, sizeof(int32_t) * joints)) << what;
    EXPECT_TRUE(sameBytes(m.skeleton.inverseBindMatrices, out.ibm, sizeof(Matrix4) * joints)) << what;
    EXPECT_EQ(m.bindPose.frameCount, out.bind.frameCount) << what;
    EXPECT_EQ(m.bindPose.frameRate, out.bind.frameRate) << what;
    // The bind pose is compared as a single frame, which is one Transform per joint.
    EXPECT_TRUE(sameBytes(m.bindPose.frames, out.bindFrames, sizeof(Transform) * joints)) << what;
    ASSERT_EQ(m.clips.count, out.clips.count) << what;
    ASSERT_EQ(m.clipNames.count, out.names.count) << what;
    for (uint32_t c = 0; c < m.clips.count; c++) {
        const AnimationClip &got = m.clips[c], &want = out.clips[c];
        EXPECT_EQ(got.frameRate, want.frameRate) << what << " clip " << c;
        ASSERT_EQ(got.frameCount, want.frameCount) << what << " clip " << c;
        // Clip frames lie one after another with a Transform for each joint, so 2 frames of 2
        // joints compare 4 Transforms.
        EXPECT_TRUE(sameBytes(got.frames, want.frames, sizeof(Transform) * got.frameCount * joints))
            << what << " clip " << c;
        // A clip may have no name, so both sides must first agree on whether there is one; the
        // text is compared only then.
        ASSERT_EQ(m.clipNames[c] == nullptr, out.names[c] == nullptr) << what << " clip " << c;
        if (m.clipNames[c]) {
            EXPECT_STREQ(m.clipNames[c], out.names[c]) << what << " clip " << c;
        }
    }
}

// The game's own model and models of every kind, in the formats that take them.
TEST(GlbModel, HoldsWhatALoadIntoTheCallersRecordsGives) {
    TriangleFixture triangle;
    RigFixture rig;
    // Two keys of three floats each, moving from x = 1 to x = 3. Both animations below refer to
    // these accessors by index.
    const int in = rig.times({0, 1}), move = rig.f.add(std::vector<float>{1, 0, 0, 3, 0, 0}, 5126, "VEC3", 3);
    // The first clip is named and moves node 1, the second is nameless and moves node 2. Together
    // they cover both kinds of name and show whether clips keep their order.
    rig.animations = "{\"name\":\"slide\",\"samplers\":[{\"input\":" + std::to_string(in) +
                     ",\"output\":" + std::to_string(move) +
                     "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"translation\"}}]},"
                     "{\"samplers\":[{\"input\":" +
                     std::to_string(in) + ",\"output\":" + std::to_string(move) +
                     "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":2,\"path\":\"translation\"}}]}";
    ChainRig underArmature;
    // A quarter turn about z, given as a quaternion, so that a transform lost on the way to the
    // joints would change the result.
    underArmature.armature = "\"rotation\":[0,0,0.7071068,0.7071068]";
    underArmature.animation = underArmature.mixedClip();
    const std::string files[] = {"triangle", "rig", "armature", "strip"};
    writeFixtureFile(fileName(files[0], ".glb"), triangle.f.glb(triangle.rest(triangle.attributes())));
    writeFixtureFile(fileName(files[1], ".glb"), rig.f.glb(rig.rest()));
    writeFixtureFile(fileName(files[2], ".glb"), underArmature.glb());
    writeFixtureFile(fileName(files[3], ".glb"), skinnedStripGlb(6, 3, 5));
    struct Case {
        std::string path;
        int32_t format;
        bool skinned;
    };
    std::vector<Case> cases = {{"data/Ombrin/bonhomme.glb", 4, true}};
    // Each of the four generated files is loaded in four formats, which with the game's model
    // makes 17 cases. Only the triangle has no skin.
    for (const std::string& f : files)
        for (int32_t format : {0, 1, 4, 5}) cases.push_back({fileName(f, ".glb"), format, f != "triangle"});

    for (const Case& c : cases) {
        const std::string what = c.path + " in format " + std::to_string(c.format);
        SkinOutputs out;
        // The reference load takes its vertex format from the scratch mesh, so the mesh is set up
        // for it first. The import gets the format as an argument instead.
        resetMesh(c.format);
        ASSERT_TRUE(loadGlbModel(c.path.c_str(), &out.skeleton, &out.bind, &out.clips, &out.names)) << what;
        // The scratch mesh is nobody's business of the model's import.
        const std::vector<float> scratch(scratchMesh.vertices.begin(), scratchMesh.vertices.end());
        // The model is imported only after the scratch mesh has been copied, so any change to that
        // mesh shows in the comparison below.
        GlbModel model;
        ASSERT_TRUE(importGlbModel(c.path.c_str(), c.format, model)) << what;
        ASSERT_EQ(scratchMesh.vertices.count, scratch.size()) << what;
        EXPECT_TRUE(sameBytes(scratchMesh.vertices.data, scratch.data(), 4 * scratch.size())) << what;
        // Guards against two empty results passing as equal.
        EXPECT_GT(model.mesh.indices.count, 0u) << what;
        EXPECT_EQ(model.skeleton.jointCount > 0, c.skinned) << what;
        expectSameAsRecordsLoad(model, out, what);
        releaseGlbModel(model);
        expectEmpty(model, what);
    }
}

// A file with animations but no skin gives an unskinned model; the animations are not read.
TEST(GlbModel, AnUnskinnedFileKeepsNoJointsOrClips) {
    TriangleFixture t;
    // The animation is complete and targets an existing node, so the missing skin is what keeps
    // its clips out of the model.
    const int in = t.f.add(std::vector<float>{0, 1}, 5126, "SCALAR", 1, ",\"min\":[0],\"max\":[1]");
    const int move = t.f.add(std::vector<float>{1, 0, 0, 3, 0, 0}, 5126, "VEC3", 3);
    const std::string path = fileName("animatedtriangle", ".glb");
    ASSERT_TRUE(writeFixtureFile(
        path, t.f.glb(t.rest(t.attributes()) + ",\"animations\":[{\"name\":\"go\",\"samplers\":[{\"input\":" +
                      std::to_string(in) + ",\"output\":" + std::to_string(move) +
                      "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"translation\"}}]}]")));
    GlbModel model;
    ASSERT_TRUE(importGlbModel(path.c_str(), 4, model));
    EXPECT_EQ(model.mesh.format, 4);
    // Three vertices of vertexStride(4) floats each, as the count is in floats.
    EXPECT_EQ(model.mesh.vertices.count, 3u * uint32_t(vertexStride(4)));
    EXPECT_EQ(model.skeleton.jointCount, 0u);
    EXPECT_EQ(model.skeleton.parents, nullptr);
    EXPECT_EQ(model.bindPose.frames, nullptr);
    EXPECT_EQ(model.clips.count, 0u);
    EXPECT_EQ(model.clipNames.count, 0u);
    releaseGlbModel(model);
}

// A refused import leaves the model empty, with whatever it held before given back (the leak
// checker sees the rest); releasing twice or an empty model does nothing.
TEST(GlbModel, ARefusedFileLeavesTheModelEmpty) {
    RigFixture rig;
    const std::string good = rig.f.json(rig.rest());
    const std::vector<uint8_t> valid = GltfFixture::glb(good, rig.f.paddedBin());
    // Makes a damaged file by replacing the first occurrence of a piece of the valid JSON and
    // wrapping it again with the same binary data. A piece that is not found fails the test, since
    // the case would otherwise be a valid file under a wrong name.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        const size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) s.replace(at, from.size(), to);
        return GltfFixture::glb(s, rig.f.paddedBin());
    };
    const std::string validPath = fileName("validrig", ".glb");
    ASSERT_TRUE(writeFixtureFile(validPath, valid));
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        int32_t format;
    };
    // The cases fail at different depths: in the JSON, in the skin's counts, in the primitive
    // after the skin, or through the requested format alone with bytes that are valid.
    std::vector<Case> cases = {
        // The skin fits and the primitive does not: refused after the skin was worked out.
        {"indexBeyondVertices", with("\"count\":3,\"type\":\"SCALAR\"", "\"count\":3,\"type\":\"VEC3\""), 4},
        {"jointCountMismatch", with("\"joints\":[1,2]", "\"joints\":[1]"), 4},
        {"notJson", with("{\"asset\"", "[\"asset\""), 4},
        {"formatBelow", valid, -1},
        {"formatPast", valid, kVertexFormatCount},
        {"twoFloatPositions", valid, 6},
        {"empty", {}, 4},
    };
    // Cuts the valid file at 1, 8, 15 and so on bytes. The first two end inside the 12-byte
    // header, later ones in the JSON or the binary data.
    for (size_t n = 1; n < valid.size(); n += 7)
        cases.push_back({"truncated" + std::to_string(n), std::vector<uint8_t>(valid.begin(), valid.begin() + n), 4});

    // One model serves all cases, so anything that an import or a release leaves behind is carried
    // into the next.
    GlbModel model;
    releaseGlbModel(model);
    expectEmpty(model, "never loaded");
    size_t refused = 0;
    for (const Case& c : cases) {
        // Fills the model before each attempt, so a refusal has something to give back. With an
        // empty model, an import that merely left its target alone would pass as well.
        ASSERT_TRUE(importGlbModel(validPath.c_str(), 4, model));
        ASSERT_EQ(model.skeleton.jointCount, 2u);
        const std::string path = fileName(c.name, ".glb");
        ASSERT_TRUE(writeFixtureFile(path, c.bytes));
        // Success is accepted only for the truncated files, and then the skeleton must be whole.
        // All other cases have to be refused.
        if (importGlbModel(path.c_str(), c.format, model)) {
            // A cut that falls in the padding after the data still holds the whole model.
            EXPECT_TRUE(c.name.rfind("truncated", 0) == 0) << c.name;
            EXPECT_EQ(model.skeleton.jointCount, 2u) << c.name;
        } else {
            refused++;
            expectEmpty(model, c.name);
        }
        releaseGlbModel(model);
        // The second release meets pointers already cleared by the first and must not free them
        // again.
        releaseGlbModel(model);
        expectEmpty(model, c.name);
    }
    // At most two cases may load: refused has to reach the number of cases less 2. This keeps the
    // tolerance for cuts in the padding from hiding a loader that accepts truncated files in
    // general.
    EXPECT_GT(refused, cases.size() - 3);
    // A file that cannot be opened ends like one that cannot be read: the import returns false and
    // the model stays empty.
    EXPECT_FALSE(importGlbModel("gltf_test_no_such_model.glb", 4, model));
    expectEmpty(model, "missing");
}

// A skin needs the caller's skeleton arrays and bind-pose frames: without them the file is
// refused with nothing written, instead of passing for an unskinned model.
TEST(GltfBadInput, ASkinWithoutItsStorageIsRefused) {
    RigFixture rig;
    const std::vector<uint8_t> skinned = rig.f.glb(rig.rest());
    TriangleFixture t;
    const std::vector<uint8_t> unskinned = t.f.glb(t.rest(t.attributes()));
    int32_t parents[kMaxSkeletonJoints];
    Matrix4 ibm[kMaxSkeletonJoints];
    Transform frames[kMaxSkeletonJoints];
    // The count of 77 and the joint count of 99 below are marks that no fixture here would
    // produce, so a write by the loader is noticed. noFrames carries the same mark but has nowhere
    // to put the frames.
    AnimationClip bind{0, 77, frames}, noFrames{0, 77, nullptr};
    struct Case {
        const char* name;
        Skeleton skeleton;
        // May be null, which is the case of a caller that passes no bind pose at all.
        AnimationClip* bind;
    } cases[] = {
        {"zeroed", {nullptr, nullptr, 99}, &bind},     {"noParents", {nullptr, ibm, 99}, &bind},
        {"noMatrices", {parents, nullptr, 99}, &bind}, {"noBindFrames", {parents, ibm, 99}, &noFrames},
        {"noBindPose", {parents, ibm, 99}, nullptr},
    };
    // Taken by reference because the loader gets the address of the case's skeleton and the checks
    // read that same object afterwards.
    for (Case& c : cases) {
        resetMesh(4);
        // One vertex filled with 42 stands for earlier content. The refusal must come before the
        // loader resizes or writes the mesh, so the size and the first value are checked after it.
        scratchMesh.vertices.resize(uint32_t(vertexStride(4)));
        for (float& f : scratchMesh.vertices) f = 42.0f;
        Array<AnimationClip> clips;
        Array<char*> names;
        EXPECT_FALSE(loadGlbBytes(c.name, skinned, &c.skeleton, c.bind, &clips, &names)) << c.name;
        EXPECT_EQ(scratchMesh.vertices.count, uint32_t(vertexStride(4))) << c.name;
        EXPECT_EQ(scratchMesh.vertices[0], 42.0f) << c.name;
        EXPECT_EQ(scratchMesh.indices.count, 0u) << c.name;
        EXPECT_EQ(c.skeleton.jointCount, 99u) << c.name;
        if (c.bind) {
            EXPECT_EQ(c.bind->frameCount, 77u) << c.name;
        }
        EXPECT_EQ(clips.count, 0u) << c.name;
        EXPECT_EQ(names.count, 0u) << c.name;
        // A file without a skin needs none of it.
        resetMesh(4);
        // The same incomplete storage is passed again with a file that has no skin, and the load
        // must succeed.
        EXPECT_TRUE(loadGlbBytes(std::string(c.name) + "Plain", unskinned, &c.skeleton, c.bind, &clips, &names));
        EXPECT_EQ(vertexCount(), 3u) << c.name;
        // Without a skin the skeleton is not written at all, not even set to zero joints: the mark
        // of 99 survives. A caller has to clear the count itself before the load.
        EXPECT_EQ(c.skeleton.jointCount, 99u) << c.name;
    }
}

}  // namespace
