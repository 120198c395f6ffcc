// The game run through a backend library bound by name, as Tarnwick's entry runs it, but
// reproducible: a fixed random seed, no input and fixed time steps. The parity test and the
// frame benchmark draw through it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

struct Game;

struct GameSession {
    HMODULE library = nullptr;
    Game* game = nullptr;
    // sessionClock() when initRenderer had returned, when the start-up's first frame had been
    // presented and when the game's init had returned.
    double rendererReadyAt = 0;
    double firstPresentAt = 0;
    double gameReadyAt = 0;
};

// Seconds from the performance counter.
double sessionClock();

// Loads and binds the library (an ASCII file name), starts the renderer and the game, and
// fixes the seed. False, with a line on stderr and what was made released, when a step fails.
bool startGameSession(GameSession& session, const char* libraryName);
// One frame as the entry draws it: messages, the update with no input, render and present.
// A dt of 0 draws the current state again.
void drawGameFrame(GameSession& session, float dt);
void endGameSession(GameSession& session);

// The window's client area as the screen shows it, RGB bytes, top row first. Read from the
// screen because neither backend can be asked for its presented pixels.
bool captureClientArea(const GameSession& session, int32_t& width, int32_t& height, std::vector<uint8_t>& rgb);
