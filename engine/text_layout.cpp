// Text layout over the glyph atlas and FreeType metrics: one pass over the code points with a
// line buffer of kLineSlots slots, pair kerning, and the per-alignment line callbacks.
#include "engine/text_layout.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstring>

#include "engine/vertex_format.h"

namespace {

constexpr uint32_t kLineFeed = 10;
constexpr uint32_t kCarriageReturn = 13;
constexpr uint32_t kSpace = 32;
constexpr uint32_t kHyphen = 45;
constexpr int32_t kTextVertexFormat = 8;

// Lower-case letters only: hyphenation is meant for running text.
constexpr char32_t kConsonants[] = U"bcdfghjklmnpqrstvwxz\u00E7";
constexpr char32_t kVowels[] =
    U"aeiouy\u00E0\u00E2\u00E6\u00E8\u00E9\u00EA\u00EB\u00EE\u00EF\u00F4\u00F9\u00FB\u00FC\u00FF\u0153";

bool isOneOf(const char32_t* set, uint32_t c) {
    for (; *set; set++) {
        if (uint32_t(*set) == c) return true;
    }
    return false;
}

bool isPending(const GlyphAtlas& atlas, uint32_t c) {
    for (uint32_t p : atlas.pending) {
        if (p == c) return true;
    }
    return false;
}

// Fills the slot's atlas fields; the glyph's index in the atlas, or -1 when it is missing.
int32_t lookUp(const GlyphAtlas& atlas, uint32_t c, GlyphPlacement& g) {
    const int32_t index = atlas.glyphIndexOf(c);
    float uv[2], uvSize[2], bearing[2];
    uint32_t page = 0;
    if (index < 0 || !atlas.glyphPlacement(uint32_t(index), page, uv, uvSize, bearing)) return -1;
    g.page = page;
    g.uvX = uv[0];
    g.uvY = uv[1];
    g.uvWidth = uvSize[0];
    g.uvHeight = uvSize[1];
    g.bearingX = bearing[0];
    g.bearingY = bearing[1];
    return index;
}

// Advance and metrics of the code point, in 26.6, as FT_LOAD_DEFAULT gives them: kept by the
// atlas when it measured the glyph at the face's current scale, else loaded. A glyph too big
// for the pixel size keeps its advance and draws nothing.
void loadMetrics(const GlyphAtlas& atlas, int32_t index, FT_Face face, uint32_t c, GlyphPlacement& g,
                 int32_t* advanceY = nullptr) {
    if (const GlyphMetrics* m = index >= 0 ? atlas.measuredMetrics(uint32_t(index), face) : nullptr) {
        g.advance = m->loaded ? m->advanceX : 0;
        g.width = m->width;
        g.height = m->height;
        if (advanceY) *advanceY = m->loaded ? m->advanceY : 0;
        return;
    }
    if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) != 0) {
        g.advance = g.width = g.height = 0;
        if (advanceY) *advanceY = 0;
        return;
    }
    const FT_GlyphSlot slot = face->glyph;
    g.advance = int32_t(slot->advance.x);
    const bool fits = glyphFitsPixelSize(face, slot->metrics.width, slot->metrics.height);
    g.width = fits ? int32_t(slot->metrics.width) : 0;
    g.height = fits ? int32_t(slot->metrics.height) : 0;
    if (advanceY) *advanceY = int32_t(slot->advance.y);
}

// Slot i becomes a hyphen. A hyphen missing from the atlas is queued (the layout then reports
// missing glyphs) and draws nothing until the atlas has it.
void placeHyphen(uint32_t* codePoints, GlyphPlacement* slots, int32_t i, FT_Face face, GlyphAtlas& atlas) {
    codePoints[i] = kHyphen;
    const int32_t index = lookUp(atlas, kHyphen, slots[i]);
    loadMetrics(atlas, index, face, kHyphen, slots[i]);
    if (index < 0) {
        if (!isPending(atlas, kHyphen)) atlas.pending.push(kHyphen);
        slots[i].width = slots[i].height = 0;
    }
}

void shiftPens(GlyphPlacement* slots, int32_t count, int32_t shift) {
    for (int32_t i = 0; i < count; i++) slots[i].penX += shift;
}

// Shift that puts the line's last visible glyph against the box's right edge; 0 and no visible
// glyph for an empty line or one holding only a space.
int32_t rightShift(uint32_t* codePoints, GlyphPlacement* slots, int32_t length, FT_Face face, const GlyphAtlas& atlas,
                   TextBox box, int32_t& visible) {
    visible = (length > 0 && codePoints[length - 1] == kSpace) ? length - 1 : length;
    if (visible <= 0) return 0;
    GlyphPlacement& last = slots[visible - 1];
    if (codePoints[visible - 1] == kHyphen) {
        const int32_t index = atlas.glyphIndexOf(kHyphen);
        const GlyphMetrics* m = index >= 0 ? atlas.measuredMetrics(uint32_t(index), face) : nullptr;
        if (m ? m->loaded != 0 : FT_Load_Char(face, kHyphen, FT_LOAD_DEFAULT) == 0)
            last.advance = m ? m->advanceX : int32_t(face->glyph->advance.x);
    }
    return int32_t(int64_t(box.width) * 64 - last.advance - last.penX + slots[0].penX);
}

void writeGlyphQuad(float* v, int32_t format, const GlyphPlacement& g, const float colour[4]) {
    const float x0 = float(g.penX >> 6) + g.bearingX;
    const float y0 = float(g.penY >> 6) + g.bearingY;
    const float x1 = x0 + float(g.width >> 6);
    const float y1 = y0 + float(g.height >> 6);
    const float corners[4][4] = {
        {x0, y0, g.uvX, g.uvY},
        {x0, y1, g.uvX, g.uvY + g.uvHeight},
        {x1, y0, g.uvX + g.uvWidth, g.uvY},
        {x1, y1, g.uvX + g.uvWidth, g.uvY + g.uvHeight},
    };
    const int32_t stride = kVertexFormats.stride[format];
    const int32_t position = kVertexFormats.positionOffset[format];
    const int32_t texcoord = kVertexFormats.texcoordOffset[format];
    const int32_t colourAt = kVertexFormats.colourOffset[format];
    const int32_t colourFloats = kVertexFormats.colourFloats[format];
    for (int32_t k = 0; k < 4; k++, v += stride) {
        v[position] = corners[k][0];
        v[position + 1] = corners[k][1];
        if (texcoord >= 0) {
            v[texcoord] = corners[k][2];
            v[texcoord + 1] = corners[k][3];
        }
        if (colourAt >= 0) {
            for (int32_t c = 0; c < colourFloats && c < 4; c++) v[colourAt + c] = colour[c];
        }
    }
}

}  // namespace

void cutLine(uint32_t* codePoints, GlyphPlacement* slots, int32_t& length, FT_Face face, GlyphAtlas& atlas,
             int32_t& consumed, TextBox) {
    // With fewer than two slots the cut glyph would start the next line again and again.
    if (length < 2) return;
    placeHyphen(codePoints, slots, length - 1, face, atlas);
    consumed = -1;
}

void wrapLine(uint32_t* codePoints, GlyphPlacement* slots, int32_t& length, FT_Face face, GlyphAtlas& atlas,
              int32_t& consumed, TextBox) {
    const int32_t n = length;
    for (int32_t j = n - 1; j >= 1; j--) {
        if (codePoints[j] != kSpace) continue;
        length = j;
        consumed = j - n + 1;
        return;
    }
    if (n < 3) return;
    for (int32_t i = n - 1; i >= 2; i--) {
        const uint32_t cur = codePoints[i], prev = codePoints[i - 1];
        if (!isOneOf(kConsonants, cur)) continue;
        if ((cur != 'x' && isOneOf(kVowels, prev)) || prev == cur) {
            placeHyphen(codePoints, slots, i, face, atlas);
            length = i + 1;
            consumed = i - n;
            return;
        }
    }
}

void alignLineRight(uint32_t* codePoints, GlyphPlacement* slots, int32_t length, FT_Face face, GlyphAtlas& atlas,
                    TextBox box) {
    int32_t visible = 0;
    const int32_t shift = rightShift(codePoints, slots, length, face, atlas, box, visible);
    shiftPens(slots, visible, shift);
}

void centreLine(uint32_t* codePoints, GlyphPlacement* slots, int32_t length, FT_Face face, GlyphAtlas& atlas,
                TextBox box) {
    int32_t visible = 0;
    const int32_t shift = rightShift(codePoints, slots, length, face, atlas, box, visible);
    shiftPens(slots, visible, shift / 2);
}

void wrapLineRight(uint32_t* codePoints, GlyphPlacement* slots, int32_t& length, FT_Face face, GlyphAtlas& atlas,
                   int32_t& consumed, TextBox box) {
    wrapLine(codePoints, slots, length, face, atlas, consumed, box);
    alignLineRight(codePoints, slots, length, face, atlas, box);
}

void wrapLineCentred(uint32_t* codePoints, GlyphPlacement* slots, int32_t& length, FT_Face face, GlyphAtlas& atlas,
                     int32_t& consumed, TextBox box) {
    wrapLine(codePoints, slots, length, face, atlas, consumed, box);
    centreLine(codePoints, slots, length, face, atlas, box);
}

void wrapLineJustified(uint32_t* codePoints, GlyphPlacement* slots, int32_t& length, FT_Face face, GlyphAtlas& atlas,
                       int32_t& consumed, TextBox box) {
    wrapLine(codePoints, slots, length, face, atlas, consumed, box);
    const int32_t m = length;
    if (m < 2) return;
    const int64_t width = int64_t(slots[m - 1].penX) + slots[m - 1].advance - slots[0].penX;
    const int64_t target = int64_t(box.width) * 64;
    if (width >= target) return;
    const uint32_t extra = uint32_t(target - width);
    uint32_t spaces = 0;
    for (int32_t i = 0; i < m; i++) spaces += codePoints[i] == kSpace;
    int32_t sum = 0;
    if (spaces > 0) {
        const int32_t step = int32_t(extra / spaces);
        for (int32_t i = 0; i < m; i++) {
            slots[i].penX += sum;
            if (codePoints[i] == kSpace) {
                slots[i].advance += step;
                sum += step;
            }
        }
    } else {
        const int32_t step = int32_t(extra / uint32_t(m - 1));
        for (int32_t i = 0; i < m; i++) {
            slots[i].penX += sum;
            sum += step;
        }
    }
}

const OverflowCallback kOverflowCallbacks[kAlignmentCount] = {
    nullptr, cutLine, wrapLine, wrapLineRight, wrapLineCentred, wrapLineJustified,
};
const ParagraphEndCallback kParagraphEndCallbacks[kAlignmentCount] = {
    nullptr, nullptr, nullptr, alignLineRight, centreLine, nullptr,
};

void emitGlyphQuads(const uint32_t* codePoints, const GlyphPlacement* slots, int32_t count, Array<MeshData>& meshes,
                    const float colour[4]) {
    for (uint32_t page = 0; page < meshes.count; page++) {
        MeshData& mesh = meshes[page];
        uint32_t glyphs = 0;
        for (int32_t i = 0; i < count; i++) {
            if (slots[i].page == page && codePoints[i] != kCarriageReturn && codePoints[i] != kLineFeed) glyphs++;
        }
        if (!glyphs) continue;
        const uint32_t stride = uint32_t(vertexStride(mesh.format));
        uint32_t b = vertexCountOf(mesh);
        const uint32_t t = mesh.indices.count / 3;
        mesh.vertices.resize(stride * (b + 4 * glyphs));
        mesh.indices.resize(3 * t + 6 * glyphs);
        uint32_t* index = mesh.indices.data + 3 * t;
        for (int32_t i = 0; i < count; i++) {
            if (slots[i].page != page || codePoints[i] == kCarriageReturn || codePoints[i] == kLineFeed) continue;
            writeGlyphQuad(mesh.vertices.data + size_t(b) * stride, mesh.format, slots[i], colour);
            const uint32_t quad[6] = {b, b + 2, b + 1, b + 1, b + 2, b + 3};
            for (uint32_t k : quad) *index++ = k;
            b += 4;
        }
    }
}

namespace {

// The line being laid out, one slot past the line's last: a line feed right after a full line
// still ends that line.
struct LineBuffer {
    uint32_t codePoints[kLineSlots + 1];
    GlyphPlacement slots[kLineSlots + 1];
    uint32_t glyphIndices[kLineSlots + 1];  // FreeType's, for kerning with the next slot
};

// One layout call: the text, where its callbacks and glyphs come from, and the pen.
struct LayoutPass {
    const uint32_t* text;
    int32_t count;
    const TextStyle& style;
    GlyphAtlas& atlas;
    FT_Face face;
    Array<MeshData>& meshes;
    LineBuffer& line;
    OverflowCallback overflow;
    ParagraphEndCallback paragraphEnd;
    TextBox box;
    int32_t lineHeight;
    bool kerns;
    int32_t baseline;
    int32_t penX;
    int32_t a;  // text index of the code point being placed
    int32_t s;  // text index of the line's first code point
    // The first slot of a line that follows a line end is never tested for overflow, so that a
    // glyph wider than the box still makes progress; a line feed there still ends the line.
    bool testLineEnd;
};

// One page mesh of layout 8 for each atlas page, and the atlas's face at its pixel size; false
// when the atlas has no face.
bool prepareLayout(GlyphAtlas& atlas, Array<MeshData>& meshes) {
    meshes.resize(atlas.pageCount);
    for (MeshData& mesh : meshes) MeshData::convertVertexFormat(mesh, kTextVertexFormat);
    if (!ensureFreeTypeLibrary() || !ensureAtlasFont(atlas)) return false;
    FT_Set_Pixel_Sizes(atlas.face, atlas.pixelSize, 0);
    return true;
}

LayoutPass startPass(const uint32_t* text, int32_t count, const TextStyle& style, Array<MeshData>& meshes,
                     LineBuffer& line) {
    GlyphAtlas& atlas = *style.atlas;
    FT_Face face = atlas.face;
    // Out-of-range alignments lay out like alignment 0.
    const bool known = style.alignment >= 0 && style.alignment < kAlignmentCount;
    return LayoutPass{.text = text,
                      .count = count,
                      .style = style,
                      .atlas = atlas,
                      .face = face,
                      .meshes = meshes,
                      .line = line,
                      .overflow = known ? kOverflowCallbacks[style.alignment] : nullptr,
                      .paragraphEnd = known ? kParagraphEndCallbacks[style.alignment] : nullptr,
                      .box = TextBox{0, 0, style.boxWidth, style.boxHeight},
                      .lineHeight = int32_t(face->size->metrics.height >> 6),
                      .kerns = FT_HAS_KERNING(face),
                      .baseline = style.boxHeight - int32_t(face->size->metrics.y_ppem),
                      .penX = 0,
                      .a = 0,
                      .s = 0,
                      .testLineEnd = true};
}

// Lets the alignment's callback finish the line, emits its quads and starts the next line.
void endLine(LayoutPass& p, bool paragraph) {
    int32_t n = p.a - p.s;
    int32_t consumed = 0;
    if (paragraph) {
        if (p.paragraphEnd) p.paragraphEnd(p.line.codePoints, p.line.slots, n, p.face, p.atlas, p.box);
        consumed = 1;
    } else if (p.overflow) {
        p.overflow(p.line.codePoints, p.line.slots, n, p.face, p.atlas, consumed, p.box);
    }
    emitGlyphQuads(p.line.codePoints, p.line.slots, n, p.meshes, p.style.colour);
    p.a += consumed;
    p.s = p.a;
    p.penX = 0;
    p.baseline -= p.lineHeight;
    p.testLineEnd = false;
}

// Queues every code point from the text index on that the atlas lacks, each once.
void queueMissing(GlyphAtlas& atlas, const uint32_t* text, int32_t from, int32_t count) {
    for (int32_t j = from; j < count; j++) {
        const uint32_t missing = text[j];
        if (missing != kCarriageReturn && atlas.glyphIndexOf(missing) < 0) atlas.pending.push(missing);
    }
    atlas.pending.count = keepFirstOccurrences(atlas.pending.data, atlas.pending.count);
}

// Pair kerning in whole pixels between slot i and the slot before it on the line. Without a
// kerning table FreeType gives every pair 0.
int32_t kerningBefore(LayoutPass& p, int32_t i, uint32_t c, int32_t index) {
    if (!p.kerns) return 0;
    const GlyphMetrics* measured = p.atlas.measuredMetrics(uint32_t(index), p.face);
    p.line.glyphIndices[i] = measured ? measured->glyphIndex : FT_Get_Char_Index(p.face, c);
    if (i == 0) return 0;
    FT_Vector k = {0, 0};
    FT_Get_Kerning(p.face, p.line.glyphIndices[i - 1], p.line.glyphIndices[i], FT_KERNING_DEFAULT, &k);
    return int32_t(k.x >> 6);
}

// Places the code point at the pen, or ends the line before it; false when its glyph is missing.
bool placeNext(LayoutPass& p) {
    const int32_t i = p.a - p.s;
    // A full line buffer forces a break, as if the next glyph did not fit.
    if (i == kLineSlots && p.text[p.a] != kLineFeed) {
        endLine(p, false);
        return true;
    }
    const uint32_t c = p.text[p.a];
    GlyphPlacement& g = p.line.slots[i];
    p.line.codePoints[i] = c;
    if (c == kCarriageReturn) {
        // Takes its place in the line but no room and draws nothing.
        g = GlyphPlacement{p.penX * 64, p.baseline * 64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        if (p.kerns) p.line.glyphIndices[i] = FT_Get_Char_Index(p.face, c);
        p.a++;
        return true;
    }
    const int32_t index = lookUp(p.atlas, c, g);
    if (index < 0) {
        queueMissing(p.atlas, p.text, p.a, p.count);
        return false;
    }
    const int32_t kerning = kerningBefore(p, i, c, index);
    g.penX = (p.penX + kerning) * 64;
    g.penY = p.baseline * 64;
    int32_t advanceY = 0;
    loadMetrics(p.atlas, index, p.face, c, g, &advanceY);
    const bool overflows =
        float(p.atlas.pages[g.page].width) * g.uvWidth + float(p.penX + kerning) > float(p.style.boxWidth);
    if (c == kLineFeed || (p.testLineEnd && overflows)) {
        endLine(p, c == kLineFeed);
        return true;
    }
    p.testLineEnd = true;
    p.penX += kerning + (g.advance >> 6);
    p.baseline += advanceY >> 6;
    p.a++;
    return true;
}

}  // namespace

bool layoutText(const uint32_t* codePoints, int32_t count, const TextStyle& style, Array<MeshData>& meshes) {
    if (!style.atlas || !prepareLayout(*style.atlas, meshes)) return false;
    LineBuffer line;
    LayoutPass pass = startPass(codePoints, count, style, meshes, line);
    const uint32_t pendingBefore = pass.atlas.pending.count;
    while (pass.a < count) {
        if (!placeNext(pass)) return false;
    }
    if (pass.paragraphEnd)
        pass.paragraphEnd(line.codePoints, line.slots, pass.a - pass.s, pass.face, pass.atlas, pass.box);
    emitGlyphQuads(line.codePoints, line.slots, pass.a - pass.s, meshes, style.colour);
    return pass.atlas.pending.count == pendingBefore;
}

void deleteMeshDataArray(Array<MeshData>& meshes) {
    meshes.release();
}

uint32_t decodeUtf8(const char* text, uint32_t* out, uint32_t capacity) {
    if (capacity == 0) return 0;
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text);
    utf8proc_ssize_t left = utf8proc_ssize_t(std::strlen(text));
    uint32_t n = 0;
    while (left > 0 && n + 1 < capacity) {
        utf8proc_int32_t c = 0;
        utf8proc_ssize_t used = utf8proc_iterate(p, left, &c);
        if (used <= 0) {
            c = 0xFFFD;
            used = 1;
        }
        out[n++] = uint32_t(c);
        p += used;
        left -= used;
    }
    out[n] = 0;
    return n;
}
