// WinMain of the three programs, built once per program. It drives the game, so it sits above
// the engine and the game, not in the engine library. Tarnwick defines OMBRIN_LOADS_BACKEND and
// binds a backend library by name, with one fallback from Direct3D 12 to OpenGL; Brantor and
// Glimmet call their linked-in backend.
#include "engine/entry.h"

#include <windows.h>

#include <cstdlib>
#include <new>

#include "engine/audio.h"
#include "engine/files.h"
#include "engine/window_proc.h"
#include "game/game.h"
#ifdef OMBRIN_LOADS_BACKEND
#include "engine/renderer_api/renderer_dispatch.h"
#endif

namespace {

AudioEngine* audioEngine = nullptr;

void takeBasePath(HINSTANCE instance) {
    constexpr DWORD kNameUnits = 512;
    wchar_t name[kNameUnits];
    DWORD length = GetModuleFileNameW(instance, name, kNameUnits);
    name[length < kNameUnits ? length : kNameUnits - 1] = 0;
    cutToProgramDirectory(name);
    int size = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    basePath = static_cast<char*>(malloc(size > 0 ? size : 1));
    if (!basePath) return;
    basePath[0] = 0;
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, name, -1, basePath, size, nullptr, nullptr);
    normalizeBasePath();
}

#ifdef OMBRIN_LOADS_BACKEND

// Loads a backend library and binds it. A library without one of the entry points the
// program calls is released and treated as one that did not load: it is never called into.
HMODULE loadBackend(const wchar_t* name) {
    HMODULE library = LoadLibraryW(name);
    if (!library) return nullptr;
    if (!bindRendererApi(library) || !bindRegisterWndProc(library)) {
        FreeLibrary(library);
        return nullptr;
    }
    return library;
}

// The error mode is widened only around the loads, so that a faulting library start-up
// does not stop the program in a dialog.
UINT widenErrorMode() {
    UINT previous = GetErrorMode();
    SetErrorMode(previous | SEM_NOGPFAULTERRORBOX);
    return previous;
}

#endif

// initRenderer may write the settings back; it gets a copy and the global keeps the start.
bool startRenderer(Game* game) {
    DisplaySettings settings = displaySettings;
    return initRenderer(&renderContext, &settings, game->title);
}

int64_t counterNow() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

void handlePendingMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    takeBasePath(instance);

#ifdef OMBRIN_LOADS_BACKEND
    UINT errorMode = widenErrorMode();
    bool direct3d12Present = false;
    HMODULE library = nullptr;
    if (HMODULE probe = LoadLibraryW(L"d3d12.dll")) {
        FreeLibrary(probe);
        direct3d12Present = true;
        library = loadBackend(L"Fernhold.dll");
    }
    if (!library) library = loadBackend(L"Sorrelin.dll");
    if (!library) return kExitFailure;
    SetErrorMode(errorMode);
#endif
    registerWndProc(windowProc);
    resetStartState();

    void* gameMemory = calloc(1, sizeof(Game));
    if (!gameMemory) return kExitFailure;
    Game* game = new (gameMemory) Game();

    if (!startRenderer(game)) {
#ifdef OMBRIN_LOADS_BACKEND
        if (!direct3d12Present) return kExitFailure;
        cleanupRenderer(&renderContext);
        errorMode = widenErrorMode();
        FreeLibrary(library);
        library = loadBackend(L"Sorrelin.dll");
        if (!library) return kExitFailure;
        SetErrorMode(errorMode);
        registerWndProc(windowProc);
        resetStartState();
        if (!startRenderer(game)) return kExitFailure;
#else
        return kExitFailure;
#endif
    }

    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    clearColorBufferOnRenderer(&renderContext, black);
    endFrameInRenderer(&renderContext);
    swapBuffersOnRenderer(&renderContext);
    beginFrameInRenderer(&renderContext);

    // Without an output device the program simply runs silent.
    audioEngine = new AudioEngine{};
    audioEngine->init(kAudioSampleRate, kAudioBufferSamples, kAudioChannels);

    if (!game->init()) {
        MessageBoxA(nullptr, "Could not initialize the application", "An error occurred", MB_ICONERROR);
        cleanupRenderer(&renderContext);
        return kExitFailure;
    }

    endFrameInRenderer(&renderContext);
    resizeBackBuffersOnRenderer(&renderContext, renderContext.width, renderContext.height);
    FrameClock clock{};
    clock.previous = counterNow();
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    clock.frequency = frequency.QuadPart;

    while (isRunning) {
        handlePendingMessages();
        const int64_t now = counterNow();
        if (clientAreaIsEmpty()) {
            // Nothing can be shown: wait for the window to come back instead of drawing for
            // nobody, answering its messages meanwhile.
            clock.hide(now);
            if (isRunning) {
                MsgWaitForMultipleObjectsEx(0, nullptr, kEmptyClientWaitMilliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            }
            continue;
        }
        game->update(clock.advance(now));
        beginFrameInRenderer(&renderContext);
        game->render();
        endFrameInRenderer(&renderContext);
        swapBuffersOnRenderer(&renderContext);
    }

    cleanupRenderer(&renderContext);
    audioEngine->deinit();
    delete audioEngine;
    audioEngine = nullptr;
#ifdef OMBRIN_LOADS_BACKEND
    FreeLibrary(library);
#endif
    return kExitNormal;
}
