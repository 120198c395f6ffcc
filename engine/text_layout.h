// Text layout: code points to textured glyph quads, one MeshData (layout 8) per atlas page,
// in pixels from the bottom-left corner of a text box. Lines break at line feeds and where the
// next glyph would pass the box's right edge; the style's alignment picks the callbacks that
// cut, wrap, hyphenate, right-align, centre or justify a line. Pens are 26.6 fixed point.
#pragma once

#include <cstdint>

#include "engine/glyph_atlas.h"
#include "engine/growable_array.h"
#include "engine/mesh.h"

enum TextAlignment : int32_t {
    kAlignNone = 0,  // an overflowing glyph starts the next line
    kAlignCut = 1,   // the last glyph that fitted becomes '-'
    kAlignWrap = 2,  // at a space, else at a hyphenation point
    kAlignWrapRight = 3,
    kAlignWrapCentre = 4,
    kAlignWrapJustify = 5,
};
constexpr int32_t kAlignmentCount = 6;

struct TextStyle {
    int32_t boxWidth;
    int32_t boxHeight;
    GlyphAtlas* atlas;
    float colour[4];
    int32_t alignment;  // TextAlignment
};

// One slot of the line buffer.
struct GlyphPlacement {
    int32_t penX;     // 26.6
    int32_t penY;     // baseline, 26.6
    int32_t advance;  // 26.6
    uint32_t page;
    float bearingX;
    float bearingY;
    float uvX;
    float uvY;
    float uvWidth;
    float uvHeight;
    int32_t width;   // 26.6
    int32_t height;  // 26.6
};

constexpr int32_t kLineSlots = 128;

struct TextBox {
    int32_t x, y, width, height;
};

// On entry length counts the slots before the overflowing code point and consumed is 0; the
// next line starts at the line's first text index + length on entry + consumed.
using OverflowCallback = void (*)(uint32_t* codePoints, GlyphPlacement* slots, int32_t& length, FT_Face face,
                                  GlyphAtlas& atlas, int32_t& consumed, TextBox box);
// Called at a line feed and at the end of the text; moves pens only.
using ParagraphEndCallback = void (*)(uint32_t* codePoints, GlyphPlacement* slots, int32_t length, FT_Face face,
                                      GlyphAtlas& atlas, TextBox box);

void cutLine(uint32_t* codePoints, GlyphPlacement* slots, int32_t& length, FT_Face face, GlyphAtlas& atlas,
             int32_t& consumed, TextBox box);
void wrapLine(uint32_t* codePoints, GlyphPlacement* slots, int32_t& length, FT_Face face, GlyphAtlas& atlas,
              int32_t& consumed, TextBox box);
void wrapLineRight(uint32_t* codePoints, GlyphPlacement* slots, int32_t& length, FT_Face face, GlyphAtlas& atlas,
                   int32_t& consumed, TextBox box);
void wrapLineCentred(uint32_t* codePoints, GlyphPlacement* slots, int32_t& length, FT_Face face, GlyphAtlas& atlas,
                     int32_t& consumed, TextBox box);
void wrapLineJustified(uint32_t* codePoints, GlyphPlacement* slots, int32_t& length, FT_Face face, GlyphAtlas& atlas,
                       int32_t& consumed, TextBox box);
void alignLineRight(uint32_t* codePoints, GlyphPlacement* slots, int32_t length, FT_Face face, GlyphAtlas& atlas,
                    TextBox box);
void centreLine(uint32_t* codePoints, GlyphPlacement* slots, int32_t length, FT_Face face, GlyphAtlas& atlas,
                TextBox box);

// Indexed by TextAlignment; null where the alignment does nothing.
extern const OverflowCallback kOverflowCallbacks[kAlignmentCount];
extern const ParagraphEndCallback kParagraphEndCallbacks[kAlignmentCount];

// True when every code point was laid out. False when glyphs were missing from the atlas: they
// are queued in its pending list and the meshes hold the lines finished before the first one.
bool layoutText(const uint32_t* codePoints, int32_t count, const TextStyle& style, Array<MeshData>& meshes);
// Appends one quad per visible glyph of the line to the mesh of its page.
void emitGlyphQuads(const uint32_t* codePoints, const GlyphPlacement* slots, int32_t count, Array<MeshData>& meshes,
                    const float colour[4]);
// Releases a temporary list of page meshes with their vertex and index blocks.
void deleteMeshDataArray(Array<MeshData>& meshes);

// Decodes UTF-8 into out (capacity code points, the last kept for a terminating 0); returns
// the code points decoded. An invalid sequence gives one U+FFFD per byte and nothing is read
// past the text.
uint32_t decodeUtf8(const char* text, uint32_t* out, uint32_t capacity);
