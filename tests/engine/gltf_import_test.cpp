#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/bonhomme_expected.inc"
#include "engine/glb_outputs.h"
#include "engine/gltf.h"
#include "engine/gltf_fixtures.h"
#include "engine/gltf_test_support.h"
#include "engine/mesh.h"
#include "support/hostile_files.h"

namespace {

TEST(GltfImport, TriangleGlbFieldByField) {
    TriangleFixture t;
    resetMesh(4);
    ASSERT_TRUE(loadGlbBytes("triangle", t.f.glb(t.rest(t.attributes()))));
    ASSERT_EQ(vertexCount(), 3u);
    ASSERT_EQ(scratchMesh.indices.count, 3u);
    EXPECT_EQ(scratchMesh.indices[2], 2u);
    EXPECT_EQ(scratchMesh.format, 4);
    const float* v0 = vertex(0);
    const float* v1 = vertex(1);
    EXPECT_EQ(v1[0], 1.0f);
    EXPECT_EQ(v1[1], 0.0f);
    EXPECT_EQ(v0[3], 0.25f);  // texture coordinates: u, 1 - v
    EXPECT_EQ(v0[4], 0.25f);
    EXPECT_EQ(v0[5], 0.5f);  // colour: red, green, blue; alpha not stored
    EXPECT_EQ(v0[6], 0.25f);
    EXPECT_EQ(v0[7], 0.125f);
    EXPECT_EQ(v1[8 + 1], 1.0f);  // normals as stored
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(joint(0, k), -1);   // no JOINTS_0
        EXPECT_EQ(v0[15 + k], 0.0f);  // no WEIGHTS_0
    }

    // Same file, the mesh node translated by (1, 0, 0) and scaled by 2 (T + S p); format 1 has no colour.
    resetMesh(1);
    ASSERT_TRUE(loadGlbBytes("moved", t.f.glb(t.rest(t.attributes(),
                                                     "{\"mesh\":0,\"translation\":[1,0,0],"
                                                     "\"scale\":[2,2,2]}"))));
    EXPECT_EQ(vertex(0)[0], 1.0f);
    EXPECT_EQ(vertex(1)[0], 3.0f);
    EXPECT_EQ(vertex(0)[3], 0.25f);
    EXPECT_EQ(vertex(0)[5], 0.0f);  // normal slot follows texcoords in format 1
    EXPECT_EQ(vertex(0)[7], 1.0f);
}

TEST(GltfImport, DefaultsAndComponentTypes) {
    TriangleFixture t;
    std::vector<uint8_t> uv8 = {3, 4, 0, 0, 0, 0};
    std::vector<uint16_t> joints16 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::vector<uint8_t> w8 = {255, 0, 0, 0, 128, 128, 0, 0, 0, 0, 0, 0};
    int aUv = t.f.add(uv8, 5121, "VEC2", 2);
    int aJ = t.f.add(joints16, 5123, "VEC4", 4);
    int aW = t.f.add(w8, 5121, "VEC4", 4);
    const std::string attrs = "\"POSITION\":0,\"TEXCOORD_0\":" + std::to_string(aUv) +
                              ",\"JOINTS_0\":" + std::to_string(aJ) + ",\"WEIGHTS_0\":" + std::to_string(aW);
    resetMesh(4);
    ASSERT_TRUE(loadGlbBytes("types", t.f.glb(t.rest(attrs))));
    EXPECT_EQ(vertex(0)[3], 3.0f / 255.0f);  // normalised unsigned bytes
    EXPECT_EQ(vertex(0)[4], 1.0f - 4.0f / 255.0f);
    EXPECT_EQ(vertex(1)[5], 1.0f);  // no colour: white
    EXPECT_EQ(vertex(1)[7], 1.0f);
    EXPECT_NEAR(vertex(2)[10], 1.0f, 1e-6f);  // no normals: smooth normals of the triangle
    EXPECT_EQ(joint(1, 0), 5);
    EXPECT_EQ(joint(2, 3), 12);
    EXPECT_EQ(vertex(0)[15], 1.0f);
    EXPECT_EQ(vertex(0)[16], 0.0f);
    EXPECT_NEAR(vertex(1)[15], 0.5f, 1e-6f);
    EXPECT_NEAR(vertex(1)[16], 0.5f, 1e-6f);
    for (int k = 0; k < 4; k++) EXPECT_EQ(vertex(2)[15 + k], 0.0f);  // weights summing to 0 stay 0

    // No texture coordinates: (0, 0) without the flip; format 3 has positions only.
    resetMesh(4);
    ASSERT_TRUE(loadGlbBytes("nouv", t.f.glb(t.rest("\"POSITION\":0"))));
    EXPECT_EQ(vertex(2)[3], 0.0f);
    EXPECT_EQ(vertex(2)[4], 0.0f);
    resetMesh(3);
    ASSERT_TRUE(loadGlbBytes("posonly", t.f.glb(t.rest(t.attributes()))));
    EXPECT_EQ(scratchMesh.vertices.count, 9u);
}

TEST(GltfImport, OnlyTheFirstPrimitiveAndAMissingMeshChangeNothingElse) {
    TriangleFixture t;
    std::vector<float> far = {9, 9, 9, 9, 9, 9, 9, 9, 9};
    int aFar = t.f.add(far, 5126, "VEC3", 3);
    const std::string two =
        ",\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":" + std::to_string(t.idx) +
        "},{\"attributes\":{\"POSITION\":" + std::to_string(aFar) + "},\"indices\":" + std::to_string(t.idx) +
        "}]}],\"nodes\":[{\"mesh\":0}]";
    resetMesh(3);
    ASSERT_TRUE(loadGlbBytes("twoprims", t.f.glb(two)));
    EXPECT_EQ(vertex(1)[0], 1.0f);
    // No node with a mesh: true, and the mesh keeps what it held.
    ASSERT_TRUE(loadGlbBytes("nomesh", t.f.glb(",\"meshes\":[{\"primitives\":[]}],\"nodes\":[{}]")));
    EXPECT_EQ(vertexCount(), 3u);
    EXPECT_EQ(vertex(1)[0], 1.0f);
}

TEST(GltfImport, GltfWithExternalBuffer) {
    namespace fs = std::filesystem;
    TriangleFixture t;
    fs::create_directories("gltf_test_dir/a/b");
    ASSERT_TRUE(writeFixtureFile("gltf_test_dir/a/b/c.gltf", t.f.json(t.rest(t.attributes()), "c.bin")));
    ASSERT_TRUE(writeFixtureFile("gltf_test_dir/a/b/c.bin", t.f.paddedBin()));
    resetMesh(0);
    ASSERT_TRUE(loadGltfMesh("gltf_test_dir/a/b/c.gltf"));
    ASSERT_EQ(vertexCount(), 3u);
    EXPECT_EQ(vertex(2)[1], 1.0f);
    EXPECT_EQ(vertex(0)[5], 0.5f);

    // Failures leave the mesh as it was.
    struct Case {
        const char* name;
        std::string json;
    } cases[] = {
        {"nobin", t.f.json(t.rest(t.attributes()), "missing.bin")},
        {"nouri", t.f.json(t.rest(t.attributes()))},
        {"longuri", t.f.json(t.rest(t.attributes()), std::string(1020, 'x'))},
        {"broken", "{\"asset\":"},
    };
    for (const Case& c : cases) {
        std::string path = std::string("gltf_test_dir/a/b/") + c.name + ".gltf";
        ASSERT_TRUE(writeFixtureFile(path, c.json));
        EXPECT_FALSE(loadGltfMesh(path.c_str())) << c.name;
        EXPECT_EQ(vertexCount(), 3u);
        EXPECT_EQ(vertex(2)[1], 1.0f);
    }
    EXPECT_FALSE(loadGltfMesh("gltf_test_dir/none.gltf"));
}

// The buffer's name comes from the file: one that leaves the model's folder or that Windows
// opens as a device is not read, even where a readable buffer lies under that name (on the host,
// where a device's name is an ordinary file). Its twins beside them load.
TEST(GltfImport, ExternalBufferStaysBesideTheModel) {
    namespace fs = std::filesystem;
    TriangleFixture t;
    fs::create_directories("gltf_buffer_dir/a/b/c");
    const auto bin = t.f.paddedBin();
    struct Row {
        std::string uri;
        std::string file;  // where a buffer is written, under gltf_buffer_dir/a/b/
        bool loads;
    };
    std::vector<Row> rows = {
        {"c/../t.bin", "t.bin", true},        {"../t.bin", "../t.bin", false},
        {"c/../../t.bin", "../t.bin", false}, {"../../../gltf_buffer_dir/a/b/t.bin", "t.bin", false},
        {"c/t.bin", "c/t.bin", true},         {"c/t.bin ", "c/t.bin", false},
        {"AUXX .bin", "AUXX .bin", true},
    };
#ifndef _WIN32
    rows.push_back({"AUX .bin", "AUX .bin", false});
    rows.push_back({"com1 .x.bin", "com1 .x.bin", false});
#endif
    for (const Row& r : rows) {
        ASSERT_TRUE(writeFixtureFile("gltf_buffer_dir/a/b/" + r.file, bin)) << r.file;
        ASSERT_TRUE(writeFixtureFile("gltf_buffer_dir/a/b/m.gltf", t.f.json(t.rest(t.attributes()), r.uri)));
        resetMesh(0);
        EXPECT_EQ(loadGltfMesh("gltf_buffer_dir/a/b/m.gltf"), r.loads) << r.uri;
        EXPECT_EQ(vertexCount(), r.loads ? 3u : 0u) << r.uri;
        std::remove(("gltf_buffer_dir/a/b/" + r.file).c_str());
    }
}

TEST(GltfSkin, TwoJointSkeletonBindPoseAndClips) {
    RigFixture rig;
    // Sampler 0: 11 keys over 0..1 (rotation of joint 1); sampler 1: 21 keys (translation of joint 0).
    std::vector<float> t11, t21, rot, tr;
    for (int k = 0; k < 11; k++) t11.push_back(float(k) / 10.0f);
    for (int k = 0; k < 21; k++) t21.push_back(float(k) / 20.0f);
    for (int k = 0; k < 11; k++) {
        float a = 0.05f * float(k);
        rot.insert(rot.end(), {0, 0, std::sin(a), std::cos(a)});
    }
    for (int k = 0; k < 21; k++) tr.insert(tr.end(), {float(k), 1, 0});
    int in11 = rig.times(t11), in21 = rig.times(t21);
    int outRot = rig.f.add(rot, 5126, "VEC4", 4), outTr = rig.f.add(tr, 5126, "VEC3", 3);
    std::vector<float> one = {0}, scale1 = {2, 2, 2};
    int inOne = rig.times(one), outScale = rig.f.add(scale1, 5126, "VEC3", 3);
    rig.animations = "{\"name\":\"wave\",\"samplers\":[{\"input\":" + std::to_string(in11) +
                     ",\"output\":" + std::to_string(outRot) +
                     ",\"interpolation\":\"STEP\"},{\"input\":" + std::to_string(in21) +
                     ",\"output\":" + std::to_string(outTr) +
                     "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":2,\"path\":\"rotation\"}},"
                     "{\"sampler\":1,\"target\":{\"node\":1,\"path\":\"translation\"}},"
                     "{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"rotation\"}},"
                     "{\"sampler\":1,\"target\":{\"node\":1,\"path\":\"weights\"}}]},"
                     "{\"samplers\":[{\"input\":" +
                     std::to_string(inOne) + ",\"output\":" + std::to_string(outScale) +
                     "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":2,\"path\":\"scale\"}}]},"
                     "{\"name\":\"empty\"}";

    SkinOutputs out;
    out.clips.push(AnimationClip{5.0f, 0, nullptr});  // an earlier clip stays first
    resetMesh(4);
    ASSERT_TRUE(out.load("rig", rig.f.glb(rig.rest())));
    ASSERT_EQ(out.skeleton.jointCount, 2u);
    EXPECT_EQ(out.parents[0], -1);
    EXPECT_EQ(out.parents[1], 0);
    EXPECT_EQ(out.ibm[1].m[13], -3.0f);
    EXPECT_EQ(out.bind.frameCount, 1u);
    EXPECT_EQ(out.bind.frameRate, 1.0f);
    EXPECT_EQ(out.bindFrames[1].position.y, 2.0f);
    EXPECT_EQ(joint(2, 0), 0);  // joint 7 does not exist: clamped to 0
    EXPECT_EQ(joint(1, 0), 1);

    ASSERT_EQ(out.clips.count, 4u);
    EXPECT_EQ(out.clips[0].frameRate, 5.0f);
    ASSERT_EQ(out.names.count, 3u);
    EXPECT_STREQ(out.names[0], "wave");
    EXPECT_EQ(out.names[1], nullptr);
    EXPECT_STREQ(out.names[2], "empty");

    const AnimationClip& wave = out.clips[1];
    // Frames on every key, twelve to each 0.05 s step: a STEP change takes at most 1/240 s.
    ASSERT_EQ(wave.frameCount, 241u);
    EXPECT_NEAR(wave.frameRate, 240.0f, 1e-3f);
    for (uint32_t f = 0; f < 241; f++) {
        // The 21-key channel lands key by key, and in between.
        EXPECT_NEAR(out.frame(1, f, 0).position.x, float(f) / 12, 1e-5f);
        // The 11-key STEP channel holds key k (half-angle 0.05 k at time k / 10) until the next.
        const float angle = 0.05f * float(f / 24);
        EXPECT_NEAR(out.frame(1, f, 1).rotation.z, std::sin(angle), 1e-6f) << f;
        EXPECT_EQ(out.frame(1, f, 1).position.y, 2.0f);  // untouched channels keep the bind pose
    }
    const AnimationClip& grow = out.clips[2];  // a single-key output: every frame the same
    EXPECT_EQ(grow.frameCount, 1u);
    EXPECT_EQ(grow.frameRate, 1.0f);
    EXPECT_EQ(out.frame(2, 0, 1).scale.x, 2.0f);
    const AnimationClip& empty = out.clips[3];  // no samplers: the bind pose, held
    EXPECT_EQ(empty.frameCount, 1u);
    EXPECT_EQ(out.frame(3, 0, 1).position.y, 2.0f);
}

TEST(GltfSkin, TwoJointStripWithOneClip) {
    // One quad: rows 0 and 1, the second row on joint 1 (0.75) and joint 0 (0.25).
    SkinOutputs out;
    resetMesh(4);
    ASSERT_TRUE(out.load("twojoint", skinnedStripGlb(1, 2, 3)));
    ASSERT_EQ(vertexCount(), 4u);
    ASSERT_EQ(scratchMesh.indices.count, 6u);
    const uint32_t wantIndices[] = {0, 1, 2, 1, 3, 2};
    for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(scratchMesh.indices[i], wantIndices[i]);
    EXPECT_EQ(vertex(3)[0], 1.0f);
    EXPECT_EQ(vertex(3)[1], 1.0f);
    EXPECT_EQ(vertex(3)[4], 0.5f);  // v = 1 / 2, flipped
    EXPECT_EQ(vertex(3)[10], 1.0f);
    EXPECT_EQ(joint(3, 0), 1);
    EXPECT_EQ(joint(3, 1), 0);
    EXPECT_EQ(joint(0, 0), 0);
    EXPECT_EQ(vertex(3)[15], 0.75f);
    EXPECT_EQ(vertex(3)[16], 0.25f);
    ASSERT_EQ(out.skeleton.jointCount, 2u);
    EXPECT_EQ(out.parents[1], 0);
    EXPECT_EQ(out.ibm[1].m[13], -1.0f);
    EXPECT_EQ(out.bindFrames[1].position.y, 1.0f);
    ASSERT_EQ(out.clips.count, 1u);
    EXPECT_EQ(out.clips[0].frameCount, 31u);  // 0 to 1 s at 30 frames a second
    EXPECT_NEAR(out.clips[0].frameRate, 30.0f, 1e-4f);
    EXPECT_STREQ(out.names[0], "bend");
    EXPECT_NEAR(out.at(0, 1.0f, 1).rotation.z, std::sin(0.25f), 1e-6f);
    EXPECT_NEAR(out.at(0, 0.5f, 0).rotation.w, std::cos(0.125f), 1e-6f);
}

TEST(GltfSkin, ResamplingBetweenKeysAndFrameRate) {
    RigFixture rig;
    // Keys on a grid of 1/24 s over 1..2 s in a sampler that no channel uses, which times nothing:
    // frames from 0 (the file's clock) to 2 s, 30 a second; the translation channel (1 -> 0,
    // 2 -> 10) holds its first key until 1 s and is sampled at each frame after.
    std::vector<float> longKeys = {1, 1 + 1 / 24.0f, 1 + 2 / 24.0f, 2}, shortKeys = {1, 2};
    std::vector<float> shortValues = {0, 0, 0, 10, 0, 0}, longValues = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    int inLong = rig.times(longKeys), inShort = rig.times(shortKeys);
    int outLong = rig.f.add(longValues, 5126, "VEC3", 3), outShort = rig.f.add(shortValues, 5126, "VEC3", 3);
    rig.animations = "{\"samplers\":[{\"input\":" + std::to_string(inLong) + ",\"output\":" + std::to_string(outLong) +
                     "},{\"input\":" + std::to_string(inShort) + ",\"output\":" + std::to_string(outShort) +
                     "}],\"channels\":[{\"sampler\":1,\"target\":{\"node\":2,\"path\":\"translation\"}}]}";
    SkinOutputs out;
    resetMesh(4);
    ASSERT_TRUE(out.load("resample", rig.f.glb(rig.rest())));
    ASSERT_EQ(out.clips.count, 1u);
    EXPECT_NEAR(out.clips[0].frameRate, 30.0f, 1e-2f);
    ASSERT_EQ(out.clips[0].frameCount, 61u);
    for (uint32_t f = 0; f < 61; f++)
        EXPECT_NEAR(out.frame(0, f, 1).position.x, f < 30 ? 0.0f : 10.0f * float(f - 30) / 30.0f, 1e-4f) << f;
}

TEST(GltfSkin, NamesBlockStartsAtTheFirstNamedClip) {
    RigFixture rig;
    std::vector<float> keys = {0, 1}, moves = {1, 0, 0, 3, 0, 0};
    const std::string sampler = "{\"samplers\":[{\"input\":" + std::to_string(rig.times(keys)) +
                                ",\"output\":" + std::to_string(rig.f.add(moves, 5126, "VEC3", 3)) +
                                "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"translation\"}}]";
    rig.animations = sampler + "}," + sampler + ",\"name\":\"second\"}";
    SkinOutputs out;
    resetMesh(4);
    ASSERT_TRUE(out.load("names", rig.f.glb(rig.rest())));
    ASSERT_EQ(out.names.count, 2u);
    EXPECT_EQ(out.names[0], nullptr);
    EXPECT_STREQ(out.names[1], "second");
    // Releasing must give back the block that starts at entry 1 (LeakSanitizer checks it).
    releaseGltfNames(out.names);
    EXPECT_EQ(out.names.count, 0u);
    EXPECT_EQ(out.names.data, nullptr);
}

// Node 3 becomes an armature (with the given members after its children) holding the mesh node
// and the root joint; one clip moves the root joint from (1, 0, 0) to (3, 0, 0) in a second.
void underArmature(RigFixture& rig, const std::string& armature) {
    rig.nodes =
        "{\"mesh\":0,\"skin\":0},{\"children\":[2],\"translation\":[1,0,0]},{\"translation\":[0,2,0]},"
        "{\"children\":[0,1]" +
        armature + "}";
    std::vector<float> keys = {0, 1}, moves = {1, 0, 0, 3, 0, 0};
    int in = rig.times(keys), outT = rig.f.add(moves, 5126, "VEC3", 3);
    rig.animations = "{\"samplers\":[{\"input\":" + std::to_string(in) + ",\"output\":" + std::to_string(outT) +
                     "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"translation\"}}]}";
}

TEST(GltfSkin, RootJointUnderARotatedArmature) {
    RigFixture rig;
    const float h = std::sqrt(0.5f);
    // The armature turned 90 degrees about z.
    underArmature(rig, ",\"rotation\":[0,0," + std::to_string(h) + "," + std::to_string(h) + "]");
    SkinOutputs out;
    resetMesh(4);
    ASSERT_TRUE(out.load("armature", rig.f.glb(rig.rest())));
    // Bind pose of the root joint: the armature's turn applied, (1, 0, 0) -> (0, 1, 0).
    EXPECT_NEAR(out.bindFrames[0].position.x, 0.0f, 1e-5f);
    EXPECT_NEAR(out.bindFrames[0].position.y, 1.0f, 1e-5f);
    EXPECT_NEAR(out.bindFrames[0].rotation.z, h, 1e-5f);
    EXPECT_EQ(out.bindFrames[1].position.y, 2.0f);  // the child stays local
    // The mesh is converted with the armature's transform: (1, 0, 0) -> (0, 1, 0).
    EXPECT_NEAR(vertex(1)[0], 0.0f, 1e-5f);
    EXPECT_NEAR(vertex(1)[1], 1.0f, 1e-5f);
    // Inverse bind matrices times the inverse of the armature: joint 0's translation (0, -1, 0)
    // now follows a -90 degree turn, so its x column is (0, -1, 0).
    EXPECT_NEAR(out.ibm[0].m[1], -1.0f, 1e-5f);
    EXPECT_NEAR(out.ibm[0].m[13], -1.0f, 1e-5f);
    // Clip frames of the root include the turn.
    ASSERT_EQ(out.clips.count, 1u);
    EXPECT_NEAR(out.at(0, 1.0f, 0).position.y, 3.0f, 1e-5f);
    EXPECT_NEAR(out.at(0, 1.0f, 0).position.x, 0.0f, 1e-5f);
    EXPECT_NEAR(out.frame(0, 0, 0).rotation.w, h, 1e-5f);

    // The file's inverse bind matrix for joint 0 is a plain (0, -1, 0) shift, so in the bind pose
    // joint 0 gives T(0, 1, 0) R90 T(0, -1, 0) R-90 = a shift by (1, 1, 0).
    Matrix4 joints[2];
    Skeleton::computeJointMatrices(out.skeleton, out.bindFrames, joints);
    const float shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1};
    for (int i = 0; i < 16; i++) EXPECT_NEAR(joints[0].m[i], shift[i], 1e-5f) << i;
}

// Every frame of a root joint carries the armature above it whole: its turn, its scale (on the
// joint's position and its scale) and its shift. The child joint stays local.
TEST(GltfSkin, ClipRootJointsCarryTheWholeArmature) {
    const float h = std::sqrt(0.5f);
    const std::string turn = ",\"rotation\":[0,0," + std::to_string(h) + "," + std::to_string(h) + "]";
    struct Row {
        std::string armature;  // the armature node's transform
        Vector3 first, last;   // the root joint's position in the clip's two frames: keys (1, 0, 0), (3, 0, 0)
        float scale;
    } rows[] = {
        {turn, {0, 1, 0}, {0, 3, 0}, 1},
        {turn + ",\"scale\":[2,2,2]", {0, 2, 0}, {0, 6, 0}, 2},
        {turn + ",\"scale\":[2,2,2],\"translation\":[5,0,0]", {5, 2, 0}, {5, 6, 0}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.armature);
        RigFixture rig;
        underArmature(rig, row.armature);
        SkinOutputs out;
        resetMesh(4);
        ASSERT_TRUE(out.load("armatureWhole", rig.f.glb(rig.rest())));
        ASSERT_EQ(out.clips.count, 1u);
        const Vector3 want[2] = {row.first, row.last};
        for (uint32_t f = 0; f < 2; f++) {
            const Transform& root = out.at(0, float(f), 0);
            EXPECT_NEAR(root.position.x, want[f].x, 1e-4f) << "frame " << f;
            EXPECT_NEAR(root.position.y, want[f].y, 1e-4f) << "frame " << f;
            EXPECT_NEAR(root.position.z, want[f].z, 1e-4f) << "frame " << f;
            EXPECT_NEAR(root.scale.x, row.scale, 1e-4f);
            EXPECT_NEAR(root.scale.y, row.scale, 1e-4f);
            EXPECT_NEAR(root.scale.z, row.scale, 1e-4f);
            EXPECT_NEAR(root.rotation.z, h, 1e-4f);
            EXPECT_NEAR(root.rotation.w, h, 1e-4f);
            const Transform& child = out.at(0, float(f), 1);
            EXPECT_EQ(child.position.y, 2.0f);
            EXPECT_EQ(child.scale.x, 1.0f);
        }
    }
}

TEST(GltfSkin, WithoutSkeletonOnlyTheMeshLoads) {
    RigFixture rig;
    std::vector<float> keys = {0, 1}, moves = {1, 0, 0, 3, 0, 0};
    int in = rig.times(keys), outT = rig.f.add(moves, 5126, "VEC3", 3);
    rig.animations = "{\"samplers\":[{\"input\":" + std::to_string(in) + ",\"output\":" + std::to_string(outT) +
                     "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"translation\"}}]}";
    const std::string path = fileName("meshonly", ".glb");
    ASSERT_TRUE(writeFixtureFile(path, rig.f.glb(rig.rest())));
    resetMesh(4);
    ASSERT_TRUE(loadMesh(path.c_str()));
    EXPECT_EQ(vertexCount(), 3u);
    EXPECT_EQ(joint(2, 0), 7);  // no skeleton: joints are data as stored
}

// Every size, offset, index and count of the container, broken one at a time.
TEST(GltfBadInput, RefusedWithOutputsUntouched) {
    RigFixture rig;
    const std::string good = rig.rest();
    auto with = [&](const std::string& from, const std::string& to) {
        std::string s = rig.f.json(good);
        size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) s.replace(at, from.size(), to);
        return GltfFixture::glb(s, rig.f.paddedBin());
    };
    const std::string ibm = std::to_string(rig.ibm);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"viewPastBuffer", with("\"byteOffset\":0,\"byteLength\":36", "\"byteOffset\":0,\"byteLength\":9999")},
        {"viewOffsetPastBuffer",
         with("\"byteOffset\":0,\"byteLength\":36", "\"byteOffset\":4294967295,\"byteLength\":36")},
        {"accessorCountPastView", with("\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"",
                                       "\"componentType\":5126,\"count\":4000000000,\"type\":\"VEC3\"")},
        {"accessorOffsetPastView", with("{\"bufferView\":0,", "{\"bufferView\":0,\"byteOffset\":4294967290,")},
        {"strideOverflow",
         with("\"byteOffset\":0,\"byteLength\":36", "\"byteOffset\":0,\"byteLength\":36,\"byteStride\":4000000000")},
        {"accessorIndexPastAccessors", with("\"POSITION\":0", "\"POSITION\":77")},
        {"negativeAccessor", with("\"POSITION\":0", "\"POSITION\":-5")},
        {"indexBeyondVertices", with("\"count\":3,\"type\":\"SCALAR\"", "\"count\":3,\"type\":\"VEC3\"")},
        {"indexCountNotTriangles", with("\"componentType\":5121,\"count\":3,\"type\":\"SCALAR\"",
                                        "\"componentType\":5121,\"count\":2,\"type\":\"SCALAR\"")},
        {"floatIndices", with("\"componentType\":5121,\"count\":3,\"type\":\"SCALAR\"",
                              "\"componentType\":5126,\"count\":3,\"type\":\"SCALAR\"")},
        {"tooManyJoints", with("\"joints\":[1,2]", "\"joints\":[1,2,1,2,1,2,1,2,1]")},
        {"jointCountMismatch", with("\"joints\":[1,2]", "\"joints\":[1]")},
        {"jointNodePastNodes", with("\"joints\":[1,2]", "\"joints\":[1,20]")},
        {"ibmPastAccessors", with("\"inverseBindMatrices\":" + ibm, "\"inverseBindMatrices\":99")},
        {"ibmPastView", with("\"count\":2,\"type\":\"MAT4\"", "\"count\":3,\"type\":\"MAT4\"")},
        {"bufferViewIndexPastViews", with("{\"bufferView\":0,", "{\"bufferView\":40,")},
        {"wrongType", with("\"mesh\":0", "\"mesh\":\"0\"")},
    };
    const std::vector<uint8_t> valid = rig.f.glb(good);
    std::vector<uint8_t> longJson = valid;
    uint32_t huge = 0xFFFFFFF0u;
    std::memcpy(longJson.data() + 12, &huge, 4);
    std::vector<uint8_t> pastEnd = valid;
    uint32_t over = uint32_t(valid.size() - 27);
    std::memcpy(pastEnd.data() + 12, &over, 4);

    SkinOutputs out;
    for (const Case& c : cases) {
        resetMesh(4);
        out.skeleton.jointCount = 99;
        EXPECT_FALSE(out.load(c.name, c.bytes)) << c.name;
        EXPECT_EQ(scratchMesh.vertices.count, 0u) << c.name;
        EXPECT_EQ(out.skeleton.jointCount, 99u) << c.name;
        EXPECT_EQ(out.clips.count, 0u) << c.name;
    }
    for (const auto& bytes :
         {longJson, pastEnd, std::vector<uint8_t>(valid.begin(), valid.begin() + 27), std::vector<uint8_t>()}) {
        resetMesh(4);
        EXPECT_FALSE(out.load("container", bytes));
        EXPECT_EQ(scratchMesh.vertices.count, 0u);
    }
    EXPECT_FALSE(loadGlbModel("gltf_test_missing.glb", nullptr, nullptr, nullptr, nullptr));
    resetMesh(4);
    EXPECT_TRUE(out.load("valid", valid));  // the unbroken file does load
    EXPECT_EQ(out.skeleton.jointCount, 2u);
}

// An accessor without a type has no element size, so no count could outgrow its view; many
// clips may each stay under the frame limit and still add up to gigabytes.
TEST(GltfBadInput, CountsAreBoundedByTheBytesPresentAndClipsByOneBudget) {
    auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    SkinOutputs out;
    resetMesh(4);
    EXPECT_FALSE(out.load("untyped_indices", bytes(hostile::glbUntypedIndices(60000000))));
    EXPECT_EQ(scratchMesh.indices.count, 0u);
    RigFixture rig;
    rig.f.accessors += ",{\"bufferView\":0,\"componentType\":5126,\"count\":536870912}";
    rig.pos = rig.f.accessorCount++;
    EXPECT_FALSE(out.load("untyped_positions", rig.f.glb(rig.rest())));
    EXPECT_EQ(scratchMesh.vertices.count, 0u);

    const uint32_t clips = 40, keys = 65536;
    ASSERT_TRUE(out.load("many_long_clips", bytes(hostile::glbManyLongClips(clips, keys))));
    ASSERT_EQ(out.clips.count, clips);
    uint64_t transforms = 0;
    for (const AnimationClip& clip : out.clips) transforms += uint64_t(clip.frameCount) * out.skeleton.jointCount;
    EXPECT_LE(transforms, (uint64_t(1) << 21) + clips * out.skeleton.jointCount);
    // The first clips within the budget are resampled whole; the rest keep the bind pose.
    EXPECT_EQ(out.clips[0].frameCount, keys);
    EXPECT_EQ(out.clips[clips - 1].frameCount, 1u);
}

TEST(GltfBadInput, BrokenAnimationsGiveDefinedClips) {
    RigFixture rig;
    std::vector<float> keys = {0, 0}, moves = {1, 0, 0, 3, 0, 0};
    int in = rig.times(keys), outT = rig.f.add(moves, 5126, "VEC3", 3);
    const std::string s =
        "\"samplers\":[{\"input\":" + std::to_string(in) + ",\"output\":" + std::to_string(outT) + "}";
    rig.animations =
        "{" + s +
        "],\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"translation\"}}]},"  // equal keys
        "{" +
        s +
        "],\"channels\":[{\"sampler\":5,\"target\":{\"node\":1,\"path\":\"translation\"}},"  // no sampler 5
        "{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"rotation\"}}]},"  // output too short for rotations
        "{\"samplers\":[{\"input\":99,\"output\":0}],\"channels\":[]}";     // input past the accessors
    SkinOutputs out;
    resetMesh(4);
    ASSERT_TRUE(out.load("badclips", rig.f.glb(rig.rest())));
    ASSERT_EQ(out.clips.count, 3u);
    EXPECT_EQ(out.clips[0].frameRate, 1.0f);  // keys with no time between them: one frame
    EXPECT_EQ(out.clips[0].frameCount, 1u);
    EXPECT_EQ(out.frame(0, 0, 0).position.x, 3.0f);  // the later of two keys at one time
    EXPECT_EQ(out.frame(1, 0, 0).position.y, 1.0f);  // nothing applied: bind pose
    EXPECT_EQ(out.frame(1, 0, 0).rotation.w, 1.0f);
    EXPECT_EQ(out.clips[2].frameCount, 1u);
    // Sampling each clip anywhere stays inside it.
    Transform pose[2];
    for (const AnimationClip& c : out.clips)
        for (float t : {-1.0f, 0.0f, 0.5f, 7.0f}) {
            AnimationClip::sample(c, out.skeleton, pose, t, 1);
            AnimationClip::sample(c, out.skeleton, pose, t, 0);
        }
}

// A skin with no joints in a file with no nodes: an empty skeleton, and a clip that holds it.
TEST(GltfBadInput, ASkinInAFileWithoutNodes) {
    SkinOutputs out;
    resetMesh(4);
    ASSERT_TRUE(out.load("no_nodes", jsonOnlyGlb("{\"asset\":{\"version\":\"2.0\"},\"skins\":[{\"joints\":[]}],"
                                                 "\"animations\":[{\"samplers\":[],\"channels\":[]}]}")));
    EXPECT_EQ(out.skeleton.jointCount, 0u);
    ASSERT_EQ(out.clips.count, 1u);
    EXPECT_EQ(out.clips[0].frameCount, 1u);
}

TEST(GltfBadInput, EveryTruncationOfASkinnedGlb) {
    const std::vector<uint8_t> full = skinnedStripGlb(3, 3, 4);
    SkinOutputs out;
    for (size_t n = 0; n <= full.size(); n++) {
        resetMesh(4);
        out.load("truncated", std::vector<uint8_t>(full.begin(), full.begin() + long(n)));
        out.releaseClips();
    }
    resetMesh(4);
    ASSERT_TRUE(out.load("strip", full));
    EXPECT_EQ(out.skeleton.jointCount, 3u);
    EXPECT_EQ(vertexCount(), 8u);
    EXPECT_EQ(out.clips[0].frameCount, 31u);  // keys a third of a second apart, 30 frames a second
    EXPECT_STREQ(out.names[0], "bend");
}

TEST(GltfBadInput, ChangedBytesCrashNothing) {
    // Single-byte changes all over a skinned file: numbers in the JSON become other numbers or
    // broken text, chunk lengths and binary data change. Each changed file loads whole or is
    // refused with every output as it was.
    const std::vector<uint8_t> full = skinnedStripGlb(2, 3, 3);
    const uint8_t replacements[] = {'0', '9', '-', '"', '[', 0, 0xFF, '7', '.', 'e'};
    uint32_t seed = 12345;
    SkinOutputs out;
    const std::vector<float> markVertices(size_t(vertexStride(4)), 7.0f);
    int loaded = 0, refused = 0;
    for (int round = 0; round < 1000; round++) {
        seed = seed * 1664525u + 1013904223u;
        std::vector<uint8_t> bytes = full;
        const size_t at = (seed >> 8) % bytes.size();
        bytes[at] = replacements[(seed >> 4) % sizeof(replacements)];
        SCOPED_TRACE("byte " + std::to_string(at) + " = " + std::to_string(bytes[at]));
        resetMesh(4);
        scratchMesh.vertices.resize(uint32_t(markVertices.size()));
        std::memcpy(scratchMesh.vertices.data, markVertices.data(), markVertices.size() * 4);
        scratchMesh.indices.resize(3);
        for (uint32_t& i : scratchMesh.indices) i = 0;
        std::memset(out.parents, 0x5A, sizeof(out.parents));
        std::memset(out.ibm, 0x5A, sizeof(out.ibm));
        std::memset(out.bindFrames, 0x5A, sizeof(out.bindFrames));
        out.skeleton.jointCount = 99;
        out.bind.frameCount = 99;

        const bool ok = out.load("changed", bytes);
        const bool meshKept = scratchMesh.vertices.count == markVertices.size() &&
                              std::memcmp(scratchMesh.vertices.data, markVertices.data(), markVertices.size() * 4) == 0;
        if (!ok) {
            refused++;
            EXPECT_TRUE(meshKept);
            EXPECT_EQ(scratchMesh.indices.count, 3u);
            EXPECT_EQ(out.skeleton.jointCount, 99u);
            EXPECT_EQ(out.bind.frameCount, 99u);
            EXPECT_EQ(out.parents[0], 0x5A5A5A5A);
            EXPECT_EQ(out.clips.count, 0u);
            EXPECT_EQ(out.names.count, 0u);
            continue;
        }
        loaded++;
        for (uint32_t i : scratchMesh.indices) ASSERT_LT(i, vertexCount());
        if (out.skeleton.jointCount != 99) {
            const uint32_t joints = out.skeleton.jointCount;
            ASSERT_LE(joints, kMaxSkeletonJoints);
            EXPECT_EQ(out.bind.frameCount, 1u);
            for (uint32_t j = 0; j < joints; j++) {
                EXPECT_GE(out.parents[j], -1);
                EXPECT_LT(out.parents[j], int32_t(j));  // parents come first
            }
            // A file whose mesh node is gone still has its skin; the mesh then stays as it was.
            for (uint32_t v = 0; !meshKept && v < vertexCount(); v++)
                for (int k = 0; k < 4; k++) {
                    ASSERT_GE(joint(v, k), 0);
                    ASSERT_LT(uint32_t(joint(v, k)), joints);
                }
            EXPECT_EQ(out.names.count, out.clips.count);
            for (const AnimationClip& c : out.clips) {
                EXPECT_GE(c.frameCount, 1u);
                EXPECT_NE(c.frames, nullptr);
            }
        }
        out.releaseClips();
    }
    // The changes reach both outcomes.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(refused, 100);
}

// ---- The game's own model loads as it always has ----------------------------------------------

// Every float of the model's vertices, skeleton, bind pose and clips, in one flat list.
std::vector<float> bonhommeImport(SkinOutputs& out) {
    std::vector<float> all;
    auto put = [&](const void* p, size_t floats) {
        const float* f = static_cast<const float*>(p);
        all.insert(all.end(), f, f + floats);
    };
    put(scratchMesh.vertices.data, scratchMesh.vertices.count);
    for (uint32_t i : scratchMesh.indices) all.push_back(float(i));
    all.push_back(float(out.skeleton.jointCount));
    for (uint32_t j = 0; j < out.skeleton.jointCount; j++) all.push_back(float(out.parents[j]));
    put(out.ibm, 16 * out.skeleton.jointCount);
    put(out.bindFrames, 10 * out.skeleton.jointCount);
    for (const AnimationClip& c : out.clips) {
        all.push_back(c.frameRate);
        all.push_back(float(c.frameCount));
        put(c.frames, size_t(10) * c.frameCount * out.skeleton.jointCount);
    }
    return all;
}

TEST(GltfRegression, BonhommeLoadsAsRecorded) {
    SkinOutputs out;
    resetMesh(4);
    ASSERT_TRUE(loadGlbModel("data/Ombrin/bonhomme.glb", &out.skeleton, &out.bind, &out.clips, &out.names));
    const std::vector<float> got = bonhommeImport(out);
    if (const char* record = std::getenv("OMBRIN_RECORD_BONHOMME")) {
        // Tooling: writes the table this test compares with, from the importer as it stands.
        FILE* f = std::fopen(record, "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "// Recorded from the importer before its glTF transform and clip-timing changes.\n");
        std::fprintf(f, "static const float kBonhommeExpected[] = {\n");
        for (size_t i = 0; i < got.size(); i++) std::fprintf(f, "%a,%s", double(got[i]), i % 6 == 5 ? "\n" : " ");
        std::fprintf(f, "};\n");
        std::fclose(f);
    }
    ASSERT_EQ(out.clips.count, 2u);
    EXPECT_STREQ(out.names[0], "wave");
    EXPECT_STREQ(out.names[1], "cheer");
    // The mesh, skeleton and bind pose as recorded; each clip's frames now come a whole number of
    // times as often, the recorded ones among them at the keys, where the poses stay as they were.
    const size_t jointFloats = 10 * out.skeleton.jointCount;
    size_t at = 0, want = 0;
    const size_t recorded = sizeof(kBonhommeExpected) / sizeof(float);
    const size_t fixed = got.size() - [&] {
        size_t clipFloats = 0;
        for (const AnimationClip& c : out.clips) clipFloats += 2 + c.frameCount * jointFloats;
        return clipFloats;
    }();
    for (; at < fixed && want < recorded; at++, want++) EXPECT_EQ(got[at], kBonhommeExpected[want]) << "float " << at;
    for (const AnimationClip& c : out.clips) {
        ASSERT_LT(want + 2, recorded);
        const float oldRate = kBonhommeExpected[want], oldFrames = kBonhommeExpected[want + 1];
        const uint32_t every = uint32_t(std::lround(c.frameRate / oldRate));
        EXPECT_GE(every, 1u);
        EXPECT_NEAR(c.frameRate, oldRate * float(every), 1e-3f);
        ASSERT_EQ(c.frameCount - 1, (uint32_t(oldFrames) - 1) * every);
        at += 2, want += 2;
        for (uint32_t k = 0; k < uint32_t(oldFrames); k++, want += jointFloats)
            for (size_t i = 0; i < jointFloats; i++)
                EXPECT_EQ(got[at + k * every * jointFloats + i], kBonhommeExpected[want + i])
                    << "recorded frame " << k << ", float " << i;
        at += c.frameCount * jointFloats;
    }
    EXPECT_EQ(at, got.size());
    EXPECT_EQ(want, recorded);
}

// ---- Models as glTF defines them, against positions worked out by hand ------------------------

TEST(GltfAsDefined, SkinnedPositionsInBindPoseAndClips) {
    const float h = std::sqrt(0.5f);
    const std::string quarterTurn = "[0,0," + std::to_string(h) + "," + std::to_string(h) + "]";
    struct Pose {
        int clip;
        float time;
        uint32_t vertex;
        Vector3 want;
    };
    struct Case {
        const char* name;
        std::string armature;
        bool childFirst, twoSkins, mixedClip;
        std::vector<Pose> poses;
    };
    // The armature moves by (1, 2, 0), turns a quarter about z and scales by s: a point p of the
    // skin's space lands at (1, 2, 0) + s (-p.y, p.x, 0). J1's quarter turn takes v1 to (0, 3, 0).
    auto armature = [&](float s) {
        return "\"translation\":[1,2,0],\"rotation\":" + quarterTurn + ",\"scale\":[" + std::to_string(s) + "," +
               std::to_string(s) + "," + std::to_string(s) + "]";
    };
    const Case cases[] = {
        {"armature scale 1",
         armature(1),
         false,
         false,
         false,
         {{-1, 0, 0, {1, 3, 0}},
          {-1, 0, 1, {-1, 3, 0}},
          {0, 0, 1, {-1, 3, 0}},
          {0, 1, 1, {-2, 2, 0}},
          {0, 1, 0, {1, 3, 0}}}},
        {"armature scale 0.01",
         armature(0.01f),
         false,
         false,
         false,
         {{-1, 0, 0, {1, 2.01f, 0}}, {-1, 0, 1, {0.98f, 2.01f, 0}}, {0, 1, 1, {0.97f, 2, 0}}}},
        {"joints child first",
         "",
         true,
         false,
         false,
         {{-1, 0, 0, {1, 0, 0}}, {-1, 0, 1, {1, 2, 0}}, {0, 1, 1, {0, 3, 0}}, {0, 1, 2, {0, 2, 0}}}},
        {"child first under an armature", armature(1), true, false, false, {{0, 1, 1, {-2, 2, 0}}}},
        // At 0.5 s: J0 at (1.5, 1, 0), J1 not yet turned (STEP) and moved to (0.25, 1, 0).
        // At 1 s: J0 at (3, 1, 0), J1 turned, back at (0, 1, 0).
        {"STEP, cubic spline and 2 against 31 keys",
         "",
         false,
         false,
         true,
         {{0, 0.5f, 0, {2.5f, 0, 0}}, {0, 0.5f, 1, {2.75f, 2, 0}}, {0, 1, 0, {4, 0, 0}}, {0, 1, 1, {3, 3, 0}}}},
        {"the mesh node's second skin", "", false, true, false, {{-1, 0, 1, {1, 2, 0}}, {0, 1, 1, {0, 3, 0}}}},
    };
    for (const Case& c : cases) {
        ChainRig rig;
        rig.armature = c.armature;
        rig.childFirst = c.childFirst;
        rig.twoSkins = c.twoSkins;
        rig.animation = c.mixedClip ? rig.mixedClip() : rig.turnJ1();
        SkinOutputs out;
        resetMesh(4);
        ASSERT_TRUE(out.load("asdefined", rig.glb())) << c.name;
        ASSERT_EQ(out.skeleton.jointCount, 2u) << c.name;
        EXPECT_EQ(out.parents[1], 0) << c.name;
        ASSERT_EQ(out.clips.count, 1u) << c.name;
        if (c.mixedClip) {
            // Frames on the 31 keys, and enough between them for the cubic spline.
            EXPECT_EQ((out.clips[0].frameCount - 1) % 30, 0u);
            EXPECT_NEAR(out.clips[0].frameRate, float(out.clips[0].frameCount - 1), 1e-3f);
        }
        for (const Pose& p : c.poses) {
            const Vector3 got = skinnedVertex(out, p.clip, p.time, p.vertex);
            EXPECT_NEAR(got.x, p.want.x, 1e-4f)
                << c.name << ", clip " << p.clip << " at " << p.time << ", v" << p.vertex;
            EXPECT_NEAR(got.y, p.want.y, 1e-4f)
                << c.name << ", clip " << p.clip << " at " << p.time << ", v" << p.vertex;
            EXPECT_NEAR(got.z, p.want.z, 1e-4f)
                << c.name << ", clip " << p.clip << " at " << p.time << ", v" << p.vertex;
        }
    }
}

TEST(GltfAsDefined, MeshNodeTransformAndNormals) {
    // Translated by (1, 0, 0) and turned a quarter about z: (1, 0, 0) -> (1, 1, 0), and the
    // normal (1, 0, 0) of vertex 2 turns to (0, 1, 0).
    TriangleFixture t;
    const float h = std::sqrt(0.5f);
    resetMesh(4);
    ASSERT_TRUE(loadGlbBytes("turned", t.f.glb(t.rest(t.attributes(),
                                                      "{\"mesh\":0,\"translation\":[1,0,0],"
                                                      "\"rotation\":[0,0," +
                                                          std::to_string(h) + "," + std::to_string(h) + "]}"))));
    EXPECT_NEAR(vertex(1)[0], 1.0f, 1e-5f);
    EXPECT_NEAR(vertex(1)[1], 1.0f, 1e-5f);
    EXPECT_NEAR(vertex(2)[0], 0.0f, 1e-5f);  // (0, 1, 0) -> (0, 0, 0)
    EXPECT_NEAR(vertex(2)[8], 0.0f, 1e-5f);
    EXPECT_NEAR(vertex(2)[9], 1.0f, 1e-5f);
    // Scaled by (2, 1, 1): the normal (1, 1, 0) / sqrt 2 goes by S^-1 to (1, 2, 0) / sqrt 5.
    std::vector<float> n = {h, h, 0, h, h, 0, h, h, 0};
    const int aN = t.f.add(n, 5126, "VEC3", 3);
    resetMesh(4);
    ASSERT_TRUE(loadGlbBytes("stretched", t.f.glb(t.rest("\"POSITION\":0,\"NORMAL\":" + std::to_string(aN),
                                                         "{\"mesh\":0,\"scale\":[2,1,1]}"))));
    EXPECT_NEAR(vertex(0)[8], 1.0f / std::sqrt(5.0f), 1e-5f);
    EXPECT_NEAR(vertex(0)[9], 2.0f / std::sqrt(5.0f), 1e-5f);
    EXPECT_EQ(vertex(1)[0], 2.0f);
}

TEST(GltfAsDefined, PrimitiveModesAndNormalisedAttributes) {
    GltfFixture f;
    const int pos = f.add(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, 5126, "VEC3", 3);
    const int idx = f.add(std::vector<uint8_t>{0, 1, 2, 3}, 5121, "SCALAR", 1);
    const int uv = f.add(std::vector<uint16_t>{65535, 0, 0, 65535, 0, 0, 0, 0}, 5123, "VEC2", 2);
    const int col = f.add(std::vector<uint8_t>{255, 51, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5121, "VEC4", 4);
    auto model = [&](int mode, bool indexed) {
        return f.glb(",\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
                     ",\"TEXCOORD_0\":" + std::to_string(uv) + ",\"COLOR_0\":" + std::to_string(col) + "}" +
                     (indexed ? ",\"indices\":" + std::to_string(idx) : "") + ",\"mode\":" + std::to_string(mode) +
                     "}]}],\"nodes\":[{\"mesh\":0}]");
    };
    struct Case {
        const char* name;
        int mode;
        bool indexed;
        std::vector<uint32_t> indices;  // empty: refused
    } cases[] = {
        {"strip", 5, true, {0, 1, 2, 2, 1, 3}},
        {"strip without indices", 5, false, {0, 1, 2, 2, 1, 3}},
        {"fan", 6, true, {1, 2, 0, 2, 3, 0}},
        {"points", 0, true, {}},
        {"lines", 1, true, {}},
        {"list of four", 4, false, {}},
    };
    for (const Case& c : cases) {
        resetMesh(4);
        EXPECT_EQ(loadGlbBytes("modes", model(c.mode, c.indexed)), !c.indices.empty()) << c.name;
        ASSERT_EQ(scratchMesh.indices.count, c.indices.size()) << c.name;
        for (uint32_t i = 0; i < c.indices.size(); i++) EXPECT_EQ(scratchMesh.indices[i], c.indices[i]) << c.name;
    }
    resetMesh(4);
    ASSERT_TRUE(loadGlbBytes("normalised", model(5, true)));
    EXPECT_EQ(vertex(0)[3], 1.0f);  // u = 65535 / 65535
    EXPECT_EQ(vertex(0)[4], 1.0f);  // 1 - v
    EXPECT_EQ(vertex(1)[4], 0.0f);
    EXPECT_EQ(vertex(0)[5], 1.0f);  // colour 255, 51, 0 in bytes
    EXPECT_EQ(vertex(0)[6], 0.2f);
    EXPECT_EQ(vertex(0)[7], 0.0f);
}

TEST(GltfAsDefined, SkinWithoutInverseBindMatricesBindsWithTheIdentity) {
    RigFixture rig;
    SkinOutputs out;
    resetMesh(4);
    ASSERT_TRUE(out.load("noibm", rig.f.glb(rig.rest("{\"joints\":[1,2],\"skeleton\":1}"))));
    ASSERT_EQ(out.skeleton.jointCount, 2u);
    for (uint32_t j = 0; j < 2; j++)
        for (int i = 0; i < 16; i++) EXPECT_EQ(out.ibm[j].m[i], i % 5 == 0 ? 1.0f : 0.0f) << j << " " << i;
    // Vertex 1 rides joint 1, whose world place is (0, 3, 0): (1, 0, 0) lands at (1, 3, 0).
    const Vector3 v = skinnedVertex(out, -1, 0, 1);
    EXPECT_NEAR(v.x, 1.0f, 1e-6f);
    EXPECT_NEAR(v.y, 3.0f, 1e-6f);
}

TEST(GltfAsDefined, ValidContainersThatWereRefused) {
    // No binary chunk and no buffer at all.
    resetMesh(4);
    EXPECT_TRUE(
        loadGlbBytes("nobin", jsonOnlyGlb("{\"asset\":{\"version\":\"2.0\"},\"nodes\":[{\"name\":\"empty\"}]}")));

    // The triangle's buffer as a data URI far longer than a path could be (unused data makes
    // it so), with no binary chunk.
    TriangleFixture t;
    t.f.add(std::vector<float>(300, 1.0f), 5126, "SCALAR", 1);
    const std::string uri = "data:application/octet-stream;base64," + base64(t.f.paddedBin());
    ASSERT_GT(uri.size(), 1500u);
    resetMesh(4);
    ASSERT_TRUE(loadGlbBytes("datauri", jsonOnlyGlb(t.f.json(t.rest(t.attributes()), uri))));
    ASSERT_EQ(vertexCount(), 3u);
    EXPECT_EQ(vertex(1)[0], 1.0f);
    EXPECT_EQ(vertex(2)[1], 1.0f);
    EXPECT_EQ(vertex(0)[5], 0.5f);
    // A damaged data URI is refused.
    resetMesh(4);
    EXPECT_FALSE(loadGlbBytes("baduri", jsonOnlyGlb(t.f.json(t.rest(t.attributes()), uri.substr(0, 60) + "*"))));
    EXPECT_EQ(vertexCount(), 0u);
}

}  // namespace

namespace {

// ---- Node trees with long walks to the root ----------------------------------------------------

// The mesh lands where the whole chain above it puts it, and a skinned mesh where its joint's
// chain does, however deep the tree; the walks up it take linear time, so these load at once.
TEST(GltfNodeTree, DeepChainsAndLongBranchesLoad) {
    struct Case {
        const char* name;
        int meshDepth, jointDepth;
        Vector3 want;  // where vertex 0, at the origin, lands (in the bind pose when skinned)
    } cases[] = {
        {"a chain of 100,000 nodes", 100000, 0, {100000, 0, 5}},
        {"two branches of 25,000 nodes", 25000, 25000, {0, 25000, 5}},
        {"a short mesh branch beside a joint 50,000 nodes down", 3, 50000, {0, 50000, 5}},
    };
    for (const Case& c : cases) {
        SkinOutputs out;
        resetMesh(4);
        ASSERT_TRUE(out.load("tree", nodeTreeGlb(c.meshDepth, c.jointDepth))) << c.name;
        ASSERT_EQ(vertexCount(), 3u) << c.name;
        const Vector3 got =
            c.jointDepth ? skinnedVertex(out, -1, 0, 0) : Vector3(vertex(0)[0], vertex(0)[1], vertex(0)[2]);
        EXPECT_NEAR(got.x, c.want.x, 1e-3f) << c.name;
        EXPECT_NEAR(got.y, c.want.y, 1e-3f) << c.name;
        EXPECT_NEAR(got.z, c.want.z, 1e-3f) << c.name;
        if (c.jointDepth) {
            EXPECT_EQ(out.skeleton.jointCount, 1u) << c.name;
        }
    }
}

}  // namespace

namespace {

// ---- Sparse accessors --------------------------------------------------------------------------

// A position accessor whose sparse part moves vertex 2 to (0.5, 0.5, 0.5): the substitution
// is applied, over the base view or over zeros without one, and a sparse part that does not fit
// its data refuses the file with the mesh untouched.
TEST(GltfSparse, SubstitutionsAppliedOrTheFileRefused) {
    struct Case {
        const char* name;
        std::string sparse;  // the accessor's "sparse" member, views 0-2 as below
        bool baseView;
        bool loads;
        uint32_t count = 3;        // the accessor's
        bool interleaved = false;  // the base view holds each position in 16 bytes, byteStride 16
    };
    // View "I" holds the indices [2] as a u16, view "V" the value (0.5, 0.5, 0.5), view "W" three
    // values for the indices [0, 1, 2].
    auto sparse = [](int count, const std::string& indices, const std::string& values) {
        return ",\"sparse\":{\"count\":" + std::to_string(count) + ",\"indices\":{" + indices + "},\"values\":{" +
               values + "}}";
    };
    const std::string i16 = "\"bufferView\":I,\"componentType\":5123", values = "\"bufferView\":V";
    const Case cases[] = {
        {"over the base view", sparse(1, i16, values), true, true},
        {"over zeros", sparse(1, i16, values), false, true},
        {"indices as bytes, at an offset",
         sparse(1, "\"bufferView\":B,\"byteOffset\":1,\"componentType\":5121", values), true, true},
        {"an index past the vertices", sparse(1, "\"bufferView\":J,\"componentType\":5123", values), true, false},
        {"more substitutions than vertices", sparse(4, "\"bufferView\":K,\"componentType\":5123", "\"bufferView\":W"),
         true, false},
        {"no substitutions", sparse(0, i16, values), true, false},
        {"indices past their view", sparse(2, i16, "\"bufferView\":W"), true, false},
        {"values past their view", sparse(1, i16, "\"bufferView\":V,\"byteOffset\":4"), true, false},
        {"float indices", sparse(1, "\"bufferView\":V,\"componentType\":5126", values), true, false},
        {"no values", ",\"sparse\":{\"count\":1,\"indices\":{" + i16 + "}}", true, false},
        {"indices without a view", sparse(1, "\"componentType\":5123", values), true, false},
        {"a billion vertices of zeros and one substitution", sparse(1, i16, values), false, false, 1000000000},
        {"over an interleaved base view", sparse(1, i16, values), true, true, 3, true},
        {"values from a view at the buffer's end", sparse(1, i16, "\"bufferView\":E"), true, false},
    };
    for (const Case& c : cases) {
        GltfFixture f;
        const std::vector<float> base = {0, 0, 0, 1, 0, 0, 0, 1, 0}, half = {0.5f, 0.5f, 0.5f};
        const std::vector<float> three = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
        const uint16_t two = 2, three16 = 3;
        const uint16_t all[4] = {0, 1, 2, 2};
        const uint8_t bytes[2] = {9, 2};
        // Interleaved: each position followed by a float of another attribute.
        const std::vector<float> wide = {0, 0, 0, 9, 1, 0, 0, 9, 0, 1, 0, 9};
        const int vBase = c.interleaved ? f.view(wide.data(), wide.size() * 4) : f.view(base.data(), base.size() * 4);
        if (c.interleaved) f.views.insert(f.views.size() - 1, ",\"byteStride\":16");
        std::string json = c.sparse;
        auto name = [&](const char* tag, int v) {
            for (size_t at; (at = json.find(std::string(":") + tag)) != std::string::npos;)
                json.replace(at + 1, 1, std::to_string(v));
        };
        name("I", f.view(&two, 2));
        name("J", f.view(&three16, 2));
        name("K", f.view(all, 8));
        name("B", f.view(bytes, 2));
        name("V", f.view(half.data(), 12));
        name("W", f.view(three.data(), 36));
        const int idx = f.add(std::vector<uint8_t>{0, 1, 2}, 5121, "SCALAR", 1);
        // A view of one value that starts where the buffer ends.
        f.views += ",{\"buffer\":0,\"byteOffset\":" + std::to_string(f.paddedBin().size()) + ",\"byteLength\":12}";
        name("E", f.viewCount++);
        f.accessors += ",{" + (c.baseView ? "\"bufferView\":" + std::to_string(vBase) + "," : std::string()) +
                       "\"componentType\":5126,\"count\":" + std::to_string(c.count) +
                       ",\"type\":\"VEC3\",\"min\":[0,0,0],\"max\":[1,1,0.5]" + json + "}";
        const int pos = f.accessorCount++;
        resetMesh(4);
        const bool loaded = loadGlbBytes(
            "sparse", f.glb(",\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
                            "},\"indices\":" + std::to_string(idx) + "}]}],\"nodes\":[{\"mesh\":0}]"));
        ASSERT_EQ(loaded, c.loads) << c.name;
        if (!c.loads) {
            EXPECT_EQ(vertexCount(), 0u) << c.name;
            continue;
        }
        ASSERT_EQ(vertexCount(), 3u) << c.name;
        const float want[3][3] = {{0, 0, 0}, {c.baseView ? 1.0f : 0.0f, 0, 0}, {0.5f, 0.5f, 0.5f}};
        for (uint32_t v = 0; v < 3; v++)
            for (int k = 0; k < 3; k++) EXPECT_EQ(vertex(v)[k], want[v][k]) << c.name << ", vertex " << v;
    }
}

// Sparse accessors over zeros cost the file a few bytes each, whatever their size: together they
// may make 64 MB, so two of 30 MB load and a third is refused.
TEST(GltfSparse, TheSparseAccessorsOfAFileShareOneCap) {
    for (int accessors : {2, 3}) {
        SCOPED_TRACE(std::to_string(accessors) + " accessors of 30 MB");
        TriangleFixture t;
        const uint16_t index = 7;
        const float value[3] = {1, 2, 3};
        const int vIndex = t.f.view(&index, 2), vValue = t.f.view(value, 12);
        for (int a = 0; a < accessors; a++)
            t.f.accessors +=
                ",{\"componentType\":5126,\"count\":2500000,\"type\":\"VEC3\",\"sparse\":{\"count\":1,"
                "\"indices\":{\"bufferView\":" +
                std::to_string(vIndex) +
                ",\"componentType\":5123},\"values\":{\"bufferView\":" + std::to_string(vValue) + "}}}";
        resetMesh(1);
        EXPECT_EQ(loadGlbBytes("sparse_cap", t.f.glb(t.rest(t.attributes()))), accessors == 2);
        EXPECT_EQ(vertexCount(), accessors == 2 ? 3u : 0u);
    }
}

}  // namespace
