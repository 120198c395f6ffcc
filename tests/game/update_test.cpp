// Game::update and its fixed step as a player meets them: frames and steps, the pause key,
// steering, drift, collision with the level, crocodiles, pickup zones and bonuses, the water,
// the score, a new game and the recycling of the river, and the buttons that start and end games.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/window_proc.h"
#include "game/game.h"
#include "support/recording_renderer.h"
#include "tests/game/game_test_support.h"

namespace {

using namespace game_test;

// ---- frames and steps ----

TEST(Update, RunsFixedStepsAndKeepsTheRemainder) {
    Game& g = fresh(kStatePlaying);
    g.updateWith(0.016f, pollKeys);
    EXPECT_FLOAT_EQ(g.waterAltitude, -20);  // exactly one step's time runs no step yet
    EXPECT_FLOAT_EQ(g.stepAccumulator, 0.016f);

    fresh(kStatePlaying);
    const float clock = g.clock;
    g.updateWith(0.05f, pollKeys);
    EXPECT_NEAR(g.stepAccumulator, 0.002f, 1e-6f);
    EXPECT_FLOAT_EQ(g.clock, clock + 0.05f);
    EXPECT_GT(g.waterAltitude, -20);

    Game& paused = fresh(kStatePaused);
    const float water = paused.waterAltitude;
    paused.updateWith(0.5f, pollKeys);
    EXPECT_EQ(paused.waterAltitude, water);
    EXPECT_EQ(paused.stepAccumulator, 0.0f);
}

// A frame far longer than a step (a slow machine, a costly level) runs a bounded number of steps
// and drops the rest, so that the next frame comes soon and runs as usual.
TEST(UpdateStepCap, ALongFrameRunsAtMostTheCapAndTheNextFrameAsUsual) {
    for (const float dt : {1.0f, 3600.0f}) {
        Game& g = fresh(kStatePlaying);
        keys.right = true;
        g.updateWith(dt, pollKeys);
        EXPECT_FLOAT_EQ(g.speed, kMaxStepsPerFrame * 0.004f) << dt;
        EXPECT_LE(g.stepAccumulator, kFixedStep) << dt;
        g.updateWith(0.017f, pollKeys);
        EXPECT_FLOAT_EQ(g.speed, (kMaxStepsPerFrame + 1) * 0.004f) << dt;
    }
    keys = Keys{};
}

// The crowds' phases run at 5 per second and wrap into (-1, 1]: 1 itself stays, anything above
// comes back by 2 as often as needed.
TEST(Update, PhasesRunAtFivePerSecondAndWrapIntoMinusOneToOne) {
    const struct Row {
        float start, dt, after;
    } rows[] = {
        {0.5f, 0.1f, 1.0f},
        {0.5f, 0.125f, -0.875f},
        {0.5f, 0.75f, 0.25f},
        {-1.0f, 0.0625f, -0.6875f},
    };
    for (const Row& row : rows) {
        Game& g = fresh(kStateTitle);
        for (float& phase : g.phases) phase = row.start;
        g.updateWith(row.dt, pollKeys);
        for (const float phase : g.phases) EXPECT_EQ(phase, row.after) << row.start << " + 5 x " << row.dt;
    }
}

// ---- the pause key ----

// Holding Escape pauses once for as many frames as it is held, even or odd; after a release the
// next press resumes, however long it is held. On the title and intro screens Escape does
// nothing and is not latched.
TEST(Update, HoldingEscapeTogglesThePauseOncePerPress) {
    for (int held = 1; held <= 4; held++) {
        Game& g = fresh(kStatePlaying);
        for (const uint32_t expected : {kStatePaused, kStatePlaying}) {
            keys.escape = true;
            for (int frame = 0; frame < held; frame++) g.updateWith(0.001f, pollKeys);
            EXPECT_EQ(g.state, expected) << "held for " << held << " frames";
            keys.escape = false;
            g.updateWith(0.001f, pollKeys);
            EXPECT_EQ(g.state, expected) << "released after " << held << " frames";
        }
    }
    for (const uint32_t screen : {kStateTitle, kStateIntro}) {
        Game& s = fresh(screen);
        keys.escape = true;
        s.updateWith(0.001f, pollKeys);
        EXPECT_EQ(s.state, screen);
        EXPECT_EQ(s.escapeLatch, 0);
    }
}

// A key or a click that goes down and up between two updates, as on a slow machine, still
// reaches the game.
TEST(Update, TapsShorterThanAFrameReachTheGame) {
    Game& g = fresh(kStatePlaying);
    for (uint32_t expected : {kStatePaused, kStatePlaying}) {
        keyMessage(0x1B, true, 0);
        keyMessage(0x1B, false, 0);
        g.updateWith(0.016f, pollKeys);
        EXPECT_EQ(g.state, expected);
        g.updateWith(0.016f, pollKeys);
        EXPECT_EQ(g.state, expected);
    }

    Game& intro = fresh(kStateIntro);
    intro.resize(1280, 720);
    inputState.mouseX = 600;
    inputState.mouseY = 330;
    intro.updateWith(0.016f, pollKeys);  // hover
    mouseButtonMessage(kMouseLeft, true);
    mouseButtonMessage(kMouseLeft, false);
    intro.updateWith(0.016f, pollKeys);  // the press
    intro.updateWith(0.016f, pollKeys);  // the release: a click on "Play"
    EXPECT_EQ(intro.state, kStateTitle);
}

// ---- steering ----

TEST(Update, SpeedAndHeadingFollowTheArrows) {
    Game& g = fresh(kStatePlaying);
    inputState.axes[2] = InputAxis{1, 0};
    steps(g, 99);
    EXPECT_LT(g.speed, 0.4f);
    steps(g, 1);
    EXPECT_FLOAT_EQ(g.speed, 0.4f);
    steps(g, 5);
    EXPECT_EQ(g.speed, 0.4f);

    // Turning in place, clear of the banks.
    fresh(kStatePlaying);
    inputState.axes[2] = InputAxis{0, 1};
    steps(g, 5);
    EXPECT_FLOAT_EQ(g.heading, 15);
    steps(g, 20);
    EXPECT_EQ(g.heading, 40);
    inputState.axes[2] = InputAxis{0, 0};
    steps(g, 13);
    EXPECT_FLOAT_EQ(g.heading, 1);
    steps(g, 1);
    EXPECT_EQ(g.heading, 0);

    // Left held from just ahead goes through zero, 0.004 a step, and stops at -0.1.
    fresh(kStatePlaying);
    g.speed = 0.002f;
    g.waterAltitude = -1000;
    inputState.axes[2] = InputAxis{-1, 0};
    steps(g, 1);
    EXPECT_FLOAT_EQ(g.speed, -0.002f);
    steps(g, 100);
    EXPECT_FLOAT_EQ(g.speed, -0.1f);
}

// A level of one piece at the origin whose single collision cell holds the given boxes, each a
// hull of six inward faces with their vertex rings, and one scenery entry; nothing recycles
// while the boat stays near the origin. The piece's type may offer barrier slots and one pickup
// placement for a recycled piece to draw from.
class BoxLevel {
public:
    explicit BoxLevel(const std::vector<Aabb>& boxes, std::initializer_list<Vector3> barrierSlots = {},
                      const PickupPlacement* placement = nullptr) {
        const uint32_t count = uint32_t(boxes.size());
        constexpr uint32_t kArrays = 6 * 12 + 6 * 12 + 6 * 4 + 24 * 12;
        const uint32_t entities = sizeof(LevelData), scenery = entities + sizeof(LevelEntity);
        const uint32_t successors = scenery + sizeof(LevelEntity), successorTypes = successors + 8;
        const uint32_t types = successorTypes + 4, cellHulls = types + sizeof(EntityType);
        const uint32_t cellCounts = cellHulls + 4, hulls = cellCounts + 4, arrays = hulls + 44 * count;
        const uint32_t slots = arrays + kArrays * count, placements = slots + 12 * uint32_t(barrierSlots.size());
        words.assign((placements + sizeof(PickupPlacement)) / 4, 0);
        LevelData& level = at<LevelData>(0);
        level.entityCount = level.sceneryCount = 1;
        link(level.entities, entities);
        link(level.scenery, scenery);
        link(level.successors, successors);
        link(level.entityTypes, types);
        at<SuccessorList>(successors).count = 1;
        link(at<SuccessorList>(successors).types, successorTypes);
        EntityType& type = at<EntityType>(types);
        type.length = 100;
        type.gridSize[0] = type.gridSize[1] = type.gridSize[2] = 1;
        link(type.cellHulls, cellHulls);
        link(type.cellHullCounts, cellCounts);
        link(at<int32_t>(cellHulls), hulls);
        at<uint32_t>(cellCounts) = count;
        type.barrierSlotCount = uint32_t(barrierSlots.size());
        link(type.barrierSlots, slots);
        for (uint32_t s = 0; s < type.barrierSlotCount; s++) at<Vector3>(slots + 12 * s) = barrierSlots.begin()[s];
        type.placementCount = placement ? 1 : 0;
        link(type.placements, placements);
        if (placement) at<PickupPlacement>(placements) = *placement;
        uint32_t h = 0;
        for (const Aabb& box : boxes) {
            ConvexHull& hull = at<ConvexHull>(hulls + 44 * h);
            const uint32_t normals = arrays + kArrays * h, points = normals + 72, ends = points + 72,
                           vertices = ends + 24;
            hull.bounds = box;
            hull.planeCount = 6;
            link(hull.normalsOffset, normals);
            link(hull.pointsOffset, points);
            link(hull.faceEndsOffset, ends);
            link(hull.verticesOffset, vertices);
            for (uint32_t f = 0; f < 6; f++) {
                const uint32_t axis = f / 2;
                const bool low = f % 2 == 0;  // the face on the box's min side looks toward +axis
                float n[3] = {0, 0, 0};
                n[axis] = low ? 1.0f : -1.0f;
                const float plane = low ? (&box.min.x)[axis] : (&box.max.x)[axis];
                at<Vector3>(normals + 12 * f) = Vector3(n[0], n[1], n[2]);
                at<uint32_t>(ends + 4 * f) = 4 * (f + 1);
                const uint32_t u = (axis + 1) % 3, v = (axis + 2) % 3;
                const int corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                for (uint32_t k = 0; k < 4; k++) {
                    float c[3];
                    c[axis] = plane;
                    c[u] = corners[k][0] ? (&box.max.x)[u] : (&box.min.x)[u];
                    c[v] = corners[k][1] ? (&box.max.x)[v] : (&box.min.x)[v];
                    at<Vector3>(vertices + 12 * (4 * f + k)) = Vector3(c[0], c[1], c[2]);
                    if (k == 0) at<Vector3>(points + 12 * f) = Vector3(c[0], c[1], c[2]);
                }
            }
            h++;
        }
    }
    uint8_t* block() { return reinterpret_cast<uint8_t*>(words.data()); }

private:
    std::vector<uint32_t> words;

    template <typename T>
    T& at(uint32_t offset) {
        return *reinterpret_cast<T*>(block() + offset);
    }
    void link(int32_t& reference, uint32_t target) {
        reference = int32_t(target) - int32_t(reinterpret_cast<uint8_t*>(&reference) - block());
    }
};

// The game plays on a level of boxes for the length of a test, then on its own again.
class OnBoxLevel {
public:
    OnBoxLevel(Game& g, BoxLevel& boxes) : game(g), saved(g.level) { g.level = boxes.block(); }
    ~OnBoxLevel() { game.level = saved; }

private:
    Game& game;
    uint8_t* saved;
};

// The heading with Up (+1) or Down (-1) held turns by 3 a step toward the side the boat moves
// to, the other way when reversing, and stops at 40 either side when it crosses it; crossing
// zero speed in either direction mirrors it, touching zero does not.
TEST(Update, TheHeadingTurnsAndStopsAt40AheadAndInReverse) {
    const struct Row {
        float speed, throttle, turn, heading, after;
    } rows[] = {
        {0.1f, 0, 1, 37, 40},
        {0.1f, 0, 1, 38, 40},
        {0.1f, 0, 1, 40, 40},
        {0.1f, 0, 1, 41, 44},     // only crossing 40 stops it
        {0.1f, 0, 0, 183, -180},  // half a turn or more comes round the other way
        {0.1f, 0, 0, -183, 180},
        {0.1f, 0, -1, -38, -40},
        {0, 0, 1, 39, 40},
        {-0.05f, 0, 1, -37, -40},
        {-0.05f, 0, 1, -38, -40},
        {-0.05f, 0, 1, 10, 7},
        {-0.05f, 0, -1, 38, 40},
        {-0.05f, 0, -1, -10, -7},
        // Reversing through zero: negated, then straightened by 3.
        {0.002f, -1, 0, 12, -9},
        {-0.002f, 1, 0, 12, -9},
        {0, -1, 0, 12, 9},
        {0, 1, 0, 12, 9},
        {0.004f, -1, 0, 12, 9},
    };
    for (const Row& row : rows) {
        BoxLevel water({});
        Game& g = fresh(kStatePlaying);
        OnBoxLevel on(g, water);
        g.waterAltitude = -1000;
        g.playerPosition = Vector3(5, 4, 0.03f);
        g.speed = row.speed;
        g.heading = row.heading;
        inputState.axes[2] = InputAxis{row.throttle, row.turn};
        steps(g, 1);
        EXPECT_FLOAT_EQ(g.heading, row.after) << "speed " << row.speed << ", throttle " << row.throttle << ", turn "
                                              << row.turn << ", from " << row.heading;
    }
}

// A drift (the velocity a bounce or a crocodile leaves) moves the boat whole, then loses 5 % a
// step, and stops once its squared length falls below 0.0005.
TEST(Update, DriftLosesFivePercentAStepAndStopsBelowItsThreshold) {
    const struct Row {
        Vector3 drift;
        bool kept;
    } rows[] = {
        {{0.1f, 0, 0}, true},
        {{0.02358f, 0, 0}, true},         // 0.0224 after the step: squared 0.000502
        {{0.02347f, 0, 0}, false},        // 0.0223 after the step: squared 0.000497
        {{0.0167f, -0.0167f, 0}, true},   // squared 0.000503 after the step
        {{0.0166f, -0.0166f, 0}, false},  // squared 0.000497 after the step
    };
    for (const Row& row : rows) {
        BoxLevel water({});
        Game& g = fresh(kStatePlaying);
        OnBoxLevel on(g, water);
        g.waterAltitude = -1000;
        const Vector3 start(1, 4, 0.03f);
        g.playerPosition = start;
        g.velocity = row.drift;
        g.fixedStep();
        EXPECT_EQ(xyz(g.playerPosition), xyz(start + row.drift)) << row.drift.x;
        EXPECT_EQ(xyz(g.velocity), xyz(row.kept ? row.drift * 0.95f : Vector3(0, 0, 0))) << row.drift.x;
    }
}

// ---- collision with the level ----

// A hit ends the step where it began, with speed and heading 0 and half the speed as velocity,
// reflected about the contacts' summed normal. Along the bank the step from box A to box B is
// a corner: the slide along A's face runs into B's edge, and the boat, bouncing off both, drifts
// on along the bank, away from it, instead of being sent back into it and held there.
TEST(Update, TheBoatBouncesOffTheBankAndOutOfItsCorners) {
    BoxLevel boxes({Aabb{{-5, 0, -1}, {1, 1, 1}}, Aabb{{1, -0.15f, -1}, {5, 1, 1}}});
    struct Row {
        const char* what;
        float x;
        Vector3 velocity;
    } rows[] = {
        // (cos 30, sin 30) reflected about (0, 1), times 0.2.
        {"the face of A", -2, {0.1732051f, -0.1f, 0}},
        // Reflected about the sum of (0, 1) and B's edge normal (0.71414, 0.7).
        {"A's face, then B's edge", 0.6f, {0.0498297f, -0.1936941f, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Game& g = fresh(kStatePlaying);
        OnBoxLevel on(g, boxes);
        g.waterAltitude = -1000;
        const Vector3 start(row.x, -0.22f, 0.03f);
        g.playerPosition = start;
        g.speed = 0.4f;
        g.heading = 33;  // straightened to 30 before the move: toward the bank
        g.fixedStep();
        EXPECT_EQ(g.playerPosition.x, start.x);
        EXPECT_EQ(g.playerPosition.y, start.y);
        EXPECT_EQ(g.speed, 0);
        EXPECT_EQ(g.heading, 0);
        EXPECT_NEAR(g.velocity.x, row.velocity.x, 1e-4f);
        EXPECT_NEAR(g.velocity.y, row.velocity.y, 1e-4f);
        EXPECT_EQ(g.velocity.z, 0);

        // Left alone, the boat drifts on along the bank and away from it.
        steps(g, 10);
        EXPECT_GT(g.playerPosition.x, start.x + 0.2f);
        EXPECT_LT(g.playerPosition.y, start.y - 0.5f);
    }
}

// A wall behind a reversing boat sends it forward, one ahead sends it back: the bounce carries
// half the speed's size away from the wall, and the boat drifts clear of it.
TEST(Update, ABoatBouncesAwayFromAWallAheadOrBehind) {
    const struct Row {
        const char* what;
        Aabb wall;
        float x, speed, drift;
    } rows[] = {
        {"reversing", {{-5, 2, -1}, {-1, 6, 1}}, -0.85f, -0.1f, 0.05f},
        {"going ahead", {{1, 2, -1}, {5, 6, 1}}, 0.85f, 0.1f, -0.05f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        BoxLevel boxes({row.wall});
        Game& g = fresh(kStatePlaying);
        OnBoxLevel on(g, boxes);
        g.waterAltitude = -1000;
        const Vector3 start(row.x, 4, 0.03f);
        g.playerPosition = start;
        g.speed = row.speed;
        g.fixedStep();
        EXPECT_EQ(xyz(g.playerPosition), xyz(start));
        EXPECT_EQ(g.speed, 0);
        EXPECT_NEAR(g.velocity.x, row.drift, 1e-6f);
        EXPECT_EQ(g.velocity.y, 0);
        // Five steps of a drift losing 5 % a step carry the boat 4.5 first steps away.
        steps(g, 5);
        EXPECT_GT((g.playerPosition.x - start.x) / row.drift, 4.5f);
    }
}

// The collision sphere has radius 0.1 and rides 0.1 above the boat (at z 0.13): a beam reaching
// down to z 0.21 or a ledge up to z 0.05 stops the boat, one at 0.24 or 0.02 lets it pass. The
// sphere meets the beam or the ledge on its edge, a contact tilted up or down, but the bounce
// takes only its level part: the boat goes straight back and stays on the water as it drifts.
TEST(Update, TheCollisionSphereRidesATenthAboveTheBoat) {
    const struct Row {
        float bottom, top;
        bool hit;
    } rows[] = {{0.21f, 1, true}, {0.24f, 1, false}, {-1, 0.05f, true}, {-1, 0.02f, false}};
    for (const Row& row : rows) {
        BoxLevel boxes({Aabb{{1, 2, row.bottom}, {5, 6, row.top}}});
        Game& g = fresh(kStatePlaying);
        OnBoxLevel on(g, boxes);
        g.waterAltitude = -1000;
        const Vector3 start(0.85f, 4, 0.03f);
        g.playerPosition = start;
        g.speed = 0.4f;
        g.fixedStep();
        EXPECT_EQ(g.speed, row.hit ? 0.0f : 0.4f) << "an obstacle from z " << row.bottom << " to " << row.top;
        EXPECT_EQ(g.playerPosition.x, row.hit ? start.x : start.x + 0.4f) << row.bottom << " to " << row.top;
        if (!row.hit) continue;
        EXPECT_EQ(xyz(g.velocity), xyz(Vector3(-0.2f, 0, 0))) << row.bottom << " to " << row.top;
        steps(g, 5);
        EXPECT_LT(g.playerPosition.x, start.x - 0.5f) << row.bottom << " to " << row.top;
        EXPECT_EQ(g.playerPosition.z, start.z) << row.bottom << " to " << row.top;
    }
}

// A step meets two contacts at most, and ends where it began with the bounce off both: half the
// speed, reflected about their summed normal. Squeezed between a wall above and the edge of one
// ahead below, the two contacts face each other: their summed normal points back the way the
// boat came, and so does the bounce. In a channel 0.45 wide, the slide along the bank's face runs
// into the edge of the piece ahead, and the slide along that edge would run into the channel's
// far side: the bounce comes off the first two alone, on along the bank and away from it.
TEST(Update, ABoatBouncesOffTheFirstTwoContactsOfAStep) {
    const struct Row {
        const char* what;
        std::vector<Aabb> boxes;
        Vector3 start, velocity;
    } rows[] = {
        // (cos 30, sin 30) reflected about the sum of (0, 1) and the edge's (0.86603, -0.5).
        {"contacts facing each other",
         {{{-5, 0, -1}, {5, 1, 1}}, {{1, -2, -1}, {5, -0.2f, 1}}},
         {0.6f, -0.15f, 0.03f},
         {-0.1732051f, -0.1f, 0}},
        // Reflected about the sum of (0, 1) and the edge's (0.71414, 0.7).
        {"a third contact beyond the second slide",
         {{{-5, 0, -1}, {1, 1, 1}}, {{1, -0.15f, -1}, {5, 1, 1}}, {{-5, -2, -1}, {5, -0.45f, 1}}},
         {0.6f, -0.22f, 0.03f},
         {0.0498297f, -0.1936941f, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        BoxLevel boxes(row.boxes);
        Game& g = fresh(kStatePlaying);
        OnBoxLevel on(g, boxes);
        g.waterAltitude = -1000;
        g.playerPosition = row.start;
        g.speed = 0.4f;
        g.heading = 33;  // 30 after straightening
        g.fixedStep();
        EXPECT_EQ(xyz(g.playerPosition), xyz(row.start));
        EXPECT_EQ(g.speed, 0);
        EXPECT_NEAR(g.velocity.x, row.velocity.x, 1e-4f);
        EXPECT_NEAR(g.velocity.y, row.velocity.y, 1e-4f);
        EXPECT_EQ(g.velocity.z, 0);
    }
}

// ---- crocodiles, pickup zones and bonuses ----

float justAbove(float v) {
    return std::nextafter(v, 1e30f);
}
float justBelow(float v) {
    return std::nextafter(v, -1e30f);
}

// A crocodile at B stops the boat whose new position lies in [B.x - 2.5, B.x + 1) along the river
// and [B.y - 0.1, B.y + 0.5) across it: the boat loses its speed and heading, drifts back at a
// third of its speed, and stands before the box, or where the step began when that was inside.
TEST(Update, ACrocodileStopsTheBoatInsideItsBoxOnly) {
    const Vector3 crocodile(10, 4, 0.03f);
    const float nearSide = crocodile.y - 0.1f;
    const struct Row {
        const char* where;
        float x, y;
        bool stopped;
    } rows[] = {
        {"on the back edge", 7.5f, 4, true},     {"short of the back edge", justBelow(7.5f), 4, false},
        {"on the front edge", 11, 4, false},     {"short of the front edge", justBelow(11), 4, true},
        {"on the near side", 9, nearSide, true}, {"short of the near side", 9, justBelow(nearSide), false},
        {"on the far side", 9, 4.5f, false},     {"short of the far side", 9, justBelow(4.5f), true},
    };
    constexpr float kSpeed = 0.25f;
    // One step from start at the heading, the crocodile on open water.
    const auto stepFrom = [&](const Vector3& start, float heading) -> Game& {
        BoxLevel water({});
        Game& g = fresh(kStatePlaying);
        OnBoxLevel on(g, water);
        LevelEntity& piece = *g.levelData()->entity(0);
        piece.barrierCount = 1;
        piece.barriers[0] = crocodile;
        g.waterAltitude = -1000;
        g.speed = kSpeed;
        g.heading = heading;
        g.playerPosition = start;
        g.fixedStep();
        return g;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.where);
        const Vector3 start(row.x - kSpeed, row.y, 0.03f);
        Game& g = stepFrom(start, 0);
        if (!row.stopped) {
            EXPECT_EQ(g.speed, kSpeed);
            EXPECT_EQ(xyz(g.playerPosition), xyz(Vector3(row.x, row.y, 0.03f)));
            continue;
        }
        EXPECT_EQ(g.speed, 0);
        EXPECT_EQ(g.heading, 0);
        EXPECT_EQ(xyz(g.velocity), xyz(Vector3(-kSpeed / 3, 0, 0)));
        EXPECT_EQ(xyz(g.playerPosition), xyz(start.x > 7.5f ? start : Vector3(7.5f, row.y, 0.03f)));
    }

    // Turning in over the back edge: the boat stands on the edge where its step took it across.
    Game& g = stepFrom(Vector3(7.4f, 4, 0.03f), 33);  // 30 after straightening
    EXPECT_EQ(g.speed, 0);
    EXPECT_EQ(g.playerPosition.x, 7.5f);
    EXPECT_NEAR(g.playerPosition.y, 4 + kSpeed / 2, 1e-5f);
}

TEST(Update, PickupZoneFillsTheMultiplierOneBonusAtATime) {
    Game& g = fresh(kStatePlaying);
    LevelData& level = *g.levelData();
    LevelEntity& entity = *level.entity(0);
    const EntityType& type = *level.type(entity.type);
    ASSERT_GT(type.placementCount, 0u);
    const PickupPlacement& placement = *type.placement(0);
    entity.pickupCount = 20;
    entity.firstTrigger = placement.firstTrigger;
    entity.triggerCount = placement.triggerCount;
    entity.pickupMesh = placement.pickupMesh;
    const ConvexHull& zone = *type.triggerHull(placement.firstTrigger);
    const Vector3 centre((zone.bounds.min.x + zone.bounds.max.x) / 2, (zone.bounds.min.y + zone.bounds.max.y) / 2,
                         0.03f);
    g.playerPosition = Vector3(entity.position.x + centre.x, entity.position.y + centre.y, 0.03f);
    g.waterAltitude = g.playerPosition.x - 100;
    steps(g, 1);
    EXPECT_EQ(g.pendingBonuses, 20u);
    EXPECT_EQ(entity.pickupCount, 0u);
    steps(g, 1);
    EXPECT_EQ(g.pendingBonuses, 20u);

    g.state = kStatePaused;  // timers run in every state
    EXPECT_EQ(g.multiplier, 1u);
    for (int frame = 0; frame < 40; frame++) g.updateWith(0.03f, pollKeys);
    EXPECT_EQ(g.pendingBonuses, 0u);
    EXPECT_EQ(g.multiplier, 21u);
}

// A boat on a pickup zone's face is not in it; the smallest step inside is.
TEST(Update, APickupZoneHoldsTheBoatOnlyStrictlyInside) {
    for (const bool inside : {false, true}) {
        Game& g = fresh(kStatePlaying);
        LevelData& level = *g.levelData();
        LevelEntity& entity = *level.entity(0);
        const EntityType& type = *level.type(entity.type);
        const PickupPlacement& placement = *type.placement(0);
        entity.position = Vector3(0, 0, 0);
        entity.pickupCount = 20;
        entity.firstTrigger = placement.firstTrigger;
        entity.triggerCount = 1;
        entity.pickupMesh = placement.pickupMesh;
        const ConvexHull& zone = *type.triggerHull(placement.firstTrigger);
        // The face whose inward normal is +x: the boat at its x, in the middle of the rest.
        int face = -1;
        for (uint32_t k = 0; k < zone.planeCount; k++) {
            const Vector3& n = zone.normals()[k];
            if (n.x == 1 && n.y == 0 && n.z == 0) face = int(k);
        }
        ASSERT_GE(face, 0);
        const float x = zone.points()[face].x;
        g.playerPosition = Vector3(inside ? justAbove(x) : x, (zone.bounds.min.y + zone.bounds.max.y) / 2, 0.03f);
        g.waterAltitude = g.playerPosition.x - 100;
        steps(g, 1);
        EXPECT_EQ(g.pendingBonuses, inside ? 20u : 0u) << (inside ? "just inside" : "on the face");
    }
}

// A bonus counts on the frame its timer reaches 0.4, exactly 0.4 included, and only then; Play on
// the title screen stops every running timer.
TEST(Update, ABonusCountsOnceWhenItsTimerReaches0Point4) {
    Game& g = fresh(kStatePaused);
    g.bonusTimers[5] = 0.4f - 0.125f;
    g.updateWith(0.125f, pollKeys);
    EXPECT_EQ(g.bonusTimers[5], 0.4f);
    EXPECT_EQ(g.multiplier, 2u);
    g.updateWith(0.125f, pollKeys);
    EXPECT_EQ(g.multiplier, 2u);

    Game& title = fresh(kStateTitle);
    title.resize(1280, 720);
    title.bonusTimers[7] = 0.1f;
    inputState.mouseX = 600;
    inputState.mouseY = 330;
    for (const uint8_t down : {0, 1, 0}) {  // hover, press, release: Play
        inputState.mouseLeftDown = down;
        title.updateWith(0.01f, pollKeys);
    }
    ASSERT_EQ(title.state, kStatePlaying);
    EXPECT_EQ(title.bonusTimers[7], 0.4f);
    title.updateWith(0.5f, pollKeys);
    EXPECT_EQ(title.multiplier, 1u);
}

// ---- the water and the score ----

TEST(Update, WaterRiseFollowsTheGap) {
    struct Case {
        float x, water, rate, newRate, newWater;
    } cases[] = {
        {0, -25, 0.1f, 0.18f, -24.4f},   // more than 20 behind: rises 0.6
        {0, -15, 0.1f, 0.14f, -14.86f},  // more than 10 behind
        {30, 24, 0.6f, 0.58f, 24.58f},   // past 20 and more than 5 behind
        {5, 4, 0.2f, 0.19f, 4.19f},      // close and low: slows toward 0.125
        {30, 27, 0.2f, 0.3f, 27.3f},     // otherwise
        {0, 60, 0.1f, 0.125f, 50.0f},    // capped 50 ahead of the boat
    };
    for (const Case& c : cases) {
        Game& g = fresh(kStatePlaying);
        g.playerPosition.x = c.x;
        g.waterAltitude = c.water;
        g.waterRiseRate = c.rate;
        g.updateWaterRise();
        EXPECT_NEAR(g.waterRiseRate, c.newRate, 1e-5f) << c.x << " " << c.water;
        EXPECT_NEAR(g.waterAltitude, c.newWater, 1e-4f) << c.x << " " << c.water;
    }
}

// A new game puts the water 20 behind the boat, rising at 0.1 and so 0.14 at its first step.
TEST(Update, ANewGameStartsTheWater20BehindRisingSlowly) {
    Game& g = fresh(kStatePlaying);
    g.waterAltitude = 7;
    g.waterRiseRate = 0.5f;
    g.newGame(kStatePlaying);
    EXPECT_EQ(g.waterAltitude, -20.0f);
    steps(g, 1);
    EXPECT_FLOAT_EQ(g.waterRiseRate, 0.14f);
    EXPECT_FLOAT_EQ(g.waterAltitude, -19.86f);
}

// The water catches the boat once it is more than 2.5 ahead of the boat's x: the step, the pause
// key, the paused ending, the camera, the final score and the waving hands all draw the line
// there, with 2.5 itself still free.
TEST(Update, TheWaterCatchesTheBoatOnlyMoreThan2Point5Ahead) {
    struct Site {
        const char* name;
        bool (*caught)(Game& g, float ahead);
    };
    const Site sites[] = {
        {"a playing step",
         [](Game& g, float ahead) {
             // The water rises by exactly 0.125 onto the line or past it.
             g.waterRiseRate = 0.125f;
             g.waterAltitude = ahead - 0.125f;
             g.fixedStep();
             EXPECT_EQ(g.fieldOfView, 50.0f) << "the catching step narrows the view";
             return g.state == kStateCaught;
         }},
        {"Escape on the pause screen",
         [](Game& g, float ahead) {
             g.state = kStatePaused;
             g.waterAltitude = ahead;
             keys.escape = true;
             g.updateWith(0.001f, pollKeys);
             return g.state == kStateCaught;
         }},
        {"a frame on the pause screen",
         [](Game& g, float ahead) {
             g.state = kStatePaused;
             g.fieldOfView = 45;
             g.waterAltitude = ahead;
             g.cameraEye = Vector3(0, 0, 0);
             g.updateWith(0.001f, pollKeys);
             return g.cameraEye.z != 0;
         }},
        {"the camera",
         [](Game& g, float ahead) {
             g.fieldOfView = 45;
             g.waterAltitude = ahead;
             g.updateCamera(&g.playerPosition);
             return g.cameraEye.z < 11;
         }},
        {"the score line on the pause screen",
         [](Game& g, float ahead) {
             g.resize(1280, 720);
             g.state = kStatePaused;
             g.altitudeScore = 4;
             g.multiplier = 5;
             g.bestScore = 0;
             g.waterAltitude = ahead;
             g.render();
             g.ui.resetTextSlots();
             return g.bestScore == 20;
         }},
        {"the hands in the water",
         [](Game& g, float ahead) {
             g.resize(1280, 720);
             g.fieldOfView = 45;
             g.waterAltitude = ahead;
             recording::reset();
             g.render();
             g.ui.resetTextSlots();
             return !drawsWithTexture(g.leftHandTexture1).empty();
         }},
    };
    for (const Site& site : sites) {
        for (const float ahead : {2.5f, justAbove(2.5f)}) {
            Game& g = fresh(kStatePlaying);
            ASSERT_EQ(g.playerPosition.x, 0.0f);
            EXPECT_EQ(site.caught(g, ahead), ahead > 2.5f) << site.name << ", water " << ahead << " ahead";
        }
    }
}

// Once caught the boat stays where it is, slows by 0.01 a step and straightens by 3 a step; the
// step that would take it backwards stops it, drift and all.
TEST(Update, ACaughtBoatSlowsDownAndStraightens) {
    Game& g = fresh(kStateCaught);
    g.waterAltitude = g.playerPosition.x + 10;
    g.speed = 0.025f;
    g.heading = 7;
    g.velocity = Vector3(0.1f, 0, 0);
    const Vector3 start = g.playerPosition;
    const struct { float speed, heading, drift; } after[] = {{0.015f, 4, 0.1f}, {0.005f, 1, 0.1f}, {0, 0, 0}};
    for (const auto& expected : after) {
        steps(g, 1);
        EXPECT_NEAR(g.speed, expected.speed, 1e-6f);
        EXPECT_EQ(g.heading, expected.heading);
        EXPECT_EQ(g.velocity.x, expected.drift);
        EXPECT_EQ(xyz(g.playerPosition), xyz(start));
    }
}

TEST(Update, AltitudeScoreIsHalfTheBoatsX) {
    const float xs[] = {7.9f, -1.0f, 0.0f, 41.0f};
    const uint64_t scores[] = {3, 0, 0, 20};
    for (int i = 0; i < 4; i++) {
        Game& g = fresh(kStatePlaying);
        g.waterAltitude = xs[i] - 30;
        g.playerPosition = Vector3(xs[i], 4, 0.03f);
        steps(g, 1);
        EXPECT_EQ(g.altitudeScore, scores[i]) << xs[i];
    }
}

// ---- a new game and the recycling of the river ----

// A new game lays both chains from x -20 a type-0 length apart: river pieces of type 0 with the
// start pieces 8, 7 and 9 fourth to sixth, nothing on them; banks alternating 13 and 14.
TEST(Update, ANewGameLaysTheStartPiecesAndTheBanksInTurn) {
    Game& g = fresh(kStatePlaying);
    LevelData& level = *g.levelData();
    ASSERT_GE(level.entityCount, 8u);
    for (uint32_t i = 0; i < level.entityCount; i++) {
        level.entity(i)->type = 2;
        level.entity(i)->barrierCount = 3;
        level.entity(i)->pickupCount = 9;
        level.sceneryEntry(i)->type = 2;
    }
    g.newGame(kStatePlaying);
    const uint32_t river[8] = {0, 0, 0, 8, 7, 9, 0, 0}, banks[8] = {13, 14, 13, 14, 13, 14, 13, 14};
    const float length = level.type(0)->length;
    float x = -20;
    for (uint32_t i = 0; i < level.entityCount; i++) {
        const LevelEntity& piece = *level.entity(i);
        const LevelEntity& bank = *level.sceneryEntry(i);
        EXPECT_EQ(xyz(piece.position), xyz(Vector3(x, -3, 0))) << "piece " << i;
        EXPECT_EQ(xyz(bank.position), xyz(Vector3(x, 17, 0))) << "bank " << i;
        EXPECT_EQ(piece.type, i < 8 ? river[i] : 0u) << "piece " << i;
        EXPECT_EQ(bank.type, banks[i % 8]) << "bank " << i;
        EXPECT_EQ(piece.barrierCount, 0u);
        EXPECT_EQ(piece.pickupCount, 0u);
        x += length;
    }
}

// A piece exactly 40 behind the boat stays; just more than 40 behind, the river piece moves to
// the front of the river, one length of the front piece's type ahead of it, with a type that may
// follow it, and the bank moves ahead by the bank count times its front bank's length.
TEST(Update, PiecesMoreThan40BehindTheBoatMoveToTheFront) {
    for (const bool beyond : {false, true}) {
        Game& g = fresh(kStatePlaying);
        LevelData& level = *g.levelData();
        const uint32_t n = level.entityCount;
        // Front pieces of another length than the ones moved.
        level.entity(n - 1)->type = level.sceneryEntry(n - 1)->type = 4;
        ASSERT_NE(level.type(4)->length, level.type(0)->length);
        const LevelEntity front = *level.entity(n - 1), frontBank = *level.sceneryEntry(n - 1);
        ASSERT_EQ(level.entity(0)->position.x, -20.0f);
        g.playerPosition.x = beyond ? justAbove(20) : 20;
        g.recycleEntities();
        const LevelEntity& piece = *level.entity(0);
        const LevelEntity& bank = *level.sceneryEntry(0);
        if (!beyond) {
            EXPECT_EQ(piece.position.x, -20.0f);
            EXPECT_EQ(bank.position.x, -20.0f);
            continue;
        }
        EXPECT_FLOAT_EQ(piece.position.x, front.position.x + level.type(front.type)->length);
        EXPECT_FLOAT_EQ(bank.position.x, -20 + float(level.sceneryCount) * level.type(frontBank.type)->length);
        for (const auto& [moved, ahead] : {std::pair{&piece, &front}, std::pair{&bank, &frontBank}}) {
            const SuccessorList& next = *level.successorList(ahead->type);
            bool follows = false;
            for (uint32_t k = 0; k < next.count; k++)
                follows = follows || level.successor(ahead->type, k) == moved->type;
            EXPECT_TRUE(follows) << "type " << moved->type << " after " << ahead->type;
        }
        // The next piece is not more than 40 behind: it stays.
        EXPECT_EQ(level.entity(1)->position.x, -20 + level.type(0)->length);
    }
}

// A recycled piece takes each barrier slot when a draw mod 100 is at most the altitude score's
// share of 3000 in percent (every slot from 2970 on), and a crowd when a draw mod 100 is above
// 25; the crowd holds 20 people and 44 more for each 3000 of altitude score.
TEST(Update, RecyclingPlacesCrocodilesAndCrowdsAtTheirThresholds) {
    const PickupPlacement placement{{0.5f, 1, 0.25f}, 3, 2, 1};
    const struct Row {
        uint64_t score;
        int slotDraw, crowdDraw;
        uint32_t barriers, people;
    } rows[] = {
        {0, 0, 25, 1, 0},   {0, 1, 26, 0, 20},  {2969, 98, 26, 1, 63}, {2969, 99, 26, 0, 63},  {2970, 99, 99, 1, 63},
        {68, 3, 26, 0, 20}, {69, 2, 26, 1, 21}, {3000, 99, 26, 1, 64}, {6000, 99, 26, 1, 108},
    };
    for (const Row& row : rows) {
        BoxLevel water({}, {Vector3(1, 2, 0)}, &placement);
        Game& g = fresh(kStatePlaying);
        OnBoxLevel on(g, water);
        g.altitudeScore = row.score;
        g.playerPosition.x = 40.5f;  // the piece at 0 is more than 40 behind
        // The draws: the next type (one choice), the slot, the crowd, the placement (one choice).
        g.randomState = stateDrawing({-1, row.slotDraw, row.crowdDraw, -1});
        g.recycleEntities();
        const LevelEntity& piece = *g.levelData()->entity(0);
        const std::string what = "score " + std::to_string(row.score) + ", draws " + std::to_string(row.slotDraw) +
                                 " and " + std::to_string(row.crowdDraw);
        EXPECT_EQ(piece.position.x, 100.0f) << what;
        ASSERT_EQ(piece.barrierCount, row.barriers) << what;
        if (row.barriers) {
            EXPECT_EQ(xyz(piece.barriers[0]), xyz(Vector3(101, 2, 0))) << what;
        }
        EXPECT_EQ(piece.pickupCount, row.people) << what;
        if (row.people) {
            EXPECT_EQ(xyz(piece.crowdOffset), xyz(placement.crowdOffset)) << what;
            EXPECT_EQ(piece.firstTrigger, 3u);
            EXPECT_EQ(piece.triggerCount, 2u);
            EXPECT_EQ(piece.pickupMesh, 1u);
        }
    }
}

TEST(Update, ALongRunRecyclesThePiecesAheadOfTheBoat) {
    Game& g = fresh(kStatePlaying);
    ASSERT_NE(g.level, nullptr);
    LevelData& level = *g.levelData();
    uint32_t turns = 0;
    playthrough::Player player{0.4f, 16, {}, 0};
    for (int step = 0; step < 6000 && g.state == kStatePlaying; step++) {
        // Around the obstacles as a player goes; the water is held far behind.
        inputState.axes[2] = player.decide(g);
        g.waterAltitude = g.playerPosition.x - 30;
        g.fixedStep();
        turns += g.heading != 0;
        for (uint32_t i = 0; i < level.entityCount; i++) {
            ASSERT_GE(level.entity(i)->position.x, g.playerPosition.x - 40.5f) << "step " << step;
            ASSERT_LT(level.entity(i)->type, kEntityTypeCount);
            ASSERT_LE(level.entity(i)->barrierCount, kMaxBarriers);
        }
    }
    EXPECT_GT(g.playerPosition.x, 200.0f);
    EXPECT_GT(turns, 0u);
    EXPECT_GT(g.altitudeScore, 100u);
    // A frame of the far-travelled level draws.
    g.render();
    g.ui.resetTextSlots();
}

// ---- the buttons that start and leave games ----

TEST(Update, ButtonsStartAndLeaveGames) {
    Game& g = fresh(kStateIntro);
    g.resize(1280, 720);
    inputState.mouseX = 600;
    inputState.mouseY = 330;
    inputState.mouseLeftDown = 0;
    g.updateWith(0.01f, pollKeys);  // hover
    inputState.mouseLeftDown = 1;
    g.updateWith(0.01f, pollKeys);  // press
    inputState.mouseLeftDown = 0;
    g.updateWith(0.01f, pollKeys);  // release: click
    EXPECT_EQ(g.state, kStateTitle);
    EXPECT_EQ(g.multiplier, 1u);
}

}  // namespace
