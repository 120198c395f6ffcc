// The game object's construction and start: language choice, the random generator, the first
// state after loading, and the person model's load.
#include "game/game.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/gltf.h"
#include "engine/mesh.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Brings a Game from raw memory to its first state. The constructor fills only some of the fields,
// so the object belongs in zero-filled memory; it also picks the language. Then init loads the
// resources, wires the interface, lays out the buttons and seeds the random generator before
// drawing from it. The person model's load is static and works only on the arrays and mesh it is
// handed.
void initShader(Shader& shader) {
    shader.record = kInvalidId;
    shader.inputCount = 0;
    shader.inputs = nullptr;
    shader.uniformCount = 0;
    shader.uniforms = nullptr;
    shader.cullMode = kCullBack;
    shader.blendMode = kBlendAlpha;
}

}  // namespace

// Both the sum and e are taken before either word changes. From s0 = 1 and s1 = 2 it returns 3 and
// leaves 115 and 1536. Two zero words stay zero, so that state returns 0 forever.
uint32_t GameRandom::next(GameRandom& state) {
    const uint32_t r = uint32_t(state.s0) + state.s1;
    const uint16_t e = state.s0 ^ state.s1;
    const uint16_t rotated = uint16_t((state.s0 << 6) | (state.s0 >> 10));
    state.s0 = uint16_t(rotated ^ e ^ uint16_t(e << 4));
    state.s1 = uint16_t((e << 9) | (e >> 7));
    return r;
}

// Codes are packed in pairs without separators: with "enfr", a name starting "fr" matches bytes 2
// and 3 and gives 1. The comparison is case-sensitive.
uint32_t chooseLanguage(const uint16_t* localeName, const uint8_t* codes, uint32_t codeCount) {
    for (uint32_t i = 0; i < codeCount; i++) {
        if (uint8_t(localeName[0]) == codes[2 * i] && uint8_t(localeName[1]) == codes[2 * i + 1]) return i;
    }
    return 0;
}

Game::Game() {
    quadMesh = GpuMesh{};
    spriteMesh = GpuMesh{};
    personMesh = GpuMesh{};
    for (RenderObject* object : {&boat, &uiPanel, &water, &waterSlab, &palmTrees, &floatingCrocodile, &person}) {
        RenderObject::init(*object);
    }
    for (RenderObject& hand : hands) RenderObject::init(hand);
    reflectionTarget.colourTexture = kInvalidId;
    reflectionTarget.depthTexture = kInvalidId;
    reflectionTarget.width = 1024;
    reflectionTarget.height = 1024;
    reflectionTarget.bound = 0;
    for (Shader* shader : {&projectedSpriteShader, &basicFixed2dShader, &textShader, &colorShader, &waterShader,
                           &reflectionShader, &directionalLightShader, &skinnedShader, &triggerShader}) {
        initShader(*shader);
    }
    font.pixelSize = 50;
    ui.virtualWidth = 1280;
    ui.virtualHeight = 720;
    ui.textSlots = nullptr;
    ui.slotCount = 0;
    ui.nextSlot = 0;
    title = "Ombrin";
    languageCount = 2;
    // Two bytes for each of the languageCount codes, with no terminator; a new language changes
    // the count, the size and the string together.
    languageCodes = static_cast<uint8_t*>(std::malloc(4));
    std::memcpy(languageCodes, "enfr", 4);
    // Outside Windows the name stays empty, matches no code and selects index 0.
    uint16_t localeName[16] = {};
#ifdef _WIN32
    if (GetUserDefaultLocaleName(reinterpret_cast<wchar_t*>(localeName), 16) == 0) localeName[0] = 0;
#endif
    languageIndex = chooseLanguage(localeName, languageCodes, languageCount);
}

bool Game::init() {
    loadResources();
    // The interface and the button styles keep pointers into this object, so it must not be moved
    // or copied elsewhere afterwards.
    ui.textShader = &textShader;
    ui.panelShader = &colorShader;
    ui.camera = &uiCamera;
    ui.panel = &uiPanel;

    playButton.x = 515;
    playButton.y = 300;
    playButton.width = 250;
    playButton.height = 70;
    playButton.labelX = playButton.x + 10;
    playButton.labelY = playButton.y + 10;
    // The label box is inset by 10 on every side, which leaves 230 by 50 of the button's 250 by
    // 70.
    playButton.labelStyle =
        TextStyle{playButton.width - 20, playButton.height - 20, &font, {0, 0, 0, 1}, kAlignWrapCentre};
    playButton.state = kButtonIdle;

    altitudeScore = 0;
    bestScore = 0;
    deleteGpuMeshArray(ui.textSlots, ui.slotCount);
    ui.textSlots = nullptr;
    ui.slotCount = 0;

    // Copied once the play button is complete, so the style and idle state come along; only the
    // height on screen differs, at y = 500.
    backButton = playButton;
    backButton.y += 200;
    backButton.labelY += 200;
    introButton = playButton;

    playerPosition = boat.transform.position;
    cameraOffset = Vector3(0, 1, -1);
    cameraUp = Vector3(0, 0, 1);
    fieldOfView = 50;
    // Starting 20 behind the boat keeps waterCaughtBoat false, so the updateCamera call below
    // takes the plain following view.
    waterAltitude = playerPosition.x - 20;
    clock = 0;
    stepAccumulator = 0;

    const uint32_t now = uint32_t(std::time(nullptr));
    // The low half of the time changes every second, the high half only every 65536 seconds; two
    // starts within one second draw the same sequence.
    randomState.s0 = uint16_t(now);
    randomState.s1 = uint16_t(now >> 16);
    for (float& timer : bonusTimers) timer = kBonusDuration;
    escapeLatch = 0;
    state = kStateIntro;
    updateCamera(&playerPosition);
    // Draws of 0 to 99 map to phases from -1 to 0.98.
    for (float& phase : phases) phase = float(GameRandom::next(randomState) % 100) / 50.0f - 1.0f;
    return true;
}

void Game::loadPersonModel(Array<AnimationClip>& animations, Skeleton& skeleton, GpuMesh* mesh) {
    GlbModel model;
    const bool loaded = importGlbModel("data/Ombrin/bonhomme.glb", 4, model);
    if (mesh) GpuMesh::uploadMeshData(*mesh, model.mesh);
    // The caller supplies both joint arrays. If either is null, or the model has no joints, the
    // skeleton and the animation list stay as they were.
    if (loaded && model.skeleton.jointCount && skeleton.parents && skeleton.inverseBindMatrices) {
        // The skeleton's arrays have room for the largest skin the importer accepts.
        const uint64_t joints = model.skeleton.jointCount;
        skeleton.jointCount = joints;
        std::memcpy(skeleton.parents, model.skeleton.parents, sizeof(int32_t) * joints);
        std::memcpy(skeleton.inverseBindMatrices, model.skeleton.inverseBindMatrices, sizeof(Matrix4) * joints);
        // The clips change hands: the game keeps their frames, the model lets go of them.
        for (const AnimationClip& clip : model.clips) animations.push(clip);
        model.clips.clear();
    }
    releaseGlbModel(model);
}
