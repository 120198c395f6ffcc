// A plain window filled with one colour, shown without taking the focus: something of a known
// picture to read from the screen or to stand over another window.
#pragma once

#include <windows.h>

inline LRESULT CALLBACK solidWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        HBRUSH brush = CreateSolidBrush(COLORREF(GetWindowLongPtrW(window, GWLP_USERDATA)));
        FillRect(dc, &paint.rcPaint, brush);
        DeleteObject(brush);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A window whose client area covers `client` on the screen; null when it cannot be made.
inline HWND openSolidWindow(const wchar_t* title, COLORREF colour, RECT client) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = solidWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"SolidWindow";
    RegisterClassW(&windowClass);
    AdjustWindowRect(&client, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window =
        CreateWindowW(L"SolidWindow", title, WS_OVERLAPPEDWINDOW, client.left, client.top, client.right - client.left,
                      client.bottom - client.top, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (!window) return nullptr;
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(colour));
    ShowWindow(window, SW_SHOWNOACTIVATE);
    return window;
}
