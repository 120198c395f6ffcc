// A localisation file, read by the game as "data/Ombrin/en" and laid out with the game's font.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "fuzz/fuzz_support.h"
#include "game/game.h"
#include "support/recording_renderer.h"

namespace {

Game* game() {
    static Game* made = [] {
        // As the entry makes it: zero-filled, then constructed, with the game's font.
        void* block = std::calloc(1, sizeof(Game));
        Game* g = new (block) Game();
        ensureFreeTypeLibrary();
        g->font.loadFont(OMBRIN_FUZZ_FONT);
        mkdir((fuzz::folder() + "/data").c_str(), 0755);
        mkdir((fuzz::folder() + "/data/Ombrin").c_str(), 0755);
        return g;
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The recording backend keeps every call: one input's calls at a time.
    recording::reset();
    Game* g = game();
    fuzz::writeInput("data/Ombrin/en", data, size);
    // The game reads its folder beside the working directory, which libFuzzer keeps as it was.
    char here[4096];
    if (!getcwd(here, sizeof here) || chdir(fuzz::folder().c_str()) != 0) std::abort();
    g->loadLocalisation('e' | 'n' << 8);
    if (chdir(here) != 0) std::abort();
    // The game reads its texts once and keeps them; here each input's block is given back.
    // With a terminator in the file the first text starts the block; without one nothing
    // points at it, and it stays (no more than the input's size).
    if (std::memchr(data, 0, size)) std::free(const_cast<char*>(g->texts[0]));
    return 0;
}
