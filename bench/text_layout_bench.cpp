// Layout throughput: one paragraph laid out again and again in each alignment, in glyphs per
// second. The atlas already holds every glyph, so this measures the layout alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/glyph_atlas.h"
#include "engine/text_layout.h"

namespace {

const char32_t kParagraph[] =
    U"Le bateau remonte la rivi\u00E8re pendant que l'eau monte derri\u00E8re lui. Chaque passager "
    U"attend sur la rive, et le pilote doit choisir entre la vitesse et la prudence: une erreur, et "
    U"les crocodiles se rapprochent. The boat climbs the river while the water rises behind it; every "
    U"passenger picked up flies to the counter, and the best score is kept until the program ends.";

struct Fixture {
    GlyphAtlas atlas{};
    std::vector<uint32_t> text;

    Fixture() {
        for (const char32_t* c = kParagraph; *c; c++) text.push_back(uint32_t(*c));
        atlas.pixelSize = 24;
        if (atlas.loadFont(OMBRIN_BENCH_FONT) != 0) {
            std::fprintf(stderr, "cannot open %s\n", OMBRIN_BENCH_FONT);
            std::exit(1);
        }
        // One layout queues every glyph (and the hyphen), the top-up packs them.
        atlas.pending.push('-');
        Array<MeshData> meshes;
        TextStyle style{600, 400, &atlas, {1, 1, 1, 1}, kAlignNone};
        layoutText(text.data(), int32_t(text.size()), style, meshes);
        FT_Set_Pixel_Sizes(atlas.face, atlas.pixelSize, 0);
        atlas.addPendingGlyphs(atlas.face);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void layoutParagraph(benchmark::State& state) {
    Fixture& f = fixture();
    const TextStyle style{600, 400, &f.atlas, {1, 1, 1, 1}, int32_t(state.range(0))};
    Array<MeshData> meshes;
    for (auto _ : state) {
        for (MeshData& m : meshes) {
            m.vertices.count = 0;
            m.indices.count = 0;
        }
        const bool ok = layoutText(f.text.data(), int32_t(f.text.size()), style, meshes);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["glyphs/s"] =
        benchmark::Counter(double(state.iterations()) * double(f.text.size()), benchmark::Counter::kIsRate);
    static const char* const names[] = {"none", "cut", "wrap", "wrap right", "wrap centred", "wrap justified"};
    state.SetLabel(names[state.range(0)]);
}
BENCHMARK(layoutParagraph)->DenseRange(0, 5);

}  // namespace

BENCHMARK_MAIN();
