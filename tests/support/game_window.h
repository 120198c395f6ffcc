// Finding the built programs and a program's game window from the test that started it.
#pragma once

#include <windows.h>

#include <string>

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
