// Collapsing "segment/../" runs in names of growing length: the time per byte stays flat.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/files.h"

namespace {

void collapseClimbs(benchmark::State& state) {
    std::string name = "data/Ombrin/";
    while (name.size() < size_t(state.range(0))) name += "x/../";
    name += "ground.png";
    std::string work;
    for (auto _ : state) {
        work = name;
        collapseParentSegments(work.data());
        benchmark::DoNotOptimize(work.data());
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(name.size()));
}
BENCHMARK(collapseClimbs)->RangeMultiplier(4)->Range(1 << 12, 1 << 22)->Complexity();

}  // namespace

BENCHMARK_MAIN();
