// Shared by the glyph atlas, text layout and UI renderer tests: an atlas over the test font,
// and the decoding of laid-out quads back into glyphs, pens and lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/glyph_atlas.h"
#include "engine/text_layout.h"
#include "support/recording_renderer.h"

namespace text_test {

// An atlas over the test font that gives everything it holds back at the end of the test.
struct FontAtlas {
    GlyphAtlas atlas{};

    explicit FontAtlas(uint32_t pixelSize) {
        atlas.pixelSize = pixelSize;
        EXPECT_EQ(atlas.loadFont(OMBRIN_TEST_FONT), 0);
    }
    FontAtlas(const FontAtlas&) = delete;
    ~FontAtlas() {
        GlyphAtlas::releasePages(atlas.pages);
        std::free(atlas.glyphsPerPage);
        std::free(atlas.codePoints);
        if (atlas.face) FT_Done_Face(atlas.face);
        std::free(atlas.fontData);
    }

    // Queues the code points that the atlas lacks and packs them at its pixel size.
    void add(const std::u32string& text) {
        for (char32_t c : text) {
            uint32_t page;
            float uv[2], size[2], bearing[2];
            bool queued = false;
            for (uint32_t p : atlas.pending) queued |= p == uint32_t(c);
            if (!queued && !atlas.findGlyph(uint32_t(c), page, uv, size, bearing)) atlas.pending.push(uint32_t(c));
        }
        FT_Set_Pixel_Sizes(atlas.face, atlas.pixelSize, 0);
        atlas.addPendingGlyphs(atlas.face);
    }
};

// One quad of a layout, traced back to its glyph.
struct Placed {
    char32_t c;
    float penX;      // pixels: quad left minus bearing
    float baseline;  // pixels: quad bottom minus bearing
};

// The quads of the page-0 mesh, in emission order, matched to glyphs of the alphabet by
// their texture rectangles.
inline std::vector<Placed> placedGlyphs(const Array<MeshData>& meshes, const GlyphAtlas& atlas,
                                        const std::u32string& alphabet) {
    std::vector<Placed> out;
    if (meshes.count == 0) return out;
    const MeshData& mesh = meshes[0];
    const uint32_t stride = uint32_t(vertexStride(mesh.format));
    for (uint32_t q = 0; q + 4 * stride <= mesh.vertices.count; q += 4 * stride) {
        const float* v0 = mesh.vertices.data + q;
        const float* v3 = v0 + 3 * stride;
        Placed p{U'?', 0, 0};
        for (char32_t c : alphabet) {
            uint32_t page;
            float uv[2], size[2], bearing[2];
            if (!atlas.findGlyph(uint32_t(c), page, uv, size, bearing) || page != 0) continue;
            if (v0[2] == uv[0] && v0[3] == uv[1] && v3[2] == uv[0] + size[0] && v3[3] == uv[1] + size[1]) {
                p = Placed{c, v0[0] - bearing[0], v0[1] - bearing[1]};
                break;
            }
        }
        out.push_back(p);
    }
    return out;
}

// Consecutive glyphs on one baseline make a line; characters outside ASCII show as '?'.
inline std::vector<std::string> lines(const std::vector<Placed>& glyphs) {
    std::vector<std::string> out;
    float baseline = 0;
    for (size_t i = 0; i < glyphs.size(); i++) {
        if (i == 0 || glyphs[i].baseline != baseline) out.emplace_back();
        baseline = glyphs[i].baseline;
        out.back() += glyphs[i].c < 128 ? char(glyphs[i].c) : '?';
    }
    return out;
}

inline std::vector<uint32_t> codePointsOf(const std::u32string& text) {
    return std::vector<uint32_t>(text.begin(), text.end());
}

}  // namespace text_test
