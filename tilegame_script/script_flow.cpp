// Host functions that shape a script's course over frames: waits, sprite and camera motions,
// the tile game's level states, start positions, pauses, input locks and global flags.
#include <cstdint>

#include "tilegame_script/host_functions.h"
#include "tilegame_script/tile_game.h"
#include "tilegame_script/tile_world.h"

namespace {

constexpr float kCameraHeight = 22.0f;

void setCameraTarget(TileWorld& w, float x, float y) {
    w.cameraTarget = {x, y, 0.0f};
    w.cameraEye = {x, y, kCameraHeight};
}

void setCameraZoom(TileWorld& w, float zoom) {
    w.cameraZoom = zoom;
    w.cameraZoomShown = zoom;
}

// Pops the frame count that a counting coroutine part keeps on the stack and returns what is
// left of it; while that is above 0 it goes back on the stack and the instruction runs again.
int64_t countDown(ScriptContext* c) {
    int64_t left = int64_t(c->popS32()) - 1;
    if (left > 0) {
        c->pushS32(static_cast<int32_t>(left));
        c->step = 0;
    }
    return left;
}

// Share of an n-frame motion done when `left` frames remain.
float progress(int32_t n, int64_t left) {
    return float(n - left) / float(n);
}

float smoothstep(float t) {
    return (3.0f - 2.0f * t) * t * t;
}

float ease(int32_t kind, float t) {
    switch (kind) {
        case 1:
            return smoothstep(t);
        case 2:
            return t * t;
        case 3:
            return 1.0f - (1.0f - t) * (1.0f - t);
        default:
            return t;
    }
}

uint8_t& startPositionActive(ScriptContext* c, const uint8_t* operands) {
    return c->world->startPositions[operandU32(operands, 0)].active;
}

}  // namespace

// --- Waiting and motions -------------------------------------------------------------------

void coroutinewaitDuringFrames(ScriptContext* c, const uint8_t*) {
    countDown(c);
}

// Operands: sprite, kind, texture, two parameters, start x and y, end x and y, frame count, easing.
void moveSprite(ScriptContext* c, const uint8_t* operands) {
    TileWorld& w = *c->world;
    c->pushS32(operandS32(operands, 9));
    ScriptSprite& s = w.sprites[operandU32(operands, 0)];
    s.kind = operandS32(operands, 1);
    s.texture = &w.textures[operandU32(operands, 2)];
    s.parameters[0] = operandS32(operands, 3);
    s.parameters[1] = operandS32(operands, 4);
    s.position = {float(operandS32(operands, 5)), float(operandS32(operands, 6))};
    s.counter = 0;
}

void coroutine_moveSprite(ScriptContext* c, const uint8_t* operands) {
    ScriptSprite& s = c->world->sprites[operandU32(operands, 0)];
    const Vector2 from = {float(operandS32(operands, 5)), float(operandS32(operands, 6))};
    const Vector2 to = {float(operandS32(operands, 7)), float(operandS32(operands, 8))};
    int64_t left = countDown(c);
    if (left > 0) {
        float e = ease(operandS32(operands, 10), progress(operandS32(operands, 9), left));
        s.position = {from.x + (to.x - from.x) * e, from.y + (to.y - from.y) * e};
    } else {
        s.position = to;
    }
}

// Operands: target x, target y, zoom (floats), frame count. Keeps the count and the start
// target and zoom on the stack, the zoom on top.
void moveCamera(ScriptContext* c, const uint8_t* operands) {
    const TileWorld& w = *c->world;
    c->pushS32(operandS32(operands, 3));
    c->pushU32(bitsFromFloat(w.cameraTarget.x));
    c->pushU32(bitsFromFloat(w.cameraTarget.y));
    c->pushU32(bitsFromFloat(w.cameraZoom));
}

void coroutine_moveCamera(ScriptContext* c, const uint8_t* operands) {
    TileWorld& w = *c->world;
    const float x = operandF32(operands, 0), y = operandF32(operands, 1), zoom = operandF32(operands, 2);
    const float z0 = floatFromBits(c->popU32());
    const float y0 = floatFromBits(c->popU32());
    const float x0 = floatFromBits(c->popU32());
    int64_t left = countDown(c);
    if (left > 0) {
        c->pushU32(bitsFromFloat(x0));
        c->pushU32(bitsFromFloat(y0));
        c->pushU32(bitsFromFloat(z0));
        float s = smoothstep(progress(operandS32(operands, 3), left));
        setCameraTarget(w, x0 + (x - x0) * s, y0 + (y - y0) * s);
        setCameraZoom(w, z0 + (zoom - z0) * s);
    } else {
        setCameraTarget(w, x, y);
        setCameraZoom(w, zoom);
    }
}

void setCamera(ScriptContext* c, const uint8_t* operands) {
    setCameraTarget(*c->world, operandF32(operands, 0), operandF32(operands, 1));
    setCameraZoom(*c->world, operandF32(operands, 2));
}

void setCameraToInitialState(ScriptContext* c, const uint8_t*) {
    TileWorld& w = *c->world;
    setCameraTarget(w, w.initialCameraTarget.x, w.initialCameraTarget.y);
    setCameraZoom(w, w.initialCameraZoom);
}

// Each frame covers the share of the remaining way that one of the remaining frames takes.
void coroutine_moveCameraToInitialState(ScriptContext* c, const uint8_t* operands) {
    TileWorld& w = *c->world;
    int64_t left = countDown(c);
    if (left <= 0) {
        setCameraToInitialState(c, operands);
        return;
    }
    float n = float(left);
    setCameraTarget(w, w.cameraTarget.x + (w.initialCameraTarget.x - w.cameraTarget.x) / n,
                    w.cameraTarget.y + (w.initialCameraTarget.y - w.cameraTarget.y) / n);
    setCameraZoom(w, w.cameraZoom + (w.initialCameraZoom - w.cameraZoom) / n);
}

// --- Level states --------------------------------------------------------------------------

void tutorial(ScriptContext* c, const uint8_t* operands) {
    c->world->game->tutorialIndex = operandS32(operands, 0);
    c->world->game->levelState = kLevelTutorial;
}

void levelStartScreen(ScriptContext* c, const uint8_t*) {
    c->world->game->levelState = kLevelStartScreen;
}

void resetMap(ScriptContext* c, const uint8_t*) {
    c->world->game->levelState = kLevelMapReset;
    c->world->game->levelStateValue = 0;
}

void coroutine_waitForLevelState(ScriptContext* c, const uint8_t*) {
    if (c->world->game->levelState != kLevelScriptResumes) c->step = 0;
}

void areTutorialsActive(ScriptContext* c, const uint8_t*) {
    c->pushByte(c->world->game->tutorialsActive);
}

// --- Start positions, pauses, input locks and global flags ---------------------------------

void activateStartPosition(ScriptContext* c, const uint8_t* operands) {
    startPositionActive(c, operands) = 1;
}
void deactivateStartPosition(ScriptContext* c, const uint8_t* operands) {
    startPositionActive(c, operands) = 0;
}

void toggleStartPosition(ScriptContext* c, const uint8_t* operands) {
    uint8_t& active = startPositionActive(c, operands);
    active = active == 0 ? 1 : 0;
}

void pauseLevel(ScriptContext* c, const uint8_t*) {
    c->world->inputLockCount++;
    c->world->pauseCount++;
}

void endPauseLevel(ScriptContext* c, const uint8_t*) {
    c->world->inputLockCount--;
    c->world->pauseCount--;
}

void lockPlayerInput(ScriptContext* c, const uint8_t*) {
    c->world->inputLockCount++;
}
void unlockPlayerInput(ScriptContext* c, const uint8_t*) {
    c->world->inputLockCount--;
}

void globalBool(ScriptContext* c, const uint8_t* operands) {
    const TileGame& g = *c->world->game;
    bool set = false;
    if (g.globalFlagSwitch != 0) {
        int32_t flag = g.globalFlags[operandU32(operands, 0)];
        set = flag != -1 && flag != 0;
    }
    c->pushByte(set ? 1 : 0);
}

void setGlobalBool(ScriptContext* c, const uint8_t* operands) {
    TileGame& g = *c->world->game;
    if (g.globalFlagSwitch != 0) g.globalFlags[operandU32(operands, 0)] = operandS32(operands, 1);
}
