/*
 * Runs host functions on a small tile world and checks what they leave in the world, the game
 * state and the script stack. Functions that last several frames come in two parts: the first sets
 * things up, and the coroutine part then runs again and again until it leaves a step other than 0.
 * Values that a function must remember between runs can lie on the stack, so the tests check the
 * stack length as well as the result. The first part has to run before its coroutine part.
 */
#include <cmath>

#include "tilegame_script/tile_world_fixture.h"

namespace {

using ScriptFlow = TileWorldFixture;

// Raw bits of a float, for operands that a function reads as a float; operands read as whole
// numbers are passed as they are.
uint32_t bits(float f) {
    return bitsFromFloat(f);
}

// Runs a coroutine part until it stops asking to run again, at most maxRuns times (a part that
// never ends is then reported, not checked against rows it does not have); returns the runs.
template <typename Check>
int runCoroutine(TileWorldFixture& t, const char* name, std::initializer_list<uint32_t> values, int maxRuns,
                 Check check) {
    int runs = 0;
    do {
        // Set again before each run, because a part that wants another run leaves 0 here.
        t.context.step = 1;
        t.run(name, values, true);
        // The count passed starts at 1, so checks that index an array use k - 1.
        check(++runs);
    } while (t.context.step == 0 && runs < maxRuns);
    EXPECT_NE(t.context.step, 0) << name << " still runs after " << runs << " runs";
    return runs;
}

TEST_F(ScriptFlow, WaitDuringFramesCountsDown) {
    struct Row {
        int32_t n;
        int runs;
    };
    // A count of 3 takes 3 runs. Zero and negative counts still take one run, and the smallest int
    // must not wrap round to a huge positive count.
    for (Row r : {Row{3, 3}, Row{1, 1}, Row{0, 1}, Row{-5, 1}, Row{int32_t(0x80000000u), 1}}) {
        context.stackLength = 0;
        context.pushByte(0xAB);
        run("waitDuringFrames", {uint32_t(r.n)});
        // The marker byte and the four bytes of the count.
        EXPECT_EQ(context.stackLength, 5u);
        int runs = runCoroutine(*this, "waitDuringFrames", {}, 100, [&](int k) {
            // Only the runs before the last keep the count on the stack; the last one takes it off
            // and leaves the marker.
            if (k < r.runs) {
                EXPECT_EQ(context.stackLength, 5u);
            }
        });
        EXPECT_EQ(runs, r.runs) << r.n;
        EXPECT_EQ(context.stackLength, 1u);
    }
}

TEST_F(ScriptFlow, MoveSpriteEasesToItsEnd) {
    struct Row {
        int32_t easing;
        int32_t n;
        std::vector<float> xs;
    };
    // The sprite goes from x = 0 to x = 8. With t = run / n, easing 2 gives t * t, easing 3 gives
    // 1 - (1 - t) * (1 - t), easing 1 gives t * t * (3 - 2 * t), and 0 and 7 give t itself. Run 1
    // of 4 with easing 2 is thus 8 * 1/16 = 0.5. Lengths of 1 and 0 both arrive in a single run.
    const Row rows[] = {
        {2, 4, {0.5f, 2, 4.5f, 8}},
        {1, 4, {8 * 0.15625f, 4, 8 * 0.84375f, 8}},
        {3, 4, {8 * 0.4375f, 6, 8 * 0.9375f, 8}},
        {0, 4, {2, 4, 6, 8}},
        {7, 2, {4, 8}},
        {2, 1, {8}},
        {2, 0, {8}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "easing " << r.easing << " over " << r.n);
        context.stackLength = 0;
        context.pushByte(0xAB);
        sprites[2].counter = 9;  // left by the sprite's previous motion
        // In order: sprite, kind, texture, two parameters, start x and y, end x and y, frames,
        // easing. The positions are whole numbers, not float bits as for the camera.
        const std::initializer_list<uint32_t> ops = {
            2, uint32_t(-9), 5, 11, 12, 0, 3, 8, 3, uint32_t(r.n), uint32_t(r.easing)};
        run("moveSprite", ops);
        const ScriptSprite& s = sprites[2];
        EXPECT_EQ(s.kind, -9);
        EXPECT_EQ(s.texture, &textures[5]);
        EXPECT_EQ(s.parameters[0], 11);
        EXPECT_EQ(s.parameters[1], 12);
        EXPECT_EQ(s.counter, 0);
        // The first part already puts the sprite at its start, before any step of the motion.
        EXPECT_FLOAT_EQ(s.position.x, 0);
        EXPECT_FLOAT_EQ(s.position.y, 3);
        std::vector<float> xs;
        runCoroutine(*this, "moveSprite", ops, 100, [&](int) {
            xs.push_back(s.position.x);
            EXPECT_FLOAT_EQ(s.position.y, 3);
        });
        ASSERT_EQ(xs.size(), r.xs.size());
        for (size_t i = 0; i < xs.size(); i++) EXPECT_FLOAT_EQ(xs[i], r.xs[i]) << "run " << i + 1;
        EXPECT_EQ(stackBytes(context), std::vector<uint8_t>{0xAB});
    }
}

// The operands give only the end. The start has to be remembered, because each position is worked
// out from it while the camera itself moves away.
TEST_F(ScriptFlow, MoveCameraKeepsItsStartOnTheStack) {
    world.cameraTarget = {2, 4, 0};
    world.cameraZoom = 1;
    // End x, end y and end zoom as float bits, then the number of frames.
    const std::initializer_list<uint32_t> ops = {bits(12), bits(-6), bits(3), 4};
    run("moveCamera", ops);
    ASSERT_EQ(context.stackLength, 16u);
    // Popping reverses the order of pushing: zoom, y, x and then the frame count, which lies
    // deepest.
    EXPECT_EQ(context.popU32(), bits(1));
    EXPECT_EQ(context.popU32(), bits(4));
    EXPECT_EQ(context.popU32(), bits(2));
    EXPECT_EQ(popS32(), 4);
    // The checks above emptied the stack, so the first part runs again to give the coroutine part
    // its four values.
    run("moveCamera", ops);

    const float s[] = {0.15625f, 0.5f, 0.84375f, 1};  // smoothstep of 1/4, 2/4, 3/4 and the end
    // The limit of 4 runs keeps k - 1 inside s. Run 1 gives x = 2 + 10 * 0.15625 = 3.5625; run 4
    // lands on the end and takes all 16 bytes off the stack.
    int runs = runCoroutine(*this, "moveCamera", ops, 4, [&](int k) {
        EXPECT_EQ(context.stackLength, k < 4 ? 16u : 0u);
        EXPECT_FLOAT_EQ(world.cameraTarget.x, 2 + 10 * s[k - 1]);
        EXPECT_FLOAT_EQ(world.cameraTarget.y, 4 - 10 * s[k - 1]);
        EXPECT_FLOAT_EQ(world.cameraZoom, 1 + 2 * s[k - 1]);
        EXPECT_EQ(world.cameraZoomShown, world.cameraZoom);
        EXPECT_EQ(world.cameraTarget.z, 0);
        EXPECT_EQ(world.cameraEye.x, world.cameraTarget.x);
        EXPECT_EQ(world.cameraEye.y, world.cameraTarget.y);
        EXPECT_EQ(world.cameraEye.z, 22);
    });
    EXPECT_EQ(runs, 4);
}

TEST_F(ScriptFlow, MoveCameraToInitialStateHalvesThenArrives) {
    world.initialCameraTarget = {10, 20};
    world.initialCameraZoom = 5;
    world.cameraTarget = {0, 0, 3};
    world.cameraZoom = 1;
    run("moveCameraToInitialState", {3});
    // Not three equal steps: the first run goes halfway, the second arrives and the third stays
    // there. The target's height of 3 is gone after the first run.
    const float xs[] = {5, 10, 10}, ys[] = {10, 20, 20}, zooms[] = {3, 5, 5};
    // No operands here: the count comes from the stack and the destination from the world.
    int runs = runCoroutine(*this, "moveCameraToInitialState", {}, 3, [&](int k) {
        EXPECT_FLOAT_EQ(world.cameraTarget.x, xs[k - 1]);
        EXPECT_FLOAT_EQ(world.cameraTarget.y, ys[k - 1]);
        EXPECT_EQ(world.cameraTarget.z, 0);
        EXPECT_FLOAT_EQ(world.cameraZoom, zooms[k - 1]);
        EXPECT_EQ(world.cameraZoomShown, world.cameraZoom);
        EXPECT_FLOAT_EQ(world.cameraEye.z, 22);
    });
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(context.stackLength, 0u);
}

// Both ways of setting the camera move the eye along with the target and update the shown zoom at
// once, with no coroutine part.
TEST_F(ScriptFlow, SetCamera) {
    run("setCamera", {bits(1.5f), bits(-2), bits(0.25f)});
    EXPECT_EQ(world.cameraTarget.x, 1.5f);
    EXPECT_EQ(world.cameraTarget.y, -2);
    EXPECT_EQ(world.cameraEye.x, 1.5f);
    EXPECT_EQ(world.cameraEye.y, -2);
    EXPECT_EQ(world.cameraEye.z, 22);
    EXPECT_EQ(world.cameraZoom, 0.25f);
    EXPECT_EQ(world.cameraZoomShown, 0.25f);
    world.initialCameraTarget = {7, 8};
    world.initialCameraZoom = 2;
    run("setCameraToInitialState");
    EXPECT_EQ(world.cameraTarget.x, 7);
    EXPECT_EQ(world.cameraEye.y, 8);
    EXPECT_EQ(world.cameraEye.z, 22);
    EXPECT_EQ(world.cameraZoomShown, 2);
}

TEST_F(ScriptFlow, LevelStatesAndTheirWait) {
    struct Row {
        const char* name;
        std::initializer_list<uint32_t> operands;
        uint32_t state;
        uint32_t value;  // the second level value, 33 before
    };
    // Only resetMap clears the second level value; the other two must leave the 33.
    const Row rows[] = {{"tutorial", {6}, 10, 33}, {"levelStartScreen", {}, 9, 33}, {"resetMap", {}, 8, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        game.levelStateValue = 33;
        run(r.name, r.operands);
        EXPECT_EQ(game.levelState, r.state);
        EXPECT_EQ(game.levelStateValue, r.value);
        // The wait asks for another run, with step 0, until the level state is 11; in that state
        // it leaves the step at 1.
        context.step = 1;
        run(r.name, {}, true);
        EXPECT_EQ(context.step, 0);
        game.levelState = 11;
        context.step = 1;
        run(r.name, {}, true);
        EXPECT_EQ(context.step, 1);
        EXPECT_EQ(context.stackLength, 0u);
    }
    // Checked after the loop, so it also shows that the later functions leave the index alone.
    EXPECT_EQ(game.tutorialIndex, 6);
}

TEST_F(ScriptFlow, StartPositionsPausesAndLocks) {
    // A value other than 0 or 1 still counts as active: 5 toggles to 0, and 0 then toggles to 1.
    startPositions[1].active = 5;
    run("toggleStartPosition", {1});
    EXPECT_EQ(startPositions[1].active, 0);
    run("toggleStartPosition", {1});
    EXPECT_EQ(startPositions[1].active, 1);
    run("deactivateStartPosition", {1});
    EXPECT_EQ(startPositions[1].active, 0);
    run("activateStartPosition", {2});
    EXPECT_EQ(startPositions[2].active, 1);

    run("pauseLevel");
    run("lockPlayerInput");
    EXPECT_EQ(world.pauseCount, 1u);
    // Pausing takes an input lock of its own, so a pause and a lock make 2. Ending the pause gives
    // back only that one, and input stays locked until unlockPlayerInput.
    EXPECT_EQ(world.inputLockCount, 2u);
    run("endPauseLevel");
    EXPECT_EQ(world.pauseCount, 0u);
    EXPECT_EQ(world.inputLockCount, 1u);
    run("unlockPlayerInput");
    EXPECT_EQ(world.inputLockCount, 0u);

    // Any non-zero flag reads as true to the operations that test the pushed byte.
    for (uint8_t active : {0, 1, 2, 0x80, 0xFF}) {
        game.tutorialsActive = active;
        run("areTutorialsActive");
        ASSERT_EQ(context.stackLength, 1u);
        EXPECT_EQ(context.popByte() != 0, active != 0) << int(active);
    }
}

TEST_F(ScriptFlow, GlobalFlagsOnlyWhileTheSwitchIsOn) {
    globalFlags = {0, 1, -1, 7};
    game.globalFlags = globalFlags.data();
    struct Row {
        uint32_t sw;
        uint32_t flag;
        uint8_t expected;
    };
    // Only flags above 0 read as true: -1 gives 0 and 7 gives 1. With the switch at 0 even a set
    // flag reads as 0.
    const Row rows[] = {{1, 0, 0}, {1, 1, 1}, {1, 2, 0}, {1, 3, 1}, {0, 1, 0}, {0, 3, 0}};
    for (const Row& r : rows) {
        game.globalFlagSwitch = r.sw;
        run("globalBool", {r.flag});
        EXPECT_EQ(context.popByte(), r.expected) << "switch " << r.sw << " flag " << r.flag;
    }
    // With the switch off the write is dropped, and flag 0 keeps its 0.
    game.globalFlagSwitch = 0;
    run("setGlobalBool", {0, 9});
    EXPECT_EQ(globalFlags[0], 0);
    // A switch of 2 works as well as 1, and the value is stored as given, 9 and not 1.
    game.globalFlagSwitch = 2;
    run("setGlobalBool", {0, 9});
    EXPECT_EQ(globalFlags[0], 9);
}

}  // namespace
