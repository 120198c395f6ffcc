// The Direct3D 12 backend's window as the screen shows it, its display modes and its window
// queries. Each test makes its own renderer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "d3d12_test_support.h"

namespace {

class D3D12Window : public ::testing::Test {
protected:
    static void SetUpTestSuite() { enterPrivateFolder("d3d12-window"); }
    void SetUp() override { registerWndProc(testWindowProcedure); }
    void TearDown() override { cleanupRenderer(&renderer); }

    bool start(int32_t mode = kWindowed, int32_t width = 160, int32_t height = 96) {
        settings = {width, height, 32, 60, mode};
        return initRenderer(&renderer, &settings, "Window test");
    }
    D3D12RendererData* state() { return d3d12State(&renderer); }

    Renderer renderer = {};
    DisplaySettings settings = {};
};

// What the screen shows at a client point of the window: read from the screen, since the
// window's own device context does not see what the swap chain presents.
Rgba screenPixel(HWND hwnd, int32_t x, int32_t y) {
    POINT p = {x, y};
    ClientToScreen(hwnd, &p);
    HDC screen = GetDC(nullptr);
    COLORREF c = GetPixel(screen, p.x, p.y);
    ReleaseDC(nullptr, screen);
    if (c == CLR_INVALID) return {-1, -1, -1, -1};
    return {GetRValue(c), GetGValue(c), GetBValue(c), 255};
}

void presentClearedFrame(Renderer* r, const float rgba[4]) {
    beginFrameInRenderer(r);
    clearColorBufferOnRenderer(r, rgba);
    endFrameInRenderer(r);
    swapBuffersOnRenderer(r);
}

void pumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

TEST_F(D3D12Window, PresentedFramesReachTheScreen) {
    ASSERT_TRUE(start());
    HWND hwnd = state()->window.hwnd;
    // Away from the centre, where the other tests' windows open.
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    pumpMessages();

    // The engine's start-up frame: clear, end, swap with no frame start before it.
    const float black[4] = {0, 0, 0, 1};
    clearColorBufferOnRenderer(&renderer, black);
    endFrameInRenderer(&renderer);
    swapBuffersOnRenderer(&renderer);

    struct Case {
        float rgba[4];
        Rgba expected;
    };
    const Case cases[] = {
        {{0.05f, 0.2f, 0.3f, 1}, {13, 51, 77, 255}},
        {{0.9f, 0.5f, 0.1f, 1}, {230, 128, 26, 255}},
        {{0.05f, 0.2f, 0.3f, 1}, {13, 51, 77, 255}},
    };
    for (const Case& c : cases) {
        // One frame each: the screen must show the buffer that was just drawn, not the other.
        presentClearedFrame(&renderer, c.rgba);
        pumpMessages();
        Rgba seen = {};
        // Presentation reaches the screen asynchronously; give it a moment.
        for (int attempt = 0; attempt < 50; attempt++) {
            seen = screenPixel(hwnd, 80, 48);
            if (nearColour(seen, c.expected, 2)) break;
            Sleep(20);
        }
        EXPECT_TRUE(nearColour(seen, c.expected, 2)) << describe(seen);
        for (POINT corner : {POINT{1, 1}, POINT{158, 1}, POINT{1, 94}, POINT{158, 94}}) {
            Rgba at = screenPixel(hwnd, corner.x, corner.y);
            EXPECT_TRUE(nearColour(at, c.expected, 2)) << corner.x << ", " << corner.y << ": " << describe(at);
        }
    }
}

}  // namespace
