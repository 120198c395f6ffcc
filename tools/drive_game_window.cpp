// Clicks in the game's window as a user would, for tools/play --drive.
//
//   drive-game-window point X Y   prints the screen position of the virtual point (X, Y)
//   drive-game-window click X Y   moves the mouse onto the point, presses and releases the left button
//   drive-game-window show HOW    minimise, restore or maximise the window as the window system does,
//                                 and wait (5 s at most) until it is so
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

// Exit code 0 once the window has the state asked for, 3 when it does not within 5 s.
int show(HWND window, const char* how) {
    struct Way {
        const char* name;
        int command;
        bool (*reached)(HWND);
    };
    const Way ways[] = {
        {"minimise", SW_MINIMIZE, [](HWND w) { return IsIconic(w) != FALSE; }},
        {"restore", SW_RESTORE, [](HWND w) { return !IsIconic(w) && !IsZoomed(w); }},
        {"maximise", SW_MAXIMIZE, [](HWND w) { return IsZoomed(w) != FALSE; }},
    };
    for (const Way& way : ways) {
        if (lstrcmpA(how, way.name) != 0) continue;
        ShowWindowAsync(window, way.command);
        for (int waited = 0; waited < 5000 && !way.reached(window); waited += 20) Sleep(20);
        return way.reached(window) ? 0 : 3;
    }
    return 2;
}

int main(int argc, char** argv) {
    const bool showing = argc == 3 && lstrcmpA(argv[1], "show") == 0;
    if (argc != 4 && !showing) {
        std::fprintf(stderr, "usage: drive-game-window point|click X Y | show minimise|restore|maximise\n");
        return 2;
    }
    HWND window = nullptr;
    EnumWindows(findGameWindow, reinterpret_cast<LPARAM>(&window));
    if (!window) return 1;
    if (showing) return show(window, argv[2]);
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
