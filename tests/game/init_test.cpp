// What Game::init leaves: the intro screen, the buttons, the level, the shaders in their table
// order, the sprite quad and the person model as the backend receives them; and the game's
// random generator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/vertex_format.h"
#include "game/game.h"
#include "tests/game/game_test_support.h"

namespace {

using namespace game_test;

// Reads game() rather than fresh(), because fresh() calls newGame and would replace the state that
// init left.
TEST(GameInit, LeavesTheIntroScreenWithEveryResource) {
    Game& g = game();
    EXPECT_EQ(g.state, kStateIntro);
    EXPECT_EQ(g.backButton.y, 500);
    EXPECT_EQ(g.backButton.labelY, 510);
    // memcmp takes in every byte of UiButton, padding included, so a field added to the struct is
    // compared here without a change to the test.
    EXPECT_EQ(std::memcmp(&g.introButton, &g.playButton, sizeof(UiButton)), 0);
    EXPECT_EQ(g.playButton.labelStyle.boxWidth, 230);
    EXPECT_FLOAT_EQ(g.waterAltitude, -20);
    EXPECT_STREQ(g.title, "Ombrin");
    EXPECT_NE(g.level, nullptr);
    EXPECT_EQ(g.personSkeleton.jointCount, 5u);
    EXPECT_EQ(g.personAnimations.count, 2u);
    EXPECT_NE(g.personMesh.vertexBuffer, kInvalidId);
    EXPECT_EQ(g.hands[5].texture, &g.leftHandTexture2);
    EXPECT_EQ(g.hands[19].texture, &g.rightHandTexture2);
    EXPECT_FLOAT_EQ(g.uiCamera.projection[0], 0.0015625f);
    EXPECT_FLOAT_EQ(g.uiCamera.projection[14], 1.0f / 6.0f);
    // The bounds are those of draw % 100 / 50 - 1, the form DrawsTheSumBeforeStepping works
    // through: 0 gives -1 and 99 gives 0.98.
    for (float phase : g.phases) {
        EXPECT_GE(phase, -1.0f);
        EXPECT_LE(phase, 0.98f);
    }
}

TEST(GameInit, ShadersReachTheBackendInTableOrderWithTheirSources) {
    // The first call to game() is what fills initCalls, so it has to come before the loop. The
    // copy outlasts any later recording::reset().
    game();
    std::vector<std::string> firstUniforms;
    std::vector<int64_t> formats;
    int sources = 0;
    for (const recording::Call& c : initCalls) {
        if (c.function == "setShaderInputInRenderer") {
            // Each shader is reduced to its first uniform and its uniform count, as in "mvMat/4".
            // One without uniforms still pushes an empty string, which keeps later entries at
            // their table index.
            firstUniforms.push_back(c.uniforms.empty() ? "" : c.uniforms[0] + "/" + std::to_string(c.uniforms.size()));
            formats.push_back(c.arg("format"));
        }
        if (c.function == "loadShaderFromSourceInRenderer") sources++;
    }
    EXPECT_EQ(firstUniforms, (std::vector<std::string>{"mvMat/4", "mvMat/2", "pos/2", "mvMat/3", "mvMat/8", "mvMat/9",
                                                       "mvMat/5", "mvMat/5", "mvMat/3"}));
    // Runs parallel to firstUniforms, since one call feeds both: the third shader pairs pos/2 with
    // format 8, the last pairs mvMat/3 with format 4.
    EXPECT_EQ(formats, (std::vector<int64_t>{0, 8, 8, 8, 0, 0, 0, 0, 4}));
    EXPECT_EQ(sources, 9);
    EXPECT_EQ(game().projectedSpriteShader.cullMode, kCullNone);
    EXPECT_EQ(game().skinnedShader.blendMode, kBlendPremultiplied);
}

TEST(GameInit, SpriteNormalsPointBackwards) {
    game();
    const recording::Call* sprite = nullptr;
    for (const recording::Call& c : initCalls) {
        if (c.function == "createVertexInputBufferInRenderer" && c.result == game().spriteMesh.vertexBuffer)
            sprite = &c;
    }
    ASSERT_NE(sprite, nullptr);
    // Four vertices of 11 floats, the normal in floats 8 to 10 of each. The size check keeps the
    // highest index read, 3 * 11 + 10 = 43, inside the 44.
    ASSERT_EQ(sprite->floats.size(), 4u * 11u);
    for (int v = 0; v < 4; v++) {
        EXPECT_EQ(sprite->floats[v * 11 + 8], 0.0f);
        EXPECT_EQ(sprite->floats[v * 11 + 9], 0.0f);
        EXPECT_EQ(sprite->floats[v * 11 + 10], -1.0f);
    }
}

// The crowds and the flying people show the model's +z side (the facing rule turns -z away from
// the eye; the UI camera looks down -z) and the skinned shader culls back faces: every triangle
// of the uploaded model must wind counter-clockwise seen from +z, or no person is ever drawn.
TEST(GameInit, PersonModelFacesPlusZ) {
    const Game& g = game();
    const recording::Call *vertices = nullptr, *indices = nullptr;
    for (const recording::Call& c : initCalls) {
        // Matched by returned id alone, so the test for carried floats, or indices below, passes
        // over calls that return the same number for something else.
        if (!c.floats.empty() && c.result == g.personMesh.vertexBuffer) vertices = &c;
        if (!c.indices.empty() && c.result == g.personMesh.indexBuffer) indices = &c;
    }
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices, nullptr);
    const size_t stride = size_t(vertexStride(4));
    const size_t vertexCount = vertices->floats.size() / stride;
    // An empty model would skip the loop and pass, hence at least one triangle; the multiple of
    // three keeps t + 2 in range.
    ASSERT_GE(indices->indices.size(), 3u);
    ASSERT_EQ(indices->indices.size() % 3, 0u);
    for (size_t t = 0; t < indices->indices.size(); t += 3) {
        float x[3], y[3];
        for (int k = 0; k < 3; k++) {
            const uint32_t v = indices->indices[t + size_t(k)];
            ASSERT_LT(v, vertexCount);
            x[k] = vertices->floats[v * stride];
            y[k] = vertices->floats[v * stride + 1];
        }
        // Twice the signed area in x and y. (0,0), (1,0), (0,1) gives 1, counter-clockwise;
        // swapping the last two gives -1. A triangle edge-on to z gives 0 and fails too.
        const float area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
        EXPECT_GT(area, 0.0f) << "triangle " << t / 3 << " is clockwise seen from +z";
    }
}

TEST(GameRandom, DrawsTheSumBeforeStepping) {
    struct Case {
        uint16_t s0, s1;
        // The sum is wider than the 16-bit halves: 65535 + 65535 = 131070 must come back
        // unwrapped.
        uint32_t first;
    } cases[] = {{0, 0, 0}, {0xFFFF, 0xFFFF, 131070}, {1, 2, 3}};
    for (const Case& c : cases) {
        GameRandom r{c.s0, c.s1};
        EXPECT_EQ(GameRandom::next(r), c.first);
    }
    GameRandom zero{0, 0};
    // An all-zero state never leaves zero, so every draw from it is 0.
    for (int i = 0; i < 10; i++) EXPECT_EQ(GameRandom::next(zero), 0u);
    GameRandom ones{0xFFFF, 0xFFFF};
    // 131070 % 100 is 70, and 70 / 50 - 1 = 0.4. This single draw also makes the one step whose
    // result is checked next.
    EXPECT_FLOAT_EQ(float(GameRandom::next(ones) % 100) / 50.0f - 1.0f, 0.4f);
    EXPECT_EQ(ones.s0, 0xFFFF ^ 0 ^ 0);  // rotl(0xFFFF) ^ 0 ^ 0
    EXPECT_EQ(ones.s1, 0);
}

}  // namespace
