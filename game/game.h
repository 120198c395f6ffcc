// The Ombrin game object: everything the game loads and every piece of its state, with the
// entry points that the program entry calls (construction, init, update, render) and the
// resize handler that the backend calls.
#pragma once

#include <cstdint>

#include "engine/animation.h"
#include "engine/glyph_atlas.h"
#include "engine/gpu_mesh.h"
#include "engine/growable_array.h"
#include "engine/image.h"
#include "engine/math3d.h"
#include "engine/text_layout.h"
#include "engine/ui_renderer.h"
#include "game/level.h"

enum GameState : uint32_t {
    kStateTitle = 0,
    kStatePlaying = 1,
    kStatePaused = 2,
    kStateCaught = 3,
    kStateIntro = 4,
};

enum ButtonState : uint32_t {
    kButtonIdle = 0,
    kButtonHovered = 1,
    kButtonHeldFromOutside = 2,
    kButtonPressed = 3,
    kButtonDisabled = 4,
};

struct UiButton {
    int32_t x, y, width, height;  // virtual units from the letterbox's bottom-left corner
    int32_t labelX, labelY;
    TextStyle labelStyle;
    uint32_t state;  // ButtonState
};

// Two 16-bit words; each draw returns their sum (0 to 131070), then steps.
struct GameRandom {
    uint16_t s0, s1;

    static uint32_t next(GameRandom& state);
};

constexpr uint32_t kPhaseCount = 64;
constexpr uint32_t kHandCount = 20;
constexpr uint32_t kBonusTimerCount = 1024;
constexpr float kFixedStep = 0.016f;
// Steps one frame may run: when steps cost more than real time the game slows down instead of
// running ever more steps and never drawing again.
constexpr uint32_t kMaxStepsPerFrame = 8;
constexpr float kBonusDuration = 0.4f;
// The scene cameras and the letterbox are 16:9.
constexpr float kAspect = 1.7777778f;
// The water has caught the boat once it is this far ahead of the boat's x.
constexpr float kCatchDistance = 2.5f;

struct Game {
    uint32_t state;
    uint8_t escapeLatch;
    const char* texts[8];
    uint32_t languageCount;
    uint32_t languageIndex;
    uint8_t* languageCodes;
    GpuMesh quadMesh;
    GpuMesh spriteMesh;
    GpuMesh personMesh;
    Texture groundTexture;
    Texture blackPixelTexture;
    Texture redPixelTexture;
    Texture triggerTexture;
    Texture palmTreesTexture;
    Texture floatingCrocodileTexture;
    Texture bankCrocodileTexture;
    uint8_t* level;
    Texture manTexture;
    Texture womanTexture;
    Texture leftHandTexture1, leftHandTexture2, rightHandTexture1, rightHandTexture2;
    float phases[kPhaseCount];
    Array<AnimationClip> personAnimations;
    Skeleton personSkeleton;
    Texture boatTexture;
    RenderObject boat;
    float boatRockAngle, boatRockAmplitude, boatSinkDepth, boatRockPeriod, boatRockClock, boatRockDirection;
    RenderObject hands[kHandCount];
    float handAngles[kHandCount];
    float handSwingDirections[kHandCount];
    float handSwingPhases[kHandCount];
    float handBobOffsets[kHandCount];
    float handBobDirections[kHandCount];
    float handBobSpeeds[kHandCount];
    uint64_t altitudeScore;
    uint64_t multiplier;
    float bonusTimers[kBonusTimerCount];
    uint64_t pendingBonuses;
    float bonusSpawnClock;
    uint64_t bestScore;
    Texture dudvTexture, normalMapTexture;
    Texture reflectionTexture;
    RenderTexture reflectionTarget;
    float waterAltitude;
    float waterRiseRate;
    Shader projectedSpriteShader, basicFixed2dShader, textShader, colorShader;
    Shader waterShader, reflectionShader, directionalLightShader, skinnedShader, triggerShader;
    RenderObject uiPanel;
    RenderObject water;
    RenderObject waterSlab;
    RenderObject palmTrees;
    RenderObject floatingCrocodile;
    RenderObject person;
    GlyphAtlas font;
    Camera sceneCamera;
    Camera uiCamera;
    float clock;
    float stepAccumulator;
    float speed;
    float heading;
    Vector3 direction;
    Vector3 velocity;
    Vector3 playerPosition;
    Vector3 cameraEye;
    Vector3 cameraOffset;
    Vector3 cameraFocus;
    float fieldOfView;
    Vector3 cameraUp;
    int32_t windowWidth, windowHeight;
    float letterboxWidth, letterboxHeight;
    int32_t letterboxX, letterboxY;
    UiRenderer ui;
    UiButton playButton, introButton, backButton;
    const char* title;
    GameRandom randomState;

    Game();
    bool init();
    void update(float dt);
    void render();

    // Resources (in the order init runs them) and the level.
    void loadResources();
    void loadLocalisation(uint16_t code);
    static void loadPersonModel(Array<AnimationClip>& animations, Skeleton& skeleton, GpuMesh* mesh);
    LevelData* levelData() { return reinterpret_cast<LevelData*>(level); }

    // The update's parts; updateWith takes the input poll so that tests can feed keys.
    void updateWith(float dt, void (*poll)());
    void fixedStep();
    void updateWaterRise();
    void resetEntities();
    void newGame(uint32_t newState);
    void collideWithLevel(const Vector3& before, const Vector3& moved);
    void recycleEntities();
    bool waterCaughtBoat(float x) const { return waterAltitude > x + kCatchDistance; }

    // Camera, ending and buttons.
    void updateCamera(const Vector3* target);
    void updateEndingAnimation(float fieldOfViewBefore, float dt);
    bool isButtonClicked(UiButton* button);
    void drawButton(const UiButton& button, const char* label);

    // Frame.
    static void onResize(void* game, int32_t width, int32_t height);
    void resize(int32_t width, int32_t height);
    void renderScene(const Camera* camera, Shader* spriteShader, bool reflection, const Vector3* eye);
    // Poses the person model with clip clipIndex (modulo the clips) at the clock and sends its
    // joint matrices to the current shader.
    void sendPersonPose(uint32_t clipIndex);
    void drawHud(const Vector3& boatPosition);
};

// The first two letters of the user's locale name pick the language: the index of the first
// code whose two bytes equal the low bytes of the name's first two units; 0 when none does.
uint32_t chooseLanguage(const uint16_t* localeName, const uint8_t* codes, uint32_t codeCount);
