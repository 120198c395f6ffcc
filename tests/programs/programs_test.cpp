// Tarnwick under Wine with test backend libraries: which library is loaded, bound and run,
// the fallback from Direct3D 12 to OpenGL, the frame order and the exit codes. Also the
// check that each built backend library exports what the entry looks up.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/renderer_api/renderer_dispatch.h"
#include "support/game_window.h"
#include "support/process_cpu.h"
#include "support/wait.h"

namespace {

// ---- exports ----------------------------------------------------------------------------

struct Entry {
    const char* name;
    bool calledByEntry;
};

const Entry kInterface[] = {
#define RENDERER_API_FUNCTION(number, name, result, params, args, e, gl) {#name, e == 1},
#include "engine/renderer_api/renderer_api_list.h"
#undef RENDERER_API_FUNCTION
};

// Names a library must export but does not: all 96, or only those the entry calls.
std::vector<std::string> missingExports(const wchar_t* library, bool all) {
    HMODULE module = LoadLibraryExW(library, nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (!module) return {"(library does not load)"};
    std::vector<std::string> missing;
    for (const Entry& entry : kInterface) {
        if ((all || entry.calledByEntry) && !GetProcAddress(module, entry.name)) missing.push_back(entry.name);
    }
    FreeLibrary(module);
    return missing;
}

TEST(BackendExports, FernholdExportsAllNinetySix) {
#ifndef OMBRIN_HAS_FERNHOLD
    GTEST_SKIP() << "Fernhold.dll is not built in this tree yet";
#endif
    EXPECT_EQ(missingExports(L"Fernhold.dll", true), std::vector<std::string>{});
}

TEST(BackendExports, SorrelinExportsTheFortyFiveTheEntryCalls) {
#ifndef OMBRIN_HAS_SORRELIN
    GTEST_SKIP() << "Sorrelin.dll is not built in this tree yet";
#endif
    EXPECT_EQ(missingExports(L"Sorrelin.dll", false), std::vector<std::string>{});
}

TEST(BackendExports, CheckFindsTheLeftOutExport) {
    EXPECT_EQ(missingExports(L"test_backend.dll", false), std::vector<std::string>{});
    EXPECT_EQ(missingExports(L"test_backend_incomplete.dll", false), std::vector<std::string>{"drawIndexedInRenderer"});
}

// ---- binding a real library ------------------------------------------------------------

TEST(BindRendererApi, KeepsTheExportedEntryPoints) {
    HMODULE module = LoadLibraryW(L"test_backend.dll");
    ASSERT_NE(module, nullptr);
    rendererApi = RendererApi{};
    EXPECT_TRUE(bindRendererApi(module));
    EXPECT_EQ(reinterpret_cast<void*>(rendererApi.initRenderer),
              reinterpret_cast<void*>(GetProcAddress(module, "initRenderer")));
    EXPECT_EQ(reinterpret_cast<void*>(rendererApi.bindShaderInRenderer),
              reinterpret_cast<void*>(GetProcAddress(module, "bindShaderInRenderer")));
    EXPECT_EQ(rendererApi.registerWndProc, nullptr) << "registerWndProc is the entry's own lookup";
    EXPECT_TRUE(bindRegisterWndProc(module));
    EXPECT_EQ(reinterpret_cast<void*>(rendererApi.registerWndProc),
              reinterpret_cast<void*>(GetProcAddress(module, "registerWndProc")));
    FreeLibrary(module);
}

TEST(BindRendererApi, RefusesALibraryWithoutAnEntryPoint) {
    HMODULE module = LoadLibraryW(L"test_backend_incomplete.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_FALSE(bindRendererApi(module));
    FreeLibrary(module);
}

// ---- Tarnwick runs ---------------------------------------------------------------------

struct TarnwickRun {
    DWORD exitCode = 0xFFFFFFFF;
    bool sawWindow = false;
    bool endedBeforeClose = false;  // the program ended on its own while it was being played
    std::wstring title;
    std::vector<std::string> log;
};

struct RunSetup {
    const char* fernhold = nullptr;  // test library copied in as Fernhold.dll, or none
    const char* sorrelin = nullptr;  // ... as Sorrelin.dll
    const char* initResults = "";    // results of the initRenderer calls in order
};

// Wine's d3d12.dll is hidden from a whole test process (WINEDLLOVERRIDES of its Unix
// environment; see tests/CMakeLists.txt), and its children inherit that.
bool direct3D12Present() {
    HMODULE probe = LoadLibraryW(L"d3d12.dll");
    if (probe) FreeLibrary(probe);
    return probe != nullptr;
}

#define REQUIRE_DIRECT3D12(present)       \
    if (direct3D12Present() != (present)) \
    GTEST_SKIP() << "run by the ctest entry with Direct3D 12 " << ((present) ? "present" : "hidden")

// One folder per run: runs of one test follow each other, and tests run side by side.
std::string caseFolder() {
    static int runs = 0;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("program_tests\\") + test->test_suite_name() + "." + test->name() + "." + std::to_string(++runs);
}

// Starts a program in its folder, lets it run for playMs once its window shows, then plays it
// (when given), closes the window as a user would and waits for the exit code. A run that fails
// to start the renderer ends without a window.
void launchAndClose(const std::string& exe, const std::string& folder, TarnwickRun& run, DWORD playMs = 100,
                    const std::function<void(HWND, HANDLE)>& play = {}) {
    char fullExe[MAX_PATH];
    char fullFolder[MAX_PATH];
    GetFullPathNameA(exe.c_str(), MAX_PATH, fullExe, nullptr);
    GetFullPathNameA(folder.c_str(), MAX_PATH, fullFolder, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    BOOL started =
        CreateProcessA(fullExe, nullptr, nullptr, nullptr, FALSE, 0, nullptr, fullFolder, &startup, &process);
    ASSERT_TRUE(started) << exe;

    FindWindowOf search{process.dwProcessId, nullptr};
    waits::until(
        [&] {
            EnumWindows(findGameWindow, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        waits::kStateMs, process.hProcess);
    if (search.found) {
        run.sawWindow = true;
        run.endedBeforeClose = WaitForSingleObject(process.hProcess, playMs) == WAIT_OBJECT_0;
        if (play && !run.endedBeforeClose) {
            play(search.found, process.hProcess);
            run.endedBeforeClose = WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
        }
        wchar_t title[256] = L"";
        GetWindowTextW(search.found, title, 256);
        run.title = title;
        PostMessageW(search.found, WM_CLOSE, 0, 0);
    }
    if (WaitForSingleObject(process.hProcess, waits::kStateMs) != WAIT_OBJECT_0) {
        ADD_FAILURE() << exe
                      << (run.sawWindow ? " did not end after its window was closed"
                                        : " showed no window and did not end");
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, 5000);
    }
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// Runs a copy of Tarnwick.exe beside the chosen libraries, and plays it when asked to; the
// player is given the path of the backend's log.
TarnwickRun runTarnwick(const RunSetup& setup, const std::function<void(HWND, HANDLE, const std::string&)>& play = {}) {
    TarnwickRun run;
    std::string folder = caseFolder();
    CreateDirectoryA("program_tests", nullptr);
    CreateDirectoryA(folder.c_str(), nullptr);
    std::string exe = folder + "\\Tarnwick.exe";
    EXPECT_TRUE(CopyFileA(besideTestProgram("Tarnwick.exe").c_str(), exe.c_str(), FALSE));
    for (auto [source, name] : {std::pair{setup.fernhold, "Fernhold.dll"}, std::pair{setup.sorrelin, "Sorrelin.dll"}}) {
        std::string target = folder + "\\" + name;
        DeleteFileA(target.c_str());
        if (source) {
            EXPECT_TRUE(CopyFileA(besideTestProgram(source).c_str(), target.c_str(), FALSE)) << source;
        }
    }
    char logPath[MAX_PATH];
    GetFullPathNameA((folder + "\\backend.log").c_str(), MAX_PATH, logPath, nullptr);
    DeleteFileA(logPath);

    SetEnvironmentVariableA("OMBRIN_TEST_BACKEND_LOG", logPath);
    SetEnvironmentVariableA("OMBRIN_TEST_BACKEND_INIT", setup.initResults);

    if (play) {
        launchAndClose(exe, folder, run, 0, [&](HWND window, HANDLE process) { play(window, process, logPath); });
    } else {
        launchAndClose(exe, folder, run);
    }
    std::ifstream in(logPath);
    for (std::string line; std::getline(in, line);) run.log.push_back(line);
    return run;
}

int countOf(const std::vector<std::string>& log, const std::string& line) {
    int n = 0;
    for (const std::string& l : log) n += l == line;
    return n;
}

int indexOf(const std::vector<std::string>& log, const std::string& line, size_t from = 0) {
    for (size_t i = from; i < log.size(); ++i) {
        if (log[i] == line) return int(i);
    }
    return -1;
}

// True when the lines appear in this order (not necessarily next to each other).
bool inOrder(const std::vector<std::string>& log, std::vector<std::string> lines) {
    size_t from = 0;
    for (const std::string& line : lines) {
        int i = indexOf(log, line, from);
        if (i < 0) return false;
        from = size_t(i) + 1;
    }
    return true;
}

std::string dump(const std::vector<std::string>& log) {
    std::ostringstream out;
    for (const std::string& l : log) out << "  " << l << "\n";
    return out.str();
}

bool neverCalled(const std::vector<std::string>& log, const std::string& library) {
    for (const std::string& l : log) {
        if (l.rfind(library + " ", 0) == 0 && l != library + " loaded" && l != library + " unloaded") return false;
    }
    return true;
}

bool neverLoaded(const std::vector<std::string>& log, const std::string& library) {
    return countOf(log, library + " loaded") == 0;
}

// The whole life of a run on one library: registered before the start, the black frame,
// the first frame ended without a swap and sized, the pass of WM_CLOSE completed, cleanup.
void expectFullRunOn(const TarnwickRun& run, const std::string& lib) {
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.sawWindow);
    const std::vector<std::string>& log = run.log;
    int started = indexOf(log, lib + " initRenderer ok");
    ASSERT_GE(started, 0) << dump(log);
    // The window's own WM_SIZE resizes at any time; the entry's resize follows the first end
    // of frame at once.
    std::vector<std::string> afterStart(log.begin() + started + 1, log.end());
    // The entry's own frame calls; the game's loading and drawing come in between.
    std::vector<std::string> calls;
    for (const std::string& l : afterStart) {
        for (const char* entryCall : {" clearColorBufferOnRenderer", " endFrameInRenderer", " swapBuffersOnRenderer",
                                      " beginFrameInRenderer"}) {
            if (l == lib + entryCall) calls.push_back(l);
        }
    }
    std::vector<std::string> firstCalls = {lib + " clearColorBufferOnRenderer", lib + " endFrameInRenderer",
                                           lib + " swapBuffersOnRenderer",      lib + " beginFrameInRenderer",
                                           lib + " endFrameInRenderer",         lib + " beginFrameInRenderer",
                                           lib + " clearColorBufferOnRenderer"};
    ASSERT_GE(calls.size(), firstCalls.size()) << dump(log);
    EXPECT_TRUE(std::equal(firstCalls.begin(), firstCalls.end(), calls.begin())) << dump(log);
    int firstEnd = indexOf(afterStart, lib + " endFrameInRenderer");
    int loadedEnd = indexOf(afterStart, lib + " endFrameInRenderer", size_t(firstEnd) + 1);
    ASSERT_GE(loadedEnd, 0) << dump(log);
    ASSERT_LT(size_t(loadedEnd) + 1, afterStart.size()) << dump(log);
    EXPECT_EQ(afterStart[size_t(loadedEnd) + 1], lib + " resizeBackBuffersOnRenderer") << dump(log);
    int registered = indexOf(log, lib + " registerWndProc");
    EXPECT_GE(registered, 0);
    EXPECT_LT(registered, started);
    int closed = indexOf(log, lib + " WM_CLOSE");
    ASSERT_GE(closed, 0) << dump(log);
    // The last pass: the entry's frame calls around the game's drawing, which clears at least
    // once, then the cleanup.
    std::vector<std::string> afterClose;
    for (auto l = log.begin() + closed + 1; l != log.end(); ++l) {
        for (const char* entryCall : {" clearColorBufferOnRenderer", " endFrameInRenderer", " swapBuffersOnRenderer",
                                      " beginFrameInRenderer", " cleanupRenderer"}) {
            if (*l == lib + entryCall) afterClose.push_back(*l);
        }
    }
    int cleanup = indexOf(afterClose, lib + " cleanupRenderer");
    ASSERT_GE(cleanup, 4) << dump(log);
    EXPECT_EQ(afterClose[0], lib + " beginFrameInRenderer") << dump(log);
    EXPECT_EQ(afterClose[1], lib + " clearColorBufferOnRenderer") << dump(log);
    EXPECT_EQ(afterClose[size_t(cleanup) - 2], lib + " endFrameInRenderer") << dump(log);
    EXPECT_EQ(afterClose[size_t(cleanup) - 1], lib + " swapBuffersOnRenderer") << dump(log);
    EXPECT_EQ(indexOf(afterClose, lib + " endFrameInRenderer"), cleanup - 2) << dump(log);
}

TEST(Tarnwick, Direct3D12PresentRunsFernhold) {
    REQUIRE_DIRECT3D12(true);
    TarnwickRun run = runTarnwick({"test_backend.dll", "test_backend.dll", ""});
    expectFullRunOn(run, "Fernhold");
    EXPECT_TRUE(neverLoaded(run.log, "Sorrelin")) << dump(run.log);
}

TEST(TarnwickWithoutDirect3D12, RunsSorrelin) {
    REQUIRE_DIRECT3D12(false);
    TarnwickRun run = runTarnwick({"test_backend.dll", "test_backend.dll", ""});
    expectFullRunOn(run, "Sorrelin");
    EXPECT_TRUE(neverLoaded(run.log, "Fernhold")) << dump(run.log);
}

TEST(Tarnwick, FailingFernholdFallsBackToAFreshSorrelin) {
    REQUIRE_DIRECT3D12(true);
    TarnwickRun run = runTarnwick({"test_backend.dll", "test_backend.dll", "01"});
    expectFullRunOn(run, "Sorrelin");
    EXPECT_TRUE(inOrder(run.log, {"Fernhold initRenderer failed", "Fernhold cleanupRenderer", "Fernhold unloaded",
                                  "Sorrelin loaded", "Sorrelin registerWndProc", "Sorrelin initRenderer ok"}))
        << dump(run.log);
}

TEST(Tarnwick, MissingFernholdSorrelinGetsOneRetryAfterAFreshLoad) {
    REQUIRE_DIRECT3D12(true);
    TarnwickRun run = runTarnwick({nullptr, "test_backend.dll", "01"});
    expectFullRunOn(run, "Sorrelin");
    EXPECT_TRUE(inOrder(run.log, {"Sorrelin loaded", "Sorrelin registerWndProc", "Sorrelin initRenderer failed",
                                  "Sorrelin cleanupRenderer", "Sorrelin unloaded", "Sorrelin loaded",
                                  "Sorrelin registerWndProc", "Sorrelin initRenderer ok"}))
        << dump(run.log);
}

TEST(Tarnwick, FernholdWithoutAnExportIsNeverCalled) {
    REQUIRE_DIRECT3D12(true);
    TarnwickRun run = runTarnwick({"test_backend_incomplete.dll", "test_backend.dll", ""});
    expectFullRunOn(run, "Sorrelin");
    EXPECT_TRUE(neverCalled(run.log, "Fernhold")) << dump(run.log);
}

// Runs that end with code 1 before any frame.
struct FailingCase {
    const char* name;
    RunSetup setup;
    int initCalls;  // initRenderer calls made before giving up
};

void expectFailures(const std::vector<FailingCase>& cases) {
    for (const FailingCase& c : cases) {
        SCOPED_TRACE(c.name);
        TarnwickRun run = runTarnwick(c.setup);
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_FALSE(run.sawWindow);
        int initCalls = 0;
        for (const std::string& l : run.log) initCalls += l.find(" initRenderer failed") != std::string::npos;
        EXPECT_EQ(initCalls, c.initCalls) << dump(run.log);
        for (const std::string& l : run.log) {
            EXPECT_EQ(l.find("clearColorBufferOnRenderer"), std::string::npos) << dump(run.log);
        }
    }
}

TEST(Tarnwick, FailuresExitWithOneAndDrawNothing) {
    REQUIRE_DIRECT3D12(true);
    expectFailures({
        {"no backend library", {nullptr, nullptr, ""}, 0},
        {"Fernhold and the fresh Sorrelin fail", {"test_backend.dll", "test_backend.dll", "00"}, 2},
        {"Sorrelin fails twice", {nullptr, "test_backend.dll", "00"}, 2},
    });
}

TEST(TarnwickWithoutDirect3D12, FailuresExitWithOneAndDrawNothing) {
    REQUIRE_DIRECT3D12(false);
    expectFailures({
        {"Sorrelin fails: no retry", {"test_backend.dll", "test_backend.dll", "0"}, 1},
        {"Sorrelin lacks an export", {nullptr, "test_backend_incomplete.dll", ""}, 0},
    });
}

// ---- the built programs with the real backends, once these are in the tree ------------

bool titleEndsWith(const std::wstring& title, const std::wstring& suffix) {
    return title.size() >= suffix.size() && title.compare(title.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The game runs for some seconds: its first frames with the level's textures come a few seconds
// after the window shows. It runs from the scratch folder, which holds a copy of data/Ombrin.
void expectRunsAndCloses(const char* program, const wchar_t* suffix) {
    TarnwickRun run;
    launchAndClose(besideTestProgram(program), ".", run, 8000);
    EXPECT_TRUE(run.sawWindow) << program << " showed no window";
    EXPECT_FALSE(run.endedBeforeClose) << program << " ended before it was closed";
    EXPECT_EQ(run.exitCode, 0u) << program;
    EXPECT_TRUE(titleEndsWith(run.title, suffix)) << program;
}

TEST(Programs, BrantorRunsOnDirect3D12) {
#ifndef OMBRIN_HAS_BRANTOR
    GTEST_SKIP() << "Brantor is not built in this tree yet";
#endif
    REQUIRE_DIRECT3D12(true);
    expectRunsAndCloses("Brantor.exe", L"(DirectX12)");
}

TEST(Programs, GlimmetRunsOnOpenGL) {
#ifndef OMBRIN_HAS_GLIMMET
    GTEST_SKIP() << "Glimmet is not built in this tree yet";
#endif
    expectRunsAndCloses("Glimmet.exe", L"(OpenGL3.0)");
}

TEST(Programs, TarnwickLoadsFernhold) {
#if !defined(OMBRIN_HAS_FERNHOLD) || !defined(OMBRIN_HAS_SORRELIN)
    GTEST_SKIP() << "the backend libraries are not built in this tree yet";
#endif
    REQUIRE_DIRECT3D12(true);
    expectRunsAndCloses("Tarnwick.exe", L"(DirectX12)");
}

TEST(TarnwickWithoutDirect3D12, LoadsSorrelin) {
#if !defined(OMBRIN_HAS_FERNHOLD) || !defined(OMBRIN_HAS_SORRELIN)
    GTEST_SKIP() << "the backend libraries are not built in this tree yet";
#endif
    REQUIRE_DIRECT3D12(false);
    expectRunsAndCloses("Tarnwick.exe", L"(OpenGL3.0)");
}

// The README's own program, built from the README's text with each backend linked in.
TEST(ReadmeProgram, RunsAndClosesOnOpenGL) {
#ifndef OMBRIN_HAS_README_PROGRAM_OPENGL3_BACKEND
    GTEST_SKIP() << "the OpenGL backend is not built in this tree";
#endif
    expectRunsAndCloses("readme_program_opengl3_backend.exe", L"(OpenGL3.0)");
}

TEST(ReadmeProgram, RunsAndClosesOnDirect3D12) {
#ifndef OMBRIN_HAS_README_PROGRAM_D3D12_BACKEND
    GTEST_SKIP() << "the Direct3D 12 backend is not built in this tree";
#endif
    REQUIRE_DIRECT3D12(true);
    expectRunsAndCloses("readme_program_d3d12_backend.exe", L"(DirectX12)");
}

// ---- minimised and shown again, as a player does ----------------------------------------

bool nonBlack(COLORREF c) {
    return GetRValue(c) + GetGValue(c) + GetBValue(c) > 30;
}

// What the screen shows of the window: the game fits a 16:9 letterbox into the client area,
// centred, and clears the bars beside it to black. A picture of the client's size fills the
// letterbox (most of a grid of points inside it are not black, and they are not all one colour)
// and leaves the bars black; one of another size would be stretched over the bars or cut.
bool showsAPictureOfTheClientsSize(HWND window, std::string* why) {
    RECT client;
    if (!GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0) {
        *why = "no client area";
        return false;
    }
    const int width = client.right, height = client.bottom;
    int boxWidth = height * 16 / 9, boxHeight = height;
    if (width * 9 < height * 16) {
        boxWidth = width;
        boxHeight = width * 9 / 16;
    }
    const int left = (width - boxWidth) / 2, top = (height - boxHeight) / 2;
    HDC screen = GetDC(nullptr);
    auto at = [&](int x, int y) {
        POINT p = {x, y};
        ClientToScreen(window, &p);
        return GetPixel(screen, p.x, p.y);
    };
    int lit = 0, points = 0, differing = 0, litBars = 0;
    const COLORREF first = at(left + boxWidth / 20, top + boxHeight / 20);
    for (int i = 1; i < 10; i++) {
        for (int j = 1; j < 10; j++) {
            const COLORREF c = at(left + boxWidth * i / 10, top + boxHeight * j / 10);
            points++;
            lit += nonBlack(c);
            differing += c != first;
        }
        // The bars, a few pixels clear of the letterbox's edges.
        if (top > 4) litBars += nonBlack(at(width * i / 10, top / 2)) + nonBlack(at(width * i / 10, height - top / 2));
        if (left > 4)
            litBars += nonBlack(at(left / 2, height * i / 10)) + nonBlack(at(width - left / 2, height * i / 10));
    }
    ReleaseDC(nullptr, screen);
    std::ostringstream out;
    out << width << " x " << height << " client: " << lit << " of " << points << " points lit in the letterbox, "
        << differing << " differ from the first, " << litBars << " lit in the bars";
    *why = out.str();
    return lit * 2 > points && differing > 0 && litBars == 0;
}

// Waits, with a bound, for the screen to show a picture of the client's size.
bool waitForPicture(HWND window, HANDLE process, std::string* why) {
    if (waits::until([&] { return showsAPictureOfTheClientsSize(window, why); }, waits::kStateMs, process, 100))
        return true;
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) *why = "the program ended; " + *why;
    return false;
}

double wallSeconds() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

// Minimises the game and shows it again (restored, then maximised): it keeps running while
// minimised, waiting rather than drawing for nobody, and the first frames shown again fill the
// client area it then has.
void expectSurvivesMinimising(const char* program) {
    // A copy of a name of its own, so that its CPU time can be told from that of other runs.
    std::string folder = caseFolder();
    CreateDirectoryA("program_tests", nullptr);
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const char* library : {"Fernhold.dll", "Sorrelin.dll"}) {
        CopyFileA(besideTestProgram(library).c_str(), (folder + "\\" + library).c_str(), FALSE);
    }
    const std::string unique =
        "minimised-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()) + "-" + program;
    const std::string exe = folder + "\\" + unique;
    ASSERT_TRUE(CopyFileA(besideTestProgram(program).c_str(), exe.c_str(), FALSE)) << program;
    TarnwickRun run;
    launchAndClose(exe, ".", run, 0, [&](HWND window, HANDLE process) {
        std::string why;
        ASSERT_TRUE(waitForPicture(window, process, &why)) << program << " before minimising: " << why;
        for (int show : {SW_RESTORE, SW_MAXIMIZE}) {
            SCOPED_TRACE(show == SW_RESTORE ? "restored" : "maximised");
            ShowWindowAsync(window, SW_MINIMIZE);
            ASSERT_TRUE(waits::until([&] { return IsIconic(window) != FALSE; })) << program << " did not minimise";
            // The window system tells a minimised window of an empty client area; the game
            // must go on running, and wait: a loop that draws for nobody keeps a core busy or
            // more all along, a waiting one goes quiet once the work queued before is done,
            // which a loaded machine takes seconds to finish.
            EXPECT_GE(processCpuSeconds(process, unique), 0) << "the CPU time of " << unique << " cannot be read";
            double cpu = 0, wall = 0;
            bool ended = false;
            const bool quiet = waits::until(
                [&] {
                    const double cpuBefore = processCpuSeconds(process, unique), wallBefore = wallSeconds();
                    ended = WaitForSingleObject(process, 1000) != WAIT_TIMEOUT;
                    cpu = processCpuSeconds(process, unique) - cpuBefore;
                    wall = wallSeconds() - wallBefore;
                    return ended || cpu < wall / 2;
                },
                waits::kStateMs, nullptr, 0);
            ASSERT_FALSE(ended) << program << " ended while minimised";
            EXPECT_TRUE(quiet) << program << " minimised never went quiet: " << cpu << " s of CPU in the last " << wall
                               << " s";
            ShowWindowAsync(window, show);
            // Maximised, the window is taller than 16:9, so the picture must leave bars.
            const bool shown = waits::until([&] {
                RECT client;
                return !IsIconic(window) && GetClientRect(window, &client) && client.bottom > 0 &&
                       (show != SW_MAXIMIZE || client.bottom * 16 > client.right * 9);
            });
            EXPECT_TRUE(shown) << program << " was not shown again";
            EXPECT_TRUE(waitForPicture(window, process, &why)) << program << ": " << why;
        }
        ShowWindowAsync(window, SW_RESTORE);
    });
    DeleteFileA(exe.c_str());
    EXPECT_TRUE(run.sawWindow) << program << " showed no window";
    EXPECT_FALSE(run.endedBeforeClose) << program << " ended before it was closed";
    EXPECT_EQ(run.exitCode, 0u) << program;
}

TEST(Programs, BrantorSurvivesMinimising) {
#ifndef OMBRIN_HAS_BRANTOR
    GTEST_SKIP() << "Brantor is not built in this tree yet";
#endif
    REQUIRE_DIRECT3D12(true);
    expectSurvivesMinimising("Brantor.exe");
}

TEST(Programs, TarnwickSurvivesMinimising) {
#if !defined(OMBRIN_HAS_FERNHOLD) || !defined(OMBRIN_HAS_SORRELIN)
    GTEST_SKIP() << "the backend libraries are not built in this tree yet";
#endif
    REQUIRE_DIRECT3D12(true);
    expectSurvivesMinimising("Tarnwick.exe");
}

TEST(Programs, GlimmetSurvivesMinimising) {
#ifndef OMBRIN_HAS_GLIMMET
    GTEST_SKIP() << "Glimmet is not built in this tree yet";
#endif
    expectSurvivesMinimising("Glimmet.exe");
}

// ---- minimised, on the test backend ------------------------------------------------------

// Waits, with a bound, until the program's backend has logged a line that holds the text.
bool waitForLogLine(const std::string& logPath, const std::string& text, HANDLE process) {
    const auto logged = [&] {
        std::ifstream in(logPath);
        for (std::string line; std::getline(in, line);) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    };
    return waits::until(logged, waits::kStateMs, process, 50);
}

// The number after the text in the first log line that holds it, or -1.
double numberAfter(const std::vector<std::string>& log, const std::string& text) {
    for (const std::string& l : log) {
        size_t at = l.find(text);
        if (at != std::string::npos) return std::atof(l.c_str() + at + text.size());
    }
    return -1;
}

// A minimised game has nothing to show: it presents no frame until it is shown again, still
// answers the window system (restored, maximised or closed while minimised), and goes on where
// it was instead of catching up with the time it spent minimised.
TEST(Tarnwick, MinimisedItDrawsNothingAndResumesWhereItWas) {
    const struct {
        const char* name;
        int show;  // how it is shown again; 0: closed while minimised
    } cases[] = {{"restored", SW_RESTORE}, {"maximised", SW_MAXIMIZE}, {"closed", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool closedWhileMinimised = false;
        TarnwickRun run = runTarnwick(
            {"test_backend.dll", "test_backend.dll", ""}, [&](HWND window, HANDLE process, const std::string& logPath) {
                ASSERT_TRUE(waitForLogLine(logPath, " game drawing", process)) << "the game never drew";
                ShowWindowAsync(window, SW_MINIMIZE);
                ASSERT_TRUE(waits::until([&] { return IsIconic(window) != FALSE; })) << "did not minimise";
                // The span minimised: frames drawn in it would have been drawn for nobody. The
                // game sees the minimise some time after the window went; on a loaded machine up
                // to a second later, so its own span of at least 2 s needs 3 here.
                ASSERT_EQ(WaitForSingleObject(process, 3000), WAIT_TIMEOUT) << "ended while minimised";
                if (c.show == 0) {
                    PostMessageW(window, WM_CLOSE, 0, 0);
                    closedWhileMinimised = WaitForSingleObject(process, waits::kStateMs) == WAIT_OBJECT_0;
                    return;
                }
                ShowWindowAsync(window, c.show);
                EXPECT_TRUE(waits::until([&] { return IsIconic(window) == FALSE; })) << "was not shown again";
                EXPECT_TRUE(waitForLogLine(logPath, " frame after minimise", process)) << "draws no frame shown again";
            });
        EXPECT_EQ(run.exitCode, 0u) << dump(run.log);
        EXPECT_EQ(numberAfter(run.log, "swaps while minimised "), 0) << dump(run.log);
        if (c.show == 0) {
            EXPECT_TRUE(closedWhileMinimised) << dump(run.log);
            continue;
        }
        const double gameTime = numberAfter(run.log, "frame after minimise: game time ");
        const double wallTime = numberAfter(run.log, " s over ");
        ASSERT_GE(wallTime, 2.0) << dump(run.log);
        // A game that ran on while minimised shows at least the minimised span as game time;
        // one that stood still shows the time of the pass before the minimise, milliseconds.
        EXPECT_GE(gameTime, 0) << dump(run.log);
        EXPECT_LT(gameTime, wallTime / 4) << dump(run.log);
    }
}

}  // namespace
