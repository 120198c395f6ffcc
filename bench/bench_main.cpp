// main of the benchmarks that read the game's generated data: they start in their own
// directory, as the programs do, wherever they were launched from.
#include <benchmark/benchmark.h>

#include <filesystem>

int main(int argc, char** argv) {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) std::filesystem::current_path(program.parent_path(), error);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
