// Time to import a skinned GLB of about 10,000 vertices with the engine's importer, beside the
// same file read with tinygltf and its first primitive laid out the same way, and the ratio.
#include <benchmark/benchmark.h>
#include <tiny_gltf.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/gltf.h"
#include "engine/gltf_fixtures.h"
#include "engine/mesh.h"
#include "ratio_reporter.h"

namespace {

const char* const kPath = "gltf_bench_skinned.glb";
constexpr int kColumns = 100, kSegments = 99;  // 100 x 100 = 10,000 vertices

// Bytes of the first clip's frames, by file.
std::map<std::string, double> clipBytes;

// The engine's import of a skinned model whose one clip should come out with at least `frames`
// frames (0: a model without clips).
void engineImport(benchmark::State& state, const char* path, uint32_t frames) {
    int32_t parents[kMaxSkeletonJoints];
    Matrix4 ibm[kMaxSkeletonJoints];
    Transform bindFrames[kMaxSkeletonJoints];
    for (auto _ : state) {
        Skeleton skeleton{parents, ibm, 0};
        AnimationClip bind{0, 0, bindFrames};
        Array<AnimationClip> clips;
        Array<char*> names;
        scratchMesh.format = 4;
        if (!loadGlbModel(path, &skeleton, &bind, &clips, &names) ||
            (frames && (clips.count != 1 || clips[0].frameCount < frames)))
            state.SkipWithError("import failed");
        if (clips.count)
            clipBytes[path] = double(clips[0].frameCount) * double(skeleton.jointCount) * sizeof(Transform);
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

BENCHMARK_CAPTURE(engineImport, skinned, kPath, 30)->Unit(benchmark::kMicrosecond);
BENCHMARK(tinygltfImport)->Unit(benchmark::kMicrosecond);

// ---- a long clip whose channels have other key counts than its frames ----------------------

const char* const kClipPath = "gltf_bench_clip.glb";
constexpr int kClipJoints = 8, kLongKeys = 4000;
// Keys 1/240 s apart, the finest grid the importer gives a frame each.
constexpr float kLongSpan = float(kLongKeys) / 240.0f;

// A model of kClipJoints joints in a chain with one clip over `seconds`: joint j turns in
// keys / (j + 1) + 1 keys and moves in keys / (j + 2) + 1 keys, so no channel but joint 0's turn
// has a key per frame; `interpolation` is the turns'. Each channel's keys are evenly spaced over
// the clip, or with `everyNth` on every (j + 1)-th or (j + 2)-th of the first turn's keys, as
// an exporter's keyframe reduction leaves them.
std::vector<uint8_t> chainClipGlb(float seconds, int keysInAll, const char* interpolation, bool everyNth) {
    GltfFixture f;
    std::vector<float> pos = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::vector<uint8_t> jnt = {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}, idx = {0, 1, 2};
    std::vector<float> wgt = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, ibm;
    for (int j = 0; j < kClipJoints; j++) {
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -float(j), 0, 1};
        ibm.insert(ibm.end(), m, m + 16);
    }
    const int aPos = f.add(pos, 5126, "VEC3", 3, ",\"min\":[0,0,0],\"max\":[1,1,0]");
    const int aJnt = f.add(jnt, 5121, "VEC4", 4), aWgt = f.add(wgt, 5126, "VEC4", 4);
    const int aIdx = f.add(idx, 5121, "SCALAR", 1), aIbm = f.add(ibm, 5126, "MAT4", 16);
    std::string nodes = "{\"mesh\":0,\"skin\":0}", joints, samplers, channels;
    for (int j = 0; j < kClipJoints; j++) {
        nodes += ",{\"translation\":[0," + std::string(j ? "1" : "0") + ",0]";
        if (j + 1 < kClipJoints) nodes += ",\"children\":[" + std::to_string(j + 2) + "]";
        nodes += "}";
        joints += (j ? "," : "") + std::to_string(j + 1);
        for (int kind = 0; kind < 2; kind++) {
            const int nth = j + 1 + kind, keys = keysInAll / nth + 1;
            std::vector<float> times, values;
            for (int k = 0; k < keys; k++) {
                const float t =
                    everyNth ? seconds * float(k * nth) / float(keysInAll) : seconds * float(k) / float(keys - 1);
                times.push_back(t);
                if (kind == 0)
                    values.insert(values.end(), {0, 0, std::sin(0.5f * t), std::cos(0.5f * t)});
                else
                    values.insert(values.end(), {0.1f * t, 1, 0});
            }
            const int in =
                f.add(times, 5126, "SCALAR", 1, ",\"min\":[0],\"max\":[" + std::to_string(times.back()) + "]");
            const int out = f.add(values, 5126, kind ? "VEC3" : "VEC4", kind ? 3 : 4);
            const int s = 2 * j + kind;
            samplers += std::string(s ? "," : "") + "{\"input\":" + std::to_string(in) +
                        ",\"output\":" + std::to_string(out) + ",\"interpolation\":\"" +
                        (kind ? "LINEAR" : interpolation) + "\"}";
            channels += std::string(s ? "," : "") + "{\"sampler\":" + std::to_string(s) +
                        ",\"target\":{\"node\":" + std::to_string(j + 1) + ",\"path\":\"" +
                        (kind ? "translation" : "rotation") + "\"}}";
        }
    }
    return f.glb(",\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(aPos) +
                 ",\"JOINTS_0\":" + std::to_string(aJnt) + ",\"WEIGHTS_0\":" + std::to_string(aWgt) +
                 "},\"indices\":" + std::to_string(aIdx) + "}]}],\"nodes\":[" + nodes +
                 "],\"skins\":[{\"inverseBindMatrices\":" + std::to_string(aIbm) + ",\"joints\":[" + joints +
                 "],\"skeleton\":1}],\"animations\":[{\"samplers\":[" + samplers + "],\"channels\":[" + channels +
                 "]}]");
}

// tinygltf parses; then every channel is resampled into the same frames (4000 intervals over
// kLongSpan) with a cursor that only moves forward, lerp for translations and slerp for rotations.
void tinygltfMixedKeyClip(benchmark::State& state) {
    for (auto _ : state) {
        tinygltf::TinyGLTF loader;
        tinygltf::Model model;
        std::string err, warn;
        if (!loader.LoadBinaryFromFile(&model, &err, &warn, kClipPath)) state.SkipWithError(err.c_str());
        const tinygltf::Animation& anim = model.animations[0];
        const uint32_t frames = kLongKeys + 1, joints = uint32_t(model.skins[0].joints.size());
        std::vector<Transform> out(size_t(frames) * joints);
        for (const tinygltf::AnimationChannel& ch : anim.channels) {
            const tinygltf::AnimationSampler& s = anim.samplers[size_t(ch.sampler)];
            const size_t keys = model.accessors[size_t(s.input)].count;
            const uint32_t joint = uint32_t(ch.target_node - 1);
            const bool rotation = ch.target_path == "rotation";
            size_t l = 0;
            for (uint32_t f = 0; f < frames; f++) {
                const float t = kLongSpan * float(f) / float(frames - 1);
                while (l + 1 < keys && !(*element<float>(model, s.input, l + 1) > t)) l++;
                Transform& x = out[size_t(f) * joints + joint];
                const size_t next = l + 1 < keys ? l + 1 : l;
                const float t0 = *element<float>(model, s.input, l), t1 = *element<float>(model, s.input, next);
                const float u = t1 > t0 ? (t - t0) / (t1 - t0) : 0.0f;
                const float* a = element<float>(model, s.output, l);
                const float* b = element<float>(model, s.output, next);
                if (rotation) {
                    Quaternion::slerp(x.rotation, Quaternion{a[0], a[1], a[2], a[3]},
                                      Quaternion{b[0], b[1], b[2], b[3]}, u);
                } else {
                    x.position = Vector3(a[0] + (b[0] - a[0]) * u, a[1] + (b[1] - a[1]) * u, a[2] + (b[2] - a[2]) * u);
                }
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK_CAPTURE(engineImport, mixedKeyClip, kClipPath, kLongKeys + 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(tinygltfMixedKeyClip)->Unit(benchmark::kMicrosecond);

// 60 s clips on a grid of 30 keys a second: turns and moves LINEAR, and the turns STEP, whose
// changes ask for frames 1/240 s apart.
const char* const kMinuteLinearPath = "gltf_bench_minute_linear.glb";
const char* const kMinuteStepPath = "gltf_bench_minute_step.glb";

BENCHMARK_CAPTURE(engineImport, minuteLinear, kMinuteLinearPath, 1801)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(engineImport, minuteStep, kMinuteStepPath, 1801)->Unit(benchmark::kMicrosecond);

// ---- a clip whose channels all name one target -----------------------------------------------

const char* const kChannelsPath = "gltf_bench_channels.glb";
constexpr int kChannels = 20000, kChannelKeys = 601;

// The two-joint rig with one clip of 20 s whose one sampler (keys at 30 a second) turns the
// second joint, named by kChannels channels.
std::vector<uint8_t> manyChannelsGlb() {
    RigFixture rig;
    std::vector<float> times, turns;
    for (int k = 0; k < kChannelKeys; k++) {
        const float t = float(k) / 30.0f;
        times.push_back(t);
        turns.insert(turns.end(), {0, 0, std::sin(0.5f * std::sin(t)), std::cos(0.5f * std::sin(t))});
    }
    const int in = rig.times(times), out = rig.f.add(turns, 5126, "VEC4", 4);
    std::string channels;
    for (int c = 0; c < kChannels; c++)
        channels += std::string(c ? "," : "") + "{\"sampler\":0,\"target\":{\"node\":2,\"path\":\"rotation\"}}";
    rig.animations = "{\"samplers\":[{\"input\":" + std::to_string(in) + ",\"output\":" + std::to_string(out) +
                     "}],\"channels\":[" + channels + "]}";
    return rig.f.glb(rig.rest());
}

BENCHMARK_CAPTURE(engineImport, channels20k, kChannelsPath, kChannelKeys)->Unit(benchmark::kMillisecond);

// Deep node trees: a chain of 100,000 nodes above the mesh, and two branches of 25,000 that
// meet only at the root, one ending in the mesh and one in the skin's joint.
const char* const kChainPath = "gltf_bench_chain.glb";
const char* const kBranchesPath = "gltf_bench_branches.glb";

BENCHMARK_CAPTURE(engineImport, chain100k, kChainPath, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(engineImport, branches2x25k, kBranchesPath, 0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!writeFixtureFile(kPath, skinnedStripGlb(kSegments, int(kMaxSkeletonJoints), 30, kColumns)) ||
        !writeFixtureFile(kClipPath, chainClipGlb(kLongSpan, kLongKeys, "LINEAR", false)) ||
        !writeFixtureFile(kMinuteLinearPath, chainClipGlb(60.0f, 1800, "LINEAR", true)) ||
        !writeFixtureFile(kMinuteStepPath, chainClipGlb(60.0f, 1800, "STEP", true)) ||
        !writeFixtureFile(kChainPath, nodeTreeGlb(100000, 0)) ||
        !writeFixtureFile(kBranchesPath, nodeTreeGlb(25000, 25000)) ||
        !writeFixtureFile(kChannelsPath, manyChannelsGlb())) {
        std::fprintf(stderr, "cannot write the benchmark's models\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.times["engineImport/skinned"], theirs = reporter.times["tinygltfImport"];
    if (ours > 0 && theirs > 0)
        std::printf("skinned GLB, %d vertices: engine %.1f us, tinygltf %.1f us, engine / tinygltf = %.2f\n",
                    kColumns * (kSegments + 1), ours, theirs, ours / theirs);
    const double clipOurs = reporter.times["engineImport/mixedKeyClip"],
                 clipTheirs = reporter.times["tinygltfMixedKeyClip"];
    if (clipOurs > 0 && clipTheirs > 0)
        std::printf(
            "%d-key clip, channels of other key counts: engine %.1f us, tinygltf + moving cursor %.1f us, "
            "engine / tinygltf = %.2f (goal: at most 1), clip %.2f MB\n",
            kLongKeys, clipOurs, clipTheirs, clipOurs / clipTheirs, clipBytes[kClipPath] / 1e6);
    const char* const minutes[][2] = {{"engineImport/minuteLinear", kMinuteLinearPath},
                                      {"engineImport/minuteStep", kMinuteStepPath}};
    for (const auto& [name, path] : minutes)
        if (reporter.times[name] > 0)
            std::printf("%s, 60 s clip of %d joints: %.1f us a load, clip %.2f MB\n", name, kClipJoints,
                        reporter.times[name], clipBytes[path] / 1e6);
    for (const char* name : {"engineImport/chain100k", "engineImport/branches2x25k", "engineImport/channels20k"})
        if (reporter.times[name] > 0) std::printf("%s: %.1f ms a load\n", name, reporter.times[name]);
    benchmark::Shutdown();
    std::remove(kChainPath);
    std::remove(kBranchesPath);
    std::remove(kChannelsPath);
    std::remove(kPath);
    std::remove(kClipPath);
    std::remove(kMinuteLinearPath);
    std::remove(kMinuteStepPath);
    return 0;
}
