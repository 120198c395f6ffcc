// Waiting for a state with a time limit. Under a parallel build, other tests and short memory,
// Wine programs run several times slower than on an idle machine. A limit is where a state
// counts as never reached, not an estimate of how long it takes, so the limits sit far above
// what a busy machine needs; the caller says which state was not reached.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace waits {

// A window, a picture, a log line, a game state or a process's end.
constexpr DWORD kStateMs = 60000;
// A program's window handling the messages posted before: a game that hangs never does.
constexpr DWORD kAnswerMs = 20000;

// Polls `reached` until it holds, the limit passes or `process` (when given) ends; whether it
// holds at the end.
template <typename Reached>
bool until(Reached reached, DWORD limitMs = kStateMs, HANDLE process = nullptr, DWORD stepMs = 20) {
    const ULONGLONG end = GetTickCount64() + limitMs;
    while (!reached()) {
        if (GetTickCount64() >= end) return reached();
        if (process) {
            if (WaitForSingleObject(process, stepMs) == WAIT_OBJECT_0) return reached();
        } else {
            Sleep(stepMs);
        }
    }
    return true;
}

// Whether a picture read after each frame has stopped changing: it stayed the same for
// stableMs. A present reaches the screen frames late, later still on a loaded machine, so two
// equal reads in a row can both be an older frame (one drawn before the text had its slots).
struct Steady {
    DWORD stableMs = 1000;
    std::vector<uint8_t> last;
    ULONGLONG since = 0;
    bool read = false;

    bool holds(const std::vector<uint8_t>& now) {
        const ULONGLONG at = GetTickCount64();
        if (!read || now != last) {
            last = now;
            since = at;
            read = true;
            return false;
        }
        return at - since >= stableMs;
    }
};

}  // namespace waits
