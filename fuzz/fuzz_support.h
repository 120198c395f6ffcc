// What the fuzz targets share: the loaders read files, so each input is written to a file of
// its own in a folder of this process before the loader opens it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fuzz {

inline const std::string& folder() {
    // Never destroyed: the clean-up at exit still needs it.
    static const std::string& path = *[] {
        // Memory-backed when the system has it: every input is written and read again.
        char name[] = "/dev/shm/ombrin-fuzz-XXXXXX";
        if (access("/dev/shm", W_OK) != 0)
            std::memcpy(name, "/tmp/ombrin-fuzz-XXXXXX", sizeof "/tmp/ombrin-fuzz-XXXXXX");
        const char* made = mkdtemp(name);
        if (!made) std::abort();
        std::atexit([] { std::filesystem::remove_all(folder()); });
        return new std::string(made);
    }();
    return path;
}

// Writes the bytes to the named file in the process's folder; its path.
inline std::string writeInput(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = folder() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

}  // namespace fuzz
