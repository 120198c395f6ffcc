// The engine's text inside the window and across its top and left edges, drawn through both
// backend libraries as Tarnwick binds them: the screen shows the same pixels for each. Read from
// the screen, as neither backend can be asked for what it presented.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "backends/text_edge_cases.h"
#include "engine/renderer_api/renderer_dispatch.h"
#include "engine/window_proc.h"
#include "support/game_window.h"
#include "support/wait.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;

struct Screen {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // top row first
};

BOOL CALLBACK findVisibleWindow(HWND window, LPARAM found) {
    if (!IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// Draws the frame again until the screen has moved on from what it showed before and then shown
// the same for a while, and returns what it shows. A present reaches the screen frames late, on
// a loaded machine seconds late: a steady screen alone may still be the frame before.
Screen showAndCapture(const std::function<void()>& draw, const Screen& before) {
    Screen now;
    waits::Steady steady;
    bool read = false;
    const bool settled = waits::until([&] {
        pumpMessages();
        beginFrameInRenderer(&renderContext);
        draw();
        endFrameInRenderer(&renderContext);
        swapBuffersOnRenderer(&renderContext);
        HWND window = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), findVisibleWindow, reinterpret_cast<LPARAM>(&window));
        if (!window || !readClientArea(window, now.width, now.height, now.rgb)) return false;
        // A window another test opened later may still stand above this one, raised as it was:
        // a read with anything over it does not count.
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        if (!uncovered(window, origin, now.width, now.height)) return false;
        read = true;
        return now.rgb != before.rgb && steady.holds(now.rgb);
    });
    EXPECT_TRUE(settled) << (read ? "the screen did not settle on a new frame"
                                  : "the window could not be read with nothing over it");
    now.rgb = steady.last;
    return now;
}

// The inside frame, then one per edge case, through the library; none when it cannot start.
std::vector<Screen> drawThrough(const char* library) {
    std::vector<Screen> screens;
    HMODULE module = LoadLibraryA(besideTestProgram(library).c_str());
    if (!module) return screens;
    DisplaySettings settings = {kWidth, kHeight, 32, 60, kWindowed};
    if (bindRendererApi(module) && bindRegisterWndProc(module)) {
        registerWndProc(windowProc);
        if (initRenderer(&renderContext, &settings, "Text parity")) {
            const float black[4] = {0, 0, 0, 1};
            clearColorBufferOnRenderer(&renderContext, black);
            endFrameInRenderer(&renderContext);
            swapBuffersOnRenderer(&renderContext);
            {
                text_edges::TextScene scene;
                if (scene.start(renderContext.width, renderContext.height)) {
                    // Each frame differs from the one before: the empty window, then the text
                    // moved from case to case.
                    const Screen empty = showAndCapture(
                        [] {
                            const float black[4] = {0, 0, 0, 1};
                            clearColorBufferOnRenderer(&renderContext, black);
                        },
                        Screen{});
                    const int32_t x0 = text_edges::insideX(), y0 = text_edges::insideY(renderContext.height);
                    screens.push_back(showAndCapture([&] { scene.draw(x0, y0); }, empty));
                    for (const text_edges::EdgeCase& c : text_edges::kEdgeCases)
                        screens.push_back(showAndCapture([&] { scene.draw(x0 + c.dx, y0 + c.dy); }, screens.back()));
                }
            }
        }
        cleanupRenderer(&renderContext);
    }
    FreeLibrary(module);
    return screens;
}

// Keeps a screen that failed the comparison, as a binary PPM in the test's folder, for a look.
void keepScreen(const Screen& s, const char* library, size_t frame) {
    const std::string path = "text-parity-" + std::to_string(frame) + "-" + library + ".ppm";
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fprintf(file, "P6 %d %d 255\n", s.width, s.height);
        std::fwrite(s.rgb.data(), 1, s.rgb.size(), file);
        std::fclose(file);
    }
}

int litPixels(const Screen& s) {
    int n = 0;
    for (size_t i = 0; i + 2 < s.rgb.size(); i += 3) n += s.rgb[i] + s.rgb[i + 1] + s.rgb[i + 2] > 3 * 40;
    return n;
}

TEST(BackendTextParity, TextAcrossTheWindowEdgesShowsTheSameOnBothBackends) {
    const std::vector<Screen> direct3d = drawThrough("Fernhold.dll");
    const std::vector<Screen> opengl = drawThrough("Sorrelin.dll");
    const size_t frames = 1 + std::size(text_edges::kEdgeCases);
    ASSERT_EQ(direct3d.size(), frames) << "Fernhold did not draw every frame";
    ASSERT_EQ(opengl.size(), frames) << "Sorrelin did not draw every frame";
    for (size_t f = 0; f < frames; f++) {
        SCOPED_TRACE(f == 0 ? "box inside the window" : text_edges::kEdgeCases[f - 1].what);
        const Screen& a = direct3d[f];
        const Screen& b = opengl[f];
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        EXPECT_GT(litPixels(a), 20) << "the text shows on Direct3D 12";
        EXPECT_GT(litPixels(b), 20) << "the text shows on OpenGL";
        int different = 0;
        for (size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
            bool same = true;
            for (int k = 0; k < 3; k++) same &= std::abs(int(a.rgb[i + k]) - int(b.rgb[i + k])) <= 24;
            different += !same;
        }
        // Measured: no pixel differs; a few may where the two rasterisers round a blended edge
        // apart, while a lost text is hundreds.
        EXPECT_LE(different, int(a.rgb.size() / 3 / 1000)) << "pixels that differ between the backends";
        if (different > int(a.rgb.size() / 3 / 1000)) {
            keepScreen(a, "Fernhold", f);
            keepScreen(b, "Sorrelin", f);
        }
    }
}

}  // namespace
