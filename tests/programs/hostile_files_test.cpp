// Glimmet under Wine with one hostile file in its data folder: the game still shows the intro,
// goes to the title and into a game by clicks, closes with its window, exits with 0 and never
// holds more than 600 MB.
#include "support/hostile_files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>

#include "engine/files.h"
#include "support/game_window.h"
#include "support/hostile_levels.h"
#include "support/process_memory.h"
#include "support/test_files.h"

namespace {

struct HostileCase {
    const char* name;
    const char* file;  // under data/Ombrin/
    std::string (*bytes)(const std::string& level);
};

// Names the case in test listings instead of its bytes.
void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

const HostileCase kCases[] = {
    {"Unchanged", nullptr, nullptr},
    {"LevelSceneryOverHeader", "level", hostile::levelSceneryOverHeader},
    {"LevelTextureSlotsOnTypeOne", "level", hostile::levelTextureSlotsOnTypeOne},
    {"LevelPickupMeshWithoutTriggers", "level", hostile::levelPickupMeshWithoutTriggers},
    {"LevelAllocationOf4GiB", "level",
     [](const std::string&) { return std::string("\0\0\0\0\xFF\xFF\xFF\xFF\0\0\0\0", 12); }},
    {"LevelCollisionFanOut", "level", [](const std::string& level) { return hostile::levelCollisionFanOut(level); }},
    {"LevelManySprites", "level", [](const std::string& level) { return hostile::levelManySprites(level); }},
    {"PngHugeTextChunk", "textures/bateau.png", [](const std::string&) { return hostile::pngHugeTextChunk(); }},
    {"PngHeaderOnly", "textures/bateau.png", [](const std::string&) { return hostile::pngHeaderOnly(); }},
    {"PngBombAtTheSideLimit", "textures/bateau.png", [](const std::string&) { return hostile::pngBomb(4096); }},
    {"GlbUntypedIndices", "bonhomme.glb", [](const std::string&) { return hostile::glbUntypedIndices(600000000); }},
    {"GlbManyLongClips", "bonhomme.glb", [](const std::string&) { return hostile::glbManyLongClips(200, 65536); }},
};

// A click as the game sees it over frames: hover, press, release, at the centre of the intro
// and play buttons (virtual 640 x 335 from the bottom-left of the 16:9 space).
void clickButton(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    const LONG w = client.right, h = client.bottom;
    const LONG boxHeight = w * 9 / 16 < h ? w * 9 / 16 : h;
    const LONG x = w / 2, y = h / 2 + boxHeight / 2 - boxHeight * 335 / 720;
    const LPARAM at = MAKELPARAM(x, y);
    for (UINT message : {UINT(WM_MOUSEMOVE), UINT(WM_LBUTTONDOWN), UINT(WM_LBUTTONUP)}) {
        PostMessageW(window, message, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0, at);
        Sleep(400);
    }
}

// The game polls the keys' state, which only input through the system changes. Every game in
// play sees it, so only these runs hold it.
void setKey(WORD key, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
}

class HostileFile : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileFile, GameRunsThroughIntroTitleAndAGameAndExitsCleanly) {
    namespace fs = std::filesystem;
    const HostileCase& c = GetParam();
    const fs::path folder = fs::path("hostile_runs") / c.name;
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder / "data");
    fs::copy("data/Ombrin", folder / "data" / "Ombrin", fs::copy_options::recursive);
    ASSERT_TRUE(fs::copy_file(besideTestProgram("Glimmet.exe"), folder / "Glimmet.exe"));
    if (c.file) {
        const uint32_t size = getFileSize("data/Ombrin/level");
        char* level = static_cast<char*>(readFile("data/Ombrin/level", nullptr, 0));
        ASSERT_NE(level, nullptr);
        const std::string bytes = c.bytes(std::string(level, size));
        std::free(level);
        writeFixture((folder / "data" / "Ombrin" / c.file).string(), bytes);
    }

    const std::string exe = fs::absolute(folder / "Glimmet.exe").string();
    const std::string dir = fs::absolute(folder).string();
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(
        CreateProcessA(exe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &startup, &process));
    FindWindowOf search{process.dwProcessId, nullptr};
    for (int waited = 0; waited < 20000 && !search.found; waited += 50) {
        if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) break;
        EnumWindows(findGameWindow, reinterpret_cast<LPARAM>(&search));
    }
    EXPECT_NE(search.found, nullptr) << "no window";
    // Wine reports a process's counters only while it runs: the peak is taken along the way.
    uint64_t peak = 0;
    auto sample = [&] {
        const uint64_t now = hostile::peakWorkingSet(process.hProcess);
        if (now > peak) peak = now;
    };
    bool endedEarly = true;
    if (search.found) {
        // The intro after loading, the title, then a game: full speed ahead, so that pieces of
        // every type come up, until the water comes.
        Sleep(4000);
        sample();
        clickButton(search.found);
        Sleep(1000);
        clickButton(search.found);
        setKey(VK_RIGHT, true);
        endedEarly = WaitForSingleObject(process.hProcess, 8000) == WAIT_OBJECT_0;
        setKey(VK_RIGHT, false);
        sample();
        PostMessageW(search.found, WM_CLOSE, 0, 0);
    }
    EXPECT_FALSE(endedEarly) << "the game ended before its window was closed";
    if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the game did not end after its window was closed";
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, 5000);
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    sample();
    std::printf("%s: peak working set %llu MB\n", c.name, static_cast<unsigned long long>(peak >> 20));
    EXPECT_GT(peak, 0u);
    EXPECT_LE(peak, uint64_t(600) << 20) << peak / (1 << 20) << " MB";
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    fs::remove_all(folder, error);
}

INSTANTIATE_TEST_SUITE_P(Glimmet, HostileFile, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

}  // namespace
