// A backend library for the program tests: it exports the 45 names the entry calls, opens a
// plain window, and writes what it is asked to, and what it saw of a minimise, to a log that
// the tests read. Copied under the
// names Fernhold.dll and Sorrelin.dll, it logs under the name it was loaded as.
//   OMBRIN_TEST_BACKEND_LOG   path of the log (lines "<library> <event>")
//   OMBRIN_TEST_BACKEND_INIT  results of the process's initRenderer calls in order, '1' or '0'
//                             (missing: '1'); the log counts the calls across reloads
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "engine/renderer_api/renderer_api.h"

namespace {

HMODULE self;
char libraryName[64] = "?";
WNDPROC registeredProcedure;
RendererWindow window;
bool windowClassRegistered;
bool closing;
int frameCallsLogged;
int swaps;

// A minimise as the backend sees it: the frames presented while the window was minimised, and
// the game's clock (as its water shader receives it) at the minimise and at the first frame after.
float gameClock;
bool gameDrawing;
bool minimised;
bool awaitingFrameAfterMinimise;
int swapsAtMinimise;
int swapsWhileMinimised;
float clockAtMinimise;
LARGE_INTEGER minimisedAt;

bool readEnvironment(const char* name, char* into, DWORD capacity) {
    DWORD n = GetEnvironmentVariableA(name, into, capacity);
    return n > 0 && n < capacity;
}

void logLine(const char* event) {
    char path[MAX_PATH];
    if (!readEnvironment("OMBRIN_TEST_BACKEND_LOG", path, MAX_PATH)) return;
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    char line[256];
    int n = snprintf(line, sizeof(line), "%s %s\n", libraryName, event);
    DWORD written = 0;
    WriteFile(file, line, DWORD(n), &written, nullptr);
    CloseHandle(file);
}

// Lifecycle calls are always logged; the entry's frame calls for the first frames; everything
// after WM_CLOSE. The game's own loading and drawing in between are left out.
void logCall(const char* name) {
    static const char* const kAlways[] = {"initRenderer", "cleanupRenderer", "registerWndProc",
                                          "resizeBackBuffersOnRenderer"};
    static const char* const kFrame[] = {"clearColorBufferOnRenderer", "endFrameInRenderer", "swapBuffersOnRenderer",
                                         "beginFrameInRenderer"};
    bool always = false, frame = false;
    for (const char* a : kAlways) always = always || strcmp(a, name) == 0;
    for (const char* f : kFrame) frame = frame || strcmp(f, name) == 0;
    if (always || closing || (frame && frameCallsLogged++ < 16)) logLine(name);
}

// initRenderer calls made so far in this process, counted in the log across reloads.
int initCallsSoFar() {
    char path[MAX_PATH];
    if (!readEnvironment("OMBRIN_TEST_BACKEND_LOG", path, MAX_PATH)) return 0;
    FILE* f = fopen(path, "rb");
    if (!f) return 0;
    int count = 0;
    char line[256];
    while (fgets(line, sizeof(line), f)) {
        if (strstr(line, " initRenderer ")) ++count;
    }
    fclose(f);
    return count;
}

void noteSize(WPARAM kind) {
    if (kind == SIZE_MINIMIZED && !minimised) {
        minimised = true;
        swapsAtMinimise = swaps;
        clockAtMinimise = gameClock;
        QueryPerformanceCounter(&minimisedAt);
        logLine("minimised");
    } else if (kind != SIZE_MINIMIZED && minimised) {
        minimised = false;
        swapsWhileMinimised += swaps - swapsAtMinimise;
        awaitingFrameAfterMinimise = true;
        logLine("shown again");
    }
}

void noteSwap() {
    ++swaps;
    if (gameClock > 0 && !gameDrawing) {
        gameDrawing = true;
        logLine("game drawing");
    }
    if (!awaitingFrameAfterMinimise) return;
    awaitingFrameAfterMinimise = false;
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    char line[128];
    snprintf(line, sizeof(line), "frame after minimise: game time %.3f s over %.3f s", gameClock - clockAtMinimise,
             double(now.QuadPart - minimisedAt.QuadPart) / double(frequency.QuadPart));
    logLine(line);
}

LRESULT CALLBACK forwardToEngine(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SIZE) noteSize(wParam);
    if (message == WM_CLOSE) {
        closing = true;
        logLine("WM_CLOSE");
    }
    if (registeredProcedure) return CallWindowProcW(registeredProcedure, hwnd, message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Every entry point answers zero unless a hook below says otherwise.
struct Zero {
    template <typename T>
    operator T() const {
        return T();
    }
};

// Through one more macro so that a renamed entry point's tag follows its rename.
#define TEST_BACKEND_TAG(name) \
    struct Tag_##name {};
#define RENDERER_API_FUNCTION(number, name, result, params, args, e, gl) TEST_BACKEND_TAG(name)
#include "engine/renderer_api/renderer_api_list.h"
#undef RENDERER_API_FUNCTION

template <typename Tag, typename... Args>
Zero hook(Tag, Args...) {
    return Zero{};
}

bool hook(Tag_initRenderer, Renderer* r, DisplaySettings* settings, const char* title) {
    char results[64] = "";
    readEnvironment("OMBRIN_TEST_BACKEND_INIT", results, sizeof(results));
    int call = initCallsSoFar();
    if (call < int(strlen(results)) && results[call] == '0') {
        logLine("initRenderer failed");
        return false;
    }
    window = RendererWindow{};
    window.instance = self;
    window.windowClass.cbSize = sizeof(WNDCLASSEXW);
    window.windowClass.lpfnWndProc = forwardToEngine;
    window.windowClass.hInstance = self;
    window.windowClass.lpszClassName = L"MorvelWindowClass";
    window.windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClassRegistered = RegisterClassExW(&window.windowClass) != 0;
    RECT frame{0, 0, settings->width, settings->height};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    char utf8Title[256];
    snprintf(utf8Title, sizeof(utf8Title), "%s %s %s", title, "", "(Test)");
    wchar_t wideTitle[256];
    MultiByteToWideChar(CP_UTF8, 0, utf8Title, -1, wideTitle, 256);
    window.hwnd = CreateWindowExW(0, L"MorvelWindowClass", wideTitle, WS_OVERLAPPEDWINDOW, 0, 0,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, self, &window);
    if (!window.hwnd) {
        logLine("initRenderer failed (no window)");
        return false;
    }
    ShowWindow(window.hwnd, SW_SHOW);
    r->backendData = &window;
    logLine("initRenderer ok");
    return true;
}

void hook(Tag_cleanupRenderer, Renderer* r) {
    if (window.hwnd) DestroyWindow(window.hwnd);
    if (windowClassRegistered) UnregisterClassW(L"MorvelWindowClass", self);
    window = RendererWindow{};
    windowClassRegistered = false;
    r->backendData = nullptr;
    char line[64];
    snprintf(line, sizeof(line), "swaps %d", swaps);
    logLine(line);
    if (minimised) swapsWhileMinimised += swaps - swapsAtMinimise;
    snprintf(line, sizeof(line), "swaps while minimised %d", swapsWhileMinimised);
    logLine(line);
}

void hook(Tag_registerWndProc, WindowProcedure procedure) {
    registeredProcedure = procedure;
}

void hook(Tag_resizeBackBuffersOnRenderer, Renderer* r, int32_t width, int32_t height) {
    r->width = width;
    r->height = height;
}

void hook(Tag_swapBuffersOnRenderer, Renderer*) {
    noteSwap();
}

void hook(Tag_sendFloatToShaderInRenderer, Renderer*, Shader*, const char* name, float value) {
    if (name && strcmp(name, "dudvOffset") == 0) gameClock = value / 0.06f;
}

}  // namespace

// The 45 entry points of the E rows, each logging its call, then its hook.
extern "C" {
#define RENDERER_API_FUNCTION(number, name, result, params, args, e, gl) \
    TEST_BACKEND_DEFINE_##e(name, result, params, args)
#define TEST_BACKEND_DEFINE_1(name, result, params, args)                          \
    result name params {                                                           \
        logCall(#name);                                                            \
        return static_cast<result>(hook(Tag_##name{}, TEST_BACKEND_UNPAREN args)); \
    }
#define TEST_BACKEND_DEFINE_0(name, result, params, args)
#define TEST_BACKEND_UNPAREN(...) __VA_ARGS__
#include "engine/renderer_api/renderer_api_list.h"
#undef RENDERER_API_FUNCTION
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        self = instance;
        char path[MAX_PATH];
        DWORD n = GetModuleFileNameA(instance, path, MAX_PATH);
        if (n > 0 && n < MAX_PATH) {
            const char* base = strrchr(path, '\\');
            base = base ? base + 1 : path;
            snprintf(libraryName, sizeof(libraryName), "%s", base);
            if (char* dot = strrchr(libraryName, '.')) *dot = 0;
        }
        logLine("loaded");
    } else if (reason == DLL_PROCESS_DETACH) {
        logLine("unloaded");
    }
    return TRUE;
}
