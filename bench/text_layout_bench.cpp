// Text hot paths beside anchors, with their ratios printed side by side at the end of one run:
// - one 365-glyph paragraph laid out and wrapped in a 600-pixel box at 24 pixels, in each
//   alignment, beside the same work through FreeType's calls (advances, kerning table, wrap,
//   quads), and beside HarfBuzz shaping the same text followed by a greedy wrap (built in when
//   HarfBuzz is found; it also applies GPOS kerning, which the layout does not);
// - 189 glyphs added to a fresh atlas one at a time, beside the same glyphs added at once;
// - thousands of glyphs that the font lacks, queued and added at once (no anchor: the rate per
//   glyph is the figure).
// The atlas of the layout benchmarks already holds every glyph, so they time the layout alone.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include <unistd.h>
#include FT_ADVANCES_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/glyph_atlas.h"
#include "engine/text_layout.h"
#include "support/recording_renderer.h"

#ifdef OMBRIN_BENCH_HARFBUZZ
#include <hb.h>
#endif

namespace {

const char32_t kParagraph[] =
    U"Le bateau remonte la rivi\u00E8re pendant que l'eau monte derri\u00E8re lui. Chaque passager "
    U"attend sur la rive, et le pilote doit choisir entre la vitesse et la prudence: une erreur, et "
    U"les crocodiles se rapprochent. The boat climbs the river while the water rises behind it; every "
    U"passenger picked up flies to the counter, and the best score is kept until the program ends.";

constexpr uint32_t kPixelSize = 24;
constexpr int32_t kBoxWidth = 600;

struct Font {
    const char* name;
    const char* path;
};
const Font kFonts[] = {{"DejaVu Sans", OMBRIN_BENCH_FONT}, {"game font", OMBRIN_BENCH_GAME_FONT}};
constexpr int kFontCount = 2;

std::vector<uint32_t> paragraph() {
    std::vector<uint32_t> text;
    for (const char32_t* c = kParagraph; *c; c++) text.push_back(uint32_t(*c));
    return text;
}

void openFont(GlyphAtlas& atlas, const char* path) {
    atlas.pixelSize = kPixelSize;
    if (atlas.loadFont(path) != 0) {
        std::fprintf(stderr, "cannot open %s\n", path);
        std::exit(1);
    }
}

// An empty atlas over the test font, on a backend that keeps no pixels.
void openFreshAtlas(GlyphAtlas& atlas) {
    recording::reset();
    recording::options().keepPixels = false;
    openFont(atlas, OMBRIN_BENCH_FONT);
}

// Gives back what an atlas holds outside its own arrays.
void closeFont(GlyphAtlas& atlas) {
    GlyphAtlas::releasePages(atlas.pages);
    std::free(atlas.glyphsPerPage);
    std::free(atlas.codePoints);
    if (atlas.face) FT_Done_Face(atlas.face);
    std::free(atlas.fontData);
}

// An atlas per font that holds every glyph of the paragraph.
struct LayoutFixture {
    GlyphAtlas atlas{};
    std::vector<uint32_t> text = paragraph();

    explicit LayoutFixture(const char* path) {
        openFont(atlas, path);
        // One layout queues every glyph (and the hyphen), the top-up packs them.
        atlas.pending.push('-');
        Array<MeshData> meshes;
        TextStyle style{kBoxWidth, 400, &atlas, {1, 1, 1, 1}, kAlignNone};
        layoutText(text.data(), int32_t(text.size()), style, meshes);
        FT_Set_Pixel_Sizes(atlas.face, atlas.pixelSize, 0);
        atlas.addPendingGlyphs(atlas.face);
    }
};

LayoutFixture& layoutFixture(int font) {
    static LayoutFixture* fixtures[kFontCount] = {};
    if (!fixtures[font]) fixtures[font] = new LayoutFixture(kFonts[font].path);
    return *fixtures[font];
}

const char* const kAlignmentNames[] = {"none", "cut", "wrap", "wrap right", "wrap centred", "wrap justified"};

void layoutParagraph(benchmark::State& state) {
    const int font = int(state.range(0));
    LayoutFixture& f = layoutFixture(font);
    const TextStyle style{kBoxWidth, 400, &f.atlas, {1, 1, 1, 1}, int32_t(state.range(1))};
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
    state.SetLabel(std::string(kFonts[font].name) + ", " + kAlignmentNames[state.range(1)]);
}
BENCHMARK(layoutParagraph)
    ->ArgsProduct({{0}, benchmark::CreateDenseRange(0, 5, 1)})
    ->Args({1, kAlignWrap})
    ->Unit(benchmark::kMicrosecond);

// The anchors' wrap, glyph by glyph in 26.6 pixels: a line breaks at the last space that keeps
// it inside the box, and the glyphs after that space move to the start of the next line.
struct GreedyWrap {
    std::vector<int32_t> penX, penY;
    int32_t x = 0, y = 0;
    size_t lineStart = 0, lastSpace = 0;
    bool haveSpace = false;

    explicit GreedyWrap(size_t glyphs) : penX(glyphs), penY(glyphs) {}
    void restart() {
        x = y = 0;
        lineStart = lastSpace = 0;
        haveSpace = false;
    }
    void place(size_t i, bool space, int32_t advance) {
        const int32_t right = kBoxWidth * 64, lineHeight = int32_t(kPixelSize * 64 * 7 / 6);
        if (space) {
            lastSpace = i;
            haveSpace = true;
        }
        if (x + advance > right && haveSpace && lastSpace > lineStart) {
            const int32_t from = lastSpace + 1 < i ? penX[lastSpace + 1] : x;
            y -= lineHeight;
            for (size_t j = lastSpace + 1; j < i; j++) {
                penX[j] -= from;
                penY[j] = y;
            }
            x -= from;
            lineStart = lastSpace + 1;
            haveSpace = false;
        }
        penX[i] = x;
        penY[i] = y;
        x += advance;
    }
};

// The same work through FreeType's own calls: a glyph index and an advance per character
// (FT_Get_Advance, read from the font's metrics table unhinted: a hinted one loads the glyph every
// time, which the layout does not, reading its atlas), kerning from the font's kerning table as
// the layout reads it (FT_Get_Kerning; the game font has none), a greedy wrap at the last space
// that keeps each line inside the box, and a quad per glyph (position, texture corner and colour
// per corner, six indices) from bounding boxes read once, as the layout reads them from its atlas.
struct FreeTypeFixture {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::vector<uint32_t> text = paragraph();
    std::map<uint32_t, FT_BBox> boxes;  // by glyph index, 26.6 pixels

    explicit FreeTypeFixture(const char* path) {
        if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, path, 0, &face) != 0) {
            std::fprintf(stderr, "cannot open %s\n", path);
            std::exit(1);
        }
        FT_Set_Pixel_Sizes(face, kPixelSize, 0);
        for (uint32_t c : text) {
            const FT_UInt glyph = FT_Get_Char_Index(face, c);
            FT_BBox box{};
            if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) == 0) FT_Outline_Get_CBox(&face->glyph->outline, &box);
            boxes[glyph] = box;
        }
    }
};

void freeTypeLayout(benchmark::State& state) {
    const int font = int(state.range(0));
    static FreeTypeFixture* fixtures[kFontCount] = {};
    if (!fixtures[font]) fixtures[font] = new FreeTypeFixture(kFonts[font].path);
    FreeTypeFixture& f = *fixtures[font];
    const size_t n = f.text.size();
    std::vector<FT_UInt> glyphs(n);
    std::vector<const FT_BBox*> glyphBoxes(n);
    for (size_t i = 0; i < n; i++) glyphBoxes[i] = &f.boxes[glyphs[i] = FT_Get_Char_Index(f.face, f.text[i])];
    GreedyWrap wrap(n);
    std::vector<float> vertices(n * 4 * 8);
    std::vector<uint32_t> indices(n * 6);
    const bool kerns = FT_HAS_KERNING(f.face);
    for (auto _ : state) {
        wrap.restart();
        FT_UInt previous = 0;
        for (size_t i = 0; i < n; i++) {
            glyphs[i] = FT_Get_Char_Index(f.face, f.text[i]);
            FT_Fixed advance = 0;
            FT_Get_Advance(f.face, glyphs[i], FT_LOAD_NO_HINTING, &advance);
            if (kerns && previous) {
                FT_Vector k{};
                FT_Get_Kerning(f.face, previous, glyphs[i], FT_KERNING_DEFAULT, &k);
                wrap.x += int32_t(k.x);
            }
            previous = glyphs[i];
            wrap.place(i, f.text[i] == ' ', int32_t(advance >> 10));  // 16.16 to 26.6
        }
        uint32_t quads = 0;
        for (size_t i = 0; i < n; i++) {
            const FT_BBox& b = *glyphBoxes[i];
            if (b.xMax <= b.xMin) continue;
            const float x0 = float((wrap.penX[i] + b.xMin) >> 6), y0 = float((wrap.penY[i] + b.yMin) >> 6);
            const float x1 = float((wrap.penX[i] + b.xMax) >> 6), y1 = float((wrap.penY[i] + b.yMax) >> 6);
            const float corners[4][4] = {{x0, y0, 0, 0}, {x0, y1, 0, 1}, {x1, y0, 1, 0}, {x1, y1, 1, 1}};
            float* v = vertices.data() + size_t(quads) * 32;
            for (const float* c : corners) {
                const float vertex[8] = {c[0], c[1], c[2], c[3], 1, 1, 1, 1};
                std::copy(vertex, vertex + 8, v);
                v += 8;
            }
            const uint32_t b0 = quads * 4, quad[6] = {b0, b0 + 1, b0 + 2, b0 + 2, b0 + 1, b0 + 3};
            std::copy(quad, quad + 6, indices.data() + size_t(quads) * 6);
            quads++;
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
    }
    state.counters["glyphs/s"] =
        benchmark::Counter(double(state.iterations()) * double(n), benchmark::Counter::kIsRate);
    state.SetLabel(std::string(kFonts[font].name) + (FT_HAS_KERNING(f.face) ? ", kern table" : ", no kern table"));
}
BENCHMARK(freeTypeLayout)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

#ifdef OMBRIN_BENCH_HARFBUZZ
// HarfBuzz's own OpenType functions shape the paragraph at the same size (advances in 26.6),
// then a greedy wrap breaks it at the last space that keeps each line inside the box. HarfBuzz
// also applies the kerning of a font's GPOS table, which the layout does not read: with the game
// font, whose kerning is only there, this is more work than the layout does.
struct HarfBuzzFixture {
    hb_font_t* font = nullptr;
    hb_buffer_t* buffer = hb_buffer_create();
    std::vector<uint32_t> text = paragraph();

    explicit HarfBuzzFixture(const char* path) {
        hb_blob_t* blob = hb_blob_create_from_file(path);
        hb_face_t* face = hb_face_create(blob, 0);
        font = hb_font_create(face);
        hb_font_set_scale(font, int(kPixelSize * 64), int(kPixelSize * 64));
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }
};

void harfBuzzWrap(benchmark::State& state) {
    const int font = int(state.range(0));
    static HarfBuzzFixture* fixtures[kFontCount] = {};
    if (!fixtures[font]) fixtures[font] = new HarfBuzzFixture(kFonts[font].path);
    HarfBuzzFixture& f = *fixtures[font];
    const int n = int(f.text.size());
    GreedyWrap wrap(f.text.size());
    for (auto _ : state) {
        hb_buffer_clear_contents(f.buffer);
        hb_buffer_add_utf32(f.buffer, f.text.data(), n, 0, n);
        hb_buffer_guess_segment_properties(f.buffer);
        hb_shape(f.font, f.buffer, nullptr, 0);
        unsigned int count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(f.buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(f.buffer, &count);
        wrap.restart();
        for (unsigned int i = 0; i < count; i++) wrap.place(i, f.text[info[i].cluster] == ' ', pos[i].x_advance);
        benchmark::DoNotOptimize(wrap.penX.data());
        benchmark::DoNotOptimize(wrap.penY.data());
    }
    state.counters["glyphs/s"] =
        benchmark::Counter(double(state.iterations()) * double(n), benchmark::Counter::kIsRate);
    state.SetLabel(kFonts[font].name);
}
BENCHMARK(harfBuzzWrap)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
#endif

// Printable ASCII and Latin-1: 189 code points.
std::vector<uint32_t> atlasGlyphs() {
    std::vector<uint32_t> glyphs;
    for (uint32_t c = 33; c < 127; c++) glyphs.push_back(c);
    for (uint32_t c = 161; c < 256; c++) glyphs.push_back(c);
    return glyphs;
}

// A fresh atlas over the test font per iteration; range(0) is the glyphs added per call.
void atlasAdd(benchmark::State& state) {
    const std::vector<uint32_t> glyphs = atlasGlyphs();
    const size_t batch = size_t(state.range(0));
    double uploaded = 0, pages = 0, side = 0;
    for (auto _ : state) {
        state.PauseTiming();
        GlyphAtlas atlas{};
        openFreshAtlas(atlas);
        FT_Set_Pixel_Sizes(atlas.face, atlas.pixelSize, 0);
        state.ResumeTiming();
        for (size_t i = 0; i < glyphs.size(); i += batch) {
            for (size_t k = i; k < std::min(glyphs.size(), i + batch); k++) atlas.pending.push(glyphs[k]);
            atlas.addPendingGlyphs(atlas.face);
        }
        state.PauseTiming();
        uploaded = 0;
        for (const recording::Call* u : recording::callsTo("uploadTextureInRenderer"))
            uploaded += double(u->arg("width") * u->arg("height"));
        pages = atlas.pageCount;
        side = atlas.pages[0].width;
        closeFont(atlas);
        state.ResumeTiming();
    }
    // Uploads are the backend's work: the recording backend keeps no pixels here, and the bytes
    // that a backend would copy are shown beside the time.
    state.counters["uploaded bytes"] = uploaded;
    state.counters["pages"] = pages;
    state.counters["page 0 side"] = side;
    state.SetLabel(batch == 1 ? "189 glyphs one at a time" : "189 glyphs at once");
}
BENCHMARK(atlasAdd)->Arg(1)->Arg(189)->Unit(benchmark::kMicrosecond);

// range(0) distinct code points that the font lacks (they all draw its missing-glyph shape, so
// every glyph has the same height), queued by one layout and added to a fresh atlas at once:
// the cost per glyph should not grow with the count.
void atlasMissingGlyphs(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    std::vector<uint32_t> text(n);
    for (uint32_t i = 0; i < n; i++) text[i] = 0x30000 + i;
    double pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        GlyphAtlas atlas{};
        openFreshAtlas(atlas);
        state.ResumeTiming();
        Array<MeshData> meshes;
        const TextStyle style{kBoxWidth, 400, &atlas, {1, 1, 1, 1}, kAlignNone};
        layoutText(text.data(), int32_t(n), style, meshes);
        atlas.addPendingGlyphs(atlas.face);
        state.PauseTiming();
        pages = atlas.pageCount;
        closeFont(atlas);
        state.ResumeTiming();
    }
    state.counters["glyphs/s"] = benchmark::Counter(double(state.iterations()) * n, benchmark::Counter::kIsRate);
    state.counters["pages"] = pages;
}
BENCHMARK(atlasMissingGlyphs)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(64000)->Unit(benchmark::kMillisecond);

// Keeps every repetition's time per iteration, so that the ratios use medians.
struct RatioReporter : benchmark::ConsoleReporter {
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, double> uploaded;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            times[r.run_name.str()].push_back(r.GetAdjustedRealTime());
            const auto bytes = r.counters.find("uploaded bytes");
            if (bytes != r.counters.end()) uploaded[r.run_name.str()] = bytes->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double median(const std::string& name) {
        std::vector<double>& t = times[name];
        if (t.empty()) return 0;
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    }
};

void printGoal(const char* work, double ours, const char* anchor, double theirs) {
    if (ours > 0 && theirs > 0)
        std::printf("%-44s %10.1f us   %-22s %10.1f us   ratio %5.2f   goal <= 2\n", work, ours, anchor, theirs,
                    ours / theirs);
    else
        std::printf("%-44s %10.1f us   %-22s %13s   ratio     -   goal <= 2\n", work, ours, anchor, "not run");
}

}  // namespace

int main(int argc, char** argv) {
    // Interleaved repetitions unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5", interleave = "--benchmark_enable_random_interleaving=true";
    bool chosen = false;
    for (int i = 1; i < argc; i++) chosen |= std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    if (!chosen) {
        args.push_back(repetitions.data());
        args.push_back(interleave.data());
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nGoals (medians of the repetitions above):\n");
    for (int font = 0; font < kFontCount; font++) {
        const std::string work = std::string("layout + wrap, 365 glyphs, ") + kFonts[font].name;
        const double ours = reporter.median("layoutParagraph/" + std::to_string(font) + "/2");
        printGoal(work.c_str(), ours, "FreeType: same work", reporter.median("freeTypeLayout/" + std::to_string(font)));
        printGoal(work.c_str(), ours, "HarfBuzz + greedy wrap",
                  reporter.median("harfBuzzWrap/" + std::to_string(font)));
    }
    std::printf(
        "  (HarfBuzz also applies a font's GPOS kerning, which the layout and FreeType's calls do not\n"
        "   read: beside the game font, whose kerning is only there, it does more work)\n");
    printGoal("atlas: 189 glyphs added one at a time", reporter.median("atlasAdd/1"), "added at once",
              reporter.median("atlasAdd/189"));
    std::printf("  (uploads not timed: %.0f page bytes uploaded one at a time, %.0f at once)\n",
                reporter.uploaded["atlasAdd/1"], reporter.uploaded["atlasAdd/189"]);
    benchmark::Shutdown();
    return 0;
}
