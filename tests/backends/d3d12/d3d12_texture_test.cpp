// Textures of the Direct3D 12 backend: uploads of every pixel format, CPU mip chains, samplers
// and slots, and the limits of the texture table and the staging list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "d3d12_test_support.h"
#include "engine/files.h"

namespace {

const char kTextureShaderSource[] =
    "cbuffer Uniforms : register(b0) { float4 rect; float2 sampleUv; float fixedUv; };\n"
    "Texture2D first : register(t0);\n"
    "SamplerState firstSampler : register(s0);\n"
    "Texture2D second : register(t1);\n"
    "SamplerState secondSampler : register(s1);\n"
    "struct VertexIn { float2 position : POSITION; float2 uv : TEXCOORD; float4 colour : COLOR; };\n"
    "struct VertexOut { float4 position : SV_Position; float2 uv : TEXCOORD; };\n"
    "VertexOut VSMain(VertexIn v) {\n"
    "    VertexOut o;\n"
    "    o.position = float4(lerp(rect.xy, rect.zw, v.position), 0.5, 1.0);\n"
    "    o.uv = v.uv;\n"
    "    return o;\n"
    "}\n";

const char kOneTexture[] =
    "float4 PSMain(VertexOut i) : SV_Target {\n"
    "    float2 uv = i.uv;\n"
    "    if (fixedUv > 0.5) uv = sampleUv;\n"
    "    return first.Sample(firstSampler, uv);\n"
    "}\n";

const char kTwoTextures[] =
    "float4 PSMain(VertexOut i) : SV_Target {\n"
    "    return float4(first.Sample(firstSampler, sampleUv).r, second.Sample(secondSampler, sampleUv).g, 0, 1);\n"
    "}\n";

const float kWhole[4] = {-1, -1, 1, 1};
const float kBlack[4] = {0, 0, 0, 1};
const float kRed[4] = {1, 0, 0, 1};
const float kGreen[4] = {0, 1, 0, 1};
const float kTopHalf[4] = {-1, 0, 1, 1};
const Rgba kRedPixel = {255, 0, 0, 255}, kWhitePixel = {255, 255, 255, 255}, kGreenPixel = {0, 255, 0, 255},
           kBlackPixel = {0, 0, 0, 255};

Shader* textureShader(const char* pixelShader) {
    return testContext().shader(std::string(kTextureShaderSource) + pixelShader, 8,
                                {{"rect", 0, 4}, {"sampleUv", 0, 2}, {"fixedUv", 0, 1}});
}

// Draws a quad over rect that samples texture (slot 0) and, when given, second (slot 1); with
// a fixed uv every pixel samples there.
D3D12TestImage drawTextured(Shader* shader, uint32_t texture, const float rect[4], const float* fixedUv = nullptr,
                            uint32_t second = kInvalidId) {
    D3D12TestContext& t = testContext();
    return t.frameTwice([&] {
        clearColorBufferOnRenderer(t.r, kBlack);
        clearDepthOnRenderer(t.r);
        bindShaderInRenderer(t.r, shader);
        sendVector4DToShaderInRenderer(t.r, shader, "rect", rect);
        sendVector2DToShaderInRenderer(t.r, shader, "sampleUv", fixedUv ? Vector2{fixedUv[0], fixedUv[1]} : Vector2{});
        sendFloatToShaderInRenderer(t.r, shader, "fixedUv", fixedUv ? 1.0f : 0.0f);
        bindTextureInRenderer(t.r, texture, 0);
        if (second != kInvalidId) bindTextureInRenderer(t.r, second, 1);
        drawIndexedInRenderer(t.r, shader, t.quadIndices, t.quadVertices);
    });
}

// Inside a frame: a quad over rect that samples texture with its own texture coordinates.
void drawSampled(Shader* shader, uint32_t texture, const float rect[4]) {
    D3D12TestContext& t = testContext();
    bindShaderInRenderer(t.r, shader);
    sendVector4DToShaderInRenderer(t.r, shader, "rect", rect);
    sendFloatToShaderInRenderer(t.r, shader, "fixedUv", 0.0f);
    bindTextureInRenderer(t.r, texture, 0);
    drawIndexedInRenderer(t.r, shader, t.quadIndices, t.quadVertices);
}

#define EXPECT_PIXEL(image, x, y, expected)                \
    EXPECT_TRUE(nearColour((image).at(x, y), expected, 4)) \
        << "at (" << (x) << ", " << (y) << "): " << describe((image).at(x, y))

TEST(D3D12Textures, EveryPixelFormatUploadsWithItsMipChain) {
    D3D12TestContext& t = testContext();
    Shader* shader = textureShader(kOneTexture);
    struct Case {
        uint32_t format;
        uint16_t bytesPerPixel;
        uint8_t texel[4];
        // The buffer's room in base levels: room for the chain, or not; 0 is the engine's byte size
        // 0 (the buffer holds the base level and may not be written).
        uint32_t bufferFactor;
        Rgba expected;
    } cases[] = {
        {kPixelR8, 1, {200}, 1, {200, 0, 0, 255}},
        {kPixelRGB, 3, {10, 100, 200}, 1, {10, 100, 200, 255}},
        {kPixelBGR, 3, {10, 100, 200}, 3, {200, 100, 10, 255}},  // expanded and chained in place
        {kPixelRGBA, 4, {10, 100, 200, 50}, 2, {10, 100, 200, 50}},
        {kPixelBGRA, 4, {10, 100, 200, 50}, 1, {200, 100, 10, 50}},
        {kPixelRGB, 3, {10, 100, 200}, 0, {10, 100, 200, 255}},
        {kPixelRGBA, 4, {10, 100, 200, 50}, 0, {10, 100, 200, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const uint16_t side = 4;
        size_t base = size_t(side) * side * c.bytesPerPixel;
        std::vector<uint8_t> pixels(base * (c.bufferFactor ? c.bufferFactor : 1), 0xEE);
        for (size_t p = 0; p < size_t(side) * side; p++)
            std::memcpy(&pixels[p * c.bytesPerPixel], c.texel, c.bytesPerPixel);
        const std::vector<uint8_t> given = pixels;
        uint32_t id =
            uploadTextureInRenderer(t.r, pixels.data(), c.bufferFactor ? pixels.size() : 0, side, side,
                                    kTextureColourMipChain, kWrapRepeat, 0, 1, c.bytesPerPixel, c.format, kInvalidId);
        if (c.bufferFactor == 0) {
            EXPECT_EQ(pixels, given) << "a buffer without room is left as it was";
        }
        ASSERT_NE(id, kInvalidId);
        EXPECT_EQ(d3d12State(t.r)->textures[id].viewDesc.Texture2D.MipLevels, 3u);
        D3D12TestImage image = drawTextured(shader, id, kWhole);
        EXPECT_PIXEL(image, t.width / 2, t.height / 2, c.expected);
        EXPECT_PIXEL(image, 0, 0, c.expected);
        // Minified, the smallest levels are sampled: the chain holds the same colour.
        const float tiny[4] = {-1, -1, -1 + 2.0f / t.width, -1 + 2.0f / t.height};
        image = drawTextured(shader, id, tiny);
        EXPECT_PIXEL(image, 0, 0, c.expected);
        pushFreeTextureDescriptorInRenderer(t.r, id);
    }
}

TEST(D3D12Textures, LevelsGivenAsTheEngineGivesThem) {
    // A glyph page: one 8-bit level, byte size 0.
    D3D12TestContext& t = testContext();
    std::vector<uint8_t> page(8 * 8, 180);
    uint32_t id = kInvalidId;
    setTextureSmoothInRenderer(t.r, &id, false);
    id = uploadTextureInRenderer(t.r, page.data(), 0, 8, 8, kTextureColourLevels, kWrapMirroredRepeat, 1, 1, 1,
                                 kPixelR8, id);
    ASSERT_NE(id, kInvalidId);
    D3D12TestImage image = drawTextured(textureShader(kOneTexture), id, kWhole);
    EXPECT_PIXEL(image, t.width / 2, t.height / 2, (Rgba{180, 0, 0, 255}));
}

TEST(D3D12Textures, MipChainsAreFilteredOnTheCpu) {
    struct LevelCount {
        uint32_t width, height;
        uint16_t levels;
    } counts[] = {{4, 4, 3}, {256, 64, 7}, {1, 1, 1}, {5, 3, 2}};
    for (const LevelCount& c : counts) {
        std::vector<uint8_t> buffer(size_t(c.width) * c.height * 2, 7);
        uint16_t levels = 0;
        generateMipChain(buffer.data(), c.width, c.height, &levels, 1);
        EXPECT_EQ(levels, c.levels) << c.width << "x" << c.height;
        // A constant image stays constant in every level (the weights sum to one).
        for (uint8_t v : buffer) ASSERT_EQ(v, 7);
    }

    // One bright column: the taps' negative lobes push a neighbour below zero, which is stored as 0.
    const uint32_t side = 8;
    std::vector<uint8_t> column(side * side * 2, 0);
    for (uint32_t y = 0; y < side; y++) column[y * side + 1] = 255;
    uint16_t levels = 0;
    generateMipChain(column.data(), side, side, &levels, 1);
    const uint8_t* level1 = column.data() + side * side;
    EXPECT_EQ(level1[0], 143);
    EXPECT_EQ(level1[1], 0);
    EXPECT_EQ(level1[2], 0);

    // A one-texel checkerboard averages to grey from level 1 on; drawn small, the GPU samples it.
    D3D12TestContext& t = testContext();
    const uint16_t size = 64;
    std::vector<uint8_t> board(size_t(size) * size * 4);
    for (uint32_t y = 0; y < size; y++) {
        for (uint32_t x = 0; x < size; x++) {
            uint8_t v = (x + y) % 2 ? 255 : 0;
            uint8_t* p = &board[(size_t(y) * size + x) * 4];
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    }
    uint32_t id = uploadTextureInRenderer(t.r, board.data(), board.size(), size, size, kTextureColourMipChain,
                                          kWrapRepeat, 0, 1, 4, kPixelRGBA, kInvalidId);
    EXPECT_EQ(d3d12State(t.r)->textures[id].viewDesc.Texture2D.MipLevels, 7u);
    const float eightPixels[4] = {-1, -1, -1 + 16.0f / t.width, -1 + 16.0f / t.height};
    D3D12TestImage image = drawTextured(textureShader(kOneTexture), id, eightPixels);
    EXPECT_PIXEL(image, 4, 4, (Rgba{127, 127, 127, 255}));
    pushFreeTextureDescriptorInRenderer(t.r, id);
}

// A 2 x 1 texture, red then green, sampled at one point outside or between its texels.
uint32_t redGreenTexture() {
    const uint8_t texels[8] = {255, 0, 0, 255, 0, 255, 0, 255};
    return uploadTextureInRenderer(testContext().r, texels, sizeof(texels), 2, 1, kTextureColourMipChain, kWrapRepeat,
                                   0, 1, 4, kPixelRGBA, kInvalidId);
}

TEST(D3D12Textures, WrapModesAndFiltering) {
    D3D12TestContext& t = testContext();
    Shader* shader = textureShader(kOneTexture);
    const Rgba red = {255, 0, 0, 255}, green = {0, 255, 0, 255};
    struct Case {
        uint32_t wrap;
        bool smooth;
        float u;
        Rgba expected;
    } cases[] = {
        {kWrapRepeat, false, 1.25f, red},
        {kWrapRepeat, false, -0.25f, green},
        {kWrapMirroredRepeat, false, 1.25f, green},
        {kWrapMirroredRepeat, false, -0.25f, red},
        {kWrapClampToEdge, false, 1.25f, green},
        {kWrapClampToEdge, false, -0.25f, red},
        {kWrapClampToBorder, false, 1.25f, {0, 0, 0, 0}},
        {kWrapClampToEdge, true, 0.375f, {191, 64, 0, 255}},  // between the texel centres
        {kWrapClampToEdge, false, 0.375f, red},
    };
    uint32_t id = redGreenTexture();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "wrap " << c.wrap << " smooth " << c.smooth << " u " << c.u);
        setTextureWrapModeInRenderer(t.r, &id, c.wrap);
        setTextureSmoothInRenderer(t.r, &id, c.smooth);
        const float uv[2] = {c.u, 0.5f};
        D3D12TestImage image = drawTextured(shader, id, kWhole, uv);
        EXPECT_PIXEL(image, t.width / 2, t.height / 2, c.expected);
    }
    pushFreeTextureDescriptorInRenderer(t.r, id);
}

TEST(D3D12Textures, EachSlotSamplesWithItsOwnSampler) {
    D3D12TestContext& t = testContext();
    uint32_t repeating = redGreenTexture(), clamped = redGreenTexture();
    setTextureSmoothInRenderer(t.r, &repeating, false);
    setTextureWrapModeInRenderer(t.r, &repeating, kWrapRepeat);
    setTextureSmoothInRenderer(t.r, &clamped, false);
    setTextureWrapModeInRenderer(t.r, &clamped, kWrapClampToEdge);
    // At u = 1.25 the repeating texture gives red and the clamped one green.
    const float uv[2] = {1.25f, 0.5f};
    D3D12TestImage image = drawTextured(textureShader(kTwoTextures), repeating, kWhole, uv, clamped);
    EXPECT_PIXEL(image, t.width / 2, t.height / 2, (Rgba{255, 255, 0, 255}));
    pushFreeTextureDescriptorInRenderer(t.r, repeating);
    pushFreeTextureDescriptorInRenderer(t.r, clamped);
}

TEST(D3D12Textures, ReuploadAfterADrawInTheSameFrame) {
    // The glyph atlas re-uploads pages during a frame, after draws that used them; each draw
    // sees the content the id had when it was drawn, as on OpenGL.
    D3D12TestContext& t = testContext();
    Shader* shader = textureShader(kOneTexture);
    const uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255};
    uint32_t id = kInvalidId;
    const float left[4] = {-1, -1, 0, 1}, right[4] = {0, -1, 1, 1};
    auto draw = [&](const float rect[4]) {
        sendVector4DToShaderInRenderer(t.r, shader, "rect", rect);
        bindTextureInRenderer(t.r, id, 0);
        drawIndexedInRenderer(t.r, shader, t.quadIndices, t.quadVertices);
    };
    D3D12TestImage image;
    for (int frame = 0; frame < 2; frame++) {
        image = t.frame([&] {
            clearColorBufferOnRenderer(t.r, kBlack);
            clearDepthOnRenderer(t.r);
            bindShaderInRenderer(t.r, shader);
            sendFloatToShaderInRenderer(t.r, shader, "fixedUv", 0.0f);
            id = uploadTextureInRenderer(t.r, red, 4, 1, 1, kTextureColourMipChain, kWrapRepeat, 0, 1, 4, kPixelRGBA,
                                         id);
            draw(left);
            id = uploadTextureInRenderer(t.r, green, 4, 1, 1, kTextureColourMipChain, kWrapRepeat, 0, 1, 4, kPixelRGBA,
                                         id);
            draw(right);
        });
    }
    EXPECT_PIXEL(image, t.width / 4, t.height / 2, (Rgba{255, 0, 0, 255}));
    EXPECT_PIXEL(image, 3 * t.width / 4, t.height / 2, (Rgba{0, 255, 0, 255}));
    pushFreeTextureDescriptorInRenderer(t.r, id);
}

TEST(D3D12Textures, AnIdWithoutATextureSamplesAsZero) {
    // The game takes ids before it uploads, and an upload may fail; such an id can still be bound.
    D3D12TestContext& t = testContext();
    uint32_t id = getTextureIDInRenderer(t.r);
    ASSERT_NE(id, kInvalidId);
    D3D12TestImage image = drawTextured(textureShader(kOneTexture), id, kWhole);
    EXPECT_PIXEL(image, t.width / 2, t.height / 2, (Rgba{0, 0, 0, 0}));
}

TEST(D3D12Textures, IdsAndSamplerSlots) {
    Renderer* r = testContext().r;
    D3D12RendererData* s = d3d12State(r);
    uint32_t a = getTextureIDInRenderer(r), b = getTextureIDInRenderer(r);
    pushFreeTextureDescriptorInRenderer(r, a);
    pushFreeTextureDescriptorInRenderer(r, b);
    EXPECT_EQ(getTextureIDInRenderer(r), b);
    EXPECT_EQ(getTextureIDInRenderer(r), a);

    struct Case {
        bool smoothFirst;
        bool smooth;
        uint32_t wrap;
        uint32_t slot;
    } cases[] = {{true, false, kWrapClampToEdge, 6},
                 {false, false, kWrapClampToEdge, 6},
                 {true, true, kWrapClampToBorder, 3},
                 {false, false, kWrapRepeat, 5}};
    for (const Case& c : cases) {
        if (c.smoothFirst) setTextureSmoothInRenderer(r, &a, c.smooth);
        setTextureWrapModeInRenderer(r, &a, c.wrap);
        if (!c.smoothFirst) setTextureSmoothInRenderer(r, &a, c.smooth);
        EXPECT_EQ(s->textures[a].samplerSlot, c.slot);
    }
    setTextureWrapModeInRenderer(r, &a, 7);  // an unknown mode keeps the slot
    EXPECT_EQ(s->textures[a].samplerSlot, 5u);

    // An id of -1 is allocated through the pointer; an upload picks linear and mirrored again.
    uint32_t fresh = kInvalidId;
    setTextureSmoothInRenderer(r, &fresh, false);
    ASSERT_NE(fresh, kInvalidId);
    const uint8_t texel[4] = {1, 2, 3, 4};
    EXPECT_EQ(uploadTextureInRenderer(r, texel, 4, 1, 1, kTextureColourMipChain, kWrapClampToEdge, 0, 1, 4, kPixelRGBA,
                                      fresh),
              fresh);
    EXPECT_EQ(s->textures[fresh].samplerSlot, 0u);
    for (uint32_t id : {a, b, fresh}) pushFreeTextureDescriptorInRenderer(r, id);
}

TEST(D3D12Textures, TheTableOf256IdsFailsCleanlyWhenFull) {
    Renderer* r = testContext().r;
    std::vector<uint32_t> taken;
    for (uint32_t id; (id = getTextureIDInRenderer(r)) != kInvalidId && taken.size() < 300;) taken.push_back(id);
    EXPECT_GE(taken.size(), 200u);
    EXPECT_LE(taken.size(), 256u);
    for (uint32_t id : taken) EXPECT_LT(id, 256u);

    const uint8_t texel[4] = {1, 2, 3, 4};
    EXPECT_EQ(uploadTextureInRenderer(r, texel, 4, 1, 1, kTextureColourMipChain, kWrapRepeat, 0, 1, 4, kPixelRGBA,
                                      kInvalidId),
              kInvalidId);
    uint32_t none = kInvalidId;
    setTextureSmoothInRenderer(r, &none, true);
    setTextureWrapModeInRenderer(r, &none, kWrapRepeat);
    EXPECT_EQ(none, kInvalidId);
    // Ids outside the table are ignored by every operation.
    bindTextureInRenderer(r, kInvalidId, 0);
    bindTextureInRenderer(r, 300, 0);
    bindTextureInRenderer(r, taken[0], 8);
    pushFreeTextureDescriptorInRenderer(r, 300);
    EXPECT_EQ(uploadTextureInRenderer(r, texel, 4, 1, 1, kTextureColourMipChain, kWrapRepeat, 0, 1, 4, kPixelRGBA, 300),
              300u);

    // A render texture or shadow map loaded now gets no ids and names nothing; every later call
    // with it does nothing, and the frames around it draw as before.
    D3D12TestContext& t = testContext();
    RenderTexture target = {kInvalidId, kInvalidId, 32, 16, 0, 0};
    ShadowMap shadow = {kInvalidId, 32, 32, 0};
    // One id free: a render texture needs four, so it still fails and gives that one back.
    pushFreeTextureDescriptorInRenderer(r, taken.back());
    uint32_t shadowId = 0;
    Shader* shader = textureShader(kOneTexture);
    D3D12TestImage image = t.frameTwice([&] {
        loadRenderTextureInRenderer(r, &target);
        clearColorBufferOnRenderer(r, kBlack);
        clearDepthOnRenderer(r);
        bindRenderTextureFrameBufferInRenderer(r, &target);
        clearRenderTextureInRenderer(r, &target);
        unbindRenderTextureFrameBufferInRenderer(r, &target);
        drawSampled(shader, target.colourTexture, kWhole);
        // The id the render texture gave back: the shadow map takes it; loaded again with the
        // table full, it fails.
        shadowId = loadShadowMapInRenderer(r, &shadow);
        ShadowMap full = {kInvalidId, 32, 32, 0};
        EXPECT_EQ(loadShadowMapInRenderer(r, &full), kInvalidId);
        EXPECT_EQ(full.depthTexture, kInvalidId);
        EXPECT_EQ(full.depthTargetIndex, kInvalidId);
        bindShadowMapFrameBufferInRenderer(r, &full);
        clearShadowMapInRenderer(r, &full);
        unbindShadowMapFrameBufferInRenderer(r, &full);
        bindShadowMapTextureInRenderer(r, &full, 0);
        drawSolid(testContext().shader(kSolidShaderSource, 8, solidUniforms()), kRed, kTopHalf);
        pushFreeTextureDescriptorInRenderer(r, shadowId);
        shadow = {kInvalidId, 32, 32, 0};
    });
    EXPECT_EQ(target.colourTexture, kInvalidId);
    EXPECT_EQ(target.depthTexture, kInvalidId);
    EXPECT_EQ(target.target, kInvalidId);
    EXPECT_EQ(shadowId, taken.back());
    // The quad that sampled the render texture's colour id sampled nothing (zero, replacing).
    EXPECT_PIXEL(image, t.width / 2, t.height / 4, (Rgba{0, 0, 0, 0}));
    EXPECT_PIXEL(image, t.width / 2, 3 * t.height / 4, kRedPixel);

    // A released id is taken again before the table is full again.
    EXPECT_EQ(getTextureIDInRenderer(r), taken.back());
    for (uint32_t id : taken) pushFreeTextureDescriptorInRenderer(r, id);
}

// Released ids are handed out again, the last released first, each once, whatever is asked of
// them meanwhile: two owners of one texture would overwrite each other.
TEST(D3D12Textures, ReleasedIdsAreTakenAgainOnceEach) {
    Renderer* r = testContext().r;
    const struct {
        const char* meanwhile;
        void (*touch)(Renderer* r, uint32_t id);
    } rows[] = {
        {"released again", [](Renderer* r, uint32_t id) { pushFreeTextureDescriptorInRenderer(r, id); }},
        {"asked for a sampler",
         [](Renderer* r, uint32_t id) {
             setTextureWrapModeInRenderer(r, &id, kWrapClampToEdge);
             setTextureSmoothInRenderer(r, &id, false);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.meanwhile);
        uint32_t a = getTextureIDInRenderer(r), b = getTextureIDInRenderer(r);
        ASSERT_NE(b, kInvalidId);
        pushFreeTextureDescriptorInRenderer(r, a);
        pushFreeTextureDescriptorInRenderer(r, b);
        row.touch(r, a);
        row.touch(r, b);
        uint32_t first = getTextureIDInRenderer(r), second = getTextureIDInRenderer(r);
        uint32_t third = getTextureIDInRenderer(r);
        EXPECT_EQ(first, b);
        EXPECT_EQ(second, a);
        EXPECT_NE(third, a);
        EXPECT_NE(third, b);
        for (uint32_t id : {first, second, third}) pushFreeTextureDescriptorInRenderer(r, id);
    }
}

TEST(D3D12Textures, MoreUploadsThanStagingBuffersInOneFrame) {
    D3D12TestContext& t = testContext();
    const uint32_t uploads = 130;
    std::vector<uint32_t> ids;
    uint32_t mostStaged = 0;
    t.frame([&] {
        for (uint32_t i = 0; i < uploads; i++) {
            const uint8_t texels[16] = {uint8_t(i), 50, 100, 255, uint8_t(i), 50, 100, 255,
                                        uint8_t(i), 50, 100, 255, uint8_t(i), 50, 100, 255};
            ids.push_back(uploadTextureInRenderer(t.r, texels, sizeof(texels), 2, 2, kTextureColourMipChain,
                                                  kWrapRepeat, 0, 1, 4, kPixelRGBA, kInvalidId));
            if (d3d12State(t.r)->textures.stagingCount > mostStaged)
                mostStaged = d3d12State(t.r)->textures.stagingCount;
        }
    });
    EXPECT_LE(mostStaged, 128u);
    EXPECT_EQ(d3d12State(t.r)->textures.stagingCount, 0u);
    Shader* shader = textureShader(kOneTexture);
    for (uint32_t i : {0u, 127u, 128u, uploads - 1}) {
        ASSERT_NE(ids[i], kInvalidId);
        D3D12TestImage image = drawTextured(shader, ids[i], kWhole);
        EXPECT_PIXEL(image, t.width / 2, t.height / 2, (Rgba{int(i), 50, 100, 255})) << "upload " << i;
    }
    for (uint32_t id : ids) pushFreeTextureDescriptorInRenderer(t.r, id);
}

// The game's sprite shader cannot discard (the shader compiler here has none): it sends a hidden
// texel to the far plane instead. The texel must be dropped whole, whatever the blending: drawn
// with a blend that replaces (made at compile time, culling back faces), a texel that got through
// would show as transparent black.
TEST(D3D12Textures, SpriteShaderDropsHiddenTexels) {
    D3D12TestContext& t = testContext();
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::strcpy(std::strrchr(path, '\\') + 1, "data\\Ombrin\\shaders\\projected-sprite.hlsl");
    char* source = readTextFile(path);
    ASSERT_NE(source, nullptr) << path;
    Shader* sprite = t.shader(source, 0, {{"mvMat", 0, 16}, {"projMat", 0, 16}, {"rotMat", 0, 16}, {"origin", 0, 3}},
                              kCullBack, kBlendThird);
    std::free(source);
    // Left texel hidden (alpha 0), right texel green; a quad over the window at depth 0.5.
    const uint8_t texels[8] = {255, 255, 255, 0, 0, 255, 0, 255};
    uint32_t texture = uploadTextureInRenderer(t.r, texels, 8, 2, 1, kTextureColourLevels, kWrapClampToEdge, 0, 1, 4,
                                               kPixelRGBA, kInvalidId);
    setTextureSmoothInRenderer(t.r, &texture, false);
    float vertices[44] = {};
    for (int corner = 0; corner < 4; corner++) {
        float* v = vertices + 11 * corner;
        const float x = float(corner / 2), y = float(corner % 2);
        v[0] = 2 * x - 1, v[1] = 2 * y - 1, v[2] = 0.5f, v[3] = x, v[4] = y;
    }
    uint32_t quad = createVertexInputBufferInRenderer(t.r, 4, vertices, 0);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float blue[4] = {0, 0, 1, 1};
    D3D12TestImage image = t.frameTwice([&] {
        clearColorBufferOnRenderer(t.r, blue);
        clearDepthOnRenderer(t.r);
        bindShaderInRenderer(t.r, sprite);
        for (const char* name : {"mvMat", "projMat", "rotMat"})
            sendMatrix4x4ToShaderInRenderer(t.r, sprite, name, identity);
        bindTextureInRenderer(t.r, texture, 0);
        drawIndexedInRenderer(t.r, sprite, t.quadIndices, quad);
    });
    EXPECT_PIXEL(image, t.width / 4, t.height / 2, (Rgba{0, 0, 255, 255}));
    EXPECT_PIXEL(image, 3 * t.width / 4, t.height / 2, kGreenPixel);
    deleteVertexInputBufferInRenderer(t.r, quad);
    pushFreeTextureDescriptorInRenderer(t.r, texture);
}

//-- render textures and shadow maps ---------------------------------------------------------

TEST(D3D12RenderTextures, DrawnIntoThenSampledWithTheWindowRestored) {
    D3D12TestContext& t = testContext();
    Renderer* r = t.r;
    RenderTexture target = {kInvalidId, kInvalidId, 32, 16, 99, 0};
    D3D12RendererData* s = d3d12State(r);
    // Whatever earlier tests left, the load takes released ids last released first: hold every
    // free id but four, released in a known order.
    const uint32_t targetsBefore = s->renderTargets.count, heapsBefore = s->heaps.renderTargetHeaps.count;
    std::vector<uint32_t> held;
    for (uint32_t id; (id = getTextureIDInRenderer(r)) != kInvalidId;) held.push_back(id);
    ASSERT_GE(held.size(), 4u);
    const uint32_t order[4] = {held[held.size() - 1], held[held.size() - 2], held[held.size() - 3],
                               held[held.size() - 4]};
    held.resize(held.size() - 4);
    for (int i = 3; i >= 0; i--) pushFreeTextureDescriptorInRenderer(r, order[i]);
    t.frame([&] { loadRenderTextureInRenderer(r, &target); });
    for (uint32_t id : held) pushFreeTextureDescriptorInRenderer(r, id);
    // Ids in the order they are taken: sampled depth, working colour, working depth, sampled colour.
    EXPECT_EQ(target.target, targetsBefore);
    EXPECT_EQ(target.depthTexture, order[0]);
    EXPECT_EQ(target.colourTexture, order[3]);
    ASSERT_EQ(s->renderTargets.count, targetsBefore + 1);
    const RenderTargetRecord& record = s->renderTargets[targetsBefore];
    EXPECT_EQ(record.workingDsvHeap, heapsBefore);
    EXPECT_EQ(record.workingRtvHeap, heapsBefore + 1);
    EXPECT_EQ(record.sampledDsvHeap, heapsBefore + 2);
    EXPECT_EQ(record.sampledRtvHeap, heapsBefore + 3);
    EXPECT_EQ(record.workingColourTexture, order[1]);
    EXPECT_EQ(record.workingDepthTexture, order[2]);
    EXPECT_EQ(s->heaps.renderTargetHeaps.count, heapsBefore + 4);

    Shader* solid = t.shader(kSolidShaderSource, 8, solidUniforms());
    Shader* sampler = textureShader(kOneTexture);
    for (bool sampleDepth : {false, true}) {
        SCOPED_TRACE(sampleDepth ? "depth" : "colour");
        Shader* currentAfterUnbind = nullptr;
        D3D12TestImage image = t.frameTwice([&] {
            clearColorBufferOnRenderer(r, kBlack);
            clearDepthOnRenderer(r);
            // The window's scissor: the left half, which the unbind must bring back.
            setScissorOnRenderer(r, 0, 0, t.width / 2, t.height);
            bindRenderTextureFrameBufferInRenderer(r, &target);
            clearRenderTextureInRenderer(r, &target);
            // Clears of the window while a render texture is bound still go to the window.
            clearColorBufferOnRenderer(r, kGreen);
            drawSolid(solid, kRed, kTopHalf, 0.25f);
            unbindRenderTextureFrameBufferInRenderer(r, &target);
            currentAfterUnbind = r->currentShader;
            drawSampled(sampler, sampleDepth ? target.depthTexture : target.colourTexture, kWhole);
        });
        setScissorOnRenderer(r, 0, 0, t.width, t.height);
        EXPECT_EQ(currentAfterUnbind, solid) << "the shader current before the unbind is current after it";

        // The render texture holds the drawing top row first and v = 0 samples its top row, so the
        // quad, v = 0 at its bottom, shows the drawing in the bottom half and white (depth 1.0)
        // in the other.
        Rgba drawn = sampleDepth ? Rgba{64, 0, 0, 255} : kRedPixel;
        Rgba untouched = sampleDepth ? kRedPixel : kWhitePixel;
        // Linear filtering blends over two pixels at each side of the middle.
        for (int x : {1, t.width / 4, t.width / 2 - 2}) {
            EXPECT_PIXEL(image, x, 1, drawn);
            EXPECT_PIXEL(image, x, t.height / 2 - 4, drawn);
            EXPECT_PIXEL(image, x, t.height / 2 + 3, untouched);
            EXPECT_PIXEL(image, x, t.height - 2, untouched);
        }
        // Right of the restored scissor: the window's own clear from inside the bind.
        EXPECT_PIXEL(image, t.width / 2 + 1, t.height / 2, kGreenPixel);
        EXPECT_PIXEL(image, t.width - 2, 1, kGreenPixel);
    }

    // With no shader current, the unbind leaves none current.
    Shader* current = solid;
    t.frame([&] {
        bindRenderTextureFrameBufferInRenderer(r, &target);
        clearRenderTextureInRenderer(r, &target);
        unbindRenderTextureFrameBufferInRenderer(r, &target);
        current = r->currentShader;
    });
    EXPECT_EQ(current, nullptr);
}

// The game's use of a render texture in a frame: bind, clear, a red draw over rect, unbind.
void drawRedInto(RenderTexture* target, const float rect[4]) {
    static Shader* solid = testContext().shader(kSolidShaderSource, 8, solidUniforms());
    Renderer* r = testContext().r;
    bindRenderTextureFrameBufferInRenderer(r, target);
    clearRenderTextureInRenderer(r, target);
    drawSolid(solid, kRed, rect, 0.25f);
    unbindRenderTextureFrameBufferInRenderer(r, target);
}

// Loaded again and again (as after every change of size), a render texture keeps its ids and
// its place and takes nothing more: after many reloads it still draws, at its last size.
TEST(D3D12RenderTextures, ReloadedManyTimesKeepsDrawing) {
    D3D12TestContext& t = testContext();
    Renderer* r = t.r;
    D3D12RendererData* s = d3d12State(r);
    RenderTexture target = {kInvalidId, kInvalidId, 32, 16, 0, 0};
    t.frame([&] { loadRenderTextureInRenderer(r, &target); });
    const RenderTexture first = target;
    const uint32_t targets = s->renderTargets.count, heaps = s->heaps.renderTargetHeaps.count;
    // More reloads than the texture table has ids; the sizes alternate.
    for (int frame = 0; frame < 10; frame++) {
        t.frame([&] {
            for (int reload = 0; reload < 30; reload++) {
                target.width = reload % 2 ? 64 : 32;
                target.height = reload % 2 ? 32 : 16;
                loadRenderTextureInRenderer(r, &target);
            }
        });
    }
    EXPECT_EQ(target.colourTexture, first.colourTexture);
    EXPECT_EQ(target.depthTexture, first.depthTexture);
    EXPECT_EQ(target.target, first.target);
    EXPECT_EQ(s->renderTargets.count, targets);
    EXPECT_EQ(s->heaps.renderTargetHeaps.count, heaps);

    Shader* sampler = textureShader(kOneTexture);
    D3D12TestImage image = t.frameTwice([&] {
        clearColorBufferOnRenderer(r, kBlack);
        clearDepthOnRenderer(r);
        drawRedInto(&target, kTopHalf);
        drawSampled(sampler, target.colourTexture, kWhole);
    });
    // The drawing (top half of the target) shows in the bottom half, as for a fresh load.
    EXPECT_PIXEL(image, t.width / 2, 2, kRedPixel);
    EXPECT_PIXEL(image, t.width / 2, t.height - 3, kWhitePixel);
}

// Cleared while it is not bound, a render texture shows the clear when it is sampled.
TEST(D3D12RenderTextures, ClearedWhileUnboundSamplesTheClear) {
    D3D12TestContext& t = testContext();
    Renderer* r = t.r;
    RenderTexture target = {kInvalidId, kInvalidId, 32, 16, 0, 0};
    t.frame([&] { loadRenderTextureInRenderer(r, &target); });
    Shader* sampler = textureShader(kOneTexture);
    const D3D12TestImage drawn = t.frameTwice([&] {
        clearColorBufferOnRenderer(r, kBlack);
        clearDepthOnRenderer(r);
        drawRedInto(&target, kWhole);
        drawSampled(sampler, target.colourTexture, kWhole);
    });
    EXPECT_PIXEL(drawn, t.width / 2, t.height / 2, kRedPixel);
    struct Case {
        const char* name;
        bool sameFrame;  // cleared in the frame that drew into it, after the unbind
    } cases[] = {{"in a later frame", false}, {"after the unbind", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const D3D12TestImage image = t.frameTwice([&] {
            clearColorBufferOnRenderer(r, kBlack);
            clearDepthOnRenderer(r);
            if (c.sameFrame) drawRedInto(&target, kWhole);
            clearRenderTextureInRenderer(r, &target);
            drawSampled(sampler, target.colourTexture, kWhole);
        });
        EXPECT_PIXEL(image, t.width / 2, t.height / 2, kWhitePixel);
        EXPECT_PIXEL(image, 1, 1, kWhitePixel);
    }
}

// A shader that writes depth only, as a shadow map takes it.
Shader* depthOnlyShader() {
    static Shader* shader = [] {
        Renderer* r = testContext().r;
        Shader* made = new Shader{kInvalidId, 0, nullptr, 0, nullptr, kCullBack, kBlendThird};
        loadShaderFromSourceInRenderer(r, made, kSolidShaderSource);
        setShaderOutputInRenderer(r, made, true);
        std::vector<UniformDesc> uniforms = solidUniforms();
        setShaderInputInRenderer(r, made, 8, uniforms.data(), uint32_t(uniforms.size()));
        compileShaderInRenderer(r, made);
        return made;
    }();
    return shader;
}

// Depth 0.25 drawn into the left half of the shadow map, whose depth is then drawn as red over
// the bottom half of the window: 0.25 where the left half was drawn, 1.0 from the clear; the
// window's viewport is back, and the depth-only draw wrote no colour.
void expectShadowMapDrawnAndSampled(ShadowMap* shadow) {
    D3D12TestContext& t = testContext();
    Renderer* r = t.r;
    Shader* sampler = textureShader(kOneTexture);
    const float leftHalf[4] = {-1, -1, 0, 1};
    const float bottomHalf[4] = {-1, -1, 1, 0};
    D3D12TestImage image = t.frameTwice([&] {
        clearColorBufferOnRenderer(r, kBlack);
        clearDepthOnRenderer(r);
        bindShadowMapFrameBufferInRenderer(r, shadow);
        clearShadowMapInRenderer(r, shadow);
        drawSolid(depthOnlyShader(), kRed, leftHalf, 0.25f);
        unbindShadowMapFrameBufferInRenderer(r, shadow);
        bindShaderInRenderer(r, sampler);
        sendVector4DToShaderInRenderer(r, sampler, "rect", bottomHalf);
        sendFloatToShaderInRenderer(r, sampler, "fixedUv", 0.0f);
        bindShadowMapTextureInRenderer(r, shadow, 0);
        drawIndexedInRenderer(r, sampler, t.quadIndices, t.quadVertices);
    });
    EXPECT_PIXEL(image, 1, 1, (Rgba{64, 0, 0, 255}));
    EXPECT_PIXEL(image, t.width / 2 - 4, t.height / 2 - 2, (Rgba{64, 0, 0, 255}));
    EXPECT_PIXEL(image, t.width / 2 + 3, 1, kRedPixel);
    EXPECT_PIXEL(image, t.width - 2, t.height / 2 - 2, kRedPixel);
    EXPECT_PIXEL(image, 1, t.height - 2, kBlackPixel);
    EXPECT_PIXEL(image, t.width / 4, t.height * 3 / 4, kBlackPixel);
}

TEST(D3D12RenderTextures, ShadowMapTakesDepthOnlyAndIsSampled) {
    D3D12TestContext& t = testContext();
    Renderer* r = t.r;
    ShadowMap shadow = {kInvalidId, 32, 32, 99};
    uint32_t id = kInvalidId;
    const uint32_t heapsBefore = d3d12State(r)->heaps.renderTargetHeaps.count;
    t.frame([&] { id = loadShadowMapInRenderer(r, &shadow); });
    EXPECT_EQ(id, shadow.depthTexture);
    EXPECT_NE(id, kInvalidId);
    EXPECT_EQ(shadow.depthTargetIndex, heapsBefore);
    expectShadowMapDrawnAndSampled(&shadow);
}

// Loaded again and again at changing sizes, a shadow map keeps
// its id and its one view heap, and still draws at its last size.
TEST(D3D12RenderTextures, ShadowMapReloadedManyTimesKeepsItsHeap) {
    D3D12TestContext& t = testContext();
    Renderer* r = t.r;
    D3D12RendererData* s = d3d12State(r);
    ShadowMap shadow = {kInvalidId, 32, 32, 0};
    t.frame([&] { loadShadowMapInRenderer(r, &shadow); });
    const ShadowMap first = shadow;
    const uint32_t heaps = s->heaps.renderTargetHeaps.count;
    for (int frame = 0; frame < 10; frame++) {
        t.frame([&] {
            for (int reload = 0; reload < 30; reload++) {
                shadow.width = shadow.height = reload % 2 ? 64 : 16;
                EXPECT_EQ(loadShadowMapInRenderer(r, &shadow), first.depthTexture);
            }
        });
    }
    EXPECT_EQ(shadow.depthTargetIndex, first.depthTargetIndex);
    EXPECT_EQ(s->heaps.renderTargetHeaps.count, heaps);
    expectShadowMapDrawnAndSampled(&shadow);
}

// Slots 0 to 3 summed: red and green of 0, 1 and 3, blue of 1, 2 and 3.
const char kFourTextures[] =
    "Texture2D third : register(t2);\n"
    "SamplerState thirdSampler : register(s2);\n"
    "Texture2D fourth : register(t3);\n"
    "SamplerState fourthSampler : register(s3);\n"
    "float4 PSMain(VertexOut i) : SV_Target {\n"
    "    float4 a = first.Sample(firstSampler, i.uv);\n"
    "    float4 b = second.Sample(secondSampler, i.uv);\n"
    "    float4 c = third.Sample(thirdSampler, i.uv);\n"
    "    float4 d = fourth.Sample(fourthSampler, i.uv);\n"
    "    return float4(a.r + b.r + d.r, a.g + b.g + d.g, c.b + b.b + d.b, 1.0);\n"
    "}\n";

// A 4 x 4 texture of one colour, uploaded as the engine's image loader does: byte size 0 (not
// known), a mip chain made by the backend, three-byte pixels expanded by it.
uint32_t loadedTexture(uint8_t r, uint8_t g, uint8_t b) {
    uint8_t pixels[48];
    for (int i = 0; i < 16; i++) {
        pixels[3 * i] = r;
        pixels[3 * i + 1] = g;
        pixels[3 * i + 2] = b;
    }
    return uploadTextureInRenderer(testContext().r, pixels, 0, 4, 4, kTextureColourMipChain, kWrapMirroredRepeat, 1, 3,
                                   3, kPixelRGB, kInvalidId);
}

// A one-channel page of full coverage, uploaded as the glyph atlas does: byte size 0, one level.
uint32_t glyphPage(uint32_t id) {
    const uint8_t pixels[8] = {255, 255, 255, 255, 255, 255, 255, 255};
    return uploadTextureInRenderer(testContext().r, pixels, 0, 4, 2, kTextureColourLevels, kWrapMirroredRepeat, 1, 1, 1,
                                   kPixelR8, id);
}

// Textures uploaded as the engine uploads them, and slots that the game leaves without a drawable
// texture: an id never uploaded, a slot not bound since the frame began, a released id taken
// again. Every draw samples something defined (zero where there is no texture), never a view
// that was not written.
TEST(D3D12TextureSlots, EngineUploadsDrawAndEmptySlotsSampleBlack) {
    D3D12TestContext& t = testContext();
    Shader* shader = textureShader(kFourTextures);
    ASSERT_NE(shader, nullptr);
    const uint32_t red = loadedTexture(255, 0, 0);
    const uint32_t blue = loadedTexture(0, 0, 255);
    // Ids that hold no texture: taken and never uploaded, and released after an upload.
    const uint32_t neverUploaded = getTextureIDInRenderer(t.r);
    uint32_t smooth = kInvalidId;
    setTextureSmoothInRenderer(t.r, &smooth, true);
    const uint32_t released = loadedTexture(0, 255, 0);
    pushFreeTextureDescriptorInRenderer(t.r, released);
    ASSERT_NE(neverUploaded, kInvalidId);
    ASSERT_NE(smooth, kInvalidId);

    const float columns[4][4] = {{-1, -1, -0.5f, 1}, {-0.5f, -1, 0, 1}, {0, -1, 0.5f, 1}, {0.5f, -1, 1, 1}};
    D3D12TestImage image;
    for (int frame = 0; frame < 6; frame++) {
        image = t.frame([&] {
            clearColorBufferOnRenderer(t.r, kBlack);
            clearDepthOnRenderer(t.r);
            bindShaderInRenderer(t.r, shader);
            for (int draw = 0; draw < 40; draw++) {
                const int column = draw % 4;
                // Slot 3 is bound only in the first draws of the first frames: later frames begin
                // without anything bound there.
                if (frame < 2 && draw == 0) bindTextureInRenderer(t.r, red, 3);
                bindTextureInRenderer(t.r, column == 0 ? red : neverUploaded, 0);
                bindTextureInRenderer(t.r, column == 1 ? smooth : neverUploaded, 1);
                bindTextureInRenderer(t.r, column == 2 ? blue : smooth, 2);
                if (frame >= 2 && column == 3) bindTextureInRenderer(t.r, kInvalidId, 3);
                sendVector4DToShaderInRenderer(t.r, shader, "rect", columns[column]);
                drawIndexedInRenderer(t.r, shader, t.quadIndices, t.quadVertices);
            }
        });
    }
    ASSERT_EQ(image.width, t.width);
    const int y = t.height / 2;
    EXPECT_TRUE(nearColour(image.at(t.width / 8, y), {255, 0, 0, 255})) << describe(image.at(t.width / 8, y));
    for (int column = 1; column < 4; column++) {
        const int x = column * t.width / 4 + t.width / 8;
        const Rgba expected = column == 2 ? Rgba{0, 0, 255, 255} : Rgba{0, 0, 0, 255};
        EXPECT_TRUE(nearColour(image.at(x, y), expected)) << "column " << column << ": " << describe(image.at(x, y));
    }
    // The released id is taken again and drawn with its new texture.
    const uint32_t again = getTextureIDInRenderer(t.r);
    EXPECT_EQ(again, released);
    EXPECT_EQ(glyphPage(again), again);
    image = t.frame([&] {
        clearColorBufferOnRenderer(t.r, kBlack);
        bindShaderInRenderer(t.r, shader);
        bindTextureInRenderer(t.r, again, 0);
        bindTextureInRenderer(t.r, neverUploaded, 1);
        bindTextureInRenderer(t.r, neverUploaded, 2);
        bindTextureInRenderer(t.r, neverUploaded, 3);
        const float whole[4] = {-1, -1, 1, 1};
        sendVector4DToShaderInRenderer(t.r, shader, "rect", whole);
        drawIndexedInRenderer(t.r, shader, t.quadIndices, t.quadVertices);
    });
    EXPECT_TRUE(nearColour(image.at(t.width / 2, y), {255, 0, 0, 255})) << describe(image.at(t.width / 2, y));
}

}  // namespace
