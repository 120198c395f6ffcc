// The scene pass as the backend receives it: crowds, sprites turned toward the eye with their
// origins and order, and the boat and hands of the ending.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game/game.h"
#include "support/recording_renderer.h"
#include "tests/game/game_test_support.h"

namespace {

using namespace game_test;

// Where a drawn sprite's -z axis points: the direction it faces.
Vector3 facing(const Drawn& d) {
    return normalized(Vector3(-d.model[8], -d.model[9], -d.model[10]));
}

// A crowd stands in rows of 15 people 0.2 apart, centred on its offset up to 15 people and from
// there starting 1.5 to the left; each row 0.1 lower and nearer, the second of each pair of rows
// 0.1 to the right from its second person on; every other person a woman, 0.05 nearer.
TEST(Scene, CrowdsStandInStaggeredRowsOfFifteen) {
    struct Member {
        uint32_t i;
        Vector3 at;
    };
    const struct Case {
        uint32_t people;
        std::vector<Member> members;
    } cases[] = {
        {7, {{0, {-0.6f, -0.05f, 0}}, {1, {-0.4f, 0, 0}}, {6, {0.6f, -0.05f, 0}}}},
        {14, {{0, {-1.4f, -0.05f, 0}}}},
        {15, {{0, {-1.5f, 0.05f, 0.1f}}, {14, {1.3f, 0.05f, 0.1f}}}},
        {20,
         {{0, {-1.5f, 0.05f, 0.1f}},
          {1, {-1.3f, 0.1f, 0.1f}},
          {14, {1.3f, 0.05f, 0.1f}},
          {15, {-1.5f, 0, 0}},
          {16, {-1.2f, -0.05f, 0}},
          {19, {-0.6f, 0, 0}}}},
        {31, {{15, {-1.5f, 0.1f, 0.1f}}, {29, {1.4f, 0.1f, 0.1f}}, {30, {-1.5f, -0.05f, 0}}}},
    };
    for (const Case& c : cases) {
        Game& g = fresh(kStatePlaying);
        g.updateCamera(&g.playerPosition);
        for (float& phase : g.phases) phase = 1;  // standing still
        LevelEntity& piece = *g.levelData()->entity(2);
        piece.pickupCount = c.people;
        piece.crowdOffset = Vector3(0.5f, 1, 0.25f);
        piece.pickupMesh = 0;
        recording::reset();
        g.renderScene(&g.sceneCamera, &g.projectedSpriteShader, false, &g.cameraEye);
        std::vector<Drawn> crowd;
        for (const Drawn& d : recordedDraws()) {
            if (d.shader == &g.skinnedShader) crowd.push_back(d);
        }
        ASSERT_EQ(crowd.size(), c.people);
        const Vector3 base = piece.position + g.person.transform.position + piece.crowdOffset;
        for (const Member& m : c.members) {
            const Drawn& d = crowd[m.i];
            const std::string what = std::to_string(c.people) + " people, person " + std::to_string(m.i);
            expectNear(d.position() - base, m.at, what);
            EXPECT_EQ(d.texture, int64_t(m.i % 2 == 0 ? g.womanTexture.id : g.manTexture.id)) << what;
        }
        // Everyone faces the eye with a third of the height difference.
        for (const Drawn& d : crowd) {
            const Vector3 toPerson = d.position() - g.cameraEye;
            expectNear(facing(d), normalized(Vector3(0, std::max(toPerson.y, 1.0f), toPerson.z / 3)), "facing");
        }
    }

    // At phase 0 a person sways 0.15 sideways as the eye sees it, across the line from the eye.
    Game& g = fresh(kStatePlaying);
    g.updateCamera(&g.playerPosition);
    g.phases[0] = 0;
    LevelEntity& piece = *g.levelData()->entity(2);
    piece.pickupCount = 1;
    piece.crowdOffset = Vector3(0.5f, 1, 0.25f);
    piece.pickupMesh = 0;
    recording::reset();
    g.renderScene(&g.sceneCamera, &g.projectedSpriteShader, false, &g.cameraEye);
    const std::vector<Drawn> woman = drawsWithTexture(g.womanTexture);
    ASSERT_EQ(woman.size(), 1u);
    const Vector3 standing = piece.position + g.person.transform.position + piece.crowdOffset + Vector3(0, -0.05f, 0);
    const Vector3 d = standing - g.cameraEye;
    expectNear(woman[0].position(), standing + normalized(Vector3(0, -d.z, d.y)) * 0.15f, "swaying");
}

// Sprites turn about x only, their face toward the eye as seen along the river, never below a
// sideways part of 1, crocodiles with a third of their height difference; the boat with all of
// it. In the mirrored pass the crocodiles hang upside down.
TEST(Scene, SpritesTurnAboutXTowardTheEye) {
    Game& g = fresh(kStatePlaying);
    g.updateCamera(&g.playerPosition);
    ASSERT_EQ(xyz(g.cameraEye), xyz(Vector3(0, -6, 11)));
    LevelEntity& piece = *g.levelData()->entity(2);
    piece.barrierCount = 2;
    piece.barriers[0] = Vector3(30, 4, 0);      // 10 beside the eye, 11 below it
    piece.barriers[1] = Vector3(30, -5.5f, 0);  // 0.5 beside it: counted as 1
    const Vector3 crocodiles[2] = {normalized(Vector3(0, 10, -11.0f / 3)), normalized(Vector3(0, 1, -11.0f / 3))};
    for (const bool mirrored : {false, true}) {
        recording::reset();
        g.renderScene(&g.sceneCamera, &g.projectedSpriteShader, mirrored, &g.cameraEye);
        const std::vector<Drawn> drawn = drawsWithTexture(g.floatingCrocodileTexture);
        ASSERT_EQ(drawn.size(), 2u);
        for (int k = 0; k < 2; k++) {
            expectNear(facing(drawn[k]), mirrored ? Vector3(0, 0, 1) : crocodiles[k],
                       std::string(mirrored ? "mirrored " : "") + "crocodile " + std::to_string(k));
        }
        if (mirrored) continue;
        const std::vector<Drawn> boat = drawsWithTexture(g.boatTexture);
        ASSERT_EQ(boat.size(), 1u);
        const Vector3 p = g.boat.transform.position;
        expectNear(facing(boat[0]), normalized(Vector3(0, p.y + 6, p.z - 11)), "boat");
    }
}

// Where a drawn sprite stands: the model's translation plus its turned and scaled pivot.
Vector3 standsAt(const Drawn& d, const Vector3& pivot) {
    return d.position() + Vector3(d.model[0], d.model[1], d.model[2]) * pivot.x +
           Vector3(d.model[4], d.model[5], d.model[6]) * pivot.y +
           Vector3(d.model[8], d.model[9], d.model[10]) * pivot.z;
}

// What the sprite shader is told: the boat turns with the heading about (0, 0.45, 0.25), about
// (0, 0.45, -0.25) in the mirrored pass, and stands on its origin a 25th of its height up; palms
// a 35th, crocodiles on their pivot. Bank palms face the eye with their whole height difference,
// river palms with a third; a palm level with the boat is drawn in front of it.
TEST(Scene, SpritesGetTheirTurnOriginAndOrder) {
    Game& g = fresh(kStatePlaying);
    LevelData& level = *g.levelData();
    LevelEntity& piece = *level.entity(2);
    piece.barrierCount = 1;
    piece.barriers[0] = Vector3(30, 4, 0);
    const EntityType& riverType = *level.type(piece.type);
    ASSERT_GT(riverType.spriteCount, 0u);
    // The boat level with the first palm of river piece 2.
    const float palmY = g.palmTrees.transform.position.y + piece.position.y + riverType.spriteOffset(0)->y;
    g.playerPosition = Vector3(3, palmY, 0.03f);
    g.heading = 30;
    g.updateCamera(&g.playerPosition);
    for (const bool mirrored : {false, true}) {
        const std::string pass = mirrored ? "mirrored: " : "";
        recording::reset();
        g.renderScene(&g.sceneCamera, &g.projectedSpriteShader, mirrored, &g.cameraEye);
        const std::vector<Drawn> draws = recordedDraws();
        size_t boatAt = draws.size();
        for (size_t k = 0; k < draws.size(); k++) {
            if (draws[k].texture == int64_t(g.boatTexture.id)) boatAt = k;
        }
        ASSERT_LT(boatAt, draws.size());
        const Drawn& boat = draws[boatAt];
        Quaternion turn;
        Quaternion::fromAxisAngle(turn, Vector3(0, 0.45f, mirrored ? -0.25f : 0.25f), 30);
        Matrix4 turned;
        Matrix4::identity(turned);
        Quaternion::toRotationMatrix(turn, turned);
        ASSERT_EQ(boat.rotation.size(), 16u);
        for (int k = 0; k < 16; k++) EXPECT_NEAR(boat.rotation[k], turned[k], 1e-5f) << pass << "boat turn " << k;
        const Vector3 boatOrigin(0.5f, 0.03f, 3.5789473f / 25);
        expectNear(Vector3(boat.origin[0], boat.origin[1], boat.origin[2]), boatOrigin, pass + "boat origin");
        if (mirrored) continue;
        bool levelPalmSeen = false;
        for (size_t k = 0; k < draws.size(); k++) {
            const Drawn& d = draws[k];
            if (d.texture == int64_t(g.floatingCrocodileTexture.id)) {
                expectNear(Vector3(d.origin[0], d.origin[1], d.origin[2]), Vector3(0.5f, 0.3f, 0), "crocodile origin");
            }
            if (d.texture != int64_t(g.palmTreesTexture.id)) continue;
            expectNear(Vector3(d.origin[0], d.origin[1], d.origin[2]), Vector3(0.5f, 0.03f, 2.7894738f / 35),
                       "palm origin");
            const Vector3 at = standsAt(d, g.palmTrees.pivot);
            const Vector3 q = at - g.palmTrees.transform.position, toPalm = q - g.cameraEye;
            const bool bank = q.y > 10;  // the banks lie at y 17, the river at y -3
            expectNear(facing(d), normalized(Vector3(0, std::max(toPalm.y, 1.0f), toPalm.z / (bank ? 1 : 3))),
                       bank ? "bank palm" : "river palm");
            EXPECT_EQ(k > boatAt, at.y <= palmY) << "palm at y " << at.y << ", boat at y " << palmY;
            levelPalmSeen = levelPalmSeen || std::fabs(at.y - palmY) < 1e-5f;
        }
        EXPECT_TRUE(levelPalmSeen);
    }
}

// A drawn model's turned and scaled axis k, turned further by angle degrees about world y.
Vector3 axisTurnedAboutY(const Drawn& d, int k, float angle) {
    Quaternion turn;
    Quaternion::fromAxisAngle(turn, Vector3(0, 1, 0), angle);
    Vector3 v(d.model[4 * k], d.model[4 * k + 1], d.model[4 * k + 2]);
    Quaternion::rotate(turn, v);
    return v;
}

// During the ending the boat rocks about the world's y axis and sinks away from the eye's side
// of its face, and each hand, standing on its origin a 35th of its height up, swings about y and
// bobs the same way by its offset; outside the ending the boat does neither and no hand shows.
TEST(Scene, InTheEndingTheBoatRocksAndSinksAmongTheHands) {
    Game& g = fresh(kStatePlaying);
    g.updateCamera(&g.playerPosition);
    for (uint32_t i = 0; i < kHandCount; i++) {
        g.hands[i].transform.position = g.boat.transform.position + Vector3(-1 + 0.1f * float(i), -0.5f, 0);
        g.handAngles[i] = 30;
        g.handBobOffsets[i] = -0.3f;
    }
    g.boatRockAngle = 20;
    g.boatSinkDepth = -1;
    const Texture* handTextures[4] = {&g.leftHandTexture1, &g.leftHandTexture2, &g.rightHandTexture1,
                                      &g.rightHandTexture2};
    std::vector<Drawn> boats, hands;
    for (const bool ending : {false, true}) {
        g.state = ending ? kStateCaught : kStatePlaying;
        g.fieldOfView = ending ? 45 : 50;
        recording::reset();
        g.renderScene(&g.sceneCamera, &g.projectedSpriteShader, false, &g.cameraEye);
        const std::vector<Drawn> drawn = drawsWithTexture(g.boatTexture);
        ASSERT_EQ(drawn.size(), 1u);
        boats.push_back(drawn[0]);
        for (const Drawn& d : recordedDraws()) {
            for (const Texture* t : handTextures) {
                if (d.texture == int64_t(t->id)) hands.push_back(d);
            }
        }
        EXPECT_EQ(hands.size(), ending ? kHandCount : 0u);
    }
    // The side the sprite faces the eye from: (1, 0, 0) x its facing.
    const auto side = [](const Drawn& d) {
        const Vector3 f = facing(d);
        return normalized(Vector3(0, -f.z, f.y));
    };
    const Vector3 pivot = g.boat.pivot;
    expectNear(standsAt(boats[1], pivot), standsAt(boats[0], pivot) - side(boats[0]), "sunk boat");
    EXPECT_LT(standsAt(boats[1], pivot).z, standsAt(boats[0], pivot).z);
    for (int k = 0; k < 3; k++)
        expectNear(axisTurnedAboutY(boats[0], k, 20),
                   Vector3(boats[1].model[4 * k], boats[1].model[4 * k + 1], boats[1].model[4 * k + 2]),
                   "rocked boat axis " + std::to_string(k));
    for (uint32_t i = 0; i < kHandCount; i++) {
        const Drawn& hand = hands[i];
        const std::string what = "hand " + std::to_string(i);
        EXPECT_EQ(hand.texture, int64_t(handTextures[i % 4]->id)) << what;
        expectNear(Vector3(hand.origin[0], hand.origin[1], hand.origin[2]),
                   g.hands[i].pivot + Vector3(0, 0, 1.45f / 35), what + " origin");
        // Unswung, the hand would face the eye; its face turned 30 degrees about y is what is drawn.
        const Vector3 toHand = g.hands[i].transform.position - g.cameraEye;
        const Vector3 d = normalized(Vector3(0, std::max(toHand.y, 1.0f), toHand.z));
        Quaternion turn;
        Quaternion::fromAxisAngle(turn, Vector3(0, 1, 0), 30);
        Vector3 swung = d;
        Quaternion::rotate(turn, swung);
        expectNear(facing(hand), swung, what + " facing");
        expectNear(standsAt(hand, g.hands[i].pivot),
                   g.hands[i].transform.position + normalized(Vector3(0, -d.z, d.y)) * -0.3f, what + " bobbing");
    }
}

}  // namespace
