// A font file: opened into a glyph atlas that lays out and rasterises the game's own texts.
#include "engine/glyph_atlas.h"
#include "engine/text_layout.h"
#include "fuzz/fuzz_support.h"
#include "support/recording_renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The recording backend keeps every call: one input's calls at a time.
    recording::reset();
    const std::string path = fuzz::writeInput("font.ttf", data, size);
    ensureFreeTypeLibrary();
    GlyphAtlas atlas{};
    if (atlas.loadFont(path.c_str()) == 0) {
        atlas.pixelSize = 36;
        static const uint32_t kText[] = {'P', 'l', 'a', 'y', ' ', 0xE9, 0x2014, '0', '@', 'x', 'W', 'g', 0x1F600};
        const TextStyle style{1280, 0, &atlas, {1, 1, 1, 1}, kAlignWrapJustify};
        Array<MeshData> meshes;
        layoutText(kText, int32_t(sizeof kText / sizeof kText[0]), style, meshes);
        deleteMeshDataArray(meshes);
    }
    GlyphAtlas::releasePages(atlas.pages);
    if (atlas.face) FT_Done_Face(atlas.face);
    std::free(atlas.codePoints);
    std::free(atlas.glyphsPerPage);
    std::free(atlas.fontData);
    return 0;
}
