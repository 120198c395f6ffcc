// The scene camera, the ending's boat, hands and camera as the water catches the boat, and the
// screen buttons' clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "engine/window_proc.h"
#include "game/game.h"
#include "tests/game/game_test_support.h"

namespace {

using namespace game_test;

// Once the water has caught the boat, the camera closes in as the field of view narrows from 50
// to 40: along a smoothstep the eye goes from 11 above the river, 6 before it, to 3 above and 5
// before the boat, and looks at a point 1 beyond the boat instead of along its offset.
TEST(Camera, TheEndingClosesInOnTheBoatAsTheViewNarrows) {
    const struct Row {
        float fieldOfView;
        Vector3 eye, focus;
    } rows[] = {
        {50, {10, -6, 11}, {10, -5, 10}},
        {47.5f, {10, -5.375f, 9.75f}, {10, -3.59375f, 8.4421875f}},
        {45, {10, -4, 7}, {10, -0.5f, 5.015f}},
        {40, {10, -2, 3}, {10, 4, 0.03f}},
    };
    for (const Row& row : rows) {
        Game& g = fresh(kStateCaught);
        g.fieldOfView = row.fieldOfView;
        const Vector3 target(10, 3, 0.03f);
        g.updateCamera(&target);
        const std::string what = "field of view " + std::to_string(row.fieldOfView);
        expectNear(g.cameraEye, row.eye, what + ", eye");
        expectNear(g.cameraFocus, row.focus, what + ", focus");
        Matrix4 view;
        Matrix4::lookAt(view, row.eye, row.focus, Vector3(0, 0, 1));
        for (int k = 0; k < 16; k++) EXPECT_NEAR(g.sceneCamera.view[k], view[k], 1e-4f) << what << ", view " << k;
        EXPECT_EQ(g.water.transform.position.x, -40.0f) << what;
    }
}

// The ending: at the first caught step twenty hands stand in a row 0.1 apart from 1 left of the
// boat, 0.5 before it. From the next step the boat rocks, first one way, along a smoothstep swing
// of 10.5 s (20 turns of dt a step) with an amplitude growing by 0.1 a step up to 30; then it
// sinks by 0.02 a step until it is 2.5 down, which pauses the game at the 426th caught step.
// The hands bob up from where they start to the water line and then between it and 0.5 below,
// and swing between -45 and 45 degrees along a smoothstep, turning back at the end of a swing.
// The view narrows by 0.1 a step from 50 to 40. Resumed from the pause, the ending is over at once.
TEST(Camera, TheEndingRocksAndSinksTheBoatAmongWavingHands) {
    Game& g = fresh(kStatePlaying);
    g.playerPosition = Vector3(3, 4, 0.03f);
    g.state = kStateCaught;
    g.waterAltitude = 60;
    g.boatRockClock = 0;
    steps(g, 1);
    const Vector3 boat = g.boat.transform.position;
    for (uint32_t i = 0; i < kHandCount; i++) {
        expectNear(g.hands[i].transform.position, boat + Vector3(-1 + 0.1f * float(i), -0.5f, 0),
                   "hand " + std::to_string(i));
    }
    EXPECT_EQ(g.boatRockDirection, -1);
    EXPECT_FLOAT_EQ(g.fieldOfView, 49.9f);

    // A swing a quarter through, and one ending.
    g.handSwingDirections[0] = g.handSwingDirections[1] = 1;
    g.handSwingPhases[0] = 0.25f - kFixedStep;
    g.handSwingPhases[1] = 0.99f;
    float bobTop[kHandCount], bobBottom[kHandCount], bobStep = 0;
    bool turnedDown[kHandCount] = {};
    for (uint32_t i = 0; i < kHandCount; i++) {
        bobTop[i] = g.handBobOffsets[i];
        bobBottom[i] = 1;
    }
    int caughtSteps = 1;
    while (g.state == kStateCaught && caughtSteps < 1000) {
        float before[kHandCount];
        std::copy(std::begin(g.handBobOffsets), std::end(g.handBobOffsets), before);
        steps(g, 1);
        caughtSteps++;
        for (uint32_t i = 0; i < kHandCount; i++) {
            bobStep = std::max(bobStep, std::fabs(g.handBobOffsets[i] - before[i]));
            bobTop[i] = std::max(bobTop[i], g.handBobOffsets[i]);
            if (turnedDown[i]) bobBottom[i] = std::min(bobBottom[i], g.handBobOffsets[i]);
            turnedDown[i] = turnedDown[i] || g.handBobDirections[i] == -1;
            EXPECT_LE(std::fabs(g.handAngles[i]), 45.0f);
        }
        if (caughtSteps == 2) {
            EXPECT_NEAR(g.handAngles[0], -30.9375f, 1e-3f);  // 90 x smoothstep(0.25) - 45
            EXPECT_NEAR(g.handAngles[1], 45, 1e-2f);
            EXPECT_EQ(g.handSwingDirections[1], -1);
            EXPECT_EQ(g.handSwingPhases[1], 0);
        }
        if (caughtSteps == 11) {
            // Ten steps rocking: amplitude 1, 3.2 s into the first swing.
            EXPECT_NEAR(g.boatRockAmplitude, 1, 1e-4f);
            EXPECT_NEAR(g.boatRockAngle, 0.555945f, 1e-4f);
        }
        if (caughtSteps == 34) {
            // The swing turned at 10.5 s, the 17th turn of step 33: three turns into the next.
            EXPECT_EQ(g.boatRockDirection, 1);
            EXPECT_NEAR(g.boatRockClock, 3 * kFixedStep, 1e-4f);
        }
        if (caughtSteps == 301) {
            EXPECT_EQ(g.boatSinkDepth, 0);
        }
        if (caughtSteps == 351) {
            EXPECT_NEAR(g.boatSinkDepth, -1, 0.02f);
        }
    }
    EXPECT_EQ(g.state, kStatePaused);
    EXPECT_EQ(caughtSteps, 426);
    EXPECT_EQ(g.boatRockAmplitude, 30);
    EXPECT_LE(g.fieldOfView, 40.0f);
    EXPECT_GT(g.fieldOfView, 39.8f);
    EXPECT_LE(bobStep, 0.0199f + 1e-6f);
    for (uint32_t i = 0; i < kHandCount; i++) {
        ASSERT_TRUE(turnedDown[i]) << "hand " << i;
        EXPECT_LT(bobTop[i], 0.02f) << "hand " << i;
        EXPECT_GT(bobBottom[i], -0.52f) << "hand " << i;
        EXPECT_LT(bobBottom[i], -0.48f) << "hand " << i;
    }

    keys.escape = true;
    g.updateWith(0.001f, pollKeys);
    EXPECT_EQ(g.state, kStateCaught);
    keys.escape = false;
    g.updateWith(0.02f, pollKeys);
    EXPECT_EQ(g.state, kStatePaused);
}

// The ending's first step draws each hand's bob speed ((r mod 100) / 100 + 1) x 0.01, bob offset
// (r mod 100) / 100 - 2, swing direction (1 for an odd r), swing angle and swing phase
// (r mod 10) / 10, in that order.
TEST(Camera, TheEndingDrawsEachHandsBobAndSwing) {
    // Draws mod 100 for hand 0, -1 where any will do, and what they give.
    const struct Row {
        int speedDraw, offsetDraw, directionDraw, phaseDraw;
        float speed, offset, direction, phase;
    } rows[] = {
        {50, -1, 1, 37, 0.015f, 0, 1, 0.7f},
        {0, 99, 2, -1, 0.01f, -1.01f, -1, 0},
    };
    for (const Row& row : rows) {
        Game& g = fresh(kStatePlaying);
        g.state = kStateCaught;
        g.waterAltitude = 60;
        g.randomState = stateDrawing({row.speedDraw, row.offsetDraw, row.directionDraw, -1, row.phaseDraw});
        steps(g, 1);
        EXPECT_FLOAT_EQ(g.handBobSpeeds[0], row.speed);
        if (row.offsetDraw >= 0) {
            EXPECT_FLOAT_EQ(g.handBobOffsets[0], row.offset);
        }
        EXPECT_EQ(g.handSwingDirections[0], row.direction);
        if (row.phaseDraw >= 0) {
            EXPECT_FLOAT_EQ(g.handSwingPhases[0], row.phase);
        }
        EXPECT_EQ(g.handBobDirections[0], 1);
    }
}

TEST(Buttons, ClickIsAReleaseAfterAPressInside) {
    Game& g = game();
    g.resize(1920, 1080);
    struct Step {
        int32_t x, y;
        bool down;
        uint32_t state;
        bool clicked;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"press and release inside",
         {{800, 500, false, 1, false}, {800, 500, true, 3, false}, {800, 500, false, 1, true}}},
        {"press outside, move in, release",
         {{10, 10, true, 0, false}, {800, 500, true, 2, false}, {800, 500, false, 1, false}}},
        {"press inside, leave and come back",
         {{800, 500, false, 1, false},
          {800, 500, true, 3, false},
          {10, 10, true, 0, false},
          {800, 500, true, 2, false},
          {800, 500, false, 1, false}}},
        {"edges",
         {{772, 450, false, 1, false},
          {1146, 554, false, 1, false},
          {1147, 450, false, 0, false},
          {772, 555, false, 0, false},
          {771, 450, false, 0, false},
          {772, 449, false, 0, false}}},
    };
    for (const Case& c : cases) {
        UiButton button = g.playButton;
        button.state = kButtonIdle;
        for (const Step& s : c.steps) {
            inputState.frameMouseX = s.x;
            inputState.frameMouseY = s.y;
            inputState.frameMouseLeftDown = s.down;
            EXPECT_EQ(g.isButtonClicked(&button), s.clicked) << c.name << " at " << s.x << "," << s.y;
            EXPECT_EQ(button.state, s.state) << c.name << " at " << s.x << "," << s.y;
        }
    }
    UiButton disabled = g.playButton;
    disabled.state = kButtonDisabled;
    for (bool down : {false, true, false}) {
        inputState.frameMouseX = 800;
        inputState.frameMouseY = down ? 500 : 10;
        inputState.frameMouseLeftDown = down;
        EXPECT_FALSE(g.isButtonClicked(&disabled));
        EXPECT_EQ(disabled.state, kButtonDisabled);
    }
}

}  // namespace
