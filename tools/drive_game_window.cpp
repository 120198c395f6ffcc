// Clicks in the game's window as a user would, for tools/play --drive.
//
//   drive-game-window point X Y   prints the screen position of the virtual point (X, Y)
//   drive-game-window click X Y   moves the mouse onto the point, presses and releases the left button
//
// X and Y are in the game's virtual 1280 x 720 space, from the bottom-left of the 16:9 letterbox.
// The click is posted to the window, one message after another with a pause between them, so that
// the game sees the hover, the press and the release in separate frames. Keys are not sent from
// here: the game reads them from the keyboard state, which posted messages do not change.
// Exit code 0 when the game's window was found, 1 when none was, 2 for a bad command line.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

BOOL CALLBACK findGameWindow(HWND window, LPARAM found) {
    wchar_t className[64];
    if (GetClassNameW(window, className, 64) && lstrcmpW(className, L"MorvelWindowClass") == 0) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// The client point under a virtual point: the game fits a 16:9 letterbox into the client area,
// centred, and maps 1280 x 720 onto it with y upward.
POINT clientPoint(HWND window, float x, float y) {
    RECT client;
    GetClientRect(window, &client);
    const int width = client.right, height = client.bottom;
    float boxWidth = float(height) * 16 / 9, boxHeight = float(height);
    if (float(width) / float(height > 0 ? height : 1) < 16.0f / 9) {
        boxWidth = float(width);
        boxHeight = float(width) * 9 / 16;
    }
    const int left = (width - int(boxWidth)) / 2, bottom = (height - int(boxHeight)) / 2;
    const int fromBottom = bottom + int(y / 720 * boxHeight);
    return POINT{left + int(x / 1280 * boxWidth), height - fromBottom};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: drive-game-window point|click X Y\n");
        return 2;
    }
    HWND window = nullptr;
    EnumWindows(findGameWindow, reinterpret_cast<LPARAM>(&window));
    if (!window) return 1;
    const POINT at = clientPoint(window, float(std::atof(argv[2])), float(std::atof(argv[3])));
    if (lstrcmpA(argv[1], "point") == 0) {
        POINT screen = at;
        ClientToScreen(window, &screen);
        std::printf("%ld %ld\n", long(screen.x), long(screen.y));
        return 0;
    }
    if (lstrcmpA(argv[1], "click") != 0) return 2;
    const LPARAM position = MAKELPARAM(at.x, at.y);
    PostMessageW(window, WM_MOUSEMOVE, 0, position);
    Sleep(300);
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, position);
    Sleep(300);
    PostMessageW(window, WM_LBUTTONUP, 0, position);
    return 0;
}
