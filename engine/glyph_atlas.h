// One TrueType font held in memory, and the glyphs that texts have needed so far, rasterised
// with FreeType and packed into atlas pages (8-bit coverage textures of the render backend).
// New glyphs are placed after the ones already packed and rendered alone; the whole atlas is
// packed again when they do not fit, and when the size changes.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>

#include "engine/growable_array.h"
#include "engine/image.h"

// The process-wide FreeType handle, created by whoever needs it first; never released.
extern FT_Library freeTypeLibrary;
// Creates freeTypeLibrary when it does not exist yet; false when FreeType cannot start.
bool ensureFreeTypeLibrary();

struct GlyphPosition {
    uint32_t x, y;  // bottom-left corner on the page, in page pixels
};
struct GlyphSize {
    uint32_t width, height;
};
struct GlyphBearing {
    int32_t x, y;  // bitmap left offset, and bitmap bottom offset from the baseline
};

// What FreeType gave a glyph when the atlas measured it (FT_LOAD_DEFAULT), so that layouts at the
// same face scale need not load it again.
struct GlyphMetrics {
    uint32_t codePoint;          // the glyph it was taken for: any other code point makes it stale
    int32_t advanceX, advanceY;  // 26.6
    int32_t width, height;       // 26.6; 0 for a glyph that is not drawn
    uint32_t glyphIndex;         // FT_Get_Char_Index
    int64_t xScale, yScale;      // the face's scale at the measurement; 0: not measured
    uint8_t loaded;              // FreeType loaded the glyph
    uint8_t drawn;               // 0: too big for the pixel size, or past the page budget
};

struct GlyphLookupEntry {
    uint32_t codePoint;
    uint32_t indexPlusOne;  // 0: empty
};

// A shelf of the last page used: its bottom row and the pen x after its last glyph. Its room
// reaches up to the shelf above it (or the page's top).
struct AtlasShelf {
    int64_t bottom;
    int64_t x;
};

// The shelves of the last page used, top first, so that new glyphs are placed and rendered
// without moving the ones already there.
struct ShelfCursor {
    uint32_t glyphCount;  // glyphs placed when it was taken; any other count makes it stale
    uint32_t page;
    bool valid;
    Array<AtlasShelf> shelves;
};

// The atlas's own bookkeeping, derived from its public fields and checked against them before
// each use: a caller who edits those fields (the game zeroes glyphCount) leaves it stale, never
// wrong.
struct GlyphAtlasCaches {
    Array<GlyphMetrics> metrics;  // parallel to codePoints, entry by entry
    Array<GlyphLookupEntry> lookup;
    const uint32_t* lookupBuiltFor;  // the codePoints block and count the lookup was built for
    uint32_t lookupBuiltCount;
    ShelfCursor cursor;                // where the next glyph goes without moving the others
    Array<Array<uint8_t>> pagePixels;  // every page's coverage, so new glyphs draw alone
    uint32_t generation;               // changes whenever a glyph may have moved or changed

    // Drops everything derived from the glyphs and pages; the generation moves on.
    void forget();
};

// Zero-initialised by its owner.
struct GlyphAtlas {
    uint32_t pixelSize;
    float pixelSizeDivisor;  // owner's: divisor of the letterbox height that gives pixelSize
    uint32_t pageCount;
    uint32_t glyphCount;
    uint32_t flags;  // bit 0 set: no point-filtering request at upload
    Texture* pages;  // a new[] block
    uint32_t* glyphsPerPage;
    // Four parallel per-glyph blocks in one allocation that starts at codePoints.
    uint32_t* codePoints;
    GlyphPosition* positions;
    GlyphSize* sizes;
    GlyphBearing* bearings;
    Array<uint32_t> pending;
    uint8_t* fontData;
    uint32_t fontDataSize;
    FT_Face face;
    GlyphAtlasCaches caches;

    // FreeType's error code; 0 when the face is open. A font that replaces another queues the
    // glyphs held again, to be measured and drawn with the new face.
    FT_Error loadFont(const char* path);
    bool findGlyph(uint32_t codePoint, uint32_t& page, float uv[2], float uvSize[2], float bearing[2]) const;
    // The glyph of the code point, or -1 when the atlas does not hold it.
    int32_t glyphIndexOf(uint32_t codePoint) const;
    // findGlyph's results for a glyph index; false when no page holds that index.
    bool glyphPlacement(uint32_t index, uint32_t& page, float uv[2], float uvSize[2], float bearing[2]) const;
    // The glyph's FT_LOAD_DEFAULT metrics when they were measured at the face's current scale;
    // null when they must be loaded.
    const GlyphMetrics* measuredMetrics(uint32_t index, FT_Face withFace) const;
    void addPendingGlyphs(FT_Face withFace);
    void rebuild();
    void sortByHeight(uint32_t first, uint32_t last);
    void pack(FT_Face withFace);
    // Releases the backend textures of a page block, last first, then the block itself.
    static void releasePages(Texture* block);
};

// Loads the default font into an atlas that has none yet; true when the atlas has a face.
bool ensureAtlasFont(GlyphAtlas& atlas);

// The font that text layout and the UI renderer fall back to when an atlas has none.
inline constexpr const char* kDefaultFontPath = "data/Veltra/PatuaOne-Regular.ttf";

// A glyph wider or taller than this many ems (plus a few pixels) is no text: a crafted font
// could otherwise ask for bitmaps of gigabytes. Such a glyph takes no room and draws nothing.
constexpr int64_t kGlyphMaxEms = 4;
bool glyphFitsPixelSize(FT_Face face, int64_t width26, int64_t height26);
// Pages an atlas may hold; glyphs that do not fit on them take no room and draw nothing.
constexpr uint32_t kAtlasPageBudget = 4;

constexpr uint32_t kAtlasNoFiltering = 1u;
constexpr uint32_t kAtlasFirstPageSide = 128;
constexpr uint32_t kAtlasSizeLimit = 4096;

// Removes the code points that occurred earlier in the list, keeping the first of each in order;
// the new count. Sorts a copy, so a long list costs n log n rather than a search per entry.
uint32_t keepFirstOccurrences(uint32_t* codePoints, uint32_t count);
