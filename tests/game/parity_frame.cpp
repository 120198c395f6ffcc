// parity_frame LIBRARY OUTPUT.ppm [SCENE]: draws one game frame through the named backend library
// and writes what the screen shows of the window as a binary PPM. The scene is built from a
// fixed seed and fixed steps, so every run and every backend draws the same frame:
//   title   (the default) the screen after start-up, a fixed number of frames after init;
//   play    a game under way with crowds waiting on two pieces in view, their pickup zones
//           and people flying to the score counter;
//   ending  the water has caught the boat: the boat rocks among the waving hands.
// For the play scene it also writes OUTPUT.ppm.txt: one line "crowd x0 y0 x1 y1" per crowd
// and "flyer x0 y0 x1 y1" per flying person, the screen rectangles (pixels from the top-left
// corner of the frame) where they stand.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/window_proc.h"
#include "game/game.h"
#include "support/game_session.h"
#include "support/wait.h"

namespace {

constexpr int kSteps = 30;
constexpr float kStep = 1.0f / 60.0f;
constexpr uint32_t kCrowdSize = 20;
// The bonus timers running in the play scene: people at several points of their flight.
constexpr float kFlights[] = {0.05f, 0.12f, 0.2f, 0.28f, 0.35f};

bool writePpm(const char* path, int32_t width, int32_t height, const std::vector<uint8_t>& rgb) {
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    std::fprintf(file, "P6\n%d %d\n255\n", int(width), int(height));
    const bool written = std::fwrite(rgb.data(), 1, rgb.size(), file) == rgb.size();
    return std::fclose(file) == 0 && written;
}

struct Rect {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    void add(float x, float y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
};

// Virtual 1280 x 720 units (bottom-up) to frame pixels (top-down).
void addVirtual(const Game& game, Rect& rect, float x, float y, int32_t frameHeight) {
    rect.add(float(game.letterboxX) + x / 1280.0f * game.letterboxWidth,
             float(frameHeight) - (float(game.letterboxY) + y / 720.0f * game.letterboxHeight));
}

// The screen rectangle of a world box through the scene camera.
Rect project(const Game& game, const Vector3& lo, const Vector3& hi, int32_t frameHeight) {
    Matrix4 m;
    Matrix4::multiply(game.sceneCamera.projection, game.sceneCamera.view, m);
    Rect rect;
    for (int corner = 0; corner < 8; corner++) {
        const float x = corner & 1 ? hi.x : lo.x, y = corner & 2 ? hi.y : lo.y, z = corner & 4 ? hi.z : lo.z;
        const float cx = m[0] * x + m[4] * y + m[8] * z + m[12], cy = m[1] * x + m[5] * y + m[9] * z + m[13];
        const float cw = m[3] * x + m[7] * y + m[11] * z + m[15];
        addVirtual(game, rect, (cx / cw + 1) * 640, (cy / cw + 1) * 360, frameHeight);
    }
    return rect;
}

// Two pieces in view hold a crowd each; people fly from the boat to the counter.
void stagePlay(Game& game) {
    game.newGame(kStatePlaying);
    LevelData& level = *game.levelData();
    for (uint32_t e = 0; e < level.entityCount; e++) {
        LevelEntity& entity = *level.entity(e);
        const EntityType& type = *level.type(entity.type);
        const float middle = entity.position.x + type.length / 2;
        if (type.placementCount == 0 || middle < game.playerPosition.x - 8 || middle > game.playerPosition.x + 8)
            continue;
        const PickupPlacement& placement = *type.placement(0);
        entity.pickupCount = kCrowdSize;
        entity.crowdOffset = placement.crowdOffset;
        entity.firstTrigger = placement.firstTrigger;
        entity.triggerCount = placement.triggerCount;
        entity.pickupMesh = placement.pickupMesh;
    }
    for (size_t i = 0; i < sizeof(kFlights) / sizeof(kFlights[0]); i++) game.bonusTimers[i] = kFlights[i];
    game.clock = 0.3f;
}

// Where the play scene's crowds and flying people stand on the screen.
bool writePlaces(const Game& game, const std::string& path, int32_t frameHeight) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    Game& g = const_cast<Game&>(game);
    LevelData& level = *g.levelData();
    for (uint32_t e = 0; e < level.entityCount; e++) {
        const LevelEntity& entity = *level.entity(e);
        if (entity.pickupCount == 0) continue;
        const Vector3 centre = entity.position + entity.crowdOffset;
        // Fifteen members 0.2 apart around the offset, half a unit tall.
        const Rect r =
            project(game, centre + Vector3(-1.7f, -0.3f, -0.2f), centre + Vector3(1.5f, 0.3f, 0.6f), frameHeight);
        std::fprintf(file, "crowd %d %d %d %d\n", int(r.x0), int(r.y0), int(r.x1), int(r.y1));
    }
    Matrix4 m;
    Matrix4::multiply(game.sceneCamera.projection, game.sceneCamera.view, m);
    const Vector3 b = game.boat.transform.position;
    const float cw = m[3] * b.x + m[7] * b.y + m[11] * b.z + m[15];
    const float sx = ((m[0] * b.x + m[4] * b.y + m[8] * b.z + m[12]) / cw + 1) * 640;
    const float sy = ((m[1] * b.x + m[5] * b.y + m[9] * b.z + m[13]) / cw + 1) * 360;
    for (float t : kFlights) {
        const float k = t / kBonusDuration, scale = 80 + 30 * k;
        const float x = (180 - sx) * k + sx, y = (550 - sy) * k + sy;
        Rect r;
        addVirtual(game, r, x - 0.12f * scale, y - 0.05f * scale, frameHeight);
        addVirtual(game, r, x + 0.12f * scale, y + 0.55f * scale, frameHeight);
        std::fprintf(file, "flyer %d %d %d %d\n", int(r.x0), int(r.y0), int(r.x1), int(r.y1));
    }
    return std::fclose(file) == 0;
}

// The water passes the boat, then the ending runs for a while.
void stageEnding(Game& game) {
    game.newGame(kStatePlaying);
    inputState = InputState{};
    game.waterAltitude = game.playerPosition.x + 2.4f;
    for (int i = 0; i < 260; i++) game.fixedStep();
    game.stepAccumulator = 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: parity_frame LIBRARY OUTPUT.ppm [title|play|ending]\n");
        return 2;
    }
    const std::string scene = argc == 4 ? argv[3] : "title";
    if (scene != "title" && scene != "play" && scene != "ending") {
        std::fprintf(stderr, "parity_frame: no scene %s\n", scene.c_str());
        return 2;
    }
    GameSession session;
    if (!startGameSession(session, argv[1])) return 1;
    Game& game = *session.game;
    if (scene == "title") {
        for (int i = 0; i < kSteps; i++) drawGameFrame(session, kStep);
    } else {
        if (!game.levelData()) {
            std::fprintf(stderr, "parity_frame: no level\n");
            endGameSession(session);
            return 1;
        }
        if (scene == "play") stagePlay(game);
        if (scene == "ending") stageEnding(game);
        // Texts need a frame to size their pool: the scene is drawn a few times unchanged.
        for (int i = 0; i < 3; i++) drawGameFrame(session, 0);
    }

    // Presentation reaches the screen when the backend's queue gets to it: the frame is drawn
    // again until the screen has shown the same for a while.
    int32_t width = 0, height = 0;
    std::vector<uint8_t> current;
    waits::Steady steady;
    bool readable = true;
    const bool settled = waits::until(
                             [&] {
                                 drawGameFrame(session, 0);
                                 readable = readable && captureClientArea(session, width, height, current);
                                 return !readable || steady.holds(current);
                             },
                             waits::kStateMs, nullptr, 100) &&
                         readable;
    const bool placed = scene != "play" || writePlaces(game, std::string(argv[2]) + ".txt", height);
    endGameSession(session);
    if (!settled) {
        std::fprintf(stderr, readable ? "parity_frame: the screen did not settle on one frame\n"
                                      : "parity_frame: the window's client area could not be read\n");
        return 1;
    }
    return placed && writePpm(argv[2], width, height, steady.last) ? 0 : 1;
}
