// A plain red window that another process shows over a screen rectangle, as another test's
// window opens over the one a test reads: cover_window X Y WIDTH HEIGHT PARENT-ID (the client
// area, and the process that started it). It stays until it is closed or that process ends, and
// five minutes at most.
#include <windows.h>

#include <cstdlib>

namespace {

LRESULT CALLBACK coverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        FillRect(dc, &paint.rcPaint, red);
        DeleteObject(red);
        EndPaint(window, &paint);
        return 0;
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) return 2;
    HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, DWORD(std::strtoul(argv[5], nullptr, 10)));
    if (!parent) return 1;
    RECT r{std::atoi(argv[1]), std::atoi(argv[2]), 0, 0};
    r.right = r.left + std::atoi(argv[3]);
    r.bottom = r.top + std::atoi(argv[4]);
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = coverProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"CoverWindow";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowW(L"CoverWindow", L"Cover", WS_OVERLAPPEDWINDOW, r.left, r.top, r.right - r.left,
                                r.bottom - r.top, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (!window) return 1;
    ShowWindow(window, SW_SHOWNOACTIVATE);
    const ULONGLONG end = GetTickCount64() + 5 * 60 * 1000;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end) break;
        const DWORD woke = MsgWaitForMultipleObjects(1, &parent, FALSE, DWORD(end - now), QS_ALLINPUT);
        if (woke != WAIT_OBJECT_0 + 1) break;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) return 0;
            DispatchMessageW(&message);
        }
    }
    return 0;
}
