// PNG and BMP textures, and other names read as BMP widened to four bytes; the first byte
// chooses the reader.
#include "engine/image.h"
#include "fuzz/fuzz_support.h"
#include "support/recording_renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The recording backend keeps every call: one input's calls at a time.
    recording::reset();
    if (size < 1) return 0;
    static const char* const kNames[] = {"image.png", "image.bmp", "image.tga"};
    const std::string path = fuzz::writeInput(kNames[data[0] % 3], data + 1, size - 1);
    Texture texture;
    loadTexture(texture, path.c_str());
    return 0;
}
