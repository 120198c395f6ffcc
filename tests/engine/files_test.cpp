#include "engine/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_files.h"

#ifdef _WIN32
#include <windows.h>

#include "support/hostile_devices.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder of this process's own: the file tests also run beside themselves, without a locale.
#ifdef _WIN32
        const unsigned long process = GetCurrentProcessId();
#else
        const unsigned long process = static_cast<unsigned long>(getpid());
#endif
        dir = "files_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
              std::to_string(process);
        makeDirectory(dir);
    }
    void TearDown() override {
        std::error_code error;
        std::filesystem::remove_all(dir, error);
    }
    std::string dir;
};

TEST_F(Files, ReadersOnGoodAndBadFiles) {
    const std::string content("abc\0def", 7);
    const std::string good = dir + "/good.bin";
    const std::string empty = dir + "/empty.bin";
    const std::string unicode = dir + "/\xC3\xA9t\xC3\xA9 \xE6\xB0\xB4.bin";  // "été 水"
    writeFixture(good, content);
    writeFixture(empty, "");
    writeFixture(unicode, "xyz");

    EXPECT_EQ(getFileSize(good.c_str()), 7u);
    EXPECT_EQ(getFileSize(unicode.c_str()), 3u);
    for (const std::string& bad : {dir + "/missing.bin", dir, std::string()}) {
        EXPECT_EQ(getFileSize(bad.c_str()), 0u) << bad;
        EXPECT_EQ(readFile(bad.c_str(), nullptr, 0), nullptr) << bad;
        EXPECT_EQ(readTextFile(bad.c_str()), nullptr) << bad;
    }

    char* text = readTextFile(empty.c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], 0);
    free(text);
    EXPECT_EQ(getFileSize(empty.c_str()), 0u);
    void* block = readFile(empty.c_str(), nullptr, 0);
    EXPECT_NE(block, nullptr);
    free(block);

    text = readTextFile(unicode.c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "xyz");
    free(text);

    // Binary content with its length, as the glTF importer reads it.
    uint64_t length = 99;
    text = readTextFile(good.c_str(), &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(std::string(text, 8), content + '\0');
    free(text);
    length = 99;
    EXPECT_EQ(readTextFile((dir + "/missing.bin").c_str(), &length), nullptr);
    EXPECT_EQ(length, 99u);
}

TEST_F(Files, ReadFileUsesTheBufferOnlyWhenItFits) {
    const std::string path = dir + "/seven.bin";
    writeFixture(path, "1234567");
    char exact[7];
    EXPECT_EQ(readFile(path.c_str(), exact, 7), exact);
    EXPECT_EQ(std::memcmp(exact, "1234567", 7), 0);

    char small[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    void* got = readFile(path.c_str(), small, 6);
    ASSERT_NE(got, nullptr);
    EXPECT_NE(got, static_cast<void*>(small));
    EXPECT_EQ(std::memcmp(got, "1234567", 7), 0);
    EXPECT_EQ(small[0], 'x');
    free(got);
}

#ifdef _WIN32
TEST(WidenPath, LocalBufferUpTo511Units) {
    wchar_t local[512];
    for (size_t chars : {510u, 511u}) {
        std::string path(chars, 'a');
        wchar_t* wide = widenPath(path.c_str(), local, 512);
        ASSERT_NE(wide, nullptr);
        EXPECT_EQ(wide == local, chars == 510u) << chars;
        EXPECT_EQ(wcslen(wide), chars);
        freeWidePath(wide, local);
    }
}
#else
// Windows refuses relative paths this long (MAX_PATH); the conversion boundary is tested there.
TEST_F(Files, LongPathsAroundTheLocalBuffer) {
    // Relative paths of 510 and 511 characters; the longer one does not fit the local
    // conversion buffer with its terminator.
    // Segments stay below the file-name limit of both platforms.
    for (size_t total : {510u, 511u}) {
        std::string path = dir;
        while (total - path.size() > 120) {
            path += "/" + std::string(100, 'd');
            makeDirectory(path);
        }
        path += "/" + std::string(total - path.size() - 5, 'n') + ".bin";
        ASSERT_EQ(path.size(), total);
        writeFixture(path, "long");
        EXPECT_EQ(getFileSize(path.c_str()), 4u) << total;
        char* text = readTextFile(path.c_str());
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "long");
        free(text);
    }
}
#endif

TEST(BasePath, CollapsesParentSegments) {
    struct Row {
        const char* in;
        const char* out;
    };
    const Row rows[] = {
        {"D:/games/x/bin/../", "D:/games/x/"},
        {"D:/a/b/..", "D:/a/b/.."},
        {"../x/", "../x/"},
        {"a/../b/", "a/../b/"},
        {"D:/a/b/../c/", "D:/a/c/"},
        {"D:/a/../b/../c/", "D:/c/"},
        {"D:/a/b/c/../../d/", "D:/a/d/"},
        {"/a/../b/", "/b/"},
        {"", ""},
        {"/", "/"},
        {"D:/\xC3\xA9/../x/", "D:/x/"},
    };
    for (const Row& r : rows) {
        basePath = static_cast<char*>(malloc(strlen(r.in) + 1));
        strcpy(basePath, r.in);
        normalizeBasePath();
        EXPECT_STREQ(basePath, r.out) << r.in;
        free(basePath);
    }
    basePath = nullptr;
    normalizeBasePath();  // null is left alone
}

// The collapse as first written, one removal and one move of the rest at a time: the
// reference for the results, whatever the way they are computed.
void collapseOneByOne(std::string& s) {
    if (s.size() < 2) return;
    for (size_t p = 2; p < s.size();) {
        if (s[p] == '.' && s[p - 1] == '.' && s[p - 2] == '/' && p + 1 < s.size() && s[p + 1] == '/') {
            const size_t earlier = p - 2 > 0 ? s.rfind('/', p - 3) : std::string::npos;
            if (earlier != std::string::npos) {
                s.erase(earlier + 1, p + 2 - (earlier + 1));
                p = earlier + 1 < 2 ? 2 : earlier + 1;
                continue;
            }
        }
        p++;
    }
}

TEST(BasePath, CollapseGivesTheResultsOfOneRemovalAtATime) {
    // Every text of up to nine characters of 'a', '.' and '/': runs of segments, "..", "...",
    // empty segments, leading and trailing slashes in every arrangement.
    const char alphabet[] = {'a', '.', '/'};
    size_t checked = 0;
    for (size_t length = 0; length <= 9; length++) {
        std::vector<int> digits(length, 0);
        while (true) {
            std::string in;
            for (int d : digits) in += alphabet[d];
            std::string expected = in;
            collapseOneByOne(expected);
            std::vector<char> text(in.begin(), in.end());
            text.push_back(0);
            collapseParentSegments(text.data());
            ASSERT_STREQ(text.data(), expected.c_str()) << '"' << in << '"';
            checked++;
            size_t i = 0;
            while (i < length && ++digits[i] == 3) digits[i++] = 0;
            if (i == length) break;
        }
    }
    EXPECT_EQ(checked, 29524u);

    // A name of a mebibyte of climbs collapses to its end.
    std::string longName = "data/Ombrin/";
    while (longName.size() < (1u << 20)) longName += "x/../";
    longName += "ground.png";
    collapseParentSegments(longName.data());
    EXPECT_STREQ(longName.c_str(), "data/Ombrin/ground.png");
}

TEST(PathStaysInFolder, EachRuleJustPastItsBoundBesideATwinJustInside) {
    struct Row {
        std::string path;
        bool inside;
    };
    const std::string f = "data/Ombrin/";
    // A name of n UTF-16 units: the folder, a run of pieces of `units` units each, then ASCII.
    auto ofUnits = [&](size_t n, const std::string& piece, size_t units) {
        std::string path = f;
        size_t count = path.size();
        for (; count + units + 8 <= n; count += units) path += piece;
        return path + std::string(n - count - 4, 'n') + ".png";
    };
    const Row rows[] = {
        // Collapsing: climbing back to the folder stays inside; one climb more leaves it.
        {f + "x/../../Ombrin/a.png", true},
        {f + "x/../../../Ombrin/a.png", false},
        {f + "x/y/../../a.png", true},
        {f + "../a.png", false},
        {f + "x/..", false},
        {f + "./a.png", false},
        {f + "x//a.png", false},
        // Trailing spaces and dots, which Windows drops.
        {f + "a .png", true},
        {f + "a.png ", false},
        {f + "x /a.png", false},
        {f + "a.png.", false},
        {f + "x./a.png", false},
        // A colon names a stream or a drive.
        {f + "a.png", true},
        {f + "a.png:s", false},
        {f + "a.png:", false},
        // Devices, in every spelling that Windows resolves to one, in any segment.
        {f + "AUXX .png", true},
        {f + "AUX .png", false},
        {f + "aux.png", false},
        {f + "Aux", false},
        {f + "AUX  .tar.png", false},
        {f + "AUX. .png", false},
        {f + "AUX .png/a.png", false},
        {f + "COM1 .png", false},
        {f + "COM1  .png", false},
        {f + "com0.png", false},
        {f + "COM10.png", true},
        {f + "COM.png", true},
        {f + "LPT9 .x.y.z", false},
        {f + "COM\xC2\xB9 .png", false},
        {f + "lpt\xC2\xB2.png", false},
        {f + "LPT\xC2\xB3", false},
        {f + "LPT\xC2\xB4.png", true},
        {f + "COM\xE2\x81\xB4.png", true},
        {f + "CON .png", false},
        {f + "CONS.png", true},
        {f + "prn.txt", false},
        {f + "NUL", false},
        {f + "nul .tar.png", false},
        {f + "NULL.png", true},
        {f + "CONIN$ .png", false},
        {f + "conout$.png", false},
        {f + "CONOUT$$.png", true},
        {f + "textures/CON/a.png", false},
        // Length: what MAX_PATH leaves for the name, in UTF-16 units, counted before collapsing.
        {ofUnits(259, "x/../", 5), true},
        {ofUnits(260, "x/../", 5), false},
        {ofUnits(259, "\xC3\xA9", 1), true},
        {ofUnits(260, "\xC3\xA9", 1), false},
        {ofUnits(259, "\xE6\xB0\xB4", 1), true},
        {ofUnits(260, "\xE6\xB0\xB4", 1), false},
        {ofUnits(259, "\xF0\x9F\x8C\x8A", 2), true},
        {ofUnits(260, "\xF0\x9F\x8C\x8A", 2), false},
        {f + std::string(1 << 20, 'x') + ".png", false},
        // Text that is not UTF-8 names no file.
        {f + "\xC3.png", false},
        {f + "\xED\xA0\x80.png", false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(pathStaysInFolder(r.path.c_str(), f.c_str()), r.inside)
            << '"' << r.path.substr(0, 80) << "\" (" << r.path.size() << " bytes)";
    }
}

TEST(WindowsNameKey, NamesOfOneFileShareTheirKey) {
    struct Row {
        const char* a;
        const char* b;
        bool same;
    };
    const Row rows[] = {
        {"data/Ombrin/textures/map/ground.png", "DATA/ombrin/Textures/MAP/Ground.PNG", true},
        {"data/Ombrin/ground.png", "data/Ombrin/ground.png. . .", true},
        {"data/Ombrin/x. /ground.png", "data/Ombrin/x/ground.png", true},
        {"data/Ombrin/../ground.png", "data/Ombrin/./../ground.png", false},
        {"data/Ombrin/\xC3\xA9t\xC3\xA9.png", "data/Ombrin/\xC3\x89T\xC3\x89.png", true},  // été, ÉTÉ
        {"data/Ombrin/\xCE\xB1.png", "data/Ombrin/\xCE\x91.png", true},                    // α, Α
        {"data/Ombrin/stra\xC3\x9F"
         "e.png",
         "data/Ombrin/STRASSE.png", false},  // ß has no single capital
        {"data/Ombrin/ground.png", "data/Ombrin/ground.pn", false},
        {"data/Ombrin/a b.png", "data/Ombrin/ab.png", false},
    };
    for (const Row& r : rows) {
        char* a = windowsNameKey(r.a);
        char* b = windowsNameKey(r.b);
        ASSERT_NE(a, nullptr) << r.a;
        ASSERT_NE(b, nullptr) << r.b;
        EXPECT_EQ(std::strcmp(a, b) == 0, r.same) << r.a << " | " << r.b << " -> " << a << " | " << b;
        std::free(a);
        std::free(b);
    }
    EXPECT_EQ(windowsNameKey("data/\xC3"), nullptr);
}

// The readers open regular files only: reading from a device or a pipe may never return.
TEST_F(Files, ReadersRefuseWhatIsNotARegularFile) {
    std::vector<std::string> others;
#ifdef _WIN32
    others = {"NUL", "nul.png", dir + "/NUL .png"};
#else
    others = {"/dev/null", "/dev/zero"};
    // A pipe that a writer holds open: the readers must not read from it even then.
    const std::string pipe = dir + "/pipe.png";
    unlink(pipe.c_str());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const int writer = open(pipe.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    others.push_back(pipe);
#endif
    for (const std::string& path : others) {
        EXPECT_EQ(getFileSize(path.c_str()), 0u) << path;
        EXPECT_EQ(readFile(path.c_str(), nullptr, 0), nullptr) << path;
        EXPECT_EQ(readTextFile(path.c_str()), nullptr) << path;
        FILE* stream = openFileForReading(path.c_str());
        EXPECT_EQ(stream, nullptr) << path;
        if (stream) fclose(stream);
    }
#ifndef _WIN32
    close(writer);
#endif
    const std::string file = dir + "/regular.png";
    writeFixture(file, "png");
    FILE* stream = openFileForReading(file.c_str());
    ASSERT_NE(stream, nullptr);
    char got[4] = {};
    EXPECT_EQ(fread(got, 1, 4, stream), 3u);
    EXPECT_STREQ(got, "png");
    fclose(stream);
}

#ifdef _WIN32
// What the platform itself opens for a name: a device it resolves the name to must be refused
// by the rule, and the readers must not even open it. Opening NUL is harmless; COM7 and LPT7
// lead to a pipe of the test, which counts every open.
TEST_F(Files, EveryNameThePlatformOpensAsADeviceIsRefused) {
    const std::string f = dir + "/";
    hostile::DeviceWatch watch('7');
    ASSERT_TRUE(watch.works());
    struct Row {
        std::string name;
        bool device;  // what this platform is known to do; checked against what it does
    };
    const Row rows[] = {
        {"NUL", true},          {"nul.png", true},      {"NUL .png", true},      {"NUL  .png", true},
        {"NUL .tar.png", true}, {"Nul. .png", true},    {"NUL.a.b.c.png", true}, {"NUL \xC2\xB9.png", false},
        {"NULX .png", false},   {"xNUL.png", false},    {"NUL_.png", false},     {"N UL.png", false},
        {"NUL:", true},         {"NUL:.png", true},     {"COM7 .png", true},     {"com7  .tar.png", true},
        {"Lpt7. .png", true},   {"LPT7.x.y.png", true}, {"COM77.png", false},    {"LPT7x .png", false},
        {"COM 7.png", false},   {"xLPT7.png", false},   {"lpt7:.png", true},
    };
    for (const Row& r : rows) {
        const std::string path = f + r.name;
        if (!r.device) writeFixture(path, "png");
        wchar_t wide[512];
        MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide, 512);
        HANDLE h = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        const bool opened = h != INVALID_HANDLE_VALUE;
        const bool device = opened && (GetFileType(h) == FILE_TYPE_CHAR || watch.opened() > 0);
        if (opened) CloseHandle(h);
        ASSERT_TRUE(watch.works());
        EXPECT_TRUE(opened) << r.name;
        EXPECT_EQ(device, r.device) << r.name << ": the platform resolves it otherwise";
        EXPECT_EQ(pathStaysInFolder(path.c_str(), f.c_str()), !device) << r.name;
        FILE* stream = openFileForReading(path.c_str());
        EXPECT_EQ(stream != nullptr, !device) << r.name;
        if (stream) fclose(stream);
        void* bytes = readFile(path.c_str(), nullptr, 0);
        EXPECT_EQ(bytes != nullptr, !device) << r.name;
        free(bytes);
        EXPECT_EQ(watch.opened(), 0) << r.name << " was opened";
    }
}
#endif

}  // namespace
