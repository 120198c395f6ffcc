// Glyph atlas: FreeType face over a font held whole in memory, shelf packing of the glyphs
// (tallest first) into pages that grow to the backend's size limit, rasterisation and upload.
#include "engine/glyph_atlas.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/files.h"
#include "engine/render_context.h"

FT_Library freeTypeLibrary = nullptr;

bool ensureFreeTypeLibrary() {
    if (!freeTypeLibrary && FT_Init_FreeType(&freeTypeLibrary) != 0) freeTypeLibrary = nullptr;
    return freeTypeLibrary != nullptr;
}

namespace {

constexpr size_t kBytesPerGlyph = sizeof(uint32_t) + sizeof(GlyphPosition) + sizeof(GlyphSize) + sizeof(GlyphBearing);

// The four per-glyph arrays of one block of n glyphs, all null when there is no block.
struct GlyphArrays {
    uint32_t* codePoints;
    GlyphPosition* positions;
    GlyphSize* sizes;
    GlyphBearing* bearings;
};

GlyphArrays glyphArraysIn(uint8_t* block, uint32_t n) {
    if (!block) return GlyphArrays{nullptr, nullptr, nullptr, nullptr};
    uint8_t* positions = block + size_t(n) * sizeof(uint32_t);
    uint8_t* sizes = positions + size_t(n) * sizeof(GlyphPosition);
    uint8_t* bearings = sizes + size_t(n) * sizeof(GlyphSize);
    return GlyphArrays{reinterpret_cast<uint32_t*>(block), reinterpret_cast<GlyphPosition*>(positions),
                       reinterpret_cast<GlyphSize*>(sizes), reinterpret_cast<GlyphBearing*>(bearings)};
}

GlyphSize measureGlyph(FT_Face face, uint32_t codePoint) {
    if (FT_Load_Char(face, codePoint, FT_LOAD_DEFAULT) != 0) return GlyphSize{0, 0};
    const FT_Glyph_Metrics& m = face->glyph->metrics;
    return GlyphSize{uint32_t(m.width >> 6), uint32_t(m.height >> 6)};
}

void swapGlyphs(GlyphAtlas& a, uint32_t i, uint32_t j) {
    std::swap(a.codePoints[i], a.codePoints[j]);
    std::swap(a.positions[i], a.positions[j]);
    std::swap(a.sizes[i], a.sizes[j]);
    std::swap(a.bearings[i], a.bearings[j]);
}

uint32_t partition(GlyphAtlas& a, uint32_t lo, uint32_t hi, uint32_t pivot) {
    const uint32_t h = a.sizes[pivot].height;
    swapGlyphs(a, pivot, hi);
    uint32_t s = lo;
    for (uint32_t i = lo; i < hi; i++) {
        if (a.sizes[i].height > h) swapGlyphs(a, s++, i);
    }
    swapGlyphs(a, s, hi);
    return s;
}

struct PageLayout {
    uint32_t width, height, glyphs;
};

// ORs a rendered bitmap into the page with its top row on the page's higher row, clipped
// to the page. Coverage comes as 8-bit grey, or as 1-bit for fonts with bitmap strikes.
void copyBitmap(uint8_t* page, uint32_t pageWidth, uint32_t pageHeight, const FT_Bitmap& bitmap, int64_t x, int64_t y) {
    if (!bitmap.buffer || bitmap.pitch <= 0) return;
    const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
    if (!mono && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return;
    const int64_t rows = bitmap.rows, width = bitmap.width;
    for (int64_t r = y; r < y + rows; r++) {
        if (r < 0 || r >= int64_t(pageHeight)) continue;
        const uint8_t* sourceRow = bitmap.buffer + (y + rows - 1 - r) * bitmap.pitch;
        for (int64_t c = x; c < x + width; c++) {
            if (c < 0 || c >= int64_t(pageWidth)) continue;
            const int64_t col = c - x;
            const uint8_t value = mono ? ((sourceRow[col >> 3] >> (7 - (col & 7))) & 1 ? 255 : 0) : sourceRow[col];
            page[r * pageWidth + c] |= value;
        }
    }
}

}  // namespace

FT_Error GlyphAtlas::loadFont(const char* path) {
    if (!ensureFreeTypeLibrary()) return FT_Err_Cannot_Open_Resource;
    FILE* file = openFileForReading(path);
    if (!file) return FT_Err_Cannot_Open_Resource;
    const int64_t size = bytesLeftInStream(file);
    if (size <= 0 || uint64_t(size) > 0xFFFFFFFFu) {
        std::fclose(file);
        return FT_Err_Invalid_Stream_Operation;
    }
    auto* data = static_cast<uint8_t*>(std::malloc(size_t(size)));
    if (!data) std::abort();
    const size_t got = std::fread(data, 1, size_t(size), file);
    std::fclose(file);
    if (got != size_t(size)) {
        std::free(data);
        return FT_Err_Invalid_Stream_Read;
    }
    // A second font replaces the first; the old face reads the old bytes, so both go.
    if (face) FT_Done_Face(face);
    std::free(fontData);
    face = nullptr;
    fontData = data;
    fontDataSize = uint32_t(size);
    return FT_New_Memory_Face(freeTypeLibrary, fontData, FT_Long(fontDataSize), 0, &face);
}

bool ensureAtlasFont(GlyphAtlas& atlas) {
    if (!atlas.fontData) atlas.loadFont(kDefaultFontPath);
    return atlas.face != nullptr;
}

bool GlyphAtlas::findGlyph(uint32_t codePoint, uint32_t& page, float uv[2], float uvSize[2], float bearing[2]) const {
    for (uint32_t i = 0; i < glyphCount; i++) {
        if (codePoints[i] != codePoint) continue;
        uint32_t total = 0;
        for (uint32_t p = 0; p < pageCount; p++) {
            total += glyphsPerPage[p];
            if (total <= i) continue;
            const float w = float(pages[p].width), h = float(pages[p].height);
            page = p;
            uv[0] = float(positions[i].x) / w;
            uv[1] = float(positions[i].y) / h;
            uvSize[0] = float(sizes[i].width) / w;
            uvSize[1] = float(sizes[i].height) / h;
            bearing[0] = float(bearings[i].x);
            bearing[1] = float(bearings[i].y);
            return true;
        }
        return false;
    }
    return false;
}

void GlyphAtlas::addPendingGlyphs(FT_Face withFace) {
    if (!withFace) return;
    const uint32_t n = glyphCount + pending.count;
    uint8_t* block = n ? static_cast<uint8_t*>(std::malloc(size_t(n) * kBytesPerGlyph)) : nullptr;
    if (n && !block) std::abort();
    const GlyphArrays grown = glyphArraysIn(block, n);
    for (uint32_t i = 0; i < glyphCount; i++) {
        grown.codePoints[i] = codePoints[i];
        grown.positions[i] = positions[i];
        grown.sizes[i] = sizes[i];
        grown.bearings[i] = bearings[i];
    }
    for (uint32_t i = 0; i < pending.count; i++) {
        const uint32_t k = glyphCount + i;
        grown.codePoints[k] = pending[i];
        grown.positions[k] = GlyphPosition{0, 0};
        grown.sizes[k] = measureGlyph(withFace, pending[i]);
        grown.bearings[k] = GlyphBearing{0, 0};
    }
    std::free(codePoints);
    codePoints = grown.codePoints;
    positions = grown.positions;
    sizes = grown.sizes;
    bearings = grown.bearings;
    glyphCount = n;
    if (n) sortByHeight(0, n - 1);
    pack(withFace);
}

void GlyphAtlas::rebuild() {
    if (glyphCount == 0 || !face) return;
    FT_Set_Pixel_Sizes(face, pixelSize, 0);
    for (uint32_t i = 0; i < glyphCount; i++) {
        sizes[i] = measureGlyph(face, codePoints[i]);
        positions[i] = GlyphPosition{0, 0};
    }
    sortByHeight(0, glyphCount - 1);
    pack(face);
}

void GlyphAtlas::sortByHeight(uint32_t lo, uint32_t hi) {
    while (lo < hi) {
        const uint32_t p = partition(*this, lo, hi, lo + (hi - lo) / 2);
        if (p != lo) sortByHeight(lo, p - 1);
        if (p == hi) return;
        lo = p + 1;
    }
}

void GlyphAtlas::pack(FT_Face withFace) {
    if (!withFace) return;
    uint32_t limit = getMaxTextureSizeInRenderer(&renderContext);
    if (limit > kAtlasSizeLimit) limit = kAtlasSizeLimit;

    if (pageCount == 0) {
        pages = new Texture[1];
        pages[0].width = pages[0].height = kAtlasFirstPageSide;
        glyphsPerPage = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t)));
        if (!glyphsPerPage) std::abort();
        glyphsPerPage[0] = glyphCount;
        pageCount = 1;
    }

    // Shelf layout in glyph order, tallest first. Coordinates are signed: a glyph taller than
    // its page lands partly below row 0 and its bitmap is clipped there.
    Array<PageLayout> layout;
    for (uint32_t i = 0; i < pageCount; i++) layout.push(PageLayout{pages[i].width, pages[i].height, 0});
    uint32_t p = 0, first = 0;
    int64_t W = layout[0].width, H = layout[0].height;
    int64_t x = 0, y = glyphCount ? H - int64_t(sizes[0].height) : 0;
    for (uint32_t k = 0; k < glyphCount; k++) {
        const int64_t w = sizes[k].width, h = sizes[k].height;
        // A glyph never ends on the page's last column.
        if (x + w >= W) {
            x = 0;
            y -= h;
        }
        if (y < 0) {
            const bool canGrow = 2 * W <= limit || 2 * H <= limit;
            if (p + 1 < layout.count) {
                layout[p].glyphs = k - first;
                p++;
                W = layout[p].width;
                H = layout[p].height;
                x = 0;
                y = H - h;
                first = k;
            } else if (canGrow) {
                if (2 * W <= limit) W *= 2;
                if (2 * H <= limit) H *= 2;
                layout[p].width = uint32_t(W);
                layout[p].height = uint32_t(H);
                x = 0;
                y = H - int64_t(sizes[first].height);
                for (uint32_t j = first; j < k; j++) {
                    const int64_t wj = sizes[j].width;
                    if (x + wj >= W) {
                        x = 0;
                        y -= sizes[j].height;
                    }
                    positions[j] = GlyphPosition{uint32_t(x), uint32_t(y)};
                    x += wj;
                }
                if (x + w >= W) {
                    x = 0;
                    y -= h;
                }
            } else {
                layout[p].glyphs = k - first;
                layout.push(PageLayout{kAtlasFirstPageSide, kAtlasFirstPageSide, 0});
                p++;
                W = H = kAtlasFirstPageSide;
                x = 0;
                y = H - h;
                first = k;
            }
        }
        positions[k] = GlyphPosition{uint32_t(x), uint32_t(y)};
        x += w;
    }
    layout[p].glyphs = glyphCount - first;

    if (layout.count > pageCount) {
        // The pages kept move with their backend textures; the old block then owns none.
        Texture* grown = new Texture[layout.count];
        for (uint32_t i = 0; i < pageCount; i++) grown[i] = std::move(pages[i]);
        delete[] pages;
        pages = grown;
        std::free(glyphsPerPage);
        glyphsPerPage = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * layout.count));
        if (!glyphsPerPage) std::abort();
        pageCount = layout.count;
    }
    size_t scratchBytes = size_t(limit) * limit;
    for (uint32_t i = 0; i < pageCount; i++) {
        pages[i].width = uint16_t(layout[i].width);
        pages[i].height = uint16_t(layout[i].height);
        glyphsPerPage[i] = layout[i].glyphs;
        if (size_t(layout[i].width) * layout[i].height > scratchBytes)
            scratchBytes = size_t(layout[i].width) * layout[i].height;
    }

    auto* scratch = static_cast<uint8_t*>(std::malloc(scratchBytes));
    if (!scratch) std::abort();
    uint32_t start = 0;
    for (uint32_t pi = 0; pi < pageCount; pi++) {
        Texture& page = pages[pi];
        std::memset(scratch, 0, size_t(page.width) * page.height);
        uint32_t shelfFirst = start;
        for (uint32_t l = start; l < start + glyphsPerPage[pi]; l++) {
            if (positions[l].x == 0) shelfFirst = l;
            if (FT_Load_Char(withFace, codePoints[l], FT_LOAD_RENDER) != 0) {
                bearings[l] = GlyphBearing{0, 0};
                continue;
            }
            const FT_GlyphSlot slot = withFace->glyph;
            const int64_t rows = slot->bitmap.rows;
            // Top-align the bitmap in its shelf, which is as tall as its first glyph.
            const int64_t y0 = int64_t(int32_t(positions[l].y)) + sizes[shelfFirst].height - rows;
            positions[l].y = uint32_t(y0);
            bearings[l] = GlyphBearing{slot->bitmap_left, int32_t(slot->bitmap_top - rows)};
            copyBitmap(scratch, page.width, page.height, slot->bitmap, positions[l].x, y0);
        }
        start += glyphsPerPage[pi];
        page.bytesPerPixel = 1;
        page.pixelFormat = kPixelR8;
        if (!(flags & kAtlasNoFiltering)) setTextureSmoothInRenderer(&renderContext, &page.id, false);
        page.id = uploadTextureInRenderer(&renderContext, scratch, 0, page.width, page.height, kTextureColourLevels,
                                          kWrapMirroredRepeat, 1, 1, 1, kPixelR8, page.id);
    }
    std::free(scratch);
    pending.clear();
}

void GlyphAtlas::releasePages(Texture* block) {
    // Elements are destroyed last first; each gives its backend texture back.
    delete[] block;
}
