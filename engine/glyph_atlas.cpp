// Glyph atlas: FreeType face over a font held whole in memory, shelf packing of the glyphs
// (tallest first) into pages that grow to the backend's size limit, rasterisation and upload.
#include "engine/glyph_atlas.h"

#include <algorithm>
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

// Measures at the face's current size (FT_LOAD_DEFAULT); the measurement is kept for layouts
// only when it was taken on the atlas's own face.
GlyphSize measureGlyph(FT_Face face, uint32_t codePoint, GlyphMetrics& m, bool keep) {
    m = GlyphMetrics{0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (keep) {
        m.glyphIndex = FT_Get_Char_Index(face, codePoint);
        m.xScale = face->size->metrics.x_scale;
        m.yScale = face->size->metrics.y_scale;
    }
    if (FT_Load_Char(face, codePoint, FT_LOAD_DEFAULT) != 0) return GlyphSize{0, 0};
    const FT_GlyphSlot slot = face->glyph;
    m.loaded = 1;
    m.advanceX = int32_t(slot->advance.x);
    m.advanceY = int32_t(slot->advance.y);
    if (!glyphFitsPixelSize(face, slot->metrics.width, slot->metrics.height)) {
        m.drawn = 0;
        return GlyphSize{0, 0};
    }
    m.width = int32_t(slot->metrics.width);
    m.height = int32_t(slot->metrics.height);
    return GlyphSize{uint32_t(slot->metrics.width >> 6), uint32_t(slot->metrics.height >> 6)};
}

// Gives every glyph a metrics entry; entries that callers' edits left without one are unmeasured.
void syncMetrics(GlyphAtlas& a) {
    const uint32_t had = a.metrics.count;
    a.metrics.resize(a.glyphCount);
    for (uint32_t i = had; i < a.glyphCount; i++) a.metrics[i] = GlyphMetrics{0, 0, 0, 0, 0, 0, 0, 0, 1};
}

void swapGlyphs(GlyphAtlas& a, uint32_t i, uint32_t j) {
    std::swap(a.codePoints[i], a.codePoints[j]);
    std::swap(a.positions[i], a.positions[j]);
    std::swap(a.sizes[i], a.sizes[j]);
    std::swap(a.bearings[i], a.bearings[j]);
    if (i < a.metrics.count && j < a.metrics.count) std::swap(a.metrics[i], a.metrics[j]);
}

// Splits lo..hi around the pivot's height: taller glyphs first, then those of the pivot's height,
// then shorter ones. Returns the first and last index of the middle run, so that a range of equal
// heights (most glyphs of a font, and every glyph a font lacks) is done in one pass.
struct EqualRun {
    uint32_t first, last;
};
EqualRun partition(GlyphAtlas& a, uint32_t lo, uint32_t hi, uint32_t pivot) {
    const uint32_t h = a.sizes[pivot].height;
    // [lo, taller) are taller, [taller, i) equal, (shorter, hi] shorter; the pivot's own height
    // stays in the middle, so shorter never passes below lo.
    uint32_t taller = lo, i = lo, shorter = hi;
    while (i <= shorter) {
        const uint32_t height = a.sizes[i].height;
        if (height > h) {
            swapGlyphs(a, taller++, i++);
        } else if (height < h) {
            swapGlyphs(a, i, shorter--);
        } else {
            i++;
        }
    }
    return EqualRun{taller, shorter};
}

uint32_t lookupSlot(uint32_t codePoint, uint32_t mask) {
    return ((codePoint * 2654435761u) ^ (codePoint >> 7)) & mask;
}

// The code point table, built for the glyph order of the moment; the first glyph of a code
// point wins, as in a search from the start.
void rebuildLookup(GlyphAtlas& a) {
    uint32_t capacity = 16;
    while (capacity < 2 * a.glyphCount) capacity *= 2;
    a.lookup.resize(capacity);
    std::memset(static_cast<void*>(a.lookup.data), 0, sizeof(GlyphLookupEntry) * capacity);
    for (uint32_t i = 0; i < a.glyphCount; i++) {
        for (uint32_t h = lookupSlot(a.codePoints[i], capacity - 1);; h = (h + 1) & (capacity - 1)) {
            GlyphLookupEntry& e = a.lookup[h];
            if (e.indexPlusOne == 0) {
                e = GlyphLookupEntry{a.codePoints[i], i + 1};
                break;
            }
            if (e.codePoint == a.codePoints[i]) break;
        }
    }
    a.lookupBuiltFor = a.codePoints;
    a.lookupBuiltCount = a.glyphCount;
}

uint32_t firstGlyphOfPage(const GlyphAtlas& a, uint32_t page) {
    uint32_t first = 0;
    for (uint32_t p = 0; p < page; p++) first += a.glyphsPerPage[p];
    return first;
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

// Renders glyph l top-aligned in its shelf (whose bottom is the glyph's y) into the page copy,
// and stores its bearing and final y. Glyphs that are not drawn are not loaded at all.
void renderGlyph(GlyphAtlas& a, FT_Face face, uint32_t l, int64_t shelfHeight, uint32_t page) {
    if (l < a.metrics.count && !a.metrics[l].drawn) {
        a.bearings[l] = GlyphBearing{0, 0};
        return;
    }
    if (FT_Load_Char(face, a.codePoints[l], FT_LOAD_RENDER) != 0) {
        a.bearings[l] = GlyphBearing{0, 0};
        return;
    }
    const FT_GlyphSlot slot = face->glyph;
    const int64_t rows = slot->bitmap.rows;
    const int64_t y0 = int64_t(int32_t(a.positions[l].y)) + shelfHeight - rows;
    a.positions[l].y = uint32_t(y0);
    a.bearings[l] = GlyphBearing{slot->bitmap_left, int32_t(slot->bitmap_top - rows)};
    copyBitmap(a.pagePixels[page].data, a.pages[page].width, a.pages[page].height, slot->bitmap, a.positions[l].x, y0);
}

void uploadPage(GlyphAtlas& a, uint32_t p) {
    Texture& page = a.pages[p];
    page.bytesPerPixel = 1;
    page.pixelFormat = kPixelR8;
    if (!(a.flags & kAtlasNoFiltering)) setTextureSmoothInRenderer(&renderContext, &page.id, false);
    page.id = uploadTextureInRenderer(&renderContext, a.pagePixels[p].data, 0, page.width, page.height,
                                      kTextureColourLevels, kWrapMirroredRepeat, 1, 1, 1, kPixelR8, page.id);
}

uint32_t sizeLimit() {
    const uint32_t limit = getMaxTextureSizeInRenderer(&renderContext);
    return limit > kAtlasSizeLimit ? kAtlasSizeLimit : limit;
}

// Doubles the last page where the size limit allows, keeping every glyph where it was relative
// to the page's top: the rows move up by the height added.
bool growPageInPlace(GlyphAtlas& a, uint32_t p, uint32_t limit) {
    const uint32_t W = a.pages[p].width, H = a.pages[p].height;
    const uint32_t newW = 2 * W <= limit ? 2 * W : W, newH = 2 * H <= limit ? 2 * H : H;
    if (newW == W && newH == H) return false;
    Array<uint8_t> grown;
    grown.resize(newW * newH);
    std::memset(grown.data, 0, size_t(newW) * newH);
    const uint32_t rise = newH - H;
    for (uint32_t r = 0; r < H; r++)
        std::memcpy(grown.data + size_t(r + rise) * newW, a.pagePixels[p].data + size_t(r) * W, W);
    a.pagePixels[p] = std::move(grown);
    a.pages[p].width = uint16_t(newW);
    a.pages[p].height = uint16_t(newH);
    const uint32_t first = firstGlyphOfPage(a, p);
    for (uint32_t l = first; l < first + a.glyphsPerPage[p]; l++) a.positions[l].y += rise;
    for (AtlasShelf& shelf : a.cursor.shelves) shelf.bottom += rise;
    return true;
}

// The cursor can take new glyphs when nothing moved the glyphs since it was taken.
bool cursorUsable(const GlyphAtlas& a, uint32_t placed) {
    const ShelfCursor& c = a.cursor;
    if (!c.valid || c.glyphCount != placed || c.page >= a.pageCount || a.pagePixels.count < a.pageCount) return false;
    const Texture& page = a.pages[c.page];
    if (a.pagePixels[c.page].count != uint32_t(page.width) * page.height) return false;
    return firstGlyphOfPage(a, c.page) + a.glyphsPerPage[c.page] == placed;
}

// Places glyphs first..glyphCount-1 on the first shelf of the last page with room for them,
// else on a new shelf below the lowest, growing the page when it is full; renders them alone
// and uploads the page. False when a glyph has no room without moving others.
bool placeAfterCursor(GlyphAtlas& a, FT_Face face, uint32_t first) {
    ShelfCursor& c = a.cursor;
    uint32_t limit = 0;
    for (uint32_t k = first; k < a.glyphCount; k++) {
        const int64_t w = a.sizes[k].width, h = a.sizes[k].height;
        uint32_t on = 0;
        int64_t room = 0;
        for (;;) {
            const int64_t W = a.pages[c.page].width, H = a.pages[c.page].height;
            for (on = 0; on < c.shelves.count; on++) {
                room = (on ? c.shelves[on - 1].bottom : H) - c.shelves[on].bottom;
                if (c.shelves[on].x + w < W && h <= room) break;
            }
            if (on < c.shelves.count) break;
            const int64_t bottom = (c.shelves.count ? c.shelves[c.shelves.count - 1].bottom : H) - h;
            if (w < W && bottom >= 0) {
                c.shelves.push(AtlasShelf{bottom, 0});
                room = h;
                break;
            }
            if (c.page + 1 != a.pageCount) return false;
            if (!limit) limit = sizeLimit();
            if (!growPageInPlace(a, c.page, limit)) return false;
        }
        AtlasShelf& shelf = c.shelves[on];
        a.positions[k] = GlyphPosition{uint32_t(shelf.x), uint32_t(shelf.bottom)};
        a.glyphsPerPage[c.page]++;
        renderGlyph(a, face, k, room, c.page);
        shelf.x += w;
    }
    c.glyphCount = a.glyphCount;
    if (a.glyphCount > first) uploadPage(a, c.page);
    return true;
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
    // What was measured on the old face says nothing about the new one.
    metrics.clear();
    cursor.valid = false;
    generation++;
    fontData = data;
    fontDataSize = uint32_t(size);
    return FT_New_Memory_Face(freeTypeLibrary, fontData, FT_Long(fontDataSize), 0, &face);
}

bool ensureAtlasFont(GlyphAtlas& atlas) {
    if (!atlas.fontData) atlas.loadFont(kDefaultFontPath);
    return atlas.face != nullptr;
}

bool glyphFitsPixelSize(FT_Face face, int64_t width26, int64_t height26) {
    const int64_t ppem = std::max<int64_t>(face->size->metrics.x_ppem, face->size->metrics.y_ppem);
    const int64_t limit = (kGlyphMaxEms * ppem + 8) * 64;
    return width26 <= limit && height26 <= limit;
}

int32_t GlyphAtlas::glyphIndexOf(uint32_t codePoint) const {
    if (lookup.count && lookupBuiltFor == codePoints && lookupBuiltCount == glyphCount) {
        const uint32_t mask = lookup.count - 1;
        for (uint32_t h = lookupSlot(codePoint, mask);; h = (h + 1) & mask) {
            const GlyphLookupEntry& e = lookup[h];
            if (e.indexPlusOne == 0) return -1;
            if (e.codePoint != codePoint) continue;
            const uint32_t i = e.indexPlusOne - 1;
            if (i < glyphCount && codePoints[i] == codePoint) return int32_t(i);
            break;  // glyphs moved since the table was built: search
        }
    }
    for (uint32_t i = 0; i < glyphCount; i++) {
        if (codePoints[i] == codePoint) return int32_t(i);
    }
    return -1;
}

bool GlyphAtlas::glyphPlacement(uint32_t i, uint32_t& page, float uv[2], float uvSize[2], float bearing[2]) const {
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

bool GlyphAtlas::findGlyph(uint32_t codePoint, uint32_t& page, float uv[2], float uvSize[2], float bearing[2]) const {
    const int32_t i = glyphIndexOf(codePoint);
    return i >= 0 && glyphPlacement(uint32_t(i), page, uv, uvSize, bearing);
}

const GlyphMetrics* GlyphAtlas::measuredMetrics(uint32_t i, FT_Face withFace) const {
    if (metrics.count != glyphCount || i >= glyphCount || withFace != face || !face) return nullptr;
    const GlyphMetrics& m = metrics[i];
    if (m.xScale == 0 || m.xScale != face->size->metrics.x_scale || m.yScale != face->size->metrics.y_scale)
        return nullptr;
    return &m;
}

void GlyphAtlas::addPendingGlyphs(FT_Face withFace) {
    if (!withFace) return;
    syncMetrics(*this);
    const uint32_t placed = glyphCount;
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
    metrics.resize(n);
    for (uint32_t i = 0; i < pending.count; i++) {
        const uint32_t k = glyphCount + i;
        grown.codePoints[k] = pending[i];
        grown.positions[k] = GlyphPosition{0, 0};
        grown.sizes[k] = measureGlyph(withFace, pending[i], metrics[k], withFace == face);
        grown.bearings[k] = GlyphBearing{0, 0};
    }
    std::free(codePoints);
    codePoints = grown.codePoints;
    positions = grown.positions;
    sizes = grown.sizes;
    bearings = grown.bearings;
    glyphCount = n;
    generation++;
    // New glyphs go after the ones in place when there is room; otherwise everything is packed again.
    if (n > placed && cursorUsable(*this, placed) && placeAfterCursor(*this, withFace, placed)) {
        rebuildLookup(*this);
        pending.clear();
        return;
    }
    if (n) sortByHeight(0, n - 1);
    pack(withFace);
}

void GlyphAtlas::rebuild() {
    if (glyphCount == 0 || !face) return;
    FT_Set_Pixel_Sizes(face, pixelSize, 0);
    syncMetrics(*this);
    for (uint32_t i = 0; i < glyphCount; i++) {
        sizes[i] = measureGlyph(face, codePoints[i], metrics[i], true);
        positions[i] = GlyphPosition{0, 0};
    }
    sortByHeight(0, glyphCount - 1);
    pack(face);
}

void GlyphAtlas::sortByHeight(uint32_t lo, uint32_t hi) {
    // The shorter side is sorted by recursion and the longer one by the loop: the depth stays
    // logarithmic whatever the heights.
    while (lo < hi) {
        const EqualRun run = partition(*this, lo, hi, lo + (hi - lo) / 2);
        const bool leftShorter = run.first - lo < hi - run.last;
        if (leftShorter) {
            if (run.first > lo) sortByHeight(lo, run.first - 1);
            if (run.last >= hi) return;
            lo = run.last + 1;
        } else {
            if (run.last < hi) sortByHeight(run.last + 1, hi);
            if (run.first <= lo) return;
            hi = run.first - 1;
        }
    }
}

void GlyphAtlas::pack(FT_Face withFace) {
    if (!withFace) return;
    const uint32_t limit = sizeLimit();
    syncMetrics(*this);
    generation++;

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
    bool full = false;
    for (uint32_t k = 0; k < glyphCount; k++) {
        if (full) {
            // Past the page budget a glyph takes no room and draws nothing.
            sizes[k] = GlyphSize{0, 0};
            positions[k] = GlyphPosition{0, 0};
            metrics[k].width = metrics[k].height = 0;
            metrics[k].drawn = 0;
            continue;
        }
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
            } else if (layout.count >= kAtlasPageBudget) {
                full = true;
                k--;
                continue;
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
    for (uint32_t i = 0; i < pageCount; i++) {
        pages[i].width = uint16_t(layout[i].width);
        pages[i].height = uint16_t(layout[i].height);
        glyphsPerPage[i] = layout[i].glyphs;
    }

    // The shelves of the last page, for glyphs added later (their places before the bitmaps are
    // lifted within the shelves).
    cursor.glyphCount = glyphCount;
    cursor.page = p;
    cursor.valid = !full;
    cursor.shelves.clear();
    for (uint32_t l = first; l < glyphCount; l++) {
        const int64_t bottom = int32_t(positions[l].y);
        if (cursor.shelves.count == 0 || cursor.shelves[cursor.shelves.count - 1].bottom != bottom)
            cursor.shelves.push(AtlasShelf{bottom, 0});
        // A glyph of no size may stand at x 0 on a row already in use.
        AtlasShelf& shelf = cursor.shelves[cursor.shelves.count - 1];
        shelf.x = std::max(shelf.x, int64_t(positions[l].x) + sizes[l].width);
    }

    pagePixels.resize(pageCount);
    uint32_t start = 0;
    for (uint32_t pi = 0; pi < pageCount; pi++) {
        Array<uint8_t>& pixels = pagePixels[pi];
        pixels.resize(uint32_t(pages[pi].width) * pages[pi].height);
        std::memset(pixels.data, 0, pixels.count);
        // Each bitmap is top-aligned in its shelf, which is as tall as its first glyph.
        uint32_t shelfFirst = start;
        for (uint32_t l = start; l < start + glyphsPerPage[pi]; l++) {
            if (positions[l].x == 0) shelfFirst = l;
            renderGlyph(*this, withFace, l, sizes[shelfFirst].height, pi);
        }
        start += glyphsPerPage[pi];
        uploadPage(*this, pi);
    }
    rebuildLookup(*this);
    pending.clear();
}

void GlyphAtlas::releasePages(Texture* block) {
    // Elements are destroyed last first; each gives its backend texture back.
    delete[] block;
}
