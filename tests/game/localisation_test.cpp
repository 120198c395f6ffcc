// The language a locale chooses, the localisation file's eight texts and the glyphs they queue,
// every text where the HUD draws it, and files with more characters than the HUD can show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/vertex_format.h"
#include "game/game.h"
#include "support/test_files.h"
#include "tests/game/game_test_support.h"

namespace {

using namespace game_test;

TEST(Language, FirstTwoLettersChooseFrenchElseEnglish) {
    const uint8_t codes[4] = {'e', 'n', 'f', 'r'};
    struct Case {
        const char16_t* name;
        uint32_t index;
    } cases[] = {{u"fr-BE", 1}, {u"fr-FR", 1}, {u"fr-CA", 1}, {u"FR-fr", 0},
                 {u"en-US", 0}, {u"de-DE", 0}, {u"fi-FI", 0}, {u"", 0}};
    for (const Case& c : cases) {
        uint16_t name[16] = {};
        for (int i = 0; c.name[i] && i < 15; i++) name[i] = uint16_t(c.name[i]);
        EXPECT_EQ(chooseLanguage(name, codes, 2), c.index);
    }
}

// A string literal with its embedded NULs, without the terminator the compiler adds.
template <size_t N>
std::string bytesOf(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

// Localisation blocks stay alive, as in the game (a plain array outlives the leak check).
const void* keptBlocks[16];
int keptCount = 0;

TEST(Localisation, PointsAtEightStringsAndQueuesTheirGlyphsOnce) {
    Game& g = game();
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> texts;
        std::vector<uint32_t> queued;
    } cases[] = {
        {"eight letters",
         bytesOf("A\0B\0C\0D\0E\0F\0G\0H\0"),
         {"A", "B", "C", "D", "E", "F", "G", "H"},
         {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}},
        {"shared letters, a digit, an accent and an empty string",
         bytesOf("ab\0ba\0\0"
                 "1\xC3\xA9\0a\0b\0a\0b\0trailing"),
         {"ab", "ba", "", "1\xC3\xA9", "a", "b", "a", "b"},
         {'a', 'b', '1', 0xE9}},
        {"fewer than eight strings", bytesOf("x\0y"), {"x", "", "", "", "", "", "", ""}, {'x'}},
    };
    keptBlocks[keptCount++] = g.texts[0];
    const uint32_t score[] = {'-', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '@', 'x', '+', '/'};
    for (const Case& c : cases) {
        writeFixture("data/Ombrin/zz", c.bytes);
        g.font.pending.count = 0;
        g.loadLocalisation(uint16_t('z' | 'z' << 8));
        keptBlocks[keptCount++] = g.texts[0];
        for (int i = 0; i < 8; i++) EXPECT_EQ(std::string(g.texts[i]), c.texts[i]) << c.name << " text " << i;
        // The layout queues each missing glyph once: the score characters that the texts already
        // used are not queued again.
        std::vector<uint32_t> expected = c.queued;
        for (uint32_t cp : score) {
            if (std::find(expected.begin(), expected.end(), cp) == expected.end()) expected.push_back(cp);
        }
        EXPECT_EQ(std::vector<uint32_t>(g.font.pending.begin(), g.font.pending.end()), expected) << c.name;
    }
    g.font.pending.count = 0;
    g.loadLocalisation(uint16_t('q' | 'q' << 8));  // no such file
    for (const char* text : g.texts) EXPECT_STREQ(text, "");
    g.loadLocalisation(uint16_t('e' | 'n' << 8));
    keptBlocks[keptCount++] = g.texts[0];
    EXPECT_STREQ(g.texts[3], "Play");
}

// What the UI renderer laid out for one text: its glyph quads' vertex positions, in window
// pixels from the text box's bottom-left corner, and the box it was scissored to.
struct DrawnText {
    std::vector<float> xy;
    float left = 1e9f, right = -1e9f, bottom = 1e9f, top = -1e9f;
    int32_t boxWidth = 0, boxHeight = 0;
    float x = 0;  // the box's left edge in letterbox pixels
};

DrawnText drawnText(Game& g, Vector2 at, TextStyle style, const char* text) {
    g.ui.drawText(at, style, "%s", text);
    DrawnText d;
    d.boxWidth = int32_t(float(style.boxWidth) / 1280.0f * g.letterboxWidth);
    d.boxHeight = int32_t(float(style.boxHeight) / 720.0f * g.letterboxHeight);
    d.x = at.x / 1280.0f * g.letterboxWidth;
    const MeshData& mesh = g.ui.pageMeshes[0];
    const size_t stride = size_t(vertexStride(mesh.format));
    for (size_t v = 0; v + 1 < mesh.vertices.count; v += stride) {
        const float x = mesh.vertices[v], y = mesh.vertices[v + 1];
        d.xy.push_back(x);
        d.xy.push_back(y);
        d.left = std::min(d.left, x);
        d.right = std::max(d.right, x);
        d.bottom = std::min(d.bottom, y);
        d.top = std::max(d.top, y);
    }
    return d;
}

// True when the text needs no second line in a box of the style's width: left-aligned and
// wrapped there, it lays out exactly as in a box too wide to wrap in.
bool fitsOneLine(Game& g, TextStyle style, const char* text) {
    style.alignment = kAlignWrap;
    const DrawnText boxed = drawnText(g, Vector2{0, 0}, style, text);
    style.boxWidth = 100000;
    return !boxed.xy.empty() && boxed.xy == drawnText(g, Vector2{0, 0}, style, text).xy;
}

// Every localised text where the HUD draws it, in both languages and at two window sizes: the
// title lines stay on one line each, clear of the best-score label and of a six-digit best
// score; button labels fit their buttons; the intro lines fit their boxes; nothing is cut.
TEST(Localisation, EveryTextFitsItsPlace) {
    Game& g = game();
    const TextStyle line{900, 100, &g.font, {0, 0, 0, 1}, kAlignWrap};
    TextStyle centred = line;
    centred.alignment = kAlignWrapCentre;
    TextStyle narrow = centred;
    narrow.boxWidth = 400;
    const TextStyle label = g.playButton.labelStyle;
    struct Place {
        int text;
        Vector2 at;
        const TextStyle* style;
        bool oneLine;
    } places[] = {
        {0, {190, 500}, &line, true},    {1, {190, 450}, &line, true},     {2, {190, 400}, &line, true},
        {7, {790, 500}, &narrow, true},  {3, {525, 310}, &label, true},    {4, {525, 510}, &label, true},
        {5, {190, 500}, &centred, true}, {6, {190, 400}, &centred, false},
    };
    const char* const languages[] = {"en", "fr"};
    const int32_t sizes[][2] = {{1280, 720}, {1920, 1080}};
    keptBlocks[keptCount++] = g.texts[0];
    for (const char* language : languages) {
        g.loadLocalisation(uint16_t(language[0] | language[1] << 8));
        keptBlocks[keptCount++] = g.texts[0];
        for (const auto& size : sizes) {
            g.resize(size[0], size[1]);
            const std::string where =
                std::string(language) + " at " + std::to_string(size[0]) + "x" + std::to_string(size[1]) + ", text ";
            DrawnText drawn[8];
            for (const Place& p : places) {
                const std::string name = where + std::to_string(p.text) + " \"" + g.texts[p.text] + "\"";
                const DrawnText d = drawnText(g, p.at, *p.style, g.texts[p.text]);
                drawn[p.text] = d;
                ASSERT_FALSE(d.xy.empty()) << name;
                EXPECT_GE(d.left, 0.0f) << name << " is cut on the left";
                EXPECT_LE(d.right, float(d.boxWidth)) << name << " is cut on the right";
                EXPECT_GE(d.bottom, 0.0f) << name << " runs out of its box at the bottom";
                EXPECT_LE(d.top, float(d.boxHeight)) << name << " runs out of its box at the top";
                if (p.oneLine) {
                    EXPECT_TRUE(fitsOneLine(g, *p.style, g.texts[p.text])) << name << " wraps";
                }
            }
            // A quarter of an em between a title line and what stands to its right.
            const float gap = float(g.font.pixelSize) / 4;
            const float labelLeft = drawn[7].x + drawn[7].left;
            const DrawnText score = drawnText(g, Vector2{790, 450}, narrow, "999999");
            const float scoreLeft = score.x + score.left;
            EXPECT_LT(drawn[0].x + drawn[0].right + gap, labelLeft) << where << "0 runs into the best-score label";
            EXPECT_LT(drawn[1].x + drawn[1].right + gap, scoreLeft) << where << "1 runs into a six-digit best score";
        }
    }
    g.loadLocalisation(uint16_t('e' | 'n' << 8));
    keptBlocks[keptCount++] = g.texts[0];
    g.ui.resetTextSlots();
}

// Eight texts that use `distinct` characters between them, none twice, from U+00A0 upwards past
// the surrogates: two, three and four bytes each in UTF-8.
std::string manyCharacterFile(uint32_t distinct) {
    std::string bytes;
    uint32_t c = 0xA0;
    for (uint32_t text = 0; text < 8; text++) {
        const uint32_t n = text < 7 ? distinct / 8 : distinct - 7 * (distinct / 8);
        for (uint32_t i = 0; i < n; i++, c++) {
            if (c == 0xD800) c = 0xE000;
            if (c < 0x800) {
                bytes += char(0xC0 | c >> 6);
            } else if (c < 0x10000) {
                bytes += char(0xE0 | c >> 12);
                bytes += char(0x80 | (c >> 6 & 0x3F));
            } else {
                bytes += char(0xF0 | c >> 18);
                bytes += char(0x80 | (c >> 12 & 0x3F));
                bytes += char(0x80 | (c >> 6 & 0x3F));
            }
            bytes += char(0x80 | (c & 0x3F));
        }
        bytes += '\0';
    }
    return bytes;
}

// A file with far more characters than the HUD can show still loads: its texts are kept whole,
// but only what the HUD can draw of them (the first 511 bytes of each) reaches the glyph atlas,
// and the title still shows.
TEST(LocalisationLimits, ManyDistinctCharactersAskTheAtlasOnlyForWhatCanBeShown) {
    Game& g = game();
    // Eight texts cut where the HUD cuts them, and the score characters.
    const uint32_t bound = 8 * (kUiTextBytes - 1) + 15;
    struct Case {
        const char* name;
        uint32_t distinct;
        uint32_t queued;  // 0: at most the bound
    } cases[] = {
        {"160 characters", 160, 160 + 15},
        {"20,000 characters", 20000, 0},
        {"195,000 characters", 195000, 0},
    };
    keptBlocks[keptCount++] = g.texts[0];
    for (const Case& c : cases) {
        const std::string bytes = manyCharacterFile(c.distinct);
        if (c.distinct == 195000) {
            EXPECT_GT(bytes.size(), 700000u);
        }
        // A file of its own: the tests run side by side, and another one writes "zz".
        writeFixture("data/Ombrin/zy", bytes);
        g.resize(1280, 720);
        g.font.pending.count = 0;
        g.loadLocalisation(uint16_t('z' | 'y' << 8));
        keptBlocks[keptCount++] = g.texts[0];
        EXPECT_EQ(std::strlen(g.texts[0]), bytes.find('\0')) << c.name;
        if (c.queued) {
            EXPECT_EQ(g.font.pending.count, c.queued) << c.name;
        } else {
            EXPECT_LE(g.font.pending.count, bound) << c.name;
            EXPECT_GE(g.font.pending.count, 8 * (kUiTextBytes - 1) / 4) << c.name;
        }
        // The first text drawn: every character of its shown part is a glyph quad.
        const TextStyle style{900, 100, &g.font, {0, 0, 0, 1}, kAlignWrap};
        const DrawnText title = drawnText(g, Vector2{190, 500}, style, g.texts[0]);
        const uint32_t shown = std::min<uint32_t>(c.distinct / 8, (kUiTextBytes - 1) / 4);
        EXPECT_GE(title.xy.size() / 8, shown) << c.name;
        EXPECT_LE(g.font.glyphCount, std::max(c.queued, bound)) << c.name;
        EXPECT_LE(g.font.pageCount, kAtlasPageBudget) << c.name;
    }
    g.loadLocalisation(uint16_t('e' | 'n' << 8));
    keptBlocks[keptCount++] = g.texts[0];
    g.ui.resetTextSlots();
}

}  // namespace
