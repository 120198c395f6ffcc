// Textures uploaded as the engine uploads them, and texture slots that the game leaves without a
// drawable texture: an id that was never uploaded, a slot not bound since the frame began, a
// texture released and its id taken again. Every draw must sample something defined (black where
// there is no texture) instead of a view never written.
#include <gtest/gtest.h>

#include <string>

#include "d3d12_test_support.h"

namespace {

const char kFourTexturesShader[] =
    "cbuffer Uniforms : register(b0) { float4 rect; };\n"
    "Texture2D texture0 : register(t0);\n"
    "Texture2D texture1 : register(t1);\n"
    "Texture2D texture2 : register(t2);\n"
    "Texture2D texture3 : register(t3);\n"
    "SamplerState sampler0 : register(s0);\n"
    "SamplerState sampler1 : register(s1);\n"
    "SamplerState sampler2 : register(s2);\n"
    "SamplerState sampler3 : register(s3);\n"
    "struct VertexIn { float2 position : POSITION; float2 uv : TEXCOORD; float4 colour : COLOR; };\n"
    "struct VertexOut { float4 position : SV_Position; float2 uv : TEXCOORD; };\n"
    "VertexOut VSMain(VertexIn v) {\n"
    "    VertexOut o;\n"
    "    o.position = float4(lerp(rect.xy, rect.zw, v.position), 0.5, 1.0);\n"
    "    o.uv = v.uv;\n"
    "    return o;\n"
    "}\n"
    "float4 PSMain(VertexOut i) : SV_Target {\n"
    "    float4 a = texture0.Sample(sampler0, i.uv);\n"
    "    float4 b = texture1.Sample(sampler1, i.uv);\n"
    "    float4 c = texture2.Sample(sampler2, i.uv);\n"
    "    float4 d = texture3.Sample(sampler3, i.uv);\n"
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

TEST(D3D12TextureSlots, EngineUploadsDrawAndEmptySlotsSampleBlack) {
    D3D12TestContext& t = testContext();
    Shader* shader = t.shader(kFourTexturesShader, 8, {{"rect", 0, 4}});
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

    const float black[4] = {0, 0, 0, 1};
    const float columns[4][4] = {{-1, -1, -0.5f, 1}, {-0.5f, -1, 0, 1}, {0, -1, 0.5f, 1}, {0.5f, -1, 1, 1}};
    D3D12TestImage image;
    for (int frame = 0; frame < 6; frame++) {
        image = t.frame([&] {
            clearColorBufferOnRenderer(t.r, black);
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
        clearColorBufferOnRenderer(t.r, black);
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
