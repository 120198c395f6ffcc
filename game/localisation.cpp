// The texts of the user's language, and their glyphs queued in the font's atlas before the
// first frame draws them.
#include <cmath>
#include <cstring>

#include "engine/files.h"
#include "game/game.h"

namespace {

// Code points that the score displays use beside the localised texts.
constexpr uint32_t kScoreCharacters[] = {'-', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '@', 'x', '+', '/'};

}  // namespace

void Game::loadLocalisation(uint16_t code) {
    char path[] = "data/Ombrin/en";
    path[sizeof(path) - 3] = char(code & 0xFF);
    path[sizeof(path) - 2] = char(code >> 8);
    const uint32_t size = getFileSize(path);
    char* block = static_cast<char*>(readFile(path, nullptr, 0));
    // A missing file, or one with fewer than eight terminated strings, leaves the missing
    // texts empty instead of pointing past the block.
    uint32_t at = 0;
    for (const char*& text : texts) {
        const void* end = block && at < size ? std::memchr(block + at, 0, size - at) : nullptr;
        if (!end) {
            text = "";
            at = size;
            continue;
        }
        text = block + at;
        at = uint32_t(static_cast<const char*>(end) - block) + 1;
    }

    // The HUD cuts every text where its formatting buffer ends, so only a text's first
    // kUiTextBytes - 1 bytes can ever be drawn: those are the glyphs asked of the atlas, at most
    // eight texts' worth however many characters the file holds. The texts stay whole.
    char shown[kUiTextBytes];
    uint32_t decoded[kUiTextBytes];
    Array<uint32_t> set;
    for (const char* text : texts) {
        const size_t length = strnlen(text, kUiTextBytes - 1);
        std::memcpy(shown, text, length);
        shown[length] = 0;
        const uint32_t count = decodeUtf8(shown, decoded, kUiTextBytes);
        for (uint32_t i = 0; i < count; i++) set.push(decoded[i]);
    }
    set.count = keepFirstOccurrences(set.data, set.count);
    for (uint32_t c : kScoreCharacters) set.push(c);

    font.glyphCount = 0;
    font.pixelSizeDivisor = 20;
    font.pixelSize = uint32_t(std::floor(float(windowHeight) / 20.0f));
    const TextStyle style{windowWidth, 0, &font, {1, 1, 1, 1}, kAlignWrapJustify};
    Array<MeshData> meshes;
    layoutText(set.data, int32_t(set.count), style, meshes);
    deleteMeshDataArray(meshes);
}
