// PNG decoding into the engine's pixel blocks (loadPng: rows bottom first, alpha premultiplied)
// beside libpng's simplified API decoding the same files and premultiplying them, and the ratio:
// the game's textures, and one 4096 x 4096 RGBA image.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/image.h"
#include "ratio_reporter.h"

namespace {

std::vector<std::string> gameTextures;
const char* const kLargePath = "png_bench_4096.png";

void engineLoad(benchmark::State& state, const std::vector<std::string>& files) {
    for (auto _ : state)
        for (const std::string& file : files) {
            uint16_t w, h, channels;
            uint8_t* pixels = loadPng(file.c_str(), &w, &h, &channels);
            if (!pixels) state.SkipWithError(("cannot load " + file).c_str());
            benchmark::DoNotOptimize(pixels);
            std::free(pixels);
        }
}

// What a user of libpng writes for the engine's result: RGB, or RGBA when the file has alpha,
// then the colour multiplied by alpha in a plain loop.
void premultiplied(uint8_t* pixels, size_t count) {
    for (uint8_t* p = pixels; p < pixels + count * 4; p += 4) {
        const unsigned a = p[3];
        for (int c = 0; c < 3; c++) p[c] = uint8_t((p[c] * a + 127) / 255);
    }
}

void libpngSimplified(benchmark::State& state, const std::vector<std::string>& files) {
    for (auto _ : state)
        for (const std::string& file : files) {
            png_image image{};
            image.version = PNG_IMAGE_VERSION;
            if (!png_image_begin_read_from_file(&image, file.c_str())) state.SkipWithError(image.message);
            const bool alpha = image.format & PNG_FORMAT_FLAG_ALPHA;
            image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
            uint8_t* pixels = static_cast<uint8_t*>(std::malloc(PNG_IMAGE_SIZE(image)));
            // A negative row stride stores the bottom row first, as the engine does.
            if (!png_image_finish_read(&image, nullptr, pixels, -int(PNG_IMAGE_ROW_STRIDE(image)), nullptr))
                state.SkipWithError(image.message);
            if (alpha) premultiplied(pixels, size_t(image.width) * image.height);
            benchmark::DoNotOptimize(pixels);
            std::free(pixels);
        }
}

// A 4096 x 4096 RGBA image with smooth gradients, some noise and a varying alpha, as a large
// texture might hold.
bool writeLargePng() {
    const uint32_t side = 4096;
    std::vector<uint8_t> row(size_t(side) * 4);
    FILE* f = std::fopen(kLargePath, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    uint32_t seed = 1;
    for (uint32_t y = 0; y < side; y++) {
        for (uint32_t x = 0; x < side; x++) {
            seed = seed * 1664525u + 1013904223u;
            uint8_t* p = row.data() + size_t(x) * 4;
            p[0] = uint8_t(x / 16 + (seed >> 29));
            p[1] = uint8_t(y / 16 + (seed >> 30));
            p[2] = uint8_t((x + y) / 32);
            p[3] = uint8_t(x < side / 2 ? 255 : y / 16);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The game's textures lie beside the benchmark, as beside the programs.
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) std::filesystem::current_path(program.parent_path(), error);
    for (const auto& entry : std::filesystem::recursive_directory_iterator("data/Ombrin/textures", error))
        if (entry.path().extension() == ".png") gameTextures.push_back(entry.path().string());
    if (gameTextures.empty() || !writeLargePng()) {
        std::fprintf(stderr, "no game textures under data/Ombrin/textures, or cannot write %s\n", kLargePath);
        return 1;
    }
    const std::vector<std::string> large = {kLargePath};
    benchmark::RegisterBenchmark("engineGameTextures", engineLoad, gameTextures)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("libpngGameTextures", libpngSimplified, gameTextures)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("engine4096", engineLoad, large)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("libpng4096", libpngSimplified, large)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* what, const char* ours, const char* theirs, const char* unit) {
        const double a = reporter.times[ours], b = reporter.times[theirs];
        if (a > 0 && b > 0)
            std::printf(
                "PNG load, %s: engine %.1f %s, libpng simplified API + premultiply %.1f %s, engine / libpng = %.3f "
                "(goal: at most 1.05)\n",
                what, a, unit, b, unit, a / b);
    };
    ratio("game textures", "engineGameTextures", "libpngGameTextures", "us");
    ratio("4096 x 4096 RGBA", "engine4096", "libpng4096", "ms");
    benchmark::Shutdown();
    std::remove(kLargePath);
    return 0;
}
