// Loading the generated level file: reading, validating the block and uploading its meshes
// and textures (PNG decoding included) through the recording backend.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "game/level.h"
#include "support/recording_renderer.h"

namespace {

const char* const kLevel = "data/Ombrin/level";

void loadGeneratedLevel(benchmark::State& state) {
    for (auto _ : state) {
        uint8_t* level = loadLevel(kLevel);
        if (!level) {
            state.SkipWithError("the level does not load (is data/Ombrin beside the benchmark?)");
            break;
        }
        state.PauseTiming();
        std::free(level);
        recording::reset();
        state.ResumeTiming();
    }
}
BENCHMARK(loadGeneratedLevel)->Unit(benchmark::kMillisecond);

}  // namespace
