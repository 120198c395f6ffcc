/*
 * Checks the recording backend by calling the interface functions as the engine would and then
 * reading the recorded calls back. The backend's state is one static object shared by the tests in
 * the process, so each test resets it first and can then rely on ids starting at 0. One test
 * follows buffers, a matrix and a draw; the other covers textures, signed scalars and the delayed
 * resize callbacks.
 */
#include "support/recording_renderer.h"

#include <gtest/gtest.h>

namespace {

TEST(RecordingRenderer, RecordsCallsAndHandsOutIds) {
    recording::reset();
    Renderer r{};
    Shader shader{kInvalidId, 0, nullptr, 0, nullptr, 0, 0};
    const float vertices[6] = {1, 2, 3, 4, 5, 6};
    const uint32_t indices[3] = {0, 1, 2};
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1};

    bindShaderInRenderer(&r, &shader);
    EXPECT_EQ(r.currentShader, &shader);
    // Format 3 has three floats per vertex, so two vertices account for all six values compared
    // below.
    uint32_t vb = createVertexInputBufferInRenderer(&r, 2, vertices, 3);
    uint32_t ib = createIndexBufferInRendererWithData(&r, 3, indices);
    uint32_t vb2 = createVertexInputBufferInRenderer(&r, 0, nullptr, 3);
    EXPECT_EQ(vb, 0u);
    EXPECT_EQ(vb2, 1u);
    // Also 0, because index buffers have a pool of their own.
    EXPECT_EQ(ib, 0u);
    sendMatrix4x4ToShaderInRenderer(&r, &shader, "modelMat", matrix);
    drawIndexedInRenderer(&r, &shader, ib, vb);
    deleteVertexInputBufferInRenderer(&r, vb);
    EXPECT_EQ(createVertexInputBufferInRenderer(&r, 0, nullptr, 3), vb) << "released ids are reused";

    EXPECT_EQ(recording::functionNames(),
              (std::vector<std::string>{"bindShaderInRenderer", "createVertexInputBufferInRenderer",
                                        "createIndexBufferInRendererWithData", "createVertexInputBufferInRenderer",
                                        "sendMatrix4x4ToShaderInRenderer", "drawIndexedInRenderer",
                                        "deleteVertexInputBufferInRenderer", "createVertexInputBufferInRenderer"}));
    // Taken after the calls above are done, since recording another may move the list and leave
    // this reference dangling.
    const recording::Call& create = recording::calls()[1];
    EXPECT_EQ(create.arg("vertexCount"), 2);
    EXPECT_EQ(create.arg("format"), 3);
    EXPECT_EQ(create.floats, std::vector<float>(vertices, vertices + 6));
    EXPECT_EQ(recording::calls()[2].indices, std::vector<uint32_t>(indices, indices + 3));
    const recording::Call* send = recording::lastCallTo("sendMatrix4x4ToShaderInRenderer");
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->text, "modelMat");
    EXPECT_EQ(send->shader, &shader);
    EXPECT_EQ(send->floats, std::vector<float>(matrix, matrix + 16));
    const recording::Call* draw = recording::lastCallTo("drawIndexedInRenderer");
    EXPECT_EQ(draw->arg("indexBuffer"), ib);
    EXPECT_EQ(draw->arg("vertexBuffer"), vb);

    recording::options().updatesMoveIds = true;
    // Id 0 is still held while the new one is taken, so the update returns 1.
    EXPECT_NE(updateIndexBufferInRenderer(&r, ib, 3, indices), ib);

    recording::reset();
    EXPECT_TRUE(recording::calls().empty());
    EXPECT_FALSE(recording::options().updatesMoveIds);
    // Without the reset the pool would go on with 2.
    EXPECT_EQ(createVertexInputBufferInRenderer(&r, 0, nullptr, 3), 0u);
}

TEST(RecordingRenderer, TexturesScalarsAndResizeCallbacks) {
    recording::reset();
    Renderer r{};
    const uint8_t pixels[2 * 3 * 4] = {1, 2, 3};
    uint32_t id = uploadTextureInRenderer(&r, pixels, 0, 2, 3, 0, 0, 1, 2, 4, 3, kInvalidId);
    // Passing a valid id uploads into the same texture instead of allocating.
    EXPECT_EQ(uploadTextureInRenderer(&r, pixels, 0, 2, 3, 0, 0, 1, 2, 4, 3, id), id);
    const recording::Call* upload = recording::lastCallTo("uploadTextureInRenderer");
    EXPECT_EQ(upload->arg("width"), 2);
    EXPECT_EQ(upload->arg("height"), 3);
    EXPECT_EQ(upload->arg("mipLevels"), 2);
    EXPECT_EQ(upload->arg("pixelFormat"), 3);
    EXPECT_EQ(upload->arg("id"), id);
    EXPECT_EQ(upload->pixels.size(), 24u);

    setScissorOnRenderer(&r, -1, 2, 3, 4);
    // A negative coordinate keeps its sign in the 64-bit map.
    EXPECT_EQ(recording::lastCallTo("setScissorOnRenderer")->arg("x0"), -1);
    uint32_t sampler = kInvalidId;
    setTextureSmoothInRenderer(&r, &sampler, true);
    EXPECT_NE(sampler, kInvalidId);

    // Static, so that the lambda can reach it without a capture and still convert to a plain
    // function pointer.
    static int calls = 0;
    registerForOnResizeInRenderer(
        &r, [](void*, int32_t w, int32_t h) { calls += (w == 640 && h == 480); }, nullptr);
    resizeBackBuffersOnRenderer(&r, 640, 480);
    beginFrameInRenderer(&r);
    // The first frame cleared the pending flag, so this one must not call back again.
    beginFrameInRenderer(&r);
    EXPECT_EQ(calls, 1);
    EXPECT_STREQ(getShaderSourceFileExtensionInRenderer(&r), ".glsl");
}

}  // namespace
