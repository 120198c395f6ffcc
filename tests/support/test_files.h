// Fixture files written by the tests themselves, through the same UTF-8 path handling that the
// readers use.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/files.h"

#ifdef _WIN32
#include <direct.h>
#else
#include <sys/stat.h>
#endif

inline void writeFixture(const std::string& path, const std::string& bytes) {
#ifdef _WIN32
    wchar_t local[512];
    wchar_t* wide = widenPath(path.c_str(), local, 512);
    FILE* f = _wfopen(wide, L"wb");
    freeWidePath(wide, local);
#else
    FILE* f = fopen(path.c_str(), "wb");
#endif
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

inline void makeDirectory(const std::string& path) {
#ifdef _WIN32
    _mkdir(path.c_str());
#else
    mkdir(path.c_str(), 0755);
#endif
}

// A fresh directory named after the running test, under the working directory.
inline std::string testDirectory(const std::string& prefix) {
    std::string dir = prefix + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : dir)
        if (c == '/') c = '_';
    makeDirectory(dir);
    return dir;
}

// Little-endian bytes of a value, appended.
template <typename T>
void appendBytes(std::string& out, const T& value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}
