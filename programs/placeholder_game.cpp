// PLACEHOLDER until the game lands: a game object with the four entry points the program
// entry calls. It only clears the screen, so that the programs start, run their loop and
// close. Removed together with game/game.h's placeholder when the game arrives.
#include "engine/entry.h"
#include "engine/window_proc.h"
#include "game/game.h"

Game::Game() : title("Ombrin") {}

bool Game::init() {
    return true;
}

void Game::update(float) {
    pollInput();
}

void Game::render() {
    const float colour[4] = {0.05f, 0.2f, 0.3f, 1.0f};
    clearColorBufferOnRenderer(&renderContext, colour);
}
