// The game object over the recording backend and the generated data: construction and
// resources, the random generator, language choice, localisation, the fixed-step update and
// its states, the water, scoring, pickups, buttons, resize and a frame in every state.
#include "game/game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "engine/vertex_format.h"
#include "engine/window_proc.h"
#include "support/recording_renderer.h"
#include "support/test_files.h"

namespace {

struct Keys {
    bool left, right, up, down, escape;
} keys;

bool keyIsDown(int key) {
    switch (key) {
        case 0x25:
            return keys.left;
        case 0x27:
            return keys.right;
        case 0x26:
            return keys.up;
        case 0x28:
            return keys.down;
        case 0x1B:
            return keys.escape;
        default:
            return false;
    }
}

void pollKeys() {
    pollInputWith(keyIsDown);
}

std::vector<recording::Call> initCalls;

// One game for the whole run, allocated and initialised as the entry does and never freed.
Game& game() {
    static Game* instance = [] {
        recording::reset();
        Game* g = new (std::calloc(1, sizeof(Game))) Game();
        g->init();
        initCalls = recording::calls();
        return g;
    }();
    return *instance;
}

// A new game in the given state with a fixed random sequence, no keys and the mouse away.
Game& fresh(uint32_t state) {
    Game& g = game();
    g.randomState = GameRandom{1234, 5678};
    g.newGame(state);
    g.stepAccumulator = 0;
    g.bonusSpawnClock = 0;
    for (float& t : g.bonusTimers) t = kBonusDuration;
    g.escapeLatch = 0;
    keys = Keys{};
    inputState.mouseX = inputState.mouseY = -1000;
    inputState.mouseLeftDown = 0;
    pollKeys();
    return g;
}

void steps(Game& g, int n) {
    for (int i = 0; i < n; i++) g.fixedStep();
}

TEST(GameInit, LeavesTheIntroScreenWithEveryResource) {
    Game& g = game();
    EXPECT_EQ(g.state, kStateIntro);
    EXPECT_EQ(g.backButton.y, 500);
    EXPECT_EQ(g.backButton.labelY, 510);
    EXPECT_EQ(std::memcmp(&g.introButton, &g.playButton, sizeof(UiButton)), 0);
    EXPECT_EQ(g.playButton.labelStyle.boxWidth, 230);
    EXPECT_FLOAT_EQ(g.waterAltitude, -20);
    EXPECT_STREQ(g.title, "Ombrin");
    EXPECT_NE(g.level, nullptr);
    EXPECT_EQ(g.personSkeleton.jointCount, 5u);
    EXPECT_EQ(g.personAnimations.count, 2u);
    EXPECT_NE(g.personMesh.vertexBuffer, kInvalidId);
    EXPECT_EQ(g.hands[5].texture, &g.leftHandTexture2);
    EXPECT_EQ(g.hands[19].texture, &g.rightHandTexture2);
    EXPECT_FLOAT_EQ(g.uiCamera.projection[0], 0.0015625f);
    EXPECT_FLOAT_EQ(g.uiCamera.projection[14], 1.0f / 6.0f);
    for (float phase : g.phases) {
        EXPECT_GE(phase, -1.0f);
        EXPECT_LE(phase, 0.98f);
    }
}

TEST(GameInit, ShadersReachTheBackendInTableOrderWithTheirSources) {
    game();
    std::vector<std::string> firstUniforms;
    std::vector<int64_t> formats;
    int sources = 0;
    for (const recording::Call& c : initCalls) {
        if (c.function == "setShaderInputInRenderer") {
            firstUniforms.push_back(c.uniforms.empty() ? "" : c.uniforms[0] + "/" + std::to_string(c.uniforms.size()));
            formats.push_back(c.arg("format"));
        }
        if (c.function == "loadShaderFromSourceInRenderer") sources++;
    }
    EXPECT_EQ(firstUniforms, (std::vector<std::string>{"mvMat/4", "mvMat/2", "pos/2", "mvMat/3", "mvMat/8", "mvMat/9",
                                                       "mvMat/5", "mvMat/5", "mvMat/3"}));
    EXPECT_EQ(formats, (std::vector<int64_t>{0, 8, 8, 8, 0, 0, 0, 0, 4}));
    EXPECT_EQ(sources, 9);
    EXPECT_EQ(game().projectedSpriteShader.cullMode, kCullNone);
    EXPECT_EQ(game().skinnedShader.blendMode, kBlendPremultiplied);
}

TEST(GameInit, SpriteNormalsPointBackwards) {
    game();
    const recording::Call* sprite = nullptr;
    for (const recording::Call& c : initCalls) {
        if (c.function == "createVertexInputBufferInRenderer" && c.result == game().spriteMesh.vertexBuffer)
            sprite = &c;
    }
    ASSERT_NE(sprite, nullptr);
    ASSERT_EQ(sprite->floats.size(), 4u * 11u);
    for (int v = 0; v < 4; v++) {
        EXPECT_EQ(sprite->floats[v * 11 + 8], 0.0f);
        EXPECT_EQ(sprite->floats[v * 11 + 9], 0.0f);
        EXPECT_EQ(sprite->floats[v * 11 + 10], -1.0f);
    }
}

// The crowds and the flying people show the model's +z side (the facing rule turns -z away from
// the eye; the UI camera looks down -z) and the skinned shader culls back faces: every triangle
// of the uploaded model must wind counter-clockwise seen from +z, or no person is ever drawn.
TEST(GameInit, PersonModelFacesPlusZ) {
    const Game& g = game();
    const recording::Call *vertices = nullptr, *indices = nullptr;
    for (const recording::Call& c : initCalls) {
        if (!c.floats.empty() && c.result == g.personMesh.vertexBuffer) vertices = &c;
        if (!c.indices.empty() && c.result == g.personMesh.indexBuffer) indices = &c;
    }
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices, nullptr);
    const size_t stride = size_t(vertexStride(4));
    const size_t vertexCount = vertices->floats.size() / stride;
    ASSERT_GE(indices->indices.size(), 3u);
    ASSERT_EQ(indices->indices.size() % 3, 0u);
    for (size_t t = 0; t < indices->indices.size(); t += 3) {
        float x[3], y[3];
        for (int k = 0; k < 3; k++) {
            const uint32_t v = indices->indices[t + size_t(k)];
            ASSERT_LT(v, vertexCount);
            x[k] = vertices->floats[v * stride];
            y[k] = vertices->floats[v * stride + 1];
        }
        const float area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
        EXPECT_GT(area, 0.0f) << "triangle " << t / 3 << " is clockwise seen from +z";
    }
}

TEST(GameRandom, DrawsTheSumBeforeStepping) {
    struct Case {
        uint16_t s0, s1;
        uint32_t first;
    } cases[] = {{0, 0, 0}, {0xFFFF, 0xFFFF, 131070}, {1, 2, 3}};
    for (const Case& c : cases) {
        GameRandom r{c.s0, c.s1};
        EXPECT_EQ(GameRandom::next(r), c.first);
    }
    GameRandom zero{0, 0};
    for (int i = 0; i < 10; i++) EXPECT_EQ(GameRandom::next(zero), 0u);
    GameRandom ones{0xFFFF, 0xFFFF};
    EXPECT_FLOAT_EQ(float(GameRandom::next(ones) % 100) / 50.0f - 1.0f, 0.4f);
    EXPECT_EQ(ones.s0, 0xFFFF ^ 0 ^ 0);  // rotl(0xFFFF) ^ 0 ^ 0
    EXPECT_EQ(ones.s1, 0);
}

TEST(Language, FirstTwoLettersChooseFrenchElseEnglish) {
    const uint8_t codes[4] = {'e', 'n', 'f', 'r'};
    struct Case {
        const char16_t* name;
        uint32_t index;
    } cases[] = {{u"fr-BE", 1}, {u"fr-FR", 1}, {u"fr-CA", 1}, {u"FR-fr", 0}, {u"en-US", 0}, {u"de-DE", 0}, {u"", 0}};
    for (const Case& c : cases) {
        uint16_t name[16] = {};
        for (int i = 0; c.name[i] && i < 15; i++) name[i] = uint16_t(c.name[i]);
        EXPECT_EQ(chooseLanguage(name, codes, 2), c.index);
    }
}

// A string literal with its embedded NULs, without the terminator the compiler adds.
template <size_t N>
std::string bytesOf(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

// Localisation blocks stay alive, as in the game (a plain array outlives the leak check).
const void* keptBlocks[16];
int keptCount = 0;

TEST(Localisation, PointsAtEightStringsAndQueuesTheirGlyphsOnce) {
    Game& g = game();
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> texts;
        std::vector<uint32_t> queued;
    } cases[] = {
        {"eight letters",
         bytesOf("A\0B\0C\0D\0E\0F\0G\0H\0"),
         {"A", "B", "C", "D", "E", "F", "G", "H"},
         {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}},
        {"shared letters, a digit, an accent and an empty string",
         bytesOf("ab\0ba\0\0"
                 "1\xC3\xA9\0a\0b\0a\0b\0trailing"),
         {"ab", "ba", "", "1\xC3\xA9", "a", "b", "a", "b"},
         {'a', 'b', '1', 0xE9}},
        {"fewer than eight strings", bytesOf("x\0y"), {"x", "", "", "", "", "", "", ""}, {'x'}},
    };
    keptBlocks[keptCount++] = g.texts[0];
    const uint32_t score[] = {'-', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '@', 'x', '+', '/'};
    for (const Case& c : cases) {
        writeFixture("data/Ombrin/zz", c.bytes);
        g.font.pending.count = 0;
        g.loadLocalisation(uint16_t('z' | 'z' << 8));
        keptBlocks[keptCount++] = g.texts[0];
        for (int i = 0; i < 8; i++) EXPECT_EQ(std::string(g.texts[i]), c.texts[i]) << c.name << " text " << i;
        // The layout queues each missing glyph once: the score characters that the texts already
        // used are not queued again.
        std::vector<uint32_t> expected = c.queued;
        for (uint32_t cp : score) {
            if (std::find(expected.begin(), expected.end(), cp) == expected.end()) expected.push_back(cp);
        }
        EXPECT_EQ(std::vector<uint32_t>(g.font.pending.begin(), g.font.pending.end()), expected) << c.name;
    }
    g.font.pending.count = 0;
    g.loadLocalisation(uint16_t('q' | 'q' << 8));  // no such file
    for (const char* text : g.texts) EXPECT_STREQ(text, "");
    g.loadLocalisation(uint16_t('e' | 'n' << 8));
    keptBlocks[keptCount++] = g.texts[0];
    EXPECT_STREQ(g.texts[3], "Play");
}

// What the UI renderer laid out for one text: its glyph quads' vertex positions, in window
// pixels from the text box's bottom-left corner, and the box it was scissored to.
struct DrawnText {
    std::vector<float> xy;
    float left = 1e9f, right = -1e9f, bottom = 1e9f, top = -1e9f;
    int32_t boxWidth = 0, boxHeight = 0;
    float x = 0;  // the box's left edge in letterbox pixels
};

DrawnText drawnText(Game& g, Vector2 at, TextStyle style, const char* text) {
    g.ui.drawText(at, style, "%s", text);
    DrawnText d;
    d.boxWidth = int32_t(float(style.boxWidth) / 1280.0f * g.letterboxWidth);
    d.boxHeight = int32_t(float(style.boxHeight) / 720.0f * g.letterboxHeight);
    d.x = at.x / 1280.0f * g.letterboxWidth;
    const MeshData& mesh = g.ui.pageMeshes[0];
    const size_t stride = size_t(vertexStride(mesh.format));
    for (size_t v = 0; v + 1 < mesh.vertices.count; v += stride) {
        const float x = mesh.vertices[v], y = mesh.vertices[v + 1];
        d.xy.push_back(x);
        d.xy.push_back(y);
        d.left = std::min(d.left, x);
        d.right = std::max(d.right, x);
        d.bottom = std::min(d.bottom, y);
        d.top = std::max(d.top, y);
    }
    return d;
}

// True when the text needs no second line in a box of the style's width: left-aligned and
// wrapped there, it lays out exactly as in a box too wide to wrap in.
bool fitsOneLine(Game& g, TextStyle style, const char* text) {
    style.alignment = kAlignWrap;
    const DrawnText boxed = drawnText(g, Vector2{0, 0}, style, text);
    style.boxWidth = 100000;
    return !boxed.xy.empty() && boxed.xy == drawnText(g, Vector2{0, 0}, style, text).xy;
}

// Every localised text where the HUD draws it, in both languages and at two window sizes: the
// title lines stay on one line each, clear of the best-score label and of a six-digit best
// score; button labels fit their buttons; the intro lines fit their boxes; nothing is cut.
TEST(Localisation, EveryTextFitsItsPlace) {
    Game& g = game();
    const TextStyle line{900, 100, &g.font, {0, 0, 0, 1}, kAlignWrap};
    TextStyle centred = line;
    centred.alignment = kAlignWrapCentre;
    TextStyle narrow = centred;
    narrow.boxWidth = 400;
    const TextStyle label = g.playButton.labelStyle;
    struct Place {
        int text;
        Vector2 at;
        const TextStyle* style;
        bool oneLine;
    } places[] = {
        {0, {190, 500}, &line, true},    {1, {190, 450}, &line, true},     {2, {190, 400}, &line, true},
        {7, {790, 500}, &narrow, true},  {3, {525, 310}, &label, true},    {4, {525, 510}, &label, true},
        {5, {190, 500}, &centred, true}, {6, {190, 400}, &centred, false},
    };
    const char* const languages[] = {"en", "fr"};
    const int32_t sizes[][2] = {{1280, 720}, {1920, 1080}};
    keptBlocks[keptCount++] = g.texts[0];
    for (const char* language : languages) {
        g.loadLocalisation(uint16_t(language[0] | language[1] << 8));
        keptBlocks[keptCount++] = g.texts[0];
        for (const auto& size : sizes) {
            g.resize(size[0], size[1]);
            const std::string where =
                std::string(language) + " at " + std::to_string(size[0]) + "x" + std::to_string(size[1]) + ", text ";
            DrawnText drawn[8];
            for (const Place& p : places) {
                const std::string name = where + std::to_string(p.text) + " \"" + g.texts[p.text] + "\"";
                const DrawnText d = drawnText(g, p.at, *p.style, g.texts[p.text]);
                drawn[p.text] = d;
                ASSERT_FALSE(d.xy.empty()) << name;
                EXPECT_GE(d.left, 0.0f) << name << " is cut on the left";
                EXPECT_LE(d.right, float(d.boxWidth)) << name << " is cut on the right";
                EXPECT_GE(d.bottom, 0.0f) << name << " runs out of its box at the bottom";
                EXPECT_LE(d.top, float(d.boxHeight)) << name << " runs out of its box at the top";
                if (p.oneLine) {
                    EXPECT_TRUE(fitsOneLine(g, *p.style, g.texts[p.text])) << name << " wraps";
                }
            }
            // A quarter of an em between a title line and what stands to its right.
            const float gap = float(g.font.pixelSize) / 4;
            const float labelLeft = drawn[7].x + drawn[7].left;
            const DrawnText score = drawnText(g, Vector2{790, 450}, narrow, "999999");
            const float scoreLeft = score.x + score.left;
            EXPECT_LT(drawn[0].x + drawn[0].right + gap, labelLeft) << where << "0 runs into the best-score label";
            EXPECT_LT(drawn[1].x + drawn[1].right + gap, scoreLeft) << where << "1 runs into a six-digit best score";
        }
    }
    g.loadLocalisation(uint16_t('e' | 'n' << 8));
    keptBlocks[keptCount++] = g.texts[0];
    g.ui.resetTextSlots();
}

// Eight texts that use `distinct` characters between them, none twice, from U+00A0 upwards past
// the surrogates: two, three and four bytes each in UTF-8.
std::string manyCharacterFile(uint32_t distinct) {
    std::string bytes;
    uint32_t c = 0xA0;
    for (uint32_t text = 0; text < 8; text++) {
        const uint32_t n = text < 7 ? distinct / 8 : distinct - 7 * (distinct / 8);
        for (uint32_t i = 0; i < n; i++, c++) {
            if (c == 0xD800) c = 0xE000;
            if (c < 0x800) {
                bytes += char(0xC0 | c >> 6);
            } else if (c < 0x10000) {
                bytes += char(0xE0 | c >> 12);
                bytes += char(0x80 | (c >> 6 & 0x3F));
            } else {
                bytes += char(0xF0 | c >> 18);
                bytes += char(0x80 | (c >> 12 & 0x3F));
                bytes += char(0x80 | (c >> 6 & 0x3F));
            }
            bytes += char(0x80 | (c & 0x3F));
        }
        bytes += '\0';
    }
    return bytes;
}

// A file with far more characters than the HUD can show still loads: its texts are kept whole,
// but only what the HUD can draw of them (the first 511 bytes of each) reaches the glyph atlas,
// and the title still shows.
TEST(LocalisationLimits, ManyDistinctCharactersAskTheAtlasOnlyForWhatCanBeShown) {
    Game& g = game();
    // Eight texts cut where the HUD cuts them, and the score characters.
    const uint32_t bound = 8 * (kUiTextBytes - 1) + 15;
    struct Case {
        const char* name;
        uint32_t distinct;
        uint32_t queued;  // 0: at most the bound
    } cases[] = {
        {"160 characters", 160, 160 + 15},
        {"20,000 characters", 20000, 0},
        {"195,000 characters", 195000, 0},
    };
    keptBlocks[keptCount++] = g.texts[0];
    for (const Case& c : cases) {
        const std::string bytes = manyCharacterFile(c.distinct);
        if (c.distinct == 195000) {
            EXPECT_GT(bytes.size(), 700000u);
        }
        writeFixture("data/Ombrin/zz", bytes);
        g.resize(1280, 720);
        g.font.pending.count = 0;
        g.loadLocalisation(uint16_t('z' | 'z' << 8));
        keptBlocks[keptCount++] = g.texts[0];
        EXPECT_EQ(std::strlen(g.texts[0]), bytes.find('\0')) << c.name;
        if (c.queued) {
            EXPECT_EQ(g.font.pending.count, c.queued) << c.name;
        } else {
            EXPECT_LE(g.font.pending.count, bound) << c.name;
            EXPECT_GE(g.font.pending.count, 8 * (kUiTextBytes - 1) / 4) << c.name;
        }
        // The first text drawn: every character of its shown part is a glyph quad.
        const TextStyle style{900, 100, &g.font, {0, 0, 0, 1}, kAlignWrap};
        const DrawnText title = drawnText(g, Vector2{190, 500}, style, g.texts[0]);
        const uint32_t shown = std::min<uint32_t>(c.distinct / 8, (kUiTextBytes - 1) / 4);
        EXPECT_GE(title.xy.size() / 8, shown) << c.name;
        EXPECT_LE(g.font.glyphCount, std::max(c.queued, bound)) << c.name;
        EXPECT_LE(g.font.pageCount, kAtlasPageBudget) << c.name;
    }
    g.loadLocalisation(uint16_t('e' | 'n' << 8));
    keptBlocks[keptCount++] = g.texts[0];
    g.ui.resetTextSlots();
}

// ---- play-throughs: the generated river as a person meets it ----

namespace playthrough {

// Room kept between the collision sphere and an obstacle's edge.
constexpr float kMargin = 0.45f;

struct Box {
    float x0, x1, y0, y1;
};

// What stops the boat, in world coordinates: the pieces' collision hulls and the crocodiles'
// hit boxes.
std::vector<Box> obstacles(Game& g) {
    std::vector<Box> boxes;
    LevelData& level = *g.levelData();
    for (uint32_t e = 0; e < level.entityCount; e++) {
        const LevelEntity& entity = *level.entity(e);
        const EntityType& type = *level.type(entity.type);
        for (uint32_t cell = 0; cell < type.cellCount(); cell++) {
            for (uint32_t h = 0; h < type.hullCount(cell); h++) {
                const Aabb& b = type.cellHull(cell, h)->bounds;
                boxes.push_back({entity.position.x + b.min.x, entity.position.x + b.max.x, entity.position.y + b.min.y,
                                 entity.position.y + b.max.y});
            }
        }
        for (uint32_t k = 0; k < entity.barrierCount; k++) {
            const Vector3& b = entity.barriers[k];
            boxes.push_back({b.x - 2.5f, b.x + 1, b.y - 0.1f, b.y + 0.5f});
        }
    }
    return boxes;
}

// True when the scene camera shows the point on the water.
bool onScreen(const Game& g, float x, float y) {
    Matrix4 m;
    Matrix4::multiply(g.sceneCamera.projection, g.sceneCamera.view, m);
    const float cx = m[0] * x + m[4] * y + m[12], cy = m[1] * x + m[5] * y + m[13];
    const float cw = m[3] * x + m[7] * y + m[15];
    return cw > 0 && std::fabs(cx) <= cw && std::fabs(cy) <= cw;
}

// The scripted player: it knows an obstacle only once the obstacle's leading edge has been on
// the screen for the reaction time, keeps to a lane of the river that is clear for the longest
// stretch it can reach in time, and slows down while it still has to change lanes close to an
// obstacle. It sees the boat itself without delay, as a person steering does.
struct Player {
    float cruise;       // the speed it keeps in open water
    int reactionSteps;  // how long after an obstacle shows it reacts to it
    std::map<std::tuple<int, int, int, int>, int> firstSeen;
    int step = 0;

    InputAxis decide(Game& g) {
        const Vector3 p = g.playerPosition;
        std::vector<Box> known;
        for (const Box& b : obstacles(g)) {
            const auto key = std::make_tuple(int(b.x0 * 100), int(b.x1 * 100), int(b.y0 * 100), int(b.y1 * 100));
            auto seen = firstSeen.find(key);
            if (seen == firstSeen.end()) {
                const float front = std::max(b.x0, p.x);
                if (!onScreen(g, front, std::clamp(p.y, b.y0, b.y1))) continue;
                seen = firstSeen.emplace(key, step).first;
            }
            if (step - seen->second >= reactionSteps) known.push_back(b);
        }
        // How far ahead each lane stays clear.
        constexpr int kLanes = 77;
        float clear[kLanes];
        auto laneY = [](int i) { return 0.2f + 0.1f * float(i); };
        for (int i = 0; i < kLanes; i++) {
            clear[i] = 40;
            for (const Box& b : known) {
                if (b.x1 < p.x - 0.3f || laneY(i) < b.y0 - kMargin || laneY(i) > b.y1 + kMargin) continue;
                clear[i] = std::min(clear[i], b.x0 - p.x);
            }
        }
        // Lanes through a pickup zone close ahead draw it, as the crowd waving there does.
        float crowd[kLanes] = {};
        LevelData& level = *g.levelData();
        for (uint32_t e = 0; e < level.entityCount; e++) {
            const LevelEntity& entity = *level.entity(e);
            if (entity.pickupCount == 0) continue;
            const EntityType& type = *level.type(entity.type);
            for (uint32_t h = 0; h < entity.triggerCount; h++) {
                const Aabb& zone = type.triggerHull(entity.firstTrigger + h)->bounds;
                const float x0 = entity.position.x + zone.min.x, x1 = entity.position.x + zone.max.x;
                if (x1 < p.x + 0.5f || x0 > p.x + 20 || !onScreen(g, x0, p.y)) continue;
                for (int i = 0; i < kLanes; i++) {
                    const float y = laneY(i) - entity.position.y;
                    if (y > zone.min.y + 0.2f && y < zone.max.y - 0.2f) crowd[i] = 4;
                }
            }
        }
        // The lanes it can reach: every lane on the way stays clear long enough to cross it.
        const int here = std::clamp(int(std::lround((p.y - 0.2f) / 0.1f)), 0, kLanes - 1);
        int target = here;
        float best = -1e9f;
        for (int direction : {-1, 1}) {
            for (int i = here; i >= 0 && i < kLanes; i += direction) {
                const float shift = std::fabs(laneY(i) - p.y);
                if (i != here && clear[i] < shift * 2.5f + 1.0f) break;
                const float score =
                    std::min(clear[i], 25.0f) + crowd[i] - 0.3f * shift - 0.1f * std::fabs(laneY(i) - 4);
                if (score > best) {
                    best = score;
                    target = i;
                }
            }
        }
        const float offset = laneY(target) - p.y;
        const float wanted = std::clamp(offset * 25.0f, -30.0f, 30.0f);
        const float turn = wanted > g.heading + 1.5f ? 1.0f : wanted < g.heading - 1.5f ? -1.0f : 0.0f;
        const float pace = clear[here] < 8 && std::fabs(offset) > 0.2f ? 0.12f : cruise;
        const float throttle = g.speed < pace - 0.001f ? 1.0f : g.speed > pace + 0.001f ? -1.0f : 0.0f;
        step++;
        return InputAxis{throttle, turn};
    }
};

struct Run {
    int steps = 0;
    int hits = 0;
    float firstHitX = 0;
    float furthestX = 0;
    float closestWater = 1e9f;
    uint32_t crowds = 0;
};

// Plays from a new game with the input that steer gives, until the water catches the boat or x
// passes goal.
template <typename Steer>
Run play(Game& g, int maxSteps, float goal, Steer steer) {
    Run run;
    while (run.steps < maxSteps && g.state == kStatePlaying && g.playerPosition.x < goal) {
        inputState.axes[2] = steer(g);
        const float speed = g.speed;
        const uint64_t pending = g.pendingBonuses;
        g.fixedStep();
        run.steps++;
        if (g.speed == 0 && speed > 0.004f && run.hits++ == 0) {
            run.firstHitX = g.playerPosition.x;
        }
        run.crowds += g.pendingBonuses != pending;
        run.furthestX = std::max(run.furthestX, g.playerPosition.x);
        run.closestWater = std::min(run.closestWater, g.playerPosition.x - g.waterAltitude);
    }
    return run;
}

Game& freshRiver(uint16_t seed) {
    Game& g = fresh(kStatePlaying);
    g.randomState = GameRandom{uint16_t(seed * 7919u), uint16_t(seed * 104729u + 1)};
    return g;
}

}  // namespace playthrough

TEST(Update, RunsFixedStepsAndKeepsTheRemainder) {
    Game& g = fresh(kStatePlaying);
    g.updateWith(0.016f, pollKeys);
    EXPECT_FLOAT_EQ(g.waterAltitude, -20);  // exactly one step's time runs no step yet
    EXPECT_FLOAT_EQ(g.stepAccumulator, 0.016f);

    fresh(kStatePlaying);
    const float clock = g.clock;
    g.updateWith(0.05f, pollKeys);
    EXPECT_NEAR(g.stepAccumulator, 0.002f, 1e-6f);
    EXPECT_FLOAT_EQ(g.clock, clock + 0.05f);
    EXPECT_GT(g.waterAltitude, -20);

    Game& paused = fresh(kStatePaused);
    const float water = paused.waterAltitude;
    paused.updateWith(0.5f, pollKeys);
    EXPECT_EQ(paused.waterAltitude, water);
    EXPECT_EQ(paused.stepAccumulator, 0.0f);
}

TEST(Update, SpeedAndHeadingFollowTheArrows) {
    Game& g = fresh(kStatePlaying);
    inputState.axes[2] = InputAxis{1, 0};
    steps(g, 99);
    EXPECT_LT(g.speed, 0.4f);
    steps(g, 1);
    EXPECT_FLOAT_EQ(g.speed, 0.4f);
    steps(g, 5);
    EXPECT_EQ(g.speed, 0.4f);

    // Turning in place, clear of the banks.
    fresh(kStatePlaying);
    inputState.axes[2] = InputAxis{0, 1};
    steps(g, 5);
    EXPECT_FLOAT_EQ(g.heading, 15);
    steps(g, 20);
    EXPECT_EQ(g.heading, 40);
    inputState.axes[2] = InputAxis{0, 0};
    steps(g, 13);
    EXPECT_FLOAT_EQ(g.heading, 1);
    steps(g, 1);
    EXPECT_EQ(g.heading, 0);

    // Reversing through zero mirrors the heading.
    fresh(kStatePlaying);
    g.speed = 0.002f;
    g.heading = 12;
    g.waterAltitude = -1000;
    inputState.axes[2] = InputAxis{-1, 0};
    steps(g, 1);
    EXPECT_FLOAT_EQ(g.speed, -0.002f);
    EXPECT_FLOAT_EQ(g.heading, -9);  // negated, then straightened by 3
    steps(g, 100);
    EXPECT_FLOAT_EQ(g.speed, -0.1f);
}

TEST(Update, AltitudeScoreIsHalfTheBoatsX) {
    const float xs[] = {7.9f, -1.0f, 0.0f, 41.0f};
    const uint64_t scores[] = {3, 0, 0, 20};
    for (int i = 0; i < 4; i++) {
        Game& g = fresh(kStatePlaying);
        g.waterAltitude = xs[i] - 30;
        g.playerPosition = Vector3(xs[i], 4, 0.03f);
        steps(g, 1);
        EXPECT_EQ(g.altitudeScore, scores[i]) << xs[i];
    }
}

TEST(Update, ALongRunRecyclesThePiecesAheadOfTheBoat) {
    Game& g = fresh(kStatePlaying);
    ASSERT_NE(g.level, nullptr);
    LevelData& level = *g.levelData();
    uint32_t turns = 0;
    playthrough::Player player{0.4f, 16, {}, 0};
    for (int step = 0; step < 6000 && g.state == kStatePlaying; step++) {
        // Around the obstacles as a player goes; the water is held far behind.
        inputState.axes[2] = player.decide(g);
        g.waterAltitude = g.playerPosition.x - 30;
        g.fixedStep();
        turns += g.heading != 0;
        for (uint32_t i = 0; i < level.entityCount; i++) {
            ASSERT_GE(level.entity(i)->position.x, g.playerPosition.x - 40.5f) << "step " << step;
            ASSERT_LT(level.entity(i)->type, kEntityTypeCount);
            ASSERT_LE(level.entity(i)->barrierCount, kMaxBarriers);
        }
    }
    EXPECT_GT(g.playerPosition.x, 200.0f);
    EXPECT_GT(turns, 0u);
    EXPECT_GT(g.altitudeScore, 100u);
    // A frame of the far-travelled level draws.
    g.render();
    g.ui.resetTextSlots();
}

TEST(Update, EscapeTogglesThePauseOncePerPress) {
    Game& g = fresh(kStatePlaying);
    keys.escape = true;
    for (int i = 0; i < 5; i++) g.updateWith(0.001f, pollKeys);
    EXPECT_EQ(g.state, kStatePaused);
    keys.escape = false;
    g.updateWith(0.001f, pollKeys);
    keys.escape = true;
    g.updateWith(0.001f, pollKeys);
    EXPECT_EQ(g.state, kStatePlaying);

    for (uint32_t screen : {kStateTitle, kStateIntro}) {
        Game& s = fresh(screen);
        keys.escape = true;
        s.updateWith(0.001f, pollKeys);
        EXPECT_EQ(s.state, screen);
        EXPECT_EQ(s.escapeLatch, 0);
    }
}

TEST(Update, WaterCatchesTheBoatAndTheEndingSinksItIntoThePause) {
    Game& g = fresh(kStatePlaying);
    g.waterAltitude = g.playerPosition.x + 2.4f;
    g.waterRiseRate = 0;
    // Rising by at least 0.125 a step, the water passes 2.5 ahead at the first step.
    steps(g, 1);
    EXPECT_EQ(g.state, kStateCaught);
    EXPECT_EQ(g.fieldOfView, 50.0f);
    steps(g, 1);
    EXPECT_FLOAT_EQ(g.fieldOfView, 49.9f);
    int n = 1;
    while (g.state == kStateCaught && n < 2000) {
        steps(g, 1);
        n++;
    }
    EXPECT_EQ(g.state, kStatePaused);
    EXPECT_GT(n, 400);
    EXPECT_LT(n, 450);
    EXPECT_LE(g.fieldOfView, 40.0f);
    EXPECT_GT(g.fieldOfView, 39.8f);

    // Unpausing after the catch goes back to the ending, which ends at once.
    keys.escape = true;
    g.updateWith(0.001f, pollKeys);
    EXPECT_EQ(g.state, kStateCaught);
    keys.escape = false;
    g.updateWith(0.02f, pollKeys);
    EXPECT_EQ(g.state, kStatePaused);
}

TEST(Update, WaterRiseFollowsTheGap) {
    struct Case {
        float x, water, rate, newRate, newWater;
    } cases[] = {
        {0, -25, 0.1f, 0.18f, -24.4f},   // more than 20 behind: rises 0.6
        {0, -15, 0.1f, 0.14f, -14.86f},  // more than 10 behind
        {30, 24, 0.6f, 0.58f, 24.58f},   // past 20 and more than 5 behind
        {5, 4, 0.2f, 0.19f, 4.19f},      // close and low: slows toward 0.125
        {30, 27, 0.2f, 0.3f, 27.3f},     // otherwise
        {0, 60, 0.1f, 0.125f, 50.0f},    // capped 50 ahead of the boat
    };
    for (const Case& c : cases) {
        Game& g = fresh(kStatePlaying);
        g.playerPosition.x = c.x;
        g.waterAltitude = c.water;
        g.waterRiseRate = c.rate;
        g.updateWaterRise();
        EXPECT_NEAR(g.waterRiseRate, c.newRate, 1e-5f) << c.x << " " << c.water;
        EXPECT_NEAR(g.waterAltitude, c.newWater, 1e-4f) << c.x << " " << c.water;
    }
}

TEST(Update, PickupZoneFillsTheMultiplierOneBonusAtATime) {
    Game& g = fresh(kStatePlaying);
    LevelData& level = *g.levelData();
    LevelEntity& entity = *level.entity(0);
    const EntityType& type = *level.type(entity.type);
    ASSERT_GT(type.placementCount, 0u);
    const PickupPlacement& placement = *type.placement(0);
    entity.pickupCount = 20;
    entity.firstTrigger = placement.firstTrigger;
    entity.triggerCount = placement.triggerCount;
    entity.pickupMesh = placement.pickupMesh;
    const ConvexHull& zone = *type.triggerHull(placement.firstTrigger);
    const Vector3 centre((zone.bounds.min.x + zone.bounds.max.x) / 2, (zone.bounds.min.y + zone.bounds.max.y) / 2,
                         0.03f);
    g.playerPosition = Vector3(entity.position.x + centre.x, entity.position.y + centre.y, 0.03f);
    g.waterAltitude = g.playerPosition.x - 100;
    steps(g, 1);
    EXPECT_EQ(g.pendingBonuses, 20u);
    EXPECT_EQ(entity.pickupCount, 0u);
    steps(g, 1);
    EXPECT_EQ(g.pendingBonuses, 20u);

    g.state = kStatePaused;  // timers run in every state
    EXPECT_EQ(g.multiplier, 1u);
    for (int frame = 0; frame < 40; frame++) g.updateWith(0.03f, pollKeys);
    EXPECT_EQ(g.pendingBonuses, 0u);
    EXPECT_EQ(g.multiplier, 21u);
}

TEST(Update, ButtonsStartAndLeaveGames) {
    Game& g = fresh(kStateIntro);
    g.resize(1280, 720);
    inputState.mouseX = 600;
    inputState.mouseY = 330;
    inputState.mouseLeftDown = 0;
    g.updateWith(0.01f, pollKeys);  // hover
    inputState.mouseLeftDown = 1;
    g.updateWith(0.01f, pollKeys);  // press
    inputState.mouseLeftDown = 0;
    g.updateWith(0.01f, pollKeys);  // release: click
    EXPECT_EQ(g.state, kStateTitle);
    EXPECT_EQ(g.multiplier, 1u);
}

TEST(Buttons, ClickIsAReleaseAfterAPressInside) {
    Game& g = game();
    g.resize(1920, 1080);
    struct Step {
        int32_t x, y;
        bool down;
        uint32_t state;
        bool clicked;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"press and release inside",
         {{800, 500, false, 1, false}, {800, 500, true, 3, false}, {800, 500, false, 1, true}}},
        {"press outside, move in, release",
         {{10, 10, true, 0, false}, {800, 500, true, 2, false}, {800, 500, false, 1, false}}},
        {"press inside, leave and come back",
         {{800, 500, false, 1, false},
          {800, 500, true, 3, false},
          {10, 10, true, 0, false},
          {800, 500, true, 2, false},
          {800, 500, false, 1, false}}},
        {"edges",
         {{772, 450, false, 1, false},
          {1146, 554, false, 1, false},
          {1147, 450, false, 0, false},
          {772, 555, false, 0, false},
          {771, 450, false, 0, false},
          {772, 449, false, 0, false}}},
    };
    for (const Case& c : cases) {
        UiButton button = g.playButton;
        button.state = kButtonIdle;
        for (const Step& s : c.steps) {
            inputState.frameMouseX = s.x;
            inputState.frameMouseY = s.y;
            inputState.frameMouseLeftDown = s.down;
            EXPECT_EQ(g.isButtonClicked(&button), s.clicked) << c.name << " at " << s.x << "," << s.y;
            EXPECT_EQ(button.state, s.state) << c.name << " at " << s.x << "," << s.y;
        }
    }
    UiButton disabled = g.playButton;
    disabled.state = kButtonDisabled;
    for (bool down : {false, true, false}) {
        inputState.frameMouseX = 800;
        inputState.frameMouseY = down ? 500 : 10;
        inputState.frameMouseLeftDown = down;
        EXPECT_FALSE(g.isButtonClicked(&disabled));
        EXPECT_EQ(disabled.state, kButtonDisabled);
    }
}

TEST(Resize, LetterboxAndFontFollowTheWindow) {
    Game& g = game();
    struct Case {
        int32_t width, height;
        int32_t boxWidth, boxHeight, x, y;
        uint32_t pixels;
    } cases[] = {
        {1920, 1080, 1920, 1080, 0, 0, 54},
        {1920, 1200, 1920, 1080, 0, 60, 54},
        {2560, 1080, 1920, 1080, 320, 0, 54},
        {1000, 1000, 1000, 562, 0, 219, 28},
        // A minimised window's empty client area: the last letterbox and font stay.
        {0, 0, 1000, 562, 0, 219, 28},
        {1280, 0, 1000, 562, 0, 219, 28},
        {0, 720, 1000, 562, 0, 219, 28},
    };
    for (const Case& c : cases) {
        Game::onResize(&g, c.width, c.height);
        EXPECT_EQ(g.windowHeight, c.width && c.height ? c.height : 1000) << c.width << "x" << c.height;
        EXPECT_EQ(int32_t(g.letterboxWidth), c.boxWidth) << c.width << "x" << c.height;
        EXPECT_EQ(int32_t(g.letterboxHeight), c.boxHeight) << c.width << "x" << c.height;
        EXPECT_EQ(g.letterboxX, c.x);
        EXPECT_EQ(g.letterboxY, c.y);
        EXPECT_EQ(g.font.pixelSize, c.pixels);
        EXPECT_EQ(g.ui.offsetY, uint32_t(c.y));
        EXPECT_EQ(g.ui.letterboxHeight, c.boxHeight);
    }
}

TEST(Render, DrawsEveryStateAndKeepsTheBestScore) {
    Game& g = fresh(kStatePlaying);
    g.resize(1280, 720);
    for (uint32_t state : {kStateIntro, kStateTitle, kStatePlaying, kStatePaused, kStateCaught}) {
        recording::reset();
        g.state = state;
        g.bonusTimers[3] = 0.2f;
        g.render();
        // After the text pool's renewal: the whole window is cleared first.
        auto names = recording::functionNames();
        while (!names.empty() && names.front().rfind("delete", 0) == 0) names.erase(names.begin());
        ASSERT_GE(names.size(), 4u);
        EXPECT_EQ(names[0], "setScissorOnRenderer");
        EXPECT_EQ(names[2], "clearFrameBuffer");
        EXPECT_FALSE(recording::callsTo("bindRenderTextureFrameBufferInRenderer").empty());
        EXPECT_FALSE(recording::callsTo("unbindRenderTextureFrameBufferInRenderer").empty());
        EXPECT_FALSE(recording::callsTo("sendSkeletonToShaderInRenderer").empty());
    }
    g.altitudeScore = 7;
    g.multiplier = 3;
    g.bestScore = 5;
    g.state = kStatePaused;
    g.waterAltitude = g.playerPosition.x - 10;
    g.render();
    EXPECT_EQ(g.bestScore, 5u);  // paused with Escape: the game is not over
    g.state = kStateCaught;
    g.render();
    EXPECT_EQ(g.bestScore, 21u);

    // Half a step into the next one, the boat is drawn half a step ahead along its motion.
    g.state = kStatePlaying;
    g.playerPosition = Vector3(3, 4, 0.03f);
    g.speed = 0.4f;
    g.heading = 0;
    g.velocity = Vector3(0, 0.1f, 0);
    g.stepAccumulator = 0.008f;
    g.render();
    EXPECT_FLOAT_EQ(g.boat.transform.position.x, 3.2f);
    EXPECT_FLOAT_EQ(g.boat.transform.position.y, 4.05f);
    g.ui.resetTextSlots();
}

// A level of one piece at the origin whose single collision cell holds the given boxes, each a
// hull of six inward faces with their vertex rings, and one scenery entry; nothing recycles
// while the boat stays near the origin.
class BoxLevel {
public:
    explicit BoxLevel(std::initializer_list<Aabb> boxes) {
        const uint32_t count = uint32_t(boxes.size());
        constexpr uint32_t kArrays = 6 * 12 + 6 * 12 + 6 * 4 + 24 * 12;
        const uint32_t entities = sizeof(LevelData), scenery = entities + sizeof(LevelEntity);
        const uint32_t successors = scenery + sizeof(LevelEntity), successorTypes = successors + 8;
        const uint32_t types = successorTypes + 4, cellHulls = types + sizeof(EntityType);
        const uint32_t cellCounts = cellHulls + 4, hulls = cellCounts + 4, arrays = hulls + 44 * count;
        words.assign((arrays + kArrays * count) / 4, 0);
        LevelData& level = at<LevelData>(0);
        level.entityCount = level.sceneryCount = 1;
        link(level.entities, entities);
        link(level.scenery, scenery);
        link(level.successors, successors);
        link(level.entityTypes, types);
        at<SuccessorList>(successors).count = 1;
        link(at<SuccessorList>(successors).types, successorTypes);
        EntityType& type = at<EntityType>(types);
        type.length = 100;
        type.gridSize[0] = type.gridSize[1] = type.gridSize[2] = 1;
        link(type.cellHulls, cellHulls);
        link(type.cellHullCounts, cellCounts);
        link(at<int32_t>(cellHulls), hulls);
        at<uint32_t>(cellCounts) = count;
        uint32_t h = 0;
        for (const Aabb& box : boxes) {
            ConvexHull& hull = at<ConvexHull>(hulls + 44 * h);
            const uint32_t normals = arrays + kArrays * h, points = normals + 72, ends = points + 72,
                           vertices = ends + 24;
            hull.bounds = box;
            hull.planeCount = 6;
            link(hull.normalsOffset, normals);
            link(hull.pointsOffset, points);
            link(hull.faceEndsOffset, ends);
            link(hull.verticesOffset, vertices);
            for (uint32_t f = 0; f < 6; f++) {
                const uint32_t axis = f / 2;
                const bool low = f % 2 == 0;  // the face on the box's min side looks toward +axis
                float n[3] = {0, 0, 0};
                n[axis] = low ? 1.0f : -1.0f;
                const float plane = low ? (&box.min.x)[axis] : (&box.max.x)[axis];
                at<Vector3>(normals + 12 * f) = Vector3(n[0], n[1], n[2]);
                at<uint32_t>(ends + 4 * f) = 4 * (f + 1);
                const uint32_t u = (axis + 1) % 3, v = (axis + 2) % 3;
                const int corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                for (uint32_t k = 0; k < 4; k++) {
                    float c[3];
                    c[axis] = plane;
                    c[u] = corners[k][0] ? (&box.max.x)[u] : (&box.min.x)[u];
                    c[v] = corners[k][1] ? (&box.max.x)[v] : (&box.min.x)[v];
                    at<Vector3>(vertices + 12 * (4 * f + k)) = Vector3(c[0], c[1], c[2]);
                    if (k == 0) at<Vector3>(points + 12 * f) = Vector3(c[0], c[1], c[2]);
                }
            }
            h++;
        }
    }
    uint8_t* block() { return reinterpret_cast<uint8_t*>(words.data()); }

private:
    std::vector<uint32_t> words;

    template <typename T>
    T& at(uint32_t offset) {
        return *reinterpret_cast<T*>(block() + offset);
    }
    void link(int32_t& reference, uint32_t target) {
        reference = int32_t(target) - int32_t(reinterpret_cast<uint8_t*>(&reference) - block());
    }
};

// The game plays on a level of boxes for the length of a test, then on its own again.
class OnBoxLevel {
public:
    OnBoxLevel(Game& g, BoxLevel& boxes) : game(g), saved(g.level) { g.level = boxes.block(); }
    ~OnBoxLevel() { game.level = saved; }

private:
    Game& game;
    uint8_t* saved;
};

// A hit ends the step where it began, with speed and heading 0 and half the speed as velocity,
// reflected about the contacts' summed normal. Along the bank the step from box A to box B is
// a corner: the slide along A's face runs into B's edge, and the boat, bouncing off both, drifts
// on along the bank, away from it, instead of being sent back into it and held there.
TEST(Update, TheBoatBouncesOffTheBankAndOutOfItsCorners) {
    BoxLevel boxes({Aabb{{-5, 0, -1}, {1, 1, 1}}, Aabb{{1, -0.15f, -1}, {5, 1, 1}}});
    struct Row {
        const char* what;
        float x;
        Vector3 velocity;
    } rows[] = {
        // (cos 30, sin 30) reflected about (0, 1), times 0.2.
        {"the face of A", -2, {0.1732051f, -0.1f, 0}},
        // Reflected about the sum of (0, 1) and B's edge normal (0.71414, 0.7).
        {"A's face, then B's edge", 0.6f, {0.0498297f, -0.1936941f, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Game& g = fresh(kStatePlaying);
        OnBoxLevel on(g, boxes);
        g.waterAltitude = -1000;
        const Vector3 start(row.x, -0.22f, 0.03f);
        g.playerPosition = start;
        g.speed = 0.4f;
        g.heading = 33;  // straightened to 30 before the move: toward the bank
        g.fixedStep();
        EXPECT_EQ(g.playerPosition.x, start.x);
        EXPECT_EQ(g.playerPosition.y, start.y);
        EXPECT_EQ(g.speed, 0);
        EXPECT_EQ(g.heading, 0);
        EXPECT_NEAR(g.velocity.x, row.velocity.x, 1e-4f);
        EXPECT_NEAR(g.velocity.y, row.velocity.y, 1e-4f);
        EXPECT_EQ(g.velocity.z, 0);

        // Left alone, the boat drifts on along the bank and away from it.
        steps(g, 10);
        EXPECT_GT(g.playerPosition.x, start.x + 0.2f);
        EXPECT_LT(g.playerPosition.y, start.y - 0.5f);
    }
}

// A person who sees only what the camera shows, reacting 0.3 s late at three quarters of the
// top speed or 0.26 s late at the top speed, passes 500 units of the generated river without
// touching anything, whatever the random pieces.
TEST(Playthrough, AScriptedPlayerPasses500UnitsWithoutAHit) {
    ASSERT_NE(game().level, nullptr);
    const struct {
        float cruise;
        int reactionSteps;
    } players[] = {{0.3f, 19}, {0.4f, 16}};
    for (const auto& style : players) {
        for (uint16_t seed = 1; seed <= 12; seed++) {
            Game& g = playthrough::freshRiver(seed);
            playthrough::Player player{style.cruise, style.reactionSteps, {}, 0};
            const playthrough::Run run =
                playthrough::play(g, 6000, 500, [&](Game& game) { return player.decide(game); });
            std::printf(
                "playthrough at speed %.2f, reacting after %d ms, seed %u: x %.0f in %.1f s, %d hits, %u "
                "crowds, water at least %.1f behind\n",
                double(style.cruise), style.reactionSteps * 16, unsigned(seed), double(run.furthestX),
                double(float(run.steps) * kFixedStep), run.hits, run.crowds, double(run.closestWater));
            EXPECT_GE(g.playerPosition.x, 500.0f) << "seed " << seed << ", speed " << style.cruise;
            EXPECT_EQ(run.hits, 0) << "seed " << seed << ", speed " << style.cruise << ", first hit at x "
                                   << run.firstHitX;
        }
    }
}

// Every river piece a game can lay, with every crocodile slot taken (as from a score of 2970
// on), leaves at each point along it a corridor at least 3 wide between what stops the boat:
// fifteen times the collision sphere's width.
TEST(Playthrough, EveryPieceKeepsAWideCorridorWithEveryCrocodileInPlace) {
    Game& g = game();
    ASSERT_NE(g.level, nullptr);
    LevelData& level = *g.levelData();
    // The types a new game lays and all that can follow them.
    std::vector<uint32_t> types = {0, 7, 8, 9};
    for (size_t i = 0; i < types.size(); i++) {
        for (uint32_t k = 0; k < level.successorList(types[i])->count; k++) {
            const uint32_t next = level.successor(types[i], k);
            if (std::find(types.begin(), types.end(), next) == types.end()) types.push_back(next);
        }
    }
    for (uint32_t t : types) {
        const EntityType& type = *level.type(t);
        std::vector<playthrough::Box> boxes;
        for (uint32_t cell = 0; cell < type.cellCount(); cell++) {
            for (uint32_t h = 0; h < type.hullCount(cell); h++) {
                const Aabb& b = type.cellHull(cell, h)->bounds;
                boxes.push_back({b.min.x, b.max.x, b.min.y, b.max.y});
            }
        }
        for (uint32_t s = 0; s < type.barrierSlotCount; s++) {
            const Vector3& b = *type.barrierSlot(s);
            boxes.push_back({b.x - 2.5f, b.x + 1, b.y - 0.1f, b.y + 0.5f});
        }
        float narrowest = 1e9f;
        for (float x = 0; x <= type.length; x += 0.05f) {
            std::vector<std::pair<float, float>> blocked;
            for (const playthrough::Box& b : boxes) {
                if (b.x0 <= x && x <= b.x1) blocked.push_back({b.y0, b.y1});
            }
            std::sort(blocked.begin(), blocked.end());
            float widest = 0, reach = -1e9f;
            for (const auto& [y0, y1] : blocked) {
                if (reach > -1e9f) widest = std::max(widest, y0 - reach);
                reach = std::max(reach, y1);
            }
            narrowest = std::min(narrowest, widest);
        }
        EXPECT_GE(narrowest, 3.0f) << "type " << t;
    }
    EXPECT_GE(types.size(), 8u);
}

// The two ends of skill: with no input the water catches the boat within its first seconds with
// nothing scored; holding Right alone runs the boat into the first obstacle, after an opening
// stretch with none, and the water catches it there.
TEST(Playthrough, IdleIsCaughtAtOnceAndFullSpeedAtTheFirstObstacle) {
    ASSERT_NE(game().level, nullptr);
    for (uint16_t seed = 1; seed <= 4; seed++) {
        Game& idle = playthrough::freshRiver(seed);
        const playthrough::Run still = playthrough::play(idle, 2000, 1e9f, [](Game&) { return InputAxis{0, 0}; });
        EXPECT_EQ(idle.state, kStateCaught) << "seed " << seed;
        EXPECT_LE(float(still.steps) * kFixedStep, 3.0f) << "seed " << seed;
        EXPECT_EQ(idle.altitudeScore, 0u) << "seed " << seed;

        Game& rushed = playthrough::freshRiver(seed);
        // The opening stretch: nothing in the water (between the banks, y 0 to 8) before x 60.
        float firstInWater = 1e9f;
        const playthrough::Run rush = playthrough::play(rushed, 4000, 1e9f, [&](Game& game) {
            for (const playthrough::Box& b : playthrough::obstacles(game)) {
                if (b.y1 > 0.05f && b.y0 < 7.95f) firstInWater = std::min(firstInWater, b.x0);
            }
            return InputAxis{1, 0};
        });
        EXPECT_GE(firstInWater, 60.0f) << "seed " << seed << ": an obstacle in the opening stretch";
        EXPECT_EQ(rushed.state, kStateCaught) << "seed " << seed;
        EXPECT_GE(rush.hits, 1) << "seed " << seed;
        EXPECT_GE(rush.firstHitX, 60.0f) << "seed " << seed << ": an obstacle in the opening stretch";
        EXPECT_LE(rush.furthestX, rush.firstHitX + 0.5f) << "seed " << seed << ": got past the first obstacle";
        std::printf("holding Right, seed %u: first hit at x %.1f, caught after %.1f s with score %llu\n",
                    unsigned(seed), double(rush.firstHitX), double(float(rush.steps) * kFixedStep),
                    (unsigned long long)rushed.altitudeScore);
    }
}

// A frame far longer than a step (a slow machine, a costly level) runs a bounded number of steps
// and drops the rest, so that the next frame comes soon and runs as usual.
TEST(UpdateStepCap, ALongFrameRunsAtMostTheCapAndTheNextFrameAsUsual) {
    for (const float dt : {1.0f, 3600.0f}) {
        Game& g = fresh(kStatePlaying);
        keys.right = true;
        g.updateWith(dt, pollKeys);
        EXPECT_FLOAT_EQ(g.speed, kMaxStepsPerFrame * 0.004f) << dt;
        EXPECT_LE(g.stepAccumulator, kFixedStep) << dt;
        g.updateWith(0.017f, pollKeys);
        EXPECT_FLOAT_EQ(g.speed, (kMaxStepsPerFrame + 1) * 0.004f) << dt;
    }
    keys = Keys{};
}

}  // namespace
