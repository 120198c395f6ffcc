/*
 * Exercises mesh loading from binary files, images and JSON, the quad and normal builders, and
 * conversion between vertex layouts. The loader tests write bytes to a file, load it by path and
 * read the global scratchMesh back, so they depend on the fixture resetting that shared state. The
 * conversion tests use local MeshData objects instead. Strides and offsets from kVertexFormats
 * count floats, not bytes, and a negative offset marks a channel that the layout lacks.
 */
#include "engine/mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/math3d.h"
#include "support/test_files.h"

namespace {

// Resets the shared scratch mesh around each test.
class Mesh : public ::testing::Test {
protected:
    // Releases both blocks and goes back to layout 0; without this, a test would see the vertices,
    // indices and format left by the one before.
    void SetUp() override {
        scratchMesh.vertices.release();
        scratchMesh.indices.release();
        scratchMesh.format = 0;
        dir = testDirectory("mesh");
    }
    void TearDown() override { SetUp(); }

    // Returns the full path so that it can be passed straight to a loader. The name matters, since
    // loadMesh picks the file kind from it.
    std::string write(const std::string& name, const std::string& bytes) {
        std::string path = dir + "/" + name;
        writeFixture(path, bytes);
        return path;
    }

    std::string dir;
};

std::vector<float> vertices() {
    return std::vector<float>(scratchMesh.vertices.begin(), scratchMesh.vertices.end());
}
std::vector<uint32_t> indices() {
    return std::vector<uint32_t>(scratchMesh.indices.begin(), scratchMesh.indices.end());
}

// Filler floats 0, 1, 2, ... for `count` vertices of the format.
std::vector<float> ramp(int32_t format, uint32_t count, float start = 0) {
    // Distinct values show a float that lands in the wrong slot. For layout 0, with 11 floats per
    // vertex, count 4 gives 44 floats.
    std::vector<float> v(size_t(vertexStride(format)) * count);
    for (size_t i = 0; i < v.size(); i++) v[i] = start + float(i);
    return v;
}

std::string meshFile(uint16_t format, const std::vector<float>& vs, const std::vector<uint32_t>& is) {
    std::string bytes;
    // The header is packed without padding: the 2-byte format, the vertex count at byte 2 and the
    // index count at byte 6. Vertex data starts at byte 10, and the indices follow it.
    appendBytes(bytes, format);
    appendBytes(bytes, uint32_t(vs.size() / vertexStride(format)));
    appendBytes(bytes, uint32_t(is.size()));
    for (float f : vs) appendBytes(bytes, f);
    for (uint32_t i : is) appendBytes(bytes, i);
    return bytes;
}

// A mesh image with the index block first, then the vertex block, so both offsets are exercised.
std::string meshImage(uint32_t format, const std::vector<float>& vs, const std::vector<uint32_t>& is) {
    std::string bytes;
    // The header is five 4-byte fields, 20 bytes. Block offsets count from the field that holds
    // them, at bytes 12 and 16, and 0 means no block. With three indices the vertices start at
    // byte 32, so the field at 12 holds 20.
    const uint32_t indexStart = 20, vertexStart = 20 + uint32_t(is.size()) * 4;
    appendBytes(bytes, format);
    appendBytes(bytes, uint32_t(vs.size() / vertexStride(int32_t(format))));
    appendBytes(bytes, uint32_t(is.size()));
    appendBytes(bytes, int32_t(vs.empty() ? 0 : vertexStart - 12));
    appendBytes(bytes, int32_t(is.empty() ? 0 : indexStart - 16));
    for (uint32_t i : is) appendBytes(bytes, i);
    for (float f : vs) appendBytes(bytes, f);
    return bytes;
}

// The byte offset may be unaligned, such as 2 in a binary mesh, so the value is copied in. Four
// bytes must already exist from there on.
void setField(std::string& bytes, size_t at, uint32_t value) {
    std::memcpy(&bytes[at], &value, 4);
}

TEST_F(Mesh, BinaryMeshRoundTrip) {
    const std::vector<float> vs = ramp(0, 4);
    const std::vector<uint32_t> is = {0, 2, 1, 1, 2, 3};
    const std::string bytes = meshFile(0, vs, is);
    // 10 header bytes + 44 floats * 4 + 6 indices * 4 = 210.
    EXPECT_EQ(bytes.size(), 210u);
    scratchMesh.format = 8;
    ASSERT_TRUE(loadMesh(write("quad.mesh", bytes).c_str()));
    EXPECT_EQ(scratchMesh.format, 0);
    EXPECT_EQ(vertices(), vs);
    EXPECT_EQ(indices(), is);
}

TEST_F(Mesh, MeshImageRoundTripAndEmptyImage) {
    const std::vector<float> vs = ramp(4, 3);
    const std::vector<uint32_t> is = {0, 1, 2};
    ASSERT_TRUE(loadMesh(write("model.dmesh", meshImage(4, vs, is)).c_str()));
    EXPECT_EQ(scratchMesh.format, 4);
    EXPECT_EQ(vertices(), vs);
    EXPECT_EQ(indices(), is);

    // Two zero offsets with zero counts are a valid empty mesh, and the three vertices of the load
    // before must be gone.
    ASSERT_TRUE(loadMesh(write("empty.dmesh", meshImage(2, {}, {})).c_str()));
    EXPECT_EQ(scratchMesh.format, 2);
    EXPECT_EQ(scratchMesh.vertices.count, 0u);
    EXPECT_EQ(scratchMesh.indices.count, 0u);
}

TEST_F(Mesh, DispatchByNameSubstring) {
    const std::string json = R"({"model":{"vertices":[{"x":1,"y":2,"z":3}],"normals":[{"x":0,"y":0,"z":1}]}})";
    makeDirectory(dir + "/in.json");
    // A directory holding ".json" makes the file JSON although it ends in ".mesh".
    EXPECT_TRUE(loadMesh(write("in.json/model.mesh", json).c_str()));
    // One vertex of 11 floats: the JSON names no layout, so the one already set in
    // scratchMesh.format applies.
    EXPECT_EQ(scratchMesh.vertices.count, 11u);
    EXPECT_EQ(scratchMesh.vertices[2], 3.0f);
    // ".dmesh" is not ".mesh": a binary mesh file under that name fails as an image.
    EXPECT_FALSE(loadMesh(write("wrong.dmesh", meshFile(3, ramp(3, 300), {})).c_str()));
    EXPECT_FALSE(loadMesh(write("model.obj", meshFile(3, ramp(3, 1), {})).c_str()));
    EXPECT_FALSE(loadMesh(nullptr));
}

TEST_F(Mesh, BadMeshFilesLeaveTheScratchMeshAlone) {
    const std::vector<float> vs = ramp(3, 3);
    std::string wrongFormat = meshFile(3, vs, {0, 1, 2});
    // Byte 0 is the low byte of the format on a little-endian machine, so this asks for layout 14,
    // which convertVertexFormat also refuses.
    wrongFormat[0] = 14;
    std::string countsPastData = meshFile(3, vs, {0, 1, 2});
    // 2^30 vertices at 4 bytes a float come to a multiple of 2^32, which is 0 in 32-bit
    // arithmetic, so a size check in 32 bits would let this count through.
    setField(countsPastData, 2, 0x40000000u);
    std::string hugeIndexCount = meshFile(3, vs, {0, 1, 2});
    setField(hugeIndexCount, 6, 0xFFFFFFFFu);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty.mesh", ""},
        {"header.mesh", meshFile(3, vs, {0, 1, 2}).substr(0, 9)},
        {"format.mesh", wrongFormat},
        {"counts.mesh", countsPastData},
        {"indices.mesh", hugeIndexCount},
        {"short.mesh", meshFile(3, vs, {0, 1, 2}).substr(0, 10 + 36 + 8)},
        {"index_out_of_range.mesh", meshFile(3, vs, {0, 1, 3})},
    };
    // Marks the mesh with a format and an index that none of the files contain. Both must survive
    // each failed load, so the loader has to finish its checks before it changes anything.
    scratchMesh.format = 1;
    scratchMesh.indices.push(7);
    for (const Case& c : cases) {
        EXPECT_FALSE(loadMesh(write(c.name, c.bytes).c_str())) << c.name;
        EXPECT_EQ(scratchMesh.format, 1) << c.name;
        EXPECT_EQ(indices(), std::vector<uint32_t>{7}) << c.name;
    }
    EXPECT_FALSE(loadMesh((dir + "/missing.mesh").c_str()));
}

TEST_F(Mesh, MeshImageValidation) {
    const std::vector<float> vs = ramp(0, 4);
    const std::vector<uint32_t> is = {0, 1, 2, 2, 1, 3};
    // Six indices and 4 * 11 floats make 20 + 24 + 176 = 220 bytes, the size that the edits below
    // work from.
    const std::string good = meshImage(0, vs, is);
    std::string indexPastEnd = good;
    // The start becomes 220 - 24 + 1 = 197, so the 24 index bytes end at 221. The 16 is taken off
    // because the offset counts from its own field.
    setField(indexPastEnd, 16, uint32_t(good.size()) - 24 + 1 - 16);  // ends one byte past the image
    std::string vertexPastEnd = good;
    setField(vertexPastEnd, 12, uint32_t(good.size()) - 12 - 16 * 4 + 1);
    std::string beforeStart = good;
    // 16 - 20 = -4: the signed offset points four bytes before the image.
    setField(beforeStart, 16, uint32_t(-20));
    std::string absentWithCount = good;
    setField(absentWithCount, 12, 0);
    std::string badFormat = good;
    setField(badFormat, 0, 14);
    std::string badIndex = meshImage(0, vs, {0, 1, 4});
    std::string hugeOffset = good;
    // Adding the field position 12 to this overflows a signed 32-bit integer, so the block's start
    // has to be worked out in a wider type.
    setField(hugeOffset, 12, 0x7FFFFFFFu);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"index_past_end", indexPastEnd},
        {"vertex_past_end", vertexPastEnd},
        {"before_start", beforeStart},
        {"absent_with_count", absentWithCount},
        {"format", badFormat},
        {"index_range", badIndex},
        {"huge_offset", hugeOffset},
        {"short_header", good.substr(0, 19)},
        {"empty", ""},
    };
    scratchMesh.format = 1;
    for (const Case& c : cases) {
        EXPECT_FALSE(loadMesh(write(std::string(c.name) + ".dmesh", c.bytes).c_str())) << c.name;
        EXPECT_EQ(scratchMesh.format, 1) << c.name;
        // In place, an absent block with a count is the backend's to handle.
        MeshImageBlocks blocks;
        // Finding the blocks refuses the same images, index range included, except one: a zero
        // offset with a count is accepted here but refused by loadMesh.
        EXPECT_EQ(findMeshImageBlocks(c.bytes.data(), c.bytes.size(), blocks),
                  std::string(c.name) == "absent_with_count")
            << c.name;
    }
    EXPECT_TRUE(loadMesh(write("good.dmesh", good).c_str()));
}

TEST_F(Mesh, JsonMeshChannelsAndSmoothNormals) {
    const std::string json = R"({"model":{
        "vertices":[{"x":0,"y":0,"z":0},{"x":1,"y":0,"z":0},{"x":0,"y":1,"z":0},{"x":5,"y":5,"z":5}],
        "uvs":[{"u":0.5,"v":0.25},{"u":1,"v":1},{"u":2,"v":2},{"u":3,"v":3},{"u":9,"v":9}],
        "colors":[{"r":0.1,"g":0.2,"b":0.3}],
        "indices":[{"a":0,"b":1,"c":2}]}})";
    scratchMesh.format = 0;
    ASSERT_TRUE(loadJsonMesh(write("mesh.json", json).c_str()));
    // The vertices array sets the count, 4 * 11 = 44, and the fifth uv is dropped. Layout 0 holds
    // position, uv and three colour floats, then the normal from slot 8.
    ASSERT_EQ(scratchMesh.vertices.count, 44u);
    EXPECT_EQ(indices(), (std::vector<uint32_t>{0, 1, 2}));
    const float* v0 = scratchMesh.vertices.data;
    EXPECT_EQ(std::vector<float>(v0, v0 + 8), (std::vector<float>{0, 0, 0, 0.5f, 0.25f, 0.1f, 0.2f, 0.3f}));
    for (int v = 0; v < 3; v++) {
        const float* n = scratchMesh.vertices.data + v * 11 + 8;
        EXPECT_EQ(std::vector<float>(n, n + 3), (std::vector<float>{0, 0, 1})) << v;
    }
    const float* lonely = scratchMesh.vertices.data + 3 * 11;
    EXPECT_EQ(lonely[0], 5.0f);
    EXPECT_EQ(lonely[3], 3.0f);
    EXPECT_EQ(std::vector<float>(lonely + 8, lonely + 11), (std::vector<float>{0, 0, 1}));
}

TEST_F(Mesh, JsonMeshOddInput) {
    scratchMesh.format = 4;
    scratchMesh.indices.push(42);
    // Unreadable files fail; texts without a model, or that do not parse, change nothing.
    EXPECT_FALSE(loadJsonMesh((dir + "/missing.json").c_str()));
    // True here means that the file could be read, not that a mesh came out of it; a caller that
    // needs one has to look at scratchMesh.
    for (const char* text : {"", "{", "[1,2]", R"({"mesh":{}})", R"({"model":3})", "[[[[[[[[[[[[[[[[[[[[[[[[[["}) {
        EXPECT_TRUE(loadJsonMesh(write("odd.json", text).c_str())) << text;
        EXPECT_EQ(indices(), std::vector<uint32_t>{42}) << text;
    }
    // Indices that name no vertex are refused before anything changes.
    EXPECT_FALSE(
        loadJsonMesh(write("range.json", R"({"model":{"vertices":[{}],"indices":[{"a":0,"b":0,"c":1}]}})").c_str()));
    EXPECT_FALSE(loadJsonMesh(write("neg.json", R"({"model":{"vertices":[{}],"indices":[{"a":-1}]}})").c_str()));
    EXPECT_EQ(indices(), std::vector<uint32_t>{42});
    // Elements of the wrong kind read as zeros; given normals are kept.
    ASSERT_TRUE(loadJsonMesh(write("kinds.json", R"({"model":{"vertices":[7,{"x":"a","y":2}],
        "normals":[{"x":1},{"y":1}],"indices":[{"a":1,"b":"x","c":1.5}]}})")
                                 .c_str()));
    // The string "x" and the fraction 1.5 both read as 0; the fraction is not cut down to 1.
    EXPECT_EQ(indices(), (std::vector<uint32_t>{1, 0, 0}));
    EXPECT_EQ(std::vector<float>(scratchMesh.vertices.data, scratchMesh.vertices.data + 3),
              (std::vector<float>{0, 0, 0}));
    // Layout 4 has 19 floats per vertex with the normal at slot 8, so 19 + 1 is y of the second
    // vertex.
    EXPECT_EQ(scratchMesh.vertices[19 + 1], 2.0f);
    EXPECT_EQ(scratchMesh.vertices[8], 1.0f);
    EXPECT_EQ(scratchMesh.vertices[19 + 9], 1.0f);
    // A two-dimensional layout takes x and y only and gets no normals.
    scratchMesh.format = 8;
    ASSERT_TRUE(loadJsonMesh(write("flat.json", R"({"model":{"vertices":[{"x":1,"y":2,"z":3}],
        "uvs":[{"u":4,"v":5}],"colors":[{"r":6,"g":7,"b":8}]}})")
                                 .c_str()));
    ASSERT_EQ(scratchMesh.vertices.count, 8u);
    EXPECT_EQ(std::vector<float>(scratchMesh.vertices.data, scratchMesh.vertices.data + 7),
              (std::vector<float>{1, 2, 4, 5, 6, 7, 8}));
}

TEST_F(Mesh, QuadInSeveralLayouts) {
    for (int32_t format : {0, 3, 8, 13}) {
        scratchMesh.format = format;
        // This stale index, and the vertices of the round before, must be gone afterwards:
        // buildQuad replaces the mesh instead of adding to it.
        scratchMesh.indices.push(99);
        buildQuad();
        const int32_t stride = vertexStride(format);
        ASSERT_EQ(scratchMesh.vertices.count, uint32_t(4 * stride)) << format;
        // Both triangles run counterclockwise as seen from +z: (0,0), (1,0), (0,1) and then (0,1),
        // (1,0), (1,1).
        EXPECT_EQ(indices(), (std::vector<uint32_t>{0, 2, 1, 1, 2, 3})) << format;
        const float expectedXY[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
        for (int v = 0; v < 4; v++) {
            const float* p = scratchMesh.vertices.data + v * stride;
            EXPECT_EQ(p[0], expectedXY[v][0]);
            EXPECT_EQ(p[1], expectedXY[v][1]);
            if (kVertexFormats.texcoordOffset[format] >= 0) {
                EXPECT_EQ(p[kVertexFormats.texcoordOffset[format]], expectedXY[v][0]) << format;
                EXPECT_EQ(p[kVertexFormats.texcoordOffset[format] + 1], expectedXY[v][1]) << format;
            }
            for (int k = 0; k < kVertexFormats.colourFloats[format]; k++) {
                EXPECT_EQ(p[kVertexFormats.colourOffset[format] + k], 1.0f) << format;
            }
        }
    }
}

TEST_F(Mesh, ClearKeepsBlocksAndFormat) {
    scratchMesh.format = 5;
    addVertexPosition(1, 2, 3);
    scratchMesh.indices.push(4);
    // The address is kept to show that clearing reuses the allocation. The block stays in place
    // with zeroed contents, so element 0 can be read below even though count is 0.
    float* block = scratchMesh.vertices.data;
    clearMesh();
    EXPECT_EQ(scratchMesh.vertices.count, 0u);
    EXPECT_EQ(scratchMesh.indices.count, 0u);
    EXPECT_EQ(scratchMesh.vertices.data, block);
    EXPECT_EQ(block[0], 0.0f);
    EXPECT_EQ(scratchMesh.indices.data[0], 0u);
    EXPECT_EQ(scratchMesh.format, 5);
}

std::vector<float> normalOf(uint32_t vertex) {
    // Valid only for a layout that has normals; otherwise the offset is negative and points before
    // the vertex.
    const float* n = scratchMesh.vertices.data + vertex * vertexStride(scratchMesh.format) +
                     kVertexFormats.normalOffset[scratchMesh.format];
    return {n[0], n[1], n[2]};
}

TEST_F(Mesh, SmoothAndFlatNormals) {
    scratchMesh.format = 1;
    // Two triangles folded along the x axis: one facing +z, one facing +y.
    for (Vector3 p : {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), Vector3(9, 9, 9)})
        addVertexPosition(p.x, p.y, p.z);
    // Vertices 0 and 1 belong to both triangles, so their smooth normal is (0, 1, 1) / sqrt(2),
    // about 0.707 in y and z. Vertices 2 and 3 keep the normal of their only face.
    for (uint32_t i : {0u, 1u, 2u, 0u, 3u, 1u}) scratchMesh.indices.push(i);
    computeSmoothNormals();
    const float h = 1.0f / std::sqrt(2.0f);
    EXPECT_NEAR(normalOf(0)[1], h, 1e-6);
    EXPECT_NEAR(normalOf(0)[2], h, 1e-6);
    EXPECT_EQ(normalOf(2), (std::vector<float>{0, 0, 1}));
    EXPECT_EQ(normalOf(3), (std::vector<float>{0, 1, 0}));
    EXPECT_EQ(normalOf(4), (std::vector<float>{0, 0, 1}));  // in no triangle

    // Flat normals are written per triangle in index order, with no summing, so a shared vertex
    // keeps the last one written.
    computeFlatNormals();
    EXPECT_EQ(normalOf(0), (std::vector<float>{0, 1, 0}));  // the last triangle wins
    EXPECT_EQ(normalOf(2), (std::vector<float>{0, 0, 1}));

    // Opposite faces over the same vertices sum to zero, which stays unnormalised.
    clearMesh();
    for (Vector3 p : {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)}) addVertexPosition(p.x, p.y, p.z);
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 1u}) scratchMesh.indices.push(i);
    computeSmoothNormals();
    EXPECT_EQ(normalOf(0), (std::vector<float>{0, 0, 0}));

    // Triangles naming missing vertices are skipped, not read.
    scratchMesh.indices.push(0);
    scratchMesh.indices.push(1);
    scratchMesh.indices.push(1000);
    computeSmoothNormals();
    computeFlatNormals();
}

// Expected slot values of vertex v after a conversion, built from the table independently of
// the converter's channel loop: -1 marks an unwritten slot.
std::vector<float> expectedConversion(int32_t from, int32_t to, const float* src) {
    const VertexFormatTable& t = kVertexFormats;
    // -1 can serve as the mark because the sources start at 100 and the filled-in values are 0.
    std::vector<float> out(size_t(t.stride[to]), -1.0f);
    auto copy = [&](int32_t fromOffset, int32_t toOffset, int32_t n) {
        if (fromOffset < 0 || toOffset < 0) return;
        for (int32_t k = 0; k < n; k++) out[size_t(toOffset + k)] = src[fromOffset + k];
    };
    // Going from 3 floats to 2 drops z; going from 2 to 3 leaves a z that the next line sets to 0.
    copy(t.positionOffset[from], t.positionOffset[to], std::min(t.positionFloats[from], t.positionFloats[to]));
    if (t.positionFloats[from] == 2 && t.positionFloats[to] == 3) out[size_t(t.positionOffset[to] + 2)] = 0;
    copy(t.texcoordOffset[from], t.texcoordOffset[to], 2);
    // Four floats to three drops alpha. Three to four leaves alpha marked, so the test makes no
    // claim about its value.
    copy(t.colourOffset[from], t.colourOffset[to], std::min(t.colourFloats[from], t.colourFloats[to]));
    copy(t.normalOffset[from], t.normalOffset[to], 3);
    copy(t.jointsOffset[from], t.jointsOffset[to], 4);
    copy(t.weightsOffset[from], t.weightsOffset[to], 4);
    if (t.meshIndexOffset[to] >= 0) {
        if (t.meshIndexOffset[from] >= 0) {
            copy(t.meshIndexOffset[from], t.meshIndexOffset[to], 1);
        } else {
            out[size_t(t.meshIndexOffset[to])] = 0;
        }
    }
    return out;
}

TEST(MeshConversion, EveryPairOfFormats) {
    for (int32_t from = 0; from < kVertexFormatCount; from++) {
        for (int32_t to = 0; to < kVertexFormatCount; to++) {
            MeshData mesh;
            mesh.format = from;
            const std::vector<float> source = ramp(from, 3, 100);
            for (float f : source) mesh.vertices.push(f);
            mesh.indices.push(2);
            MeshData::convertVertexFormat(mesh, to);
            ASSERT_EQ(mesh.format, to);
            ASSERT_EQ(mesh.vertices.count, uint32_t(3 * vertexStride(to))) << from << " -> " << to;
            EXPECT_EQ(mesh.indices.count, 1u);
            for (int v = 0; v < 3; v++) {
                // With equal layouts nothing is converted, so all slots are compared with the
                // source and none is skipped.
                const std::vector<float> expected =
                    from == to ? std::vector<float>(source.begin() + v * vertexStride(from),
                                                    source.begin() + (v + 1) * vertexStride(from))
                               : expectedConversion(from, to, source.data() + v * vertexStride(from));
                for (int32_t k = 0; k < vertexStride(to); k++) {
                    if (expected[size_t(k)] == -1.0f) continue;
                    EXPECT_EQ(mesh.vertices[uint32_t(v * vertexStride(to) + k)], expected[size_t(k)])
                        << from << " -> " << to << " vertex " << v << " slot " << k;
                }
            }
        }
    }
}

TEST(MeshConversion, ExactCasesAndEdges) {
    MeshData mesh;
    mesh.format = 8;  // x, y, u, v, r, g, b, a
    for (float f : {1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f, 8.f}) mesh.vertices.push(f);
    MeshData::convertVertexFormat(mesh, 0);
    ASSERT_EQ(mesh.vertices.count, 11u);
    EXPECT_EQ(std::vector<float>(mesh.vertices.data, mesh.vertices.data + 8),
              (std::vector<float>{1, 2, 0, 3, 4, 5, 6, 7}));
    const float* block = mesh.vertices.data;
    // Converting to the layout it already has must not reallocate, so pointers into the block stay
    // valid.
    MeshData::convertVertexFormat(mesh, 0);
    EXPECT_EQ(mesh.vertices.data, block);
    // Integer channels travel as bit patterns.
    MeshData skinned;
    skinned.format = 5;
    skinned.vertices.resize(16);
    // -2 and 0x7FFFFFFF are NaN patterns when seen as floats, so a float comparison would fail
    // even on a perfect copy; memcmp compares the bits.
    const int32_t joints[4] = {1, -2, 3, 0x7FFFFFFF};
    std::memcpy(skinned.vertices.data + 8, joints, sizeof(joints));
    MeshData::convertVertexFormat(skinned, 10);
    EXPECT_EQ(std::memcmp(skinned.vertices.data + 11, joints, sizeof(joints)), 0);
    int32_t meshIndex = -1;
    std::memcpy(&meshIndex, skinned.vertices.data + 19, 4);
    EXPECT_EQ(meshIndex, 0);

    MeshData empty;
    // With no vertices to convert, the format still has to change, so that vertices added later
    // follow the new layout.
    MeshData::convertVertexFormat(empty, 12);
    EXPECT_EQ(empty.format, 12);
    EXPECT_EQ(empty.vertices.count, 0u);
    MeshData::convertVertexFormat(empty, 14);
    EXPECT_EQ(empty.format, 12) << "unknown layouts are refused";
}

}  // namespace
