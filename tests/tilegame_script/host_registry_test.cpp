/*
 * Checks the table of host functions that scripts call: its names in order, the links from a
 * function to its coroutine part and its closer, and the entries that share one implementation.
 * The tests only read the table, so they need no world and can run in any order. Entries are found
 * by name through the shared helpers, which report a failure and return null for an unknown name.
 * Position is checked only by the first test; the others would still hold if the table were
 * reordered.
 */
#include <set>
#include <string>

#include "tilegame_script/script_test_support.h"

namespace {

// Compares name and position together, so an entry that is renamed, added or moved fails here with
// its index. One entry out of place shifts those after it, so the first index reported is the one
// to look at.
TEST(HostRegistry, NamesAndOrder) {
    // The array takes its size from the registry's own count. Too many names do not compile; too
    // few leave null pointers at the end, which EXPECT_STREQ reports as different from a real
    // name.
    const char* expected[kHostFunctionCount] = {"tryToPlaceTool",
                                                "endTryToPlaceTool",
                                                "setNeededReservoirContent",
                                                "mouseLeftDown",
                                                "computePlanePassageLine",
                                                "confirmPlanePassageLine",
                                                "isTileObstacle",
                                                "setObstacleAtCoordinates",
                                                "chooseMarkerFromOrientation",
                                                "tileHasBonhommeModifiers",
                                                "removeBonhommeModifierFromTile",
                                                "addBonhommeModifierToTile",
                                                "replaceBonhommeModifierOnTile",
                                                "removeFireModifierFromTile",
                                                "addFireModifierToTile",
                                                "replaceFireModifierOnTile",
                                                "markerOnCurrentTileIs",
                                                "refreshPickedTilePosition",
                                                "isTileOfType",
                                                "setMarkerOnCurrentTile",
                                                "getPopulationOnNeighbourTile",
                                                "waitDuringFrames",
                                                "moveSprite",
                                                "activateStartPosition",
                                                "deactivateStartPosition",
                                                "toggleStartPosition",
                                                "tutorial",
                                                "levelStartScreen",
                                                "moveCamera",
                                                "setCamera",
                                                "setCameraToInitialState",
                                                "moveCameraToInitialState",
                                                "resetMap",
                                                "pauseLevel",
                                                "endPauseLevel",
                                                "areTutorialsActive",
                                                "globalBool",
                                                "setGlobalBool",
                                                "lockPlayerInput",
                                                "unlockPlayerInput",
                                                "setDirection",
                                                "setPosition",
                                                "setFrameCountOnTile",
                                                "getFrameCountOnTile",
                                                "setFirePropagationSpeed",
                                                "setTemperature",
                                                "increaseTemperature",
                                                "decreaseTemperature",
                                                "getTemperature",
                                                "dryTemperature",
                                                "fireTemperature",
                                                "dryingSpeed",
                                                "firePropagationSpeed",
                                                "neighbourTileTemperature",
                                                "setNeighbourTileTemperature",
                                                "hardCodedDefaultFirePropagation",
                                                "setTileBurnt",
                                                "drawSpriteOnTile",
                                                "drawSpriteOnTileFromMouseDirection",
                                                "drawPlaneLineMouseDirection",
                                                "drawAircraftTypeUI",
                                                "drawWorkerUI",
                                                "coroutinewaitDuringFrames",
                                                "coroutine_moveSprite",
                                                "coroutine_waitForLevelState",
                                                "coroutine_moveCamera",
                                                "coroutine_moveCameraToInitialState"};
    for (uint32_t i = 0; i < kHostFunctionCount; i++) {
        EXPECT_STREQ(hostFunctionRegistry[i].name, expected[i]) << i;
        // Each host function needs an implementation, unlike the script operations, whose last
        // entry has none.
        EXPECT_NE(hostFunctionRegistry[i].function, nullptr) << expected[i];
    }
}

// Works in both directions: a listed function must have exactly the links of its row, and a
// function without a row must have none. A new function with a coroutine part or a closer
// therefore needs a row here.
TEST(HostRegistry, CoroutinePartsAndClosers) {
    struct Row {
        const char* name;
        const char* coroutine;  // registered under a name of its own, or null
        // Name of the function that ends what this one starts, or null.
        const char* closer;
    };
    // The functions tutorial, levelStartScreen and resetMap share one coroutine part, since each
    // only has to wait for the level state to change. No row has both a coroutine part and a
    // closer.
    const Row rows[] = {
        {"tryToPlaceTool", nullptr, "endTryToPlaceTool"},
        {"waitDuringFrames", "coroutinewaitDuringFrames", nullptr},
        {"moveSprite", "coroutine_moveSprite", nullptr},
        {"tutorial", "coroutine_waitForLevelState", nullptr},
        {"levelStartScreen", "coroutine_waitForLevelState", nullptr},
        {"moveCamera", "coroutine_moveCamera", nullptr},
        {"moveCameraToInitialState", "coroutine_moveCameraToInitialState", nullptr},
        {"resetMap", "coroutine_waitForLevelState", nullptr},
        {"pauseLevel", nullptr, "endPauseLevel"},
        {"lockPlayerInput", nullptr, "unlockPlayerInput"},
    };
    // Names that have a row, kept for the sweep over the whole table below.
    std::set<std::string> listed;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        listed.insert(r.name);
        const HostFunction* f = hostFunction(r.name);
        // An ASSERT, since the lines below dereference f.
        ASSERT_NE(f, nullptr);
        if (r.coroutine) {
            // The link is a function pointer, not a name, so it is compared with the pointer
            // registered under the coroutine's own name.
            EXPECT_EQ(f->coroutine, hostFunction(r.coroutine)->function);
        } else {
            EXPECT_EQ(f->coroutine, nullptr);
        }
        // EXPECT_STREQ takes two null pointers as equal, so this line also covers the rows without
        // a closer.
        EXPECT_STREQ(f->closer, r.closer);
        if (r.closer) {
            // EXPECT_EQ on char pointers compares addresses, so equal letters stored elsewhere do
            // not pass.
            EXPECT_EQ(f->closer, hostFunction(r.closer)->name);  // the name's own text
        }
    }
    for (const HostFunction& f : hostFunctionRegistry) {
        if (listed.count(f.name)) continue;
        EXPECT_EQ(f.coroutine, nullptr) << f.name;
        EXPECT_EQ(f.closer, nullptr) << f.name;
    }
}

// Compares function pointers, which proves that the entries run the same code and not merely code
// with the same effect.
TEST(HostRegistry, SharedBehaviours) {
    // The first part of a wait only pushes its frame count; the coroutine part then finds the
    // count on the stack and works it down run by run.
    EXPECT_EQ(hostFunction("waitDuringFrames")->function, scriptOp("pushS32ToStack"));
    EXPECT_EQ(hostFunction("moveCameraToInitialState")->function, scriptOp("pushS32ToStack"));
    // Two names for one implementation: a change made for one of them changes the other too.
    EXPECT_EQ(hostFunction("firePropagationSpeed")->function, hostFunction("dryingSpeed")->function);
}

}  // namespace
