// The game window's procedure (the backends create the window, the engine handles its
// messages) and the one input record it fills, latched once per update by pollInput.
#pragma once

#include <cstdint>

#include "engine/renderer_api/renderer_api.h"

struct InputAxis {
    float x;
    float y;
};

struct InputState {
    uint8_t mouseLeftDown;
    uint8_t mouseRightDown;
    uint8_t mouseMiddleDown;
    int32_t mouseX;
    int32_t mouseY;  // from the bottom of the client area
    uint16_t wheelUpCount;
    uint16_t wheelDownCount;
    uint8_t keyDown[256];
    InputAxis axes[3];
    uint8_t spaceDown;
    uint8_t leftControlDown;
    uint8_t functionKeyDown[4];
    uint8_t frameMouseLeftDown;
    uint8_t frameMouseRightDown;
    uint8_t frameMouseMiddleDown;
    int32_t frameMouseX;
    int32_t frameMouseY;
    uint16_t frameWheelUp;
    uint16_t frameWheelDown;
    uint8_t escapeDown;
    uint32_t charCount;
    uint16_t chars[1024];
};

extern InputState inputState;

// Latches the frame part of inputState: keys read now, arrows as axes, copies of the mouse. A
// key or button that went down since the last poll reads as down in this one, even when it is
// up again: a tap shorter than a frame is not lost.
void pollInput();

// pollInput over any key reader (virtual-key code -> held now), so the latch is testable.
using KeyReader = bool (*)(int virtualKey);
void pollInputWith(KeyReader keyIsDown);

// What the window procedure does with key and button messages, built on every platform so that
// it is testable. keyFlags is the message's lParam: bit 24 marks the right-hand key of a pair,
// bit 30 a repeat of a key already down.
void keyMessage(uint64_t virtualKey, bool down, uint64_t keyFlags);
enum MouseButton : uint32_t { kMouseLeft = 0, kMouseRight = 1, kMouseMiddle = 2 };
void mouseButtonMessage(MouseButton button, bool down);
// Once the capture or the focus is gone, what is held counts as released (the keys too when
// asked), and a held button's press is not seen: its release went to another window.
void releaseHeldInput(bool keys);

#ifdef _WIN32
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
#endif
