// One TrueType font held in memory, and the glyphs that texts have needed so far, rasterised
// with FreeType and packed into atlas pages (8-bit coverage textures of the render backend).
// Adding glyphs or changing the size re-rasterises and re-uploads every glyph.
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

    // FreeType's error code; 0 when the face is open.
    FT_Error loadFont(const char* path);
    bool findGlyph(uint32_t codePoint, uint32_t& page, float uv[2], float uvSize[2], float bearing[2]) const;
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

constexpr uint32_t kAtlasNoFiltering = 1u;
constexpr uint32_t kAtlasFirstPageSide = 128;
constexpr uint32_t kAtlasSizeLimit = 4096;
