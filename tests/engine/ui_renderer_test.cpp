/*
 * Drives the UI renderer against a recording backend and checks the calls it leaves behind: panels
 * as scaled quads, texts as uploaded glyph meshes. The fixture wires one renderer to a font atlas,
 * a camera, a quad and two shaders, and each test first fits a window, then makes room in the text
 * pool, then draws and reads the recording. That order matters, because a text drawn without a
 * free slot issues no draw, and making room also clears the recording. Positions are given in a
 * virtual space of 1280 by 720 and expected back in window pixels or clip space.
 */
#include "engine/ui_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render_context.h"
#include "tests/engine/text_test_support.h"

using text_test::FontAtlas;

namespace {

// The 16:9 letterbox that the game fits into a window.
struct Letterbox {
    // Window size and the letterbox's top-left offset, both in window pixels.
    uint32_t windowWidth, windowHeight, x, y;
    int32_t width, height;
};

// Compares w/h with 16/9 by cross-multiplying, in 64 bits so that large sizes can't wrap. A wider
// window keeps its full height: 2560 x 1080 gives a width of 1920 and x = (2560 - 1920) / 2 = 320.
// Otherwise the full width is kept: 1024 x 768 gives a height of 576 and y = 96. An exact 16:9
// window takes the second path with y = 0.
Letterbox letterboxFor(uint32_t w, uint32_t h) {
    if (uint64_t(w) * 9 > uint64_t(h) * 16) {
        const uint32_t lw = h * 16 / 9;
        return {w, h, (w - lw) / 2, 0, int32_t(lw), int32_t(h)};
    }
    const uint32_t lh = w * 9 / 16;
    return {w, h, 0, (h - lh) / 2, int32_t(w), int32_t(lh)};
}

// Holds everything the renderer points to, so the pointers stay valid for the whole test. The
// window starts at 1280 x 720, where one virtual unit is one pixel.
class UiRendererTest : public ::testing::Test {
protected:
    // The font member is built before this body runs, so the reset also drops whatever loading it
    // recorded.
    UiRendererTest() : font(20) {
        recording::reset();
        renderContext = Renderer{};
        Matrix4::identity(camera.view);
        Matrix4::identity(camera.projection);
        // Maps 1280 by 720 virtual units to two clip units each way. The panel test expects this
        // matrix to reach the shader unchanged.
        camera.projection[0] = 2.0f / 1280.0f;
        camera.projection[5] = 2.0f / 720.0f;
        // Made-up buffer ids; the panel test recognises the quad's draws by them.
        quadMesh.vertexBuffer = 5;
        quadMesh.indexBuffer = 6;
        quadTexture.id = kInvalidId;
        RenderObject::init(panel);
        panel.mesh = &quadMesh;
        panel.texture = &quadTexture;
        ui.textShader = &textShader;
        ui.panelShader = &panelShader;
        ui.virtualWidth = 1280;
        ui.virtualHeight = 720;
        ui.camera = &camera;
        ui.panel = &panel;
        fit(letterboxFor(1280, 720));
        // A box of 900 by 100 virtual units with black text and no alignment, which tests copy or
        // replace when they need another.
        style = TextStyle{900, 100, &font.atlas, {0, 0, 0, 1}, kAlignNone};
    }
    // Runs before the members are destroyed, so the slot array and its count are still readable
    // here.
    ~UiRendererTest() override { deleteGpuMeshArray(ui.textSlots, ui.slotCount); }

    // Changes only the window and letterbox; the virtual size stays 1280 by 720, so the scale is
    // the letterbox width over 1280.
    void fit(const Letterbox& box) {
        ui.windowWidth = box.windowWidth;
        ui.windowHeight = box.windowHeight;
        ui.offsetX = box.x;
        ui.offsetY = box.y;
        ui.letterboxWidth = box.width;
        ui.letterboxHeight = box.height;
    }
    // Gives the pool room for n texts in the next frame.
    void poolFor(uint32_t n) {
        // Pretends that n texts were asked for in the last frame, since the reset sizes the pool
        // by that count and then sets it back to 0. A pool that is already large enough keeps its
        // slots and their buffers. The final recording reset hides the buffer calls of a pool
        // being replaced.
        ui.nextSlot = n;
        ui.resetTextSlots();
        recording::reset();
    }
    // The texts drawn in the calls recorded so far.
    size_t textDraws() const {
        // Panel draws use the same backend function, so the shader's address tells the two apart.
        size_t n = 0;
        for (const recording::Call* c : recording::callsTo("drawIndexedInRenderer")) n += c->shader == &textShader;
        return n;
    }

    FontAtlas font;
    Shader textShader{}, panelShader{}, sceneShader{};
    Camera camera{};
    GpuMesh quadMesh;
    Texture quadTexture;
    RenderObject panel{};
    UiRenderer ui{};
    TextStyle style{};
};

// Vertex count of the last text uploaded into a slot, created or refreshed; -1 when none.
int64_t lastUploadedVertexCount() {
    // Refreshes are looked up before creations, so a recording that holds both reports the refresh
    // even if a creation came later. Call poolFor before the text to keep earlier uploads out.
    const recording::Call* c = recording::lastCallTo("updateVertexInputBufferInRenderer");
    if (!c) c = recording::lastCallTo("createVertexInputBufferInRenderer");
    return c ? c->arg("vertexCount") : -1;
}

// Scissors are recorded as two corners, viewports below as an origin and a size, so the two can't
// be compared directly.
std::vector<int64_t> scissorOf(const recording::Call* c) {
    return {c->arg("x0"), c->arg("y0"), c->arg("x1"), c->arg("y1")};
}
std::vector<int64_t> viewportOf(const recording::Call* c) {
    return {c->arg("x"), c->arg("y"), c->arg("width"), c->arg("height")};
}

TEST_F(UiRendererTest, PanelIsAFillAndFourBarsInVirtualUnits) {
    // The expected border is the requested one plus the fractional part of letterbox width / 1280.
    // 1920 gives 1.5, so 4 becomes 4.5; 1024 gives 0.8, so 4 becomes 4.8; 2560 gives 2, so 4 stays
    // 4.
    struct Case {
        uint32_t windowWidth, windowHeight;
        float border;
        float expectedBorder;  // left bar width in virtual units
    };
    // Borders keep their width at whole scales and grow by the fraction at others.
    const Case cases[] = {{1280, 720, 4, 4},    {1920, 1080, 4, 4.5f}, {2560, 1440, 4, 4},
                          {1280, 720, 0, 0},    {1024, 768, 4, 4.8f},  // 4:3, letterbox 1024 x 576
                          {2560, 1080, 4, 4.5f}};                      // 21:9, letterbox 1920 x 1080
    const float fill[4] = {0.1f, 0.2f, 0.3f, 1}, border[4] = {1, 1, 1, 1};
    for (const Case& c : cases) {
        fit(letterboxFor(c.windowWidth, c.windowHeight));
        recording::reset();
        ui.drawPanel(fill, border, c.border, PanelRect{0, 360, 640, 180});
        const auto calls = recording::calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].function, "setScissorOnRenderer");
        // The scissor spans the whole window, bars included, so a clip left by an earlier text
        // can't cut the panel.
        EXPECT_EQ(scissorOf(&calls[0]), (std::vector<int64_t>{0, 0, c.windowWidth, c.windowHeight}));
        EXPECT_EQ(calls[1].function, "bindShaderInRenderer");
        EXPECT_EQ(calls[1].shader, &panelShader);
        const recording::Call* proj = recording::callsTo("sendMatrix4x4ToShaderInRenderer")[0];
        EXPECT_EQ(proj->text, "projMat");
        EXPECT_EQ(proj->floats, std::vector<float>(camera.projection.m, camera.projection.m + 16));
        const auto colours = recording::callsTo("sendVector4DToShaderInRenderer");
        // Both colours are sent in every case, even with a border of 0, where only the fill is
        // drawn.
        ASSERT_EQ(colours.size(), 2u);
        EXPECT_EQ(colours[0]->text, "color");
        EXPECT_EQ(colours[0]->floats, std::vector<float>(fill, fill + 4));
        EXPECT_EQ(colours[1]->floats, std::vector<float>(border, border + 4));

        // Every part is the quad scaled and placed by its model matrix, drawn with the panel shader.
        std::vector<std::vector<float>> parts;  // x, y, width, height
        for (const recording::Call* m : recording::callsTo("sendMatrix4x4ToShaderInRenderer")) {
            // Elements 12 and 13 hold the translation, 0 and 5 the scale. The filter skips the
            // projection, which goes through the same function.
            if (m->text == "modelMat") parts.push_back({m->floats[12], m->floats[13], m->floats[0], m->floats[5]});
        }
        const auto draws = recording::callsTo("drawIndexedInRenderer");
        // One draw for each model matrix: five parts with a border, one without.
        ASSERT_EQ(draws.size(), parts.size());
        for (const recording::Call* d : draws) {
            EXPECT_EQ(d->shader, &panelShader);
            EXPECT_EQ(d->arg("vertexBuffer"), 5);
            EXPECT_EQ(d->arg("indexBuffer"), 6);
        }
        const float b = c.expectedBorder;
        // The parts tile the rectangle without overlapping. With b = 4 the fill is {4, 364, 632,
        // 172}, the side bars run the full height at x = 0 and x = 636, and the other two bars fit
        // between them at y = 360 and y = 536.
        std::vector<std::vector<float>> expected = {{b, 360 + b, 640 - 2 * b, 180 - 2 * b}};
        if (b > 0) {
            expected.push_back({0, 360, b, 180});
            expected.push_back({640 - b, 360, b, 180});
            expected.push_back({b, 360, 640 - 2 * b, b});
            expected.push_back({b, 540 - b, 640 - 2 * b, b});
        }
        ASSERT_EQ(parts.size(), expected.size()) << c.windowWidth;
        for (size_t i = 0; i < parts.size(); i++) {
            for (size_t k = 0; k < 4; k++)
                EXPECT_FLOAT_EQ(parts[i][k], expected[i][k]) << c.windowWidth << " part " << i;
        }
    }
}

TEST_F(UiRendererTest, TextIsUploadedIntoItsSlotAndDrawnWithTheTextShader) {
    fit(letterboxFor(1920, 1080));
    // Packing the glyphs beforehand keeps atlas uploads out of the exact call sequence checked
    // below.
    font.add(U"ab 42");
    poolFor(1);
    // Gives the renderer a current shader to restore. It is recorded too, so it is the first name
    // in the expected list.
    bindShaderInRenderer(&renderContext, &sceneShader);
    ui.drawText(Vector2{190, 500}, style, "%s %d", "ab", 42);

    const std::vector<std::string> expected = {"bindShaderInRenderer",
                                               "setScissorOnRenderer",
                                               "setViewPortOnRenderer",
                                               "createVertexInputBufferInRenderer",
                                               "createIndexBufferInRendererWithData",
                                               "bindShaderInRenderer",
                                               "sendVector3DToShaderInRenderer",
                                               "sendVector3DToShaderInRenderer",
                                               "bindTextureInRenderer",
                                               "drawIndexedInRenderer",
                                               "bindShaderInRenderer",
                                               "setViewPortOnRenderer"};
    ASSERT_EQ(recording::functionNames(), expected);
    const auto& calls = recording::calls();
    // At 1920 x 1080 the scale is 1.5: the text's origin (190, 500) becomes (285, 750) and its 900
    // by 100 box becomes 1350 by 150.
    EXPECT_EQ(scissorOf(&calls[1]), (std::vector<int64_t>{285, 750, 285 + 1350, 750 + 150}));
    EXPECT_EQ(viewportOf(&calls[2]), (std::vector<int64_t>{0, 0, 1920, 1080}));
    // Five glyphs, four vertices each, in layout 8.
    EXPECT_EQ(calls[3].arg("vertexCount"), 20);
    EXPECT_EQ(calls[3].arg("format"), 8);
    // Six indices for each of the five quads; the space has a quad as well.
    EXPECT_EQ(calls[4].arg("indexCount"), 30);
    EXPECT_EQ(calls[5].shader, &textShader);
    EXPECT_EQ(calls[6].text, "pos");
    EXPECT_EQ(calls[6].shader, &textShader);
    ASSERT_EQ(calls[6].floats.size(), 3u);
    // Window pixels turned into clip space: 285 x 2 / 1920 - 1 = -0.703125, and below it 750 x 2 /
    // 1080 - 1 = 0.3888889.
    EXPECT_FLOAT_EQ(calls[6].floats[0], -0.703125f);
    EXPECT_FLOAT_EQ(calls[6].floats[1], 0.3888889f);
    EXPECT_EQ(calls[6].floats[2], 0.0f);
    EXPECT_EQ(calls[7].text, "scale");
    // Compared exactly, so the renderer has to do these float operations in the same order.
    EXPECT_EQ(calls[7].floats, (std::vector<float>{2.0f / 1920 * 0.9999f, 2.0f / 1080 * 0.9999f, 0}));
    EXPECT_EQ(calls[8].arg("id"), font.atlas.pages[0].id);
    EXPECT_EQ(calls[8].arg("slot"), 0);
    EXPECT_EQ(calls[9].shader, &textShader);
    EXPECT_EQ(uint32_t(calls[9].arg("vertexBuffer")), ui.textSlots[0].vertexBuffer);
    EXPECT_EQ(uint32_t(calls[9].arg("indexBuffer")), ui.textSlots[0].indexBuffer);
    EXPECT_EQ(calls[10].shader, &sceneShader);  // the shader that was current before
    // At 16:9 the letterbox fills the window, so both viewport calls carry the same numbers here;
    // the letterbox test uses windows where they would differ.
    EXPECT_EQ(viewportOf(&calls[11]), (std::vector<int64_t>{0, 0, 1920, 1080}));
    EXPECT_EQ(ui.nextSlot, 1u);

    // A 1280-pixel-wide window gives the text shader a scale of 2 / 1280 x 0.9999.
    fit(letterboxFor(1280, 720));
    poolFor(1);
    ui.drawText(Vector2{0, 0}, style, "%s", "a");
    EXPECT_FLOAT_EQ(recording::callsTo("sendVector3DToShaderInRenderer")[1]->floats[0], 0.0015623438f);
}

TEST_F(UiRendererTest, LetterboxPlacesTextsInsideTheWindow) {
    struct Case {
        uint32_t windowWidth, windowHeight;
        std::vector<int64_t> scissor;  // of a box covering the whole virtual space
        float posX, posY;              // clip-space origin of a text at virtual (0, 0)
    };
    const Case cases[] = {
        {1920, 1080, {0, 0, 1920, 1080}, -1, -1},              // 16:9
        {1024, 768, {0, 96, 1024, 96 + 576}, -1, -0.75f},      // 4:3: bars above and below
        {2560, 1080, {320, 0, 320 + 1920, 1080}, -0.75f, -1},  // 21:9: bars left and right
    };
    font.add(U"x");
    // The box is the whole virtual space, so its scissor has to equal the letterbox itself.
    const TextStyle whole{1280, 720, &font.atlas, {1, 1, 1, 1}, kAlignNone};
    for (const Case& c : cases) {
        fit(letterboxFor(c.windowWidth, c.windowHeight));
        // Clears the recording for each window, so the call indexes below refer to this case
        // alone.
        poolFor(1);
        ui.drawText(Vector2{0, 0}, whole, "%s", "x");
        EXPECT_EQ(scissorOf(recording::callsTo("setScissorOnRenderer")[0]), c.scissor) << c.windowWidth;
        const auto viewports = recording::callsTo("setViewPortOnRenderer");
        ASSERT_EQ(viewports.size(), 2u);
        // The last viewport set is the letterbox, so what is drawn next lands inside the bars. The
        // corners {320, 0, 2240, 1080} become {320, 0, 1920, 1080}.
        EXPECT_EQ(viewportOf(viewports[1]),
                  (std::vector<int64_t>{c.scissor[0], c.scissor[1], c.scissor[2] - c.scissor[0],
                                        c.scissor[3] - c.scissor[1]}));
        const recording::Call* pos = recording::callsTo("sendVector3DToShaderInRenderer")[0];
        // The origin is measured across the whole window: the 21:9 offset of 320 gives 320 x 2 /
        // 2560 - 1 = -0.75, and the 4:3 offset of 96 gives 96 x 2 / 768 - 1 = -0.75 in y.
        EXPECT_FLOAT_EQ(pos->floats[0], c.posX) << c.windowWidth;
        EXPECT_FLOAT_EQ(pos->floats[1], c.posY) << c.windowWidth;
    }
}

TEST_F(UiRendererTest, ThePoolGrowsAfterAFrameWithMoreTextsThanSlots) {
    font.add(U"t");
    // The first frame has no pool and draws nothing.
    for (int i = 0; i < 2; i++) ui.drawText(Vector2{0, 0}, style, "t");
    EXPECT_EQ(textDraws(), 0u);
    // Texts without a slot are still counted; that count tells the reset how far to grow.
    EXPECT_EQ(ui.nextSlot, 2u);
    ui.resetTextSlots();
    EXPECT_EQ(ui.slotCount, 3u);
    EXPECT_EQ(ui.nextSlot, 0u);

    // Three slots, five texts: three are drawn and the pool becomes six.
    recording::reset();
    for (int i = 0; i < 5; i++) ui.drawText(Vector2{0, 0}, style, "t");
    EXPECT_EQ(textDraws(), 3u);
    EXPECT_EQ(recording::callsTo("createVertexInputBufferInRenderer").size(), 3u);
    ui.resetTextSlots();
    EXPECT_EQ(ui.slotCount, 6u);
    // The old pool's buffers went back to the backend.
    EXPECT_EQ(recording::callsTo("deleteVertexInputBufferInRenderer").size(), 3u);
    EXPECT_EQ(recording::callsTo("deleteIndexBufferInRenderer").size(), 3u);

    recording::reset();
    // The new pool's slots have no buffers yet, so this frame creates them. Five texts fit in six
    // slots, so the next reset leaves the pool and its buffers alone, which the last frame relies
    // on.
    for (int i = 0; i < 5; i++) ui.drawText(Vector2{0, 0}, style, "t");
    EXPECT_EQ(textDraws(), 5u);
    ui.resetTextSlots();
    EXPECT_EQ(ui.slotCount, 6u);

    // Later frames refresh the slots' buffers in place.
    recording::reset();
    for (int i = 0; i < 5; i++) ui.drawText(Vector2{0, 0}, style, "t");
    EXPECT_TRUE(recording::callsTo("createVertexInputBufferInRenderer").empty());
    EXPECT_EQ(recording::callsTo("updateVertexInputBufferInRenderer").size(), 5u);
}

TEST_F(UiRendererTest, TextsAreFormattedDecodedAndToppedUp) {
    poolFor(1);
    // The atlas starts empty: the first layout queues the glyphs, the second draws them all.
    // A percent sign in an argument is printed, not taken as a format.
    ui.drawText(Vector2{0, 0}, style, "%s", "100% s\xC3\xBBr");
    // Nothing is left waiting: the draw itself packed the glyphs it had queued.
    EXPECT_EQ(font.atlas.pending.count, 0u);
    uint32_t page;
    float uv[2], size[2], bearing[2];
    EXPECT_TRUE(font.atlas.findGlyph(0xFB, page, uv, size, bearing));  // û, from two bytes
    // Eight characters from nine bytes: 1, 0, 0, %, space, s, û and r.
    EXPECT_EQ(lastUploadedVertexCount(), 8 * 4);

    // Bytes that are not UTF-8 become replacement characters; nothing is read past the text.
    poolFor(1);
    ui.drawText(Vector2{0, 0}, style, "%s", "a\xF0\x9F");
    EXPECT_TRUE(font.atlas.findGlyph(0xFFFD, page, uv, size, bearing));
    // The lead byte announces four bytes but only two are there. Each of them becomes a
    // replacement character of its own, giving three glyphs with the a.
    EXPECT_EQ(lastUploadedVertexCount(), 3 * 4);

#ifdef _WIN32
    // The runtime's formatting knows the 64-bit form the game's score uses.
    poolFor(1);
    ui.drawText(Vector2{0, 0}, style, "%I64u x %I64u", uint64_t(12345678901ull), uint64_t(7));
    // Eleven digits, three characters for " x " and one digit make 15, so a value cut to 32 bits
    // would give a different count.
    EXPECT_EQ(lastUploadedVertexCount(), 15 * 4);
#endif

    // A text longer than the buffer is cut at 511 bytes.
    poolFor(1);
    const std::string longText(2000, 'a');
    // The box is made very wide so that the byte limit, not the layout, decides how many glyphs
    // come out.
    ui.drawText(Vector2{0, 0}, TextStyle{100000, 720, &font.atlas, {1, 1, 1, 1}, kAlignNone}, "%s", longText.c_str());
    EXPECT_EQ(lastUploadedVertexCount(), 511 * 4);
}

TEST_F(UiRendererTest, EachFrameDrawsTheLayoutOfWhatItShowsNow) {
    // Frame after frame one slot shows a text; whatever changed, the quads uploaded are those of
    // a fresh layout of the text as it is now.
    font.add(U"abc");
    // Steps build on each other: the atlas and the style keep each change for the steps after it.
    // A null change leaves both alone, so only the text can differ.
    struct Step {
        const char* name;
        const char* text;
        void (*change)(GlyphAtlas& atlas, TextStyle& style);
    };
    const Step steps[] = {
        {"first frame", "ab", nullptr},
        {"the same again", "ab", nullptr},
        {"a longer text", "abc", nullptr},
        {"a shorter one", "a", nullptr},
        {"the same text", "a", nullptr},
        {"after the atlas took glyphs and grew", "a",
         [](GlyphAtlas& atlas, TextStyle&) {
             for (uint32_t c = 0x41; c < 0x17F; c++) atlas.pending.push(c);
         }},
        {"at a new pixel size", "ab",
         [](GlyphAtlas& atlas, TextStyle&) {
             atlas.pixelSize = 31;
             atlas.rebuild();
         }},
        {"in another colour", "ab", [](GlyphAtlas&, TextStyle& style) { style.colour[1] = 0.5f; }},
        {"in a narrow box", "ab ab", [](GlyphAtlas&, TextStyle& style) { style.boxWidth = 30; }},
        {"right-aligned", "ab ab", [](GlyphAtlas&, TextStyle& style) { style.alignment = kAlignWrapRight; }},
    };
    // A copy, so that the steps' style changes stay out of the fixture's own style.
    TextStyle current = style;
    const uint32_t firstPageSide = font.atlas.pages[0].width;
    for (const Step& step : steps) {
        if (step.change) step.change(font.atlas, current);
        // Comes after the change, so calls made by rebuilding the atlas are dropped, and every
        // step draws into slot 0 again.
        poolFor(1);
        ui.drawText(Vector2{0, 0}, current, "%s", step.text);
        const recording::Call* upload = recording::lastCallTo("updateVertexInputBufferInRenderer");
        if (!upload) upload = recording::lastCallTo("createVertexInputBufferInRenderer");
        // Even a step that changes nothing has to upload. The first creates the buffer and later
        // ones refresh it.
        ASSERT_NE(upload, nullptr) << step.name;

        std::vector<uint32_t> cps;
        // The step texts are plain ASCII, so each char is one code point.
        for (const char* c = step.text; *c; c++) cps.push_back(uint32_t(*c));
        Array<MeshData> fresh;
        // Laid out after the draw, because the draw may pack pending glyphs and so change the
        // atlas that both layouts read.
        ASSERT_TRUE(layoutText(cps.data(), int32_t(cps.size()), current, fresh)) << step.name;
        EXPECT_EQ(upload->floats, std::vector<float>(fresh[0].vertices.begin(), fresh[0].vertices.end())) << step.name;
    }
    // Without this check the growing step could pass without the page ever having been enlarged.
    EXPECT_GT(font.atlas.pages[0].width, firstPageSide);  // the atlas did grow on the way
}

}  // namespace
