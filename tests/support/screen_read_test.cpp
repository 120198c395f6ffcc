// Reading a window from the screen while other programs open windows on the same display: what
// is read is the window's own picture, never another program's window standing over it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "support/game_window.h"
#include "support/solid_window.h"
#include "support/wait.h"

namespace {

int redPixels(const std::vector<uint8_t>& rgb) {
    int n = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) n += rgb[i] > 200 && rgb[i + 1] < 60;
    return n;
}

// The window was raised before the other program showed its window: Windows still counts it
// first, while the display shows the later window above it.
TEST(ScreenRead, AWindowAnotherProgramShowsLaterIsNotRead) {
    HWND window = openSolidWindow(L"Screen read", RGB(0, 200, 0), RECT{40, 40, 40 + 320, 40 + 240});
    ASSERT_NE(window, nullptr);
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(waits::until([&] {
        pumpMessages();
        return readClientArea(window, width, height, rgb) && redPixels(rgb) == 0 && rgb[1] == 200;
    })) << "the window never showed";

    std::string command =
        "\"" + besideTestProgram("cover_window.exe") + "\" 140 120 100 80 " + std::to_string(GetCurrentProcessId());
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION cover{};
    ASSERT_TRUE(
        CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &cover));
    // Seen on the display above this window, read without raising it.
    const bool covered = waits::until([&] {
        pumpMessages();
        HDC screen = GetDC(nullptr);
        const COLORREF at = GetPixel(screen, 190, 160);
        ReleaseDC(nullptr, screen);
        return at == RGB(255, 0, 0);
    });
    EXPECT_TRUE(covered) << "the other program's window never showed";

    // Each read raises the window; the other window's picture goes once this one draws again.
    int red = -1;
    const bool clear = waits::until([&] {
        InvalidateRect(window, nullptr, FALSE);
        pumpMessages();
        if (!readClientArea(window, width, height, rgb)) return false;
        red = redPixels(rgb);
        return red == 0;
    });
    EXPECT_TRUE(clear) << red << " pixels of the other window read as this one's";
    EXPECT_EQ(width * height, 320 * 240);

    EnumThreadWindows(
        cover.dwThreadId,
        [](HWND w, LPARAM) {
            PostMessageW(w, WM_CLOSE, 0, 0);
            return TRUE;
        },
        0);
    EXPECT_EQ(WaitForSingleObject(cover.hProcess, waits::kStateMs), WAIT_OBJECT_0) << "the other window never closed";
    CloseHandle(cover.hThread);
    CloseHandle(cover.hProcess);
    DestroyWindow(window);
}

}  // namespace
