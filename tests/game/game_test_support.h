// What the game's tests share: one game initialised as the entry does over the recording
// backend, reset to a new game with fixed keys and random state; the draws a frame recorded; and
// the scripted player that the play-throughs and the long runs steer with.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "engine/window_proc.h"
#include "game/game.h"
#include "support/recording_renderer.h"

namespace game_test {

// The arrow keys and Escape as a test holds them, read by pollInput through keyIsDown.
struct Keys {
    bool left, right, up, down, escape;
};
inline Keys keys;

inline bool keyIsDown(int key) {
    switch (key) {
        case 0x25:
            return keys.left;
        case 0x27:
            return keys.right;
        case 0x26:
            return keys.up;
        case 0x28:
            return keys.down;
        case 0x1B:
            return keys.escape;
        default:
            return false;
    }
}

inline void pollKeys() {
    pollInputWith(keyIsDown);
}

inline std::vector<recording::Call> initCalls;

// One game for the whole run, allocated and initialised as the entry does and never freed.
inline Game& game() {
    static Game* instance = [] {
        recording::reset();
        Game* g = new (std::calloc(1, sizeof(Game))) Game();
        g->init();
        initCalls = recording::calls();
        return g;
    }();
    return *instance;
}

// A new game in the given state with a fixed random sequence, no keys and the mouse away.
inline Game& fresh(uint32_t state) {
    Game& g = game();
    g.randomState = GameRandom{1234, 5678};
    g.newGame(state);
    g.stepAccumulator = 0;
    g.bonusSpawnClock = 0;
    for (float& t : g.bonusTimers) t = kBonusDuration;
    g.escapeLatch = 0;
    keys = Keys{};
    inputState.mouseX = inputState.mouseY = -1000;
    inputState.mouseLeftDown = 0;
    pollKeys();
    return g;
}

inline void steps(Game& g, int n) {
    for (int i = 0; i < n; i++) g.fixedStep();
}

// A vector as something to compare exactly and print.
inline std::tuple<float, float, float> xyz(const Vector3& v) {
    return {v.x, v.y, v.z};
}

inline void expectNear(const Vector3& actual, const Vector3& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

// One draw of a frame: the shader it went through, the texture at slot 0, the model matrix and
// the sprite uniforms last sent.
struct Drawn {
    Shader* shader;
    int64_t texture;
    std::vector<float> model, origin, rotation;

    Vector3 position() const { return Vector3(model[12], model[13], model[14]); }
};

inline std::vector<Drawn> recordedDraws() {
    std::vector<Drawn> draws;
    Drawn next{nullptr, -1, {}, {}, {}};
    for (const recording::Call& c : recording::calls()) {
        if (c.function == "bindTextureInRenderer" && c.arg("slot") == 0) next.texture = c.arg("id");
        if (c.function == "sendMatrix4x4ToShaderInRenderer" && c.text == "modelMat") next.model = c.floats;
        if (c.function == "sendMatrix4x4ToShaderInRenderer" && c.text == "rotMat") next.rotation = c.floats;
        if (c.function == "sendVector3DToShaderInRenderer" && c.text == "origin") next.origin = c.floats;
        if (c.function == "drawIndexedInRenderer") {
            next.shader = c.shader;
            draws.push_back(next);
        }
    }
    return draws;
}

inline std::vector<Drawn> drawsWithTexture(const Texture& texture) {
    std::vector<Drawn> found;
    for (const Drawn& d : recordedDraws()) {
        if (d.texture == int64_t(texture.id)) found.push_back(d);
    }
    return found;
}

// A generator state whose next draws, taken mod 100, are the given values (-1: any value).
inline GameRandom stateDrawing(std::initializer_list<int> residues) {
    for (uint32_t s1 = 1; s1 < 256; s1++) {
        for (uint32_t s0 = 0; s0 < 0x10000; s0++) {
            GameRandom candidate{uint16_t(s0), uint16_t(s1)}, r = candidate;
            bool matches = true;
            for (int residue : residues) {
                const uint32_t drawn = GameRandom::next(r) % 100;
                matches = matches && (residue < 0 || drawn == uint32_t(residue));
            }
            if (matches) return candidate;
        }
    }
    ADD_FAILURE() << "no generator state draws the residues";
    return GameRandom{0, 0};
}

// ---- the scripted player: the generated river as a person meets it ----

namespace playthrough {

// Room kept between the collision sphere and an obstacle's edge.
inline constexpr float kMargin = 0.45f;

struct Box {
    float x0, x1, y0, y1;
};

// What stops the boat, in world coordinates: the pieces' collision hulls and the crocodiles'
// hit boxes.
inline std::vector<Box> obstacles(Game& g) {
    std::vector<Box> boxes;
    LevelData& level = *g.levelData();
    for (uint32_t e = 0; e < level.entityCount; e++) {
        const LevelEntity& entity = *level.entity(e);
        const EntityType& type = *level.type(entity.type);
        for (uint32_t cell = 0; cell < type.cellCount(); cell++) {
            for (uint32_t h = 0; h < type.hullCount(cell); h++) {
                const Aabb& b = type.cellHull(cell, h)->bounds;
                boxes.push_back({entity.position.x + b.min.x, entity.position.x + b.max.x, entity.position.y + b.min.y,
                                 entity.position.y + b.max.y});
            }
        }
        for (uint32_t k = 0; k < entity.barrierCount; k++) {
            const Vector3& b = entity.barriers[k];
            boxes.push_back({b.x - 2.5f, b.x + 1, b.y - 0.1f, b.y + 0.5f});
        }
    }
    return boxes;
}

// True when the scene camera shows the point on the water.
inline bool onScreen(const Game& g, float x, float y) {
    Matrix4 m;
    Matrix4::multiply(g.sceneCamera.projection, g.sceneCamera.view, m);
    const float cx = m[0] * x + m[4] * y + m[12], cy = m[1] * x + m[5] * y + m[13];
    const float cw = m[3] * x + m[7] * y + m[15];
    return cw > 0 && std::fabs(cx) <= cw && std::fabs(cy) <= cw;
}

// The scripted player: it knows an obstacle only once the obstacle's leading edge has been on
// the screen for the reaction time, keeps to a lane of the river that is clear for the longest
// stretch it can reach in time, and slows down while it still has to change lanes close to an
// obstacle. It sees the boat itself without delay, as a person steering does.
struct Player {
    float cruise;       // the speed it keeps in open water
    int reactionSteps;  // how long after an obstacle shows it reacts to it
    std::map<std::tuple<int, int, int, int>, int> firstSeen;
    int step = 0;

    InputAxis decide(Game& g) {
        const Vector3 p = g.playerPosition;
        std::vector<Box> known;
        for (const Box& b : obstacles(g)) {
            const auto key = std::make_tuple(int(b.x0 * 100), int(b.x1 * 100), int(b.y0 * 100), int(b.y1 * 100));
            auto seen = firstSeen.find(key);
            if (seen == firstSeen.end()) {
                const float front = std::max(b.x0, p.x);
                if (!onScreen(g, front, std::clamp(p.y, b.y0, b.y1))) continue;
                seen = firstSeen.emplace(key, step).first;
            }
            if (step - seen->second >= reactionSteps) known.push_back(b);
        }
        // How far ahead each lane stays clear.
        constexpr int kLanes = 77;
        float clear[kLanes];
        auto laneY = [](int i) { return 0.2f + 0.1f * float(i); };
        for (int i = 0; i < kLanes; i++) {
            clear[i] = 40;
            for (const Box& b : known) {
                if (b.x1 < p.x - 0.3f || laneY(i) < b.y0 - kMargin || laneY(i) > b.y1 + kMargin) continue;
                clear[i] = std::min(clear[i], b.x0 - p.x);
            }
        }
        // Lanes through a pickup zone close ahead draw it, as the crowd waving there does.
        float crowd[kLanes] = {};
        LevelData& level = *g.levelData();
        for (uint32_t e = 0; e < level.entityCount; e++) {
            const LevelEntity& entity = *level.entity(e);
            if (entity.pickupCount == 0) continue;
            const EntityType& type = *level.type(entity.type);
            for (uint32_t h = 0; h < entity.triggerCount; h++) {
                const Aabb& zone = type.triggerHull(entity.firstTrigger + h)->bounds;
                const float x0 = entity.position.x + zone.min.x, x1 = entity.position.x + zone.max.x;
                if (x1 < p.x + 0.5f || x0 > p.x + 20 || !onScreen(g, x0, p.y)) continue;
                for (int i = 0; i < kLanes; i++) {
                    const float y = laneY(i) - entity.position.y;
                    if (y > zone.min.y + 0.2f && y < zone.max.y - 0.2f) crowd[i] = 4;
                }
            }
        }
        // The lanes it can reach: every lane on the way stays clear long enough to cross it.
        const int here = std::clamp(int(std::lround((p.y - 0.2f) / 0.1f)), 0, kLanes - 1);
        int target = here;
        float best = -1e9f;
        for (int direction : {-1, 1}) {
            for (int i = here; i >= 0 && i < kLanes; i += direction) {
                const float shift = std::fabs(laneY(i) - p.y);
                if (i != here && clear[i] < shift * 2.5f + 1.0f) break;
                const float score =
                    std::min(clear[i], 25.0f) + crowd[i] - 0.3f * shift - 0.1f * std::fabs(laneY(i) - 4);
                if (score > best) {
                    best = score;
                    target = i;
                }
            }
        }
        const float offset = laneY(target) - p.y;
        const float wanted = std::clamp(offset * 25.0f, -30.0f, 30.0f);
        const float turn = wanted > g.heading + 1.5f ? 1.0f : wanted < g.heading - 1.5f ? -1.0f : 0.0f;
        const float pace = clear[here] < 8 && std::fabs(offset) > 0.2f ? 0.12f : cruise;
        const float throttle = g.speed < pace - 0.001f ? 1.0f : g.speed > pace + 0.001f ? -1.0f : 0.0f;
        step++;
        return InputAxis{throttle, turn};
    }
};

}  // namespace playthrough

}  // namespace game_test
