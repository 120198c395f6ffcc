// The level loader, and the game on every level it accepts: a new game played at full speed
// across the river with pieces recycled ahead, drawn now and then, so that what the loader lets
// through can neither crash nor stall the game.
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "engine/window_proc.h"
#include "fuzz/fuzz_support.h"
#include "game/game.h"
#include "game/level.h"
#include "support/recording_renderer.h"

namespace {

// One game for the whole run, initialised as the entry does from the built data folder.
Game* game() {
    static Game* made = [] {
        char here[4096];
        if (!getcwd(here, sizeof here) || chdir(OMBRIN_FUZZ_DATA_ROOT) != 0) std::abort();
        Game* g = new (std::calloc(1, sizeof(Game))) Game();
        g->init();
        if (chdir(here) != 0) std::abort();
        return g;
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Game* g = game();
    recording::reset();
    const std::string path = fuzz::writeInput("level", data, size);
    uint8_t* level = loadLevel(path.c_str());
    if (!level) return 0;
    std::free(g->level);
    g->level = level;
    g->randomState = GameRandom{uint16_t(size), uint16_t(size ? data[size / 2] : 0)};
    g->newGame(kStatePlaying);
    for (int step = 0; step < 400 && g->state == kStatePlaying; step++) {
        const float weave = (step / 40) % 2 ? 1.0f : -1.0f;
        inputState.axes[2] = InputAxis{1, g->playerPosition.y < 2 ? 1.0f : g->playerPosition.y > 6 ? -1.0f : weave};
        // The water stays behind, so the boat gets far enough for the pieces to recycle.
        g->waterAltitude = g->playerPosition.x - 30;
        g->fixedStep();
        if (step % 100 == 99) {
            g->render();
            g->ui.resetTextSlots();
            recording::reset();
        }
    }
    return 0;
}
