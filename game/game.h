// PLACEHOLDER until the game lands: the part of the game object that the program entry
// calls. The real game replaces this header with its full record; programs/placeholder_game.cpp
// goes away with it.
#pragma once

struct Game {
    const char* title;

    Game();
    bool init();
    void update(float dt);
    void render();
};
