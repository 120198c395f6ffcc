// Glimmet under Wine with one hostile file in its data folder: the game still shows the intro,
// goes to the title and into a game by clicks, keeps answering its window while it plays, closes
// with its window, exits with 0 and never holds more than 600 MB. Every step waits for the state
// it needs, read from the screen, and fails when that state does not come.
#include "support/hostile_files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/files.h"
#include "support/game_window.h"
#include "support/hostile_devices.h"
#include "support/hostile_levels.h"
#include "support/process_memory.h"
#include "support/test_files.h"
#include "support/wait.h"

namespace {

struct HostileCase {
    const char* name;
    const char* file;  // under data/Ombrin/
    std::string (*bytes)(const std::string& level);
    // A second file the first one names, under data/Ombrin/.
    const char* extraFile = nullptr;
    std::string (*extraBytes)() = nullptr;
    // COM9 and LPT9 lead to a pipe of the test while the game runs: it must open neither.
    bool watchDevices = false;
};

// Names the case in test listings instead of its bytes.
void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

const char* const kGround = "data/Ombrin/textures/map/ground.png";
const char* const kLarge = "data/Ombrin/textures/large.png";
const char* const kHugeBmp = "data/Ombrin/textures/huge.bmp";

const HostileCase kCases[] = {
    {"Unchanged", nullptr, nullptr},
    {"LevelSceneryOverHeader", "level", hostile::levelSceneryOverHeader},
    {"LevelTextureSlotsOnTypeOne", "level", hostile::levelTextureSlotsOnTypeOne},
    {"LevelPickupMeshWithoutTriggers", "level", hostile::levelPickupMeshWithoutTriggers},
    {"LevelAllocationOf4GiB", "level",
     [](const std::string&) { return std::string("\0\0\0\0\xFF\xFF\xFF\xFF\0\0\0\0", 12); }},
    {"LevelAllocationBeyondData", "level", hostile::levelAllocationBeyondData},
    {"LevelCollisionFanOut", "level", [](const std::string& level) { return hostile::levelCollisionFanOut(level); }},
    {"LevelManySprites", "level", [](const std::string& level) { return hostile::levelManySprites(level); }},
    {"LevelBarrierSlotsOnShortPieces", "level",
     [](const std::string& level) { return hostile::levelPieceLength(hostile::levelBarrierSlots(level), 0.002f); }},
    {"LevelStoredCrowd", "level", [](const std::string& level) { return hostile::levelStoredCrowd(level); }},
    {"LevelTinyPieces", "level", [](const std::string& level) { return hostile::levelPieceLength(level, 0.001f); }},
    {"LevelMeshWithoutIndices", "level",
     [](const std::string& level) { return hostile::levelMeshWithoutIndices(level); }},
    {"LevelOneTexture20000Times", "level",
     [](const std::string& level) {
         return hostile::levelTextureNames(level, std::vector<std::string>(20000, kGround));
     }},
    {"LevelOneLargeTextureTenTimes", "level",
     [](const std::string& level) { return hostile::levelTextureNames(level, std::vector<std::string>(10, kLarge)); },
     "textures/large.png", [] { return hostile::pngBomb(4096); }},
    {"PngHugeTextChunk", "textures/bateau.png", [](const std::string&) { return hostile::pngHugeTextChunk(); }},
    {"PngHeaderOnly", "textures/bateau.png", [](const std::string&) { return hostile::pngHeaderOnly(); }},
    {"PngBombAtTheSideLimit", "textures/bateau.png", [](const std::string&) { return hostile::pngBomb(4096); }},
    {"GlbUntypedIndices", "bonhomme.glb", [](const std::string&) { return hostile::glbUntypedIndices(600000000); }},
    {"GlbManyLongClips", "bonhomme.glb", [](const std::string&) { return hostile::glbManyLongClips(200, 65536); }},
    // Images over the texture budget, whole or cut after their header, and models that expand
    // far past their file.
    {"LevelBmpOverTheBudget", "level",
     [](const std::string& level) {
         return hostile::levelTextureNames(level, {kGround, kHugeBmp});
     },
     "textures/huge.bmp", [] { return hostile::bmp16(8192, size_t(8192) * 8192 * 2); }},
    {"LevelBmpHeaderOverTheBudget", "level",
     [](const std::string& level) {
         return hostile::levelTextureNames(level, {kGround, kHugeBmp});
     },
     "textures/huge.bmp", [] { return hostile::bmp16(16384, 16); }},
    {"LevelBmpJustInsideTheBudget", "level",
     [](const std::string& level) {
         return hostile::levelTextureNames(level, {kHugeBmp, kGround});
     },
     "textures/huge.bmp", [] { return hostile::bmp16(5016, size_t(5016) * 5016 * 2); }},
    {"BmpJustInsideTheBudget", "textures/blackpixel.bmp",
     [](const std::string&) { return hostile::bmp16(5016, size_t(5016) * 5016 * 2); }},
    {"BmpOverTheBudget", "textures/blackpixel.bmp",
     [](const std::string&) { return hostile::bmp16(8192, size_t(8192) * 8192 * 2); }},
    {"GlbSparseStripIndices", "bonhomme.glb",
     [](const std::string&) { return hostile::glbSparseIndices(5, 1u << 26); }},
    {"GlbSparseFanIndices", "bonhomme.glb", [](const std::string&) { return hostile::glbSparseIndices(6, 1u << 26); }},
    {"GlbSparseListIndices", "bonhomme.glb",
     [](const std::string&) { return hostile::glbSparseIndices(4, (1u << 26) - 1); }},
    // Texture names as Windows resolves them: devices in every spelling (those of NUL, and of
    // COM9 and LPT9, which lead to the test's pipe; never the machine's own ports), one large
    // file under 1,024 spellings of its case, and names longer than Windows opens.
    {"LevelDeviceNames", "level",
     [](const std::string& level) {
         std::vector<std::string> names = {kGround};
         for (const char* folder : {"data/Ombrin/", "data/Ombrin/textures/"}) {
             for (const std::string& device : hostile::deviceSpellings('9'))
                 if (hostile::deviceSafeUnderWine(device, '9')) names.push_back(folder + device);
         }
         return hostile::levelTextureNames(level, names);
     },
     nullptr, nullptr, true},
    {"LevelLargeTextureIn1024Cases", "level",
     [](const std::string& level) { return hostile::levelTextureNames(level, hostile::caseVariants(kLarge, 1024)); },
     "textures/large.png", [] { return hostile::pngBomb(4096, 4); }},
    {"LevelLongNames", "level",
     [](const std::string& level) {
         return hostile::levelTextureNames(
             level, {kGround, hostile::climbingName(kGround, kMaxPathUnits + 1),
                     hostile::climbingName(kGround, 1 << 20), hostile::climbingName(kGround, 3 << 20)});
     }},
};

// ---- what the screen shows --------------------------------------------------------------

// A rectangle of the virtual 1280 x 720 space, from its bottom-left corner.
struct VirtualRect {
    int left, bottom, right, top;
};

// The black HUD texts that tell the states apart: only the title has the best score's column,
// only a game has its score left of every other text, and the intro's and the title's button
// holds its label.
constexpr VirtualRect kBestScoreColumn{830, 505, 1170, 600};
constexpr VirtualRect kScore{95, 420, 180, 620};
constexpr VirtualRect kButtonLabel{525, 305, 755, 365};
// The button's top border: grey when idle, dark when hovered, black when pressed.
constexpr VirtualRect kButtonBorder{530, 366, 750, 370};

struct Screen {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // top row first

    // Pixels of the rectangle, with the client's 16:9 letterbox, whose brightest channel lies
    // in [from, below).
    int pixels(const VirtualRect& r, int below, int from = 0) const {
        const int32_t boxHeight = width * 9 / 16 < height ? width * 9 / 16 : height, boxWidth = boxHeight * 16 / 9;
        const int32_t x0 = (width - boxWidth) / 2, y0 = (height - boxHeight) / 2;
        int count = 0;
        for (int32_t y = y0 + boxHeight * r.bottom / 720; y < y0 + boxHeight * r.top / 720; y++) {
            for (int32_t x = x0 + boxWidth * r.left / 1280; x < x0 + boxWidth * r.right / 1280; x++) {
                const uint8_t* p = &rgb[size_t((height - 1 - y) * width + x) * 3];
                const int brightest = p[0] > p[1] ? (p[0] > p[2] ? p[0] : p[2]) : (p[1] > p[2] ? p[1] : p[2]);
                count += from <= brightest && brightest < below;
            }
        }
        return count;
    }
    // Text is black.
    bool shows(const VirtualRect& r) const { return pixels(r, 40) >= 20; }
};

// The client area as the screen shows it; the tests that read the screen take it in turn.
Screen readScreen(HWND window) {
    Screen s;
    int32_t width = 0, height = 0;
    if (!readClientArea(window, width, height, s.rgb)) return Screen{};
    s.width = width;
    s.height = height;
    return s;
}

enum class Shown { Nothing, Intro, Title, Game };
enum class Look { Idle, Hovered, Pressed };

Shown shownState(HWND window) {
    const Screen s = readScreen(window);
    if (s.rgb.empty()) return Shown::Nothing;
    if (s.shows(kScore)) return Shown::Game;
    if (s.shows(kBestScoreColumn)) return Shown::Title;
    if (s.shows(kButtonLabel)) return Shown::Intro;
    return Shown::Nothing;
}

Look buttonLook(HWND window) {
    const Screen s = readScreen(window);
    if (s.rgb.empty()) return Look::Idle;
    const int half = (kButtonBorder.right - kButtonBorder.left) * (kButtonBorder.top - kButtonBorder.bottom) / 2;
    if (s.pixels(kButtonBorder, 12) >= half) return Look::Pressed;
    if (s.pixels(kButtonBorder, 60, 12) >= half) return Look::Hovered;
    return Look::Idle;
}

// Keeps the failing screen beside the test, as a PPM, for whoever reads the failure.
void keepScreen(HWND window, const std::string& path) {
    const Screen s = readScreen(window);
    if (s.rgb.empty()) return;
    std::string out = "P6\n" + std::to_string(s.width) + " " + std::to_string(s.height) + "\n255\n";
    out.append(s.rgb.begin(), s.rgb.end());
    writeFixture(path, out);
}

// ---- driving the game -------------------------------------------------------------------

// True once the window has handled every message posted before: the game answers only between
// frames, so a game that hangs inside a frame does not answer within the limit.
bool answers(HWND window, UINT limitMs) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, limitMs, &result) != 0;
}

bool waitForState(HWND window, HANDLE process, Shown wanted, DWORD limitMs) {
    return waits::until([&] { return shownState(window) == wanted; }, limitMs, process);
}

// Clicks the button at the centre of the intro and title screens (virtual 640 x 335) until
// the screen shows the wanted state: hover, press and release, each once the game has drawn the
// button's look for the one before. A press that reaches the game in the frame of the hover is
// taken as coming from outside the button, so an attempt that finds the state unchanged clicks
// again.
bool clickUntil(HWND window, HANDLE process, Shown wanted, DWORD limitMs) {
    const ULONGLONG end = GetTickCount64() + limitMs;
    while (GetTickCount64() < end) {
        RECT client;
        GetClientRect(window, &client);
        const LONG w = client.right, h = client.bottom;
        const LONG boxHeight = w * 9 / 16 < h ? w * 9 / 16 : h;
        const LPARAM at = MAKELPARAM(w / 2, h / 2 + boxHeight / 2 - boxHeight * 335 / 720);
        PostMessageW(window, WM_MOUSEMOVE, 0, at);
        waits::until([&] { return buttonLook(window) == Look::Hovered; }, 5000, process);
        PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
        waits::until([&] { return buttonLook(window) == Look::Pressed; }, 5000, process);
        PostMessageW(window, WM_LBUTTONUP, 0, at);
        if (waitForState(window, process, wanted, 5000)) return true;
        if (!answers(window, waits::kAnswerMs)) return false;
    }
    return false;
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
    if (c.extraFile) writeFixture((folder / "data" / "Ombrin" / c.extraFile).string(), c.extraBytes());

    std::unique_ptr<hostile::DeviceWatch> devices;
    if (c.watchDevices) {
        devices = std::make_unique<hostile::DeviceWatch>('9');
        ASSERT_TRUE(devices->works()) << "the devices do not lead to the test's pipe";
    }
    const std::string exe = fs::absolute(folder / "Glimmet.exe").string();
    const std::string dir = fs::absolute(folder).string();
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(
        CreateProcessA(exe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &startup, &process));
    const ULONGLONG started = GetTickCount64();
    FindWindowOf search{process.dwProcessId, nullptr};
    waits::until(
        [&] {
            EnumWindows(findGameWindow, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        waits::kStateMs, process.hProcess, 50);
    EXPECT_NE(search.found, nullptr) << "no window";
    // Wine reports a process's counters only while it runs: the peak is taken along the way.
    uint64_t peak = 0;
    auto sample = [&] {
        const uint64_t now = hostile::peakWorkingSet(process.hProcess);
        if (now > peak) peak = now;
    };
    bool endedEarly = true;
    if (search.found) {
        const HWND window = search.found;
        const std::string shot = (folder.parent_path() / (std::string(c.name) + "-")).string();
        // The intro once loaded, the title, then a game at full speed, so that pieces of every
        // type come up, until the water comes; the game must keep answering its window.
        bool reached = waitForState(window, process.hProcess, Shown::Intro, waits::kStateMs);
        EXPECT_TRUE(reached) << "the intro was not shown";
        if (reached) std::printf("%s: intro shown %llu ms after the start\n", c.name, GetTickCount64() - started);
        sample();
        if (reached) {
            reached = clickUntil(window, process.hProcess, Shown::Title, waits::kStateMs);
            EXPECT_TRUE(reached) << "the title was not reached";
        }
        if (reached) {
            reached = clickUntil(window, process.hProcess, Shown::Game, waits::kStateMs);
            EXPECT_TRUE(reached) << "no game was started";
        }
        if (reached) {
            setKey(VK_RIGHT, true);
            // Played for a while; the game must answer between frames all along.
            for (int second = 0; second < 8 && reached; second++) {
                if (WaitForSingleObject(process.hProcess, 1000) == WAIT_OBJECT_0) break;
                reached = answers(window, waits::kAnswerMs);
                EXPECT_TRUE(reached) << "the game stopped answering its window after " << second << " s of play";
            }
            setKey(VK_RIGHT, false);
        }
        if (!reached) keepScreen(window, shot + "screen.ppm");
        endedEarly = WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
        sample();
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    EXPECT_FALSE(endedEarly) << "the game ended before its window was closed";
    if (WaitForSingleObject(process.hProcess, waits::kStateMs) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the game did not end after its window was closed";
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, 5000);
    }
    if (devices) {
        EXPECT_EQ(devices->opened(), 0) << "the game opened a device";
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
