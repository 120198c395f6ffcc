// A frame in every state, the score line and the best score, the bonus people flying to the
// counter, the water and its reflection, and the letterbox and font a resize leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/game.h"
#include "support/recording_renderer.h"
#include "tests/game/game_test_support.h"

namespace {

using namespace game_test;

TEST(Render, DrawsEveryStateAndKeepsTheBestScore) {
    Game& g = fresh(kStatePlaying);
    g.resize(1280, 720);
    for (uint32_t state : {kStateIntro, kStateTitle, kStatePlaying, kStatePaused, kStateCaught}) {
        recording::reset();
        g.state = state;
        g.bonusTimers[3] = 0.2f;
        g.render();
        // After the text pool's renewal: the whole window is cleared first.
        auto names = recording::functionNames();
        while (!names.empty() && names.front().rfind("delete", 0) == 0) names.erase(names.begin());
        ASSERT_GE(names.size(), 4u);
        EXPECT_EQ(names[0], "setScissorOnRenderer");
        EXPECT_EQ(names[2], "clearFrameBuffer");
        EXPECT_FALSE(recording::callsTo("bindRenderTextureFrameBufferInRenderer").empty());
        EXPECT_FALSE(recording::callsTo("unbindRenderTextureFrameBufferInRenderer").empty());
        EXPECT_FALSE(recording::callsTo("sendSkeletonToShaderInRenderer").empty());
    }
    g.altitudeScore = 7;
    g.multiplier = 3;
    g.bestScore = 5;
    g.state = kStatePaused;
    g.waterAltitude = g.playerPosition.x - 10;
    g.render();
    EXPECT_EQ(g.bestScore, 5u);  // paused with Escape: the game is not over
    g.state = kStateCaught;
    g.render();
    EXPECT_EQ(g.bestScore, 21u);

    // Half a step into the next one, the boat is drawn half a step ahead along its motion.
    g.state = kStatePlaying;
    g.playerPosition = Vector3(3, 4, 0.03f);
    g.speed = 0.4f;
    g.heading = 0;
    g.velocity = Vector3(0, 0.1f, 0);
    g.stepAccumulator = 0.008f;
    g.render();
    EXPECT_FLOAT_EQ(g.boat.transform.position.x, 3.2f);
    EXPECT_FLOAT_EQ(g.boat.transform.position.y, 4.05f);
    g.ui.resetTextSlots();
}

// The score line shows the final score after the catch, and on the pause screen the catch leads
// to, else the two counters; the best score is the largest final score shown: a lower one later
// keeps it, a game paused before the catch or still running shows none.
TEST(Render, TheScoreLineShowsTheFinalScoreAndTheBestIsKept) {
    Game& g = fresh(kStatePlaying);
    g.resize(1280, 720);
    g.bestScore = 0;
    const struct Row {
        const char* what;
        uint32_t state;
        float waterAhead;
        uint64_t altitude, multiplier, best;
        const char* shown;
    } rows[] = {
        {"caught", kStateCaught, 10, 7, 3, 21, "7 x 3 = 21"},
        {"caught with less", kStateCaught, 10, 2, 3, 21, "2 x 3 = 6"},
        {"paused with the water on the line", kStatePaused, 2.5f, 100, 1, 21, "100 x 1"},
        {"paused after the catch", kStatePaused, 2.6f, 10, 5, 50, "10 x 5 = 50"},
        {"paused after the catch with less", kStatePaused, 40, 4, 4, 50, "4 x 4 = 16"},
        {"playing", kStatePlaying, 0, 100, 100, 50, "100 x 100"},
    };
    const TextStyle line{900, 100, &g.font, {0, 0, 0, 1}, kAlignWrap};
    for (const Row& row : rows) {
        g.state = row.state;
        g.waterAltitude = g.playerPosition.x + row.waterAhead;
        g.altitudeScore = row.altitude;
        g.multiplier = row.multiplier;
        g.render();
        EXPECT_EQ(g.bestScore, row.best) << row.what;
        // The score line is the frame's last text: it lays out as the expected text does there.
        const std::vector<float> shown(g.ui.pageMeshes[0].vertices.begin(), g.ui.pageMeshes[0].vertices.end());
        g.ui.drawText(Vector2{100, 500}, line, "%s", row.shown);
        EXPECT_EQ(shown, std::vector<float>(g.ui.pageMeshes[0].vertices.begin(), g.ui.pageMeshes[0].vertices.end()))
            << row.what << ": not \"" << row.shown << "\"";
    }
    g.ui.resetTextSlots();
}

// Each running bonus timer draws a person flying in 0.4 s from the boat's place on the screen to
// the score counter at (180, 550), growing from 80 to 110, women and men in turn.
TEST(Render, BonusPeopleFlyFromTheBoatToTheScoreCounter) {
    Game& g = fresh(kStatePlaying);
    g.resize(1280, 720);
    const float started[3] = {0, 0.2f, 0.3f};
    for (int i = 0; i < 3; i++) g.bonusTimers[i] = started[i];
    recording::reset();
    g.render();
    g.ui.resetTextSlots();
    std::vector<Drawn> flying;
    for (const Drawn& d : recordedDraws()) {
        if (d.shader == &g.skinnedShader) flying.push_back(d);  // a new game has no crowds
    }
    ASSERT_EQ(flying.size(), 3u);
    const Vector3 boat = flying[0].position(), counter(180, 550, 0.5f);
    EXPECT_EQ(boat.z, 0.5f);
    for (int i = 0; i < 3; i++) {
        const float k = started[i] / 0.4f;
        const std::string what = "person " + std::to_string(i);
        expectNear(flying[i].position(), boat + (counter - boat) * k, what);
        EXPECT_NEAR(std::hypot(flying[i].model[0], flying[i].model[1], flying[i].model[2]), 80 + 30 * k, 1e-3f) << what;
        EXPECT_EQ(flying[i].texture, int64_t(i % 2 == 0 ? g.womanTexture.id : g.manTexture.id)) << what;
    }
}

// The floats of the last uniform of that name sent while the shader was bound.
std::vector<float> lastSent(const Shader* shader, const char* name) {
    const Shader* bound = nullptr;
    std::vector<float> value;
    for (const recording::Call& c : recording::calls()) {
        if (c.function == "bindShaderInRenderer") bound = c.shader;
        if (bound == shader && c.text == name && c.function.rfind("send", 0) == 0) value = c.floats;
    }
    return value;
}

// The water and its mirror image: the mirrored pass looks with 1023/1024 of the field of view
// and is told the eye's height negated; the water reads the reflection from its own altitude to
// 100 beyond the boat, its ripples moving 0.06 a second; the mirrored pass lays the water slab a
// slab's length behind the water's altitude, 10 before the eye.
TEST(Render, TheWaterAndItsReflectionGetTheirNumbers) {
    Game& g = fresh(kStatePlaying);
    g.resize(1280, 720);
    g.playerPosition = Vector3(3, 4, 0.03f);
    g.waterAltitude = -5;
    g.clock = 10;
    recording::reset();
    g.render();
    g.ui.resetTextSlots();
    Camera mirrored{};
    Matrix4::identity(mirrored.projection);
    Matrix4::perspective(mirrored, 50.0f * 1023 / 1024, 1.7777778f, 0.2f, 1000);
    const std::vector<float> projection = lastSent(&g.reflectionShader, "projMat");
    ASSERT_EQ(projection.size(), 16u);
    for (int k = 0; k < 16; k++)
        EXPECT_NEAR(projection[k], mirrored.projection[k], 1e-5f) << "mirrored projection " << k;
    EXPECT_EQ(lastSent(&g.reflectionShader, "cameraAltitude"), std::vector<float>{-11});
    EXPECT_EQ(lastSent(&g.waterShader, "limits"), (std::vector<float>{-5, 103}));
    const std::vector<float> ripples = lastSent(&g.waterShader, "dudvOffset");
    ASSERT_EQ(ripples.size(), 1u);
    EXPECT_FLOAT_EQ(ripples[0], 0.6f);
    expectNear(g.waterSlab.transform.position,
               Vector3(-5 - g.waterSlab.transform.scale.x, -16, g.water.transform.position.z), "water slab");
}

TEST(Resize, LetterboxAndFontFollowTheWindow) {
    Game& g = game();
    struct Case {
        int32_t width, height;
        int32_t boxWidth, boxHeight, x, y;
        uint32_t pixels;
    } cases[] = {
        {1920, 1080, 1920, 1080, 0, 0, 54},
        {1920, 1200, 1920, 1080, 0, 60, 54},
        {2560, 1080, 1920, 1080, 320, 0, 54},
        {1000, 1000, 1000, 562, 0, 219, 28},
        // A minimised window's empty client area: the last letterbox and font stay.
        {0, 0, 1000, 562, 0, 219, 28},
        {1280, 0, 1000, 562, 0, 219, 28},
        {0, 720, 1000, 562, 0, 219, 28},
    };
    for (const Case& c : cases) {
        Game::onResize(&g, c.width, c.height);
        EXPECT_EQ(g.windowHeight, c.width && c.height ? c.height : 1000) << c.width << "x" << c.height;
        EXPECT_EQ(int32_t(g.letterboxWidth), c.boxWidth) << c.width << "x" << c.height;
        EXPECT_EQ(int32_t(g.letterboxHeight), c.boxHeight) << c.width << "x" << c.height;
        EXPECT_EQ(g.letterboxX, c.x);
        EXPECT_EQ(g.letterboxY, c.y);
        EXPECT_EQ(g.font.pixelSize, c.pixels);
        EXPECT_EQ(g.ui.offsetY, uint32_t(c.y));
        EXPECT_EQ(g.ui.letterboxHeight, c.boxHeight);
    }
}

}  // namespace
