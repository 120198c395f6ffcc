// The same sequences of interface calls on every backend: each case runs a few frames through
// the interface and checks the pixels it drew, the same on Direct3D 12 as on OpenGL. Every draw
// must show the buffers, textures, shader and state that were current when it was made, and calls
// made between the end of one frame and the start of the next must neither be lost nor harm it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backends/shared/interface_sequences.h"

SequencePixel SequenceImage::at(int32_t x, int32_t yFromBottom) const {
    if (x < 0 || x >= width || yFromBottom < 0 || yFromBottom >= height) return {-1, -1, -1, -1};
    const uint8_t* p = rgba.data() + (size_t(yFromBottom) * size_t(width) + size_t(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

SequencePixel SequenceImage::atClip(float x, float y) const {
    return at(int32_t((x + 1) / 2 * float(width)), int32_t((y + 1) / 2 * float(height)));
}

namespace {

using Colour = std::vector<float>;
const Colour kRed = {1, 0, 0, 1}, kGreen = {0, 1, 0, 1}, kBlue = {0, 0, 1, 1}, kYellow = {1, 1, 0, 1},
             kWhite = {1, 1, 1, 1}, kBlack = {0, 0, 0, 1};

// A rectangle of layout 8 in clip space, texture coordinates 0 to 1, counter-clockwise.
std::vector<float> rectVertices(float x0, float y0, float x1, float y1, const Colour& c) {
    return {x0, y0, 0, 0, c[0], c[1], c[2], c[3], x1, y0, 1, 0, c[0], c[1], c[2], c[3],
            x1, y1, 1, 1, c[0], c[1], c[2], c[3], x0, y1, 0, 1, c[0], c[1], c[2], c[3]};
}

std::vector<uint32_t> rectIndices(uint32_t first) {
    return {first, first + 1, first + 2, first, first + 2, first + 3};
}

// Four vertical strips over the window, left to right.
float stripLeft(int i) {
    return -1 + 0.5f * float(i);
}

// What a case checks: in frame `frame` of those it ended, the pixel under a point in clip space.
struct Probe {
    int frame;
    float x, y;
    Colour expected;
};

struct Sequence {
    Renderer* r = nullptr;
    Shader* shader = nullptr;
    std::vector<SequenceImage> frames;

    // Starts a frame cleared to black with the shader bound, untinted and untextured.
    void begin() {
        beginFrameInRenderer(r);
        clearColorBufferOnRenderer(r, kBlack.data());
        clearDepthOnRenderer(r);
        bindShaderInRenderer(r, shader);
        tint(kWhite);
        textured(false);
    }
    void end() { frames.push_back(sequenceEndFrame()); }
    void tint(const Colour& c) { sendVector4DToShaderInRenderer(r, shader, "tint", c.data()); }
    void textured(bool on) { sendFloatToShaderInRenderer(r, shader, "textured", on ? 1.0f : 0.0f); }
    uint32_t vertices(const std::vector<float>& v) {
        return createVertexInputBufferInRenderer(r, uint32_t(v.size() / 8), v.data(), 8);
    }
    uint32_t indices(const std::vector<uint32_t>& i) {
        return createIndexBufferInRendererWithData(r, uint32_t(i.size()), i.data());
    }
    void draw(uint32_t indexBuffer, uint32_t vertexBuffer) {
        drawIndexedInRenderer(r, shader, indexBuffer, vertexBuffer);
    }
    // A one-colour texture of size x size texels under id (a new id for -1).
    uint32_t upload(uint32_t id, const Colour& c, uint16_t size = 1) {
        std::vector<uint8_t> texels;
        for (int i = 0; i < size * size; i++)
            for (float channel : c) texels.push_back(uint8_t(channel * 255));
        return uploadTextureInRenderer(r, texels.data(), 0, size, size, kTextureColourMipChain, kWrapClampToEdge, 0, 1,
                                       4, kPixelRGBA, id);
    }
};

Shader* sequenceShader(Renderer* r) {
    static Shader* shader = [r] {
        static Shader made = {kInvalidId, 0, nullptr, 0, nullptr, kCullNone, kBlendAlpha};
        const UniformDesc uniforms[] = {{"tint", 0, 4}, {"textured", 0, 1}};
        loadShaderFromSourceInRenderer(r, &made, sequenceShaderSource());
        setShaderInputInRenderer(r, &made, 8, uniforms, 2);
        compileShaderInRenderer(r, &made);
        return &made;
    }();
    return shader;
}

//-- the cases -----------------------------------------------------------------------------

// One particle buffer refilled and drawn four times in a frame.
void vertexBufferRefilledBetweenDraws(Sequence& q) {
    const Colour colours[4] = {kRed, kGreen, kBlue, kYellow};
    uint32_t vb = q.vertices(rectVertices(-1, -1, 1, 1, kWhite));
    uint32_t ib = q.indices(rectIndices(0));
    for (int frame = 0; frame < 2; frame++) {
        q.begin();
        for (int i = 0; i < 4; i++) {
            std::vector<float> v = rectVertices(stripLeft(i), -1, stripLeft(i) + 0.5f, 1, colours[i]);
            updateVertexInputBufferInRenderer(q.r, vb, 4, v.data(), 8);
            q.draw(ib, vb);
        }
        q.end();
    }
}

// The index twin: one vertex buffer with four strips, and one index buffer refilled per draw.
void indexBufferRefilledBetweenDraws(Sequence& q) {
    const Colour colours[4] = {kRed, kGreen, kBlue, kYellow};
    std::vector<float> all;
    for (int i = 0; i < 4; i++) {
        std::vector<float> v = rectVertices(stripLeft(i), -1, stripLeft(i) + 0.5f, 1, colours[i]);
        all.insert(all.end(), v.begin(), v.end());
    }
    uint32_t vb = q.vertices(all);
    uint32_t ib = q.indices(rectIndices(12));
    for (int frame = 0; frame < 2; frame++) {
        q.begin();
        for (uint32_t i = 0; i < 4; i++) {
            std::vector<uint32_t> indices = rectIndices(4 * i);
            updateIndexBufferInRenderer(q.r, ib, 6, indices.data());
            q.draw(ib, vb);
        }
        q.end();
    }
}

// Part of a buffer rewritten between draws: the first strip stays, the second moves.
void vertexRangeRefilledBetweenDraws(Sequence& q) {
    std::vector<float> two = rectVertices(stripLeft(0), -1, stripLeft(0) + 0.5f, 1, kRed);
    std::vector<float> second = rectVertices(stripLeft(1), -1, stripLeft(1) + 0.5f, 1, kGreen);
    two.insert(two.end(), second.begin(), second.end());
    uint32_t vb = q.vertices(two);
    std::vector<uint32_t> both = rectIndices(0), more = rectIndices(4);
    both.insert(both.end(), more.begin(), more.end());
    uint32_t ib = q.indices(both);
    for (int frame = 0; frame < 2; frame++) {
        q.begin();
        second = rectVertices(stripLeft(1), -1, stripLeft(1) + 0.5f, 1, kGreen);
        if (!sequenceUpdateVertexRange(vb, 4, 4, second.data())) GTEST_SKIP() << "the backend has no range update";
        q.draw(ib, vb);
        second = rectVertices(stripLeft(3), -1, stripLeft(3) + 0.5f, 1, kBlue);
        sequenceUpdateVertexRange(vb, 4, 4, second.data());
        q.draw(ib, vb);
        q.end();
    }
}

// A buffer written through its mapping between two draws.
void vertexBufferMappedBetweenDraws(Sequence& q) {
    uint32_t vb = q.vertices(rectVertices(stripLeft(0), -1, stripLeft(0) + 0.5f, 1, kRed));
    uint32_t ib = q.indices(rectIndices(0));
    for (int frame = 0; frame < 2; frame++) {
        q.begin();
        std::vector<float> v = rectVertices(stripLeft(0), -1, stripLeft(0) + 0.5f, 1, kRed);
        if (!sequenceWriteMappedVertices(vb, v.data(), 4)) GTEST_SKIP() << "the backend has no mapping";
        q.draw(ib, vb);
        v = rectVertices(stripLeft(2), -1, stripLeft(2) + 0.5f, 1, kGreen);
        sequenceWriteMappedVertices(vb, v.data(), 4);
        q.draw(ib, vb);
        q.end();
    }
}

// A texture uploaded again under its id between two draws, once at its size and once at another.
void textureUploadedAgainBetweenDraws(Sequence& q) {
    uint32_t vb[3], ib = q.indices(rectIndices(0));
    for (int i = 0; i < 3; i++) vb[i] = q.vertices(rectVertices(stripLeft(i), -1, stripLeft(i) + 0.5f, 1, kWhite));
    uint32_t id = kInvalidId;
    for (int frame = 0; frame < 2; frame++) {
        q.begin();
        q.textured(true);
        const Colour colours[3] = {kRed, kGreen, kBlue};
        const uint16_t sizes[3] = {1, 1, 2};
        for (int i = 0; i < 3; i++) {
            id = q.upload(id, colours[i], sizes[i]);
            bindTextureInRenderer(q.r, id, 0);
            q.draw(ib, vb[i]);
        }
        q.end();
    }
}

// The shader bound again between frames, then bound and drawn with in the next frame.
void shaderBoundBetweenFrames(Sequence& q) {
    uint32_t ib = q.indices(rectIndices(0));
    uint32_t left = q.vertices(rectVertices(-1, -1, 0, 1, kRed)), right = q.vertices(rectVertices(0, -1, 1, 1, kGreen));
    q.begin();
    q.draw(ib, left);
    q.end();
    bindShaderInRenderer(q.r, q.shader);
    q.begin();
    q.draw(ib, right);
    q.end();
}

// Draws made between frames draw nothing, and the frames around them are whole.
void drawsBetweenFrames(Sequence& q) {
    uint32_t ib = q.indices(rectIndices(0));
    uint32_t whole = q.vertices(rectVertices(-1, -1, 1, 1, kWhite));
    uint32_t left = q.vertices(rectVertices(-1, -1, 0, 1, kGreen));
    q.begin();
    q.draw(ib, left);
    q.end();
    for (int i = 0; i < 3; i++) {
        bindShaderInRenderer(q.r, q.shader);
        q.tint(kRed);
        q.draw(ib, whole);
        updateVertexInputBufferInRenderer(q.r, left, 4, rectVertices(-1, -1, 0, 1, kBlue).data(), 8);
    }
    q.begin();
    q.draw(ib, left);
    q.end();
}

// State set between frames holds in the next: the shader and the texture of slot 0.
void stateSetBetweenFrames(Sequence& q) {
    uint32_t ib = q.indices(rectIndices(0));
    uint32_t left = q.vertices(rectVertices(-1, -1, 0, 1, kRed)), right = q.vertices(rectVertices(0, -1, 1, 1, kWhite));
    uint32_t id = q.upload(kInvalidId, kGreen);
    q.begin();
    q.draw(ib, left);
    q.end();
    bindShaderInRenderer(q.r, q.shader);
    bindTextureInRenderer(q.r, id, 0);
    beginFrameInRenderer(q.r);
    clearColorBufferOnRenderer(q.r, kBlack.data());
    clearDepthOnRenderer(q.r);
    q.tint(kWhite);
    q.textured(true);
    q.draw(ib, right);
    q.end();
}

// Render textures and shadow maps loaded between frames, more than a batch of transitions holds,
// then each drawn into and sampled.
void manyLoadsBetweenFrames(Sequence& q) {
    constexpr int kTargets = 12;
    RenderTexture targets[kTargets];
    ShadowMap shadows[4];
    uint32_t ib = q.indices(rectIndices(0));
    uint32_t whole = q.vertices(rectVertices(-1, -1, 1, 1, kWhite));
    // A frame that draws: the loads come after the first frames, as in a game.
    q.begin();
    q.draw(ib, whole);
    q.end();
    for (RenderTexture& t : targets) {
        t = {kInvalidId, kInvalidId, 8, 8, 0, 0};
        loadRenderTextureInRenderer(q.r, &t);
    }
    for (ShadowMap& m : shadows) {
        m = {kInvalidId, 8, 8, kInvalidId};
        sequenceLoadShadowMap(&m);
    }
    std::vector<uint32_t> strips;
    for (int i = 0; i < kTargets; i++) {
        float x0 = -1 + 2.0f * float(i) / kTargets;
        strips.push_back(q.vertices(rectVertices(x0, -1, x0 + 2.0f / kTargets, 1, kWhite)));
    }
    const Colour colours[3] = {kRed, kGreen, kBlue};
    q.begin();
    for (int i = 0; i < kTargets; i++) {
        bindRenderTextureFrameBufferInRenderer(q.r, &targets[i]);
        clearRenderTextureInRenderer(q.r, &targets[i]);
        bindShaderInRenderer(q.r, q.shader);
        q.tint(colours[i % 3]);
        q.textured(false);
        q.draw(ib, whole);
        unbindRenderTextureFrameBufferInRenderer(q.r, &targets[i]);
    }
    q.tint(kWhite);
    q.textured(true);
    for (int i = 0; i < kTargets; i++) {
        bindTextureInRenderer(q.r, targets[i].colourTexture, 0);
        q.draw(ib, strips[size_t(i)]);
    }
    q.end();
}

// Frames of thousands of draws, each a buffer update and a draw, one after another so that each
// slot of the frames in flight records a heavy one.
void heavyFrames(Sequence& q) {
    constexpr int kDraws = 3000;
    uint32_t ib = q.indices(rectIndices(0));
    uint32_t vb = q.vertices(rectVertices(-1, -1, 1, 1, kWhite));
    const Colour colours[3] = {kRed, kGreen, kBlue};
    for (int frame = 0; frame < 3; frame++) {
        q.begin();
        for (int i = 0; i < kDraws; i++) {
            // The last draws of the frame cover the four strips, in four colours.
            int strip = i < kDraws - 4 ? i % 4 : i - (kDraws - 4);
            const Colour& c = i < kDraws - 4 ? kWhite : colours[(strip + frame) % 3];
            std::vector<float> v = rectVertices(stripLeft(strip), -1, stripLeft(strip) + 0.5f, 1, c);
            updateVertexInputBufferInRenderer(q.r, vb, 4, v.data(), 8);
            q.tint({1, 1, 1, 1});
            q.draw(ib, vb);
        }
        q.end();
    }
}

// A shader bound, drawn with and cleaned up inside a frame: nothing may go on pointing at it (the
// engine reads the current shader), and the draws after it use the shader bound next.
void boundShaderCleanedUpInAFrame(Sequence& q) {
    uint32_t ib = q.indices(rectIndices(0));
    uint32_t left = q.vertices(rectVertices(-1, -1, 0, 1, kRed)), right = q.vertices(rectVertices(0, -1, 1, 1, kGreen));
    Shader* passing = new Shader{kInvalidId, 0, nullptr, 0, nullptr, kCullNone, kBlendAlpha};
    const UniformDesc uniforms[] = {{"tint", 0, 4}, {"textured", 0, 1}};
    loadShaderFromSourceInRenderer(q.r, passing, sequenceShaderSource());
    setShaderInputInRenderer(q.r, passing, 8, uniforms, 2);
    compileShaderInRenderer(q.r, passing);
    q.begin();
    bindShaderInRenderer(q.r, passing);
    sendVector4DToShaderInRenderer(q.r, passing, "tint", kWhite.data());
    sendFloatToShaderInRenderer(q.r, passing, "textured", 0.0f);
    drawIndexedInRenderer(q.r, passing, ib, left);
    if (!sequenceCleanupShader(passing)) {
        q.end();
        GTEST_SKIP() << "the backend has no shader cleanup";
    }
    EXPECT_NE(q.r->currentShader, passing);
    delete passing;
    bindShaderInRenderer(q.r, q.shader);
    q.tint(kWhite);
    q.textured(false);
    q.draw(ib, right);
    q.end();
}

struct Case {
    const char* name;
    void (*run)(Sequence&);
    std::vector<Probe> probes;
};

std::vector<Probe> stripProbes(int frame, std::vector<Colour> colours) {
    std::vector<Probe> probes;
    for (size_t i = 0; i < colours.size(); i++) probes.push_back({frame, stripLeft(int(i)) + 0.25f, 0, colours[i]});
    return probes;
}

std::vector<Probe> concat(std::vector<Probe> a, const std::vector<Probe>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Probe> heavyProbes() {
    std::vector<Probe> probes;
    const Colour colours[3] = {kRed, kGreen, kBlue};
    for (int frame = 0; frame < 3; frame++)
        for (int strip = 0; strip < 4; strip++)
            probes.push_back({frame, stripLeft(strip) + 0.25f, 0, colours[(strip + frame) % 3]});
    return probes;
}

std::vector<Probe> manyLoadProbes() {
    std::vector<Probe> probes;
    const Colour colours[3] = {kRed, kGreen, kBlue};
    for (int i = 0; i < 12; i++) probes.push_back({1, -1 + 2.0f * (float(i) + 0.5f) / 12, 0, colours[i % 3]});
    return probes;
}

const Case kCases[] = {
    {"VertexBufferRefilledBetweenDraws", vertexBufferRefilledBetweenDraws,
     concat(stripProbes(0, {kRed, kGreen, kBlue, kYellow}), stripProbes(1, {kRed, kGreen, kBlue, kYellow}))},
    {"IndexBufferRefilledBetweenDraws", indexBufferRefilledBetweenDraws,
     concat(stripProbes(0, {kRed, kGreen, kBlue, kYellow}), stripProbes(1, {kRed, kGreen, kBlue, kYellow}))},
    {"VertexRangeRefilledBetweenDraws", vertexRangeRefilledBetweenDraws,
     concat(stripProbes(0, {kRed, kGreen, kBlack, kBlue}), stripProbes(1, {kRed, kGreen, kBlack, kBlue}))},
    {"VertexBufferMappedBetweenDraws", vertexBufferMappedBetweenDraws,
     concat(stripProbes(0, {kRed, kBlack, kGreen, kBlack}), stripProbes(1, {kRed, kBlack, kGreen, kBlack}))},
    {"TextureUploadedAgainBetweenDraws", textureUploadedAgainBetweenDraws,
     concat(stripProbes(0, {kRed, kGreen, kBlue, kBlack}), stripProbes(1, {kRed, kGreen, kBlue, kBlack}))},
    {"ShaderBoundBetweenFrames",
     shaderBoundBetweenFrames,
     {{0, -0.5f, 0, kRed}, {0, 0.5f, 0, kBlack}, {1, -0.5f, 0, kBlack}, {1, 0.5f, 0, kGreen}}},
    {"DrawsBetweenFramesDrawNothing",
     drawsBetweenFrames,
     {{0, -0.5f, 0, kGreen}, {0, 0.5f, 0, kBlack}, {1, -0.5f, 0, kBlue}, {1, 0.5f, 0, kBlack}}},
    {"StateSetBetweenFramesHolds",
     stateSetBetweenFrames,
     {{0, -0.5f, 0, kRed}, {1, -0.5f, 0, kBlack}, {1, 0.5f, 0, kGreen}}},
    {"BoundShaderCleanedUpInAFrame", boundShaderCleanedUpInAFrame, {{0, -0.5f, 0, kRed}, {0, 0.5f, 0, kGreen}}},
    {"ManyLoadsBetweenFrames", manyLoadsBetweenFrames, manyLoadProbes()},
    {"HeavyFrameInEachSlot", heavyFrames, heavyProbes()},
};

class InterfaceSequence : public testing::TestWithParam<Case> {};

TEST_P(InterfaceSequence, DrawsWhatWasCurrentAtEachDraw) {
    const Case& c = GetParam();
    Sequence q;
    q.r = sequenceRenderer();
    ASSERT_NE(q.r, nullptr);
    q.shader = sequenceShader(q.r);
    c.run(q);
    if (testing::Test::IsSkipped()) return;
    for (const Probe& p : c.probes) {
        ASSERT_LT(size_t(p.frame), q.frames.size());
        const SequencePixel got = q.frames[size_t(p.frame)].atClip(p.x, p.y);
        const int want[3] = {int(p.expected[0] * 255), int(p.expected[1] * 255), int(p.expected[2] * 255)};
        EXPECT_TRUE(std::abs(got.r - want[0]) <= 4 && std::abs(got.g - want[1]) <= 4 && std::abs(got.b - want[2]) <= 4)
            << "frame " << p.frame << " at (" << p.x << ", " << p.y << "): (" << got.r << ", " << got.g << ", " << got.b
            << "), expected (" << want[0] << ", " << want[1] << ", " << want[2] << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, InterfaceSequence, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
