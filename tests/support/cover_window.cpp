// A plain red window that another process shows over a screen rectangle, as another test's
// window opens over the one a test reads: cover_window X Y WIDTH HEIGHT PARENT-ID (the client
// area, and the process that started it). It stays until it is closed or that process ends, and
// five minutes at most.
#include <windows.h>

#include <cstdlib>

#include "support/solid_window.h"

int main(int argc, char** argv) {
    if (argc < 6) return 2;
    HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, DWORD(std::strtoul(argv[5], nullptr, 10)));
    if (!parent) return 1;
    const LONG x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    HWND window = openSolidWindow(L"Cover", RGB(255, 0, 0), RECT{x, y, x + std::atoi(argv[3]), y + std::atoi(argv[4])});
    if (!window) return 1;
    const ULONGLONG end = GetTickCount64() + 5 * 60 * 1000;
    while (IsWindow(window)) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end) break;
        const DWORD woke = MsgWaitForMultipleObjects(1, &parent, FALSE, DWORD(end - now), QS_ALLINPUT);
        if (woke != WAIT_OBJECT_0 + 1) break;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    return 0;
}
