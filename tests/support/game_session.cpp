#include "support/game_session.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "engine/entry.h"
#include "engine/renderer_api/renderer_dispatch.h"
#include "engine/window_proc.h"
#include "game/game.h"
#include "support/game_window.h"

namespace {

// The clock seeds the game's random draws at init; these take its place.
constexpr GameRandom kFixedSeed{0x2a17, 0x0c35};

// Keeps the mouse and the keys out of the update: the pointer of the display may rest
// anywhere, even on a button.
void noInput() {
    inputState = InputState{};
}

bool fail(const char* step) {
    std::fprintf(stderr, "game session: %s failed\n", step);
    return false;
}

BOOL CALLBACK findVisibleWindow(HWND window, LPARAM found) {
    if (!IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

bool startSession(GameSession& session, const char* libraryName) {
    session.library = LoadLibraryA(libraryName);
    if (!session.library) return fail("loading the library");
    if (!bindRendererApi(session.library) || !bindRegisterWndProc(session.library)) return fail("binding");
    registerWndProc(windowProc);
    resetStartState();

    void* memory = std::calloc(1, sizeof(Game));
    if (!memory) return fail("allocating the game");
    session.game = new (memory) Game();
    DisplaySettings settings = displaySettings;
    if (!initRenderer(&renderContext, &settings, session.game->title)) return fail("initRenderer");
    session.rendererReadyAt = sessionClock();

    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    clearColorBufferOnRenderer(&renderContext, black);
    endFrameInRenderer(&renderContext);
    swapBuffersOnRenderer(&renderContext);
    session.firstPresentAt = sessionClock();
    beginFrameInRenderer(&renderContext);
    if (!session.game->init()) return fail("the game's init");
    session.gameReadyAt = sessionClock();
    endFrameInRenderer(&renderContext);
    resizeBackBuffersOnRenderer(&renderContext, renderContext.width, renderContext.height);

    // The phases are init's only draws: made again from the fixed seed, the same way.
    Game& game = *session.game;
    game.randomState = kFixedSeed;
    for (float& phase : game.phases) phase = float(GameRandom::next(game.randomState) % 100) / 50.0f - 1.0f;
    return true;
}

}  // namespace

double sessionClock() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return double(counter.QuadPart) / double(frequency.QuadPart);
}

bool startGameSession(GameSession& session, const char* libraryName) {
    if (startSession(session, libraryName)) return true;
    endGameSession(session);
    return false;
}

void drawGameFrame(GameSession& session, float dt) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (dt > 0) session.game->updateWith(dt, noInput);
    beginFrameInRenderer(&renderContext);
    session.game->render();
    endFrameInRenderer(&renderContext);
    swapBuffersOnRenderer(&renderContext);
}

void endGameSession(GameSession& session) {
    if (session.game) cleanupRenderer(&renderContext);
    // The game is left to the process's end, as the entry leaves it: its textures give their
    // ids back to a renderer that is gone.
    session.game = nullptr;
    if (session.library) FreeLibrary(session.library);
    session.library = nullptr;
}

bool captureClientArea(const GameSession&, int32_t& width, int32_t& height, std::vector<uint8_t>& rgb) {
    HWND window = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findVisibleWindow, reinterpret_cast<LPARAM>(&window));
    if (!window) return fail("finding the window");
    return readClientArea(window, width, height, rgb) || fail("reading the screen");
}
