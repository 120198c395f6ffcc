// frame_bench LIBRARY [FRAMES]: the game's intro scene (water, reflection, sprites, text)
// drawn for FRAMES frames (default 300) through Fernhold or Sorrelin, after a warm-up. Prints
// frames per second, wall milliseconds per frame and CPU milliseconds per frame: the drawing
// thread's own, and the whole process's (a software rasteriser's threads included).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/game_session.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kWarmUpFrames = 30;

double seconds(const FILETIME& t) {
    return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
}

double cpuSeconds(bool wholeProcess) {
    FILETIME created, exited, kernel, user;
    const BOOL ok = wholeProcess ? GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)
                                 : GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    return ok ? seconds(kernel) + seconds(user) : 0;
}

double now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return double(counter.QuadPart) / double(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: frame_bench Fernhold|Sorrelin [FRAMES]\n");
        return 2;
    }
    std::string name = argv[1];
    if (name.find('.') == std::string::npos) name += ".dll";
    const int frames = argc == 3 ? std::atoi(argv[2]) : 300;
    if (frames <= 0) {
        std::fprintf(stderr, "frame_bench: FRAMES must be a positive number\n");
        return 2;
    }
    GameSession session;
    if (!startGameSession(session, name.c_str())) return 1;
    for (int i = 0; i < kWarmUpFrames; i++) drawGameFrame(session, kStep);

    const double wallStart = now(), threadStart = cpuSeconds(false), processStart = cpuSeconds(true);
    for (int i = 0; i < frames; i++) drawGameFrame(session, kStep);
    const double wall = now() - wallStart;
    const double thread = cpuSeconds(false) - threadStart, process = cpuSeconds(true) - processStart;
    endGameSession(session);

    std::printf(
        "%s: %d frames in %.3f s: %.1f frames per second, %.2f ms per frame, CPU %.2f ms per frame "
        "(drawing thread), %.2f ms per frame (process)\n",
        name.c_str(), frames, wall, frames / wall, wall * 1000 / frames, thread * 1000 / frames,
        process * 1000 / frames);
    return 0;
}
