// The same game frame drawn through Sorrelin.dll (OpenGL) and Fernhold.dll (Direct3D 12) must
// match: each run of parity_frame draws it through one library, and the screens are compared
// per pixel. Kept under test-scratch/parity/ (the tests' folder); on a mismatch both frames and
// their difference are saved as PNG beside them for a person to look at.
#include <gtest/gtest.h>
#include <png.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/image_fixtures.h"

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

// Runs parity_frame for one library; its exit code, or -1 when it did not start or end.
int drawFrame(const char* library, const std::string& output) {
    std::string command = std::string("parity_frame.exe ") + library + " " + output;
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    DWORD code = DWORD(-1);
    if (WaitForSingleObject(process.hProcess, 40000) == WAIT_OBJECT_0) {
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

// Draws the frame through the library into parity/<name>.ppm and reads it back; empty when
// that worked, else what went wrong. A crash under Wine may still end with code 0: the file
// tells.
std::string drawAndRead(const char* library, const std::string& name, Frame& frame) {
    makeDirectory(kFolder);
    const std::string path = std::string(kFolder) + "/" + name + ".ppm";
    std::remove(path.c_str());
    const int code = drawFrame(library, path);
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

TEST(Parity, Direct3D12DrawsTheFrameAsOpenGLDoes) {
    Frame opengl, direct3d12;
    ASSERT_EQ(drawAndRead("Sorrelin.dll", "Sorrelin", opengl), "");
    ASSERT_EQ(drawAndRead("Fernhold.dll", "Fernhold", direct3d12), "");
    ASSERT_EQ(opengl.width, direct3d12.width);
    ASSERT_EQ(opengl.height, direct3d12.height);
    const Difference d = compare(opengl, direct3d12);
    std::printf("parity: %dx%d, mean difference %.3f, largest %d, %.3f%% of pixels over %d\n", opengl.width,
                opengl.height, d.mean, d.maximum, d.overShare * 100, kChannelTolerance);
    const bool matches = d.overShare <= kMaxDifferentShare && d.mean <= kMaxMeanDifference;
    if (!matches) {
        savePng(std::string(kFolder) + "/Sorrelin.png", opengl);
        savePng(std::string(kFolder) + "/Fernhold.png", direct3d12);
        savePng(std::string(kFolder) + "/difference.png", d.image);
    }
    EXPECT_GT(coloredShare(direct3d12), 0.5) << "the Direct3D 12 frame is mostly black";
    EXPECT_LE(d.overShare, kMaxDifferentShare)
        << "mean " << d.mean << ", largest " << d.maximum << "; frames and difference in test-scratch/parity/";
    EXPECT_LE(d.mean, kMaxMeanDifference) << "frames and difference in test-scratch/parity/";
}

}  // namespace
