// Closes the game's window as a user would: WM_CLOSE to every window of the game's class.
// Exit code 0 when a window was found, 1 when none was.
#include <windows.h>

namespace {

BOOL CALLBACK closeIfGameWindow(HWND window, LPARAM found) {
    wchar_t className[64];
    if (GetClassNameW(window, className, 64) && lstrcmpW(className, L"MorvelWindowClass") == 0) {
        PostMessageW(window, WM_CLOSE, 0, 0);
        *reinterpret_cast<bool*>(found) = true;
    }
    return TRUE;
}

}  // namespace

int main() {
    bool found = false;
    EnumWindows(closeIfGameWindow, reinterpret_cast<LPARAM>(&found));
    return found ? 0 : 1;
}
