#include "engine/glyph_atlas.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "tests/engine/text_test_support.h"

using text_test::FontAtlas;

namespace {

struct Rect {
    uint32_t width, height;
};
struct Spot {
    uint32_t x, y;
};

// Bitmap rows FreeType renders for the code point at the atlas's size.
int64_t renderedRows(GlyphAtlas& atlas, uint32_t c) {
    FT_Load_Char(atlas.face, c, FT_LOAD_RENDER);
    return atlas.face->glyph->bitmap.rows;
}

// What a text shows, laid out as the HUD lays it out (queued glyphs are added and the text laid out
// again): each quad's corners and the coverage under its texture rectangle on the uploaded page.
struct Shown {
    std::vector<float> corners;
    std::vector<std::vector<uint8_t>> images;
    uint64_t pageCoverage = 0;  // of the whole page
};
Shown showText(GlyphAtlas& atlas, const std::u32string& text, int32_t boxWidth, int32_t alignment) {
    const std::vector<uint32_t> cps = text_test::codePointsOf(text);
    const TextStyle style{boxWidth, 200, &atlas, {1, 1, 1, 1}, alignment};
    Array<MeshData> meshes;
    if (!layoutText(cps.data(), int32_t(cps.size()), style, meshes)) {
        FT_Set_Pixel_Sizes(atlas.face, atlas.pixelSize, 0);
        atlas.addPendingGlyphs(atlas.face);
        meshes.clear();
        EXPECT_TRUE(layoutText(cps.data(), int32_t(cps.size()), style, meshes));
    }
    Shown shown;
    const recording::Call* page = nullptr;
    for (const recording::Call* u : recording::callsTo("uploadTextureInRenderer")) {
        if (u->result == atlas.pages[0].id) page = u;
    }
    if (meshes.count == 0 || !page) return shown;
    for (uint8_t v : page->pixels) shown.pageCoverage += v;
    const MeshData& m = meshes[0];
    const float W = float(atlas.pages[0].width), H = float(atlas.pages[0].height);
    for (uint32_t q = 0; q + 32 <= m.vertices.count; q += 32) {
        const float* v0 = m.vertices.data + q;
        const float* v3 = v0 + 24;
        shown.corners.insert(shown.corners.end(), {v0[0], v0[1], v3[0], v3[1]});
        std::vector<uint8_t> image;
        for (uint32_t r = uint32_t(v0[3] * H); r < uint32_t(v3[3] * H); r++) {
            for (uint32_t c = uint32_t(v0[2] * W); c < uint32_t(v3[2] * W); c++)
                image.push_back(page->pixels[r * uint32_t(W) + c]);
        }
        shown.images.push_back(image);
    }
    return shown;
}

class GlyphAtlasTest : public ::testing::Test {
protected:
    GlyphAtlasTest() : font(24) { recording::reset(); }
    FontAtlas font;
};

TEST_F(GlyphAtlasTest, FirstPassMakesOne128PageAndUploadsIt) {
    for (uint32_t flags : {0u, kAtlasNoFiltering}) {
        FontAtlas local(24);
        recording::reset();
        local.atlas.flags = flags;
        local.add(U"A");
        ASSERT_EQ(local.atlas.pageCount, 1u);
        EXPECT_EQ(local.atlas.glyphsPerPage[0], 1u);
        EXPECT_EQ(local.atlas.pages[0].width, 128);
        EXPECT_EQ(local.atlas.pages[0].height, 128);
        const auto uploads = recording::callsTo("uploadTextureInRenderer");
        ASSERT_EQ(uploads.size(), 1u);
        const recording::Call& u = *uploads[0];
        EXPECT_EQ(u.arg("width"), 128);
        EXPECT_EQ(u.arg("height"), 128);
        EXPECT_EQ(u.arg("byteSize"), 0);
        EXPECT_EQ(u.arg("kind"), 1);
        EXPECT_EQ(u.arg("wrapMode"), 0);
        EXPECT_EQ(u.arg("mipLevels"), 1);
        EXPECT_EQ(u.arg("bytesPerPixel"), 1);
        EXPECT_EQ(u.arg("pixelFormat"), 0);
        EXPECT_EQ(local.atlas.pages[0].id, u.result);
        EXPECT_EQ(local.atlas.pages[0].bytesPerPixel, 1);
        EXPECT_EQ(local.atlas.pages[0].pixelFormat, 0);
        // Point filtering is asked for, before the upload and with the page's id, unless flag 0 is set.
        const std::vector<std::string> names = recording::functionNames();
        const std::vector<std::string> expected =
            flags ? std::vector<std::string>{"getMaxTextureSizeInRenderer", "uploadTextureInRenderer"}
                  : std::vector<std::string>{"getMaxTextureSizeInRenderer", "setTextureSmoothInRenderer",
                                             "uploadTextureInRenderer"};
        EXPECT_EQ(names, expected);
        if (!flags) {
            EXPECT_EQ(recording::calls()[1].arg("smooth"), 0);
            EXPECT_EQ(u.arg("id"), recording::calls()[1].result);
        }
    }
}

TEST_F(GlyphAtlasTest, GlyphsAreMeasuredSortedRasterisedAndFlipped) {
    font.atlas.pending.push('a');
    font.atlas.pending.push('T');
    font.atlas.pending.push('.');
    FT_Set_Pixel_Sizes(font.atlas.face, 24, 0);
    font.atlas.addPendingGlyphs(font.atlas.face);
    EXPECT_EQ(font.atlas.pending.count, 0u);
    ASSERT_EQ(font.atlas.glyphCount, 3u);
    // Tallest first.
    EXPECT_EQ(std::vector<uint32_t>(font.atlas.codePoints, font.atlas.codePoints + 3),
              (std::vector<uint32_t>{'T', 'a', '.'}));
    for (uint32_t i = 0; i < 3; i++) {
        FT_Load_Char(font.atlas.face, font.atlas.codePoints[i], FT_LOAD_RENDER);
        const FT_GlyphSlot slot = font.atlas.face->glyph;
        EXPECT_EQ(font.atlas.sizes[i].width, uint32_t(slot->metrics.width >> 6));
        EXPECT_EQ(font.atlas.sizes[i].height, uint32_t(slot->metrics.height >> 6));
        EXPECT_EQ(font.atlas.bearings[i].x, slot->bitmap_left);
        EXPECT_EQ(font.atlas.bearings[i].y, slot->bitmap_top - int32_t(slot->bitmap.rows));
    }
    // 'T' is stored bottom row first: its bar lands on the higher rows of its place.
    const std::vector<uint8_t>& page = recording::lastCallTo("uploadTextureInRenderer")->pixels;
    ASSERT_EQ(page.size(), 128u * 128u);
    const GlyphPosition at = font.atlas.positions[0];
    const uint32_t rows = uint32_t(renderedRows(font.atlas, 'T'));
    auto rowCoverage = [&](uint32_t r) {
        uint32_t sum = 0;
        for (uint32_t c = at.x; c < at.x + font.atlas.sizes[0].width; c++) sum += page[r * 128 + c];
        return sum;
    };
    EXPECT_GT(rowCoverage(at.y + rows - 1), 4 * rowCoverage(at.y));
    EXPECT_GT(rowCoverage(at.y), 0u);
}

struct ShelfCase {
    const char* name;
    uint32_t limit;
    std::vector<Rect> sizes;
    std::vector<Spot> layout;  // before each bitmap is top-aligned in its shelf
    std::vector<uint32_t> glyphsPerPage;
    std::vector<uint32_t> pageSides;
};

TEST_F(GlyphAtlasTest, ShelvesFillPagesThatGrowAndThenMultiply) {
    const ShelfCase cases[] = {
        {"three share the top shelf",
         4096,
         {{40, 30}, {40, 30}, {40, 25}, {40, 10}},
         {{0, 98}, {40, 98}, {80, 98}, {0, 88}},
         {4},
         {128}},
        {"a right edge on the page's width opens a shelf",
         4096,
         {{40, 30}, {40, 30}, {40, 30}, {8, 30}},
         {{0, 98}, {40, 98}, {80, 98}, {0, 68}},
         {4},
         {128}},
        {"the page doubles and is laid out again from the top",
         4096,
         {{100, 60}, {100, 60}, {100, 60}},
         {{0, 196}, {100, 196}, {0, 136}},
         {3},
         {256}},
        {"at the size limit a new page opens",
         128,
         {{100, 60}, {100, 60}, {100, 60}},
         {{0, 68}, {0, 8}, {0, 68}},
         {2, 1},
         {128, 128}},
        {"a page at the limit is followed by a smaller one",
         256,
         {{100, 60}, {100, 60}, {100, 60}, {100, 60}, {100, 60}, {100, 60}, {100, 60}, {100, 60}, {100, 60}},
         {{0, 196}, {100, 196}, {0, 136}, {100, 136}, {0, 76}, {100, 76}, {0, 16}, {100, 16}, {0, 68}},
         {8, 1},
         {256, 128}},
    };
    const std::u32string letters = U"ABCDEFGHI";
    for (const ShelfCase& c : cases) {
        FontAtlas local(24);
        recording::reset();
        recording::options().maxTextureSize = c.limit;
        local.add(letters.substr(0, c.sizes.size()));
        GlyphAtlas& a = local.atlas;
        // Sizes of our own, in the order given: the layout reads nothing else.
        for (uint32_t i = 0; i < a.glyphCount; i++) a.sizes[i] = GlyphSize{c.sizes[i].width, c.sizes[i].height};
        a.pack(a.face);
        ASSERT_EQ(a.pageCount, c.pageSides.size()) << c.name;
        for (uint32_t p = 0; p < a.pageCount; p++) {
            EXPECT_EQ(a.glyphsPerPage[p], c.glyphsPerPage[p]) << c.name;
            EXPECT_EQ(a.pages[p].width, c.pageSides[p]) << c.name;
            EXPECT_EQ(a.pages[p].height, c.pageSides[p]) << c.name;
        }
        uint32_t shelfFirst = 0;
        for (uint32_t i = 0; i < a.glyphCount; i++) {
            if (c.layout[i].x == 0) shelfFirst = i;
            const int64_t lift = int64_t(c.sizes[shelfFirst].height) - renderedRows(a, a.codePoints[i]);
            EXPECT_EQ(a.positions[i].x, c.layout[i].x) << c.name << " glyph " << i;
            EXPECT_EQ(int64_t(a.positions[i].y), int64_t(c.layout[i].y) + lift) << c.name << " glyph " << i;
        }
        // Texture coordinates are fractions of the glyph's own page.
        uint32_t onPage = 0, pageOf = 0;
        for (uint32_t i = 0; i < a.glyphCount; i++, onPage++) {
            while (onPage == c.glyphsPerPage[pageOf]) {
                pageOf++;
                onPage = 0;
            }
            const float side = float(c.pageSides[pageOf]);
            uint32_t page = 99;
            float uv[2], size[2], bearing[2];
            ASSERT_TRUE(a.findGlyph(a.codePoints[i], page, uv, size, bearing)) << c.name;
            EXPECT_EQ(page, pageOf) << c.name << " glyph " << i;
            EXPECT_EQ(uv[0], float(a.positions[i].x) / side) << c.name << " glyph " << i;
            EXPECT_EQ(uv[1], float(a.positions[i].y) / side) << c.name << " glyph " << i;
            EXPECT_EQ(size[0], float(c.sizes[i].width) / side) << c.name << " glyph " << i;
            EXPECT_EQ(size[1], float(c.sizes[i].height) / side) << c.name << " glyph " << i;
        }
    }
}

// Pages stop at 4096 pixels a side even where the backend allows more: a backend that allows
// 8192 or 16384 gets the very atlas of one that allows 4096.
TEST_F(GlyphAtlasTest, PagesStopAt4096WhateverTheBackendAllows) {
    struct Packed {
        std::vector<uint32_t> sides, glyphsPerPage, positions;
    };
    auto pack = [](uint32_t limit) {
        FontAtlas local(24);
        recording::reset();
        recording::options().maxTextureSize = limit;
        local.add(U"ABCDEF");
        GlyphAtlas& a = local.atlas;
        for (uint32_t i = 0; i < a.glyphCount; i++) a.sizes[i] = GlyphSize{1500, 1500};
        a.pack(a.face);
        Packed p;
        for (uint32_t i = 0; i < a.pageCount; i++) {
            p.sides.insert(p.sides.end(), {a.pages[i].width, a.pages[i].height});
            p.glyphsPerPage.push_back(a.glyphsPerPage[i]);
        }
        for (uint32_t i = 0; i < a.glyphCount; i++)
            p.positions.insert(p.positions.end(), {a.positions[i].x, a.positions[i].y});
        return p;
    };
    const Packed at4096 = pack(4096);
    // Six glyphs of 1500 pixels: five on a page of 4096, the sixth on a page of its own.
    EXPECT_EQ(at4096.sides, (std::vector<uint32_t>{4096, 4096, 128, 128}));
    EXPECT_EQ(at4096.glyphsPerPage, (std::vector<uint32_t>{5, 1}));
    for (uint32_t limit : {8192u, 16384u}) {
        SCOPED_TRACE(limit);
        const Packed p = pack(limit);
        EXPECT_EQ(p.sides, at4096.sides);
        EXPECT_EQ(p.glyphsPerPage, at4096.glyphsPerPage);
        EXPECT_EQ(p.positions, at4096.positions);
    }
}

TEST_F(GlyphAtlasTest, ManyRealGlyphsArePackedWithoutOverlap) {
    FontAtlas big(48);
    std::u32string text;
    for (char32_t c = 33; c < 127; c++) text += c;
    for (char32_t c = 161; c < 256; c++) text += c;
    recording::reset();
    big.add(text);
    GlyphAtlas& a = big.atlas;
    ASSERT_EQ(a.glyphCount, text.size());
    EXPECT_EQ(a.pageCount, 1u);
    EXPECT_GT(a.pages[0].width, 128);  // the page grew

    // Each glyph's shelf place, before its bitmap was top-aligned in the shelf.
    struct Box {
        int64_t x0, y0, x1, y1;
    };
    std::vector<Box> boxes;
    uint32_t shelfFirst = 0;
    for (uint32_t i = 0; i < a.glyphCount; i++) {
        if (a.positions[i].x == 0) shelfFirst = i;
        const int64_t y =
            int64_t(int32_t(a.positions[i].y)) - int64_t(a.sizes[shelfFirst].height) + renderedRows(a, a.codePoints[i]);
        boxes.push_back({a.positions[i].x, y, a.positions[i].x + a.sizes[i].width, y + a.sizes[i].height});
        EXPECT_LT(boxes.back().x1, a.pages[0].width) << i;  // never on the last column
        EXPECT_GE(boxes.back().y0, 0) << i;
        EXPECT_LE(boxes.back().y1, a.pages[0].height) << i;
        if (i > 0) {
            EXPECT_LE(a.sizes[i].height, a.sizes[i - 1].height);  // tallest first
        }
    }
    for (size_t i = 0; i < boxes.size(); i++) {
        for (size_t j = i + 1; j < boxes.size(); j++) {
            const bool apart = boxes[i].x1 <= boxes[j].x0 || boxes[j].x1 <= boxes[i].x0 || boxes[i].y1 <= boxes[j].y0 ||
                               boxes[j].y1 <= boxes[i].y0;
            EXPECT_TRUE(apart) << i << " and " << j;
        }
    }
}

TEST_F(GlyphAtlasTest, GlyphsAddedOneAtATimeStayPutAndAreDrawnWhereTheAtlasSays) {
    GlyphAtlas& a = font.atlas;
    // A few at once first: the space, which has no size, is packed last.
    font.add(U" .,");
    std::vector<GlyphPosition> before;
    uint32_t side = 0;
    for (char32_t c = 33; c < 256; c++) {
        if (c == U'.' || c == U',') continue;
        if (c == 127) c = 161;
        recording::reset();
        font.add(std::u32string(1, c));
        ASSERT_EQ(a.pageCount, 1u);
        if (before.size() > 1) {
            // One page upload per glyph once the atlas has a page; the glyphs already there
            // keep their places, moved up with the rows when the page grew.
            EXPECT_EQ(recording::callsTo("uploadTextureInRenderer").size(), 1u) << uint32_t(c);
            const uint32_t rise = a.pages[0].height - side;
            for (uint32_t i = 0; i < before.size(); i++) {
                EXPECT_EQ(a.positions[i].x, before[i].x) << i;
                EXPECT_EQ(a.positions[i].y, before[i].y + rise) << i;
            }
        }
        before.assign(a.positions, a.positions + a.glyphCount);
        side = a.pages[0].height;
    }
    ASSERT_EQ(a.glyphCount, 190u);
    EXPECT_LE(a.pages[0].width, 256);  // as tight as adding them at once

    // Every glyph's rendered coverage is on the page where its place says.
    const std::vector<uint8_t>& page = recording::lastCallTo("uploadTextureInRenderer")->pixels;
    const int64_t W = a.pages[0].width, H = a.pages[0].height;
    ASSERT_EQ(page.size(), size_t(W * H));
    std::vector<std::vector<int64_t>> boxes;  // x0, y0, x1, y1
    for (uint32_t i = 0; i < a.glyphCount; i++) {
        ASSERT_EQ(FT_Load_Char(a.face, a.codePoints[i], FT_LOAD_RENDER), 0);
        const FT_Bitmap& b = a.face->glyph->bitmap;
        const int64_t x = a.positions[i].x, y = int32_t(a.positions[i].y), rows = b.rows;
        EXPECT_GE(y, 0) << i;
        EXPECT_LE(y + rows, H) << i;
        EXPECT_LT(x + int64_t(b.width), W) << i;
        uint32_t missing = 0;
        for (int64_t r = 0; r < rows; r++) {
            for (int64_t col = 0; col < int64_t(b.width); col++) {
                const int64_t pr = y + rows - 1 - r, pc = x + col;
                if (pr < 0 || pr >= H || pc >= W) continue;
                missing += page[size_t(pr * W + pc)] < b.buffer[r * b.pitch + col];
            }
        }
        EXPECT_EQ(missing, 0u) << "glyph " << i << " code point " << a.codePoints[i];
        // The glyph's own box, under the top of its shelf where its bitmap's top is.
        boxes.push_back({x, y + rows - a.sizes[i].height, x + a.sizes[i].width, y + rows});
    }
    for (size_t i = 0; i < boxes.size(); i++) {
        for (size_t j = i + 1; j < boxes.size(); j++) {
            const bool apart = boxes[i][2] <= boxes[j][0] || boxes[j][2] <= boxes[i][0] || boxes[i][3] <= boxes[j][1] ||
                               boxes[j][3] <= boxes[i][1];
            EXPECT_TRUE(apart) << a.codePoints[i] << " and " << a.codePoints[j];
        }
    }
}

TEST_F(GlyphAtlasTest, LaterPassesKeepTheirPagesAndIds) {
    recording::options().maxTextureSize = 128;
    font.add(U"ABC");
    GlyphAtlas& a = font.atlas;
    for (uint32_t i = 0; i < a.glyphCount; i++) a.sizes[i] = GlyphSize{100, 60};
    a.pack(a.face);
    ASSERT_EQ(a.pageCount, 2u);
    const uint32_t ids[2] = {a.pages[0].id, a.pages[1].id};
    EXPECT_NE(ids[0], ids[1]);
    uint32_t page = 9;
    float uv[2], size[2], bearing[2];
    ASSERT_TRUE(a.findGlyph(a.codePoints[2], page, uv, size, bearing));
    EXPECT_EQ(page, 1u);

    // A new glyph re-packs everything onto the same backend textures.
    recording::reset();
    recording::options().maxTextureSize = 128;
    font.add(U"D");
    EXPECT_EQ(a.glyphCount, 4u);
    EXPECT_EQ(a.pages[0].id, ids[0]);
    EXPECT_EQ(a.pages[1].id, ids[1]);
    EXPECT_TRUE(recording::callsTo("pushFreeTextureDescriptorInRenderer").empty());
    for (const recording::Call* u : recording::callsTo("uploadTextureInRenderer"))
        EXPECT_TRUE(u->arg("id") == ids[0] || u->arg("id") == ids[1]);

    // Releasing the block gives both textures back, last first.
    recording::reset();
    GlyphAtlas::releasePages(a.pages);
    a.pages = nullptr;
    const auto freed = recording::callsTo("pushFreeTextureDescriptorInRenderer");
    ASSERT_EQ(freed.size(), 2u);
    EXPECT_EQ(freed[0]->arg("id"), ids[1]);
    EXPECT_EQ(freed[1]->arg("id"), ids[0]);
}

// The game zeroes glyphCount to start its glyphs afresh: the atlas then holds nothing, whatever it
// kept for the glyphs it had, and the glyphs a text asks for again show as in a fresh atlas.
TEST_F(GlyphAtlasTest, AZeroedGlyphCountHoldsNoGlyph) {
    GlyphAtlas& a = font.atlas;
    ASSERT_GT(showText(a, U"Wilma takes the boat", 100000, kAlignNone).corners.size(), 0u);
    a.glyphCount = 0;
    uint32_t page;
    float uv[2], size[2], bearing[2];
    EXPECT_FALSE(a.findGlyph('W', page, uv, size, bearing));
    const std::vector<uint32_t> cps = text_test::codePointsOf(U"bat tab");
    const TextStyle style{100000, 200, &a, {1, 1, 1, 1}, kAlignNone};
    Array<MeshData> meshes;
    EXPECT_FALSE(layoutText(cps.data(), int32_t(cps.size()), style, meshes));
    EXPECT_EQ(std::vector<uint32_t>(a.pending.begin(), a.pending.end()), text_test::codePointsOf(U"bat "));

    FontAtlas fresh(24);
    for (int32_t alignment : {kAlignNone, kAlignWrapJustify}) {
        const Shown expected = showText(fresh.atlas, U"bat tab", 40, alignment);
        const Shown got = showText(a, U"bat tab", 40, alignment);
        EXPECT_EQ(a.glyphCount, 4u);
        ASSERT_GE(expected.corners.size(), 4u * 6u) << alignment;
        EXPECT_EQ(got.corners, expected.corners) << alignment;
        EXPECT_TRUE(got.images == expected.images) << alignment;
    }
}

TEST_F(GlyphAtlasTest, FindGlyphGivesTextureCoordinatesOnItsPage) {
    font.add(U"A");
    GlyphAtlas& a = font.atlas;
    a.positions[0] = GlyphPosition{64, 32};
    a.sizes[0] = GlyphSize{16, 20};
    a.bearings[0] = GlyphBearing{-2, 3};
    uint32_t page = 7;
    float uv[2], size[2], bearing[2];
    ASSERT_TRUE(a.findGlyph('A', page, uv, size, bearing));
    EXPECT_EQ(page, 0u);
    EXPECT_EQ(uv[0], 0.5f);
    EXPECT_EQ(uv[1], 0.25f);
    EXPECT_EQ(size[0], 0.125f);
    EXPECT_EQ(size[1], 0.15625f);
    EXPECT_EQ(bearing[0], -2.0f);
    EXPECT_EQ(bearing[1], 3.0f);
    float untouched[2] = {42, 42};
    EXPECT_FALSE(a.findGlyph('B', page, untouched, untouched, untouched));
    EXPECT_EQ(untouched[0], 42.0f);
    EXPECT_EQ(page, 0u);
}

TEST_F(GlyphAtlasTest, RebuildRemeasuresAtTheNewSize) {
    GlyphAtlas& a = font.atlas;
    FT_Set_Pixel_Sizes(a.face, 24, 0);
    a.pixelSize = 48;
    a.rebuild();  // no glyphs: nothing at all, not even a new size
    EXPECT_TRUE(recording::calls().empty());
    EXPECT_EQ(a.face->size->metrics.y_ppem, 24);
    a.pixelSize = 24;

    font.add(U"H");
    const uint32_t small = a.sizes[0].height, id = a.pages[0].id;
    recording::reset();
    a.pixelSize = 48;
    a.rebuild();
    EXPECT_EQ(a.face->size->metrics.y_ppem, 48);
    EXPECT_GT(a.sizes[0].height, small + small / 2);
    ASSERT_EQ(recording::callsTo("uploadTextureInRenderer").size(), 1u);
    EXPECT_EQ(a.pages[0].id, id);
}

void put16(std::string& s, uint32_t v) {
    s += char((v >> 8) & 0xFF);
    s += char(v & 0xFF);
}
void put32(std::string& s, uint32_t v) {
    put16(s, v >> 16);
    put16(s, v & 0xFFFF);
}

// A TrueType font of two glyphs: glyph 1, to which every code point from 32 up maps, is a
// rectangle `width` by `height` font units in an em of `unitsPerEm` units.
std::string rectangleGlyphFont(uint16_t unitsPerEm, uint16_t width, uint16_t height) {
    std::string head;
    for (uint32_t v : {0x00010000u, 0x00010000u, 0u, 0x5F0F3CF5u}) put32(head, v);
    put16(head, 0x000B);
    put16(head, unitsPerEm);
    head += std::string(16, '\0');  // created, modified
    for (uint32_t v : {0u, 0u, uint32_t(width), uint32_t(height), 0u, 8u, 2u, 0u, 0u}) put16(head, v);
    std::string hhea;
    put32(hhea, 0x00010000);
    for (uint32_t v :
         {uint32_t(unitsPerEm), 0u, 0u, uint32_t(width), 0u, 0u, uint32_t(width), 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 2u})
        put16(hhea, v);
    std::string maxp;
    put32(maxp, 0x00010000);
    for (uint32_t v : {2u, 4u, 1u, 0u, 0u, 2u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}) put16(maxp, v);
    std::string hmtx;
    for (uint32_t v : {uint32_t(unitsPerEm / 2), 0u, uint32_t(width), 0u}) put16(hmtx, v);
    std::string glyf;
    for (uint32_t v : {1u, 0u, 0u, uint32_t(width), uint32_t(height), 3u, 0u}) put16(glyf, v);
    glyf += std::string(4, '\x01');  // four on-curve points, 16-bit deltas
    for (uint32_t v : {0u, uint32_t(width), 0u, uint32_t(-int32_t(width)) & 0xFFFF}) put16(glyf, v);  // x
    for (uint32_t v : {0u, 0u, uint32_t(height), 0u}) put16(glyf, v);                                 // y
    while (glyf.size() % 4) glyf += '\0';
    std::string loca;
    for (uint32_t v : {0u, 0u, uint32_t(glyf.size() / 2)}) put16(loca, v);
    std::string cmap;  // one many-to-one group: every code point from 32 up is glyph 1
    for (uint32_t v : {0u, 1u, 3u, 10u}) put16(cmap, v);
    put32(cmap, 12);
    put16(cmap, 13);
    put16(cmap, 0);
    for (uint32_t v : {28u, 0u, 1u, 32u, 0x10FFFFu, 1u}) put32(cmap, v);

    const std::pair<const char*, std::string*> tables[] = {{"cmap", &cmap}, {"glyf", &glyf}, {"head", &head},
                                                           {"hhea", &hhea}, {"hmtx", &hmtx}, {"loca", &loca},
                                                           {"maxp", &maxp}};
    std::string font;
    put32(font, 0x00010000);
    for (uint32_t v : {7u, 64u, 2u, 48u}) put16(font, v);
    uint32_t offset = 12 + 7 * 16;
    for (const auto& [tag, data] : tables) {
        while (data->size() % 4) *data += '\0';
        font += tag;
        put32(font, 0);
        put32(font, offset);
        put32(font, uint32_t(data->size()));
        offset += uint32_t(data->size());
    }
    for (const auto& table : tables) font += *table.second;
    return font;
}
std::string squareGlyphFont(uint16_t unitsPerEm, uint16_t side) {
    return rectangleGlyphFont(unitsPerEm, side, side);
}

TEST(GlyphAtlasFont, CraftedGlyphsStayWithinThePixelSizeAndThePageBudget) {
    struct Case {
        const char* name;
        uint16_t side;   // font units, in an em of 16
        uint32_t limit;  // the backend's texture size limit
        uint32_t pages;
        uint32_t drawn;  // glyphs that take room on a page
    };
    const Case cases[] = {
        // 1500-pixel squares at 24 pixels: no glyph is drawn and one small page is made.
        {"glyphs far larger than the em", 1000, 4096, 1, 0},
        // 99-pixel squares, one per 128-pixel page: the budget stops the pages.
        {"glyphs that fill a page each", 66, 128, kAtlasPageBudget, kAtlasPageBudget},
    };
    const char* path = "glyph_atlas_square.ttf";
    for (const Case& c : cases) {
        const std::string bytes = squareGlyphFont(16, c.side);
        writeFixture(path, bytes);
        recording::reset();
        recording::options().maxTextureSize = c.limit;
        {
            FontAtlas font(24);
            font.atlas.loadFont(path);
            ASSERT_NE(font.atlas.face, nullptr) << c.name;
            std::u32string text;
            for (char32_t ch = U'A'; ch <= U'Z'; ch++) text += ch;
            for (char32_t ch = U'a'; ch < U'x'; ch++) text += ch;
            ASSERT_EQ(text.size(), 49u);
            font.add(text);
            GlyphAtlas& a = font.atlas;
            ASSERT_EQ(a.glyphCount, 49u) << c.name;
            EXPECT_EQ(a.pageCount, c.pages) << c.name;
            uint32_t drawn = 0;
            for (uint32_t i = 0; i < a.glyphCount; i++) {
                EXPECT_LE(a.sizes[i].width, 4u * 24u + 8u) << c.name;
                drawn += a.sizes[i].width > 0;
            }
            EXPECT_EQ(drawn, c.drawn) << c.name;
            uint64_t uploaded = 0;
            for (const recording::Call* u : recording::callsTo("uploadTextureInRenderer"))
                uploaded += uint64_t(u->arg("width")) * uint64_t(u->arg("height"));
            EXPECT_LE(uploaded, uint64_t(kAtlasPageBudget) * 128 * 128) << c.name;

            // Texts in the font still lay out; glyphs without room draw nothing.
            Array<MeshData> meshes;
            const std::vector<uint32_t> cps = text_test::codePointsOf(text);
            const TextStyle style{100000, 100, &a, {1, 1, 1, 1}, kAlignNone};
            EXPECT_TRUE(layoutText(cps.data(), int32_t(cps.size()), style, meshes)) << c.name;
            uint32_t quads = 0;
            for (const MeshData& m : meshes) {
                for (uint32_t v = 0; v + 32 <= m.vertices.count; v += 32) quads += m.vertices[v + 24] > m.vertices[v];
            }
            EXPECT_EQ(quads, c.drawn) << c.name;
        }
        // The face reads the font's bytes until it is released.
        std::remove(path);
    }
}

// A glyph may reach four ems and eight pixels (104 pixels at 24) in width and in height alike;
// one pixel more on either side and it takes no room and draws nothing. Font units of 1.5
// pixels each, rounded out to whole pixels: 69 units give 104 pixels, 70 give 105.
TEST(GlyphAtlasFont, GlyphsUpTo4EmsAnd8PixelsEachWayAreDrawn) {
    struct Case {
        uint16_t width, height;            // font units, in an em of 16
        uint32_t drawnWidth, drawnHeight;  // pixels; 0: not drawn
    } cases[] = {{8, 69, 12, 104}, {8, 70, 0, 0}, {69, 8, 104, 12}, {70, 8, 0, 0}};
    const char* path = "glyph_atlas_rectangle.ttf";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " units");
        const std::string bytes = rectangleGlyphFont(16, c.width, c.height);
        writeFixture(path, bytes);
        recording::reset();
        {
            FontAtlas font(24);
            font.atlas.loadFont(path);
            ASSERT_NE(font.atlas.face, nullptr);
            font.add(U"A");
            ASSERT_EQ(font.atlas.glyphCount, 1u);
            EXPECT_EQ(font.atlas.sizes[0].width, c.drawnWidth);
            EXPECT_EQ(font.atlas.sizes[0].height, c.drawnHeight);
        }
        std::remove(path);
    }
}

// Glyphs may be added through another face than the atlas's own; what that face measured says
// nothing of the atlas's font, so a layout takes the advances of its own face. The other font
// shares the em of the test font, so its measures come at the very same scale.
TEST(GlyphAtlasFont, GlyphsAddedThroughAnotherFaceAreLaidOutWithTheAtlasFont) {
    recording::reset();
    FontAtlas own(24), mixed(24), other(24);
    const uint16_t em = own.atlas.face->units_per_EM;
    const std::string bytes = rectangleGlyphFont(em, em / 4, em / 2);
    const char* path = "glyph_atlas_other.ttf";
    writeFixture(path, bytes);
    ASSERT_EQ(other.atlas.loadFont(path), 0);
    FT_Set_Pixel_Sizes(other.atlas.face, 24, 0);

    const std::u32string text = U"Wilma";
    own.add(text);
    ASSERT_EQ(other.atlas.face->size->metrics.x_scale, own.atlas.face->size->metrics.x_scale);
    for (char32_t c : text) mixed.atlas.pending.push(uint32_t(c));
    FT_Set_Pixel_Sizes(mixed.atlas.face, 24, 0);
    mixed.atlas.addPendingGlyphs(other.atlas.face);
    ASSERT_EQ(mixed.atlas.glyphCount, uint32_t(text.size()));

    std::vector<std::vector<float>> pens;
    for (FontAtlas* a : {&own, &mixed}) {
        Array<MeshData> meshes;
        const std::vector<uint32_t> cps = text_test::codePointsOf(text);
        const TextStyle style{100000, 100, &a->atlas, {1, 1, 1, 1}, kAlignNone};
        ASSERT_TRUE(layoutText(cps.data(), int32_t(cps.size()), style, meshes));
        std::vector<float> pen;
        for (const text_test::Placed& g : text_test::placedGlyphs(meshes, a->atlas, text)) pen.push_back(g.penX);
        pens.push_back(pen);
    }
    ASSERT_EQ(pens[0].size(), text.size());
    EXPECT_EQ(pens[1], pens[0]);
    std::remove(path);
}

// A bitmap font hands its glyphs over one bit a pixel, most significant bit first: set bits
// become full coverage, clear ones none, the first row on the glyph's highest page row.
TEST(GlyphAtlasFont, OneBitBitmapsBecomeFullOrNoCoverage) {
    // Ten pixels wide, so each row spans two bytes.
    const std::vector<std::string> rows = {"1100000001", "0010000010", "0001111100", "1000000000"};
    std::string font =
        "STARTFONT 2.1\nFONT -ombrin-test-medium-r-normal--8-80-75-75-c-100-iso10646-1\nSIZE 8 75 75\n"
        "FONTBOUNDINGBOX 10 4 0 0\nSTARTPROPERTIES 2\nFONT_ASCENT 8\nFONT_DESCENT 0\nENDPROPERTIES\nCHARS 1\n"
        "STARTCHAR A\nENCODING 65\nSWIDTH 1000 0\nDWIDTH 10 0\nBBX 10 4 0 0\nBITMAP\n";
    for (const std::string& row : rows) {
        const unsigned bits = unsigned(std::stoul(row, nullptr, 2)) << 6;  // padded to 16 bits
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X\n", bits);
        font += hex;
    }
    font += "ENDCHAR\nENDFONT\n";
    const char* path = "glyph_atlas_bitmap.bdf";
    writeFixture(path, font);
    recording::reset();
    {
        FontAtlas atlas(8);
        ASSERT_EQ(atlas.atlas.loadFont(path), 0);
        atlas.add(U"A");
        GlyphAtlas& a = atlas.atlas;
        ASSERT_EQ(a.glyphCount, 1u);
        FT_Load_Char(a.face, 'A', FT_LOAD_RENDER);
        ASSERT_EQ(a.face->glyph->bitmap.pixel_mode, FT_PIXEL_MODE_MONO);
        const recording::Call* upload = recording::lastCallTo("uploadTextureInRenderer");
        ASSERT_NE(upload, nullptr);
        const uint32_t side = a.pages[0].width;
        const GlyphPosition at = a.positions[0];
        for (uint32_t r = 0; r < rows.size(); r++) {
            std::string got;
            const uint32_t pageRow = at.y + uint32_t(rows.size()) - 1 - r;
            for (uint32_t c = 0; c < 10; c++) {
                const uint8_t v = upload->pixels[pageRow * side + at.x + c];
                got += v == 255 ? '1' : v == 0 ? '0' : '?';
            }
            EXPECT_EQ(got, rows[r]) << "row " << r;
        }
    }
    std::remove(path);
}

// A font loaded into an atlas that holds glyphs of another: texts show the new font's glyphs,
// advances and line breaks, as in an atlas that never knew the first font, and glyphs too big
// for the new font's pixel size draw nothing. The new fonts share the em of the first, so
// measurements of either come at the very same scale.
TEST(GlyphAtlasFont, ASecondFontReplacesEverythingTheFirstMeasured) {
    struct SecondFont {
        const char* name;
        double width, height;  // ems
    };
    struct Box {
        int32_t width, alignment;
    };
    const std::u32string text = U"Wide words wrap in a narrow box\nilli";
    const char* path = "glyph_atlas_second.ttf";
    for (const SecondFont second : {SecondFont{"rectangles", 0.625, 0.5}, SecondFont{"too big to draw", 5, 5}}) {
        recording::reset();
        FontAtlas replaced(24), fresh(24);
        const uint16_t em = replaced.atlas.face->units_per_EM;
        writeFixture(path, rectangleGlyphFont(em, uint16_t(em * second.width), uint16_t(em * second.height)));
        const Box boxes[] = {{100000, kAlignNone}, {130, kAlignWrap}, {130, kAlignWrapJustify}};
        for (const Box b : boxes) ASSERT_GT(showText(replaced.atlas, text, b.width, b.alignment).corners.size(), 0u);
        ASSERT_EQ(replaced.atlas.loadFont(path), 0);
        ASSERT_EQ(fresh.atlas.loadFont(path), 0);
        for (const Box b : boxes) {
            SCOPED_TRACE(testing::Message() << second.name << ", box " << b.width << ", alignment " << b.alignment);
            const Shown expected = showText(fresh.atlas, text, b.width, b.alignment);
            const Shown got = showText(replaced.atlas, text, b.width, b.alignment);
            ASSERT_GE(expected.corners.size(), 4 * 20u);
            EXPECT_EQ(got.corners, expected.corners);
            ASSERT_EQ(got.images.size(), expected.images.size());
            size_t otherImages = 0;
            for (size_t q = 0; q < got.images.size(); q++) otherImages += got.images[q] != expected.images[q];
            EXPECT_EQ(otherImages, 0u);
            EXPECT_EQ(got.pageCoverage, expected.pageCoverage);
        }
    }
    std::remove(path);
}

TEST(GlyphAtlasFont, BadFontFilesGiveAnErrorAndNoFace) {
    const char* garbage = "glyph_atlas_garbage.ttf";
    FILE* f = std::fopen(garbage, "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a font at all", f);
    std::fclose(f);
    const char* empty = "glyph_atlas_empty.ttf";
    f = std::fopen(empty, "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    for (const char* path : {"no/such/font.ttf", garbage, empty}) {
        GlyphAtlas atlas{};
        EXPECT_NE(atlas.loadFont(path), 0) << path;
        EXPECT_EQ(atlas.face, nullptr) << path;
        // Without a face nothing is measured, packed or uploaded.
        recording::reset();
        atlas.pending.push('a');
        atlas.addPendingGlyphs(atlas.face);
        atlas.rebuild();
        EXPECT_EQ(atlas.glyphCount, 0u);
        EXPECT_TRUE(recording::calls().empty());
        std::free(atlas.fontData);
    }
    std::remove(garbage);
    std::remove(empty);
}

}  // namespace
