// Vertex layout conversion of a large mesh: a 1024 x 1024 grid in the full static layout,
// re-laid into the layouts the loaders ask for. Figures in vertices per second.
#include <benchmark/benchmark.h>

#include "engine/mesh.h"

namespace {

constexpr uint32_t kSide = 1024;

// Format 0: position, texture coordinates, colour, normal.
const MeshData& sourceMesh() {
    static const MeshData mesh = [] {
        MeshData m;
        m.format = 0;
        m.vertices.reserve(kSide * kSide * uint32_t(vertexStride(0)));
        for (uint32_t y = 0; y < kSide; y++) {
            for (uint32_t x = 0; x < kSide; x++) {
                const float u = float(x) / kSide, v = float(y) / kSide;
                const float vertex[11] = {u * 100, v * 100, u * v, u, v, u, v, 1 - u, 0, 0, 1};
                for (float f : vertex) m.vertices.push(f);
            }
        }
        return m;
    }();
    return mesh;
}

void convertLargeMesh(benchmark::State& state) {
    const MeshData& source = sourceMesh();
    const int32_t target = int32_t(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        MeshData mesh;
        mesh.vertices = source.vertices;
        mesh.format = source.format;
        state.ResumeTiming();
        MeshData::convertVertexFormat(mesh, target);
        benchmark::DoNotOptimize(mesh.vertices.data);
        state.PauseTiming();
        mesh.vertices.release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
// 4: skinned (the person model), 2: position and texture coordinates, 12: flat with mesh index.
BENCHMARK(convertLargeMesh)->Arg(4)->Arg(2)->Arg(12)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
