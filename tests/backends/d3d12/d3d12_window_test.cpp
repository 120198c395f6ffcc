// The Direct3D 12 backend's window as the screen shows it, its display modes and its window
// queries. Each test makes its own renderer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "d3d12_test_support.h"
#include "support/game_window.h"
#include "support/wait.h"

namespace {

Renderer renderer;

// As the engine's window procedure does: the window record keeps the client size, and the back
// buffers follow every size message.
LRESULT CALLBACK sizingWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* record = reinterpret_cast<RendererWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_SIZE && record) {
        int32_t width = LOWORD(lParam), height = HIWORD(lParam);
        record->clientRect = {0, 0, width, height};
        resizeBackBuffersOnRenderer(&renderer, width, height);
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class D3D12Window : public ::testing::Test {
protected:
    static void SetUpTestSuite() { enterPrivateFolder("d3d12-window"); }
    void SetUp() override { registerWndProc(sizingWindowProcedure); }
    void TearDown() override {
        d3d12FailingStepForTest = nullptr;
        cleanupRenderer(&renderer);
        renderer = {};
    }

    bool start(int32_t mode = kWindowed, int32_t width = 160, int32_t height = 96, int32_t bits = 32,
               int32_t refresh = 60) {
        settings = {width, height, bits, refresh, mode};
        if (!initRenderer(&renderer, &settings, "Window test")) return false;
        // The engine's start-up frame: clear, end, swap with no frame start before it.
        const float black[4] = {0, 0, 0, 1};
        clearColorBufferOnRenderer(&renderer, black);
        endFrameInRenderer(&renderer);
        swapBuffersOnRenderer(&renderer);
        // As the engine does once it has started: a window that changed its size while the swap
        // chain was being made gets buffers of its size.
        resizeBackBuffersOnRenderer(&renderer, renderer.width, renderer.height);
        return true;
    }
    D3D12RendererData* state() { return d3d12State(&renderer); }

    DisplaySettings settings = {};
};

DEVMODEW currentDisplayMode() {
    DEVMODEW mode = {};
    mode.dmSize = sizeof(mode);
    EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode);
    return mode;
}

// A frame cleared to the colour, read back from the back buffer.
D3D12TestImage clearedFrame(const float rgba[4]) {
    beginFrameInRenderer(&renderer);
    clearColorBufferOnRenderer(&renderer, rgba);
    D3D12Readback readback = recordBackBufferReadback(&renderer);
    endFrameInRenderer(&renderer);
    swapBuffersOnRenderer(&renderer);
    return finishReadback(&readback);
}

// A cleared frame whose buffers have the window's client size.
D3D12TestImage clientSizedFrame(const float rgba[4], RECT* client) {
    D3D12TestImage image = clearedFrame(rgba);
    GetClientRect(d3d12State(&renderer)->display.window.hwnd, client);
    EXPECT_EQ(image.width, client->right);
    EXPECT_EQ(image.height, client->bottom);
    return image;
}

// A mode change whose new window gets no swap chain: nothing is presented from then on.
void loseTheSwapChain(Renderer* r) {
    d3d12FailingStepForTest = "CreateSwapChainForHwnd";
    EXPECT_FALSE(rendererToFullscreen(r));
    d3d12FailingStepForTest = nullptr;
}

// The renderer still draws: a frame cleared to green fills the client area.
void expectGreenFrameOfTheClientSize() {
    const float green[4] = {0, 1, 0, 1};
    RECT client;
    D3D12TestImage image = clientSizedFrame(green, &client);
    EXPECT_TRUE(nearColour(image.at(client.right / 2, client.bottom / 2), {0, 255, 0, 255}))
        << describe(image.at(client.right / 2, client.bottom / 2));
}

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

TEST_F(D3D12Window, PresentedFramesReachTheScreen) {
    ASSERT_TRUE(start());
    HWND hwnd = state()->display.window.hwnd;
    // Away from the centre, where the other tests' windows open.
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    pumpMessages();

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
        // Presentation reaches the screen asynchronously; wait for it, with a bound.
        const bool shown = waits::until([&] {
            seen = screenPixel(hwnd, 80, 48);
            return nearColour(seen, c.expected, 2);
        });
        EXPECT_TRUE(shown) << "the frame never reached the screen: " << describe(seen);
        for (POINT corner : {POINT{1, 1}, POINT{158, 1}, POINT{1, 94}, POINT{158, 94}}) {
            Rgba at = screenPixel(hwnd, corner.x, corner.y);
            EXPECT_TRUE(nearColour(at, c.expected, 2)) << corner.x << ", " << corner.y << ": " << describe(at);
        }
    }
}

// A minimised window has an empty client area. The frames go on at the last size and present
// nothing, no resize callback hears of a size of nothing, and once the window has a size again
// its frames have that size and reach the screen.
TEST_F(D3D12Window, MinimisedKeepsRunningAndShowsFramesOfTheNewSizeOnceShown) {
    ASSERT_TRUE(start());
    HWND hwnd = state()->display.window.hwnd;
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    pumpMessages();
    static std::vector<std::pair<int32_t, int32_t>> heard;
    registerForOnResizeInRenderer(
        &renderer,
        [](void*, int32_t w, int32_t h) {
            heard.push_back({w, h});
        },
        nullptr);

    struct Case {
        const char* name;
        int hide, show;  // ShowWindow commands; 0: sizes given straight through the interface
    };
    const Case cases[] = {
        {"minimised, then restored", SW_MINIMIZE, SW_RESTORE},
        {"minimised, then maximised", SW_MINIMIZE, SW_MAXIMIZE},
        {"a zero size through the interface", 0, 0},
    };
    const float blue[4] = {0, 0, 1, 1}, red[4] = {1, 0, 0, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RECT before;
        clientSizedFrame(blue, &before);
        heard.clear();
        if (c.hide) {
            ShowWindow(hwnd, c.hide);
        } else {
            resizeBackBuffersOnRenderer(&renderer, 0, 0);
        }
        pumpMessages();
        for (int frame = 0; frame < 3; frame++) {
            D3D12TestImage image = clearedFrame(blue);
            EXPECT_EQ(image.width, before.right);
            EXPECT_EQ(image.height, before.bottom);
            EXPECT_TRUE(nearColour(image.at(image.width / 2, image.height / 2), {0, 0, 255, 255}))
                << describe(image.at(image.width / 2, image.height / 2));
        }
        EXPECT_EQ(heard.size(), 0u) << "told of a size " << heard[0].first << " x " << heard[0].second;

        if (c.show) {
            ShowWindow(hwnd, c.show);
        } else {
            resizeBackBuffersOnRenderer(&renderer, before.right, before.bottom);
        }
        pumpMessages();
        RECT client;
        D3D12TestImage image = clientSizedFrame(red, &client);
        EXPECT_TRUE(nearColour(image.at(client.right / 2, client.bottom / 2), {255, 0, 0, 255}));
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.back(), std::make_pair(int32_t(client.right), int32_t(client.bottom)));
        if (c.show == SW_MAXIMIZE) {
            EXPECT_GT(client.right * client.bottom, before.right * before.bottom);
        }
        // Presentation reaches the screen asynchronously; wait for it, with a bound.
        Rgba seen = {};
        const bool shown = waits::until([&] {
            seen = screenPixel(hwnd, client.right / 2, client.bottom / 2);
            return nearColour(seen, {255, 0, 0, 255}, 2);
        });
        EXPECT_TRUE(shown) << "the frame never reached the screen: " << describe(seen);
        for (POINT corner : {POINT{1, 1}, POINT{client.right - 2, client.bottom - 2}}) {
            Rgba at = screenPixel(hwnd, corner.x, corner.y);
            EXPECT_TRUE(nearColour(at, {255, 0, 0, 255}, 2)) << corner.x << ", " << corner.y << ": " << describe(at);
        }
        if (c.show == SW_MAXIMIZE) ShowWindow(hwnd, SW_RESTORE);
        pumpMessages();
    }
}

DEVMODEW mode(DWORD width, DWORD height, DWORD bits, DWORD frequency) {
    DEVMODEW m = {};
    m.dmSize = sizeof(m);
    m.dmPelsWidth = width;
    m.dmPelsHeight = height;
    m.dmBitsPerPel = bits;
    m.dmDisplayFrequency = frequency;
    return m;
}

std::vector<std::string> texts(char** labels, uint32_t count) {
    std::vector<std::string> result;
    for (uint32_t i = 0; i < count; i++) result.push_back(labels[i] ? labels[i] : "<null>");
    return result;
}

TEST(D3D12DisplayModes, ListsAndChoicesFromATableOfModes) {
    // Lists are made from any monitor's modes; no device is needed for them.
    D3D12RendererData data;
    Renderer r = {};
    r.backendData = &data;
    const DEVMODEW modes[] = {mode(1920, 1080, 32, 60), mode(1920, 1080, 32, 75), mode(1280, 720, 32, 59),
                              mode(1280, 720, 32, 60),  mode(1280, 720, 16, 60),  mode(1280, 720, 32, 75),
                              mode(1920, 1080, 16, 60)};
    listResolutions(&r, modes, 7);
    ASSERT_EQ(r.resolutionCount, 2u);
    EXPECT_EQ(r.resolutions[0].width, 1920);
    EXPECT_EQ(r.resolutions[1].height, 720);
    EXPECT_EQ(texts(r.resolutionLabels, 2), (std::vector<std::string>{"1920 x 1080", "1280 x 720"}));
    EXPECT_EQ(r.frequencyCount, 0u);
    r.currentResolution = 1;
    listFrequencies(&r, modes, 7);
    EXPECT_EQ(std::vector<int32_t>(r.frequencies, r.frequencies + r.frequencyCount),
              (std::vector<int32_t>{59, 60, 75}));
    EXPECT_EQ(texts(r.frequencyLabels, r.frequencyCount), (std::vector<std::string>{"59", "60", "75"}));
    r.currentResolution = 0;
    listFrequencies(&r, modes, 7);
    EXPECT_EQ(texts(r.frequencyLabels, r.frequencyCount), (std::vector<std::string>{"60", "75"}));
    freeDisplayLists(&r);
    EXPECT_EQ(r.resolutions, nullptr);
    EXPECT_EQ(r.resolutionCount, 0u);

    struct Choice {
        std::vector<DEVMODEW> modes;
        DWORD width, bits, frequency;
        int32_t expected;
    };
    const Choice choices[] = {
        {{mode(1280, 720, 32, 59), mode(1280, 720, 32, 75)}, 1280, 32, 60, 0},  // equal distances: the first
        {{mode(1280, 720, 32, 58), mode(1280, 720, 32, 62)}, 1280, 32, 60, 0},
        {{mode(1280, 720, 32, 62), mode(1280, 720, 32, 58)}, 1280, 32, 60, 0},
        {{mode(1280, 720, 32, 59), mode(1280, 720, 32, 75), mode(1280, 720, 32, 60)}, 1280, 32, 60, 2},
        {{mode(1280, 720, 16, 60), mode(1280, 720, 32, 50), mode(1280, 720, 32, 72)}, 1280, 32, 60, 1},
        {{mode(1280, 720, 16, 60)}, 1280, 32, 60, -1},  // no mode of that depth
        {{mode(1280, 720, 32, 60)}, 1920, 32, 60, -1},  // no mode of that size
    };
    for (const Choice& c : choices) {
        EXPECT_EQ(chooseDisplayMode(c.modes.data(), uint32_t(c.modes.size()), c.width, 720, c.bits, c.frequency),
                  c.expected);
    }

    MONITORINFOEXW monitors[2] = {};
    monitors[0].rcMonitor = {0, 0, 1000, 100};
    monitors[1].rcMonitor = {1000, 0, 2000, 1000};
    struct Overlap {
        RECT window;
        uint32_t expected;
    };
    const Overlap overlaps[] = {
        {{900, 0, 1300, 200}, 1},      // 100 x 100 on the first, 300 x 200 on the second
        {{900, 0, 1100, 50}, 0},       // equal overlaps: the lower index
        {{0, 0, 50, 50}, 0},           //
        {{1500, 500, 1600, 600}, 1},   //
        {{5000, 5000, 5100, 5100}, 0}  // on no monitor
    };
    for (const Overlap& o : overlaps) EXPECT_EQ(findWindowMonitor(o.window, monitors, 2), o.expected);
}

TEST_F(D3D12Window, ListsMonitorAndWindowQueriesOfTheDisplay) {
    ASSERT_TRUE(start());
    Renderer* r = &renderer;
    HWND window = state()->display.window.hwnd;
    EXPECT_EQ(windowWidthInRenderer(r), 160);
    EXPECT_EQ(windowHeightInRenderer(r), 96);
    EXPECT_EQ(windowRefreshFrequencyInRenderer(r), 0);

    // Indices beyond their lists change nothing.
    EXPECT_FALSE(setMonitorInRenderer(r, r->monitorCount));
    EXPECT_FALSE(setDisplayResolutionInRenderer(r, 0)) << "no list made yet";
    EXPECT_FALSE(setDisplayFrequencyInRenderer(r, 0));
    EXPECT_EQ(state()->display.window.hwnd, window);
    EXPECT_EQ(r->windowMode, kWindowed);

    getAvailableRendererResolutions(r);
    ASSERT_GE(r->resolutionCount, 1u);
    const DEVMODEW current = currentDisplayMode();
    bool listed = false;
    for (uint32_t i = 0; i < r->resolutionCount; i++) {
        char label[32];
        std::snprintf(label, sizeof(label), "%d x %d", r->resolutions[i].width, r->resolutions[i].height);
        EXPECT_STREQ(r->resolutionLabels[i], label);
        listed = listed || (r->resolutions[i].width == int32_t(current.dmPelsWidth) &&
                            r->resolutions[i].height == int32_t(current.dmPelsHeight));
    }
    EXPECT_TRUE(listed) << "the current display size is among the resolutions";
    EXPECT_EQ(r->frequencyCount, 0u);
    getAvailableRendererFrequenciesForResolution(r);
    EXPECT_GE(r->frequencyCount, 1u);
    EXPECT_FALSE(setDisplayResolutionInRenderer(r, r->resolutionCount));
    EXPECT_FALSE(setDisplayFrequencyInRenderer(r, r->frequencyCount));
    EXPECT_EQ(state()->display.window.hwnd, window);

    // Moving to the monitor puts the window over it; the buffers follow at the next frame.
    ASSERT_TRUE(setMonitorInRenderer(r, 0));
    EXPECT_EQ(r->windowMode, kWindowed);
    RECT placed, monitor = state()->display.monitors[0].rcMonitor;
    GetWindowRect(state()->display.window.hwnd, &placed);
    EXPECT_EQ(placed.left, monitor.left);
    EXPECT_EQ(placed.top, monitor.top);
    EXPECT_EQ(placed.right, monitor.right);
    EXPECT_EQ(placed.bottom, monitor.bottom);
    const float green[4] = {0, 1, 0, 1};
    D3D12TestImage image = clearedFrame(green);
    EXPECT_EQ(image.width, windowWidthInRenderer(r));
    EXPECT_EQ(image.height, windowHeightInRenderer(r));
    EXPECT_TRUE(nearColour(image.at(image.width - 1, 0), {0, 255, 0, 255})) << describe(image.at(image.width - 1, 0));

    // The cursor was confined by the move; unlocking the mouse releases it.
    RECT clip, screen = {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                         GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                         GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    lockMouseInsideRendererWindow(r, true);
    EXPECT_TRUE(state()->display.window.lockMouse);
    lockMouseInsideRendererWindow(r, false);
    EXPECT_FALSE(state()->display.window.lockMouse);
    GetClipCursor(&clip);
    EXPECT_TRUE(EqualRect(&clip, &screen)) << clip.left << " " << clip.top << " " << clip.right << " " << clip.bottom;

    lockMousePositionInRenderer(r, 10, 20);
    POINT expected = {10, 20}, cursor;
    ClientToScreen(state()->display.window.hwnd, &expected);
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, expected.x);
    EXPECT_EQ(cursor.y, expected.y);
}

// After every switch a frame is drawn: the back buffers must be the new window's, at its size.
TEST_F(D3D12Window, EveryModeSwitchKeepsDrawingAtTheWindowsSize) {
    ASSERT_TRUE(start());
    Renderer* r = &renderer;
    const DEVMODEW display = currentDisplayMode();
    enum Op { ToWindowed, ToBorderless, ToFullscreen, Resolution, Frequency };
    struct Step {
        Op op;
        int32_t mode;
        bool newWindow;
        bool popup;
    };
    const Step steps[] = {
        {ToWindowed, kWindowed, false, false},      // nothing to do
        {ToBorderless, kBorderless, false, false},  //
        {ToBorderless, kBorderless, false, false},  // nothing to do
        {ToWindowed, kWindowed, false, false},      //
        {ToFullscreen, kFullscreen, true, true},    //
        {ToFullscreen, kFullscreen, false, true},   // nothing to do
        {Resolution, kFullscreen, true, true},      // the same mode again
        {Frequency, kFullscreen, true, true},       //
        {ToBorderless, kBorderless, true, false},   // leaving the display mode re-creates the window
        {ToFullscreen, kFullscreen, true, true},    //
        {ToWindowed, kWindowed, true, false},       //
    };
    const char* names[] = {"to windowed", "to borderless", "to fullscreen", "resolution", "frequency"};
    float shade = 0.1f;
    for (const Step& step : steps) {
        SCOPED_TRACE(names[step.op]);
        HWND before = state()->display.window.hwnd;
        switch (step.op) {
            case ToWindowed:
                rendererToWindowed(r);
                break;
            case ToBorderless:
                rendererToBorderlessWindow(r);
                break;
            case ToFullscreen:
                EXPECT_TRUE(rendererToFullscreen(r));
                break;
            case Resolution:
                EXPECT_TRUE(setDisplayResolutionInRenderer(r, r->currentResolution));
                break;
            case Frequency:
                EXPECT_TRUE(setDisplayFrequencyInRenderer(r, r->currentFrequency));
                break;
        }
        pumpMessages();
        HWND hwnd = state()->display.window.hwnd;
        EXPECT_EQ(r->windowMode, step.mode);
        EXPECT_EQ(hwnd != before, step.newWindow);
        // In the borderless mode the swap chain's fullscreen state decides the window's style.
        if (step.mode != kBorderless) {
            EXPECT_EQ((GetWindowLongW(hwnd, GWL_STYLE) & WS_POPUP) != 0, step.popup);
        }
        if (step.newWindow) {
            wchar_t title[64] = {};
            GetWindowTextW(hwnd, title, 64);
            EXPECT_EQ(std::wstring(title), L"Veltra Morvel & Tamberly");
            EXPECT_FALSE(IsWindow(before));
        }
        if (step.mode == kFullscreen) {
            EXPECT_EQ(windowWidthInRenderer(r), int32_t(display.dmPelsWidth));
            EXPECT_EQ(windowHeightInRenderer(r), int32_t(display.dmPelsHeight));
            EXPECT_EQ(windowRefreshFrequencyInRenderer(r), int32_t(display.dmDisplayFrequency));
            EXPECT_EQ(state()->display.window.bitsPerPixel, int32_t(display.dmBitsPerPel));
        }
        shade += 0.2f;
        const float colour[4] = {shade, 0.5f, 1 - shade, 1};
        const Rgba expected = {int(shade * 255 + 0.5f), 128, int((1 - shade) * 255 + 0.5f), 255};
        D3D12TestImage image = clearedFrame(colour);
        RECT client;
        GetClientRect(hwnd, &client);
        EXPECT_TRUE(EqualRect(&client, &state()->display.window.clientRect));
        EXPECT_EQ(image.width, client.right);
        EXPECT_EQ(image.height, client.bottom);
        EXPECT_EQ(r->width, client.right);
        EXPECT_EQ(r->height, client.bottom);
        EXPECT_TRUE(nearColour(image.at(client.right / 2, client.bottom / 2), expected, 2))
            << describe(image.at(client.right / 2, client.bottom / 2));
        if (step.mode == kFullscreen) {
            // The new window's swap chain presents: what it shows is on the screen. Other tests'
            // windows may open over it, so it is raised above them before each read, and its
            // frame is presented again until it shows.
            Rgba seen = {};
            const bool shown = waits::until([&] {
                raiseAboveOtherWindows(hwnd);
                pumpMessages();
                presentClearedFrame(r, colour);
                seen = screenPixel(hwnd, 10, 10);
                return nearColour(seen, expected, 2);
            });
            EXPECT_TRUE(shown) << "the frame never reached the screen: " << describe(seen);
        }
        if (shade > 0.8f) shade = 0.0f;
    }
}

// A mode change whose new window gets no swap chain reports the failure; the frames that follow
// draw nothing and do not crash, and the next change that makes a swap chain draws again.
TEST_F(D3D12Window, AModeChangeWithoutASwapChainFailsAndTheNextOneDraws) {
    ASSERT_TRUE(start());
    Renderer* r = &renderer;
    loseTheSwapChain(r);
    EXPECT_EQ(state()->swapChain, nullptr);
    const float red[4] = {1, 0, 0, 1};
    for (int i = 0; i < 3; i++) presentClearedFrame(r, red);
    // Nothing is presented now; the frame still runs to its end: a large render texture, cleared
    // and read back.
    RenderTexture target = {kInvalidId, kInvalidId, 4096, 2048, 0, 0};
    beginFrameInRenderer(r);
    loadRenderTextureInRenderer(r, &target);
    bindRenderTextureFrameBufferInRenderer(r, &target);
    clearRenderTextureInRenderer(r, &target);
    unbindRenderTextureFrameBufferInRenderer(r, &target);
    ASSERT_NE(target.colourTexture, kInvalidId);
    D3D12Readback readback = recordTextureReadback(r, state()->textures[target.colourTexture].resource,
                                                   D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    endFrameInRenderer(r);
    swapBuffersOnRenderer(r);
    D3D12TestImage cleared = finishReadback(&readback);
    ASSERT_EQ(cleared.width, 4096);
    for (auto [x, y] : {std::pair{0, 0}, {2048, 1024}, {4095, 2047}}) {
        EXPECT_TRUE(nearColour(cleared.at(x, y), {255, 255, 255, 255})) << describe(cleared.at(x, y));
    }

    rendererToWindowed(r);
    pumpMessages();
    ASSERT_NE(state()->swapChain, nullptr);
    expectGreenFrameOfTheClientSize();
}

// Cleanup right after a frame was submitted, with nothing presented (no swap chain) to wait for
// it: what the frame uses stays until the GPU has finished it, and a new start draws.
TEST_F(D3D12Window, CleanupWhileAnUnpresentedFrameRuns) {
    ASSERT_TRUE(start());
    Renderer* r = &renderer;
    loseTheSwapChain(r);
    RenderTexture target = {kInvalidId, kInvalidId, 4096, 2048, 0, 0};
    beginFrameInRenderer(r);
    loadRenderTextureInRenderer(r, &target);
    bindRenderTextureFrameBufferInRenderer(r, &target);
    for (int i = 0; i < 20; i++) clearRenderTextureInRenderer(r, &target);
    unbindRenderTextureFrameBufferInRenderer(r, &target);
    endFrameInRenderer(r);
    cleanupRenderer(r);
    renderer = {};

    ASSERT_TRUE(start());
    expectGreenFrameOfTheClientSize();
}

TEST_F(D3D12Window, StartsBorderlessOrFullscreenWithTheModeLists) {
    const DEVMODEW display = currentDisplayMode();
    struct Case {
        int32_t mode;
        int32_t width, height, bits, refresh;
    };
    // Fullscreen at the display's own mode, which the virtual display accepts.
    const Case cases[] = {
        {kBorderless, 160, 96, 32, 60},
        {kFullscreen, int32_t(display.dmPelsWidth), int32_t(display.dmPelsHeight), int32_t(display.dmBitsPerPel),
         int32_t(display.dmDisplayFrequency)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(start(c.mode, c.width, c.height, c.bits, c.refresh));
        Renderer* r = &renderer;
        EXPECT_EQ(r->windowMode, c.mode);
        EXPECT_EQ(settings.width, int32_t(display.dmPelsWidth));
        EXPECT_EQ(settings.height, int32_t(display.dmPelsHeight));
        ASSERT_GE(r->resolutionCount, 1u);
        ASSERT_LT(r->currentResolution, r->resolutionCount);
        EXPECT_EQ(r->resolutions[r->currentResolution].width, int32_t(display.dmPelsWidth));
        EXPECT_EQ(r->resolutions[r->currentResolution].height, int32_t(display.dmPelsHeight));
        ASSERT_GE(r->frequencyCount, 1u);
        bool listed = false;
        for (uint32_t i = 0; i < r->frequencyCount; i++)
            listed = listed || r->frequencies[i] == int32_t(display.dmDisplayFrequency);
        EXPECT_TRUE(listed);

        // The overlapped window of the borderless mode may be held inside the screen, frame and
        // all; the buffers have the client's size either way.
        const float blue[4] = {0, 0, 1, 1};
        RECT client;
        D3D12TestImage image = clientSizedFrame(blue, &client);
        if (c.mode == kFullscreen) {
            EXPECT_EQ(client.right, int32_t(display.dmPelsWidth));
            EXPECT_EQ(client.bottom, int32_t(display.dmPelsHeight));
            EXPECT_TRUE(GetWindowLongW(state()->display.window.hwnd, GWL_STYLE) & WS_POPUP);
        }
        EXPECT_TRUE(nearColour(image.at(5, 5), {0, 0, 255, 255})) << describe(image.at(5, 5));
        cleanupRenderer(r);
        renderer = {};
    }
}

}  // namespace
