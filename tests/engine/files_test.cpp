#include "engine/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "support/test_files.h"

namespace {

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        dir = "files_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        makeDirectory(dir);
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

}  // namespace
