// The importer's limits at their boundaries: the last index and joint that exist and the first
// that does not, the largest skeleton and clip, and node matrices that flatten a mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/animation.h"
#include "engine/glb_outputs.h"
#include "engine/gltf.h"
#include "engine/gltf_fixtures.h"
#include "engine/mesh.h"
#include "support/hostile_files.h"
#include "support/process_memory.h"

namespace {

void resetMesh(int32_t format) {
    scratchMesh.vertices.release();
    scratchMesh.indices.release();
    scratchMesh.format = format;
}

struct Outputs : GlbOutputs {
    bool load(const char* stem, const std::vector<uint8_t>& glb) {
        return loadFile(std::string("gltf_limits_") + stem + ".glb", glb);
    }
};

int32_t vertexJoint(uint32_t v, int k) {
    int32_t j;
    const float* at = scratchMesh.vertices.data + v * uint32_t(vertexStride(scratchMesh.format)) +
                      kVertexFormats.jointsOffset[scratchMesh.format] + k;
    std::memcpy(&j, at, 4);
    return j;
}

TEST(GltfLimits, AnIndexMayNameTheLastVertexButNotOnePast) {
    struct Row {
        int componentType;
        uint32_t last;  // the third index of the triangle
        bool loads;
    } rows[] = {{5121, 2, true}, {5121, 3, false}, {5123, 2, true},           {5123, 3, false},
                {5125, 2, true}, {5125, 3, false}, {5125, 0xFFFFFFFFu, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.componentType) + " index " + std::to_string(row.last));
        TriangleFixture t;
        if (row.componentType == 5121)
            t.idx = t.f.add(std::vector<uint8_t>{0, 1, uint8_t(row.last)}, 5121, "SCALAR", 1);
        if (row.componentType == 5123)
            t.idx = t.f.add(std::vector<uint16_t>{0, 1, uint16_t(row.last)}, 5123, "SCALAR", 1);
        if (row.componentType == 5125) t.idx = t.f.add(std::vector<uint32_t>{0, 1, row.last}, 5125, "SCALAR", 1);
        resetMesh(1);
        Outputs out;
        EXPECT_EQ(out.load("index", t.f.glb(t.rest(t.attributes()))), row.loads);
        if (row.loads) {
            ASSERT_EQ(scratchMesh.indices.count, 3u);
            EXPECT_EQ(scratchMesh.indices[2], row.last);
            EXPECT_EQ(scratchMesh.vertices.count, 3u * uint32_t(vertexStride(1)));
        } else {
            EXPECT_EQ(scratchMesh.indices.count, 0u);
            EXPECT_EQ(scratchMesh.vertices.count, 0u);
        }
    }
}

// The skin lists its joints child first, so every index the vertices keep is moved to the
// joint's place in the skeleton (parents first); one that names no joint becomes the root.
TEST(GltfLimits, AVertexJointAtTheJointCountBecomesTheRoot) {
    RigFixture rig;
    rig.jnt = rig.f.add(std::vector<uint8_t>{0, 1, 0, 1, 1, 2, 1, 2, 2, 255, 3, 0}, 5121, "VEC4", 4);
    resetMesh(4);
    Outputs out;
    ASSERT_TRUE(out.load("joints", rig.f.glb(rig.rest("{\"inverseBindMatrices\":" + std::to_string(rig.ibm) +
                                                      ",\"joints\":[2,1],\"skeleton\":1}"))));
    ASSERT_EQ(out.skeleton.jointCount, 2u);
    EXPECT_EQ(out.parents[0], -1);
    EXPECT_EQ(out.parents[1], 0);
    const int32_t expected[3][4] = {{1, 0, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}};
    for (uint32_t v = 0; v < 3; v++)
        for (int k = 0; k < 4; k++) EXPECT_EQ(vertexJoint(v, k), expected[v][k]) << "vertex " << v << " slot " << k;
}

TEST(GltfLimits, ASkeletonOfEightJointsLoadsAndOneOfNineIsRefused) {
    for (int joints : {1, 8, 9}) {
        SCOPED_TRACE(std::to_string(joints) + " joints");
        const bool loads = joints <= 8;
        resetMesh(4);
        Outputs out;
        out.skeleton.jointCount = 99;
        EXPECT_EQ(out.load("skeleton", skinnedStripGlb(9, joints, 3)), loads);
        if (loads) {
            EXPECT_EQ(out.skeleton.jointCount, uint32_t(joints));
            EXPECT_EQ(out.parents[joints - 1], joints - 2);
            ASSERT_EQ(out.clips.count, 1u);
            EXPECT_EQ(out.bind.frameCount, 1u);
        } else {
            EXPECT_EQ(out.skeleton.jointCount, 99u);
            EXPECT_EQ(out.clips.count, 0u);
            EXPECT_EQ(scratchMesh.vertices.count, 0u);
        }
    }
}

// An animation that moves the rig's root joint to x = k at key k.
std::string animation(RigFixture& rig, const std::vector<float>& keys) {
    const int in = rig.times(keys);
    std::vector<float> moves;
    for (size_t k = 0; k < keys.size(); k++) moves.insert(moves.end(), {float(k), 1, 0});
    const int out = rig.f.add(moves, 5126, "VEC3", 3);
    return "{\"samplers\":[{\"input\":" + std::to_string(in) + ",\"output\":" + std::to_string(out) +
           "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"translation\"}}]}";
}
// Keys at 0, 1/30 s and `last`: frames 30 a second on that grid when they fit.
std::string animation(RigFixture& rig, float last) {
    return animation(rig, std::vector<float>{0, 1 / 30.0f, last});
}

// 65,536 frames at most: a clip that would need more gets them further apart, and is never
// refused for it.
TEST(GltfLimits, AClipHasAtMost65536Frames) {
    struct Row {
        float last;
        uint32_t frames;
    } rows[] = {{65535 / 30.0f, 65536}, {65536 / 30.0f, 65536}, {1e6f, 65536}, {10.0f, 301}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.last);
        RigFixture rig;
        rig.animations = animation(rig, row.last);
        resetMesh(4);
        Outputs out;
        ASSERT_TRUE(out.load("frames", rig.f.glb(rig.rest())));
        ASSERT_EQ(out.clips.count, 1u);
        const AnimationClip& clip = out.clips[0];
        ASSERT_EQ(clip.frameCount, row.frames);
        const Transform& last = clip.frames[(clip.frameCount - 1) * out.skeleton.jointCount];
        EXPECT_EQ(last.position.x, 2.0f);
    }
}

// Keys 1/240 s apart in floats are not evenly spaced: the span holds 960.0x of the closest
// interval. That is still 960 intervals, one frame a key, not one frame more.
TEST(GltfLimits, KeysEvenlySpacedUpToFloatRoundingGiveOneFrameAKey) {
    std::vector<float> keys;
    for (int k = 0; k <= 960; k++) keys.push_back(float(k) * (1.0f / 240.0f));
    RigFixture rig;
    rig.animations = animation(rig, keys);
    resetMesh(4);
    Outputs out;
    ASSERT_TRUE(out.load("fine_keys", rig.f.glb(rig.rest())));
    ASSERT_EQ(out.clips.count, 1u);
    ASSERT_EQ(out.clips[0].frameCount, 961u);
    for (uint32_t f : {0u, 1u, 480u, 960u}) EXPECT_NEAR(out.frame(0, f, 0).position.x, float(f), 1e-3f) << f;
}

// All clips of one file share 2^21 transforms: with two joints, 16 clips of 65,536 frames take
// them all, and a clip after them keeps the bind pose.
TEST(GltfLimits, TheClipsOfAFileShareOneBudgetOfTransforms) {
    RigFixture rig;
    const std::string longClip = animation(rig, 65535 / 30.0f);
    for (int a = 0; a < 16; a++) rig.animations += longClip + ",";
    rig.animations += animation(rig, 0.5f);
    resetMesh(4);
    Outputs out;
    ASSERT_TRUE(out.load("budget", rig.f.glb(rig.rest())));
    ASSERT_EQ(out.clips.count, 17u);
    for (uint32_t c = 0; c < 16; c++) EXPECT_EQ(out.clips[c].frameCount, 65536u) << "clip " << c;
    EXPECT_EQ(out.clips[16].frameCount, 1u);
}

// A primitive of `mode` over `vertices` positions and `indices` one-byte indices (none when 0),
// all zeros but for one sparse substitution: a few hundred bytes of file whatever the counts.
std::vector<uint8_t> zerosGlb(int mode, uint32_t vertices, uint32_t indices) {
    GltfFixture f;
    const uint8_t zero = 0;
    const float origin[3] = {0, 0, 0};
    const int at = f.view(&zero, 1), one = f.view(&zero, 1), corner = f.view(origin, 12);
    auto sparse = [&](const std::string& head, int values) {
        if (f.accessorCount) f.accessors += ",";
        f.accessors += "{" + head + ",\"sparse\":{\"count\":1,\"indices\":{\"bufferView\":" + std::to_string(at) +
                       ",\"componentType\":5121},\"values\":{\"bufferView\":" + std::to_string(values) + "}}}";
        return f.accessorCount++;
    };
    const int pos = sparse("\"componentType\":5126,\"count\":" + std::to_string(vertices) +
                               ",\"type\":\"VEC3\",\"min\":[0,0,0],\"max\":[0,0,0]",
                           corner);
    std::string primitive =
        "{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "},\"mode\":" + std::to_string(mode);
    if (indices) {
        const int idx =
            sparse("\"componentType\":5121,\"count\":" + std::to_string(indices) + ",\"type\":\"SCALAR\"", one);
        primitive += ",\"indices\":" + std::to_string(idx);
    }
    return f.glb(",\"meshes\":[{\"primitives\":[" + primitive + "}]}],\"nodes\":[{\"mesh\":0}]");
}

// What a primitive builds, strips and fans as lists of 32-bit indices and its vertices in the
// mesh's format, stays within the model budget: the largest of each kind loads, whole, and one
// index or vertex more is refused with the mesh untouched.
TEST(GltfLimits, APrimitiveExpandingPastTheModelBudgetIsRefused) {
    const uint64_t vertexBytes = uint64_t(vertexStride(1)) * 4, budget = kMaxModelMeshBytes;
    ASSERT_EQ(vertexBytes, 32u);
    const uint64_t threeVertices = 3 * vertexBytes;
    const uint32_t listMost = uint32_t((budget - threeVertices) / 4 / 3 * 3);
    const uint32_t stripMost = uint32_t((budget - threeVertices) / 12 + 2);
    const uint32_t verticesMost = uint32_t((budget - 12) / vertexBytes);
    const uint32_t unindexedMost = uint32_t((budget + 24) / (vertexBytes + 12));
    struct Row {
        const char* name;
        int mode;
        uint32_t vertices, indices;
        bool loads;
    } rows[] = {
        // Five vertices of 32 bytes leave room for exactly 2^24 - 40 indices.
        {"list filling the budget", 4, 5, (1u << 24) - 40, true},
        {"list filling the budget", 4, 5, (1u << 24) - 37, false},
        {"strip filling the budget", 5, 5, ((1u << 24) - 40) / 3 + 2, true},
        {"strip filling the budget", 5, 5, ((1u << 24) - 40) / 3 + 3, false},
        {"list", 4, 3, listMost, true},
        {"list", 4, 3, listMost + 3, false},
        {"list without a mode", -1, 3, listMost, true},
        {"list without a mode", -1, 3, listMost + 3, false},
        {"strip", 5, 3, stripMost, true},
        {"strip", 5, 3, stripMost + 1, false},
        {"fan", 6, 3, stripMost, true},
        {"fan", 6, 3, stripMost + 1, false},
        {"vertices", 4, verticesMost, 3, true},
        {"vertices", 4, verticesMost + 1, 3, false},
        {"strip of vertices without indices", 5, unindexedMost, 0, true},
        {"strip of vertices without indices", 5, unindexedMost + 1, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(row.vertices) + " vertices, " +
                     std::to_string(row.indices) + " indices");
        resetMesh(1);
        Outputs out;
        const bool list = row.mode == 4 || row.mode == -1;
        const uint64_t listed = row.indices ? row.indices : row.vertices;
        const uint64_t built = list ? listed : 3 * (listed - 2);
        EXPECT_EQ(out.load("expanding", zerosGlb(row.mode, row.vertices, row.indices)), row.loads);
        EXPECT_EQ(built * 4 + row.vertices * vertexBytes <= budget, row.loads);
        EXPECT_EQ(scratchMesh.indices.count, row.loads ? built : 0u);
        EXPECT_EQ(scratchMesh.vertices.count, row.loads ? row.vertices * uint64_t(vertexStride(1)) : 0u);
    }
}

// A model of a few kilobytes whose 2^26 - 1 sparse indices would build gigabytes as a strip or a
// fan, and hundreds of megabytes as a list, is refused at the cost of its sparse data alone.
TEST(GltfLimits, AFewKilobytesOfModelNeverBuildAnExpandedMesh) {
    for (int mode : {4, 5, 6}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::string model = hostile::glbSparseIndices(mode, (1u << 26) - 1);
        EXPECT_LT(model.size(), 8192u);
        resetMesh(4);
        Outputs out;
        const uint64_t before = hostile::peakResidentBytes();
        EXPECT_FALSE(out.load("sparse_indices", std::vector<uint8_t>(model.begin(), model.end())));
        EXPECT_LT(hostile::peakResidentBytes() - before, uint64_t(160) << 20);
        EXPECT_EQ(scratchMesh.indices.count, 0u);
    }
}

// A node matrix with a column of zeros has no rotation to find in that column: the mesh is
// flattened, never made of NaNs, its normals neither.
TEST(GltfLimits, AZeroScaleNodeMatrixFlattensTheMesh) {
    struct Row {
        const char* name;
        const char* matrix;
        bool flatX, flatY, flatZ;
    } rows[] = {
        {"x", "[0,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]", true, false, false},
        {"y", "[1,0,0,0, 0,0,0,0, 0,0,1,0, 0,0,0,1]", false, true, false},
        {"z", "[1,0,0,0, 0,1,0,0, 0,0,0,0, 0,0,0,1]", false, false, true},
        {"all", "[0,0,0,0, 0,0,0,0, 0,0,0,0, 0,0,0,1]", true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TriangleFixture t;
        resetMesh(1);
        Outputs out;
        ASSERT_TRUE(out.load(
            "flat", t.f.glb(t.rest(t.attributes(), std::string("{\"mesh\":0,\"matrix\":") + row.matrix + "}"))));
        const uint32_t stride = uint32_t(vertexStride(1));
        ASSERT_EQ(scratchMesh.vertices.count, 3 * stride);
        // The triangle's corners (0, 0, 0), (1, 0, 0) and (0, 1, 0), with normals along z, y and x.
        const float source[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        const bool flat[3] = {row.flatX, row.flatY, row.flatZ};
        for (uint32_t v = 0; v < 3; v++) {
            const float* p = scratchMesh.vertices.data + v * stride + kVertexFormats.positionOffset[1];
            const float* n = scratchMesh.vertices.data + v * stride + kVertexFormats.normalOffset[1];
            for (uint32_t k = 0; k < 3; k++) {
                EXPECT_EQ(p[k], flat[k] ? 0.0f : source[3 * v + k]) << "vertex " << v << " axis " << k;
                EXPECT_TRUE(std::isfinite(n[k])) << "vertex " << v << " axis " << k;
            }
        }
    }
}

}  // namespace
