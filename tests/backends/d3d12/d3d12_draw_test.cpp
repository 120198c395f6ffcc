// Frames, render state, buffers, shaders, uniforms and draws of the Direct3D 12 backend, drawn
// through the interface and read back from the back buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "backends/text_edge_cases.h"
#include "d3d12_test_support.h"
#include "engine/vertex_format.h"

namespace {

const float kBlack[4] = {0, 0, 0, 1};
const float kRed[4] = {1, 0, 0, 1};
const float kGreen[4] = {0, 1, 0, 1};
const float kBlue[4] = {0, 0, 1, 1};
const float kWhole[4] = {-1, -1, 1, 1};
const Rgba kRedPixel = {255, 0, 0, 255}, kGreenPixel = {0, 255, 0, 255}, kBlackPixel = {0, 0, 0, 255};

// Depth too: a new depth buffer holds no defined values until it is cleared.
void clearTo(Renderer* r, const float rgba[4]) {
    clearColorBufferOnRenderer(r, rgba);
    clearDepthOnRenderer(r);
}

Shader* solidShader() {
    static Shader* shader = testContext().shader(kSolidShaderSource, 8, solidUniforms());
    return shader;
}

// Clears to black and binds the solid shader set to red over the whole window, for draws of
// the caller's own buffers.
Shader* clearAndBindRedSolid(Renderer* r) {
    clearTo(r, kBlack);
    Shader* shader = solidShader();
    bindShaderInRenderer(r, shader);
    sendVector4DToShaderInRenderer(r, shader, "colour", kRed);
    sendVector4DToShaderInRenderer(r, shader, "rect", kWhole);
    return shader;
}

#define EXPECT_PIXEL(image, x, y, expected)             \
    EXPECT_TRUE(nearColour((image).at(x, y), expected)) \
        << "at (" << (x) << ", " << (y) << "): " << describe((image).at(x, y))

TEST(D3D12Frame, ClearsFillTheBackBuffer) {
    D3D12TestContext& t = testContext();
    struct Case {
        float rgba[4];
        bool whole;  // clearFrameBuffer instead of the colour
        Rgba expected;
    } cases[] = {
        {{1, 0, 0, 1}, false, {255, 0, 0, 255}},
        {{0.2f, 0.4f, 0.6f, 0.8f}, false, {51, 102, 153, 204}},
        {{0, 0, 0, 0}, true, {255, 255, 255, 0}},
    };
    for (const Case& c : cases) {
        D3D12TestImage image = t.frame([&] {
            if (c.whole) {
                clearFrameBuffer(t.r);
            } else {
                clearColorBufferOnRenderer(t.r, c.rgba);
            }
        });
        ASSERT_EQ(image.width, t.width);
        ASSERT_EQ(image.height, t.height);
        for (auto [x, y] : {std::pair{0, 0}, {t.width - 1, t.height - 1}, {t.width / 2, t.height / 3}}) {
            EXPECT_PIXEL(image, x, y, c.expected);
        }
    }
}

TEST(D3D12Frame, ViewportAndScissorMeasureFromTheBottom) {
    D3D12TestContext& t = testContext();
    struct Case {
        bool scissor;
        int x, y, w, h;
    } cases[] = {{false, 16, 8, 32, 16}, {false, 0, 40, 64, 24}, {true, 16, 8, 32, 16}, {true, 70, 0, 58, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scissor ? "scissor" : "viewport");
        D3D12TestImage image = t.frameTwice([&] {
            clearTo(t.r, kBlack);
            if (c.scissor) {
                setScissorOnRenderer(t.r, c.x, c.y, c.x + c.w, c.y + c.h);
            } else {
                setViewPortOnRenderer(t.r, c.x, c.y, c.w, c.h);
            }
            drawSolid(solidShader(), kRed, kWhole);
        });
        setScissorOnRenderer(t.r, 0, 0, t.width, t.height);
        EXPECT_PIXEL(image, c.x + 1, c.y + 1, kRedPixel);
        EXPECT_PIXEL(image, c.x + c.w - 2, c.y + c.h - 2, kRedPixel);
        if (c.x > 0) {
            EXPECT_PIXEL(image, c.x - 1, c.y + 1, kBlackPixel);
        }
        if (c.y > 0) {
            EXPECT_PIXEL(image, c.x + 1, c.y - 1, kBlackPixel);
        }
        if (c.x + c.w < t.width) {
            EXPECT_PIXEL(image, c.x + c.w, c.y + 1, kBlackPixel);
        }
        if (c.y + c.h < t.height) {
            EXPECT_PIXEL(image, c.x + 1, c.y + c.h, kBlackPixel);
        }
    }
    EXPECT_EQ(t.r->scissorX1, t.width);
}

// The engine's text across the window's top and left edges is clipped there, as on OpenGL.
TEST(D3D12Frame, TextAcrossTheWindowEdgesIsClipped) {
    D3D12TestContext& t = testContext();
    text_edges::expectTextClippedAtEdges(
        [&](const std::function<void()>& draw) {
            D3D12TestImage image = t.frame(draw);
            text_edges::Image out{image.width, image.height, {}};
            for (int32_t y = 0; y < image.height; y++) {
                for (int32_t x = 0; x < image.width; x++) {
                    const Rgba c = image.at(x, y);
                    out.rgba.insert(out.rgba.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), uint8_t(c.a)});
                }
            }
            return out;
        },
        t.width, t.height);
}

TEST(D3D12Frame, DepthTestAndDepthMask) {
    D3D12TestContext& t = testContext();
    struct Case {
        bool test, mask;
        float greenDepth;
        Rgba expected;
    } cases[] = {
        {true, true, 0.4f, kRedPixel},     // red at 0.3 wrote its depth; green behind it fails
        {true, false, 0.4f, kGreenPixel},  // red wrote nothing; green passes the blue layer at 0.5
        {true, false, 0.6f, kRedPixel},    // the test still holds against the blue layer
        {false, true, 0.6f, kGreenPixel},  // no test: the last draw wins
    };
    for (const Case& c : cases) {
        bool testState = false, maskState = false;
        D3D12TestImage image = t.frameTwice([&] {
            clearTo(t.r, kBlack);
            clearDepthOnRenderer(t.r);
            enableDepthTestOnRenderer(t.r, true);
            enableDepthMaskOnRenderer(t.r, true);
            drawSolid(solidShader(), kBlue, kWhole, 0.5f);
            enableDepthTestOnRenderer(t.r, c.test);
            enableDepthMaskOnRenderer(t.r, c.mask);
            testState = isDepthTestEnabledInRenderer(t.r);
            maskState = isDepthMaskEnabledInRenderer(t.r);
            drawSolid(solidShader(), kRed, kWhole, 0.3f);
            drawSolid(solidShader(), kGreen, kWhole, c.greenDepth);
        });
        enableDepthTestOnRenderer(t.r, true);
        enableDepthMaskOnRenderer(t.r, true);
        EXPECT_EQ(testState, c.test);
        EXPECT_EQ(maskState, c.mask);
        EXPECT_PIXEL(image, t.width / 2, t.height / 2, c.expected);
    }
}

// A depth clear holds however many draws that test no depth come between it and the next draw
// that does, in its frame or in the next one.
TEST(D3D12Frame, ADepthClearHoldsUntilADrawTestsDepth) {
    D3D12TestContext& t = testContext();
    auto nearBlueThenClearThenRedWithoutDepth = [&] {
        clearTo(t.r, kBlack);
        enableDepthTestOnRenderer(t.r, true);
        enableDepthMaskOnRenderer(t.r, true);
        drawSolid(solidShader(), kBlue, kWhole, 0.3f);
        clearDepthOnRenderer(t.r);
        enableDepthTestOnRenderer(t.r, false);
        enableDepthMaskOnRenderer(t.r, false);
        drawSolid(solidShader(), kRed, kWhole, 0.9f);
        enableDepthTestOnRenderer(t.r, true);
        enableDepthMaskOnRenderer(t.r, true);
    };
    const float kHalf[4] = {-1, -1, 0, 1};
    D3D12TestImage sameFrame = t.frameTwice([&] {
        nearBlueThenClearThenRedWithoutDepth();
        drawSolid(solidShader(), kGreen, kHalf, 0.6f);
    });
    EXPECT_PIXEL(sameFrame, t.width / 4, t.height / 2, kGreenPixel);
    EXPECT_PIXEL(sameFrame, 3 * t.width / 4, t.height / 2, kRedPixel);

    // The frame ends with the clear still waiting for a draw that tests depth.
    beginFrameInRenderer(t.r);
    nearBlueThenClearThenRedWithoutDepth();
    endFrameInRenderer(t.r);
    swapBuffersOnRenderer(t.r);
    D3D12TestImage nextFrame = t.frame([&] {
        clearColorBufferOnRenderer(t.r, kBlack);
        drawSolid(solidShader(), kGreen, kHalf, 0.6f);
    });
    EXPECT_PIXEL(nextFrame, t.width / 4, t.height / 2, kGreenPixel);
    EXPECT_PIXEL(nextFrame, 3 * t.width / 4, t.height / 2, kBlackPixel);
}

TEST(D3D12Frame, CullModesKeepTheirFaces) {
    D3D12TestContext& t = testContext();
    const uint32_t clockwise[6] = {0, 1, 2, 1, 3, 2};
    uint32_t clockwiseQuad = createIndexBufferInRendererWithData(t.r, 6, clockwise);
    struct Case {
        uint32_t cull;
        bool frontDrawn, backDrawn;
    } cases[] = {{kCullBack, true, false}, {kCullFront, false, true}, {kCullNone, true, true}};
    for (const Case& c : cases) {
        Shader* shader = t.shader(kSolidShaderSource, 8, solidUniforms(), c.cull);
        const float left[4] = {-1, -1, 0, 1}, right[4] = {0, -1, 1, 1};
        D3D12TestImage image = t.frameTwice([&] {
            clearTo(t.r, kBlack);
            drawSolid(shader, kRed, left);
            drawSolid(shader, kRed, right, 0.5f, clockwiseQuad);
        });
        EXPECT_PIXEL(image, t.width / 4, t.height / 2, c.frontDrawn ? kRedPixel : kBlackPixel);
        EXPECT_PIXEL(image, 3 * t.width / 4, t.height / 2, c.backDrawn ? kRedPixel : kBlackPixel);
    }
    deleteIndexBufferInRenderer(t.r, clockwiseQuad);
}

TEST(D3D12Frame, BlendModes) {
    D3D12TestContext& t = testContext();
    struct Case {
        uint32_t blend, cull;
        Rgba expected;
    } cases[] = {
        {kBlendAlpha, kCullBack, {128, 0, 128, 128}},
        {kBlendPremultiplied, kCullBack, {255, 0, 128, 128}},
        {kBlendThird, kCullBack, {255, 0, 0, 128}},    // made at compile time: replaces
        {kBlendThird, kCullNone, {128, 0, 128, 255}},  // made on first use: blends, adds alpha
    };
    for (const Case& c : cases) {
        Shader* shader = t.shader(kSolidShaderSource, 8, solidUniforms(), c.cull, c.blend);
        const float halfRed[4] = {1, 0, 0, 0.5f};
        D3D12TestImage image = t.frameTwice([&] {
            clearTo(t.r, kBlue);
            drawSolid(shader, halfRed, kWhole);
        });
        EXPECT_PIXEL(image, t.width / 2, t.height / 2, c.expected);
    }
}

struct ResizeLog {
    std::vector<std::string> calls;
};

void resizeX(void* user, int32_t w, int32_t h) {
    static_cast<ResizeLog*>(user)->calls.push_back("X " + std::to_string(w) + "x" + std::to_string(h));
}
void resizeY(void* user, int32_t w, int32_t h) {
    static_cast<ResizeLog*>(user)->calls.push_back("Y " + std::to_string(w) + "x" + std::to_string(h));
}
void resizeZ(void* user, int32_t w, int32_t h) {
    static_cast<ResizeLog*>(user)->calls.push_back("Z " + std::to_string(w) + "x" + std::to_string(h));
}

TEST(D3D12Frame, ResizeCallbacksRunAtTheNextFrameStart) {
    D3D12TestContext& t = testContext();
    D3D12RendererData* s = d3d12State(t.r);
    ResizeLog log;
    registerForOnResizeInRenderer(t.r, resizeX, &log);
    registerForOnResizeInRenderer(t.r, resizeY, &log);

    resizeBackBuffersOnRenderer(t.r, 80, 40);
    resizeBackBuffersOnRenderer(t.r, 96, 48);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(t.r->width, 96);
    EXPECT_TRUE(t.r->resizePending);
    t.frame([&] { EXPECT_EQ(log.calls, (std::vector<std::string>{"X 96x48", "Y 96x48"})); });
    EXPECT_FALSE(t.r->resizePending);
    EXPECT_EQ(t.r->scissorX1, 96);
    EXPECT_EQ(t.r->scissorY1, 48);
    D3D12TestImage image = t.frameTwice([&] {
        clearTo(t.r, kBlack);
        drawSolid(solidShader(), kRed, kWhole);
    });
    EXPECT_EQ(image.width, 96);
    EXPECT_EQ(image.height, 48);
    EXPECT_EQ(log.calls.size(), 2u);
    EXPECT_PIXEL(image, 95, 47, kRedPixel);

    // Unregistering moves the last pair into the freed place.
    registerForOnResizeInRenderer(t.r, resizeZ, &log);
    unRegisterForOnResizeInRenderer(t.r, resizeX, &log);
    unRegisterForOnResizeInRenderer(t.r, resizeX, nullptr);  // never registered: nothing changes
    ASSERT_EQ(s->resizeCallbacks.count, 2u);
    EXPECT_EQ(s->resizeCallbacks[0].fn, resizeZ);
    EXPECT_EQ(s->resizeCallbacks[1].fn, resizeY);
    unRegisterForOnResizeInRenderer(t.r, resizeY, &log);
    unRegisterForOnResizeInRenderer(t.r, resizeZ, &log);
    EXPECT_EQ(s->resizeCallbacks.count, 0u);

    log.calls.clear();
    resizeBackBuffersOnRenderer(t.r, t.width, t.height);
    image = t.frame([&] { clearTo(t.r, kBlack); });
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(image.width, t.width);
}

// A frame heavy enough that the GPU is still drawing it when the CPU has recorded the next
// commands: many full-window draws of a buffer of the test's own.
constexpr int kHeavyDraws = 3000;

void drawHeavy(Renderer* r, uint32_t vertices, const float colour[4]) {
    Shader* shader = solidShader();
    bindShaderInRenderer(r, shader);
    sendVector4DToShaderInRenderer(r, shader, "colour", colour);
    sendVector4DToShaderInRenderer(r, shader, "rect", kWhole);
    for (int i = 0; i < kHeavyDraws; i++) drawIndexedInRenderer(r, shader, testContext().quadIndices, vertices);
}

// A frame's draws read the buffers they were recorded with, even when the buffer is replaced and
// its id released and taken again before the frame has run.
TEST(D3D12Frame, TheFrameInFlightKeepsItsResources) {
    D3D12TestContext& t = testContext();
    Renderer* r = t.r;
    // The left half only: what the replacements hold.
    float leftHalf[32];
    for (int v = 0; v < 4; v++) {
        std::memcpy(leftHalf + 8 * v, kUnitQuadVertices + 8 * v, 32);
        leftHalf[8 * v] *= 0.5f;
    }
    for (int frame = 0; frame < 3; frame++) {
        uint32_t whole = createVertexInputBufferInRenderer(r, 4, kUnitQuadVertices, 8);
        D3D12TestImage image = t.frame([&] {
            clearTo(r, kBlack);
            drawHeavy(r, whole, kRed);
            // Grown: a new buffer under the same id; then released and its id given to a buffer of
            // the same size, and more of that size, which could take the old one's memory.
            updateVertexInputBufferInRenderer(r, whole, 8, std::vector<float>(64, 0.0f).data(), 8);
            deleteVertexInputBufferInRenderer(r, whole);
            std::vector<uint32_t> others;
            for (int k = 0; k < 16; k++) others.push_back(createVertexInputBufferInRenderer(r, 4, leftHalf, 8));
            for (uint32_t id : others) deleteVertexInputBufferInRenderer(r, id);
        });
        if (frame == 0) continue;  // the ring learns this frame's draws
        EXPECT_PIXEL(image, 1, 1, kRedPixel);
        EXPECT_PIXEL(image, t.width - 2, t.height - 2, kRedPixel);
    }
}

// The frame before may still be drawing while the next one is recorded: a buffer that the next
// frame writes again (as each text of the overlay is, every frame) leaves the frame before as it
// was drawn.
TEST(D3D12Frame, AnUpdateInTheNextFrameLeavesTheFrameBeforeAsItWasDrawn) {
    D3D12TestContext& t = testContext();
    Renderer* r = t.r;
    float leftHalf[32];
    std::vector<uint32_t> leftIndices = {0, 1, 2};
    for (int v = 0; v < 4; v++) {
        std::memcpy(leftHalf + 8 * v, kUnitQuadVertices + 8 * v, 32);
        leftHalf[8 * v] *= 0.5f;
    }
    uint32_t vertices = createVertexInputBufferInRenderer(r, 4, kUnitQuadVertices, 8);
    uint32_t indices = createIndexBufferInRendererWithData(r, 6, kUnitQuadIndices);
    // Presenting waits for the frame on some stacks; without it the frame surely runs on.
    D3D12RendererData* s = d3d12State(r);
    IDXGISwapChain3* swapChain = s->swapChain;
    s->swapChain = nullptr;
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        updateVertexInputBufferInRenderer(r, vertices, 4, kUnitQuadVertices, 8);
        updateIndexBufferInRenderer(r, indices, 6, kUnitQuadIndices);
        beginFrameInRenderer(r);
        clearTo(r, kBlack);
        Shader* shader = solidShader();
        bindShaderInRenderer(r, shader);
        sendVector4DToShaderInRenderer(r, shader, "colour", kRed);
        sendVector4DToShaderInRenderer(r, shader, "rect", kWhole);
        for (int i = 0; i < 8 * kHeavyDraws; i++) drawIndexedInRenderer(r, shader, indices, vertices);
        D3D12Readback readback = recordBackBufferReadback(r);
        endFrameInRenderer(r);
        swapBuffersOnRenderer(r);

        beginFrameInRenderer(r);
        updateVertexInputBufferInRenderer(r, vertices, 4, leftHalf, 8);
        updateIndexBufferInRenderer(r, indices, 3, leftIndices.data());
        D3D12TestImage image = finishReadback(&readback);
        clearTo(r, kBlack);
        endFrameInRenderer(r);
        swapBuffersOnRenderer(r);
        EXPECT_PIXEL(image, 1, t.height - 2, kRedPixel);
        EXPECT_PIXEL(image, t.width - 2, 1, kRedPixel);
        EXPECT_PIXEL(image, t.width - 2, t.height - 2, kRedPixel);
    }
    s->swapChain = swapChain;
    deleteVertexInputBufferInRenderer(r, vertices);
    deleteIndexBufferInRenderer(r, indices);
}

// A resize between the end of a frame and its swap waits for the frame before the buffers go.
TEST(D3D12Frame, ResizeWhileAFrameRunsKeepsDrawing) {
    D3D12TestContext& t = testContext();
    Renderer* r = t.r;
    uint32_t whole = createVertexInputBufferInRenderer(r, 4, kUnitQuadVertices, 8);
    for (int round = 0; round < 2; round++) {
        beginFrameInRenderer(r);
        clearTo(r, kBlack);
        drawHeavy(r, whole, kGreen);
        endFrameInRenderer(r);
        resizeBackBuffersOnRenderer(r, t.width / 2 + round, t.height / 2);
        swapBuffersOnRenderer(r);
        resizeBackBuffersOnRenderer(r, t.width, t.height);
    }
    D3D12TestImage image = t.frameTwice([&] {
        clearTo(r, kBlack);
        drawSolid(solidShader(), kRed, kWhole);
    });
    EXPECT_EQ(image.width, t.width);
    EXPECT_PIXEL(image, t.width - 2, t.height - 2, kRedPixel);
    deleteVertexInputBufferInRenderer(r, whole);
}

// A resize made while a frame is recorded: the frame keeps drawing into its buffers, and the depth
// buffer it drew with is released only once the GPU is done with that frame, not at the next
// frame start.
TEST(D3D12Frame, ResizeInsideAFrameRetiresTheDepthBufferWithTheFrame) {
    D3D12TestContext& t = testContext();
    Renderer* r = t.r;
    D3D12RendererData* s = d3d12State(r);
    beginFrameInRenderer(r);
    clearTo(r, kBlack);
    drawSolid(solidShader(), kGreen, kWhole);
    ID3D12Resource* depth = s->depthBuffer;
    ASSERT_NE(depth, nullptr);
    depth->AddRef();
    resizeBackBuffersOnRenderer(r, t.width / 2, t.height / 2);
    drawSolid(solidShader(), kRed, kWhole);
    endFrameInRenderer(r);
    swapBuffersOnRenderer(r);
    beginFrameInRenderer(r);
    EXPECT_NE(s->depthBuffer, depth);
    // Ours and the frame's: the new frame holds it until its end.
    EXPECT_GE(depth->Release(), 1u);
    endFrameInRenderer(r);
    swapBuffersOnRenderer(r);
    D3D12TestImage small = t.frame([&] {
        clearTo(r, kBlack);
        drawSolid(solidShader(), kRed, kWhole);
    });
    EXPECT_EQ(small.width, t.width / 2);
    EXPECT_PIXEL(small, small.width - 2, small.height - 2, kRedPixel);
    resizeBackBuffersOnRenderer(r, t.width, t.height);
    D3D12TestImage image = t.frameTwice([&] {
        clearTo(r, kBlack);
        drawSolid(solidShader(), kGreen, kWhole);
    });
    EXPECT_EQ(image.width, t.width);
    EXPECT_PIXEL(image, t.width - 2, t.height - 2, kGreenPixel);
}

// Render textures and shadow maps loaded between frames queue a transition each: all of them are
// recorded at the start of the next frame, none on the closed list of the frame before.
TEST(D3D12Frame, TransitionsQueuedBetweenFramesWaitForTheNextFrame) {
    D3D12TestContext& t = testContext();
    Renderer* r = t.r;
    D3D12RendererData* s = d3d12State(r);
    t.frame([] {});
    RenderTexture targets[12];
    ShadowMap shadows[4];
    for (RenderTexture& target : targets) {
        target = {kInvalidId, kInvalidId, 8, 8, 0, 0};
        loadRenderTextureInRenderer(r, &target);
    }
    for (ShadowMap& map : shadows) {
        map = {kInvalidId, 8, 8, kInvalidId};
        loadShadowMapInRenderer(r, &map);
    }
    EXPECT_GE(s->pendingBarriers.count, 16u);
    D3D12TestImage image = t.frame([&] {
        clearTo(r, kBlack);
        drawSolid(solidShader(), kGreen, kWhole);
        EXPECT_EQ(s->pendingBarriers.count, 0u);
    });
    EXPECT_PIXEL(image, t.width / 2, t.height / 2, kGreenPixel);
}

// The game's steady state: each frame updates its buffers once before drawing them and uploads a
// texture again under its id, while the frame before still runs. Nothing waits for the GPU but
// the frame start (for the frame before last), and each draw still sees its own data.
TEST(D3D12Frame, SteadyFramesWaitOnlyAtTheFrameStart) {
    D3D12TestContext& t = testContext();
    Renderer* r = t.r;
    D3D12RendererData* s = d3d12State(r);
    Shader* shader = solidShader();
    uint32_t vertices = createVertexInputBufferInRenderer(r, 4, kUnitQuadVertices, 8);
    uint32_t indices = createIndexBufferInRendererWithData(r, 6, kUnitQuadIndices);
    uint32_t texture = kInvalidId;
    // Draws per frame: the play of a game draws more at times than its frames before, which the
    // uniform ring's plan then learns.
    int draws = 1;
    auto frame = [&](int n) {
        const uint8_t texel[4] = {uint8_t(n), 0, 0, 255};
        texture = uploadTextureInRenderer(r, texel, 4, 1, 1, kTextureColourMipChain, kWrapRepeat, 0, 1, 4, kPixelRGBA,
                                          texture);
        updateVertexInputBufferInRenderer(r, vertices, 4, kUnitQuadVertices, 8);
        updateIndexBufferInRenderer(r, indices, 6, kUnitQuadIndices);
        clearTo(r, kBlack);
        bindShaderInRenderer(r, shader);
        bindTextureInRenderer(r, texture, 0);
        sendVector4DToShaderInRenderer(r, shader, "colour", kGreen);
        sendVector4DToShaderInRenderer(r, shader, "rect", kWhole);
        for (int i = 0; i < draws; i++) drawIndexedInRenderer(r, shader, indices, vertices);
    };
    // The first frames plan the uniform ring.
    for (int n = 0; n < 3; n++) t.frame([&] { frame(n); });
    const uint64_t waitsBefore = s->frame.waitsOutsideFrameStart;
    const uint64_t lastWaited = s->frame.lastWaitedValue;
    for (int n = 0; n < 20; n++) {
        draws = n < 10 ? 1 : 50 * (n - 9);
        beginFrameInRenderer(r);
        frame(n);
        endFrameInRenderer(r);
        swapBuffersOnRenderer(r);
    }
    EXPECT_EQ(s->frame.waitsOutsideFrameStart, waitsBefore)
        << "the last wait was for fence value " << s->frame.lastWaitedValue << " (before: " << lastWaited << ")";
    D3D12TestImage image = t.frame([&] { frame(0); });
    EXPECT_PIXEL(image, t.width / 2, t.height / 2, kGreenPixel);
    deleteVertexInputBufferInRenderer(r, vertices);
    deleteIndexBufferInRenderer(r, indices);
    pushFreeTextureDescriptorInRenderer(r, texture);
}

// One quad per vertex format, each channel feeding the colour.
TEST(D3D12Draw, VertexFormatsReachTheShader) {
    D3D12TestContext& t = testContext();
    struct Case {
        uint32_t format;
        const char* inputs;
        const char* colour;
        Rgba expected;
    } cases[] = {
        {0,
         "float3 position : POSITION; float2 uv : TEXCOORD; float3 colour : COLOR; float3 normal : NORMAL;",
         "float4(v.colour.rg, v.colour.b * v.normal.z, 1.0)",
         {51, 102, 77, 255}},
        {4,
         "float3 position : POSITION; float2 uv : TEXCOORD; float3 colour : COLOR; float3 normal : NORMAL; "
         "uint4 joints : JOINTS; float4 weights : WEIGHTS;",
         "float4(v.colour.r, (float)v.joints.w / 8.0, v.weights.z + v.normal.z - 0.5, v.uv.x * 0.0 + 1.0)",
         {51, 128, 77, 255}},
        {8,
         "float2 position : POSITION; float2 uv : TEXCOORD; float4 colour : COLOR;",
         "v.colour",
         {230, 26, 128, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::string source = std::string("struct VertexIn { ") + c.inputs +
                             " };\n"
                             "struct VertexOut { float4 position : SV_Position; float4 colour : COLOR; };\n"
                             "VertexOut VSMain(VertexIn v) {\n"
                             "    VertexOut o;\n"
                             "    o.position = float4(v.position.xy * 2.0 - 1.0, 0.5, 1.0);\n"
                             "    o.colour = " +
                             c.colour +
                             ";\n"
                             "    return o;\n"
                             "}\n"
                             "float4 PSMain(VertexOut i) : SV_Target { return i.colour; }\n";
        Shader* shader = t.shader(source, c.format, {});
        int32_t stride = vertexStride(int32_t(c.format));
        std::vector<float> vertices(4 * size_t(stride));
        for (int corner = 0; corner < 4; corner++) {
            float* v = vertices.data() + corner * stride;
            float x = float(corner / 2), y = float(corner % 2);
            if (c.format == 8) {
                const float values[8] = {x, y, x, y, 0.9f, 0.1f, 0.5f, 1};
                std::memcpy(v, values, sizeof(values));
            } else {
                const float values[11] = {x, y, 0, x, y, 0.2f, 0.4f, 0.6f, 0, 0, 0.5f};
                std::memcpy(v, values, sizeof(values));
                if (c.format == 4) {
                    const uint32_t joints[4] = {1, 2, 3, 4};
                    const float weights[4] = {0.1f, 0.2f, 0.3f, 0.4f};
                    std::memcpy(v + 11, joints, sizeof(joints));
                    std::memcpy(v + 15, weights, sizeof(weights));
                }
            }
        }
        uint32_t buffer = createVertexInputBufferInRenderer(t.r, 4, vertices.data(), c.format);
        D3D12TestImage image = t.frameTwice([&] {
            clearTo(t.r, kBlack);
            bindShaderInRenderer(t.r, shader);
            drawIndexedInRenderer(t.r, shader, t.quadIndices, buffer);
        });
        EXPECT_PIXEL(image, t.width / 2, t.height / 2, c.expected);
        EXPECT_PIXEL(image, 1, 1, c.expected);
        deleteVertexInputBufferInRenderer(t.r, buffer);
    }
}

// The input layout of every vertex format: semantic, component count and kind (f float, u unsigned
// integer, b four normalised bytes). Formats 1 to 3 keep the inputs the shader had.
TEST(D3D12Shaders, InputLayoutOfEveryVertexFormat) {
    const char* const expected[kVertexFormatCount] = {
        "POSITION 3f, TEXCOORD 2f, COLOR 3f, NORMAL 3f",
        "kept",
        "kept",
        "kept",
        "POSITION 3f, TEXCOORD 2f, COLOR 3f, NORMAL 3f, JOINTS 4u, WEIGHTS 4f",
        "POSITION 3f, TEXCOORD 2f, NORMAL 3f, JOINTS 4u, WEIGHTS 4f",
        "POSITION 2f, TEXCOORD 2f, COLOR 1b",
        "POSITION 2f, TEXCOORD 2f, COLOR 3f",
        "POSITION 2f, TEXCOORD 2f, COLOR 4f",
        "POSITION 3f, TEXCOORD 2f, INDEX 1u",
        "POSITION 3f, TEXCOORD 2f, COLOR 3f, NORMAL 3f, JOINTS 4u, WEIGHTS 4f, INDEX 1u",
        "POSITION 2f, TEXCOORD 2f, INDEX 1u",
        "POSITION 2f, TEXCOORD 2f, COLOR 3f, NORMAL 3f, JOINTS 4u, WEIGHTS 4f, INDEX 1u",
        "POSITION 2f, COLOR 4f",
    };
    Renderer* r = testContext().r;
    for (uint32_t format = 0; format < uint32_t(kVertexFormatCount); format++) {
        Shader shader = {kInvalidId, 0, nullptr, 0, nullptr, kCullBack, kBlendThird};
        // A shader laid out as format 8 first, so that a kept list shows.
        setShaderInputInRenderer(r, &shader, 8, nullptr, 0);
        const uint32_t before = shader.inputCount;
        setShaderInputInRenderer(r, &shader, format, nullptr, 0);
        std::string layout;
        for (uint32_t i = 0; i < shader.inputCount; i++) {
            const VertexInputElement& e = shader.inputs[i];
            layout += std::string(i ? ", " : "") + e.semantic + " " + std::to_string(e.componentCount) + "fub"[e.kind];
        }
        if (format >= 1 && format <= 3 && shader.inputCount == before) layout = "kept";
        EXPECT_EQ(layout, expected[format]) << "format " << format;
        cleanupShaderInRenderer(r, &shader);
    }
}

TEST(D3D12Draw, SubRangesDrawTheirIndicesOnly) {
    D3D12TestContext& t = testContext();
    // Three quads side by side, in thirds of the window.
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    for (uint32_t q = 0; q < 3; q++) {
        for (int corner = 0; corner < 4; corner++) {
            float x = (float(q) + float(corner / 2)) / 3.0f, y = float(corner % 2);
            vertices.insert(vertices.end(), {x, y, 0, 0, 1, 1, 1, 1});
        }
        for (uint32_t i : kUnitQuadIndices) indices.push_back(4 * q + i);
    }
    uint32_t vertexBuffer = createVertexInputBufferInRenderer(t.r, 12, vertices.data(), 8);
    uint32_t indexBuffer = createIndexBufferInRendererWithData(t.r, 18, indices.data());
    enum Kind { kAll, kCount, kSet };
    struct Case {
        Kind kind;
        uint32_t first, count;
        bool lower[3], upper[3];  // lower-left and upper-right corner of each quad drawn
    } cases[] = {
        {kAll, 0, 0, {true, true, true}, {true, true, true}},
        {kCount, 0, 6, {true, false, false}, {true, false, false}},
        {kSet, 6, 6, {false, true, false}, {false, true, false}},
        {kSet, 6, 3, {false, true, false}, {false, false, false}},    // the third triangle only
        {kSet, 12, 100, {false, false, true}, {false, false, true}},  // cut at the buffer's end
    };
    for (const Case& c : cases) {
        D3D12TestImage image = t.frameTwice([&] {
            Shader* shader = clearAndBindRedSolid(t.r);
            if (c.kind == kAll) drawIndexedInRenderer(t.r, shader, indexBuffer, vertexBuffer);
            if (c.kind == kCount) drawIndexedSubIndexCountInRenderer(t.r, shader, indexBuffer, vertexBuffer, c.count);
            if (c.kind == kSet)
                drawIndexedSubIndexSetInRenderer(t.r, shader, indexBuffer, vertexBuffer, c.first, c.count);
        });
        for (int q = 0; q < 3; q++) {
            int x0 = q * t.width / 3, x1 = (q + 1) * t.width / 3;
            EXPECT_PIXEL(image, x0 + 3, 3, c.lower[q] ? kRedPixel : kBlackPixel);
            EXPECT_PIXEL(image, x1 - 3, t.height - 3, c.upper[q] ? kRedPixel : kBlackPixel);
        }
    }
}

TEST(D3D12Buffers, IdsAreReusedAndBuffersGrowInPlace) {
    D3D12TestContext& t = testContext();
    Renderer* r = t.r;
    uint32_t a = createVertexInputBufferInRenderer(r, 4, kUnitQuadVertices, 8);
    uint32_t b = createVertexInputBufferInRenderer(r, 4, kUnitQuadVertices, 8);
    deleteVertexInputBufferInRenderer(r, a);
    deleteVertexInputBufferInRenderer(r, b);
    EXPECT_EQ(createVertexInputBufferInRenderer(r, 4, kUnitQuadVertices, 8), b);
    EXPECT_EQ(createVertexInputBufferInRenderer(r, 4, kUnitQuadVertices, 8), a);
    uint32_t i = createIndexBufferInRendererWithData(r, 6, kUnitQuadIndices);
    deleteIndexBufferInRenderer(r, i);
    EXPECT_EQ(createIndexBufferInRendererWithData(r, 6, kUnitQuadIndices), i);

    // Smaller content is written in place, larger content re-makes the buffer; the id stays.
    D3D12RendererData* s = d3d12State(r);
    float leftHalf[32], rightHalfTwice[64];
    for (int v = 0; v < 4; v++) {
        std::memcpy(leftHalf + 8 * v, kUnitQuadVertices + 8 * v, 32);
        leftHalf[8 * v] *= 0.5f;
    }
    for (int v = 0; v < 8; v++) {
        std::memcpy(rightHalfTwice + 8 * v, kUnitQuadVertices + 8 * (v % 4), 32);
        rightHalfTwice[8 * v] = 0.5f + 0.5f * rightHalfTwice[8 * v];
    }
    struct Case {
        uint32_t vertexCount;
        const float* vertices;
        uint32_t viewBytes;
        bool left, right;
    } cases[] = {{4, leftHalf, 128, true, false}, {8, rightHalfTwice, 256, false, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(updateVertexInputBufferInRenderer(r, a, c.vertexCount, c.vertices, 8), a);
        EXPECT_EQ(s->buffers.vertexViews[a].SizeInBytes, c.viewBytes);
        D3D12TestImage image = t.frameTwice([&] {
            Shader* shader = clearAndBindRedSolid(r);
            drawIndexedInRenderer(r, shader, t.quadIndices, a);
        });
        EXPECT_PIXEL(image, 2, t.height / 2, c.left ? kRedPixel : kBlackPixel);
        EXPECT_PIXEL(image, t.width - 3, t.height / 2, c.right ? kRedPixel : kBlackPixel);
    }
    deleteVertexInputBufferInRenderer(r, a);
    deleteVertexInputBufferInRenderer(r, b);
}

// A buffer replaced under an id that the frame has bound already (grown, or deleted and made
// again) is bound anew: the next draw shows the new content, not the old.
TEST(D3D12Buffers, ABufferReplacedAfterItsBindDrawsTheNewOne) {
    D3D12TestContext& t = testContext();
    Renderer* r = t.r;
    // Vertices 0 to 3 cover the left half of the window, 4 to 7 the right half.
    float halves[64], rightHalf[32];
    for (int v = 0; v < 8; v++) {
        std::memcpy(halves + 8 * v, kUnitQuadVertices + 8 * (v % 4), 32);
        halves[8 * v] = 0.5f * halves[8 * v] + (v < 4 ? 0.0f : 0.5f);
    }
    std::memcpy(rightHalf, halves + 32, sizeof(rightHalf));
    uint32_t rightIndices[12];
    for (int k = 0; k < 12; k++) rightIndices[k] = kUnitQuadIndices[k % 6] + 4;

    struct Buffers {
        uint32_t vertices, indices;
    };
    struct Case {
        const char* name;
        bool indices;  // the index buffer is replaced; the vertices hold both halves
        void (*replace)(Renderer*, Buffers&, const float* rightHalf, const uint32_t* rightIndices);
    } cases[] = {
        {"vertices grown", false,
         [](Renderer* r, Buffers& b, const float* right, const uint32_t*) {
             // The right half twice: eight vertices, more than the buffer holds.
             float twice[64];
             std::memcpy(twice, right, 128);
             std::memcpy(twice + 32, right, 128);
             EXPECT_EQ(updateVertexInputBufferInRenderer(r, b.vertices, 8, twice, 8), b.vertices);
         }},
        {"vertices deleted and made again", false,
         [](Renderer* r, Buffers& b, const float* right, const uint32_t*) {
             deleteVertexInputBufferInRenderer(r, b.vertices);
             EXPECT_EQ(createVertexInputBufferInRenderer(r, 4, right, 8), b.vertices);
         }},
        {"indices grown", true,
         [](Renderer* r, Buffers& b, const float*, const uint32_t* right) {
             EXPECT_EQ(updateIndexBufferInRenderer(r, b.indices, 12, right), b.indices);
         }},
        {"indices deleted and made again", true,
         [](Renderer* r, Buffers& b, const float*, const uint32_t* right) {
             deleteIndexBufferInRenderer(r, b.indices);
             EXPECT_EQ(createIndexBufferInRendererWithData(r, 6, right), b.indices);
         }},
    };
    // Two draws a frame: the uniform ring learns the count from a frame first.
    t.frameTwice([&] {
        Shader* shader = clearAndBindRedSolid(r);
        drawIndexedInRenderer(r, shader, t.quadIndices, t.quadVertices);
        drawIndexedInRenderer(r, shader, t.quadIndices, t.quadVertices);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The left half drawn first.
        Buffers b = {createVertexInputBufferInRenderer(r, c.indices ? 8 : 4, halves, 8),
                     createIndexBufferInRendererWithData(r, 6, kUnitQuadIndices)};
        D3D12TestImage image = t.frame([&] {
            Shader* shader = clearAndBindRedSolid(r);
            drawIndexedInRenderer(r, shader, b.indices, b.vertices);
            c.replace(r, b, rightHalf, rightIndices);
            drawIndexedInRenderer(r, shader, b.indices, b.vertices);
        });
        EXPECT_PIXEL(image, 2, t.height / 2, kRedPixel);
        EXPECT_PIXEL(image, t.width - 3, t.height / 2, kRedPixel);
        deleteVertexInputBufferInRenderer(r, b.vertices);
        deleteIndexBufferInRenderer(r, b.indices);
    }
}

// The stacks hold 1024 ids and each id once: an id released twice would be handed to two owners.
TEST(D3D12Buffers, FreeIdStacksHoldAtMost1024IdsEachOnce) {
    Renderer* r = testContext().r;
    using Create = uint32_t (*)(Renderer*);
    using Delete = void (*)(Renderer*, uint32_t);
    struct Case {
        const char* name;
        Create create;
        Delete release;
        uint32_t* count;
    } cases[] = {
        {"vertex-input", [](Renderer* r) { return createVertexInputBufferInRenderer(r, 4, kUnitQuadVertices, 8); },
         deleteVertexInputBufferInRenderer, &r->freeVertexInputBufferCount},
        {"index", [](Renderer* r) { return createIndexBufferInRendererWithData(r, 6, kUnitQuadIndices); },
         deleteIndexBufferInRenderer, &r->freeIndexBufferCount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t a = c.create(r), b = c.create(r);
        c.release(r, a);
        c.release(r, a);
        c.release(r, b);
        c.release(r, a);
        uint32_t first = c.create(r), second = c.create(r), third = c.create(r);
        EXPECT_EQ(first, b);
        EXPECT_EQ(second, a);
        EXPECT_NE(third, a);
        EXPECT_NE(third, b);

        // 1100 different ids released: the stack keeps the first 1024.
        uint32_t before = *c.count;
        std::vector<uint32_t> ids;
        for (int k = 0; k < 1100; k++) ids.push_back(c.create(r));
        for (uint32_t id : ids) c.release(r, id);
        EXPECT_EQ(*c.count, 1024u);
        // Back as it was, with the ids of this case released once.
        *c.count = before;
        for (uint32_t id : {first, second, third}) c.release(r, id);
    }
}

TEST(D3D12Buffers, EmptyBuffersAndUnknownIdsDrawNothing) {
    D3D12TestContext& t = testContext();
    uint32_t noVertices = createVertexInputBufferInRenderer(t.r, 0, nullptr, 8);
    uint32_t noIndices = createIndexBufferInRendererWithData(t.r, 0, nullptr);
    EXPECT_EQ(openVertexInputBufferInRenderer(t.r, noVertices), nullptr);
    EXPECT_EQ(createVertexInputBufferInRenderer(t.r, 4, kUnitQuadVertices, 99), kInvalidId);
    D3D12TestImage image = t.frameTwice([&] {
        Shader* shader = clearAndBindRedSolid(t.r);
        drawIndexedInRenderer(t.r, shader, noIndices, t.quadVertices);
        drawIndexedInRenderer(t.r, shader, t.quadIndices, noVertices);
        drawIndexedInRenderer(t.r, shader, 100000, t.quadVertices);
        drawIndexedInRenderer(t.r, shader, t.quadIndices, 100000);
    });
    EXPECT_PIXEL(image, t.width / 2, t.height / 2, kBlackPixel);
    deleteVertexInputBufferInRenderer(t.r, noVertices);
    deleteIndexBufferInRenderer(t.r, noIndices);
}

TEST(D3D12Shaders, ShaderWithoutCodeDrawsNothing) {
    D3D12TestContext& t = testContext();
    struct Case {
        const char* name;
        const char* source;  // null: the file was missing and the source never loaded
    } cases[] = {{"missing source", nullptr}, {"source that does not compile", "float4 PSMain( : SV_Target {"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shader broken = {kInvalidId, 0, nullptr, 0, nullptr, kCullBack, kBlendThird};
        if (c.source) {
            EXPECT_TRUE(loadShaderFromSourceInRenderer(t.r, &broken, c.source));
        }
        std::vector<UniformDesc> uniforms = solidUniforms();
        setShaderInputInRenderer(t.r, &broken, 8, uniforms.data(), uint32_t(uniforms.size()));
        EXPECT_FALSE(compileShaderInRenderer(t.r, &broken));
        D3D12TestImage image = t.frameTwice([&] {
            clearTo(t.r, kBlack);
            drawSolid(solidShader(), kGreen, kWhole);
            drawSolid(&broken, kRed, kWhole);
        });
        EXPECT_PIXEL(image, t.width / 2, t.height / 2, kGreenPixel);
        cleanupShaderInRenderer(t.r, &broken);
        EXPECT_EQ(broken.record, kInvalidId);
        EXPECT_EQ(broken.uniforms, nullptr);
    }
}

// A game that loads, compiles, draws with and cleans up shaders again and again (a reloaded level,
// an editor) holds what its live shaders need and no more, and the last shader still draws.
TEST(D3D12Shaders, ShaderCleanupReleasesWhatTheShaderHeld) {
    D3D12TestContext& t = testContext();
    D3D12RendererData* s = d3d12State(t.r);
    auto liveObjects = [&] {
        uint32_t count = 0;
        for (const ShaderRecord& record : s->shaderRecords) {
            count += (record.vertexShader != nullptr) + (record.pixelShader != nullptr);
            for (ID3D12PipelineState* state : record.pipelineStates) count += state != nullptr;
        }
        return count;
    };
    solidShader();
    const uint32_t recordsBefore = s->shaderRecords.count, objectsBefore = liveObjects();
    const std::vector<UniformDesc> uniforms = solidUniforms();
    D3D12TestImage image;
    for (int cycle = 0; cycle < 60; cycle++) {
        Shader shader = {kInvalidId, 0, nullptr, 0, nullptr, kCullBack, kBlendThird};
        ASSERT_TRUE(loadShaderFromSourceInRenderer(t.r, &shader, kSolidShaderSource));
        setShaderInputInRenderer(t.r, &shader, 8, uniforms.data(), uint32_t(uniforms.size()));
        ASSERT_TRUE(compileShaderInRenderer(t.r, &shader));
        image = t.frame([&] {
            clearTo(t.r, kBlack);
            drawSolid(&shader, cycle % 2 ? kRed : kGreen, kWhole);
        });
        cleanupShaderInRenderer(t.r, &shader);
    }
    EXPECT_PIXEL(image, t.width / 2, t.height / 2, kRedPixel);
    // One record and its objects may stay for the next shader to take.
    EXPECT_LE(s->shaderRecords.count, recordsBefore + 1);
    EXPECT_LE(liveObjects(), objectsBefore + 2 + kPipelineStateCount);
}

// A constant block with one uniform of every size; each case reads one of them.
const char kEverySizeUniforms[] =
    "cbuffer Uniforms : register(b0) {\n"
    "    float f; int si; uint ui; float2 v2; float3 v3; float4 v4; float3x3 m3; float4x4 m4; float4x4 bones[8];\n"
    "};\n"
    "struct VertexIn { float2 position : POSITION; float2 uv : TEXCOORD; float4 colour : COLOR; };\n"
    "struct VertexOut { float4 position : SV_Position; };\n"
    "VertexOut VSMain(VertexIn v) {\n"
    "    VertexOut o;\n"
    "    o.position = float4(v.position * 2.0 - 1.0, 0.5, 1.0);\n"
    "    return o;\n"
    "}\n";

std::vector<UniformDesc> everySizeList() {
    return {{"f", 0, 1},  {"si", 0, 1}, {"ui", 0, 1},  {"v2", 0, 2},     {"v3", 0, 3},
            {"v4", 0, 4}, {"m3", 0, 9}, {"m4", 0, 16}, {"bones", 0, 128}};
}

TEST(D3D12Shaders, UniformsOfEverySizeByName) {
    D3D12TestContext& t = testContext();
    const float m3[9] = {0.1f, 0.2f, 0.3f, 0.2f, 0.1f, 0.0f, 0.0f, 0.3f, 0.4f};
    const float m4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.2f, 0.4f, 0.6f, 1};
    float bones[128] = {};
    for (int k = 0; k < 8; k++) {
        float* b = bones + 16 * k;
        b[0] = b[5] = b[10] = b[15] = 1;
        b[12] = k / 10.0f, b[13] = k / 20.0f, b[14] = 0.1f;
    }
    float bone7[16];
    std::memcpy(bone7, bones + 16 * 7, sizeof(bone7));
    const float v4[4] = {0.9f, 0.8f, 0.7f, 0.6f};
    const Vector3 v3 = {0.3f, 0.5f, 0.7f};
    using Send = void (*)(Renderer*, Shader*);
    struct Case {
        const char* expression;
        Send send;
        Rgba expected;
    } cases[] = {
        {"float4(f, 0, 0, 1)",
         [](Renderer* r, Shader* s) { sendFloatToShaderInRenderer(r, s, "f", 0.5f); },
         {128, 0, 0, 255}},
        {"float4((float)si / 255.0, (float)ui / 255.0, 0, 1)",
         [](Renderer* r, Shader* s) {
             sendIntegerToShaderOInRenderer(r, s, "si", 40, 0);
             sendUnsignedIntegerToShaderInRenderer(r, s, "ui", 90);
         },
         {40, 90, 0, 255}},
        {"float4(0, (float)ui / 255.0, 0, 1)",
         [](Renderer* r, Shader* s) { sendUnsignedIntegerToShaderOInRenderer(r, s, "ui", 200, 0); },
         {0, 200, 0, 255}},
        {"float4(v2, 0, 1)",
         [](Renderer* r, Shader* s) {
             sendVector2DToShaderInRenderer(r, s, "v2", {0.25f, 0.75f});
         },
         {64, 191, 0, 255}},
        {"float4(0, v2.y, 0, 1)",
         [](Renderer* r, Shader* s) {
             sendVector2DToShaderOInRenderer(r, s, "v2", {0.5f, 0.5f}, 4);
         },
         {0, 128, 0, 255}},
        {"float4(v3, 1)", nullptr, {77, 128, 179, 255}},
        {"v4", nullptr, {230, 204, 179, 153}},
        {"float4(mul(m3, float3(1, 1, 1)), 1)", nullptr, {77, 153, 179, 255}},
        {"mul(m4, float4(0.25, 0.25, 0.25, 1))", nullptr, {115, 166, 217, 255}},
        {"mul(bones[7], float4(0, 0, 0, 1))", nullptr, {179, 89, 26, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        std::string source = std::string(kEverySizeUniforms) + "float4 PSMain(VertexOut i) : SV_Target { return " +
                             c.expression + "; }\n";
        Shader* shader = t.shader(source, 8, everySizeList());
        D3D12TestImage image = t.frameTwice([&] {
            clearTo(t.r, kBlack);
            bindShaderInRenderer(t.r, shader);
            if (c.send) c.send(t.r, shader);
            sendVector3DToShaderInRenderer(t.r, shader, "v3", &v3);
            sendVector4DToShaderInRenderer(t.r, shader, "v4", v4);
            sendMatrix3x3ToShaderInRenderer(t.r, shader, "m3", m3);
            sendMatrix4x4ToShaderInRenderer(t.r, shader, "m4", m4);
            sendSkeletonToShaderInRenderer(t.r, shader, "bones", bones, 7);
            sendMatrix4x4ToShaderOInRenderer(t.r, shader, "bones", bone7, 7 * 64);
            sendFloatToShaderInRenderer(t.r, shader, "notAUniform", 1.0f);  // ignored
            drawIndexedInRenderer(t.r, shader, t.quadIndices, t.quadVertices);
        });
        EXPECT_PIXEL(image, t.width / 2, t.height / 2, c.expected);
    }

    // The packing and the block size that the list gives, and what a 3 x 3 matrix leaves alone.
    Shader* shader = t.shader(std::string(kEverySizeUniforms) + "float4 PSMain(VertexOut i) : SV_Target { return f; }",
                              8, everySizeList());
    const int32_t offsets[] = {0, 1, 2, 4, 8, 12, 16, 28, 44};
    for (uint32_t i = 0; i < shader->uniformCount; i++) EXPECT_EQ(shader->uniforms[i].offset, offsets[i]) << i;
    EXPECT_EQ(shader->uniforms[6].size, 12);
    ShaderRecord& record = d3d12State(t.r)->shaderRecords[shader->record];
    EXPECT_EQ(record.uniformBlockSize, 768u);
    float sentinel = 42;
    std::memcpy(record.uniformBlock + 4 * 19, &sentinel, 4);
    sendMatrix3x3ToShaderInRenderer(t.r, shader, "m3", m3);
    std::memcpy(&sentinel, record.uniformBlock + 4 * 19, 4);
    EXPECT_EQ(sentinel, 42);
    // A write that would run past the block is not made.
    sendSkeletonToShaderOInRenderer(t.r, shader, "bones", bones, 8, 32768);
    sendSkeletonToShaderInRenderer(t.r, shader, "bones", bones, 1000);
}

TEST(D3D12Shaders, UniformListsPackAsConstantBuffers) {
    struct Case {
        std::vector<UniformDesc> list;
        std::vector<int32_t> offsets;
        uint32_t blockSize;
    } cases[] = {
        {{{"mvMat", 0, 16},
          {"modelMat", 0, 16},
          {"projMat", 0, 16},
          {"cameraPosition", 0, 3},
          {"lightDirection", 0, 3},
          {"playerPosition", 0, 3},
          {"dudvOffset", 0, 1},
          {"limits", 0, 2}},
         {0, 16, 32, 48, 52, 56, 59, 60},
         256},
        {{{"mvMat", 0, 16},
          {"projMat", 0, 16},
          {"modelMat", 0, 16},
          {"rotMat", 0, 16},
          {"inverseModelMat", 0, 9},
          {"origin", 0, 3},
          {"lightDirection", 0, 3},
          {"cameraAltitude", 0, 1},
          {"waterAltitude", 0, 1}},
         {0, 16, 32, 48, 64, 76, 80, 83, 84},
         512},
        {{{"f", 0, 1}, {"v3", 0, 3}, {"v2", 0, 2}, {"w3", 0, 3}}, {0, 1, 4, 8}, 256},
        {{{"bones", 0, 128}}, {0}, 512},
    };
    for (const Case& c : cases) {
        Shader* shader = testContext().shader(kSolidShaderSource, 8, c.list);
        ASSERT_EQ(shader->uniformCount, c.offsets.size());
        for (uint32_t i = 0; i < shader->uniformCount; i++) {
            EXPECT_EQ(shader->uniforms[i].offset, c.offsets[i]) << shader->uniforms[i].name;
        }
        EXPECT_EQ(d3d12State(testContext().r)->shaderRecords[shader->record].uniformBlockSize, c.blockSize);
    }
}

// Draws pixel after pixel, each with its own number as its colour; a draw that reads another
// draw's slot shows as a wrong number.
void drawNumbered(Shader* shader, int count) {
    D3D12TestContext& t = testContext();
    clearTo(t.r, kBlack);
    bindShaderInRenderer(t.r, shader);
    const int pixels = t.width * t.height;
    for (int i = 0; i < count; i++) {
        int p = i % pixels, x = p % t.width, y = p / t.width;
        const float colour[4] = {float(i & 255) / 255.0f, float((i >> 8) & 255) / 255.0f, float(i >> 16) / 255.0f, 1};
        const float rect[4] = {-1 + 2.0f * x / t.width, -1 + 2.0f * y / t.height, -1 + 2.0f * (x + 1) / t.width,
                               -1 + 2.0f * (y + 1) / t.height};
        sendVector4DToShaderInRenderer(t.r, shader, "colour", colour);
        sendVector4DToShaderInRenderer(t.r, shader, "rect", rect);
        drawIndexedInRenderer(t.r, shader, t.quadIndices, t.quadVertices);
    }
}

// Checks a few pixels of drawNumbered's frame: each holds the last draw that filled it.
void expectNumbered(const D3D12TestImage& image, int count) {
    D3D12TestContext& t = testContext();
    const int pixels = t.width * t.height;
    for (int p : {0, 1, count / 3 % pixels, (count - 1) % pixels, pixels - 1}) {
        if (p >= count) continue;
        int last = p + (count - 1 - p) / pixels * pixels;
        EXPECT_PIXEL(image, p % t.width, p / t.width, (Rgba{last & 255, (last >> 8) & 255, last >> 16, 255}));
    }
}

// A scene that gets busier from frame to frame (the title, then play, then a crowd) draws every
// quad of every frame, the first frames of a new block size too, and every draw its own values.
TEST(D3D12Shaders, UniformRingDrawsEveryQuadOfAFrameThatGrows) {
    D3D12TestContext& t = testContext();
    // A block of 1536 bytes: a size class that no other test uses, so the ring has learnt nothing.
    std::vector<UniformDesc> list = solidUniforms();
    list.push_back({"padding", 256, 128});
    Shader* shader = t.shader(kSolidShaderSource, 8, list);
    ASSERT_EQ(d3d12State(t.r)->shaderRecords[shader->record].uniformBlockSize, 1536u);

    // Cells of 4 x 2 pixels, 32 to a row.
    const int columns = 32, rows = 32;
    auto colourOf = [](int i) { return Rgba{(i & 63) * 4, (i >> 6) * 16, 128, 255}; };
    auto drawGrid = [&](Shader* drawn, int count) {
        clearTo(t.r, kBlack);
        bindShaderInRenderer(t.r, drawn);
        for (int i = 0; i < count; i++) {
            float x = float(i % columns) / columns, y = float(i / columns) / rows;
            const Rgba c = colourOf(i);
            const float colour[4] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1};
            const float rect[4] = {x * 2 - 1, y * 2 - 1, (x + 1.0f / columns) * 2 - 1, (y + 1.0f / rows) * 2 - 1};
            sendVector4DToShaderInRenderer(t.r, drawn, "colour", colour);
            sendVector4DToShaderInRenderer(t.r, drawn, "rect", rect);
            drawIndexedInRenderer(t.r, drawn, t.quadIndices, t.quadVertices);
        }
    };
    auto missing = [&](const D3D12TestImage& image, int count) {
        int lost = 0;
        for (int i = 0; i < count; i++) {
            int x = (i % columns) * t.width / columns + 2, y = (i / columns) * t.height / rows + 1;
            lost += !nearColour(image.at(x, y), colourOf(i));
        }
        return lost;
    };
    for (int count : {5, 60, 600, 600, 1024}) {
        D3D12TestImage image = t.frame([&] { drawGrid(shader, count); });
        EXPECT_EQ(missing(image, count), 0) << count << " quads";
    }

    // A block beyond the sixteen start classes adds its class; its draws show in their first frame.
    std::vector<UniformDesc> large = solidUniforms();
    large.push_back({"padding", 960, 128});
    Shader* largeShader = t.shader(kSolidShaderSource, 8, large);
    ASSERT_EQ(d3d12State(t.r)->shaderRecords[largeShader->record].uniformBlockSize, 4352u);
    for (int count : {1, 40}) {
        D3D12TestImage image = t.frame([&] { drawGrid(largeShader, count); });
        EXPECT_EQ(missing(image, count), 0) << count << " quads of the large block";
    }

    // getUniformIDInRenderer counts within a frame and starts again after it.
    t.frame([&] {
        EXPECT_EQ(getUniformIDInRenderer(t.r), 256u);
        EXPECT_EQ(getUniformIDInRenderer(t.r), 257u);
    });
    EXPECT_EQ(getUniformIDInRenderer(t.r), 256u);
}

// The ring grows from a few draws a frame to twenty thousand in the one descriptor heap made at
// start-up; after each growth every draw reads its own values.
TEST(D3D12Shaders, UniformRingGrowsToTwentyThousandDrawsInOneHeap) {
    D3D12TestContext& t = testContext();
    D3D12RendererData* s = d3d12State(t.r);
    Shader* shader = solidShader();
    t.frame([&] { drawNumbered(shader, 1); });
    const ID3D12DescriptorHeap* heap = s->heaps.cbvSrvHeap;
    ASSERT_NE(heap, nullptr);
    for (int count : {5, 60, 700, 5000, 20000}) {
        SCOPED_TRACE(count);
        D3D12TestImage image = t.frameTwice([&] { drawNumbered(shader, count); });
        EXPECT_EQ(s->heaps.cbvSrvHeap, heap) << "the ring made another descriptor heap";
        expectNumbered(image, count);
    }
}

// One frame of a great many small draws (a spike) must not take the room of the frames after
// it: ordinary frames with larger blocks still draw everything, from their first frame on.
TEST(D3D12Shaders, UniformRingSpikeLeavesRoomForLaterFrames) {
    D3D12TestContext& t = testContext();
    const int spike = 95000;
    D3D12TestImage image = t.frame([&] { drawNumbered(solidShader(), spike); });
    expectNumbered(image, spike);
    for (uint16_t padding : {192, 448}) {
        SCOPED_TRACE(padding);
        std::vector<UniformDesc> list = solidUniforms();
        list.push_back({"padding", 64, padding});
        Shader* shader = t.shader(kSolidShaderSource, 8, list);
        for (int frame = 0; frame < 3; frame++) {
            image = t.frame([&] { drawNumbered(shader, 300); });
            expectNumbered(image, 300);
        }
    }
}

// Frames that ask for more uniform views than the whole heap, and than half of it, one in each
// frame slot: the draws past the heap's room are skipped, nothing else is harmed, and the frames
// after them draw everything.
TEST(D3D12Shaders, UniformRingPastTheHeapSkipsDrawsAndKeepsDrawing) {
    D3D12TestContext& t = testContext();
    Shader* shader = solidShader();
    const int halfHeap = int(kD3D12CbvSrvHeapDescriptors / 2);
    for (int heavy : {int(kD3D12CbvSrvHeapDescriptors) + 100, halfHeap + 20000}) {
        SCOPED_TRACE(heavy);
        t.frame([&] { drawNumbered(shader, heavy); });
        // Two frames after each heavy one: the next heavy frame takes the other slot.
        for (int frame = 0; frame < 2; frame++) {
            D3D12TestImage image = t.frame([&] { drawNumbered(shader, 300); });
            expectNumbered(image, 300);
        }
    }
}

}  // namespace

namespace {

TEST(D3D12Interface, EveryFunctionIsDefinedAndTheWaitingOnesAreHarmless) {
#define RENDERER_API_FUNCTION(number, name, result, params, args, e, gl) reinterpret_cast<const void*>(&name),
    const void* functions[] = {
#include "engine/renderer_api/renderer_api_list.h"
    };
#undef RENDERER_API_FUNCTION
    EXPECT_EQ(std::size(functions), 96u);

    D3D12TestContext& t = testContext();
    Renderer* r = t.r;
    // The display modes and window queries have tests of their own (d3d12_window_test.cpp).
    EXPECT_EQ(getMaxTextureSizeInRenderer(r), 16384u);
    EXPECT_STREQ(getShaderSourceFileExtensionInRenderer(r), ".hlsl");

    RenderTexture target = {kInvalidId, kInvalidId, 64, 64, 0, 0};
    ShadowMap shadow = {kInvalidId, 64, 64, 0};
    // The older buffer family shares the current family's ids.
    uint32_t older = createVertexBufferInRenderer(r, 12);
    EXPECT_EQ(createBufferInRenderer(r), older);
    uint32_t olderIndices = createIndexBufferInRenderer(r, 6);
    const float positions[32] = {};
    const float colours[12] = {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0};
    sendVerticesToBufferInRenderer(r, older, positions, 32);
    sendDataToBufferInRenderer(r, older, colours, 13);
    sendIndicesToBufferInRenderer(r, olderIndices, kUnitQuadIndices, 6);
    EXPECT_EQ(d3d12State(r)->buffers.indexViews[olderIndices].indexCount, 6u);

    D3D12TestImage image = t.frameTwice([&] {
        clearTo(r, kBlack);
        loadRenderTextureInRenderer(r, &target);
        bindRenderTextureFrameBufferInRenderer(r, &target);
        clearRenderTextureInRenderer(r, &target);
        unbindRenderTextureFrameBufferInRenderer(r, &target);
        unloadRenderTextureFromRenderer();
        loadShadowMapInRenderer(r, &shadow);
        bindShadowMapFrameBufferInRenderer(r, &shadow);
        clearShadowMapInRenderer(r, &shadow);
        unbindShadowMapFrameBufferInRenderer(r, &shadow);
        bindShadowMapTextureInRenderer(r, &shadow, 0);
        unloadShadowMapFromRenderer();
        deleteBufferInRenderer();
        unbindShaderInRenderer();
        Shader* shader = solidShader();
        setShaderOutputInRenderer(r, shader, false);
        enableWireframeOnRenderer(r, true);
        drawSolid(shader, kRed, kWhole);
        enableWireframeOnRenderer(r, false);
        drawIndexedWithPreviousBuffersInRenderer(r, shader);
    });
    EXPECT_PIXEL(image, t.width / 2, t.height / 2, kRedPixel);
    deleteVertexInputBufferInRenderer(r, older);
    deleteIndexBufferInRenderer(r, olderIndices);
}

}  // namespace
