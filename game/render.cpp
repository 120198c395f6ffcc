// One frame: the reflection pass, the water, the scene, the people flying to the score counter
// and the HUD of each screen; and the letterbox that a resize computes.
#include <cmath>
#include <cstdio>

#include "engine/render_context.h"
#include "game/game.h"

namespace {

// The score formats: Windows' runtime spells an unsigned 64-bit conversion "%I64u".
#ifdef _WIN32
#define U64 "%I64u"
#else
#define U64 "%llu"
#endif

// Between this and drawBlockEnd, draws land in call order over whatever the frame already holds,
// because depth is neither tested nor written. Each HUD block has to be closed before the next
// opens.
void drawBlockBegin() {
    enableDepthTestOnRenderer(&renderContext, false);
    enableDepthMaskOnRenderer(&renderContext, false);
}

// Depth testing and writing must both be back on before the next frame, whose reflection, water
// and scene passes run without setting them.
void drawBlockEnd() {
    enableDepthMaskOnRenderer(&renderContext, true);
    enableDepthTestOnRenderer(&renderContext, true);
}

const float kBlack[4] = {0, 0, 0, 0};

// The boat between two steps: the leftover of the step accumulator carries it along its motion.
Vector3 interpolatedBoat(const Game& game) {
    Vector3 v(1, 0, 0);
    Quaternion turn;
    Quaternion::fromAxisAngle(turn, Vector3(0, 0, 1), game.heading);
    Quaternion::rotate(turn, v);
    // The fraction of a step not yet simulated. Speed and velocity count as distance per step
    // here, not per second: with half of kFixedStep left over, a is 0.5 and the boat is drawn half
    // a step's motion ahead of playerPosition.
    const float a = game.stepAccumulator / kFixedStep;
    return game.playerPosition + (v * game.speed + game.velocity) * a;
}

// The scene mirrored at the water plane into the reflection target, for the water to show.
void drawReflection(Game& game) {
    // A copy, so the mirrored projection and view set below never reach sceneCamera, which the
    // water and scene passes still need.
    Camera camera = game.sceneCamera;
    // The factor is 1/1024 times 1023, so the reflection's field of view is a hair narrower than
    // the scene's.
    Matrix4::perspective(camera, game.fieldOfView * 0.0009765625f * 1023, kAspect, 0.2f, 1000);
    const float w = game.water.transform.position.z;
    const Vector3& eye = game.cameraEye;
    const Vector3 mirroredEye(eye.x, eye.y, w - eye.z);
    const Vector3 mirroredCentre(game.cameraFocus.x, game.cameraFocus.y, w - game.cameraFocus.z + 0.02f);
    const Vector3 up(game.cameraUp.x, game.cameraUp.y, -game.cameraUp.z);
    Matrix4::lookAt(camera.view, mirroredEye, mirroredCentre, up);

    bindRenderTextureFrameBufferInRenderer(&renderContext, &game.reflectionTarget);
    clearRenderTextureInRenderer(&renderContext, &game.reflectionTarget);
    bindShaderInRenderer(&renderContext, &game.reflectionShader);
    Shader* current = renderContext.currentShader;
    // Each component is 1/sqrt(3), which gives the light direction unit length.
    const float third = 1.0f / std::sqrt(3.0f);
    const Vector3 light(third, third, -third);
    sendVector3DToShaderInRenderer(&renderContext, current, "lightDirection", &light);
    sendFloatToShaderInRenderer(&renderContext, current, "waterAltitude", w);
    sendFloatToShaderInRenderer(&renderContext, current, "cameraAltitude", -eye.z);
    sendMatrix4x4ToShaderInRenderer(&renderContext, current, "projMat", camera.projection.m);
    clearFrameBuffer(&renderContext);
    game.renderScene(&camera, &game.reflectionShader, true, &mirroredEye);
    unbindRenderTextureFrameBufferInRenderer(&renderContext, &game.reflectionTarget);
}

// Everything after the reflection draws inside the 16:9 letterbox.
void enterLetterbox(const UiRenderer& ui) {
    const int32_t x = int32_t(ui.offsetX), y = int32_t(ui.offsetY);
    // The scissor takes two opposite corners, while the viewport takes a corner and a size; hence
    // the added x and y in this call only.
    setScissorOnRenderer(&renderContext, x, y, x + ui.letterboxWidth, y + ui.letterboxHeight);
    setViewPortOnRenderer(&renderContext, x, y, ui.letterboxWidth, ui.letterboxHeight);
    clearColorBufferOnRenderer(&renderContext, kBlack);
}

// The water shows the reflection (its own texture, at slot 0) through the dudv and normal maps;
// its limits are the flood front and a point 100 beyond the boat.
void drawWater(Game& game, const Vector3& boatAt) {
    bindShaderInRenderer(&renderContext, &game.waterShader);
    bindTextureInRenderer(&renderContext, game.dudvTexture.id, 1);
    bindTextureInRenderer(&renderContext, game.normalMapTexture.id, 2);
    bindTextureInRenderer(&renderContext, game.reflectionTarget.depthTexture, 3);
    Shader* current = renderContext.currentShader;
    sendMatrix4x4ToShaderInRenderer(&renderContext, current, "projMat", game.sceneCamera.projection.m);
    sendVector3DToShaderInRenderer(&renderContext, current, "cameraPosition", &game.cameraEye);
    const Vector3 down(0, 0, -1);
    sendVector3DToShaderInRenderer(&renderContext, current, "lightDirection", &down);
    sendVector3DToShaderInRenderer(&renderContext, current, "playerPosition", &boatAt);
    sendFloatToShaderInRenderer(&renderContext, current, "dudvOffset", game.clock * 0.06f);
    sendVector2DToShaderInRenderer(&renderContext, current, "limits", Vector2{game.waterAltitude, boatAt.x + 100});
    if (game.water.mesh) RenderObject::draw(game.water, game.sceneCamera);
}

// The people picked up fly from the boat's place on the screen to the score counter, growing
// as they go, one per running bonus timer.
void drawFlyers(Game& game, const Vector3& boatAt) {
    bindShaderInRenderer(&renderContext, &game.skinnedShader);
    sendMatrix4x4ToShaderInRenderer(&renderContext, renderContext.currentShader, "projMat", game.uiCamera.projection.m);
    // Dropping the scene's depth keeps the river and its pieces from hiding the flyers, which
    // still test depth among themselves.
    clearDepthOnRenderer(&renderContext);
    Matrix4 m;
    // Projection times view, stored by columns: m[12], m[13] and m[15] are the translation terms
    // used below. The clip z row is skipped because only the screen position is wanted.
    Matrix4::multiply(game.sceneCamera.projection, game.sceneCamera.view, m);
    const Vector3& b = boatAt;
    const float cx = m[0] * b.x + m[4] * b.y + m[8] * b.z + m[12];
    const float cy = m[1] * b.x + m[5] * b.y + m[9] * b.z + m[13];
    const float cw = m[3] * b.x + m[7] * b.y + m[11] * b.z + m[15];
    // Dividing by cw gives -1 to 1 across the view, which is then mapped to the UI's virtual size:
    // a quotient of 0.5 becomes (0.5 + 1) / 2, or three quarters of the virtual width.
    const float sx = (cx / cw + 1) * float(game.ui.virtualWidth) / 2;
    const float sy = (cy / cw + 1) * float(game.ui.virtualHeight) / 2;
    for (uint32_t i = 0; i < kBonusTimerCount; i++) {
        const float t = game.bonusTimers[i];
        // A timer at or past kBonusDuration is idle. The negated comparison also skips a NaN
        // timer.
        if (!(t < kBonusDuration) || game.personAnimations.count == 0 || !game.person.mesh) continue;
        // Runs from 0 at the boat to 1 at the point (180, 550). Halfway, at 0.5, the flyer sits
        // midway between the two and its scale is 80 + 15 = 95.
        const float k = t / kBonusDuration;
        RenderObject flyer = game.person;
        flyer.transform.position = Vector3((180 - sx) * k + sx, (550 - sy) * k + sy, 0.5f);
        flyer.transform.scale = Vector3(80 + 30 * k, 80 + 30 * k, 1);
        flyer.transform.rotation = Quaternion::identity();
        flyer.texture = i % 2 == 0 ? &game.womanTexture : &game.manTexture;
        game.sendPersonPose(0);
        RenderObject::draw(flyer, game.uiCamera);
    }
}

}  // namespace

// Uploads to whichever shader is bound, so the caller must bind one with a "joints" uniform first.
// The clip index wraps: with 3 clips, index 7 plays clip 1. The pose follows the game clock, so
// calls within one frame for the same clip give the same pose.
void Game::sendPersonPose(uint32_t clipIndex) {
    if (personAnimations.count == 0) return;
    const AnimationClip& clip = personAnimations[clipIndex % personAnimations.count];
    Transform pose[kMaxSkeletonJoints];
    for (Transform& t : pose) Transform::identity(t);
    AnimationClip::sample(clip, personSkeleton, pose, AnimationClip::loopTime(clip, clock), -1);
    Matrix4 joints[kMaxSkeletonJoints];
    Skeleton::computeJointMatrices(personSkeleton, pose, joints);
    sendSkeletonToShaderInRenderer(&renderContext, renderContext.currentShader, "joints", &joints[0][0],
                                   uint32_t(personSkeleton.jointCount));
}

void Game::render() {
    ui.resetTextSlots();
    // The previous frame left the scissor and viewport on the letterbox; they are widened to the
    // window first so that the bars around it are cleared too.
    setScissorOnRenderer(&renderContext, 0, 0, windowWidth, windowHeight);
    setViewPortOnRenderer(&renderContext, 0, 0, windowWidth, windowHeight);
    clearFrameBuffer(&renderContext);
    clearColorBufferOnRenderer(&renderContext, kBlack);

    const Vector3 boatAt = interpolatedBoat(*this);
    // Must come before the passes below, which read the camera's eye, focus and matrices.
    updateCamera(&boatAt);
    drawReflection(*this);
    enterLetterbox(ui);
    drawWater(*this, boatAt);
    renderScene(&sceneCamera, &projectedSpriteShader, false, &cameraEye);
    drawFlyers(*this, boatAt);

    bindShaderInRenderer(&renderContext, &projectedSpriteShader);
    sendMatrix4x4ToShaderInRenderer(&renderContext, renderContext.currentShader, "projMat", sceneCamera.projection.m);
    drawHud(boatAt);
}

// The blocks are not exclusive: a paused game draws both the pause panel and the score line.
// Drawing also has a side effect, since bestScore is raised here.
void Game::drawHud(const Vector3& boatPosition) {
    TextStyle style{900, 100, &font, {0, 0, 0, 1}, kAlignWrap};
    if (state == kStateTitle) {
        drawBlockBegin();
        ui.drawText(Vector2{190, 500}, style, "%s", texts[0]);
        ui.drawText(Vector2{190, 450}, style, "%s", texts[1]);
        ui.drawText(Vector2{190, 400}, style, "%s", texts[2]);
        TextStyle narrow = style;
        narrow.boxWidth = 400;
        narrow.alignment = kAlignWrapCentre;
        ui.drawText(Vector2{790, 500}, narrow, "%s", texts[7]);
        // The cast makes the argument match the U64 conversion exactly, as a variadic call does no
        // conversion to the format's type.
        ui.drawText(Vector2{790, 450}, narrow, U64, (unsigned long long)bestScore);
        drawButton(playButton, texts[3]);
        drawBlockEnd();
    }
    if (state == kStatePaused) {
        drawBlockBegin();
        TextStyle centred = style;
        centred.alignment = kAlignWrapCentre;
        ui.drawText(Vector2{190, 550}, centred, "%s", "PAUSE");
        drawButton(backButton, texts[4]);
        drawBlockEnd();
    }
    if (state == kStateIntro) {
        drawBlockBegin();
        TextStyle centred = style;
        centred.alignment = kAlignWrapCentre;
        ui.drawText(Vector2{190, 500}, centred, "%s", texts[5]);
        ui.drawText(Vector2{190, 400}, centred, "%s", texts[6]);
        drawButton(introButton, texts[3]);
        drawBlockEnd();
    }
    if (state == kStatePlaying || state == kStatePaused || state == kStateCaught) {
        drawBlockBegin();
        // Pausing replaces the caught state, so while paused the water is tested again to keep
        // showing the final result.
        const bool over = state == kStateCaught || (state == kStatePaused && waterCaughtBoat(boatPosition.x));
        if (over) {
            // With an altitude score of 120 and a multiplier of 3 the line reads "120 x 3 = 360".
            // This runs every frame the result is shown, and repeating it changes nothing once
            // bestScore holds the product.
            const uint64_t product = altitudeScore * multiplier;
            if (product > bestScore) bestScore = product;
            ui.drawText(Vector2{100, 500}, style, U64 " x " U64 " = " U64, (unsigned long long)altitudeScore,
                        (unsigned long long)multiplier, (unsigned long long)product);
        } else {
            ui.drawText(Vector2{100, 500}, style, U64 " x " U64, (unsigned long long)altitudeScore,
                        (unsigned long long)multiplier);
        }
        drawBlockEnd();
    }
}

// Static callback form: the opaque pointer must be the Game itself.
void Game::onResize(void* game, int32_t width, int32_t height) {
    static_cast<Game*>(game)->resize(width, height);
}

void Game::resize(int32_t width, int32_t height) {
    // A minimised window has no size to fit the letterbox to; the last one stays.
    if (width <= 0 || height <= 0) return;
    windowWidth = width;
    windowHeight = height;
    letterboxHeight = float(height);
    letterboxWidth = float(height) * kAspect;
    const float ratio = height ? float(width) / float(height) : 0;
    // A window narrower than 16:9 is limited by its width: 1000 by 1000 gives a letterbox 1000
    // wide and 562.5 high, with bars above and below. A wider one keeps the full height: 2560 by
    // 1080 gives 1920 by 1080, with 320 pixels left on each side.
    if (ratio < kAspect) {
        letterboxHeight = float(width) * 0.5625f;
        letterboxWidth = letterboxHeight * kAspect;
    }
    // The divisor is set with the font in loadLocalisation; until it is positive there is no size
    // to derive. With 20, a letterbox 1080 high gives 54 pixel glyphs.
    if (font.pixelSizeDivisor > 0) {
        font.pixelSize = uint32_t(std::floor(std::trunc(letterboxHeight) / font.pixelSizeDivisor));
        font.rebuild();
    }
    setViewPortOnRenderer(&renderContext, 0, 0, width, height);
    letterboxY = (height - int32_t(letterboxHeight)) / 2;
    letterboxX = ratio > kAspect ? (width - int32_t(letterboxWidth)) / 2 : 0;
    // enterLetterbox reads these copies, so the next frame's scissor and viewport follow the new
    // size.
    ui.offsetX = uint32_t(letterboxX);
    ui.offsetY = uint32_t(letterboxY);
    ui.windowWidth = uint32_t(width);
    ui.windowHeight = uint32_t(height);
    ui.letterboxWidth = int32_t(letterboxWidth);
    ui.letterboxHeight = int32_t(letterboxHeight);
}
