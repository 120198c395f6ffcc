#include "engine/text_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/engine/text_test_support.h"

using text_test::FontAtlas;
using text_test::Placed;

namespace {

const std::u32string kAlphabet = U"abcdefghijklmnopqrstuvwxyzABVTM -.\n";

class TextLayout : public ::testing::Test {
protected:
    TextLayout() : font(36) {
        recording::reset();
        font.add(kAlphabet);
    }

    // Lays the text out in a box 100 pixels high and decodes the quads of page 0.
    bool layOut(const std::u32string& text, int32_t boxWidth, int32_t alignment) {
        TextStyle style{boxWidth, 100, &font.atlas, {1, 0.5f, 0.25f, 1}, alignment};
        const std::vector<uint32_t> cps = text_test::codePointsOf(text);
        meshes.clear();
        const bool ok = layoutText(cps.data(), int32_t(cps.size()), style, meshes);
        glyphs = text_test::placedGlyphs(meshes, font.atlas, kAlphabet);
        return ok;
    }
    std::vector<std::string> lines() const { return text_test::lines(glyphs); }

    // A box width at which glyph k of the text is the first that does not fit on one line.
    int32_t boxBreakingAt(const std::u32string& text, size_t k) {
        EXPECT_TRUE(layOut(text, 100000, kAlignNone));
        uint32_t page;
        float uv[2], size[2], bearing[2];
        EXPECT_TRUE(font.atlas.findGlyph(uint32_t(text[k]), page, uv, size, bearing));
        const float right = float(font.atlas.pages[page].width) * size[0] + glyphs[k].penX;
        return int32_t(std::ceil(right)) - 1;
    }

    int32_t advance(char32_t c) {
        FT_Load_Char(font.atlas.face, c, FT_LOAD_DEFAULT);
        return int32_t(font.atlas.face->glyph->advance.x);
    }
    int32_t kerning(char32_t left, char32_t right) {
        FT_Face f = font.atlas.face;
        FT_Vector k;
        FT_Get_Kerning(f, FT_Get_Char_Index(f, left), FT_Get_Char_Index(f, right), FT_KERNING_DEFAULT, &k);
        return int32_t(k.x);
    }

    FontAtlas font;
    Array<MeshData> meshes;
    std::vector<Placed> glyphs;
};

TEST_F(TextLayout, EmptyTextSucceedsAndAppendsNothing) {
    EXPECT_TRUE(layOut(U"", 200, kAlignWrapRight));
    ASSERT_EQ(meshes.count, font.atlas.pageCount);
    EXPECT_EQ(meshes[0].format, 8);
    EXPECT_EQ(meshes[0].vertices.count, 0u);
    EXPECT_EQ(meshes[0].indices.count, 0u);
}

TEST_F(TextLayout, QuadsCarryPositionTextureAndColour) {
    ASSERT_TRUE(layOut(U"T", 200, kAlignNone));
    const MeshData& m = meshes[0];
    ASSERT_EQ(m.vertices.count, 4u * 8u);
    EXPECT_EQ(std::vector<uint32_t>(m.indices.begin(), m.indices.end()), (std::vector<uint32_t>{0, 2, 1, 1, 2, 3}));
    uint32_t page;
    float uv[2], size[2], bearing[2];
    ASSERT_TRUE(font.atlas.findGlyph('T', page, uv, size, bearing));
    FT_Load_Char(font.atlas.face, 'T', FT_LOAD_DEFAULT);
    const float w = float(font.atlas.face->glyph->metrics.width >> 6);
    const float h = float(font.atlas.face->glyph->metrics.height >> 6);
    const float x0 = bearing[0], y0 = 64 + bearing[1];
    const float expected[4][4] = {{x0, y0, uv[0], uv[1]},
                                  {x0, y0 + h, uv[0], uv[1] + size[1]},
                                  {x0 + w, y0, uv[0] + size[0], uv[1]},
                                  {x0 + w, y0 + h, uv[0] + size[0], uv[1] + size[1]}};
    for (int v = 0; v < 4; v++) {
        for (int k = 0; k < 4; k++) EXPECT_EQ(m.vertices[v * 8 + k], expected[v][k]) << v << "," << k;
        EXPECT_EQ(m.vertices[v * 8 + 4], 1.0f);
        EXPECT_EQ(m.vertices[v * 8 + 5], 0.5f);
        EXPECT_EQ(m.vertices[v * 8 + 6], 0.25f);
        EXPECT_EQ(m.vertices[v * 8 + 7], 1.0f);
    }
}

TEST_F(TextLayout, BaselinesStartOneEmBelowTheTopAndDropByTheLineHeight) {
    // 36 pixels per em in a box 100 high; each line feed lowers the baseline by the line height.
    const float lineHeight = float(font.atlas.face->size->metrics.height >> 6);
    ASSERT_TRUE(layOut(U"A\nB", 500, kAlignNone));
    ASSERT_EQ(lines(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(glyphs[0].baseline, 64.0f);
    EXPECT_EQ(glyphs[1].baseline, 64.0f - lineHeight);
    EXPECT_EQ(glyphs[1].penX, 0.0f);
}

TEST_F(TextLayout, ALineFeedAtTheStartOfALineLeavesABlankLine) {
    struct Case {
        std::u32string text;
        int32_t alignment;
        int32_t lineOfB;  // the line the final 'B' lands on, counted from the top
    };
    const std::u32string full(kLineSlots, U'i');  // fills the line buffer exactly
    const Case cases[] = {
        {U"A\n\nB", kAlignNone, 2},       {U"A\n\n\nB", kAlignNone, 3},    {U"\n\nB", kAlignNone, 2},
        {U"A\r\n\r\nB", kAlignNone, 2},   {U"A\n\nB", kAlignWrapRight, 2}, {U"A\n\nB", kAlignWrapJustify, 2},
        {full + U"\nB", kAlignNone, 1},  // the line feed ends the full line: no blank line
        {full + U"\n\nB", kAlignNone, 2},
    };
    const float lineHeight = float(font.atlas.face->size->metrics.height >> 6);
    for (const Case& c : cases) {
        ASSERT_TRUE(layOut(c.text, 100000, c.alignment));
        ASSERT_FALSE(glyphs.empty());
        const Placed& b = glyphs.back();
        EXPECT_EQ(b.c, U'B') << c.text.size();
        EXPECT_EQ(b.baseline, 64.0f - float(c.lineOfB) * lineHeight) << c.text.size() << " " << c.alignment;
        if (c.alignment == kAlignNone) {
            EXPECT_EQ(b.penX, 0.0f) << c.text.size();
        }
        // Line feeds draw nothing.
        size_t visible = 0;
        for (char32_t ch : c.text) visible += ch != U'\n' && ch != U'\r';
        EXPECT_EQ(glyphs.size(), visible) << c.text.size();
    }
}

TEST_F(TextLayout, PairKerningMovesTheSecondGlyphAndEverythingAfterIt) {
    ASSERT_NE(kerning('A', 'V'), 0);
    ASSERT_TRUE(layOut(U"AVA", 500, kAlignNone));
    ASSERT_EQ(glyphs.size(), 3u);
    const float v = float((advance('A') >> 6) + (kerning('A', 'V') >> 6));
    EXPECT_EQ(glyphs[1].penX, v);
    EXPECT_EQ(glyphs[2].penX, v + float(advance('V') >> 6) + float(kerning('V', 'A') >> 6));
}

TEST_F(TextLayout, EveryQuadFollowsFreeTypesAdvancesKerningAndMetrics) {
    // Each line starts at pen 0; every glyph moves the pen by its whole-pixel kerning with the
    // glyph before it and its whole-pixel advance; the quad is the bitmap's box at the pen.
    const std::u32string text = U"AVAT boat.\nTA river\nMAVBT-z";
    ASSERT_TRUE(layOut(text, 100000, kAlignNone));
    ASSERT_EQ(font.atlas.pageCount, 1u);
    FT_Face face = font.atlas.face;
    const int32_t lineHeight = int32_t(face->size->metrics.height >> 6);
    std::vector<std::vector<float>> expected;  // x0, y0, x1, y1
    int32_t pen = 0, baseline = 64;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == U'\n') {
            pen = 0;
            baseline -= lineHeight;
            continue;
        }
        const bool lineStart = i == 0 || text[i - 1] == U'\n';
        const int32_t k = lineStart ? 0 : kerning(text[i - 1], text[i]) >> 6;
        ASSERT_EQ(FT_Load_Char(face, text[i], FT_LOAD_RENDER), 0);
        const FT_GlyphSlot g = face->glyph;
        const float x0 = float(pen + k + g->bitmap_left);
        const float y0 = float(baseline + g->bitmap_top - int32_t(g->bitmap.rows));
        expected.push_back({x0, y0, x0 + float(g->metrics.width >> 6), y0 + float(g->metrics.height >> 6)});
        pen += k + int32_t(g->advance.x >> 6);
    }
    const MeshData& m = meshes[0];
    ASSERT_EQ(m.vertices.count, expected.size() * 4 * 8);
    for (size_t q = 0; q < expected.size(); q++) {
        const float* v = m.vertices.data + q * 32;
        EXPECT_EQ((std::vector<float>{v[0], v[1], v[24], v[25]}), expected[q]) << "glyph " << q;
    }
}

// Vertex positions of every quad of every page, in emission order.
std::vector<float> quadPositions(const Array<MeshData>& meshes) {
    std::vector<float> out;
    for (const MeshData& m : meshes) {
        const uint32_t stride = uint32_t(vertexStride(m.format));
        for (uint32_t v = 0; v + stride <= m.vertices.count; v += stride) {
            out.push_back(m.vertices[v]);
            out.push_back(m.vertices[v + 1]);
        }
    }
    return out;
}

TEST(TextLayoutAtlas, LayoutIsTheSameWhicheverWayTheAtlasGotItsGlyphs) {
    const std::u32string paragraph =
        U"Le bateau remonte la rivi\u00E8re pendant que l'eau monte derri\u00E8re lui. Chaque passager attend "
        U"sur la rive, et le pilote doit choisir entre la vitesse et la prudence: une erreur, et les crocodiles "
        U"se rapprochent.\nThe boat climbs the river while the water rises behind it; every passenger picked up "
        U"flies to the counter.";
    std::u32string alphabet = U"-";
    for (char32_t c : paragraph) {
        if (alphabet.find(c) == std::u32string::npos) alphabet += c;
    }
    recording::reset();
    FontAtlas atOnce(24), oneByOne(24), reversed(24);
    atOnce.add(alphabet);
    for (char32_t c : alphabet) oneByOne.add(std::u32string(1, c));
    for (size_t i = alphabet.size(); i-- > 0;) reversed.add(std::u32string(1, alphabet[i]));
    const std::vector<uint32_t> cps = text_test::codePointsOf(paragraph);
    for (int32_t alignment = 0; alignment < kAlignmentCount; alignment++) {
        for (int32_t box : {180, 333, 600}) {
            std::vector<float> reference;
            for (FontAtlas* f : {&atOnce, &oneByOne, &reversed}) {
                Array<MeshData> meshes;
                const TextStyle style{box, 400, &f->atlas, {1, 1, 1, 1}, alignment};
                ASSERT_TRUE(layoutText(cps.data(), int32_t(cps.size()), style, meshes));
                const std::vector<float> got = quadPositions(meshes);
                if (f == &atOnce) {
                    reference = got;
                    ASSERT_GT(reference.size(), 250u * 8u);
                } else {
                    EXPECT_EQ(got, reference) << "alignment " << alignment << " box " << box;
                }
            }
        }
    }
}

struct BreakCase {
    const char32_t* text;
    size_t overflowAt;  // index of the first glyph that does not fit
    int32_t alignment;
    std::vector<std::string> lines;
};

TEST_F(TextLayout, OverflowingLinesBreakByAlignment) {
    const BreakCase cases[] = {
        {U"abcdef", 3, kAlignNone, {"abc", "def"}},           // no hyphen
        {U"abcdef", 4, kAlignCut, {"abc-", "def"}},           // the last glyph that fitted moves on
        {U"lorem ipsum", 7, kAlignWrap, {"lorem", "ipsum"}},  // the space is dropped
        {U"maison", 5, kAlignWrap, {"mai-", "son"}},          // vowel then consonant
        {U"belle", 4, kAlignWrap, {"bel-", "le"}},            // doubled consonant
        {U"taxi", 3, kAlignWrap, {"tax", "i"}},               // never before an 'x' after a vowel
        {U"ab", 1, kAlignWrap, {"a", "b"}},                   // too short to hyphenate
    };
    for (const BreakCase& c : cases) {
        const int32_t box = boxBreakingAt(c.text, c.overflowAt);
        EXPECT_TRUE(layOut(c.text, box, c.alignment));
        EXPECT_EQ(lines(), c.lines) << std::string(c.text, c.text + std::char_traits<char32_t>::length(c.text));
        EXPECT_EQ(glyphs[c.lines[0].size()].penX, 0.0f);  // the next line starts at the left edge
    }
}

// A glyph whose image ends exactly on the box's right edge still fits; one pixel less and it
// starts the next line.
TEST_F(TextLayout, AGlyphTouchingTheRightEdgeFits) {
    int touching = 0;
    for (char32_t c : U"abcdefghijklmnopqrstuvwxyzABVTM") {
        if (c == 0) break;
        const std::u32string text = {U'a', c};
        const int32_t box = boxBreakingAt(text, 1) + 1;
        // Only a glyph whose right edge lands on a whole pixel can touch the edge exactly.
        uint32_t page;
        float uv[2], size[2], bearing[2];
        ASSERT_TRUE(font.atlas.findGlyph(uint32_t(c), page, uv, size, bearing));
        if (float(font.atlas.pages[page].width) * size[0] + glyphs[1].penX != float(box)) continue;
        touching++;
        SCOPED_TRACE(std::string(1, char(c)));
        EXPECT_TRUE(layOut(text, box, kAlignNone));
        EXPECT_EQ(lines().size(), 1u);
        EXPECT_TRUE(layOut(text, box - 1, kAlignNone));
        EXPECT_EQ(lines().size(), 2u);
    }
    EXPECT_GT(touching, 0);
}

TEST_F(TextLayout, RightAlignmentAndCentringUseTheLastVisibleGlyph) {
    const int32_t box = 300;
    // A trailing space is not what the line is aligned on.
    ASSERT_TRUE(layOut(U"ab ", box, kAlignWrapRight));
    ASSERT_EQ(glyphs.size(), 3u);
    const int32_t natural = (advance('a') >> 6) + (kerning('a', 'b') >> 6);
    const int32_t right = box * 64 - advance('b') - natural * 64;
    EXPECT_EQ(glyphs[1].penX, float((natural * 64 + right) >> 6));
    EXPECT_EQ(glyphs[0].penX, float(right >> 6));

    ASSERT_TRUE(layOut(U"ab", box, kAlignWrapCentre));
    EXPECT_EQ(glyphs[0].penX, float((right / 2) >> 6));
    EXPECT_EQ(glyphs[1].penX, float((natural * 64 + right / 2) >> 6));
}

TEST_F(TextLayout, JustifiedLinesReachTheRightEdgeExceptAParagraphsLast) {
    const std::u32string text = U"a b c d e f";
    const int32_t box = boxBreakingAt(text, 8);  // "a b c d" fits, 'e' does not
    const float naturalD = glyphs[6].penX;
    ASSERT_TRUE(layOut(text, box, kAlignWrapJustify));
    ASSERT_EQ(lines(), (std::vector<std::string>{"a b c d", "e f"}));
    // First line: the last glyph ends within a pixel of the box edge.
    const float end = glyphs[6].penX + float(advance('d') >> 6);
    EXPECT_NEAR(end, float(box), 2.0f);
    EXPECT_GT(glyphs[6].penX, naturalD);
    // The paragraph's last line keeps its natural spacing.
    const float natural = float((advance('e') >> 6) + (advance(' ') >> 6));
    EXPECT_EQ(glyphs[9].penX - glyphs[7].penX, natural);
}

TEST_F(TextLayout, GlyphsWiderThanTheBoxStillEnd) {
    for (int32_t alignment = 0; alignment < kAlignmentCount; alignment++) {
        EXPECT_TRUE(layOut(U"MMM", 5, alignment)) << alignment;
        EXPECT_EQ(glyphs.size(), 3u) << alignment;
        EXPECT_EQ(lines(), (std::vector<std::string>{"M", "M", "M"})) << alignment;
    }
    // An alignment outside the table lays out like alignment 0.
    EXPECT_TRUE(layOut(U"ab", 500, 9));
    EXPECT_EQ(lines(), (std::vector<std::string>{"ab"}));
}

TEST_F(TextLayout, LinesLongerThanTheLineBufferAreBroken) {
    ASSERT_TRUE(layOut(std::u32string(300, U'i'), 100000, kAlignNone));
    const std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].size(), 128u);
    EXPECT_EQ(got[1].size(), 128u);
    EXPECT_EQ(got[2].size(), 44u);
}

TEST_F(TextLayout, CarriageReturnTakesNoRoomAndLosesNothing) {
    ASSERT_TRUE(layOut(U"a\r\nb", 500, kAlignNone));
    EXPECT_EQ(lines(), (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(layOut(U"a\rb", 500, kAlignNone));
    ASSERT_EQ(lines(), (std::vector<std::string>{"ab"}));
    EXPECT_EQ(glyphs[1].penX, float((advance('a') >> 6) + (kerning('\r', 'b') >> 6)));
}

TEST_F(TextLayout, MissingGlyphsAreQueuedOnceAndTheLayoutFails) {
    // "ab" is complete up to the line feed; 'Q' and U+4E00 (not in the font) are missing.
    const std::u32string text = U"ab\nQ\x4E00Q";
    EXPECT_FALSE(layOut(text, 500, kAlignNone));
    EXPECT_EQ(std::vector<uint32_t>(font.atlas.pending.begin(), font.atlas.pending.end()),
              (std::vector<uint32_t>{'Q', 0x4E00}));
    EXPECT_EQ(lines(), (std::vector<std::string>{"ab"}));  // the lines finished before 'Q'
    EXPECT_FALSE(layOut(text, 500, kAlignNone));
    EXPECT_EQ(font.atlas.pending.count, 2u);

    // After a top-up the code point the font lacks draws as the font's missing-glyph shape.
    FT_Set_Pixel_Sizes(font.atlas.face, font.atlas.pixelSize, 0);
    font.atlas.addPendingGlyphs(font.atlas.face);
    EXPECT_EQ(font.atlas.pending.count, 0u);
    EXPECT_TRUE(layOut(text, 500, kAlignNone));
    EXPECT_EQ(meshes[0].vertices.count, 5u * 4u * 8u);
}

TEST(TextLayoutQueue, LineFeedAndHyphenNeedGlyphsToo) {
    FontAtlas font(36);
    recording::reset();
    font.add(U"abcdefghij");
    Array<MeshData> meshes;
    TextStyle style{100000, 100, &font.atlas, {1, 1, 1, 1}, kAlignNone};
    const std::vector<uint32_t> feed = text_test::codePointsOf(U"ab\ncd");
    EXPECT_FALSE(layoutText(feed.data(), int32_t(feed.size()), style, meshes));
    EXPECT_EQ(std::vector<uint32_t>(font.atlas.pending.begin(), font.atlas.pending.end()),
              (std::vector<uint32_t>{'\n'}));

    // A cut needs '-': it is queued and the layout reports the missing glyph.
    font.atlas.pending.clear();
    style.boxWidth = 60;
    style.alignment = kAlignCut;
    const std::vector<uint32_t> word = text_test::codePointsOf(U"abcdefghij");
    meshes.clear();
    EXPECT_FALSE(layoutText(word.data(), int32_t(word.size()), style, meshes));
    EXPECT_EQ(std::vector<uint32_t>(font.atlas.pending.begin(), font.atlas.pending.end()),
              (std::vector<uint32_t>{'-'}));
}

TEST(TextLayoutNoFont, FailsWithoutAFace) {
    GlyphAtlas atlas{};
    atlas.loadFont("no/such/font.ttf");
    ASSERT_EQ(atlas.face, nullptr);
    Array<MeshData> meshes;
    TextStyle style{100, 100, &atlas, {1, 1, 1, 1}, kAlignWrap};
    const uint32_t text[] = {'a'};
    EXPECT_FALSE(layoutText(text, 1, style, meshes));
    style.atlas = nullptr;
    EXPECT_FALSE(layoutText(text, 1, style, meshes));
}

// The callbacks on hand-made lines, with the figures in 26.6.
GlyphPlacement slotAt(int32_t penX, int32_t advance) {
    GlyphPlacement g{};
    g.penX = penX;
    g.advance = advance;
    return g;
}

TEST(TextLayoutCallbacks, JustificationSpreadsTheSpareWidth) {
    struct Case {
        std::u32string line;  // the slots before the overflowing code point
        int32_t boxWidth;
        int32_t length;                // after the callback
        std::vector<int32_t> penX;     // after the callback, for the slots kept
        std::vector<int32_t> advance;  // likewise
    };
    // Letters 10 pixels wide, spaces 5: "a b c" is 40 pixels, 10 short of a 50-pixel box.
    const Case cases[] = {
        {U"a b c ", 50, 5, {0, 640, 1280, 1920, 2560}, {640, 640, 640, 640, 640}},
        // No space: the steps go between the letters.
        {U"bcd", 40, 3, {0, 960, 1920}, {640, 640, 640}},
        // As wide as the box: unchanged.
        {U"bcd", 30, 3, {0, 640, 1280}, {640, 640, 640}},
    };
    for (const Case& c : cases) {
        uint32_t cps[kLineSlots];
        GlyphPlacement slots[kLineSlots];
        int32_t pen = 0;
        for (size_t i = 0; i < c.line.size(); i++) {
            cps[i] = uint32_t(c.line[i]);
            const int32_t adv = c.line[i] == U' ' ? 320 : 640;
            slots[i] = slotAt(pen, adv);
            pen += adv;
        }
        int32_t length = int32_t(c.line.size()), consumed = 0;
        GlyphAtlas atlas{};
        wrapLineJustified(cps, slots, length, nullptr, atlas, consumed, TextBox{0, 0, c.boxWidth, 100});
        ASSERT_EQ(length, c.length);
        for (int32_t i = 0; i < length; i++) {
            EXPECT_EQ(slots[i].penX, c.penX[i]) << i;
            EXPECT_EQ(slots[i].advance, c.advance[i]) << i;
        }
    }
}

TEST(TextLayoutCallbacks, MeshListsAreReleased) {
    Array<MeshData> meshes;
    meshes.resize(2);
    meshes[1].vertices.resize(16);
    deleteMeshDataArray(meshes);
    EXPECT_EQ(meshes.count, 0u);
    EXPECT_EQ(meshes.data, nullptr);
}

}  // namespace
