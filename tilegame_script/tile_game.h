// The parts of the tile game object that its scripts' host functions read and write: level
// state, the view that maps tiles to screen pixels, global flags, cameras and the drawing
// resources of the map sprites and HUD panels. The tile game sets all of them up.
#pragma once

#include <cstdint>

#include "engine/gpu_mesh.h"
#include "engine/image.h"
#include "engine/math3d.h"
#include "engine/renderer_api/renderer_api.h"
#include "tilegame_script/tile_world.h"

enum TileLevelState : uint32_t {
    kLevelMapReset = 8,
    kLevelStartScreen = 9,
    kLevelTutorial = 10,
    kLevelScriptResumes = 11,  // what the waiting coroutine parts wait for
};

// Left edge and top line of the HUD panels, in the UI camera's pixels.
constexpr float kHudPanelX = 16.0f;
constexpr float kHudPanelTop = 620.8f;

struct TileGame {
    uint8_t tutorialsActive;
    Vector2 viewCentre;
    Vector2 viewOffset;
    float tileSizeDivisor;
    float viewScale;
    TilePoint screenOffset;  // pixels
    uint32_t globalFlagSwitch;
    int32_t* globalFlags;
    uint32_t levelState;
    uint32_t levelStateValue;  // cleared by a map reset
    int32_t tutorialIndex;
    Camera uiCamera;
    Camera spriteCamera;
    RenderObject tileSprite;
    RenderObject bar;
    RenderObject portrait;
    Texture lineTileTexture;
    Shader barShader;
    Shader portraitShader;
};

// Binds a HUD shader and sends it the UI camera's projection as "projMat".
void bindHudShader(TileGame& game, Shader& shader);
