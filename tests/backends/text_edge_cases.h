// The engine's UI text drawn across the window's edges, run by the tests of both backends: a text
// box that reaches past an edge clips its text there, and what stays inside is the text drawn
// whole, moved by as many pixels. The game's own text shader and font draw it.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/files.h"
#include "engine/glyph_atlas.h"
#include "engine/render_context.h"
#include "engine/ui_renderer.h"
#include "support/game_window.h"

namespace text_edges {

// Window pixels, RGBA, bottom row first.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int32_t x, int32_t y) const { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};
// Draws one frame of the window with draw() and reads the frame back.
using FrameReader = std::function<Image(const std::function<void()>& draw)>;

constexpr int32_t kBoxWidth = 100;
constexpr int32_t kBoxHeight = 40;
constexpr int32_t kTopMargin = 4;
constexpr int32_t kLeftMargin = 8;

// A UI renderer whose virtual space is the window in pixels, with the game's text shader and font.
struct TextScene {
    Shader shader{kInvalidId, 0, nullptr, 0, nullptr, kCullBack, kBlendAlpha};
    GlyphAtlas atlas{};
    UiRenderer ui{};
    int32_t width = 0;
    int32_t height = 0;

    bool start(int32_t windowWidth, int32_t windowHeight) {
        width = windowWidth;
        height = windowHeight;
        const std::string source =
            besideTestProgram("data\\Ombrin\\shaders\\text") + getShaderSourceFileExtensionInRenderer(&renderContext);
        char* text = readTextFile(source.c_str());
        if (!text) return false;
        const UniformDesc uniforms[2] = {{"pos", 0, 3}, {"scale", 0, 3}};
        loadShaderFromSourceInRenderer(&renderContext, &shader, text);
        std::free(text);
        setShaderInputInRenderer(&renderContext, &shader, 8, uniforms, 2);
        compileShaderInRenderer(&renderContext, &shader);
        atlas.pixelSize = 24;
        if (!ensureFreeTypeLibrary() ||
            atlas.loadFont(besideTestProgram("data\\Ombrin\\PatuaOne-Regular.ttf").c_str()) != 0)
            return false;
        ui.textShader = &shader;
        ui.windowWidth = uint32_t(width);
        ui.windowHeight = uint32_t(height);
        // Virtual units are pixels, exactly: the letterbox only scales them.
        ui.letterboxWidth = ui.virtualWidth = 1024;
        ui.letterboxHeight = ui.virtualHeight = 1024;
        ui.slotCount = 1;
        ui.textSlots = new GpuMesh[1];
        return true;
    }

    ~TextScene() {
        deleteGpuMeshArray(ui.textSlots, ui.slotCount);
        GlyphAtlas::releasePages(atlas.pages);
        std::free(atlas.glyphsPerPage);
        std::free(atlas.codePoints);
        if (atlas.face) FT_Done_Face(atlas.face);
        std::free(atlas.fontData);
    }

    // White text on black in a box whose bottom-left corner is at (x, y), window pixels from the
    // bottom-left corner; the scissor and viewport are the whole window again afterwards.
    void draw(int32_t x, int32_t y) {
        setScissorOnRenderer(&renderContext, 0, 0, width, height);
        const float black[4] = {0, 0, 0, 1};
        clearColorBufferOnRenderer(&renderContext, black);
        enableDepthTestOnRenderer(&renderContext, false);
        ui.nextSlot = 0;
        const TextStyle style{kBoxWidth, kBoxHeight, &atlas, {1, 1, 1, 1}, kAlignNone};
        ui.drawText(Vector2{float(x), float(y)}, style, "%s", "Hg Wj");
        enableDepthTestOnRenderer(&renderContext, true);
        setScissorOnRenderer(&renderContext, 0, 0, width, height);
        setViewPortOnRenderer(&renderContext, 0, 0, width, height);
    }
};

// The text's box inside the window, and moved past its top and left edges.
struct EdgeCase {
    const char* what;
    int32_t dx, dy;
};
constexpr EdgeCase kEdgeCases[] = {
    {"box 3 pixels past the top", 0, kTopMargin + 3},
    {"box 12 pixels past the top", 0, kTopMargin + 12},
    {"box 5 pixels past the left", -kLeftMargin - 5, 0},
    {"box past the top and the left", -kLeftMargin - 5, kTopMargin + 6},
};
// The bottom-left corner of the box inside the window.
inline int32_t insideX() {
    return kLeftMargin;
}
inline int32_t insideY(int32_t windowHeight) {
    return windowHeight - kBoxHeight - kTopMargin;
}

inline bool lit(const uint8_t* p) {
    return p[0] + p[1] + p[2] > 3 * 40;
}

// The text drawn with its box inside the window, then moved past the top and the left edge: each
// frame shows the whole text's pixels, moved, wherever they stay inside the window, and nothing
// else.
inline void expectTextClippedAtEdges(const FrameReader& frame, int32_t width, int32_t height) {
    TextScene scene;
    ASSERT_TRUE(scene.start(width, height));
    const int32_t x0 = insideX(), y0 = insideY(height);
    const Image whole = frame([&] { scene.draw(x0, y0); });
    ASSERT_EQ(whole.width, width);
    int wholeLit = 0;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) wholeLit += lit(whole.at(x, y));
    ASSERT_GT(wholeLit, 50) << "the text inside the window shows";

    for (const EdgeCase& c : kEdgeCases) {
        SCOPED_TRACE(c.what);
        const Image moved = frame([&] { scene.draw(x0 + c.dx, y0 + c.dy); });
        ASSERT_EQ(moved.width, width);
        int shown = 0, wrong = 0;
        for (int32_t y = 0; y < height; y++) {
            for (int32_t x = 0; x < width; x++) {
                const int32_t sx = x - c.dx, sy = y - c.dy;
                static const uint8_t kBlack[4] = {0, 0, 0, 255};
                const uint8_t* expected = sx >= 0 && sx < width && sy >= 0 && sy < height ? whole.at(sx, sy) : kBlack;
                const uint8_t* actual = moved.at(x, y);
                bool same = true;
                for (int i = 0; i < 3; i++) same &= std::abs(int(actual[i]) - int(expected[i])) <= 8;
                wrong += !same;
                shown += lit(actual) && lit(expected);
            }
        }
        EXPECT_EQ(wrong, 0) << "pixels that differ from the whole text moved";
        EXPECT_GT(shown, 20) << "pixels of the text left inside the window";
    }
}

}  // namespace text_edges
