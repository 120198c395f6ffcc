// frame_bench [FRAMES] [ROUNDS]: the game through Fernhold and Sorrelin in turn, ROUNDS times
// each (default 2), each measurement in a fresh process of this program (as a player starts the
// game), printed side by side with the ratio Fernhold / Sorrelin (medians over the rounds):
// - start-up: from loading the library to initRenderer's return, to the first presented frame,
//   the game's init, its first frame, and from loading the library to the end of that frame;
// - the longest frame of a run that starts the game as a player does: the frames after the first,
//   the intro, the title, then play;
// - the longest frame start and frame while the uniform ring grows from 5 to 20,000 draws a frame;
// - wall and CPU milliseconds per frame on the intro scene (water, reflection, sprites, text) over
//   FRAMES frames (default 300) after a warm-up: the drawing thread's own CPU, and the whole
//   process's (a software rasteriser's threads included);
// - the backend's waits for the GPU beyond each frame start's, over 100 frames of play (goal 0).
// Then, once per round in a process of its own, what Direct3D 12 alone costs at start-up: a DXGI
// factory, a device, and a shader-visible CBV/SRV heap of a few descriptors and of as many as
// Fernhold's. Last, the goals: Fernhold's wall per frame within 1.3 times Sorrelin's, its longest
// frame within 1.5 times, its start-up to the game's first frame, less what the stack alone
// costs (the factory and the first heap), within 1.5 times, and no wait for the GPU in play
// beyond the frame starts'.
// clang-format off
#include <windows.h>
#include <rpc.h>
#include <rpcndr.h>
#include <d3d12.h>
#include <dxgi1_6.h>
#include <dxguids.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gpu_mesh.h"
#include "engine/render_context.h"
#include "engine/renderer_api/renderer_dispatch.h"
#include "game/game.h"
#include "support/game_session.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kWarmUpFrames = 30;
const char* const kLibraries[2] = {"Fernhold.dll", "Sorrelin.dll"};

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
    return sessionClock();
}

// Every figure in milliseconds.
enum Figure {
    kRendererReady,
    kFirstPresent,
    kGameInit,
    kFirstGameFrame,
    kGameReady,
    kLongestStartFrame,
    kLongestRingStart,
    kLongestRingFrame,
    kWallPerFrame,
    kProcessCpuPerFrame,
    kThreadCpuPerFrame,
    kWaitsPer100PlayFrames,
    kFigureCount
};
const char* const kFigureNames[kFigureCount] = {
    "start-up to initRenderer's return",
    "start-up to first Present",
    "the game's init",
    "the game's first frame",
    "start-up to the game's first frame",
    "longest frame after the first, intro, title, play",
    "longest frame start, ring 5 to 20000 draws",
    "longest frame, ring 5 to 20000 draws",
    "wall per frame",
    "CPU per frame (process)",
    "CPU per frame (drawing thread)",
    "GPU waits outside frame start, per 100 frames of play",
};

double timedFrame(GameSession& session, float dt) {
    const double start = now();
    drawGameFrame(session, dt);
    return now() - start;
}

// One frame of the game's scene with extra draws of the boat, as many draws as the ring must
// hold; returns the frame's time and, through start, its frame start's.
double ringFrame(GameSession& session, int extraDraws, double* start) {
    Game& game = *session.game;
    const double begin = now();
    beginFrameInRenderer(&renderContext);
    *start = now() - begin;
    game.render();
    bindShaderInRenderer(&renderContext, &game.projectedSpriteShader);
    sendMatrix4x4ToShaderInRenderer(&renderContext, renderContext.currentShader, "projMat",
                                    game.sceneCamera.projection.m);
    for (int i = 0; i < extraDraws; i++) RenderObject::draw(game.boat, game.sceneCamera);
    endFrameInRenderer(&renderContext);
    swapBuffersOnRenderer(&renderContext);
    return now() - begin;
}

// The backend's own count of its waits for the GPU beyond each frame start's wait for the frame
// before last, over 100 frames of play after a warm-up; -1 when the library does not count them.
double waitsPer100PlayFrames(GameSession& session) {
    using Count = uint64_t (*)(Renderer*);
    auto count =
        reinterpret_cast<Count>(reinterpret_cast<void*>(GetProcAddress(session.library, "gpuWaitsOutsideFrameStart")));
    if (!count) return -1;
    session.game->newGame(kStatePlaying);
    for (int i = 0; i < kWarmUpFrames; i++) drawGameFrame(session, kStep);
    const uint64_t before = count(&renderContext);
    for (int i = 0; i < 100; i++) drawGameFrame(session, kStep);
    return double(count(&renderContext) - before);
}

bool measure(const char* library, int frames, double* figures) {
    GameSession session;
    const double loadStart = now();
    if (!startGameSession(session, library)) return false;
    figures[kRendererReady] = (session.rendererReadyAt - loadStart) * 1000;
    figures[kFirstPresent] = (session.firstPresentAt - loadStart) * 1000;
    figures[kGameInit] = (session.gameReadyAt - session.firstPresentAt) * 1000;
    figures[kFirstGameFrame] = timedFrame(session, kStep) * 1000;
    figures[kGameReady] = (now() - loadStart) * 1000;

    double longest = 0;
    for (int i = 0; i < 30; i++) longest = std::max(longest, timedFrame(session, kStep));
    session.game->newGame(kStateTitle);
    for (int i = 0; i < 30; i++) longest = std::max(longest, timedFrame(session, kStep));
    session.game->newGame(kStatePlaying);
    for (int i = 0; i < 60; i++) longest = std::max(longest, timedFrame(session, kStep));
    figures[kLongestStartFrame] = longest * 1000;

    double longestStart = 0, longestFrame = 0;
    for (int draws : {5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000}) {
        for (int repeat = 0; repeat < 3; repeat++) {
            double start = 0;
            longestFrame = std::max(longestFrame, ringFrame(session, draws, &start));
            longestStart = std::max(longestStart, start);
        }
    }
    figures[kLongestRingStart] = longestStart * 1000;
    figures[kLongestRingFrame] = longestFrame * 1000;

    // The intro scene, as the earlier version of this benchmark measured it.
    session.game->newGame(kStateIntro);
    for (int i = 0; i < kWarmUpFrames; i++) drawGameFrame(session, kStep);
    const double wallStart = now(), threadStart = cpuSeconds(false), processStart = cpuSeconds(true);
    for (int i = 0; i < frames; i++) drawGameFrame(session, kStep);
    figures[kWallPerFrame] = (now() - wallStart) * 1000 / frames;
    figures[kThreadCpuPerFrame] = (cpuSeconds(false) - threadStart) * 1000 / frames;
    figures[kProcessCpuPerFrame] = (cpuSeconds(true) - processStart) * 1000 / frames;
    figures[kWaitsPer100PlayFrames] = waitsPer100PlayFrames(session);
    endGameSession(session);
    return true;
}

// Milliseconds to make a DXGI factory, a device, then a shader-visible CBV/SRV heap of each size
// in turn (each released before the next; the process's first one is the one start-up waits for);
// 0 where a step failed.
constexpr UINT kHeapSizes[3] = {1000000, 256, 1000000};
constexpr int kHeapFigureCount = 5;
enum HeapFigure { kFactoryAlone, kDeviceAlone, kFirstHeapAlone };
const char* const kHeapFigureNames[kHeapFigureCount] = {
    "DXGI factory alone",
    "Direct3D 12 device alone",
    "first CBV/SRV heap, 1000000 descriptors, alone",
    "next CBV/SRV heap, 256 descriptors",
    "next CBV/SRV heap, 1000000 descriptors",
};

void measureHeaps(double* figures) {
    double start = now();
    IDXGIFactory1* factory = nullptr;
    if (FAILED(CreateDXGIFactory1(IID_PPV_ARGS(&factory)))) return;
    figures[kFactoryAlone] = (now() - start) * 1000;
    start = now();
    ID3D12Device* device = nullptr;
    const HRESULT made = D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device));
    factory->Release();
    if (FAILED(made)) return;
    figures[kDeviceAlone] = (now() - start) * 1000;
    for (int i = 0; i < 3; i++) {
        D3D12_DESCRIPTOR_HEAP_DESC desc = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, kHeapSizes[i],
                                           D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
        ID3D12DescriptorHeap* heap = nullptr;
        start = now();
        if (FAILED(device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&heap)))) continue;
        figures[kFirstHeapAlone + i] = (now() - start) * 1000;
        heap->Release();
    }
    device->Release();
}

// One row of the table: both figures and their ratio (a dash when Sorrelin's figure is too small to
// divide by), and with a goal, whether the ratio meets it.
void printRatioRow(const char* name, double d3d12, double opengl, double goal = 0) {
    std::printf("%-52s %12.1f %12.1f ", name, d3d12, opengl);
    if (opengl < 0.05) {
        // An en dash, three bytes in UTF-8 that take one column.
        std::printf("%10s", "\xe2\x80\x93");
    } else {
        std::printf("%8.2f", d3d12 / opengl);
    }
    if (goal > 0) std::printf("  goal <= %.2f: %s", goal, opengl >= 0.05 && d3d12 / opengl <= goal ? "met" : "missed");
    std::printf("\n");
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs "frame_bench --measure LIBRARY FRAMES" (or "frame_bench --heaps" without a library) and
// reads its one line of count figures.
bool measureInChild(const char* library, int frames, double* figures, int count) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    char command[2 * MAX_PATH];
    if (library)
        std::snprintf(command, sizeof(command), "\"%s\" --measure %s %d", self, library, frames);
    else
        std::snprintf(command, sizeof(command), "\"%s\" --heaps", self);
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION child = {};
    const bool started =
        CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child) != 0;
    CloseHandle(writeEnd);
    std::string output;
    char buffer[512];
    DWORD got = 0;
    while (started && ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0) output.append(buffer, got);
    CloseHandle(readEnd);
    if (!started) return false;
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    const char* at = std::strstr(output.c_str(), "figures:");
    if (!at) return false;
    at += 8;
    for (int f = 0; f < count; f++) {
        char* end = nullptr;
        figures[f] = std::strtod(at, &end);
        if (end == at) return false;
        at = end;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--measure") == 0) {
        double figures[kFigureCount] = {};
        if (!measure(argv[2], std::atoi(argv[3]), figures)) return 1;
        std::printf("figures:");
        for (double f : figures) std::printf(" %.3f", f);
        std::printf("\n");
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--heaps") == 0) {
        double figures[kHeapFigureCount] = {};
        measureHeaps(figures);
        std::printf("figures:");
        for (double f : figures) std::printf(" %.3f", f);
        std::printf("\n");
        return 0;
    }
    if (argc > 3) {
        std::fprintf(stderr, "usage: frame_bench [FRAMES] [ROUNDS]\n");
        return 2;
    }
    const int frames = argc >= 2 ? std::atoi(argv[1]) : 300;
    const int rounds = argc >= 3 ? std::atoi(argv[2]) : 2;
    if (frames <= 0 || rounds <= 0) {
        std::fprintf(stderr, "frame_bench: FRAMES and ROUNDS must be positive numbers\n");
        return 2;
    }
    std::vector<double> results[2][kFigureCount];
    std::vector<double> heapResults[kHeapFigureCount];
    for (int round = 0; round < rounds; round++) {
        for (int lib = 0; lib < 2; lib++) {
            double figures[kFigureCount] = {};
            if (!measureInChild(kLibraries[lib], frames, figures, kFigureCount)) {
                std::fprintf(stderr, "frame_bench: measuring %s failed\n", kLibraries[lib]);
                return 1;
            }
            std::printf("round %d, %s:", round + 1, kLibraries[lib]);
            for (double f : figures) std::printf(" %.1f", f);
            std::printf("\n");
            std::fflush(stdout);
            for (int f = 0; f < kFigureCount; f++) results[lib][f].push_back(figures[f]);
        }
        double figures[kHeapFigureCount] = {};
        if (measureInChild(nullptr, 0, figures, kHeapFigureCount)) {
            std::printf("round %d, Direct3D 12 alone:", round + 1);
            for (double f : figures) std::printf(" %.1f", f);
            std::printf("\n");
            std::fflush(stdout);
            for (int f = 0; f < kHeapFigureCount; f++) heapResults[f].push_back(figures[f]);
        }
    }
    std::printf("\n%-52s %12s %12s %8s\n", "milliseconds, median of the rounds", "Fernhold", "Sorrelin", "ratio");
    for (int f = 0; f < kFigureCount; f++) printRatioRow(kFigureNames[f], median(results[0][f]), median(results[1][f]));
    double heapFigures[kHeapFigureCount] = {};
    for (int f = 0; f < kHeapFigureCount; f++) {
        if (heapResults[f].empty()) continue;
        heapFigures[f] = median(heapResults[f]);
        std::printf("%-52s %12.1f\n", kHeapFigureNames[f], heapFigures[f]);
    }

    std::printf("\ngoals, Fernhold / Sorrelin\n");
    const double stackCosts = heapFigures[kFactoryAlone] + heapFigures[kFirstHeapAlone];
    const double startUp = std::max(0.0, median(results[0][kGameReady]) - stackCosts);
    printRatioRow("start-up to the game's first frame, less the stack", startUp, median(results[1][kGameReady]), 1.5);
    printRatioRow(kFigureNames[kLongestStartFrame], median(results[0][kLongestStartFrame]),
                  median(results[1][kLongestStartFrame]), 1.5);
    printRatioRow(kFigureNames[kWallPerFrame], median(results[0][kWallPerFrame]), median(results[1][kWallPerFrame]),
                  1.3);
    const double waits = median(results[0][kWaitsPer100PlayFrames]);
    std::printf("%-52s %12.1f %12.1f           goal = 0: %s\n", kFigureNames[kWaitsPer100PlayFrames], waits,
                median(results[1][kWaitsPer100PlayFrames]), waits == 0 ? "met" : "missed");
    return 0;
}
