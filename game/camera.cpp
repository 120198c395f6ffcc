// The camera that follows the boat and closes in when the water catches it, the ending's rocking
// boat and waving hands, and the screen buttons with their hit test and looks.
#include <cmath>

#include "engine/window_proc.h"
#include "game/game.h"

// Places the scene camera by the boat, plays the ending once the field of view is below 50, and
// runs the screen buttons. The field of view ties the first two together: it weights the camera's
// move toward the boat and starts the hands and the rocking. The camera reads its offset, up
// vector, field of view and the water's altitude from the game, so these must be set first. A
// button keeps its state between calls: the hit test changes it, drawing only reads it.
void Game::updateCamera(const Vector3* target) {
    const Vector3 t = *target;
    boat.transform.position.x = t.x;
    boat.transform.position.y = t.y;
    cameraEye = Vector3(t.x, -6, 11);
    Matrix4::identity(sceneCamera.view);
    Matrix4::identity(sceneCamera.projection);
    Matrix4::perspective(sceneCamera, fieldOfView, kAspect, 1, 500);
    cameraFocus = cameraEye + cameraOffset;
    Matrix4::lookAt(sceneCamera.view, cameraEye, cameraFocus, cameraUp);
    water.transform.position.x = cameraEye.x - 50;
    if (state == kStateCaught || waterCaughtBoat(t.x)) {
        // The field of view drives a smoothstep blend: 50 gives k = 0 and leaves the following
        // view as it was, 40 gives k = 1. At 45, c and k are both 0.5, so a boat at y = 4 puts the
        // eye at y = -3.5 and z = 7.
        const float c = (50 - fieldOfView) / 10;
        const float k = (3 - 2 * c) * c * c, m = 1 - k;
        const Vector3 e = cameraEye, b = boat.transform.position;
        cameraFocus = (e + cameraOffset) * m + Vector3(b.x, b.y + 1, b.z) * k;
        cameraEye = Vector3(e.x, m * e.y + k * (t.y - 5), m * e.z + 3 * k);
        Matrix4::lookAt(sceneCamera.view, cameraEye, cameraFocus, cameraUp);
    }
}

void Game::updateEndingAnimation(float fieldOfViewBefore, float dt) {
    if (fieldOfView >= 50) return;
    // The call on which the field of view first falls below 50 only seeds the animation; movement
    // starts with the next one.
    if (fieldOfViewBefore >= 50) {
        for (uint32_t i = 0; i < kHandCount; i++) {
            hands[i].transform.position = boat.transform.position + Vector3(-1 + 0.1f * float(i), -0.5f, 0);
            handBobSpeeds[i] = (float(GameRandom::next(randomState) % 100) / 100 + 1) * 0.01f;
            // Offsets start between -2 and -1.01, so each hand first climbs to 0 and then bobs
            // between there and -0.5.
            handBobOffsets[i] = float(GameRandom::next(randomState) % 100) / 100 - 2;
            handBobDirections[i] = 1;
            handSwingDirections[i] = (GameRandom::next(randomState) & 1) ? 1.0f : -1.0f;
            handAngles[i] = float(GameRandom::next(randomState) % 90) - 45;
            handSwingPhases[i] = float(GameRandom::next(randomState) % 10) / 10;
        }
        boatRockDirection = -1;
        boatRockAngle = 0;
        boatRockAmplitude = 0;
        boatSinkDepth = 0;
        boatRockPeriod = 10.5f;
        return;
    }
    for (uint32_t i = 0; i < kHandCount; i++) {
        handBobOffsets[i] += handBobDirections[i] * handBobSpeeds[i];
        if (handBobDirections[i] == 1 && handBobOffsets[i] >= 0) {
            handBobDirections[i] = -1;
        } else if (handBobDirections[i] == -1 && handBobOffsets[i] <= -0.5f) {
            handBobDirections[i] = 1;
        }

        // The phase runs from 0 to 1 while the angle eases through 90 degrees. Flipping the
        // direction and restarting at 0 gives the same angle as the end of the swing, so the hand
        // doesn't jump.
        float& p = handSwingPhases[i];
        p += dt;
        handAngles[i] = handSwingDirections[i] * (90 * (3 - 2 * p) * p * p - 45);
        if (p >= 1) {
            handSwingDirections[i] = -handSwingDirections[i];
            p = 0;
        }

        // This part is inside the hand loop and runs kHandCount times a call: with 20 hands the
        // amplitude grows by about 0.1 a call and the clock advances by 20 dt. Changing the number
        // of hands changes the boat's pace.
        boatRockAmplitude += 0.005f;
        if (boatRockAmplitude > 30) boatRockAmplitude = 30;
        boatRockClock += dt;
        const float u = std::fabs(boatRockClock) / boatRockPeriod;
        boatRockAngle = boatRockAmplitude * boatRockDirection * (2 * (3 - 2 * u) * u * u - 1);
        if (u >= 1) {
            boatRockDirection = -boatRockDirection;
            boatRockClock = 0;
        }
        // The exact comparison holds because the clamp above stores 30 itself. Sinking therefore
        // waits for the full amplitude, and passing -2.5 ends the ending.
        if (boatRockAmplitude == 30) {
            boatSinkDepth -= 0.001f;
            if (boatSinkDepth < -2.5f) state = kStatePaused;
        }
    }
}

// Returns true once, on the release of a press that began over the button. Each call advances the
// button's state, so a second call in the same frame would count as another step.
bool Game::isButtonClicked(UiButton* button) {
    const float w = letterboxWidth, h = letterboxHeight;
    const int32_t mx = inputState.frameMouseX - letterboxX, my = inputState.frameMouseY - letterboxY;
    // Virtual units scale to the letterbox and truncate: at a width of 1920, x = 515 becomes 772
    // and a width of 250 becomes 375, covering pixels 772 to 1146.
    const int32_t left = int32_t(float(button->x) / 1280 * w), bottom = int32_t(float(button->y) / 720 * h);
    const int32_t width = int32_t(float(button->width) / 1280 * w), height = int32_t(float(button->height) / 720 * h);
    const bool inside = left <= mx && mx < left + width && bottom <= my && my < bottom + height;
    if (!inside) {
        if (button->state != kButtonDisabled) button->state = kButtonIdle;
        return false;
    }
    const bool down = inputState.frameMouseLeftDown != 0;
    switch (button->state) {
        case kButtonIdle:
            // A pointer that arrives with the mouse already down must release it before a press
            // can count.
            button->state = down ? kButtonHeldFromOutside : kButtonHovered;
            break;
        case kButtonHovered:
            button->state = down ? kButtonPressed : kButtonHovered;
            break;
        case kButtonHeldFromOutside:
            button->state = down ? kButtonHeldFromOutside : kButtonHovered;
            break;
        case kButtonPressed:
            if (!down) {
                button->state = kButtonHovered;
                return true;
            }
            break;
        default:
            break;
    }
    return false;
}

void Game::drawButton(const UiButton& button, const char* label) {
    struct Look {
        float fill[4];
        float border[4];
        float width;
    };
    // Indexed by ButtonState. The empty entry is kButtonHeldFromOutside, which draws its label
    // without a panel; the test below also keeps kButtonDisabled, 4, from reading past the end.
    static const Look kLooks[4] = {
        {{0.5f, 0.5f, 0.5f, 0.5f}, {0.1f, 0.1f, 0.1f, 0.5f}, 4},
        {{0.4f, 0.4f, 0.4f, 0.4f}, {0, 0, 0, 0.8f}, 4},
        {},
        {{0.4f, 0.4f, 0.4f, 0.4f}, {0, 0, 0, 1}, 5},
    };
    if (button.state == kButtonIdle || button.state == kButtonHovered || button.state == kButtonPressed) {
        const Look& look = kLooks[button.state];
        ui.drawPanel(look.fill, look.border, look.width, PanelRect{button.x, button.y, button.width, button.height});
    }
    ui.drawText(Vector2{float(button.labelX), float(button.labelY)}, button.labelStyle, "%s", label);
}
