// The game window's procedure and the per-frame input latch. The latch needs no Win32 and
// is built on the host too; there it reads no keyboard (every key up).
#include "engine/window_proc.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/entry.h"

InputState inputState;

namespace {

// Virtual-key codes of the keys the latch reads (the platform's values).
constexpr int kKeySpace = 0x20;
constexpr int kKeyLeft = 0x25;
constexpr int kKeyUp = 0x26;
constexpr int kKeyRight = 0x27;
constexpr int kKeyDown = 0x28;
constexpr int kKeyEscape = 0x1B;
constexpr int kKeyF1 = 0x70;
constexpr int kKeyLeftControl = 0xA2;
constexpr int kKeyRightControl = 0xA3;
constexpr int kKeyControl = 0x11;
#ifdef _WIN32
static_assert(kKeySpace == VK_SPACE && kKeyLeft == VK_LEFT && kKeyUp == VK_UP && kKeyRight == VK_RIGHT &&
              kKeyDown == VK_DOWN && kKeyEscape == VK_ESCAPE && kKeyF1 == VK_F1 && kKeyLeftControl == VK_LCONTROL &&
              kKeyRightControl == VK_RCONTROL && kKeyControl == VK_CONTROL);
#endif
constexpr uint64_t kRightHandKeyFlag = uint64_t(1) << 24;
constexpr uint64_t kRepeatFlag = uint64_t(1) << 30;

// Keys and buttons that went down since the last poll, whether or not they are still held.
struct PressLatch {
    uint8_t keys[256];
    uint8_t buttons[3];
};
PressLatch presses;

uint8_t held(KeyReader keyIsDown, int key) {
    return keyIsDown(key) || presses.keys[key] ? 1 : 0;
}

uint8_t& buttonHeld(MouseButton button) {
    InputState& in = inputState;
    return button == kMouseLeft ? in.mouseLeftDown : button == kMouseRight ? in.mouseRightDown : in.mouseMiddleDown;
}

#ifdef _WIN32
bool asyncKeyIsDown(int key) {
    return (GetAsyncKeyState(key) & 0x8000) != 0;
}
#else
bool noKeyIsDown(int) {
    return false;
}
#endif

}  // namespace

void pollInputWith(KeyReader keyIsDown) {
    InputState& in = inputState;
    in.spaceDown = held(keyIsDown, kKeySpace);
    in.leftControlDown = held(keyIsDown, kKeyLeftControl);
    for (int i = 0; i < 4; ++i) in.functionKeyDown[i] = held(keyIsDown, kKeyF1 + i);
    in.escapeDown = held(keyIsDown, kKeyEscape);

    float x = held(keyIsDown, kKeyLeft) ? -1.0f : held(keyIsDown, kKeyRight) ? 1.0f : 0.0f;
    float y = held(keyIsDown, kKeyUp) ? 1.0f : held(keyIsDown, kKeyDown) ? -1.0f : 0.0f;
    for (InputAxis& axis : in.axes) axis = InputAxis{x, y};

    in.frameMouseLeftDown = in.mouseLeftDown | presses.buttons[kMouseLeft];
    in.frameMouseRightDown = in.mouseRightDown | presses.buttons[kMouseRight];
    in.frameMouseMiddleDown = in.mouseMiddleDown | presses.buttons[kMouseMiddle];
    in.frameMouseX = in.mouseX;
    in.frameMouseY = in.mouseY;
    in.frameWheelUp = in.wheelUpCount;
    in.frameWheelDown = in.wheelDownCount;
    in.wheelUpCount = 0;
    in.wheelDownCount = 0;
    presses = PressLatch{};
}

void keyMessage(uint64_t virtualKey, bool down, uint64_t keyFlags) {
    if (virtualKey >= 256) return;
    inputState.keyDown[virtualKey] = down ? 1 : 0;
    // A repeat is no new press: a key let go just after one must not read as down again.
    if (!down || (keyFlags & kRepeatFlag)) return;
    presses.keys[virtualKey] = 1;
    // The messages name the control key without its side; the poll reads the left one.
    if (virtualKey == kKeyControl)
        presses.keys[(keyFlags & kRightHandKeyFlag) ? kKeyRightControl : kKeyLeftControl] = 1;
}

void mouseButtonMessage(MouseButton button, bool down) {
    if (button > kMouseMiddle) return;
    buttonHeld(button) = down ? 1 : 0;
    if (down) presses.buttons[button] = 1;
}

void releaseHeldInput(bool keys) {
    for (MouseButton button : {kMouseLeft, kMouseRight, kMouseMiddle}) {
        // A click whose release goes to another window is no click; one already let go still is.
        if (buttonHeld(button)) presses.buttons[button] = 0;
        buttonHeld(button) = 0;
    }
    if (keys) std::memset(inputState.keyDown, 0, sizeof(inputState.keyDown));
}

#ifdef _WIN32

void pollInput() {
    pollInputWith(asyncKeyIsDown);
}

namespace {

// Back-buffer pixels per client pixel, truncated to a whole number; 1 while the client area
// is empty (a minimised window), where the quotient has no meaning.
int32_t wholeFactor(int32_t backBuffer, int32_t client) {
    if (client <= 0) return 1;
    return int32_t(std::trunc(float(backBuffer) / float(client)));
}

void updateMousePosition(HWND window, const RendererWindow& record, LPARAM lParam) {
    RECT client;
    GetClientRect(window, &client);
    int32_t x = LOWORD(lParam);
    int32_t y = uint16_t(uint16_t(client.bottom) - HIWORD(lParam));
    inputState.mouseX = x * wholeFactor(renderContext.width, record.clientRect.right - record.clientRect.left);
    inputState.mouseY = y * wholeFactor(renderContext.height, record.clientRect.bottom - record.clientRect.top);
}

void clipCursorToClient(HWND window, LONG topLift) {
    RECT client;
    GetClientRect(window, &client);
    POINT topLeft{client.left, client.top};
    POINT bottomRight{client.right, client.bottom};
    ClientToScreen(window, &topLeft);
    ClientToScreen(window, &bottomRight);
    RECT clip;
    SetRect(&clip, topLeft.x, topLeft.y - topLift, bottomRight.x, bottomRight.y);
    ClipCursor(&clip);
}

bool windowIsActive(HWND window) {
    WINDOWINFO info{};
    info.cbSize = sizeof(info);
    return GetWindowInfo(window, &info) && info.dwWindowStatus == WS_ACTIVECAPTION;
}

// The cursor clip of a left or right press ends with the button, unless the mouse is locked or
// the window covers the screen.
void releaseButtonClip(const RendererWindow& record) {
    if (!record.lockMouse && renderContext.windowMode != kBorderless && renderContext.windowMode != kFullscreen) {
        ClipCursor(nullptr);
    }
}

// Once the capture or the focus is gone, the releases of what is held may go to another window
// (a button let go after Alt-Tab): take them as released now, clip included.
void releaseHeldInputAndClip(const RendererWindow& record, bool keys) {
    const bool clipped = inputState.mouseLeftDown || inputState.mouseRightDown;
    releaseHeldInput(keys);
    if (clipped) releaseButtonClip(record);
}

// Our own ReleaseCapture sends WM_CAPTURECHANGED, which takes every held button as released:
// the capture ends only with the last button.
void releaseCaptureUnlessHeld() {
    if (!inputState.mouseLeftDown && !inputState.mouseRightDown && !inputState.mouseMiddleDown) ReleaseCapture();
}

}  // namespace

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        isRunning = true;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    auto* record = reinterpret_cast<RendererWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!record) return DefWindowProcW(window, message, wParam, lParam);

    switch (message) {
        case WM_SIZE: {
            int32_t width = LOWORD(lParam);
            int32_t height = HIWORD(lParam);
            record->clientRect = RECT{0, 0, width, height};
            displaySettings.width = width;
            displaySettings.height = height;
            resizeBackBuffersOnRenderer(&renderContext, width, height);
            break;
        }
        case WM_CLOSE:
        case WM_QUIT:
            // The window stays: the backend destroys it at cleanup, after the last frame.
            isRunning = false;
            PostQuitMessage(0);
            return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            keyMessage(wParam, true, uint64_t(lParam));
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            keyMessage(wParam, false, uint64_t(lParam));
            break;
        case WM_CHAR:
            if (wParam != 0 && wParam < 0x10000 && wParam != 8 && inputState.charCount < 1024) {
                inputState.chars[inputState.charCount++] = uint16_t(wParam);
            }
            break;
        case WM_MOUSEMOVE:
            updateMousePosition(window, *record, lParam);
            // Four pixels of the frame above the client area stay reachable while locked.
            if (record->lockMouse && windowIsActive(window)) clipCursorToClient(window, 4);
            break;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            SetCapture(window);
            mouseButtonMessage(message == WM_LBUTTONDOWN ? kMouseLeft : kMouseRight, true);
            updateMousePosition(window, *record, lParam);
            clipCursorToClient(window, 0);
            break;
        case WM_MBUTTONDOWN:
            SetCapture(window);
            mouseButtonMessage(kMouseMiddle, true);
            updateMousePosition(window, *record, lParam);
            break;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            mouseButtonMessage(message == WM_LBUTTONUP ? kMouseLeft : kMouseRight, false);
            releaseButtonClip(*record);
            releaseCaptureUnlessHeld();
            break;
        case WM_MBUTTONUP:
            mouseButtonMessage(kMouseMiddle, false);
            releaseCaptureUnlessHeld();
            break;
        case WM_CAPTURECHANGED:
            // A press while another button is held takes the capture again for this window.
            if (reinterpret_cast<HWND>(lParam) != window) releaseHeldInputAndClip(*record, false);
            break;
        case WM_KILLFOCUS: {
            const bool held = inputState.mouseLeftDown || inputState.mouseRightDown || inputState.mouseMiddleDown;
            releaseHeldInputAndClip(*record, true);
            if (held) ReleaseCapture();
            break;
        }
        case WM_MOUSEWHEEL: {
            int16_t delta = int16_t(HIWORD(wParam));
            if (delta > 0) ++inputState.wheelUpCount;
            if (delta < 0) ++inputState.wheelDownCount;
            break;
        }
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

#else

void pollInput() {
    pollInputWith(noKeyIsDown);
}

#endif
