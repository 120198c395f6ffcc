// The level loader: the block's validation, the mesh images and the texture names.
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "game/level.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::writeInput("level", data, size);
    std::free(loadLevel(path.c_str()));
    return 0;
}
