/*
 * Checks the tile game's script host functions by name: each test sets up the fixture's world,
 * calls run with 32-bit operands, then reads the changed world state or pops the result off the
 * script stack. Most functions act on world.currentTile, so a test sets that before the call. The
 * stack counts bytes, and results must be popped at the width they were pushed, four bytes or one.
 * Table rows in a loop share one fixture, so changes made by one row are still there for the next
 * unless the loop resets them. The last group adds a small fixture for aircraft lines, where the
 * picked tile, the line end and their two indices must agree before a line is computed or
 * confirmed.
 */
#include <string>

#include "engine/window_proc.h"
#include "tilegame_script/tile_world_fixture.h"

namespace {

using TileFunctions = TileWorldFixture;

// Covers the functions that read or change the current tile's temperature, along with the
// constants that scripts read through the same stack. Setters must push nothing, so each row also
// states the exact list of pushed values.
TEST_F(TileFunctions, TemperatureOfTheCurrentTile) {
    struct Row {
        const char* name;
        std::initializer_list<uint32_t> operands;
        int32_t before, after;
        std::vector<int32_t> pushed;
    };
    // Arithmetic wraps at 32 bits instead of saturating: 0x7FFFFFFF plus 1 becomes the lowest
    // int32. The constant getters start from temperature 1 and must leave it there.
    const Row rows[] = {
        {"setTemperature", {uint32_t(-40)}, 5, -40, {}},
        {"increaseTemperature", {30}, 5, 35, {}},
        {"decreaseTemperature", {30}, 5, -25, {}},
        {"increaseTemperature", {1}, 0x7FFFFFFF, int32_t(0x80000000u), {}},
        {"getTemperature", {}, 77, 77, {77}},
        {"dryTemperature", {}, 1, 1, {-12000}},
        {"fireTemperature", {}, 1, 1, {12000}},
        {"dryingSpeed", {}, 1, 1, {10}},
        {"firePropagationSpeed", {}, 1, 1, {10}},
    };
    world.currentTile = int32_t(at(2, 1));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Starts each row with an empty stack so that the drain below collects only what this call
        // pushed.
        context.stackLength = 0;
        temperatures[at(2, 1)] = r.before;
        run(r.name, r.operands);
        EXPECT_EQ(temperatures[at(2, 1)], r.after);
        // Pops return the last value first, so inserting at the front restores the order in which
        // the function pushed them.
        std::vector<int32_t> pushed;
        while (context.stackLength) pushed.insert(pushed.begin(), popS32());
        EXPECT_EQ(pushed, r.pushed);
    }
}

// The setter overwrites the speed already on top of the stack instead of pushing a second one. The
// byte 9 below it shows that only four bytes are replaced: after popping 25, exactly one byte
// remains.
TEST_F(TileFunctions, SetFirePropagationSpeedReplacesTheTopValue) {
    context.pushByte(9);
    context.pushS32(10);
    run("setFirePropagationSpeed", {25});
    EXPECT_EQ(popS32(), 25);
    EXPECT_EQ(context.stackLength, 1u);
}

// Neighbour access works on column and row, not on the flat index, so a step off the right edge
// must not land on the next row. Outside the grid, reads give 0 and writes do nothing.
TEST_F(TileFunctions, NeighboursInsideAndOutsideTheGrid) {
    for (uint32_t i = 0; i < kWidth * kHeight; i++) {
        // Every tile gets its own value, so reading the wrong tile shows. The offset of 100 also
        // tells tile 0 from the 0 that an outside read returns: (1,1) plus (-1,-1) must read 100.
        temperatures[i] = int32_t(100 + i);
        population[i] = int32_t(i);
    }
    struct Row {
        int32_t x, y, dx, dy;
        bool inside;
    };
    // The grid is 4 by 3, so (3,1) plus (1,0) leaves it although the flat index 8 exists as (0,2).
    // The last row overflows: 1 plus 0x7FFFFFFF must not pass the bounds check. Writes persist
    // between rows, so each inside row targets a different tile.
    const Row rows[] = {
        {1, 1, 1, 0, true},  {1, 1, -1, -1, true}, {0, 1, -1, 0, false},
        {3, 1, 1, 0, false}, {2, 0, 0, -1, false}, {2, 2, 0, 1, false},
        {0, 0, 3, 2, true},  {0, 0, 4, 0, false},  {1, 1, 0x7FFFFFFF, 0x7FFFFFFF, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " + " << r.dx << "," << r.dy);
        world.currentTile = int32_t(at(r.x, r.y));
        // The neighbour's index is computed only for inside rows; for the overflowing row the
        // signed addition here would itself be undefined.
        uint32_t n = r.inside ? at(r.x + r.dx, r.y + r.dy) : 0;
        run("neighbourTileTemperature", {uint32_t(r.dx), uint32_t(r.dy)});
        EXPECT_EQ(popS32(), r.inside ? int32_t(100 + n) : 0);
        run("getPopulationOnNeighbourTile", {uint32_t(r.dx), uint32_t(r.dy)});
        EXPECT_EQ(popS32(), r.inside ? int32_t(n) : 0);
        // Comparing the whole grid with a copy catches a write to any wrong tile, not just a
        // missing write to the right one.
        std::vector<int32_t> before = temperatures;
        run("setNeighbourTileTemperature", {uint32_t(r.dx), uint32_t(r.dy), 5});
        if (r.inside) before[n] = 5;
        EXPECT_EQ(temperatures, before);
        EXPECT_EQ(context.stackLength, 0u);
    }

    // A current tile past the grid (negative as a signed index) has its row far below the grid,
    // whatever the offset brings its column back to.
    struct Far {
        uint32_t tile;
        int32_t dx, dy;
    };
    // With signed division, 0xFFFFFFFC would be -4, in row -1 and column 0, and a dy of 1 would
    // bring it to tile 0. Unsigned, it lies in row 0x3FFFFFFF, so one step down stays outside.
    // Likewise 0xFFFFFFFD with dx 3 would reach tile 0 if taken as -3.
    for (Far f : {Far{0xFFFFFFFFu, 0, 0}, Far{0xFFFFFFFCu, 0, 1}, Far{0xFFFFFFFDu, 3, 0}}) {
        SCOPED_TRACE(testing::Message() << "tile " << f.tile << " + " << f.dx << "," << f.dy);
        world.currentTile = int32_t(f.tile);
        run("neighbourTileTemperature", {uint32_t(f.dx), uint32_t(f.dy)});
        EXPECT_EQ(popS32(), 0);
        run("getPopulationOnNeighbourTile", {uint32_t(f.dx), uint32_t(f.dy)});
        EXPECT_EQ(popS32(), 0);
        std::vector<int32_t> before = temperatures;
        run("setNeighbourTileTemperature", {uint32_t(f.dx), uint32_t(f.dy), 5});
        EXPECT_EQ(temperatures, before);
    }
}

// The current tile gains the operand once for each burning side neighbour, so two neighbours at
// gain 5 take 100 to 110. If that sum is zero it cools by 10 instead, stopping at 0 and leaving
// temperatures at or below 0 alone. A tile already at 12000 does not change.
TEST_F(TileFunctions, FirePropagation) {
    struct Row {
        int32_t x, y;
        int32_t temperature;
        std::vector<TilePoint> burning;
        int32_t gain;
        int32_t expected;
    };
    // The wrapping row adds 11999 (0x2EDF) to 0x7FFFFFFF, giving 0x80002EDE. Edge and corner tiles
    // appear because a flat index minus or plus 1 would find a tile in another row.
    const Row rows[] = {
        {1, 1, 100, {{1, 0}, {2, 1}}, 5, 110},
        {1, 1, 100, {{1, 0}, {1, 2}, {0, 1}, {2, 1}}, 5, 120},
        {1, 1, 100, {}, 5, 90},
        {1, 1, 5, {}, 5, 0},
        {1, 1, 1, {}, 5, 0},  // the last degree above 0 still cools
        {1, 1, 11, {}, 5, 1},
        {1, 1, -50, {}, 5, -50},
        {1, 1, 0, {}, 5, 0},
        {1, 1, 12000, {{1, 0}}, 5, 12000},
        {1, 1, 100, {{1, 0}}, 0, 90},  // no gain: cools as if nothing burnt
        {1, 1, 100, {{2, 2}}, 5, 90},  // diagonal tiles do not count
        {0, 1, 100, {{3, 0}}, 5, 90},  // the previous row's last tile is not a left neighbour
        {3, 0, 100, {{0, 1}}, 5, 90},  // the next row's first tile is not a right neighbour
        {0, 0, 100, {{1, 0}, {0, 1}}, 7, 114},
        {3, 2, 100, {{2, 2}, {3, 1}}, 7, 114},
        {0, 1, 100, {{0, 0}}, 5, 105},  // the first tile of the second row has the tile above
        {0, 2, 100, {}, 5, 90},         // the last row has nothing below
        {1, 1, 100, {{1, 0}}, -3, 97},  // a negative gain takes its own amount, not the cooling
        {1, 1, 5, {{1, 0}, {2, 1}}, -20, -35},
        {1, 1, 11998, {{1, 0}, {2, 1}}, 5, 12008},                  // no cap at the fire temperature
        {1, 1, 11999, {{1, 0}}, 0x7FFFFFFF, int32_t(0x80002EDEu)},  // wraps as scripts count
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " at " << r.temperature);
        // Fills the grid with 11999, one degree below burning, so a threshold that is off by one
        // would count every neighbour and fail the rows with few or no fires.
        std::fill(temperatures.begin(), temperatures.end(), 11999);
        for (TilePoint p : r.burning) temperatures[at(p.x, p.y)] = 12000;
        world.currentTile = int32_t(at(r.x, r.y));
        // Must come after the fill, which would otherwise overwrite the row's starting
        // temperature.
        temperatures[at(r.x, r.y)] = r.temperature;
        run("hardCodedDefaultFirePropagation", {uint32_t(r.gain)});
        EXPECT_EQ(temperatures[at(r.x, r.y)], r.expected);
    }

    // A world without columns has no tile: nothing changes, and nothing divides by the width.
    world.width = 0;
    world.currentTile = 0;
    temperatures[0] = 100;
    run("hardCodedDefaultFirePropagation", {5});
    EXPECT_EQ(temperatures[0], 100);
}

// Burnt and obstacle are separate bits in one flags field, so changing one must keep the other.
// Obstacles are set by explicit tile index, while the other functions here use the current tile,
// 6.
TEST_F(TileFunctions, TileFlagsTypesAndMarkers) {
    world.currentTile = 6;
    tiles[6].type = 0xFFFE;
    run("setTileBurnt", {1});
    EXPECT_EQ(tiles[6].flags, kTileBurnt);
    run("setObstacleAtCoordinates", {6, 0x100});  // only the low byte of the second operand counts
    EXPECT_EQ(tiles[6].flags, kTileBurnt);
    // Any non-zero low byte sets the flag, so 2 works as well as 1, and the stored bit is the
    // same.
    run("setObstacleAtCoordinates", {6, 2});
    run("isTileObstacle");
    EXPECT_EQ(context.popByte(), 1);
    run("setTileBurnt", {0});
    // Tile 7 is not the current tile, which shows that the first operand picks the tile to change.
    run("setObstacleAtCoordinates", {7, 1});
    EXPECT_EQ(tiles[6].flags, kTileObstacle);
    EXPECT_EQ(tiles[7].flags, kTileObstacle);
    run("setObstacleAtCoordinates", {6, 0});
    run("isTileObstacle");
    EXPECT_EQ(context.popByte(), 0);

    // The stored 0xFFFE must compare as 65534. If it were sign-extended it would equal the
    // 0xFFFFFFFE passed in the next call, and that call would wrongly match.
    run("isTileOfType", {0xFFFE});
    EXPECT_EQ(context.popByte(), 1);
    run("isTileOfType", {uint32_t(-2)});  // the type is unsigned
    EXPECT_EQ(context.popByte(), 0);

    // Markers, unlike tile types, are signed: -3 is stored and compared as -3.
    run("setMarkerOnCurrentTile", {uint32_t(-3)});
    EXPECT_EQ(markers[6], -3);
    run("markerOnCurrentTileIs", {uint32_t(-3)});
    EXPECT_EQ(context.popByte(), 1);
    run("markerOnCurrentTileIs", {3});
    EXPECT_EQ(context.popByte(), 0);
    EXPECT_EQ(context.stackLength, 0u);
}

// Worker and fire modifiers live in two pools with one flag each on the tile. Replace and remove
// look up a modifier by value, and only in their own pool, so using a value from the other kind
// changes nothing.
TEST_F(TileFunctions, ModifierHostFunctionsUseTheirOwnPool) {
    world.currentTile = 3;
    run("tileHasBonhommeModifiers");
    EXPECT_EQ(context.popByte(), 0);
    run("addBonhommeModifierToTile", {4});
    run("addBonhommeModifierToTile", {5});
    run("addFireModifierToTile", {6});
    run("tileHasBonhommeModifiers");
    EXPECT_EQ(context.popByte(), 1);
    EXPECT_EQ(tiles[3].flags, kTileHasWorkerModifiers | kTileHasFireModifiers);
    EXPECT_EQ(world.workerModifierPool.count, 2u);
    EXPECT_EQ(world.fireModifierPool.count, 1u);

    run("replaceBonhommeModifierOnTile", {5, 50});
    run("replaceBonhommeModifierOnTile", {6, 60});  // 6 is a fire modifier
    run("replaceFireModifierOnTile", {6, 61});
    EXPECT_EQ(world.workerModifierPool.items[1].value, 50);
    EXPECT_EQ(world.fireModifierPool.items[0].value, 61);

    run("removeFireModifierFromTile", {4});  // 4 is a worker modifier
    EXPECT_EQ(world.fireModifierPool.count, 1u);
    // The pool stays packed: once 4 is gone, the remaining modifier 50 is found in slot 0. The
    // tile keeps its worker flag because its list is not empty.
    run("removeBonhommeModifierFromTile", {4});
    EXPECT_EQ(world.workerModifierPool.count, 1u);
    EXPECT_EQ(world.workerModifierPool.items[0].value, 50);
    // This removes the tile's last fire modifier, so the fire flag must go too while the worker
    // flag stays.
    run("removeFireModifierFromTile", {61});
    EXPECT_EQ(tiles[3].flags, kTileHasWorkerModifiers);

    // Value 50 still exists in the pool but belongs to tile 3, so removing it through tile 4 must
    // leave the pool count at 1.
    world.currentTile = 4;  // no lists at all
    run("replaceFireModifierOnTile", {61, 1});
    run("removeBonhommeModifierFromTile", {50});
    EXPECT_EQ(world.workerModifierPool.count, 1u);
    EXPECT_EQ(context.stackLength, 0u);
}

// Moving a worker also moves one unit of population from the old tile to the new one. Starting
// with 2 on the old tile shows that the count is decremented, not cleared.
TEST_F(TileFunctions, CurrentWorker) {
    worker.position = {1, 2};
    population[at(1, 2)] = 2;
    run("setPosition", {3, 0});
    EXPECT_EQ(worker.position.x, 3);
    EXPECT_EQ(worker.position.y, 0);
    EXPECT_EQ(population[at(1, 2)], 1);
    EXPECT_EQ(population[at(3, 0)], 1);
    run("setDirection", {uint32_t(-1), 1});
    EXPECT_EQ(worker.direction.x, -1);
    EXPECT_EQ(worker.direction.y, 1);
    run("setFrameCountOnTile", {42});
    run("getFrameCountOnTile");
    EXPECT_EQ(popS32(), 42);
}

// The opening function turns placingTool on and names the function that turns it off again, so the
// two must stay paired by that string.
TEST_F(TileFunctions, ToolAndReservoirState) {
    run("tryToPlaceTool");
    EXPECT_EQ(world.placingTool, 1);
    EXPECT_STREQ(hostFunction("tryToPlaceTool")->closer, "endTryToPlaceTool");
    run("endTryToPlaceTool");
    EXPECT_EQ(world.placingTool, 0);
    run("setNeededReservoirContent", {12});
    EXPECT_EQ(world.neededReservoirContent, 12);
}

TEST_F(TileFunctions, MouseLeftDownIsTheLatchedButton) {
    inputState.mouseLeftDown = 1;  // held now, but not latched for this frame
    inputState.frameMouseLeftDown = 0;
    run("mouseLeftDown");
    EXPECT_EQ(context.popByte(), 0);
    inputState.frameMouseLeftDown = 1;
    run("mouseLeftDown");
    EXPECT_EQ(context.popByte(), 1);
    // Leaves no pressed button behind for whatever reads inputState afterwards.
    inputState = InputState{};
}

// Picking a tile collapses the line to a single tile: start and end both take the hovered
// position, and both indices are refreshed with them, since the line functions compare indices to
// tell whether a line exists.
TEST_F(TileFunctions, RefreshPickedTilePosition) {
    world.hoveredTile = {2, 1};
    world.lineEnd = {0, 0};
    world.lineEndTileIndex = 0;
    run("refreshPickedTilePosition");
    EXPECT_EQ(world.pickedTile.x, 2);
    EXPECT_EQ(world.pickedTile.y, 1);
    EXPECT_EQ(world.lineEnd.x, 2);
    EXPECT_EQ(world.lineEnd.y, 1);
    EXPECT_EQ(world.pickedTileIndex, at(2, 1));
    EXPECT_EQ(world.lineEndTileIndex, at(2, 1));
}

// The operands are the markers for +y, -y, -x and +x, in that order. The larger axis of the drag
// wins: (10,10) to (4,12) is -6 against 2, so -x gives 22. A tie, including no drag, falls to the
// second operand. The result goes to the picked tile, not the current one.
TEST_F(TileFunctions, ChooseMarkerFromOrientation) {
    struct Row {
        TilePoint drag, mouse;
        int32_t expected;
    };
    const Row rows[] = {
        {{10, 10}, {10, 10}, 21},  // no drag
        {{10, 10}, {4, 12}, 22},   // mostly -x
        {{10, 10}, {16, 12}, 23},  // mostly +x
        {{10, 10}, {12, 4}, 21},   // mostly -y
        {{10, 10}, {8, 16}, 20},   // mostly +y
        {{10, 10}, {14, 14}, 21},  // diagonal
    };
    world.pickedTileIndex = 5;
    for (const Row& r : rows) {
        world.dragStart = r.drag;
        world.mouse = r.mouse;
        run("chooseMarkerFromOrientation", {20, 21, 22, 23});
        EXPECT_EQ(markers[5], r.expected) << r.mouse.x << "," << r.mouse.y;
    }
}

// Gives aircraft type 1 the first three aircraft, all reset, and puts the line's start and end on
// tile (1,1). Equal positions and indices mean that no line has been drawn yet.
struct PlanePassageLine : TileWorldFixture {
    PlanePassageLine() {
        aircraftTypes[1] = {aircraft.data(), 100, 3};
        for (Aircraft& a : aircraft) a = Aircraft{};
        world.pickedTile = {1, 1};
        world.pickedTileIndex = at(1, 1);
        world.lineEnd = world.pickedTile;
        world.lineEndTileIndex = world.pickedTileIndex;
    }
};

// The limit is the longest range among the type's aircraft minus one, because the start tile
// counts: 5 gives 4, so x may run from -3 to 5. Only a clamped line writes the limit to
// neededReservoirContent.
TEST_F(PlanePassageLine, ComputeKeepsTheLineStraightAndInRange) {
    world.width = world.height = 20;  // room for long lines
    world.pickedTileIndex = world.lineEndTileIndex = 21;
    aircraft[0].range = 3;
    aircraft[1].range = 5;
    aircraft[2].range = 2;
    aircraft[3].range = 50;  // not one of type 1's three aircraft
    struct Row {
        TilePoint hovered;
        TilePoint end;
        int32_t needed;
    };
    // Row order matters, because the line end carries over. The hovered (9,2) gives (5,1) only
    // because the row before left a line along x; from the bare start, (3,3) moves nothing.
    const Row rows[] = {
        {{3, 1}, {3, 1}, -1},   // along x within the limit of 4
        {{9, 1}, {5, 1}, 4},    // clamped to 4 beyond the start
        {{9, 2}, {5, 1}, 4},    // off the axis: the end follows the hovered x, clamped again
        {{1, 1}, {1, 1}, -1},   // back on the start
        {{3, 3}, {1, 1}, -1},   // off the axis with no line yet: nothing moves
        {{-7, 1}, {-3, 1}, 4},  // clamped toward -x
        {{1, 13}, {1, 5}, 4},   // along y
        {{4, 13}, {1, 5}, 4},   // off the axis after moving along y: the end's y follows, clamped
        {{5, 1}, {5, 1}, -1},   // exactly at the limit
        {{6, 1}, {5, 1}, 4},   {{-3, 1}, {-3, 1}, -1}, {{-4, 1}, {-3, 1}, 4},
        {{1, 5}, {1, 5}, -1},  {{1, -3}, {1, -3}, -1}, {{1, -4}, {1, -3}, 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "hovered " << r.hovered.x << "," << r.hovered.y);
        // The value -1 marks the field as untouched, so a row expecting -1 proves that no clamping
        // took place.
        world.neededReservoirContent = -1;
        world.hoveredTile = r.hovered;
        run("computePlanePassageLine", {1});
        EXPECT_EQ(world.lineEnd.x, r.end.x);
        EXPECT_EQ(world.lineEnd.y, r.end.y);
        EXPECT_EQ(world.neededReservoirContent, r.needed);
    }
}

// The tile game may leave the end off both axes; then x is clamped first, and y only when x
// was within the limit.
TEST_F(PlanePassageLine, ComputeClampsXBeforeY) {
    world.width = world.height = 20;
    world.pickedTileIndex = 21;
    aircraft[0].range = 5;  // limit 4
    struct Row {
        TilePoint end;
        bool endMoved;  // the end's index differs from the start's, so it follows the hovered x
        TilePoint hovered, expected;
        int32_t needed;
    };
    // With end (9,9), x is cut to 5 and y stays 9. With end (5,9), x is exactly at the limit, so y
    // is cut to 5. When the end has moved, x first becomes the hovered 3, which is within the
    // limit, and then y is cut.
    const Row rows[] = {
        {{9, 9}, false, {3, 3}, {5, 9}, 4},   {{-9, -9}, false, {3, 3}, {-3, -9}, 4},
        {{5, 9}, false, {3, 3}, {5, 5}, 4},   {{3, 9}, false, {2, 2}, {3, 5}, 4},
        {{9, 9}, true, {3, 3}, {3, 5}, 4},    {{5, 5}, false, {3, 3}, {5, 5}, -1},
        {{2, -7}, false, {3, 3}, {2, -3}, 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "end " << r.end.x << "," << r.end.y);
        world.lineEnd = r.end;
        // Index 0 differs from the start's 21, which is what makes the function treat the line as
        // already drawn.
        world.lineEndTileIndex = r.endMoved ? 0 : world.pickedTileIndex;
        world.hoveredTile = r.hovered;
        world.neededReservoirContent = -1;
        run("computePlanePassageLine", {1});
        EXPECT_EQ(world.lineEnd.x, r.expected.x);
        EXPECT_EQ(world.lineEnd.y, r.expected.y);
        EXPECT_EQ(world.neededReservoirContent, r.needed);
    }
}

// With no aircraft the limit is 0, not -1, so the end is pulled back to the start. The end's index
// still takes the hovered tile, (3,1), and so differs from the clamped position.
TEST_F(PlanePassageLine, ComputeWithoutAircraftLimitsToTheStart) {
    aircraftTypes[0] = {aircraft.data(), 1, 0};
    world.hoveredTile = {3, 1};
    run("computePlanePassageLine", {0});
    EXPECT_EQ(world.lineEnd.x, 1);
    EXPECT_EQ(world.neededReservoirContent, 0);
    EXPECT_EQ(world.lineEndTileIndex, at(3, 1));
}

TEST_F(PlanePassageLine, ConfirmSendsTheFirstFreeAircraftThatReaches) {
    aircraft[0] = {{7, 7}, 0, {}, {}, {}, {}, 0, 2, 0};  // too short for 3 tiles
    aircraft[1] = {{7, 7}, 1, {}, {}, {}, {}, 0, 9, 0};  // in flight
    // The line from (1,1) to (3,1) covers three tiles counting both ends, so a range of exactly 3
    // is enough.
    aircraft[2] = {{7, 7}, 0, {}, {}, {}, {}, 0, 3, 0};
    world.neededReservoirContent = 8;
    world.lineEnd = {3, 1};
    run("confirmPlanePassageLine", {1});
    EXPECT_EQ(world.neededReservoirContent, 0);
    EXPECT_EQ(aircraft[0].inFlight, 0);
    const Aircraft& a = aircraft[2];
    EXPECT_EQ(a.inFlight, 1);
    EXPECT_EQ(a.lineLength, 3u);
    // The aircraft enters one tile outside the grid, in the line's row, on the side that makes it
    // reach the start before the end.
    EXPECT_EQ(a.entryTile.x, -1);
    EXPECT_EQ(a.entryTile.y, 1);
    EXPECT_EQ(a.position.x, -1);
    EXPECT_EQ(a.position.y, 1);
    EXPECT_EQ(a.direction.x, 1);
    EXPECT_EQ(a.direction.y, 0);
    EXPECT_EQ(a.lineStart.x, 1);
    EXPECT_EQ(a.lineStart.y, 1);

    run("confirmPlanePassageLine", {1});  // nobody left who reaches: nothing happens
    EXPECT_EQ(aircraft[0].inFlight, 0);
}

// The entry lies just outside the edge behind the start, and the direction points from start to
// end: an end at x 0 enters at column w and flies toward -x. For a one-tile line the larger drag
// axis decides, and no drag at all enters from the bottom.
TEST_F(PlanePassageLine, ConfirmChoosesTheEntrySide) {
    struct Row {
        TilePoint end;
        TilePoint drag, mouse;
        TilePoint entry, direction;
    };
    const int32_t w = int32_t(kWidth), h = int32_t(kHeight);
    const Row rows[] = {
        {{3, 1}, {}, {}, {-1, 1}, {1, 0}},
        {{0, 1}, {}, {}, {w, 1}, {-1, 0}},
        {{1, 2}, {}, {}, {1, -1}, {0, 1}},
        {{1, 0}, {}, {}, {1, h}, {0, -1}},
        {{2, 2}, {}, {}, {5, 6}, {0, 0}},  // diagonal: the entry stays, the direction is cleared
        // a single tile: the drag decides
        {{1, 1}, {50, 50}, {60, 52}, {-1, 1}, {1, 0}},
        {{1, 1}, {50, 50}, {40, 52}, {w, 1}, {-1, 0}},
        {{1, 1}, {50, 50}, {52, 60}, {1, -1}, {0, 1}},
        {{1, 1}, {50, 50}, {52, 40}, {1, h}, {0, -1}},
        {{1, 1}, {50, 50}, {50, 50}, {1, h}, {0, -1}},
    };
    aircraftTypes[0] = {aircraft.data(), 1, 1};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "end " << r.end.x << "," << r.end.y << " mouse " << r.mouse.x << ","
                                        << r.mouse.y);
        // Resetting is needed on every row: the previous confirm left this only aircraft in
        // flight, and it would not be chosen again.
        aircraft[0] = Aircraft{};
        aircraft[0].range = 10;
        // Recognisable starting values show what the diagonal row leaves alone: the entry stays
        // (5,6) and is still copied to the position, while the direction (3,3) is cleared.
        aircraft[0].entryTile = {5, 6};
        aircraft[0].direction = {3, 3};
        world.lineEnd = r.end;
        world.dragStart = r.drag;
        world.mouse = r.mouse;
        run("confirmPlanePassageLine", {0});
        EXPECT_EQ(aircraft[0].entryTile.x, r.entry.x);
        EXPECT_EQ(aircraft[0].entryTile.y, r.entry.y);
        EXPECT_EQ(aircraft[0].position.x, r.entry.x);
        EXPECT_EQ(aircraft[0].position.y, r.entry.y);
        EXPECT_EQ(aircraft[0].direction.x, r.direction.x);
        EXPECT_EQ(aircraft[0].direction.y, r.direction.y);
    }
}

}  // namespace
