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

void drawBlockBegin() {
    enableDepthTestOnRenderer(&renderContext, false);
    enableDepthMaskOnRenderer(&renderContext, false);
}

void drawBlockEnd() {
    enableDepthMaskOnRenderer(&renderContext, true);
    enableDepthTestOnRenderer(&renderContext, true);
}

}  // namespace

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
    setScissorOnRenderer(&renderContext, 0, 0, windowWidth, windowHeight);
    setViewPortOnRenderer(&renderContext, 0, 0, windowWidth, windowHeight);
    clearFrameBuffer(&renderContext);
    const float black[4] = {0, 0, 0, 0};
    clearColorBufferOnRenderer(&renderContext, black);

    Vector3 v(1, 0, 0);
    Quaternion turn;
    Quaternion::fromAxisAngle(turn, Vector3(0, 0, 1), heading);
    Quaternion::rotate(turn, v);
    const float a = stepAccumulator / kFixedStep;
    const Vector3 boatAt = playerPosition + (v * speed + velocity) * a;
    updateCamera(&boatAt);

    Camera reflectionCamera = sceneCamera;
    Matrix4::perspective(reflectionCamera, fieldOfView * 0.0009765625f * 1023, kAspect, 0.2f, 1000);
    const float w = water.transform.position.z;
    const Vector3 mirroredEye(cameraEye.x, cameraEye.y, w - cameraEye.z);
    const Vector3 mirroredCentre(cameraFocus.x, cameraFocus.y, w - cameraFocus.z + 0.02f);
    Matrix4::lookAt(reflectionCamera.view, mirroredEye, mirroredCentre, Vector3(cameraUp.x, cameraUp.y, -cameraUp.z));

    bindRenderTextureFrameBufferInRenderer(&renderContext, &reflectionTarget);
    clearRenderTextureInRenderer(&renderContext, &reflectionTarget);
    bindShaderInRenderer(&renderContext, &reflectionShader);
    const float third = 1.0f / std::sqrt(3.0f);
    const Vector3 reflectionLight(third, third, -third);
    sendVector3DToShaderInRenderer(&renderContext, renderContext.currentShader, "lightDirection", &reflectionLight);
    sendFloatToShaderInRenderer(&renderContext, renderContext.currentShader, "waterAltitude", w);
    sendFloatToShaderInRenderer(&renderContext, renderContext.currentShader, "cameraAltitude", -cameraEye.z);
    sendMatrix4x4ToShaderInRenderer(&renderContext, renderContext.currentShader, "projMat",
                                    reflectionCamera.projection.m);
    clearFrameBuffer(&renderContext);
    renderScene(&reflectionCamera, &reflectionShader, true, &mirroredEye);
    unbindRenderTextureFrameBufferInRenderer(&renderContext, &reflectionTarget);

    const int32_t x = int32_t(ui.offsetX), y = int32_t(ui.offsetY);
    setScissorOnRenderer(&renderContext, x, y, x + ui.letterboxWidth, y + ui.letterboxHeight);
    setViewPortOnRenderer(&renderContext, x, y, ui.letterboxWidth, ui.letterboxHeight);
    clearColorBufferOnRenderer(&renderContext, black);

    bindShaderInRenderer(&renderContext, &waterShader);
    bindTextureInRenderer(&renderContext, dudvTexture.id, 1);
    bindTextureInRenderer(&renderContext, normalMapTexture.id, 2);
    bindTextureInRenderer(&renderContext, reflectionTarget.depthTexture, 3);
    Shader* current = renderContext.currentShader;
    sendMatrix4x4ToShaderInRenderer(&renderContext, current, "projMat", sceneCamera.projection.m);
    sendVector3DToShaderInRenderer(&renderContext, current, "cameraPosition", &cameraEye);
    const Vector3 down(0, 0, -1);
    sendVector3DToShaderInRenderer(&renderContext, current, "lightDirection", &down);
    sendVector3DToShaderInRenderer(&renderContext, current, "playerPosition", &boatAt);
    sendFloatToShaderInRenderer(&renderContext, current, "dudvOffset", clock * 0.06f);
    sendVector2DToShaderInRenderer(&renderContext, current, "limits", Vector2{waterAltitude, boatAt.x + 100});
    if (water.mesh) RenderObject::draw(water, sceneCamera);

    renderScene(&sceneCamera, &projectedSpriteShader, false, &cameraEye);

    bindShaderInRenderer(&renderContext, &skinnedShader);
    sendMatrix4x4ToShaderInRenderer(&renderContext, renderContext.currentShader, "projMat", uiCamera.projection.m);
    clearDepthOnRenderer(&renderContext);
    Matrix4 viewProjection;
    Matrix4::multiply(sceneCamera.projection, sceneCamera.view, viewProjection);
    const float cx =
        viewProjection[0] * boatAt.x + viewProjection[4] * boatAt.y + viewProjection[8] * boatAt.z + viewProjection[12];
    const float cy =
        viewProjection[1] * boatAt.x + viewProjection[5] * boatAt.y + viewProjection[9] * boatAt.z + viewProjection[13];
    const float cw = viewProjection[3] * boatAt.x + viewProjection[7] * boatAt.y + viewProjection[11] * boatAt.z +
                     viewProjection[15];
    const float sx = (cx / cw + 1) * float(ui.virtualWidth) / 2, sy = (cy / cw + 1) * float(ui.virtualHeight) / 2;
    for (uint32_t i = 0; i < kBonusTimerCount; i++) {
        const float t = bonusTimers[i];
        if (!(t < kBonusDuration) || personAnimations.count == 0 || !person.mesh) continue;
        const float k = t / kBonusDuration;
        RenderObject flyer = person;
        flyer.transform.position = Vector3((180 - sx) * k + sx, (550 - sy) * k + sy, 0.5f);
        flyer.transform.scale = Vector3(80 + 30 * k, 80 + 30 * k, 1);
        flyer.transform.rotation = Quaternion::identity();
        flyer.texture = i % 2 == 0 ? &womanTexture : &manTexture;
        sendPersonPose(0);
        RenderObject::draw(flyer, uiCamera);
    }

    bindShaderInRenderer(&renderContext, &projectedSpriteShader);
    sendMatrix4x4ToShaderInRenderer(&renderContext, renderContext.currentShader, "projMat", sceneCamera.projection.m);
    drawHud(boatAt);
}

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
        const bool over = state == kStateCaught || (state == kStatePaused && waterCaughtBoat(boatPosition.x));
        if (over) {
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
    if (ratio < kAspect) {
        letterboxHeight = float(width) * 0.5625f;
        letterboxWidth = letterboxHeight * kAspect;
    }
    if (font.pixelSizeDivisor > 0) {
        font.pixelSize = uint32_t(std::floor(std::trunc(letterboxHeight) / font.pixelSizeDivisor));
        font.rebuild();
    }
    setViewPortOnRenderer(&renderContext, 0, 0, width, height);
    letterboxY = (height - int32_t(letterboxHeight)) / 2;
    letterboxX = ratio > kAspect ? (width - int32_t(letterboxWidth)) / 2 : 0;
    ui.offsetX = uint32_t(letterboxX);
    ui.offsetY = uint32_t(letterboxY);
    ui.windowWidth = uint32_t(width);
    ui.windowHeight = uint32_t(height);
    ui.letterboxWidth = int32_t(letterboxWidth);
    ui.letterboxHeight = int32_t(letterboxHeight);
}
