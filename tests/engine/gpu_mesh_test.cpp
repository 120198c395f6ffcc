/*
 * Checks how meshes and render objects reach the renderer by reading back a recording of the
 * backend calls instead of drawing. The tests feed GpuMesh raw arrays, a mesh file or an in-memory
 * image, then compare the recorded call order, arguments, ids and matrices with hand-computed
 * values. The recording and renderContext are shared global state, so the fixture starts both
 * afresh before a test body runs. Tests that index into the recorded calls rely on the shader bind
 * being the first entry.
 */
#include "engine/gpu_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/mesh.h"
#include "engine/render_context.h"
#include "support/recording_renderer.h"
#include "support/test_files.h"

namespace {

// Holds the shader the draws are expected to use; tests compare its address with the one stored in
// the recorded calls.
class Drawing : public ::testing::Test {
protected:
    // The reset must come before the bind: that leaves bindShaderInRenderer as call 0, and the
    // positions used in the tests count from there.
    void SetUp() override {
        recording::reset();
        renderContext = Renderer{};
        bindShaderInRenderer(&renderContext, &shader);
    }
    void TearDown() override { renderContext = Renderer{}; }
    Shader shader{kInvalidId, 0, nullptr, 0, nullptr, 0, 0};
};

// Copies the 16 floats in storage order, so a matrix can be compared directly with the floats of a
// recorded call.
std::vector<float> column(const Matrix4& m) {
    return std::vector<float>(m.m, m.m + 16);
}

// m x (x, y, z, 1), the point part.
Vector3 transformPoint(const std::vector<float>& m, Vector3 p) {
    // Elements 12 to 14 hold the translation and each basis vector takes four consecutive
    // elements, so x reads m[0], m[4], m[8] and m[12].
    return Vector3(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                   m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]);
}

// A count without its data would have the backend read that many items from nowhere: nothing
// is uploaded, the ids stay as they were.
TEST_F(Drawing, UploadOfACountWithoutItsDataReachesNoBackend) {
    const std::vector<float> vertices(2 * 5, 1.5f);
    const std::vector<uint32_t> indices = {0, 1, 1};
    const struct {
        const char* name;
        const float* vertices;
        uint32_t vertexCount;
        const uint32_t* indices;
        uint32_t indexCount;
    } cases[] = {
        {"indices missing", vertices.data(), 2, nullptr, 0x10000000u},
        {"vertices missing", nullptr, 0x10000000u, indices.data(), 3},
    };
    for (const auto& c : cases) {
        // Drops the bind recorded by SetUp, and whatever the previous case recorded, so that an
        // empty call list means the upload sent nothing.
        recording::reset();
        GpuMesh mesh;
        GpuMesh::upload(mesh, c.vertices, c.vertexCount, c.indices, c.indexCount, 2);
        EXPECT_TRUE(recording::calls().empty()) << c.name;
        EXPECT_EQ(mesh.vertexBuffer, kInvalidId) << c.name;
        EXPECT_EQ(mesh.indexBuffer, kInvalidId) << c.name;
    }
}

TEST_F(Drawing, UploadCreatesThenUpdatesAndKeepsReturnedIds) {
    const std::vector<float> vertices(2 * 5, 1.5f);
    const std::vector<uint32_t> indices = {0, 1, 1};
    GpuMesh mesh;
    // A fresh mesh holds kInvalidId in both buffers, which leads to the create calls; the second
    // upload below finds valid ids and goes through the update calls.
    GpuMesh::upload(mesh, vertices.data(), 2, indices.data(), 3, 2);
    EXPECT_EQ(recording::functionNames(),
              (std::vector<std::string>{"bindShaderInRenderer", "createVertexInputBufferInRenderer",
                                        "createIndexBufferInRendererWithData"}));
    const recording::Call* create = recording::lastCallTo("createVertexInputBufferInRenderer");
    EXPECT_EQ(create->arg("vertexCount"), 2);
    EXPECT_EQ(create->arg("format"), 2);
    EXPECT_EQ(create->floats, vertices);
    EXPECT_EQ(mesh.vertexBuffer, create->result);
    EXPECT_EQ(mesh.indexBuffer, recording::lastCallTo("createIndexBufferInRendererWithData")->result);

    // Makes the recorder answer an update with a different id. The mesh must store that returned
    // id, since keeping the old one would leave it pointing at a buffer that has moved.
    recording::options().updatesMoveIds = true;
    // The upload overwrites the ids in place, so the old ones are copied first to check what the
    // update calls were given.
    const GpuMesh before = mesh;
    GpuMesh::upload(mesh, vertices.data(), 2, indices.data(), 3, 2);
    const recording::Call* update = recording::lastCallTo("updateVertexInputBufferInRenderer");
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->arg("id"), before.vertexBuffer);
    EXPECT_EQ(mesh.vertexBuffer, update->result);
    EXPECT_NE(mesh.vertexBuffer, before.vertexBuffer);
    EXPECT_EQ(recording::lastCallTo("updateIndexBufferInRenderer")->arg("id"), before.indexBuffer);
    EXPECT_EQ(mesh.indexBuffer, recording::lastCallTo("updateIndexBufferInRenderer")->result);
    EXPECT_EQ(recording::callsTo("createVertexInputBufferInRenderer").size(), 1u);
}

TEST_F(Drawing, LoadFromFileUploadsWholeTriangles) {
    const std::string dir = testDirectory("gpu_mesh");
    std::string bytes;
    // The fixture is laid out as format 3, 3 vertices, 7 indices, then 9 floats (3 per vertex) and
    // the indices.
    appendBytes(bytes, uint16_t(3));
    appendBytes(bytes, uint32_t(3));
    appendBytes(bytes, uint32_t(7));
    for (int i = 0; i < 9; i++) appendBytes(bytes, float(i));
    // Seven indices make two triangles and one left over. The trailing 1 must be dropped, so 6
    // indices are uploaded.
    for (uint32_t i : {0u, 1u, 2u, 2u, 1u, 0u, 1u}) appendBytes(bytes, i);
    writeFixture(dir + "/seven.mesh", bytes);
    GpuMesh mesh;
    GpuMesh::loadFromFile(mesh, (dir + "/seven.mesh").c_str());
    EXPECT_EQ(recording::lastCallTo("createVertexInputBufferInRenderer")->arg("vertexCount"), 3);
    const recording::Call* indices = recording::lastCallTo("createIndexBufferInRendererWithData");
    EXPECT_EQ(indices->arg("indexCount"), 6);
    EXPECT_EQ(indices->indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 0}));
    // scratchMesh outlives the test, so its arrays and format are cleared here and do not carry
    // over into later tests.
    scratchMesh.vertices.release();
    scratchMesh.indices.release();
    scratchMesh.format = 0;
}

TEST_F(Drawing, MeshImagesUploadInPlaceOrNotAtAll) {
    // Format 0, 4 vertices, 3 indices: header, indices, then vertices.
    std::vector<uint32_t> image(5 + 3 + 44);
    image[0] = 0;
    image[1] = 4;
    image[2] = 3;
    // Offsets count from the field that holds them. This field sits at byte 12, so 20 leads to
    // byte 32, which is word 8, just after the indices; the next field sits at byte 16, so 4 leads
    // to byte 20, word 5.
    image[3] = (8 * 4) - 12;
    image[4] = (5 * 4) - 16;
    image[5] = 0, image[6] = 3, image[7] = 2;
    const uint64_t size = image.size() * 4;
    GpuMesh mesh;
    // The header takes 5 words, 20 bytes, so 19 is one short. The next call cuts one byte off the
    // vertex block, which ends exactly at the image's 208 bytes.
    EXPECT_FALSE(GpuMesh::uploadMeshImage(mesh, image.data(), 19));
    EXPECT_FALSE(GpuMesh::uploadMeshImage(mesh, image.data(), size - 1));
    // The offset becomes 180, so the block starts at byte 192 and has 16 bytes left, while 4
    // vertices of 11 words need 176.
    image[3] = uint32_t(size - 16 - 12);  // only 4 x 4 bytes of the vertex block fit
    EXPECT_FALSE(GpuMesh::uploadMeshImage(mesh, image.data(), size));
    // The single call is the shader bind from SetUp.
    EXPECT_EQ(recording::calls().size(), 1u) << "nothing created";
    EXPECT_EQ(mesh.vertexBuffer, kInvalidId);

    image[3] = (8 * 4) - 12;
    ASSERT_TRUE(GpuMesh::uploadMeshImage(mesh, image.data(), size));
    const recording::Call* vertices = recording::lastCallTo("createVertexInputBufferInRenderer");
    EXPECT_EQ(vertices->arg("vertexCount"), 4);
    EXPECT_EQ(vertices->arg("format"), 0);
    EXPECT_EQ(recording::lastCallTo("createIndexBufferInRendererWithData")->indices, (std::vector<uint32_t>{0, 3, 2}));

    // Absent blocks pass no data on.
    std::vector<uint32_t> bare = {3, 0, 0, 0, 0};
    GpuMesh other;
    ASSERT_TRUE(GpuMesh::uploadMeshImage(other, bare.data(), 20));
    EXPECT_TRUE(recording::lastCallTo("createVertexInputBufferInRenderer")->floats.empty());
}

TEST_F(Drawing, DrawSendsTheThreeMatricesThenDraws) {
    GpuMesh mesh{4, 9};
    Matrix4 model, mv;
    Matrix4::identity(model);
    // The inverse of the upper 3x3 is then 1/2, 1/4 and 1/8 on the diagonal; the translation of 3
    // must not show up in it.
    model[0] = 2, model[5] = 4, model[10] = 8, model[12] = 3;
    Matrix4::identity(mv);
    mv[14] = -5;
    GpuMesh::draw(mesh, model, mv);
    GpuMesh::drawRange(mesh, model, mv, 6, 12);
    const std::vector<std::string> perDraw = {"sendMatrix4x4ToShaderInRenderer", "sendMatrix3x3ToShaderInRenderer",
                                              "sendMatrix4x4ToShaderInRenderer"};
    std::vector<std::string> expected = {"bindShaderInRenderer"};
    expected.insert(expected.end(), perDraw.begin(), perDraw.end());
    expected.push_back("drawIndexedInRenderer");
    expected.insert(expected.end(), perDraw.begin(), perDraw.end());
    expected.push_back("drawIndexedSubIndexSetInRenderer");
    EXPECT_EQ(recording::functionNames(), expected);

    const auto& calls = recording::calls();
    // Call 0 is the bind and a draw takes four calls, three matrices and the draw itself, so the
    // two draws start at 1 and 5.
    for (size_t at : {size_t(1), size_t(5)}) {
        EXPECT_EQ(calls[at].text, "modelMat");
        EXPECT_EQ(calls[at].floats, column(model));
        EXPECT_EQ(calls[at + 1].text, "inverseModelMat");
        EXPECT_EQ(calls[at + 1].floats, (std::vector<float>{0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f}));
        EXPECT_EQ(calls[at + 2].text, "mvMat");
        EXPECT_EQ(calls[at + 2].floats, column(mv));
        for (size_t k = at; k < at + 4; k++) EXPECT_EQ(calls[k].shader, &shader);
    }
    EXPECT_EQ(calls[4].arg("indexBuffer"), 9);
    EXPECT_EQ(calls[4].arg("vertexBuffer"), 4);
    EXPECT_EQ(calls[8].arg("firstIndex"), 6);
    EXPECT_EQ(calls[8].arg("indexCount"), 12);
}

TEST_F(Drawing, SingularModelSendsItsOwnUpperPart) {
    GpuMesh mesh{0, 0};
    Matrix4 model;
    Matrix4::identity(model);
    // A zero first column makes the determinant 0, so there is no inverse to send; the expected
    // floats are the model's own upper 3x3, column by column.
    model[0] = 0;  // no x axis
    model[4] = 3;
    GpuMesh::draw(mesh, model, model);
    EXPECT_EQ(recording::lastCallTo("sendMatrix3x3ToShaderInRenderer")->floats,
              (std::vector<float>{0, 0, 0, 3, 1, 0, 0, 0, 1}));
}

TEST_F(Drawing, RenderObjectPlacesItsPivot) {
    GpuMesh mesh{1, 2};
    Texture texture;
    texture.id = 7;
    RenderObject object;
    RenderObject::init(object);
    EXPECT_EQ(object.mesh, nullptr);
    EXPECT_EQ(object.transform.scale.x, 1.0f);
    object.mesh = &mesh;
    object.texture = &texture;
    object.pivot = Vector3(0.5f, 0.5f, 0);
    object.transform.scale = Vector3(2, 2, 2);
    object.transform.position = Vector3(10, 0, 0);
    Camera camera;
    Matrix4::identity(camera.view);
    camera.view[13] = 100;  // the view moves everything up by 100
    RenderObject::draw(object, camera);

    // The texture bind comes before the matrices, so the model matrix is call 2, the 3x3 call 3
    // and the model-view call 4.
    ASSERT_EQ(recording::calls()[1].function, "bindTextureInRenderer");
    EXPECT_EQ(recording::calls()[1].arg("id"), 7);
    EXPECT_EQ(recording::calls()[1].arg("slot"), 0);
    const std::vector<float> model = recording::calls()[2].floats;
    const std::vector<float> mv = recording::calls()[4].floats;
    // A point maps to (point - pivot) * scale + position. The pivot itself lands on (10, 0, 0),
    // and x = 1 gives (1 - 0.5) * 2 + 10 = 11.
    struct Case {
        Vector3 in, out;
    } cases[] = {{{0.5f, 0.5f, 0}, {10, 0, 0}}, {{1, 0.5f, 0}, {11, 0, 0}}, {{0.5f, 1, 0}, {10, 1, 0}}};
    for (const Case& c : cases) {
        Vector3 p = transformPoint(model, c.in), q = transformPoint(mv, c.in);
        EXPECT_FLOAT_EQ(p.x, c.out.x);
        EXPECT_FLOAT_EQ(p.y, c.out.y);
        EXPECT_FLOAT_EQ(q.y, c.out.y + 100);
    }

    // A quarter turn about z: the pivot's +x neighbour lands at +y of the position.
    const float h = std::sqrt(0.5f);
    // The half angle is 45 degrees, whose sine and cosine are both sqrt(0.5), hence h for z and w.
    object.transform.rotation = Quaternion{0, 0, h, h};
    RenderObject::drawRange(object, camera, 3, 6);
    // The first draw sent two 4x4 matrices, so index 2 is the model matrix of the drawRange call.
    const recording::Call* send = recording::callsTo("sendMatrix4x4ToShaderInRenderer")[2];
    Vector3 p = transformPoint(send->floats, Vector3(1, 0.5f, 0));
    EXPECT_NEAR(p.x, 10, 1e-5);
    EXPECT_NEAR(p.y, 1, 1e-5);
    const recording::Call* range = recording::lastCallTo("drawIndexedSubIndexSetInRenderer");
    EXPECT_EQ(range->arg("firstIndex"), 3);
    EXPECT_EQ(range->arg("indexCount"), 6);
    // The id 7 was made up for this test, so it is cleared before the texture goes out of scope.
    texture.id = kInvalidId;
}

}  // namespace
