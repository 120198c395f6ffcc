// A small tile world owned by the test: a grid with its per-tile arrays, workers, aircraft,
// sprites and the owning tile game, all zero until a test fills them.
#pragma once

#include <cstdlib>
#include <vector>

#include "tilegame_script/script_test_support.h"
#include "tilegame_script/tile_game.h"
#include "tilegame_script/tile_world.h"

// Sets up a 4 by 3 tile grid and calls host functions on it by name. The constructor stores raw
// pointers to the vectors' elements in the world, so a test may change elements but must not
// resize a vector, which could leave the world pointing at freed memory. A test fills the arrays,
// calls run() with operands, then reads the arrays or pops the result from the context. The value
// stack persists between calls, so a function and its coroutine part can be run in turn.
struct TileWorldFixture : ::testing::Test {
    static constexpr uint32_t kWidth = 4, kHeight = 3;

    std::vector<Tile> tiles = std::vector<Tile>(kWidth * kHeight);
    std::vector<int32_t> temperatures = std::vector<int32_t>(kWidth * kHeight);
    std::vector<int32_t> population = std::vector<int32_t>(kWidth * kHeight);
    std::vector<int32_t> markers = std::vector<int32_t>(kWidth * kHeight);
    std::vector<int32_t> globalFlags = std::vector<int32_t>(8);
    std::vector<StartPosition> startPositions = std::vector<StartPosition>(4);
    std::vector<ScriptSprite> sprites = std::vector<ScriptSprite>(3);
    std::vector<Texture> textures = std::vector<Texture>(8);
    std::vector<Aircraft> aircraft = std::vector<Aircraft>(4);
    std::vector<AircraftType> aircraftTypes = std::vector<AircraftType>(2);
    Worker worker{};
    TileGame game{};
    TileWorld world{};
    ScriptContext context{};

    TileWorldFixture() {
        world.width = kWidth;
        world.height = kHeight;
        world.tiles = tiles.data();
        world.temperatures = temperatures.data();
        world.population = population.data();
        world.markers = markers.data();
        world.startPositions = startPositions.data();
        world.sprites = sprites.data();
        world.textures = textures.data();
        world.aircraftTypes = aircraftTypes.data();
        world.currentWorker = &worker;
        world.game = &game;
        game.globalFlags = globalFlags.data();
        context.world = &world;
        // Starts at 1 so that a test can tell a coroutine part that sets the step to 0, to run
        // again, from one that leaves it alone.
        context.step = 1;
    }
    ~TileWorldFixture() override {
        // The vectors release themselves, but the pools' blocks belong to the test; free accepts
        // null, so a test that adds no modifier needs no special case.
        std::free(world.fireModifierPool.items);
        std::free(world.workerModifierPool.items);
    }

    // Row by row: at(1, 1) is 1 * 4 + 1 = 5.
    uint32_t at(int32_t x, int32_t y) const { return uint32_t(y) * kWidth + uint32_t(x); }

    // Runs a registered host function (or its coroutine part) with 32-bit operands.
    void run(const char* name, std::initializer_list<uint32_t> values = {}, bool coroutinePart = false) {
        const HostFunction* f = hostFunction(name);
        // A failed ASSERT leaves only run(), so the calling test still goes on to its next
        // statement.
        ASSERT_NE(f, nullptr);
        ScriptFunction fn = coroutinePart ? f->coroutine : f->function;
        ASSERT_NE(fn, nullptr) << name;
        std::vector<uint8_t> bytes = operands(values);
        fn(&context, bytes.data());
    }
    int32_t popS32() { return context.popS32(); }
};
