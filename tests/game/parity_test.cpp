// The same game frames drawn through Sorrelin.dll (OpenGL) and Fernhold.dll (Direct3D 12) must
// match: each run of parity_frame draws one scene (the title, play with crowds, pickup zones and
// flying people, the ending) through one library, and the screens are compared per pixel. Kept
// under test-scratch/parity/ (the tests' folder); on a mismatch both frames and their difference are saved as PNG
// beside them for a person to look at. The play frame must also show people where the crowds stand and where people
// fly, on both backends.
#include <gtest/gtest.h>
#include <png.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/wait.h"

namespace {

struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// llvmpipe and lavapipe filter and blend with small rounding differences: measured on this
// frame, a quarter of the pixels differ, 1.7 % by more than 2, 0.004 % by more than 8, none by
// more than 13; mean 0.34 per channel. A pixel counts as different when a channel is off by
// more than kChannelTolerance, and a few such pixels are allowed; a missing sprite or line of
// text is thousands.
constexpr int kChannelTolerance = 16;
constexpr double kMaxDifferentShare = 0.001;
constexpr double kMaxMeanDifference = 1.0;

const char* const kFolder = "parity";

// Runs parity_frame for one library and scene; its exit code, or -1 when it did not start or end.
int drawFrame(const char* library, const std::string& output, const std::string& scene) {
    std::string command = std::string("parity_frame.exe ") + library + " " + output + " " + scene;
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    DWORD code = DWORD(-1);
    // Its start, the frame settling on the screen (a state limit of its own) and its end.
    if (WaitForSingleObject(process.hProcess, 2 * waits::kStateMs) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &code);
    } else {
        TerminateProcess(process.hProcess, 3);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return int(code);
}

bool readPpm(const std::string& path, Frame& frame) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    int maximum = 0;
    bool ok = std::fscanf(file, "P6 %d %d %d", &frame.width, &frame.height, &maximum) == 3 && maximum == 255 &&
              std::fgetc(file) == '\n' && frame.width > 0 && frame.height > 0;
    if (ok) {
        frame.rgb.resize(size_t(frame.width) * size_t(frame.height) * 3);
        ok = std::fread(frame.rgb.data(), 1, frame.rgb.size(), file) == frame.rgb.size();
    }
    std::fclose(file);
    return ok;
}

void savePng(const std::string& path, const Frame& frame) {
    writeFixture(path, encodePng(uint32_t(frame.width), uint32_t(frame.height), PNG_COLOR_TYPE_RGB, frame.rgb));
}

// Draws the scene through the library into parity/<name>.ppm and reads it back; empty when
// that worked, else what went wrong. A crash under Wine may still end with code 0: the file
// tells.
std::string drawAndRead(const char* library, const std::string& name, Frame& frame,
                        const std::string& scene = "title") {
    makeDirectory(kFolder);
    const std::string path = std::string(kFolder) + "/" + name + ".ppm";
    std::remove(path.c_str());
    const int code = drawFrame(library, path, scene);
    if (code != 0) return std::string(library) + ": parity_frame ended with code " + std::to_string(code);
    if (!readPpm(path, frame)) return std::string(library) + ": no frame in " + path;
    return {};
}

struct Difference {
    double mean = 0;       // over every channel of every pixel
    int maximum = 0;       // largest channel difference
    double overShare = 0;  // pixels with a channel over kChannelTolerance
    Frame image;           // per-pixel largest difference, magnified
};

Difference compare(const Frame& a, const Frame& b) {
    Difference d;
    d.image.width = a.width;
    d.image.height = a.height;
    d.image.rgb.assign(a.rgb.size(), 0);
    uint64_t sum = 0, over = 0;
    const size_t pixels = size_t(a.width) * size_t(a.height);
    for (size_t p = 0; p < pixels; p++) {
        int largest = 0;
        for (int c = 0; c < 3; c++) {
            const int diff = std::abs(int(a.rgb[p * 3 + c]) - int(b.rgb[p * 3 + c]));
            sum += uint64_t(diff);
            if (diff > largest) largest = diff;
        }
        if (largest > d.maximum) d.maximum = largest;
        if (largest > kChannelTolerance) over++;
        const uint8_t shown = uint8_t(largest * 8 > 255 ? 255 : largest * 8);
        d.image.rgb[p * 3 + 0] = shown;
        d.image.rgb[p * 3 + 1] = largest > kChannelTolerance ? 0 : shown;
        d.image.rgb[p * 3 + 2] = largest > kChannelTolerance ? 0 : shown;
    }
    d.mean = pixels ? double(sum) / double(pixels * 3) : 0;
    d.overShare = pixels ? double(over) / double(pixels) : 0;
    return d;
}

// A blank or single-coloured frame would match anything blank: the scene must show.
double coloredShare(const Frame& frame) {
    size_t colored = 0, pixels = size_t(frame.width) * size_t(frame.height);
    for (size_t p = 0; p < pixels; p++) {
        if (frame.rgb[p * 3] > 16 || frame.rgb[p * 3 + 1] > 16 || frame.rgb[p * 3 + 2] > 16) colored++;
    }
    return pixels ? double(colored) / double(pixels) : 0;
}

TEST(Parity, TheFrameIsTheSameOnEveryRun) {
    Frame first, second;
    ASSERT_EQ(drawAndRead("Sorrelin.dll", "Sorrelin", first), "");
    ASSERT_EQ(drawAndRead("Sorrelin.dll", "Sorrelin-again", second), "");
    EXPECT_GT(coloredShare(first), 0.5) << "the frame is mostly black: the scene was not drawn";
    ASSERT_EQ(first.width, second.width);
    ASSERT_EQ(first.height, second.height);
    const Difference d = compare(first, second);
    EXPECT_EQ(d.maximum, 0) << "mean " << d.mean << ", " << d.overShare * 100 << "% of pixels over the tolerance";
}

class ParityScene : public testing::TestWithParam<const char*> {};

TEST_P(ParityScene, Direct3D12DrawsItAsOpenGLDoes) {
    const std::string scene = GetParam();
    Frame opengl, direct3d12;
    ASSERT_EQ(drawAndRead("Sorrelin.dll", "Sorrelin-" + scene, opengl, scene), "");
    ASSERT_EQ(drawAndRead("Fernhold.dll", "Fernhold-" + scene, direct3d12, scene), "");
    ASSERT_EQ(opengl.width, direct3d12.width);
    ASSERT_EQ(opengl.height, direct3d12.height);
    const Difference d = compare(opengl, direct3d12);
    std::printf("parity %s: %dx%d, mean difference %.3f, largest %d, %.3f%% of pixels over %d\n", scene.c_str(),
                opengl.width, opengl.height, d.mean, d.maximum, d.overShare * 100, kChannelTolerance);
    const bool matches = d.overShare <= kMaxDifferentShare && d.mean <= kMaxMeanDifference;
    if (!matches) {
        savePng(std::string(kFolder) + "/Sorrelin-" + scene + ".png", opengl);
        savePng(std::string(kFolder) + "/Fernhold-" + scene + ".png", direct3d12);
        savePng(std::string(kFolder) + "/difference-" + scene + ".png", d.image);
    }
    EXPECT_GT(coloredShare(opengl), 0.5) << "the OpenGL frame is mostly black";
    EXPECT_GT(coloredShare(direct3d12), 0.5) << "the Direct3D 12 frame is mostly black";
    EXPECT_LE(d.overShare, kMaxDifferentShare)
        << "mean " << d.mean << ", largest " << d.maximum << "; frames and difference in test-scratch/parity/";
    EXPECT_LE(d.mean, kMaxMeanDifference) << "frames and difference in test-scratch/parity/";
}

INSTANTIATE_TEST_SUITE_P(Scenes, ParityScene, testing::Values("title", "play", "ending"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

struct Place {
    std::string kind;
    int x0, y0, x1, y1;
};

std::vector<Place> readPlaces(const std::string& path) {
    std::vector<Place> places;
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return places;
    char kind[16];
    Place p;
    while (std::fscanf(file, "%15s %d %d %d %d", kind, &p.x0, &p.y0, &p.x1, &p.y1) == 5) {
        p.kind = kind;
        places.push_back(p);
    }
    std::fclose(file);
    return places;
}

// Pixels of the rectangle that show the woman's dress or the man's shirt.
int personPixels(const Frame& frame, const Place& p) {
    const int dress[3] = {200, 60, 90}, shirt[3] = {40, 80, 160};
    int count = 0;
    for (int y = std::max(p.y0, 0); y <= std::min(p.y1, frame.height - 1); y++) {
        for (int x = std::max(p.x0, 0); x <= std::min(p.x1, frame.width - 1); x++) {
            const uint8_t* rgb = &frame.rgb[(size_t(y) * size_t(frame.width) + size_t(x)) * 3];
            int dressOff = 0, shirtOff = 0;
            for (int c = 0; c < 3; c++) {
                dressOff = std::max(dressOff, std::abs(int(rgb[c]) - dress[c]));
                shirtOff = std::max(shirtOff, std::abs(int(rgb[c]) - shirt[c]));
            }
            count += dressOff <= 24 || shirtOff <= 24;
        }
    }
    return count;
}

// The heart of the game is picking people up: both backends must draw the crowds waiting on
// the banks and the people flying to the counter, in their textures' colours.
TEST(Parity, PlayShowsTheCrowdsAndTheFlyingPeopleOnBothBackends) {
    for (const char* library : {"Sorrelin.dll", "Fernhold.dll"}) {
        const std::string name = std::string("people-") + library;
        Frame frame;
        ASSERT_EQ(drawAndRead(library, name, frame, "play"), "");
        const std::vector<Place> places = readPlaces(std::string(kFolder) + "/" + name + ".ppm.txt");
        int crowds = 0, flyers = 0;
        for (const Place& p : places) {
            const int pixels = personPixels(frame, p);
            std::printf("%s: %s at %d,%d..%d,%d shows %d person pixels\n", library, p.kind.c_str(), p.x0, p.y0, p.x1,
                        p.y1, pixels);
            EXPECT_GE(pixels, p.kind == "crowd" ? 40 : 30)
                << library << ": no people drawn in the " << p.kind << " at " << p.x0 << "," << p.y0;
            (p.kind == "crowd" ? crowds : flyers)++;
        }
        EXPECT_GE(crowds, 2) << library;
        EXPECT_GE(flyers, 3) << library;
    }
}

}  // namespace
