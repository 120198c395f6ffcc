// Finding the built programs and a program's game window from the test that started it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The built programs and libraries sit beside the test program; the tests run in a scratch
// folder of their own, so that nothing they write lands in the folder that ships.
inline std::string besideTestProgram(const char* name) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length < MAX_PATH ? length : 0);
    return folder.substr(0, folder.find_last_of('\\') + 1) + name;
}

struct FindWindowOf {
    DWORD processId;
    HWND found;
};

// EnumWindows callback: stops at the process's window of the engine's window class.
inline BOOL CALLBACK findGameWindow(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<FindWindowOf*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t className[64];
    if (owner == search->processId && GetClassNameW(window, className, 64) &&
        lstrcmpW(className, L"MorvelWindowClass") == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Handles what the test's own windows were sent, without waiting for more.
inline void pumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// Whether the window is the one found at every point of a grid over the part of its client area
// on the screen (and its last row and column): another test's window above it would be read as
// its pixels.
inline bool uncovered(HWND window, POINT origin, int32_t width, int32_t height) {
    const int32_t screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (origin.x + width > screenWidth) width = screenWidth - origin.x;
    if (origin.y + height > screenHeight) height = screenHeight - origin.y;
    auto next = [](int32_t v, int32_t size) { return v == size - 1 ? size : v + 16 < size ? v + 16 : size - 1; };
    for (int32_t y = 0; y < height; y = next(y, height)) {
        for (int32_t x = 0; x < width; x = next(x, width)) {
            HWND at = WindowFromPoint(POINT{origin.x + x, origin.y + y});
            if (!at || GetAncestor(at, GA_ROOT) != window) return false;
        }
    }
    return true;
}

// Puts the window above every other on the display. Wine restacks a window on the X display only
// when its place in the Windows order changes, and a window another process shows later opens
// above it on the display while Windows still counts this one first: asked to be topmost again,
// it would not move. Lowered and raised, it moves; what the other window left on it stays until
// it draws again.
inline void raiseAboveOtherWindows(HWND window) {
    const UINT keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
    SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, keep);
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, keep);
}

// The window's client area as the screen shows it, RGB bytes, top row first; false when it
// cannot be read. Read from the screen because neither backend can be asked for its presented
// pixels. Other tests' windows open on the same display, so the window is kept above them: one
// over a button or a text would be read as the game's.
inline bool readClientArea(HWND window, int32_t& width, int32_t& height, std::vector<uint8_t>& rgb) {
    raiseAboveOtherWindows(window);
    RECT client;
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    width = client.right - client.left;
    height = client.bottom - client.top;
    if (width <= 0 || height <= 0) return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool copied = false;
    if (bitmap && memory) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        copied = BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY) != 0;
        GdiFlush();
        SelectObject(memory, previous);
    }
    if (copied) {
        rgb.resize(size_t(width) * size_t(height) * 3);
        const uint8_t* bgra = static_cast<const uint8_t*>(bits);
        for (size_t i = 0, n = size_t(width) * size_t(height); i < n; i++) {
            rgb[i * 3 + 0] = bgra[i * 4 + 2];
            rgb[i * 3 + 1] = bgra[i * 4 + 1];
            rgb[i * 3 + 2] = bgra[i * 4 + 0];
        }
    }
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return copied;
}
