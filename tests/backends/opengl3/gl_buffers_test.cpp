// Buffers, textures and render textures of the OpenGL backend: indexed draws over several
// layouts, id reuse and the free-id stacks, every pixel format, mip chains, wrap modes,
// filtering, texture slots and a render texture drawn into and sampled.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "backends/opengl3/gl_backend.h"
#include "backends/opengl3/gl_test_window.h"
#include "engine/vertex_format.h"

using namespace gltest;

namespace {

// Expected colours are written as bytes, while the colours fed to the vertices are floats from 0
// to 1, so a vertex colour of {0, 1, 0, 1} is compared with kGreen.
const Rgba kWhite = {255, 255, 255, 255};
const Rgba kGreen = {0, 255, 0, 255};

// A rectangle in any layout: position, colour, joints and weights where the layout has them.
std::vector<float> rectVertices(uint32_t format, float x0, float y0, float x1, float y1, Colour colour,
                                const int32_t joints[4], const float weights[4]) {
    const VertexFormatTable& t = kVertexFormats;
    // The stride and the offsets count floats, not bytes, because they are used directly as
    // indices into a float array. The zero fill matters too: slots that are not written below,
    // such as the z coordinate or a normal, stay 0.
    int32_t stride = t.stride[format];
    std::vector<float> v(size_t(stride) * 4, 0.0f);
    // The corners run counter-clockwise from the bottom left, so the indices 0, 1, 2, 0, 2, 3
    // split the rectangle into two triangles that share the diagonal from corner 0 to corner 2.
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int i = 0; i < 4; i++) {
        float* p = v.data() + i * stride;
        p[t.positionOffset[format]] = corners[i][0];
        p[t.positionOffset[format] + 1] = corners[i][1];
        // A negative offset marks an attribute the layout lacks, and writing through it would land
        // before the vertex. Positions from -1 to 1 map to texture coordinates from 0 to 1, so a
        // corner at x = 0.5 gets u = 0.75.
        if (t.texcoordOffset[format] >= 0) {
            p[t.texcoordOffset[format]] = corners[i][0] * 0.5f + 0.5f;
            p[t.texcoordOffset[format] + 1] = corners[i][1] * 0.5f + 0.5f;
        }
        for (int k = 0; k < t.colourFloats[format]; k++) p[t.colourOffset[format] + k] = colour[k];
        // The joints are copied as raw bits, 16 bytes into four float slots. Assigning them as
        // floats would convert the values, and the shader's ivec4 would then read the bit patterns
        // of floats instead of 1, 2, 3 and 70000.
        if (t.jointsOffset[format] >= 0) std::memcpy(p + t.jointsOffset[format], joints, 16);
        if (t.weightsOffset[format] >= 0) std::memcpy(p + t.weightsOffset[format], weights, 16);
    }
    return v;
}

// Layouts 0 and 4; in layout 4 the integer joints must arrive as integers and the weights
// as floats.
const char* const kLayout0And4Shader = R"(#version 130
#ifdef VERTEX_SHADER_SOURCE
in vec3 inVertex;
in vec2 inTexCoord;
in vec3 inColor;
in vec3 inNormal;
in ivec4 inJoints;
in vec4 inWeights;
out vec4 colour;
void main() {
    colour = vec4(inColor + inNormal, 1.0);
    if (inJoints == ivec4(1, 2, 3, 70000)) colour *= inWeights;
    gl_Position = vec4(inVertex, 1.0);
}
#endif
)" GLTEST_COLOUR_FRAGMENT_STAGE;

// Samples texture0 at one point and level everywhere, or texture2 or texture7 when useSlot2 or
// useSlot7 is set.
const char* const kSampleShader = "#version 130\n" GLTEST_LAYOUT8_VERTEX_STAGE R"(
#ifdef FRAGMENT_SHADER_SOURCE
uniform sampler2D texture0;
uniform sampler2D texture2;
uniform sampler2D texture7;
uniform vec2 uvAt;
uniform float lod;
uniform float useSlot2;
uniform float useSlot7;
uniform float followUv;
in vec2 uv;
out vec4 fragColour;
void main() {
    vec2 at = followUv > 0.5 ? uv : uvAt;
    vec4 t = useSlot7 > 0.5   ? textureLod(texture7, at, lod)
             : useSlot2 > 0.5 ? textureLod(texture2, at, lod)
                              : textureLod(texture0, at, lod);
    fragColour = vec4(t.rgb, 1.0);
}
#endif
)";

// The shader and full-window rectangle that the texture tests share. The shader is held by
// pointer, so it has to outlive the function that fills this in.
struct Sampler {
    Shader* shader;
    Mesh quad;
};

Sampler& sampler() {
    // A function-local static is built on the first call and reused afterwards, so the shader is
    // compiled once, at a time when a test is already running. Uniform values therefore carry over
    // from one use to the next, and a caller has to send the ones its draw depends on.
    static Sampler s = [] {
        Sampler x;
        x.shader =
            &makeShader(kSampleShader, 8,
                        {{"uvAt", 0, 2}, {"lod", 0, 1}, {"useSlot2", 0, 1}, {"useSlot7", 0, 1}, {"followUv", 0, 1}});
        x.quad = makeRect(-1, -1, 1, 1, {1, 1, 1, 1});
        return x;
    }();
    return s;
}

// Draws the whole window with the texture on unit 0 sampled at (u, v) and level lod.
Rgba sampleAt(uint32_t texture, float u, float v, float lod = 0) {
    Renderer& r = renderer();
    Sampler& s = sampler();
    // The reset comes before the binds because it would otherwise disturb them. Callers cannot
    // rely on bindings or other state they set up before calling this.
    resetState();
    bindShaderInRenderer(&r, s.shader);
    bindTextureInRenderer(&r, texture, 0);
    sendVector2DToShaderInRenderer(&r, s.shader, "uvAt", Vector2{u, v});
    sendFloatToShaderInRenderer(&r, s.shader, "lod", lod);
    // The selectors are sent even though they are 0, because a program keeps its uniforms between
    // draws and the slot test sets them to 1.
    sendFloatToShaderInRenderer(&r, s.shader, "useSlot2", 0);
    sendFloatToShaderInRenderer(&r, s.shader, "useSlot7", 0);
    sendFloatToShaderInRenderer(&r, s.shader, "followUv", 0);
    drawIndexedInRenderer(&r, s.shader, s.quad.indices, s.quad.vertices);
    // With followUv at 0 each fragment samples the same point, so the centre pixel stands for the
    // whole window. The shader writes alpha 1, which is why the expected colours have alpha 255
    // even for texels with a lower alpha.
    return pixel(kWidth / 2, kHeight / 2);
}

}  // namespace

TEST(GlBuffers, IndexedDrawsOverLayouts) {
    Renderer& r = renderer();
    // 70000 does not fit in 16 bits, so joints narrowed on the way to the shader fail its equality
    // test, as do joints converted to float. The colour then stays unweighted and the layout 4
    // case fails.
    const int32_t joints[4] = {1, 2, 3, 70000};
    const float weights[4] = {1, 0.5f, 1, 1};
    struct Case {
        uint32_t format;
        const char* source;
        Colour colour;
        Rgba expected;
    };
    // In layout 4 the colour (1, 1, 0) times the weights (1, 0.5, 1) gives (1, 0.5, 0), which is
    // 255, 128, 0 in bytes. Had the joints arrived wrong, the pixel would be 255, 255, 0. Layout 0
    // is not weighted, so its blue comes through unchanged.
    const Case cases[] = {
        {0, kLayout0And4Shader, {0, 0, 1, 1}, {0, 0, 255, 255}},
        {4, kLayout0And4Shader, {1, 1, 0, 1}, {255, 128, 0, 255}},
        {8, kColourShader, {0, 1, 0, 1}, kGreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << c.format);
        resetState();
        Shader& shader = makeShader(c.source, c.format);
        std::vector<float> v = rectVertices(c.format, -0.5f, -0.5f, 0.5f, 0.5f, c.colour, joints, weights);
        const uint32_t idx[] = {0, 1, 2, 0, 2, 3};
        uint32_t vb = createVertexInputBufferInRenderer(&r, 4, v.data(), c.format);
        uint32_t ib = createIndexBufferInRendererWithData(&r, 6, idx);
        bindShaderInRenderer(&r, &shader);
        drawIndexedInRenderer(&r, &shader, ib, vb);
        EXPECT_PRED_FORMAT2(pixelNear, pixel(kWidth / 2, kHeight / 2), c.expected);
        // The rectangle spans only the middle half of the window in each direction, so a pixel
        // near the corner must keep the background. This catches positions read with a wrong
        // stride or offset that happen to cover the centre.
        EXPECT_PRED_FORMAT2(pixelNear, pixel(5, 5), kWhite);
    }

    // Two rectangles in one buffer pair: index ranges pick them.
    std::vector<float> left = rectVertices(8, -1, -1, 0, 1, {0, 1, 0, 1}, joints, weights);
    std::vector<float> right = rectVertices(8, 0, -1, 1, 1, {0, 1, 0, 1}, joints, weights);
    // Appending the right rectangle puts its corners at vertices 4 to 7, which is why the second
    // half of the index list is the first half plus 4.
    left.insert(left.end(), right.begin(), right.end());
    const uint32_t idx[] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    uint32_t vb = createVertexInputBufferInRenderer(&r, 8, left.data(), 8);
    uint32_t ib = createIndexBufferInRendererWithData(&r, 12, idx);
    const uint32_t other[] = {0, 1, 2};
    struct Range {
        const char* name;
        uint32_t first, count;
        bool uploadBetween;  // another index upload moves the element-array binding
        bool leftDrawn, rightDrawn;
    };
    // The buffer holds 12 indices. A range starting at 6 with count 600 has 6 left and draws just
    // the right rectangle, while one starting at 12 has none left and must draw nothing.
    const Range ranges[] = {
        {"first rectangle", 0, 6, false, true, false},
        {"second rectangle", 6, 6, false, false, true},
        {"second after another upload", 6, 6, true, false, true},
        {"count past the end is cut", 6, 600, false, false, true},
        {"first index past the end", 12, 6, false, false, false},
    };
    Shader& shader = makeShader(kColourShader, 8);
    for (const Range& c : ranges) {
        SCOPED_TRACE(c.name);
        resetState();
        bindShaderInRenderer(&r, &shader);
        // An empty draw with the same buffer pair goes first, so that the upload below falls
        // between two uses of that pair. It must leave no trace: if it drew the left rectangle,
        // the ranges that expect white on the left would fail.
        drawIndexedSubIndexSetInRenderer(&r, &shader, ib, vb, 0, 0);
        // The other buffer has just three indices, so a draw that took its indices from there
        // would find nothing at offset 6 and the right rectangle would be missing.
        if (c.uploadBetween) createIndexBufferInRendererWithData(&r, 3, other);
        drawIndexedSubIndexSetInRenderer(&r, &shader, ib, vb, c.first, c.count);
        // The rectangles meet at the middle of the window, so the pixels at one quarter and three
        // quarters of the width lie well inside the left and the right one.
        EXPECT_PRED_FORMAT2(pixelNear, pixel(kWidth / 4, kHeight / 2), c.leftDrawn ? kGreen : kWhite);
        EXPECT_PRED_FORMAT2(pixelNear, pixel(kWidth * 3 / 4, kHeight / 2), c.rightDrawn ? kGreen : kWhite);
    }
}

TEST(GlBuffers, FourByteColourLayout) {
    Renderer& r = renderer();
    resetState();
    // Layout 6 carries its colour as four normalised bytes in one float slot.
    const uint8_t bytes[4] = {51, 102, 153, 204};
    const int32_t joints[4] = {};
    const float weights[4] = {};
    std::vector<float> v = rectVertices(6, -1, -1, 1, 1, {0, 0, 0, 0}, joints, weights);
    // The bytes overwrite the colour slot of each vertex as a bit copy, so no float conversion can
    // alter them. Read as normalised bytes they become 0.2, 0.4, 0.6 and 0.8, for example 51 / 255
    // = 0.2.
    for (int i = 0; i < 4; i++) std::memcpy(&v[size_t(i * vertexStride(6) + kVertexFormats.colourOffset[6])], bytes, 4);
    const uint32_t idx[] = {0, 1, 2, 0, 2, 3};
    uint32_t vb = createVertexInputBufferInRenderer(&r, 4, v.data(), 6);
    uint32_t ib = createIndexBufferInRendererWithData(&r, 6, idx);
    Shader& shader = makeShader(kColourShader, 6);

    // Drawn without blending into a target that keeps alpha: the pixel is the bytes.
    RenderTexture target = {kInvalidId, kInvalidId, 8, 8, 0, 0};
    loadRenderTextureInRenderer(&r, &target);
    bindRenderTextureFrameBufferInRenderer(&r, &target);
    clearRenderTextureInRenderer(&r, &target);
    bindShaderInRenderer(&r, &shader);
    // OpenGL keeps an error flag until it is read, so this call discards an earlier one. The check
    // after the draw then speaks for the calls in between.
    glGetError();
    // Blending is switched directly in OpenGL, around this one draw. With it on, the alpha of 204
    // could mix the colour with the cleared target, and the pixel would no longer equal the bytes.
    glDisable(GL_BLEND);
    drawIndexedInRenderer(&r, &shader, ib, vb);
    glEnable(GL_BLEND);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The pixel is read while the render texture is still bound. After the unbind the same call
    // would read the window's back buffer.
    EXPECT_PRED_FORMAT2(pixelNear, pixel(4, 4), (Rgba{51, 102, 153, 204}));
    unbindRenderTextureFrameBufferInRenderer(&r, &target);
}

TEST(GlBuffers, IdsAreReusedAndTheFreeStacksStayBounded) {
    Renderer& r = renderer();
    resetState();
    // These are static so that the lambdas below can use them without a capture. A lambda that
    // captures does not convert to the plain function pointers in Kind.
    static const float vertex[8] = {};
    static const uint32_t index[3] = {};
    // One row per kind of buffer, so both go through the same checks. objectOf gives the OpenGL
    // buffer behind an id, and the two pointers look straight into the renderer's free stack for
    // that kind.
    struct Kind {
        const char* name;
        uint32_t (*create)(Renderer*);
        void (*release)(Renderer*, uint32_t);
        uint32_t (*objectOf)(uint32_t);
        uint32_t* freeCount;
        uint32_t* freeIds;
    };
    const Kind kinds[] = {
        {"vertex-input", [](Renderer* r) { return createVertexInputBufferInRenderer(r, 1, vertex, 8); },
         deleteVertexInputBufferInRenderer, [](uint32_t id) { return glRenderer.vertexBuffers[id].buffer; },
         &r.freeVertexInputBufferCount, r.freeVertexInputBufferIds},
        {"index", [](Renderer* r) { return createIndexBufferInRendererWithData(r, 3, index); },
         deleteIndexBufferInRenderer, [](uint32_t id) { return glRenderer.indexBuffers[id].buffer; },
         &r.freeIndexBufferCount, r.freeIndexBufferIds},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        uint32_t a = k.create(&r), b = k.create(&r);
        ASSERT_NE(a, b);
        uint32_t objectA = k.objectOf(a), objectB = k.objectOf(b);
        k.release(&r, a);
        k.release(&r, b);
        k.release(&r, b);  // a second release of one id must not hand it out twice
        // The stack hands back the id released last, so after releasing a and then b the next two
        // creates give b and then a. Had the repeated release of b been pushed as well, the second
        // create would return b again.
        EXPECT_EQ(k.create(&r), b);
        EXPECT_EQ(k.create(&r), a);
        // A reused id keeps its OpenGL buffer object: the release parks the object with the id
        // instead of giving it up, and the create takes it over.
        EXPECT_EQ(k.objectOf(a), objectA);
        EXPECT_EQ(k.objectOf(b), objectB);

        std::vector<uint32_t> ids;
        // 1100 is more than the stack can hold. Creating them all before the first release also
        // empties the stack of leftovers, so that entry i afterwards is ids[i].
        for (int i = 0; i < 1100; i++) ids.push_back(k.create(&r));
        for (uint32_t id : ids) k.release(&r, id);
        EXPECT_EQ(*k.freeCount, kMaxFreeIds);
        // The last entry is the one released at position kMaxFreeIds - 1, which shows that a full
        // stack ignores later releases rather than overwriting what it holds.
        EXPECT_EQ(k.freeIds[kMaxFreeIds - 1], ids[kMaxFreeIds - 1]);
        for (uint32_t i = 0; i < kMaxFreeIds; i++) k.create(&r);
        EXPECT_EQ(*k.freeCount, 0u);
    }

    // Growing updates keep the id and hold the new data.
    Shader& shader = makeShader(kColourShader, 8);
    // The rectangle starts as a small red one in the bottom left corner, with 4 vertices and 6
    // indices. The update doubles both counts, and the centre can turn green only if the new data
    // is what gets drawn.
    Mesh small = makeRect(-1, -1, -0.9f, -0.9f, {1, 0, 0, 1});
    const int32_t joints[4] = {};
    const float weights[4] = {};
    std::vector<float> big = rectVertices(8, -1, -1, 1, 1, {0, 1, 0, 1}, joints, weights);
    std::vector<float> twice = big;
    twice.insert(twice.end(), big.begin(), big.end());
    const uint32_t idx[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    EXPECT_EQ(updateVertexInputBufferInRenderer(&r, small.vertices, 8, twice.data(), 8), small.vertices);
    EXPECT_EQ(updateIndexBufferInRenderer(&r, small.indices, 12, idx), small.indices);
    bindShaderInRenderer(&r, &shader);
    drawIndexedInRenderer(&r, &shader, small.indices, small.vertices);
    EXPECT_PRED_FORMAT2(pixelNear, pixel(kWidth / 2, kHeight / 2), kGreen);
}

TEST(GlTextures, PixelFormats) {
    Renderer& r = renderer();
    // 3 x 2 texels, rows tightly packed, bottom row first: an odd row length in bytes.
    auto texel = [](int x, int y) { return Rgba{40 * x + 20, 100 * y + 30, 7 * x + 60 * y + 10, 200}; };
    struct Case {
        const char* name;
        uint32_t format;
        uint16_t bytesPerPixel;
        // For BGR the order {2, 1, 0} stores texel (1, 0) as the bytes 17, 30, 60, and the upload
        // has to bring them back as red 60, green 30, blue 17.
        int order[4];  // byte i of a texel holds channel order[i]
        Rgba (*expected)(Rgba);
    };
    const Case cases[] = {
        {"one channel",
         kPixelR8,
         1,
         {0},
         [](Rgba t) {
             return Rgba{t[0], 0, 0, 255};
         }},
        {"RGB",
         kPixelRGB,
         3,
         {0, 1, 2},
         [](Rgba t) {
             return Rgba{t[0], t[1], t[2], 255};
         }},
        {"BGR",
         kPixelBGR,
         3,
         {2, 1, 0},
         [](Rgba t) {
             return Rgba{t[0], t[1], t[2], 255};
         }},
        {"RGBA",
         kPixelRGBA,
         4,
         {0, 1, 2, 3},
         [](Rgba t) {
             return Rgba{t[0], t[1], t[2], 255};
         }},
        {"BGRA",
         kPixelBGRA,
         4,
         {2, 1, 0, 3},
         [](Rgba t) {
             return Rgba{t[0], t[1], t[2], 255};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pixels;
        // Rows of 3 or 9 bytes follow each other without padding. OpenGL's default unpack
        // alignment of 4 would look for the second row of the one-channel image at byte 4 instead
        // of byte 3, so the upload has to allow for tight rows.
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++)
                for (int i = 0; i < c.bytesPerPixel; i++) pixels.push_back(uint8_t(texel(x, y)[c.order[i]]));
        uint32_t id = uploadTextureInRenderer(&r, pixels.data(), 0, 3, 2, kTextureColourMipChain, kWrapClampToEdge, 1,
                                              1, c.bytesPerPixel, c.format, kInvalidId);
        ASSERT_NE(id, kInvalidId);
        setTextureSmoothInRenderer(&r, &id, false);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++)
                EXPECT_PRED_FORMAT2(pixelNear, sampleAt(id, (x + 0.5f) / 3, (y + 0.5f) / 2), c.expected(texel(x, y)))
                    << "texel " << x << ", " << y;
        pushFreeTextureDescriptorInRenderer(&r, id);
    }
}

TEST(GlTextures, MipLevelsWrapModesAndFiltering) {
    Renderer& r = renderer();
    // 2 x 2: red, green / blue, white; its second level is their mean.
    const uint8_t quad[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    struct LevelCase {
        const char* name;
        uint32_t kind;
        Rgba atLevel1;
    };
    // Each channel is 255 in two of the four texels, so the mean is 127.5, stored as about 128. A
    // texture with only level 0 has no level 1 to read, so asking for it falls back to level 0 and
    // gives the red texel.
    const LevelCase levels[] = {
        {"mip chain built", kTextureColourMipChain, {128, 128, 128, 255}},
        {"given levels: level 0 only", kTextureColourLevels, {255, 0, 0, 255}},
    };
    for (const LevelCase& c : levels) {
        SCOPED_TRACE(c.name);
        uint32_t id =
            uploadTextureInRenderer(&r, quad, 0, 2, 2, c.kind, kWrapClampToEdge, 1, 1, 4, kPixelRGBA, kInvalidId);
        // Both points are texel centres of the 2 x 2 level, where smooth and point filtering
        // agree, so the filter need not be set here.
        EXPECT_PRED_FORMAT2(pixelNear, sampleAt(id, 0.25f, 0.25f, 1.0f), c.atLevel1);
        EXPECT_PRED_FORMAT2(pixelNear, sampleAt(id, 0.75f, 0.75f, 0.0f), kWhite);
    }

    // 2 x 1 along u, or 1 x 2 along v (bottom row first): red, green.
    const uint8_t pair[8] = {255, 0, 0, 255, 0, 255, 0, 255};
    const Rgba red = {255, 0, 0, 255}, green = kGreen, border = {0, 0, 0, 255};
    struct WrapCase {
        uint32_t uploadMode;
        bool setRepeat;  // through setTextureWrapModeInRenderer afterwards
        float at;
        Rgba expected;
    };
    // The two texel centres are at 0.25 and 0.75. Mirroring folds 1.25 back to 0.75, green, and
    // -0.25 to 0.25, red; repeating takes them to 0.25, red, and 0.75, green. Clamping to the edge
    // gives the nearest end texel, and the border is black, with alpha 255 coming from the shader.
    const WrapCase wraps[] = {
        {kWrapMirroredRepeat, false, 1.25f, green}, {kWrapMirroredRepeat, false, -0.25f, red},
        {kWrapRepeat, false, 1.25f, red},           {kWrapRepeat, false, -0.25f, green},
        {kWrapClampToEdge, false, 1.25f, green},    {kWrapClampToEdge, false, -0.25f, red},
        {kWrapClampToBorder, false, 1.25f, border}, {kWrapClampToBorder, false, -0.25f, border},
        {kWrapClampToEdge, true, 1.25f, red},       {kWrapClampToEdge, true, -0.25f, green},
    };
    // OpenGL keeps a separate wrap mode for each axis, so the cases run along u and along v. The
    // other axis is one texel wide and is sampled at its middle, which keeps its own wrapping out
    // of the result.
    for (bool alongV : {false, true}) {
        for (const WrapCase& c : wraps) {
            SCOPED_TRACE(testing::Message() << "wrap " << c.uploadMode << (c.setRepeat ? " then repeat" : "") << " at "
                                            << (alongV ? "v " : "u ") << c.at);
            uint32_t id = uploadTextureInRenderer(&r, pair, 0, alongV ? 1 : 2, alongV ? 2 : 1, kTextureColourLevels,
                                                  c.uploadMode, 1, 1, 4, kPixelRGBA, kInvalidId);
            setTextureSmoothInRenderer(&r, &id, false);
            if (c.setRepeat) setTextureWrapModeInRenderer(&r, &id, kWrapRepeat);
            Rgba sampled = alongV ? sampleAt(id, 0.5f, c.at) : sampleAt(id, c.at, 0.5f);
            EXPECT_PRED_FORMAT2(pixelNear, sampled, c.expected);
            pushFreeTextureDescriptorInRenderer(&r, id);
        }
    }

    struct FilterCase {
        bool smooth;
        Rgba expected;  // at u 0.45: 0.6 red, 0.4 green when smooth
    };
    // At u = 0.45 the position is 0.9 texels, or 0.4 past the centre of the first one. Smooth
    // filtering therefore gives 0.6 * 255 = 153 red and 0.4 * 255 = 102 green, while point
    // filtering takes the first texel whole.
    const FilterCase filters[] = {{false, red}, {true, {153, 102, 0, 255}}};
    for (const FilterCase& c : filters) {
        SCOPED_TRACE(c.smooth ? "smooth" : "point");
        uint32_t id = uploadTextureInRenderer(&r, pair, 0, 2, 1, kTextureColourLevels, kWrapClampToEdge, 1, 1, 4,
                                              kPixelRGBA, kInvalidId);
        setTextureSmoothInRenderer(&r, &id, c.smooth);
        EXPECT_PRED_FORMAT2(pixelNear, sampleAt(id, 0.45f, 0.5f), c.expected);
    }

    // Ids still -1 are made by the setters.
    uint32_t made = kInvalidId;
    setTextureSmoothInRenderer(&r, &made, false);
    EXPECT_NE(made, kInvalidId);
    // glIsTexture is true only once a name has been bound, so this checks that the setter made a
    // real texture object and not just a reserved name.
    EXPECT_TRUE(glIsTexture(made));
    uint32_t made2 = kInvalidId;
    setTextureWrapModeInRenderer(&r, &made2, kWrapRepeat);
    EXPECT_NE(made2, kInvalidId);
    EXPECT_NE(made2, made);
}

TEST(GlTextures, SlotsAndTheBindCache) {
    Renderer& r = renderer();
    Sampler& s = sampler();
    const uint8_t redTexel[4] = {255, 0, 0, 255}, blueTexel[4] = {0, 0, 255, 255};
    uint32_t red = uploadTextureInRenderer(&r, redTexel, 0, 1, 1, kTextureColourLevels, kWrapRepeat, 1, 1, 4,
                                           kPixelRGBA, kInvalidId);
    uint32_t blue = uploadTextureInRenderer(&r, blueTexel, 0, 1, 1, kTextureColourLevels, kWrapRepeat, 1, 1, 4,
                                            kPixelRGBA, kInvalidId);
    struct Case {
        const char* name;
        // Runs after red has been bound to slot 0 and before the draw. Each case changes the
        // bindings here, and the sampled slot then shows whether the renderer's record of them
        // still matches OpenGL.
        void (*between)(Renderer*, uint32_t red, uint32_t blue);
        uint32_t sampledSlot;
        Rgba expected;
    };
    const Case cases[] = {
        {"slot 2 sets texture2 and leaves unit 0 active",
         [](Renderer* r, uint32_t, uint32_t blue) { bindTextureInRenderer(r, blue, 2); },
         2,
         {0, 0, 255, 255}},
        {"slot 7, the last the cache holds, sets texture7",
         [](Renderer* r, uint32_t, uint32_t blue) { bindTextureInRenderer(r, blue, 7); },
         7,
         {0, 0, 255, 255}},
        // OpenGL unbinds a deleted texture; the name made again must be bound afresh, not
        // taken as already there.
        {"a texture deleted on slot 2 and made again under its name",
         [](Renderer* r, uint32_t, uint32_t) {
             // The two uploads differ in colour, so sampling blue proves that the second texture
             // is the one on slot 2. If the cache still listed the name there, the bind would be
             // skipped and the unit would be left without a texture.
             const uint8_t green[4] = {0, 255, 0, 255}, blue[4] = {0, 0, 255, 255};
             uint32_t doomed = uploadTextureInRenderer(r, green, 0, 1, 1, kTextureColourLevels, kWrapRepeat, 1, 1, 4,
                                                       kPixelRGBA, kInvalidId);
             bindTextureInRenderer(r, doomed, 2);
             pushFreeTextureDescriptorInRenderer(r, doomed);
             uint32_t again = uploadTextureInRenderer(r, blue, 0, 1, 1, kTextureColourLevels, kWrapRepeat, 1, 1, 4,
                                                      kPixelRGBA, doomed);
             EXPECT_EQ(again, doomed);
             bindTextureInRenderer(r, again, 2);
         },
         2,
         {0, 0, 255, 255}},
        {"an upload on unit 0 does not fool the cache",
         [](Renderer* r, uint32_t red, uint32_t) {
             const uint8_t green[4] = {0, 255, 0, 255};
             uploadTextureInRenderer(r, green, 0, 1, 1, kTextureColourLevels, kWrapRepeat, 1, 1, 4, kPixelRGBA,
                                     kInvalidId);
             bindTextureInRenderer(r, red, 0);
         },
         0,
         {255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        bindShaderInRenderer(&r, s.shader);
        bindTextureInRenderer(&r, red, 0);
        c.between(&r, red, blue);
        GLint active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        // Whatever slot was bound, unit 0 must be the active one again, because texture calls that
        // name no unit act on the active one.
        EXPECT_EQ(active, GL_TEXTURE0);
        sendVector2DToShaderInRenderer(&r, s.shader, "uvAt", Vector2{0.5f, 0.5f});
        sendFloatToShaderInRenderer(&r, s.shader, "lod", 0);
        // The comparison becomes 1 or 0 as a float, which the shader tests against 0.5. When
        // neither selector is set it samples texture0.
        sendFloatToShaderInRenderer(&r, s.shader, "useSlot2", c.sampledSlot == 2);
        sendFloatToShaderInRenderer(&r, s.shader, "useSlot7", c.sampledSlot == 7);
        sendFloatToShaderInRenderer(&r, s.shader, "followUv", 0);
        drawIndexedInRenderer(&r, s.shader, s.quad.indices, s.quad.vertices);
        EXPECT_PRED_FORMAT2(pixelNear, pixel(kWidth / 2, kHeight / 2), c.expected);
    }

    // Slot 8 lies past the cache's table: binding there leaves the shader's record whole (its
    // vertex layout follows the table) and unit 0 as it was.
    resetState();
    bindShaderInRenderer(&r, s.shader);
    bindTextureInRenderer(&r, red, 0);
    // This has to be a copy, since a reference would change along with the record and the
    // comparison below would always succeed.
    const GlShaderRecord before = glRenderer.shaderRecords[s.shader->record];
    bindTextureInRenderer(&r, blue, 8);
    EXPECT_EQ(std::memcmp(&before, &glRenderer.shaderRecords[s.shader->record], sizeof before), 0);
    EXPECT_PRED_FORMAT2(pixelNear, sampleAt(red, 0.5f, 0.5f), (Rgba{255, 0, 0, 255}));
}

TEST(GlTextures, RenderTextureDrawnIntoThenSampled) {
    Renderer& r = renderer();
    resetState();
    RenderTexture target = {kInvalidId, kInvalidId, 64, 32, 0, 0};
    loadRenderTextureInRenderer(&r, &target);
    ASSERT_NE(target.colourTexture, kInvalidId);
    ASSERT_NE(target.depthTexture, kInvalidId);
    EXPECT_NE(target.colourTexture, target.depthTexture);

    Shader& colour = makeShader(kColourShader, 8);
    // The shape covers x from -1 to 0, so it fills columns 0 to 31 of the 64 in the target. The
    // rest keeps the clear colour, which gives the sampling step below two halves to tell apart.
    Mesh leftHalf = makeRect(-1, -1, 0, 1, {0, 0, 1, 1});
    bindRenderTextureFrameBufferInRenderer(&r, &target);
    EXPECT_EQ(target.bound, 1);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 64);
    EXPECT_EQ(viewport[3], 32);
    // Cleared to transparent black, depth 1 even with depth writes off.
    enableDepthMaskOnRenderer(&r, false);
    clearRenderTextureInRenderer(&r, &target);
    EXPECT_NEAR(depthAt(10, 10), 1.0f, 0.01);
    EXPECT_PRED_FORMAT2(pixelNear, pixel(40, 10), (Rgba{0, 0, 0, 0}));
    enableDepthMaskOnRenderer(&r, true);
    bindShaderInRenderer(&r, &colour);
    drawIndexedInRenderer(&r, &colour, leftHalf.indices, leftHalf.vertices);
    EXPECT_PRED_FORMAT2(pixelNear, pixel(10, 10), (Rgba{0, 0, 255, 255}));
    unbindRenderTextureFrameBufferInRenderer(&r, &target);
    EXPECT_EQ(target.bound, 0);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], glRenderer.window.clientRect.right);
    EXPECT_EQ(viewport[3], glRenderer.window.clientRect.bottom);
    // The back buffer was not drawn into.
    EXPECT_PRED_FORMAT2(pixelNear, pixel(10, 10), kWhite);

    Sampler& s = sampler();
    bindShaderInRenderer(&r, s.shader);
    bindTextureInRenderer(&r, target.colourTexture, 0);
    // With followUv set, the rectangle shows the whole render texture across the window. The pixel
    // at a quarter of the width samples u = 0.25, in the blue half, and the one at three quarters
    // samples the cleared half, where the shader turns alpha 0 into 255.
    sendFloatToShaderInRenderer(&r, s.shader, "followUv", 1);
    sendFloatToShaderInRenderer(&r, s.shader, "useSlot2", 0);
    sendFloatToShaderInRenderer(&r, s.shader, "lod", 0);
    drawIndexedInRenderer(&r, s.shader, s.quad.indices, s.quad.vertices);
    EXPECT_PRED_FORMAT2(pixelNear, pixel(kWidth / 4, kHeight / 2), (Rgba{0, 0, 255, 255}));
    EXPECT_PRED_FORMAT2(pixelNear, pixel(kWidth * 3 / 4, kHeight / 2), (Rgba{0, 0, 0, 255}));

    // Clearing it while the back buffer is current leaves the back buffer alone, and clears
    // all of the render texture, whatever scissor the back buffer has.
    setScissorOnRenderer(&r, 0, 0, 4, 4);
    clearRenderTextureInRenderer(&r, &target);
    EXPECT_PRED_FORMAT2(pixelNear, pixel(kWidth / 4, kHeight / 2), (Rgba{0, 0, 255, 255}));
    GLint scissor[4];
    // The box and the scissor test belong to the caller, so the clear must leave both as they were
    // set. Element 2 of the box is its width.
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    EXPECT_EQ(scissor[2], 4);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    bindRenderTextureFrameBufferInRenderer(&r, &target);
    EXPECT_PRED_FORMAT2(pixelNear, pixel(10, 10), (Rgba{0, 0, 0, 0}));
    EXPECT_NEAR(depthAt(10, 10), 1.0f, 0.01);
    unbindRenderTextureFrameBufferInRenderer(&r, &target);
}
