// The input latch on any platform, and under Wine the window procedure on a real window.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "engine/entry.h"
#include "engine/window_proc.h"

namespace {

#ifndef CURSOR_CLIP_TESTS
std::set<int> keysHeld;
bool keyHeld(int key) {
    return keysHeld.count(key) != 0;
}

constexpr int kSpace = 0x20, kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28, kEscape = 0x1B, kF1 = 0x70,
              kF4 = 0x73, kLeftControl = 0xA2;

TEST(PollInput, ArrowsBecomeAxesLeftAndUpWinning) {
    struct Case {
        std::set<int> keys;
        float x, y;
    };
    const Case cases[] = {
        {{}, 0, 0},       {{kLeft}, -1, 0},         {{kRight}, 1, 0},     {{kUp}, 0, 1},
        {{kDown}, 0, -1}, {{kLeft, kRight}, -1, 0}, {{kUp, kDown}, 0, 1}, {{kRight, kDown}, 1, -1},
    };
    for (const Case& c : cases) {
        keysHeld = c.keys;
        pollInputWith(keyHeld);
        for (const InputAxis& axis : inputState.axes) {
            EXPECT_EQ(axis.x, c.x);
            EXPECT_EQ(axis.y, c.y);
        }
    }
}

TEST(PollInput, LatchesKeysAndMouseAndClearsTheWheel) {
    inputState = InputState{};
    inputState.mouseLeftDown = 1;
    inputState.mouseMiddleDown = 1;
    inputState.mouseX = 640;
    inputState.mouseY = 12;
    inputState.wheelUpCount = 3;
    inputState.wheelDownCount = 1;
    keysHeld = {kSpace, kEscape, kF1, kF4};
    pollInputWith(keyHeld);
    EXPECT_EQ(inputState.spaceDown, 1);
    EXPECT_EQ(inputState.escapeDown, 1);
    EXPECT_EQ(inputState.leftControlDown, 0);
    const uint8_t functionKeys[4] = {1, 0, 0, 1};
    EXPECT_EQ(memcmp(inputState.functionKeyDown, functionKeys, 4), 0);
    EXPECT_EQ(inputState.frameMouseLeftDown, 1);
    EXPECT_EQ(inputState.frameMouseRightDown, 0);
    EXPECT_EQ(inputState.frameMouseMiddleDown, 1);
    EXPECT_EQ(inputState.frameMouseX, 640);
    EXPECT_EQ(inputState.frameMouseY, 12);
    EXPECT_EQ(inputState.frameWheelUp, 3);
    EXPECT_EQ(inputState.frameWheelDown, 1);
    EXPECT_EQ(inputState.wheelUpCount, 0);
    EXPECT_EQ(inputState.wheelDownCount, 0);

    // The next poll sees only what came since, and released keys.
    keysHeld = {kLeftControl};
    pollInputWith(keyHeld);
    EXPECT_EQ(inputState.frameWheelUp, 0);
    EXPECT_EQ(inputState.spaceDown, 0);
    EXPECT_EQ(inputState.leftControlDown, 1);
}

bool noKeyHeld(int) {
    return false;
}

// A key or button that goes down and up between two polls reads as down in the next poll only;
// one held the whole time reads as down in every poll.
TEST(PollInput, ATapBetweenTwoPollsReadsDownOnce) {
    constexpr uint64_t kRepeat = uint64_t(1) << 30, kRightHand = uint64_t(1) << 24;
    constexpr uint64_t kControl = 0x11;
    struct Case {
        const char* what;
        void (*tap)();
        uint8_t (*seen)();
    };
    const Case cases[] = {
        {"escape", [] { keyMessage(kEscape, true, 0), keyMessage(kEscape, false, 0); },
         [] { return inputState.escapeDown; }},
        {"space", [] { keyMessage(kSpace, true, 0), keyMessage(kSpace, false, 0); },
         [] { return inputState.spaceDown; }},
        {"F3", [] { keyMessage(kF1 + 2, true, 0), keyMessage(kF1 + 2, false, 0); },
         [] { return inputState.functionKeyDown[2]; }},
        {"left control", [] { keyMessage(kControl, true, 0), keyMessage(kControl, false, 0); },
         [] { return inputState.leftControlDown; }},
        {"left arrow", [] { keyMessage(kLeft, true, 0), keyMessage(kLeft, false, 0); },
         [] { return uint8_t(inputState.axes[2].x == -1.0f); }},
        {"down arrow", [] { keyMessage(kDown, true, 0), keyMessage(kDown, false, 0); },
         [] { return uint8_t(inputState.axes[0].y == -1.0f); }},
        {"left button", [] { mouseButtonMessage(kMouseLeft, true), mouseButtonMessage(kMouseLeft, false); },
         [] { return inputState.frameMouseLeftDown; }},
        {"right button", [] { mouseButtonMessage(kMouseRight, true), mouseButtonMessage(kMouseRight, false); },
         [] { return inputState.frameMouseRightDown; }},
        {"middle button", [] { mouseButtonMessage(kMouseMiddle, true), mouseButtonMessage(kMouseMiddle, false); },
         [] { return inputState.frameMouseMiddleDown; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        inputState = InputState{};
        pollInputWith(noKeyHeld);
        c.tap();
        pollInputWith(noKeyHeld);
        EXPECT_EQ(c.seen(), 1) << "in the poll after the tap";
        pollInputWith(noKeyHeld);
        EXPECT_EQ(c.seen(), 0) << "in the poll after that";
    }

    // Not a press: the right control key, a repeat of a key already down, a button let go.
    inputState = InputState{};
    pollInputWith(noKeyHeld);
    keyMessage(kControl, true, kRightHand);
    keyMessage(kControl, false, kRightHand);
    keyMessage(kEscape, true, kRepeat);
    keyMessage(kEscape, false, 0);
    mouseButtonMessage(kMouseLeft, false);
    pollInputWith(noKeyHeld);
    EXPECT_EQ(inputState.leftControlDown, 0);
    EXPECT_EQ(inputState.escapeDown, 0);
    EXPECT_EQ(inputState.frameMouseLeftDown, 0);

    // A click whose release went to another window (the capture or the focus lost while it was
    // held) is none; a tap let go before the loss still counts.
    mouseButtonMessage(kMouseLeft, true);
    mouseButtonMessage(kMouseRight, true);
    mouseButtonMessage(kMouseRight, false);
    keyMessage(kEscape, true, 0);
    releaseHeldInput(true);
    pollInputWith(noKeyHeld);
    EXPECT_EQ(inputState.frameMouseLeftDown, 0);
    EXPECT_EQ(inputState.frameMouseRightDown, 1);
    EXPECT_EQ(inputState.escapeDown, 1);
    EXPECT_EQ(inputState.keyDown[kEscape], 0);

    // Held keys and buttons read as down in every poll until they are let go.
    keysHeld = {kEscape, kRight};
    mouseButtonMessage(kMouseRight, true);
    for (int poll = 0; poll < 3; poll++) {
        pollInputWith(keyHeld);
        EXPECT_EQ(inputState.escapeDown, 1) << poll;
        EXPECT_EQ(inputState.axes[2].x, 1.0f) << poll;
        EXPECT_EQ(inputState.frameMouseRightDown, 1) << poll;
    }
    keysHeld = {};
    mouseButtonMessage(kMouseRight, false);
    pollInputWith(keyHeld);
    EXPECT_EQ(inputState.escapeDown, 0);
    EXPECT_EQ(inputState.frameMouseRightDown, 0);
}

#endif

#ifdef _WIN32

// The interface function the window procedure calls on WM_SIZE.
int resizeCalls;
int32_t resizedWidth, resizedHeight;
extern "C" void resizeBackBuffersOnRenderer(Renderer* r, int32_t width, int32_t height) {
    ++resizeCalls;
    resizedWidth = width;
    resizedHeight = height;
    r->width = width;
    r->height = height;
}

// A window of the engine's procedure, created the way a backend does it.
class WindowProc : public ::testing::Test {
protected:
    RendererWindow record{};
    HWND window = nullptr;

    void SetUp() override {
        inputState = InputState{};
        renderContext = Renderer{};
        resetStartState();
        resizeCalls = 0;
        window = openWindow(L"WindowProcTest", windowProc, 100, 400, 300, &record);
        ASSERT_NE(window, nullptr);
        SetForegroundWindow(window);
    }
    void TearDown() override {
        ClipCursor(nullptr);
        ReleaseCapture();
        if (window) DestroyWindow(window);
        if (other) DestroyWindow(other);
        UnregisterClassW(L"WindowProcTest", GetModuleHandleW(nullptr));
        UnregisterClassW(L"WindowProcTestOther", GetModuleHandleW(nullptr));
    }
    LRESULT send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return SendMessageW(window, message, wParam, lParam);
    }
    RECT clip() {
        RECT r;
        GetClipCursor(&r);
        return r;
    }
    // A shown window of a class of its own with the given procedure, created the way a backend
    // creates the game's.
    static HWND openWindow(const wchar_t* className, WNDPROC procedure, int x, int width, int height, void* record) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = className;
        RegisterClassExW(&windowClass);
        HWND w = CreateWindowExW(0, className, className, WS_OVERLAPPEDWINDOW, x, 100, width, height, nullptr, nullptr,
                                 windowClass.hInstance, record);
        if (w) ShowWindow(w, SW_SHOW);
        return w;
    }
    // Another window of the program, to take the capture or the focus.
    HWND otherWindow() { return other = openWindow(L"WindowProcTestOther", DefWindowProcW, 600, 200, 200, nullptr); }
    HWND other = nullptr;
};

#ifndef CURSOR_CLIP_TESTS
TEST_F(WindowProc, CreationStoresTheRecordAndStartsRunning) {
    EXPECT_EQ(reinterpret_cast<RendererWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA)), &record);
    EXPECT_TRUE(isRunning);
}

TEST_F(WindowProc, SizeReachesTheRecordTheSettingsAndTheBackend) {
    send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 360));
    EXPECT_EQ(record.clientRect.left, 0);
    EXPECT_EQ(record.clientRect.top, 0);
    EXPECT_EQ(record.clientRect.right, 640);
    EXPECT_EQ(record.clientRect.bottom, 360);
    EXPECT_EQ(displaySettings.width, 640);
    EXPECT_EQ(displaySettings.height, 360);
    EXPECT_GE(resizeCalls, 1);
    EXPECT_EQ(resizedWidth, 640);
    EXPECT_EQ(resizedHeight, 360);
}

// The main loop draws only while the window has a client area.
TEST_F(WindowProc, MinimisedTheClientAreaIsEmptyUntilShownAgain) {
    EXPECT_FALSE(clientAreaIsEmpty());
    for (int show : {SW_RESTORE, SW_MAXIMIZE, SW_SHOWNORMAL}) {
        ShowWindow(window, SW_MINIMIZE);
        EXPECT_TRUE(clientAreaIsEmpty()) << show;
        ShowWindow(window, show);
        EXPECT_FALSE(clientAreaIsEmpty()) << show;
    }
}

TEST_F(WindowProc, CloseStopsTheLoopAndPostsQuitButKeepsTheWindow) {
    EXPECT_EQ(send(WM_CLOSE), 0);
    EXPECT_FALSE(isRunning);
    EXPECT_TRUE(IsWindow(window));
    MSG message;
    bool quit = false;
    while (!quit && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        quit = message.message == WM_QUIT;
        DispatchMessageW(&message);
    }
    EXPECT_TRUE(quit);
}

TEST_F(WindowProc, KeysAndCharacters) {
    send(WM_KEYDOWN, 'A');
    send(WM_SYSKEYDOWN, VK_MENU);
    send(WM_KEYDOWN, 300);  // out of the table: ignored
    EXPECT_EQ(inputState.keyDown['A'], 1);
    EXPECT_EQ(inputState.keyDown[VK_MENU], 1);
    send(WM_KEYUP, 'A');
    send(WM_SYSKEYUP, VK_MENU);
    EXPECT_EQ(inputState.keyDown['A'], 0);
    EXPECT_EQ(inputState.keyDown[VK_MENU], 0);

    for (WPARAM c : {WPARAM('h'), WPARAM(8), WPARAM(0), WPARAM(0x10000), WPARAM(0xE9)}) send(WM_CHAR, c);
    ASSERT_EQ(inputState.charCount, 2u);
    EXPECT_EQ(inputState.chars[0], 'h');
    EXPECT_EQ(inputState.chars[1], 0xE9);
    for (int i = 0; i < 1100; ++i) send(WM_CHAR, 'x');
    EXPECT_EQ(inputState.charCount, 1024u);
}

TEST_F(WindowProc, MousePositionCountsFromTheBottom) {
    RECT client;
    GetClientRect(window, &client);
    send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    send(WM_MOUSEMOVE, 0, MAKELPARAM(10, 0));
    EXPECT_EQ(inputState.mouseX, 10);
    EXPECT_EQ(inputState.mouseY, client.bottom);
    send(WM_MOUSEMOVE, 0, MAKELPARAM(25, client.bottom - 1));
    EXPECT_EQ(inputState.mouseX, 25);
    EXPECT_EQ(inputState.mouseY, 1);

    // A back buffer wider than the client area scales by the whole factor only.
    renderContext.width = client.right * 3 / 2;
    renderContext.height = client.bottom * 2;
    send(WM_MOUSEMOVE, 0, MAKELPARAM(10, client.bottom - 5));
    EXPECT_EQ(inputState.mouseX, 10);
    EXPECT_EQ(inputState.mouseY, 10);
}

bool noKey(int) {
    return false;
}

TEST_F(WindowProc, ButtonsAndWheel) {
    send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    send(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
    send(WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(inputState.mouseLeftDown, 1);
    EXPECT_EQ(inputState.mouseRightDown, 1);
    EXPECT_EQ(inputState.mouseMiddleDown, 1);
    EXPECT_EQ(GetCapture(), window);
    send(WM_LBUTTONUP);
    send(WM_RBUTTONUP);
    send(WM_MBUTTONUP);
    EXPECT_EQ(inputState.mouseLeftDown, 0);
    EXPECT_EQ(inputState.mouseRightDown, 0);
    EXPECT_EQ(inputState.mouseMiddleDown, 0);
    EXPECT_EQ(GetCapture(), nullptr);

    for (short delta : {short(120), short(240), short(-120), short(0)}) send(WM_MOUSEWHEEL, MAKEWPARAM(0, delta));
    EXPECT_EQ(inputState.wheelUpCount, 2);
    EXPECT_EQ(inputState.wheelDownCount, 1);
}

// Letting go of one button while another is held keeps the other held, and the capture with
// it: a drag with the right button survives a click of the left.
TEST_F(WindowProc, ReleasingOneButtonKeepsTheOtherHeld) {
    struct Button {
        const char* name;
        UINT down, up;
        WPARAM flag;
        uint8_t InputState::*held;
    };
    const Button left{"left", WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, &InputState::mouseLeftDown};
    const Button right{"right", WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, &InputState::mouseRightDown};
    const Button middle{"middle", WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON, &InputState::mouseMiddleDown};
    const Button pairs[][2] = {{left, right}, {right, left}, {left, middle}, {middle, right}};
    for (const auto& pair : pairs) {
        const Button& first = pair[0];
        const Button& second = pair[1];
        SCOPED_TRACE(std::string(first.name) + " released while " + second.name + " is held");
        inputState = InputState{};
        send(first.down, first.flag, MAKELPARAM(5, 5));
        send(second.down, first.flag | second.flag, MAKELPARAM(5, 5));
        pollInputWith(noKey);  // a press not yet polled would read as down once
        send(first.up, second.flag, MAKELPARAM(5, 5));
        EXPECT_EQ(inputState.*first.held, 0);
        EXPECT_EQ(inputState.*second.held, 1);
        EXPECT_EQ(GetCapture(), window);
        pollInputWith(noKey);
        EXPECT_EQ(inputState.frameMouseLeftDown + inputState.frameMouseRightDown + inputState.frameMouseMiddleDown, 1);

        send(second.up, 0, MAKELPARAM(5, 5));
        EXPECT_EQ(inputState.*second.held, 0);
        EXPECT_EQ(GetCapture(), nullptr);
    }
}

// A release that goes to another window never reaches the procedure: once the capture or the
// focus is gone, what was held counts as released, and the next latch says so.
TEST_F(WindowProc, LosingTheCaptureOrTheFocusReleasesWhatIsHeld) {
    ASSERT_NE(otherWindow(), nullptr);
    struct Row {
        const char* what;
        void (*lose)(HWND other);
        bool keysReleased;  // the keys' releases go to the window with the focus
    } rows[] = {
        {"capture taken by another window", [](HWND o) { SetCapture(o); }, false},
        {"focus given to another window (Alt-Tab)", [](HWND o) { SetFocus(o); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        inputState = InputState{};
        SetForegroundWindow(window);
        SetFocus(window);
        ASSERT_EQ(GetFocus(), window);
        send(WM_KEYDOWN, 'A');
        send(WM_KEYDOWN, VK_SHIFT);
        send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        send(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
        send(WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(5, 5));
        ASSERT_EQ(GetCapture(), window);
        ASSERT_EQ(inputState.mouseLeftDown + inputState.mouseRightDown + inputState.mouseMiddleDown, 3);

        row.lose(other);
        EXPECT_EQ(inputState.mouseLeftDown, 0);
        EXPECT_EQ(inputState.mouseRightDown, 0);
        EXPECT_EQ(inputState.mouseMiddleDown, 0);
        EXPECT_NE(GetCapture(), window);
        EXPECT_EQ(inputState.keyDown['A'], row.keysReleased ? 0 : 1);
        EXPECT_EQ(inputState.keyDown[VK_SHIFT], row.keysReleased ? 0 : 1);
        pollInputWith(noKey);
        EXPECT_EQ(inputState.frameMouseLeftDown, 0);
        ReleaseCapture();
    }
}

// Taps as the message queue delivers them: down and up both reach the window before the next
// poll, which must still see the press once.
TEST_F(WindowProc, TapsBetweenTwoPollsAreSeenOnce) {
    RECT client;
    GetClientRect(window, &client);
    send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    const LPARAM at = MAKELPARAM(20, 30);
    const UINT messages[][3] = {{WM_KEYDOWN, VK_ESCAPE, 0},      {WM_KEYUP, VK_ESCAPE, 0},
                                {WM_KEYDOWN, VK_LEFT, 0},        {WM_KEYUP, VK_LEFT, 0},
                                {WM_LBUTTONDOWN, MK_LBUTTON, 1}, {WM_LBUTTONUP, 0, 1},
                                {WM_RBUTTONDOWN, MK_RBUTTON, 1}, {WM_RBUTTONUP, 0, 1},
                                {WM_MBUTTONDOWN, MK_MBUTTON, 1}, {WM_MBUTTONUP, 0, 1}};
    auto seen = [] {
        const InputState& in = inputState;
        return std::string(in.escapeDown ? "escape " : "") + (in.axes[2].x == -1.0f ? "left " : "") +
               (in.frameMouseLeftDown ? "L" : "") + (in.frameMouseRightDown ? "R" : "") +
               (in.frameMouseMiddleDown ? "M" : "");
    };
    // Another program's window that takes the focus while a button is down cancels that click
    // (its release goes elsewhere): the taps get a few tries.
    std::string afterTaps;
    for (int attempt = 0; attempt < 5 && afterTaps != "escape left LRM"; attempt++) {
        pollInput();
        for (const auto& m : messages) ASSERT_TRUE(PostMessageW(window, m[0], m[1], m[2] ? at : 0));
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        pollInput();
        afterTaps = seen();
    }
    EXPECT_EQ(afterTaps, "escape left LRM");
    pollInput();
    EXPECT_EQ(seen(), "") << "in the poll after that";
}

TEST_F(WindowProc, MessagesBeforeCreationGoToTheDefault) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    send(WM_KEYDOWN, 'Q');
    send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(10, 10));
    EXPECT_EQ(inputState.keyDown['Q'], 0);
    EXPECT_NE(record.clientRect.right, 10);
}

#else
// Clipping the cursor grabs the pointer of the whole X display, so these run alone
// (tests/CMakeLists.txt): another program's window in front makes the system refuse the clip.
// The system may adjust a clip rectangle (and refuses one while another program's window is
// in front), so the window procedure's clip is compared with a direct clip of the rectangle
// it should have asked for.
class WindowProcClip : public WindowProc {
protected:
    RECT unclipped{};
    RECT clientClip{};  // the client area in screen coordinates, as clipped directly
    RECT raisedClip{};  // the same with its top edge 4 pixels higher

    void SetUp() override {
        WindowProc::SetUp();
        ClipCursor(nullptr);
        unclipped = clip();
        RECT client;
        GetClientRect(window, &client);
        POINT topLeft{0, 0};
        ClientToScreen(window, &topLeft);
        RECT wanted{topLeft.x, topLeft.y, topLeft.x + client.right, topLeft.y + client.bottom};
        clientClip = clipDirectly(wanted);
        wanted.top -= 4;
        raisedClip = clipDirectly(wanted);
    }
    RECT clipDirectly(const RECT& wanted) {
        ClipCursor(&wanted);
        RECT got = clip();
        ClipCursor(nullptr);
        return got;
    }
    bool clipped() {
        RECT now = clip();
        return !EqualRect(&now, &unclipped);
    }
    bool clippedTo(const RECT& expected) {
        RECT now = clip();
        return EqualRect(&now, &expected);
    }
};

#define SKIP_UNLESS_CLIPPING_WORKS() \
    if (EqualRect(&clientClip, &unclipped)) GTEST_SKIP() << "the cursor cannot be clipped now"

// A press ends with its release, or with the capture taken by another window (over which the
// release then goes): either way as far as the clip is concerned.
TEST_F(WindowProcClip, ButtonClipsTheCursorUntilReleaseUnlessLocked) {
    SKIP_UNLESS_CLIPPING_WORKS();
    ASSERT_NE(otherWindow(), nullptr);
    for (bool captureLost : {false, true}) {
        SCOPED_TRACE(captureLost ? "capture taken by another window" : "released");
        auto end = [&](UINT up) {
            if (captureLost) {
                SetCapture(other);
            } else {
                send(up);
            }
        };
        record.lockMouse = 0;
        renderContext.windowMode = kWindowed;
        send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        EXPECT_TRUE(clippedTo(clientClip));
        end(WM_LBUTTONUP);
        EXPECT_FALSE(clipped()) << "released in windowed mode";

        record.lockMouse = 1;
        send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        end(WM_LBUTTONUP);
        EXPECT_TRUE(clippedTo(clientClip)) << "stays clipped while the mouse is locked";
        ClipCursor(nullptr);

        record.lockMouse = 0;
        renderContext.windowMode = kBorderless;
        send(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
        end(WM_RBUTTONUP);
        EXPECT_TRUE(clippedTo(clientClip)) << "never released here in a borderless window";
        ClipCursor(nullptr);
    }
}

TEST_F(WindowProcClip, LockedMouseMoveClipsWithTheTopEdgeRaised) {
    SKIP_UNLESS_CLIPPING_WORKS();
    WINDOWINFO info{};
    info.cbSize = sizeof(info);
    GetWindowInfo(window, &info);
    if (info.dwWindowStatus != WS_ACTIVECAPTION) GTEST_SKIP() << "the window did not become active";
    send(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_FALSE(clipped()) << "no clip while the mouse is not locked";
    record.lockMouse = 1;
    send(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_TRUE(clippedTo(raisedClip));
}
#endif

#endif

}  // namespace
