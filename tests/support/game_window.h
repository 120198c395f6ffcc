// Finding a program's game window from the test that started it.
#pragma once

#include <windows.h>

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
