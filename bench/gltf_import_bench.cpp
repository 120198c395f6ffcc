// Time to import a skinned GLB of about 10,000 vertices with the engine's importer, beside the
// same file read with tinygltf and its first primitive laid out the same way, and the ratio.
#include <benchmark/benchmark.h>
#include <tiny_gltf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "engine/gltf.h"
#include "engine/gltf_fixtures.h"
#include "engine/mesh.h"

namespace {

const char* const kPath = "gltf_bench_skinned.glb";
constexpr int kColumns = 100, kSegments = 99;  // 100 x 100 = 10,000 vertices

void engineImport(benchmark::State& state) {
    int32_t parents[kMaxSkeletonJoints];
    Matrix4 ibm[kMaxSkeletonJoints];
    Transform bindFrames[kMaxSkeletonJoints];
    for (auto _ : state) {
        Skeleton skeleton{parents, ibm, 0};
        AnimationClip bind{0, 0, bindFrames};
        Array<AnimationClip> clips;
        Array<char*> names;
        scratchMesh.format = 4;
        if (!loadGlbModel(kPath, &skeleton, &bind, &clips, &names)) state.SkipWithError("import failed");
        for (AnimationClip& c : clips) std::free(c.frames);
        releaseGltfNames(names);
        benchmark::DoNotOptimize(scratchMesh.vertices.data);
    }
}

// The same work with tinygltf: parse, then the first primitive into layout 4 and the inverse
// bind matrices out of their accessor.
template <typename T>
const T* element(const tinygltf::Model& m, int accessor, size_t i) {
    const tinygltf::Accessor& a = m.accessors[size_t(accessor)];
    const tinygltf::BufferView& v = m.bufferViews[size_t(a.bufferView)];
    size_t stride = size_t(a.ByteStride(v));
    return reinterpret_cast<const T*>(m.buffers[size_t(v.buffer)].data.data() + v.byteOffset + a.byteOffset +
                                      i * stride);
}

void tinygltfImport(benchmark::State& state) {
    const int stride = vertexStride(4);
    for (auto _ : state) {
        tinygltf::TinyGLTF loader;
        tinygltf::Model model;
        std::string err, warn;
        if (!loader.LoadBinaryFromFile(&model, &err, &warn, kPath)) state.SkipWithError(err.c_str());
        const tinygltf::Primitive& p = model.meshes[0].primitives[0];
        const std::map<std::string, int>& at = p.attributes;
        const size_t n = model.accessors[size_t(at.at("POSITION"))].count;
        scratchMesh.vertices.resize(uint32_t(n * size_t(stride)));
        for (size_t i = 0; i < n; i++) {
            float* v = scratchMesh.vertices.data + i * size_t(stride);
            std::memcpy(v, element<float>(model, at.at("POSITION"), i), 12);
            const float* uv = element<float>(model, at.at("TEXCOORD_0"), i);
            v[3] = uv[0];
            v[4] = 1.0f - uv[1];
            v[5] = v[6] = v[7] = 1.0f;
            std::memcpy(v + 8, element<float>(model, at.at("NORMAL"), i), 12);
            const uint8_t* j = element<uint8_t>(model, at.at("JOINTS_0"), i);
            for (int k = 0; k < 4; k++) {
                int32_t x = j[k];
                std::memcpy(v + 11 + k, &x, 4);
            }
            const float* w = element<float>(model, at.at("WEIGHTS_0"), i);
            const float s = 1.0f / (w[0] + w[1] + w[2] + w[3]);
            for (int k = 0; k < 4; k++) v[15 + k] = w[k] * s;
        }
        const tinygltf::Accessor& idx = model.accessors[size_t(p.indices)];
        scratchMesh.indices.resize(uint32_t(idx.count));
        for (size_t i = 0; i < idx.count; i++)
            scratchMesh.indices[uint32_t(i)] = *element<uint16_t>(model, p.indices, i);
        Matrix4 ibm[kMaxSkeletonJoints];
        const tinygltf::Skin& skin = model.skins[0];
        for (size_t j = 0; j < skin.joints.size(); j++)
            std::memcpy(ibm[j].m, element<float>(model, skin.inverseBindMatrices, j), 64);
        benchmark::DoNotOptimize(ibm);
        benchmark::DoNotOptimize(scratchMesh.vertices.data);
    }
}

BENCHMARK(engineImport)->Unit(benchmark::kMicrosecond);
BENCHMARK(tinygltfImport)->Unit(benchmark::kMicrosecond);

// Keeps the mean time per iteration of each run so that main can print their ratio.
struct RatioReporter : benchmark::ConsoleReporter {
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (!writeFixtureFile(kPath, skinnedStripGlb(kSegments, int(kMaxSkeletonJoints), 30, kColumns))) {
        std::fprintf(stderr, "cannot write %s\n", kPath);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.times["engineImport"], theirs = reporter.times["tinygltfImport"];
    if (ours > 0 && theirs > 0)
        std::printf("skinned GLB, %d vertices: engine %.1f us, tinygltf %.1f us, engine / tinygltf = %.2f\n",
                    kColumns * (kSegments + 1), ours, theirs, ours / theirs);
    benchmark::Shutdown();
    std::remove(kPath);
    return 0;
}
