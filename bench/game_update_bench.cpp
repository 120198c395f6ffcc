// One update of the game (the fixed steps a frame's time holds, camera, timers, buttons) over
// the recording backend: on the intro screen as the program starts, and racing at full speed
// so that the level recycles pieces ahead of the boat.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine/files.h"
#include "engine/window_proc.h"
#include "game/game.h"
#include "support/hostile_levels.h"
#include "support/recording_renderer.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

Game* startGame() {
    static Game* game = [] {
        Game* g = new (std::calloc(1, sizeof(Game))) Game();
        return g->init() ? g : nullptr;
    }();
    return game;
}

// Full speed, weaving across the river between its banks.
int frameNumber = 0;
void raceInput() {
    const float y = startGame()->playerPosition.y;
    const float weave = (frameNumber / 40) % 2 ? 1.0f : -1.0f;
    inputState.axes[2] = InputAxis{1, y < 2 ? 1.0f : y > 6 ? -1.0f : weave};
}

// The game, new in the given state with a fixed seed; null (the benchmark skipped) when it
// does not start.
Game* newGameIn(uint32_t gameState, benchmark::State& state) {
    Game* game = startGame();
    if (!game) {
        state.SkipWithError("the game does not start (is data/Ombrin beside the benchmark?)");
        return nullptr;
    }
    game->randomState = GameRandom{1234, 5678};
    game->newGame(gameState);
    return game;
}

void updateOnIntro(benchmark::State& state) {
    Game* game = newGameIn(kStateIntro, state);
    if (!game) return;
    for (auto _ : state) game->update(kFrame);
    recording::reset();
}
BENCHMARK(updateOnIntro);

void updateRacing(benchmark::State& state) {
    Game* game = newGameIn(kStatePlaying, state);
    if (!game) return;
    for (auto _ : state) {
        frameNumber++;
        // The water is held behind so that the race never ends.
        game->waterAltitude = game->playerPosition.x - 30;
        game->updateWith(kFrame, raceInput);
    }
    state.counters["boat x"] = game->playerPosition.x;
    recording::reset();
}
BENCHMARK(updateRacing);

// The same race on the game's level with as many barrier slots per type as the loader's
// recycling budget lets through: what the costliest level it accepts asks of a frame.
void updateRacingAtTheRecyclingBudget(benchmark::State& state) {
    Game* game = newGameIn(kStatePlaying, state);
    if (!game) return;
    char* original = static_cast<char*>(readFile("data/Ombrin/level", nullptr, 0));
    const std::string good(original, getFileSize("data/Ombrin/level"));
    std::free(original);
    const std::string bytes = hostile::levelBarrierSlots(good, uint32_t(state.range(0)));
    const char* path = "bench_level_at_the_budget";
    if (FILE* f = std::fopen(path, "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    uint8_t* level = loadLevel(path);
    std::remove(path);
    if (!level) {
        state.SkipWithError("the level past the budget is refused");
        return;
    }
    LevelCosts costs;
    uint32_t textureCount = 0;
    std::memcpy(&textureCount, bytes.data() + 8, 4);
    validateLevelData(level, hostile::LevelBytes(bytes).dataSize(), textureCount, nullptr, &costs);
    uint8_t* kept = game->level;
    game->level = level;
    game->newGame(kStatePlaying);
    for (auto _ : state) {
        frameNumber++;
        game->waterAltitude = game->playerPosition.x - 30;
        game->updateWith(kFrame, raceInput);
    }
    state.counters["boat x"] = game->playerPosition.x;
    state.counters["recycle work bound"] = double(costs.recycleWork);
    game->level = kept;
    game->newGame(kStatePlaying);
    std::free(level);
    recording::reset();
}
BENCHMARK(updateRacingAtTheRecyclingBudget)->Arg(2)->Arg(21000)->Arg(22000);

}  // namespace
