// How much memory a process has held at its peak: the tests of hostile files hold loaders and
// the game to a budget.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it builds on.
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

namespace hostile {

#ifdef _WIN32
// The most memory the process has held in its working set so far, in bytes; 0 when unknown.
inline uint64_t peakWorkingSet(HANDLE process) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    // Looked up, so that no test needs psapi's import library.
    using Query = BOOL(WINAPI*)(HANDLE, PROCESS_MEMORY_COUNTERS*, DWORD);
    auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "K32GetProcessMemoryInfo")));
    if (!query || !query(process, &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
}
#endif

// The most memory this process has held resident so far, in bytes.
inline uint64_t peakResidentBytes() {
#ifdef _WIN32
    return peakWorkingSet(GetCurrentProcess());
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return uint64_t(usage.ru_maxrss) * 1024;
#endif
}

}  // namespace hostile
