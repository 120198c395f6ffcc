// How much CPU time another process has used, all its threads: the minimise tests hold a
// game that shows nothing to next to none.
#pragma once

#include <windows.h>

#include <cstdint>
#include <sstream>
#include <string>

// A /proc file as text; empty when it cannot be read. Processes come and go while the list is
// read, and a read of one that just ended fails (a stream would throw from its buffer).
inline std::string readProcFile(const std::string& path) {
    std::string text;
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return text;
    char chunk[4096];
    DWORD got = 0;
    while (text.size() < (1u << 20) && ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        text.append(chunk, got);
    CloseHandle(file);
    return text;
}

// The Linux process of a Wine program whose command line holds the text: its CPU seconds from
// /proc, or -1. Under Wine, GetProcessTimes counts nothing of another process, and the threads
// that the Vulkan and OpenGL drivers start are no Windows threads at all.
inline double wineProcessCpuSeconds(const std::string& commandLineText) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA("Z:\\proc\\*", &entry);
    if (search == INVALID_HANDLE_VALUE) return -1;
    double seconds = -1;
    do {
        const std::string id = entry.cFileName;
        if (id.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string text = readProcFile("Z:\\proc\\" + id + "\\cmdline");
        if (text.find(commandLineText) == std::string::npos) continue;
        const std::string line = readProcFile("Z:\\proc\\" + id + "\\stat");
        if (line.rfind(')') == std::string::npos) break;
        // After the name in parentheses: the state, ten fields, then user and system time in
        // ticks of 1/100 s.
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        std::string skipped;
        for (int i = 0; i < 11; i++) fields >> skipped;
        uint64_t user = 0, system = 0;
        if (fields >> user >> system) seconds = double(user + system) / 100;
        break;
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return seconds;
}

// CPU seconds the process has used so far, all its threads; -1 when unknown. Under Wine the
// process is found by a text of its command line (its program file's name, made unique).
inline double processCpuSeconds(HANDLE process, const std::string& commandLineText) {
    if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")) {
        return wineProcessCpuSeconds(commandLineText);
    }
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return -1;
    auto seconds = [](FILETIME t) { return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7; };
    return seconds(kernel) + seconds(user);
}
