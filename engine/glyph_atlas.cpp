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
    m = GlyphMetrics{codePoint, 0, 0, 0, 0, 0, 0, 0, 0, 1};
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

// Gives every glyph a metrics entry of its own code point. An entry that a caller's edits left
// without one is measured again, so that a glyph too big for the pixel size is never rendered.
void syncMetrics(GlyphAtlas& a, FT_Face face) {
    Array<GlyphMetrics>& metrics = a.caches.metrics;
    const uint32_t had = metrics.count;
    metrics.resize(a.glyphCount);
    for (uint32_t i = 0; i < a.glyphCount; i++) {
        if (i < had && metrics[i].codePoint == a.codePoints[i]) continue;
        a.sizes[i] = measureGlyph(face, a.codePoints[i], metrics[i], face == a.face);
    }
}

void swapGlyphs(GlyphAtlas& a, uint32_t i, uint32_t j) {
    std::swap(a.codePoints[i], a.codePoints[j]);
    std::swap(a.positions[i], a.positions[j]);
    std::swap(a.sizes[i], a.sizes[j]);
    std::swap(a.bearings[i], a.bearings[j]);
    Array<GlyphMetrics>& metrics = a.caches.metrics;
    if (i < metrics.count && j < metrics.count) std::swap(metrics[i], metrics[j]);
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
    GlyphAtlasCaches& caches = a.caches;
    uint32_t capacity = 16;
    while (capacity < 2 * a.glyphCount) capacity *= 2;
    caches.lookup.resize(capacity);
    std::memset(static_cast<void*>(caches.lookup.data), 0, sizeof(GlyphLookupEntry) * capacity);
    for (uint32_t i = 0; i < a.glyphCount; i++) {
        for (uint32_t h = lookupSlot(a.codePoints[i], capacity - 1);; h = (h + 1) & (capacity - 1)) {
            GlyphLookupEntry& e = caches.lookup[h];
            if (e.indexPlusOne == 0) {
                e = GlyphLookupEntry{a.codePoints[i], i + 1};
                break;
            }
            if (e.codePoint == a.codePoints[i]) break;
        }
    }
    caches.lookupBuiltFor = a.codePoints;
    caches.lookupBuiltCount = a.glyphCount;
}

uint32_t firstGlyphOfPage(const GlyphAtlas& a, uint32_t page) {
    uint32_t first = 0;
    for (uint32_t p = 0; p < page; p++) first += a.glyphsPerPage[p];
    return first;
}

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
    const Array<GlyphMetrics>& metrics = a.caches.metrics;
    if (l < metrics.count && !metrics[l].drawn) {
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
    copyBitmap(a.caches.pagePixels[page].data, a.pages[page].width, a.pages[page].height, slot->bitmap,
               a.positions[l].x, y0);
}

void uploadPage(GlyphAtlas& a, uint32_t p) {
    Texture& page = a.pages[p];
    page.bytesPerPixel = 1;
    page.pixelFormat = kPixelR8;
    if (!(a.flags & kAtlasNoFiltering)) setTextureSmoothInRenderer(&renderContext, &page.id, false);
    page.id = uploadTextureInRenderer(&renderContext, a.caches.pagePixels[p].data, 0, page.width, page.height,
                                      kTextureColourLevels, kWrapMirroredRepeat, 1, 1, 1, kPixelR8, page.id);
}

uint32_t sizeLimit() {
    const uint32_t limit = getMaxTextureSizeInRenderer(&renderContext);
    return limit > kAtlasSizeLimit ? kAtlasSizeLimit : limit;
}

//-- Adding glyphs after the ones in place ---------------------------------------------------------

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
    Array<uint8_t>& pixels = a.caches.pagePixels[p];
    for (uint32_t r = 0; r < H; r++) std::memcpy(grown.data + size_t(r + rise) * newW, pixels.data + size_t(r) * W, W);
    pixels = std::move(grown);
    a.pages[p].width = uint16_t(newW);
    a.pages[p].height = uint16_t(newH);
    const uint32_t first = firstGlyphOfPage(a, p);
    for (uint32_t l = first; l < first + a.glyphsPerPage[p]; l++) a.positions[l].y += rise;
    for (AtlasShelf& shelf : a.caches.cursor.shelves) shelf.bottom += rise;
    return true;
}

// The cursor can take new glyphs when nothing moved the glyphs since it was taken.
bool cursorUsable(const GlyphAtlas& a, uint32_t placed) {
    const ShelfCursor& c = a.caches.cursor;
    const Array<Array<uint8_t>>& pixels = a.caches.pagePixels;
    if (!c.valid || c.glyphCount != placed || c.page >= a.pageCount || pixels.count < a.pageCount) return false;
    const Texture& page = a.pages[c.page];
    if (pixels[c.page].count != uint32_t(page.width) * page.height) return false;
    return firstGlyphOfPage(a, c.page) + a.glyphsPerPage[c.page] == placed;
}

// Places glyphs first..glyphCount-1 on the first shelf of the last page with room for them,
// else on a new shelf below the lowest, growing the page when it is full; renders them alone
// and uploads the page. False when a glyph has no room without moving others.
bool placeAfterCursor(GlyphAtlas& a, FT_Face face, uint32_t first) {
    ShelfCursor& c = a.caches.cursor;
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

//-- Packing every glyph ---------------------------------------------------------------------------

struct PageLayout {
    uint32_t width, height, glyphs;
};

// The pen of a packing pass: the page being filled, its first glyph and size, and the place of the
// next glyph. Coordinates are signed: a glyph taller than its page lands partly below row 0 and its
// bitmap is clipped there.
struct ShelfPen {
    uint32_t page, first;
    int64_t W, H, x, y;
};

// Where a packing pass put the glyphs: every page's size and glyph count, and the page of the last.
struct ShelfLayout {
    Array<PageLayout> pages;
    ShelfPen pen;
    bool full;  // glyphs past the page budget took no room
};

void createFirstPage(GlyphAtlas& a) {
    a.pages = new Texture[1];
    a.pages[0].width = a.pages[0].height = kAtlasFirstPageSide;
    a.glyphsPerPage = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t)));
    if (!a.glyphsPerPage) std::abort();
    a.glyphsPerPage[0] = a.glyphCount;
    a.pageCount = 1;
}

// A glyph never ends on the page's last column: one that would opens a shelf below.
void openShelfWhenFull(ShelfPen& pen, int64_t w, int64_t h) {
    if (pen.x + w >= pen.W) {
        pen.x = 0;
        pen.y -= h;
    }
}

// Glyph k starts page p's first shelf.
void startPage(ShelfLayout& layout, uint32_t p, uint32_t k, int64_t h) {
    ShelfPen& pen = layout.pen;
    layout.pages[pen.page].glyphs = k - pen.first;
    pen = ShelfPen{p, k, layout.pages[p].width, layout.pages[p].height, 0, layout.pages[p].height - h};
}

// The page being filled doubled: its glyphs so far are laid out again from the top, without fit tests.
void relayGrownPage(GlyphAtlas& a, ShelfPen& pen, uint32_t k) {
    pen.x = 0;
    pen.y = pen.H - int64_t(a.sizes[pen.first].height);
    for (uint32_t j = pen.first; j < k; j++) {
        const int64_t wj = a.sizes[j].width;
        openShelfWhenFull(pen, wj, a.sizes[j].height);
        a.positions[j] = GlyphPosition{uint32_t(pen.x), uint32_t(pen.y)};
        pen.x += wj;
    }
}

// Glyph k's shelf does not fit on its page: on to the next page, else the page grows, else a new
// page opens. False when the page budget is spent.
bool makeRoom(GlyphAtlas& a, ShelfLayout& layout, uint32_t k, uint32_t limit) {
    ShelfPen& pen = layout.pen;
    const int64_t w = a.sizes[k].width, h = a.sizes[k].height;
    if (pen.page + 1 < layout.pages.count) {
        startPage(layout, pen.page + 1, k, h);
    } else if (2 * pen.W <= limit || 2 * pen.H <= limit) {
        if (2 * pen.W <= limit) pen.W *= 2;
        if (2 * pen.H <= limit) pen.H *= 2;
        layout.pages[pen.page].width = uint32_t(pen.W);
        layout.pages[pen.page].height = uint32_t(pen.H);
        relayGrownPage(a, pen, k);
        openShelfWhenFull(pen, w, h);
    } else if (layout.pages.count >= kAtlasPageBudget) {
        return false;
    } else {
        layout.pages.push(PageLayout{kAtlasFirstPageSide, kAtlasFirstPageSide, 0});
        startPage(layout, layout.pages.count - 1, k, h);
    }
    return true;
}

// Past the page budget a glyph takes no room and draws nothing.
void dropGlyph(GlyphAtlas& a, uint32_t k) {
    a.sizes[k] = GlyphSize{0, 0};
    a.positions[k] = GlyphPosition{0, 0};
    GlyphMetrics& m = a.caches.metrics[k];
    m.width = m.height = 0;
    m.drawn = 0;
}

// Shelf layout in glyph order, tallest first, over the pages there are, growing the last one and
// then opening more up to the budget.
ShelfLayout placeShelves(GlyphAtlas& a, uint32_t limit) {
    ShelfLayout layout{};
    for (uint32_t i = 0; i < a.pageCount; i++) layout.pages.push(PageLayout{a.pages[i].width, a.pages[i].height, 0});
    const int64_t H = layout.pages[0].height;
    layout.pen = ShelfPen{0, 0, layout.pages[0].width, H, 0, a.glyphCount ? H - int64_t(a.sizes[0].height) : 0};
    ShelfPen& pen = layout.pen;
    for (uint32_t k = 0; k < a.glyphCount; k++) {
        if (!layout.full) {
            const int64_t w = a.sizes[k].width;
            openShelfWhenFull(pen, w, a.sizes[k].height);
            layout.full = pen.y < 0 && !makeRoom(a, layout, k, limit);
            if (!layout.full) {
                a.positions[k] = GlyphPosition{uint32_t(pen.x), uint32_t(pen.y)};
                pen.x += w;
                continue;
            }
        }
        dropGlyph(a, k);
    }
    layout.pages[pen.page].glyphs = a.glyphCount - pen.first;
    return layout;
}

// The atlas takes the layout's pages: the pages kept move with their backend textures into a
// larger block when pages were opened, and every page gets its size and glyph count.
void growPages(GlyphAtlas& a, const Array<PageLayout>& layout) {
    if (layout.count > a.pageCount) {
        Texture* grown = new Texture[layout.count];
        for (uint32_t i = 0; i < a.pageCount; i++) grown[i] = std::move(a.pages[i]);
        delete[] a.pages;  // owns no backend texture any more
        a.pages = grown;
        std::free(a.glyphsPerPage);
        a.glyphsPerPage = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * layout.count));
        if (!a.glyphsPerPage) std::abort();
        a.pageCount = layout.count;
    }
    for (uint32_t i = 0; i < a.pageCount; i++) {
        a.pages[i].width = uint16_t(layout[i].width);
        a.pages[i].height = uint16_t(layout[i].height);
        a.glyphsPerPage[i] = layout[i].glyphs;
    }
}

// The shelves of the last page, for glyphs added later (their places before the bitmaps are lifted
// within the shelves).
void keepShelfCursor(GlyphAtlas& a, const ShelfLayout& layout) {
    ShelfCursor& cursor = a.caches.cursor;
    cursor.glyphCount = a.glyphCount;
    cursor.page = layout.pen.page;
    cursor.valid = !layout.full;
    cursor.shelves.clear();
    for (uint32_t l = layout.pen.first; l < a.glyphCount; l++) {
        const int64_t bottom = int32_t(a.positions[l].y);
        if (cursor.shelves.count == 0 || cursor.shelves[cursor.shelves.count - 1].bottom != bottom)
            cursor.shelves.push(AtlasShelf{bottom, 0});
        // A glyph of no size may stand at x 0 on a row already in use.
        AtlasShelf& shelf = cursor.shelves[cursor.shelves.count - 1];
        shelf.x = std::max(shelf.x, int64_t(a.positions[l].x) + a.sizes[l].width);
    }
}

// Renders every page's glyphs into its coverage and uploads it. Each bitmap is top-aligned in its
// shelf, which is as tall as its first glyph.
void copyBitmaps(GlyphAtlas& a, FT_Face face) {
    a.caches.pagePixels.resize(a.pageCount);
    uint32_t start = 0;
    for (uint32_t p = 0; p < a.pageCount; p++) {
        Array<uint8_t>& pixels = a.caches.pagePixels[p];
        pixels.resize(uint32_t(a.pages[p].width) * a.pages[p].height);
        std::memset(pixels.data, 0, pixels.count);
        uint32_t shelfFirst = start;
        for (uint32_t l = start; l < start + a.glyphsPerPage[p]; l++) {
            if (a.positions[l].x == 0) shelfFirst = l;
            renderGlyph(a, face, l, a.sizes[shelfFirst].height, p);
        }
        start += a.glyphsPerPage[p];
        uploadPage(a, p);
    }
}

// The glyphs held are queued again in front of those waiting, and the atlas holds none.
void requeueGlyphs(GlyphAtlas& a) {
    if (a.glyphCount == 0) return;
    Array<uint32_t> queue;
    queue.resize(a.glyphCount + a.pending.count);
    std::memcpy(queue.data, a.codePoints, sizeof(uint32_t) * a.glyphCount);
    if (a.pending.count) std::memcpy(queue.data + a.glyphCount, a.pending.data, sizeof(uint32_t) * a.pending.count);
    queue.count = keepFirstOccurrences(queue.data, queue.count);
    a.pending = std::move(queue);
    a.glyphCount = 0;
}
}  // namespace

void GlyphAtlasCaches::forget() {
    metrics.clear();
    lookup.clear();
    lookupBuiltFor = nullptr;
    lookupBuiltCount = 0;
    cursor.valid = false;
    cursor.shelves.clear();
    pagePixels.clear();
    generation++;
}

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
    // A second font replaces the first; the old face reads the old bytes, so both go. What the
    // old face measured and drew says nothing about the new one: the glyphs are queued again.
    if (face) FT_Done_Face(face);
    std::free(fontData);
    face = nullptr;
    requeueGlyphs(*this);
    caches.forget();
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
    const Array<GlyphLookupEntry>& lookup = caches.lookup;
    if (lookup.count && caches.lookupBuiltFor == codePoints && caches.lookupBuiltCount == glyphCount) {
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
    const Array<GlyphMetrics>& metrics = caches.metrics;
    if (metrics.count != glyphCount || i >= glyphCount || withFace != face || !face) return nullptr;
    const GlyphMetrics& m = metrics[i];
    if (m.codePoint != codePoints[i] || m.xScale == 0 || m.xScale != face->size->metrics.x_scale ||
        m.yScale != face->size->metrics.y_scale)
        return nullptr;
    return &m;
}

void GlyphAtlas::addPendingGlyphs(FT_Face withFace) {
    if (!withFace) return;
    syncMetrics(*this, withFace);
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
    caches.metrics.resize(n);
    for (uint32_t i = 0; i < pending.count; i++) {
        const uint32_t k = glyphCount + i;
        grown.codePoints[k] = pending[i];
        grown.positions[k] = GlyphPosition{0, 0};
        grown.sizes[k] = measureGlyph(withFace, pending[i], caches.metrics[k], withFace == face);
        grown.bearings[k] = GlyphBearing{0, 0};
    }
    std::free(codePoints);
    codePoints = grown.codePoints;
    positions = grown.positions;
    sizes = grown.sizes;
    bearings = grown.bearings;
    glyphCount = n;
    caches.generation++;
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
    syncMetrics(*this, face);
    for (uint32_t i = 0; i < glyphCount; i++) {
        sizes[i] = measureGlyph(face, codePoints[i], caches.metrics[i], true);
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
    syncMetrics(*this, withFace);
    caches.generation++;
    if (pageCount == 0) createFirstPage(*this);
    const ShelfLayout layout = placeShelves(*this, limit);
    growPages(*this, layout.pages);
    keepShelfCursor(*this, layout);
    copyBitmaps(*this, withFace);
    rebuildLookup(*this);
    pending.clear();
}

void GlyphAtlas::releasePages(Texture* block) {
    // Elements are destroyed last first; each gives its backend texture back.
    delete[] block;
}

uint32_t keepFirstOccurrences(uint32_t* codePoints, uint32_t count) {
    if (count < 2) return count;
    // Code point above, position below: sorted, the first entry of each code point is its
    // earliest occurrence.
    Array<uint64_t> order;
    order.resize(count);
    for (uint32_t i = 0; i < count; i++) order[i] = uint64_t(codePoints[i]) << 32 | i;
    std::sort(order.begin(), order.end());
    Array<uint8_t> repeated;
    repeated.resize(count);
    std::memset(repeated.data, 0, count);
    for (uint32_t i = 1; i < count; i++) {
        if (order[i] >> 32 == order[i - 1] >> 32) repeated[uint32_t(order[i])] = 1;
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (!repeated[i]) codePoints[kept++] = codePoints[i];
    }
    return kept;
}
