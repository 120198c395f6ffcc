// The game benchmarks read the generated data beside them, as the programs do: they start in
// their own directory wherever they were launched from.
#pragma once

#include <unistd.h>

#include <filesystem>

inline void enterProgramDirectory() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) std::filesystem::current_path(program.parent_path(), error);
}
