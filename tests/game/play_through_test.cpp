// The generated river as a person meets it: a scripted player that sees only what the camera
// shows passes it, every piece leaves a wide corridor, and neither idling nor rushing gets far.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "game/game.h"
#include "tests/game/game_test_support.h"

namespace {

using namespace game_test;
using namespace game_test::playthrough;

// What a run met: its steps, the hits that stopped the boat, how far it got and how close the
// water came, and the crowds picked up.
struct RunRecord {
    int steps = 0;
    int hits = 0;
    float firstHitX = 0;
    float furthestX = 0;
    float closestWater = 1e9f;
    uint32_t crowds = 0;
};

// Plays from a new game with the input that steer gives, until the water catches the boat or x
// passes goal.
template <typename Steer>
RunRecord play(Game& g, int maxSteps, float goal, Steer steer) {
    RunRecord run;
    while (run.steps < maxSteps && g.state == kStatePlaying && g.playerPosition.x < goal) {
        inputState.axes[2] = steer(g);
        const float speed = g.speed;
        const uint64_t pending = g.pendingBonuses;
        g.fixedStep();
        run.steps++;
        if (g.speed == 0 && speed > 0.004f && run.hits++ == 0) {
            run.firstHitX = g.playerPosition.x;
        }
        run.crowds += g.pendingBonuses != pending;
        run.furthestX = std::max(run.furthestX, g.playerPosition.x);
        run.closestWater = std::min(run.closestWater, g.playerPosition.x - g.waterAltitude);
    }
    return run;
}

Game& freshRiver(uint16_t seed) {
    Game& g = fresh(kStatePlaying);
    g.randomState = GameRandom{uint16_t(seed * 7919u), uint16_t(seed * 104729u + 1)};
    return g;
}

// A person who sees only what the camera shows, reacting 0.3 s late at three quarters of the
// top speed or 0.26 s late at the top speed, passes 500 units of the generated river without
// touching anything, whatever the random pieces.
TEST(Playthrough, AScriptedPlayerPasses500UnitsWithoutAHit) {
    ASSERT_NE(game().level, nullptr);
    const struct {
        float cruise;
        int reactionSteps;
    } players[] = {{0.3f, 19}, {0.4f, 16}};
    for (const auto& style : players) {
        for (uint16_t seed = 1; seed <= 12; seed++) {
            Game& g = freshRiver(seed);
            Player player{style.cruise, style.reactionSteps, {}, 0};
            const RunRecord run = play(g, 6000, 500, [&](Game& game) { return player.decide(game); });
            std::printf(
                "playthrough at speed %.2f, reacting after %d ms, seed %u: x %.0f in %.1f s, %d hits, %u "
                "crowds, water at least %.1f behind\n",
                double(style.cruise), style.reactionSteps * 16, unsigned(seed), double(run.furthestX),
                double(float(run.steps) * kFixedStep), run.hits, run.crowds, double(run.closestWater));
            EXPECT_GE(g.playerPosition.x, 500.0f) << "seed " << seed << ", speed " << style.cruise;
            EXPECT_EQ(run.hits, 0) << "seed " << seed << ", speed " << style.cruise << ", first hit at x "
                                   << run.firstHitX;
        }
    }
}

// Every river piece a game can lay, with every crocodile slot taken (as from a score of 2970
// on), leaves at each point along it a corridor at least 3 wide between what stops the boat:
// fifteen times the collision sphere's width.
TEST(Playthrough, EveryPieceKeepsAWideCorridorWithEveryCrocodileInPlace) {
    Game& g = game();
    ASSERT_NE(g.level, nullptr);
    LevelData& level = *g.levelData();
    // The types a new game lays and all that can follow them.
    std::vector<uint32_t> types = {0, 7, 8, 9};
    for (size_t i = 0; i < types.size(); i++) {
        for (uint32_t k = 0; k < level.successorList(types[i])->count; k++) {
            const uint32_t next = level.successor(types[i], k);
            if (std::find(types.begin(), types.end(), next) == types.end()) types.push_back(next);
        }
    }
    for (uint32_t t : types) {
        const EntityType& type = *level.type(t);
        std::vector<Box> boxes;
        for (uint32_t cell = 0; cell < type.cellCount(); cell++) {
            for (uint32_t h = 0; h < type.hullCount(cell); h++) {
                const Aabb& b = type.cellHull(cell, h)->bounds;
                boxes.push_back({b.min.x, b.max.x, b.min.y, b.max.y});
            }
        }
        for (uint32_t s = 0; s < type.barrierSlotCount; s++) {
            const Vector3& b = *type.barrierSlot(s);
            boxes.push_back({b.x - 2.5f, b.x + 1, b.y - 0.1f, b.y + 0.5f});
        }
        float narrowest = 1e9f;
        for (float x = 0; x <= type.length; x += 0.05f) {
            std::vector<std::pair<float, float>> blocked;
            for (const Box& b : boxes) {
                if (b.x0 <= x && x <= b.x1) blocked.push_back({b.y0, b.y1});
            }
            std::sort(blocked.begin(), blocked.end());
            float widest = 0, reach = -1e9f;
            for (const auto& [y0, y1] : blocked) {
                if (reach > -1e9f) widest = std::max(widest, y0 - reach);
                reach = std::max(reach, y1);
            }
            narrowest = std::min(narrowest, widest);
        }
        EXPECT_GE(narrowest, 3.0f) << "type " << t;
    }
    EXPECT_GE(types.size(), 8u);
}

// The two ends of skill: with no input the water catches the boat within its first seconds with
// nothing scored; holding Right alone runs the boat into the first obstacle, after an opening
// stretch with none, and the water catches it there.
TEST(Playthrough, IdleIsCaughtAtOnceAndFullSpeedAtTheFirstObstacle) {
    ASSERT_NE(game().level, nullptr);
    for (uint16_t seed = 1; seed <= 4; seed++) {
        Game& idle = freshRiver(seed);
        const RunRecord still = play(idle, 2000, 1e9f, [](Game&) { return InputAxis{0, 0}; });
        EXPECT_EQ(idle.state, kStateCaught) << "seed " << seed;
        EXPECT_LE(float(still.steps) * kFixedStep, 3.0f) << "seed " << seed;
        EXPECT_EQ(idle.altitudeScore, 0u) << "seed " << seed;

        Game& rushed = freshRiver(seed);
        // The opening stretch: nothing in the water (between the banks, y 0 to 8) before x 60.
        float firstInWater = 1e9f;
        const RunRecord rush = play(rushed, 4000, 1e9f, [&](Game& game) {
            for (const Box& b : obstacles(game)) {
                if (b.y1 > 0.05f && b.y0 < 7.95f) firstInWater = std::min(firstInWater, b.x0);
            }
            return InputAxis{1, 0};
        });
        EXPECT_GE(firstInWater, 60.0f) << "seed " << seed << ": an obstacle in the opening stretch";
        EXPECT_EQ(rushed.state, kStateCaught) << "seed " << seed;
        EXPECT_GE(rush.hits, 1) << "seed " << seed;
        EXPECT_GE(rush.firstHitX, 60.0f) << "seed " << seed << ": an obstacle in the opening stretch";
        EXPECT_LE(rush.furthestX, rush.firstHitX + 0.5f) << "seed " << seed << ": got past the first obstacle";
        std::printf("holding Right, seed %u: first hit at x %.1f, caught after %.1f s with score %llu\n",
                    unsigned(seed), double(rush.firstHitX), double(float(rush.steps) * kFixedStep),
                    (unsigned long long)rushed.altitudeScore);
    }
}

}  // namespace
