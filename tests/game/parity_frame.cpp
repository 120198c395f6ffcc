// parity_frame LIBRARY OUTPUT.ppm: draws one game frame through the named backend library and
// writes what the screen shows of the window as a binary PPM. The frame is a fixed number of
// fixed steps after init, so every run and every backend draws the same scene.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "support/game_session.h"

namespace {

constexpr int kSteps = 30;
constexpr float kStep = 1.0f / 60.0f;
constexpr int kSettleTries = 20;

bool writePpm(const char* path, int32_t width, int32_t height, const std::vector<uint8_t>& rgb) {
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    std::fprintf(file, "P6\n%d %d\n255\n", int(width), int(height));
    const bool written = std::fwrite(rgb.data(), 1, rgb.size(), file) == rgb.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: parity_frame LIBRARY OUTPUT.ppm\n");
        return 2;
    }
    GameSession session;
    if (!startGameSession(session, argv[1])) return 1;
    for (int i = 0; i < kSteps; i++) drawGameFrame(session, kStep);

    // Presentation reaches the screen when the backend's queue gets to it: the frame is drawn
    // again until two reads in a row agree.
    int32_t width = 0, height = 0;
    std::vector<uint8_t> previous, current;
    bool settled = false;
    for (int i = 0; i < kSettleTries && !settled; i++) {
        drawGameFrame(session, 0);
        Sleep(100);
        if (!captureClientArea(session, width, height, current)) break;
        settled = !previous.empty() && current == previous;
        previous.swap(current);
    }
    endGameSession(session);
    if (!settled) {
        std::fprintf(stderr, "parity_frame: the screen did not settle on one frame\n");
        return 1;
    }
    return writePpm(argv[2], width, height, previous) ? 0 : 1;
}
