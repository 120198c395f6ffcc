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
    } cases[] = {{u"fr-BE", 1}, {u"fr-FR", 1}, {u"fr-CA", 1}, {u"FR-fr", 0},
                 {u"en-US", 0}, {u"de-DE", 0}, {u"fi-FI", 0}, {u"", 0}};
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
        // A file of its own: the tests run side by side, and another one writes "zz".
        writeFixture("data/Ombrin/zy", bytes);
        g.resize(1280, 720);
        g.font.pending.count = 0;
        g.loadLocalisation(uint16_t('z' | 'y' << 8));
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

// A key or a click that goes down and up between two updates, as on a slow machine, still
// reaches the game.
TEST(Update, TapsShorterThanAFrameReachTheGame) {
    Game& g = fresh(kStatePlaying);
    for (uint32_t expected : {kStatePaused, kStatePlaying}) {
        keyMessage(0x1B, true, 0);
        keyMessage(0x1B, false, 0);
        g.updateWith(0.016f, pollKeys);
        EXPECT_EQ(g.state, expected);
        g.updateWith(0.016f, pollKeys);
        EXPECT_EQ(g.state, expected);
    }

    Game& intro = fresh(kStateIntro);
    intro.resize(1280, 720);
    inputState.mouseX = 600;
    inputState.mouseY = 330;
    intro.updateWith(0.016f, pollKeys);  // hover
    mouseButtonMessage(kMouseLeft, true);
    mouseButtonMessage(kMouseLeft, false);
    intro.updateWith(0.016f, pollKeys);  // the press
    intro.updateWith(0.016f, pollKeys);  // the release: a click on "Play"
    EXPECT_EQ(intro.state, kStateTitle);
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
// while the boat stays near the origin. The piece's type may offer barrier slots and one pickup
// placement for a recycled piece to draw from.
class BoxLevel {
public:
    explicit BoxLevel(std::initializer_list<Aabb> boxes, std::initializer_list<Vector3> barrierSlots = {},
                      const PickupPlacement* placement = nullptr) {
        const uint32_t count = uint32_t(boxes.size());
        constexpr uint32_t kArrays = 6 * 12 + 6 * 12 + 6 * 4 + 24 * 12;
        const uint32_t entities = sizeof(LevelData), scenery = entities + sizeof(LevelEntity);
        const uint32_t successors = scenery + sizeof(LevelEntity), successorTypes = successors + 8;
        const uint32_t types = successorTypes + 4, cellHulls = types + sizeof(EntityType);
        const uint32_t cellCounts = cellHulls + 4, hulls = cellCounts + 4, arrays = hulls + 44 * count;
        const uint32_t slots = arrays + kArrays * count, placements = slots + 12 * uint32_t(barrierSlots.size());
        words.assign((placements + sizeof(PickupPlacement)) / 4, 0);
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
        type.barrierSlotCount = uint32_t(barrierSlots.size());
        link(type.barrierSlots, slots);
        for (uint32_t s = 0; s < type.barrierSlotCount; s++) at<Vector3>(slots + 12 * s) = barrierSlots.begin()[s];
        type.placementCount = placement ? 1 : 0;
        link(type.placements, placements);
        if (placement) at<PickupPlacement>(placements) = *placement;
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

// ---- the game's rules at the numbers that bound them ----

// A vector as something to compare exactly and print.
std::tuple<float, float, float> xyz(const Vector3& v) {
    return {v.x, v.y, v.z};
}

float justAbove(float v) {
    return std::nextafter(v, 1e30f);
}
float justBelow(float v) {
    return std::nextafter(v, -1e30f);
}

// One draw of a frame: the shader it went through, the texture at slot 0, the model matrix and
// the sprite uniforms last sent.
struct Drawn {
    Shader* shader;
    int64_t texture;
    std::vector<float> model, origin, rotation;

    Vector3 position() const { return Vector3(model[12], model[13], model[14]); }
};

std::vector<Drawn> recordedDraws() {
    std::vector<Drawn> draws;
    Drawn next{nullptr, -1, {}, {}, {}};
    for (const recording::Call& c : recording::calls()) {
        if (c.function == "bindTextureInRenderer" && c.arg("slot") == 0) next.texture = c.arg("id");
        if (c.function == "sendMatrix4x4ToShaderInRenderer" && c.text == "modelMat") next.model = c.floats;
        if (c.function == "sendMatrix4x4ToShaderInRenderer" && c.text == "rotMat") next.rotation = c.floats;
        if (c.function == "sendVector3DToShaderInRenderer" && c.text == "origin") next.origin = c.floats;
        if (c.function == "drawIndexedInRenderer") {
            next.shader = c.shader;
            draws.push_back(next);
        }
    }
    return draws;
}

// The floats of the last uniform of that name sent while the shader was bound.
std::vector<float> lastSent(const Shader* shader, const char* name) {
    const Shader* bound = nullptr;
    std::vector<float> value;
    for (const recording::Call& c : recording::calls()) {
        if (c.function == "bindShaderInRenderer") bound = c.shader;
        if (bound == shader && c.text == name && c.function.rfind("send", 0) == 0) value = c.floats;
    }
    return value;
}

std::vector<Drawn> drawsWithTexture(const Texture& texture) {
    std::vector<Drawn> found;
    for (const Drawn& d : recordedDraws()) {
        if (d.texture == int64_t(texture.id)) found.push_back(d);
    }
    return found;
}

// Where a drawn sprite's -z axis points: the direction it faces.
Vector3 facing(const Drawn& d) {
    return normalized(Vector3(-d.model[8], -d.model[9], -d.model[10]));
}

// Where a drawn sprite stands: the model's translation plus its turned and scaled pivot.
Vector3 standsAt(const Drawn& d, const Vector3& pivot) {
    return d.position() + Vector3(d.model[0], d.model[1], d.model[2]) * pivot.x +
           Vector3(d.model[4], d.model[5], d.model[6]) * pivot.y +
           Vector3(d.model[8], d.model[9], d.model[10]) * pivot.z;
}

// A drawn model's turned and scaled axis k, turned further by angle degrees about world y.
Vector3 axisTurnedAboutY(const Drawn& d, int k, float angle) {
    Quaternion turn;
    Quaternion::fromAxisAngle(turn, Vector3(0, 1, 0), angle);
    Vector3 v(d.model[4 * k], d.model[4 * k + 1], d.model[4 * k + 2]);
    Quaternion::rotate(turn, v);
    return v;
}

void expectNear(const Vector3& actual, const Vector3& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

// A generator state whose next draws, taken mod 100, are the given values (-1: any value).
GameRandom stateDrawing(std::initializer_list<int> residues) {
    for (uint32_t s1 = 1; s1 < 256; s1++) {
        for (uint32_t s0 = 0; s0 < 0x10000; s0++) {
            GameRandom candidate{uint16_t(s0), uint16_t(s1)}, r = candidate;
            bool matches = true;
            for (int residue : residues) {
                const uint32_t drawn = GameRandom::next(r) % 100;
                matches = matches && (residue < 0 || drawn == uint32_t(residue));
            }
            if (matches) return candidate;
        }
    }
    ADD_FAILURE() << "no generator state draws the residues";
    return GameRandom{0, 0};
}

// The water catches the boat once it is more than 2.5 ahead of the boat's x: the step, the pause
// key, the paused ending, the camera, the final score and the waving hands all draw the line
// there, with 2.5 itself still free.
TEST(Update, TheWaterCatchesTheBoatOnlyMoreThan2Point5Ahead) {
    struct Site {
        const char* name;
        bool (*caught)(Game& g, float ahead);
    };
    const Site sites[] = {
        {"a playing step",
         [](Game& g, float ahead) {
             // The water rises by exactly 0.125 onto the line or past it.
             g.waterRiseRate = 0.125f;
             g.waterAltitude = ahead - 0.125f;
             g.fixedStep();
             return g.state == kStateCaught;
         }},
        {"Escape on the pause screen",
         [](Game& g, float ahead) {
             g.state = kStatePaused;
             g.waterAltitude = ahead;
             keys.escape = true;
             g.updateWith(0.001f, pollKeys);
             return g.state == kStateCaught;
         }},
        {"a frame on the pause screen",
         [](Game& g, float ahead) {
             g.state = kStatePaused;
             g.fieldOfView = 45;
             g.waterAltitude = ahead;
             g.cameraEye = Vector3(0, 0, 0);
             g.updateWith(0.001f, pollKeys);
             return g.cameraEye.z != 0;
         }},
        {"the camera",
         [](Game& g, float ahead) {
             g.fieldOfView = 45;
             g.waterAltitude = ahead;
             g.updateCamera(&g.playerPosition);
             return g.cameraEye.z < 11;
         }},
        {"the score line on the pause screen",
         [](Game& g, float ahead) {
             g.resize(1280, 720);
             g.state = kStatePaused;
             g.altitudeScore = 4;
             g.multiplier = 5;
             g.bestScore = 0;
             g.waterAltitude = ahead;
             g.render();
             g.ui.resetTextSlots();
             return g.bestScore == 20;
         }},
        {"the hands in the water",
         [](Game& g, float ahead) {
             g.resize(1280, 720);
             g.fieldOfView = 45;
             g.waterAltitude = ahead;
             recording::reset();
             g.render();
             g.ui.resetTextSlots();
             return !drawsWithTexture(g.leftHandTexture1).empty();
         }},
    };
    for (const Site& site : sites) {
        for (const float ahead : {2.5f, justAbove(2.5f)}) {
            Game& g = fresh(kStatePlaying);
            ASSERT_EQ(g.playerPosition.x, 0.0f);
            EXPECT_EQ(site.caught(g, ahead), ahead > 2.5f) << site.name << ", water " << ahead << " ahead";
        }
    }
}

// A new game lays both chains from x -20 a type-0 length apart: river pieces of type 0 with the
// start pieces 8, 7 and 9 fourth to sixth, nothing on them; banks alternating 13 and 14.
TEST(Update, ANewGameLaysTheStartPiecesAndTheBanksInTurn) {
    Game& g = fresh(kStatePlaying);
    LevelData& level = *g.levelData();
    ASSERT_GE(level.entityCount, 8u);
    for (uint32_t i = 0; i < level.entityCount; i++) {
        level.entity(i)->type = 2;
        level.entity(i)->barrierCount = 3;
        level.entity(i)->pickupCount = 9;
        level.sceneryEntry(i)->type = 2;
    }
    g.newGame(kStatePlaying);
    const uint32_t river[8] = {0, 0, 0, 8, 7, 9, 0, 0}, banks[8] = {13, 14, 13, 14, 13, 14, 13, 14};
    const float length = level.type(0)->length;
    float x = -20;
    for (uint32_t i = 0; i < level.entityCount; i++) {
        const LevelEntity& piece = *level.entity(i);
        const LevelEntity& bank = *level.sceneryEntry(i);
        EXPECT_EQ(xyz(piece.position), xyz(Vector3(x, -3, 0))) << "piece " << i;
        EXPECT_EQ(xyz(bank.position), xyz(Vector3(x, 17, 0))) << "bank " << i;
        EXPECT_EQ(piece.type, i < 8 ? river[i] : 0u) << "piece " << i;
        EXPECT_EQ(bank.type, banks[i % 8]) << "bank " << i;
        EXPECT_EQ(piece.barrierCount, 0u);
        EXPECT_EQ(piece.pickupCount, 0u);
        x += length;
    }
}

// A piece exactly 40 behind the boat stays; just more than 40 behind, the river piece moves to
// the front of the river, one length of the front piece's type ahead of it, with a type that may
// follow it, and the bank moves ahead by the bank count times its front bank's length.
TEST(Update, PiecesMoreThan40BehindTheBoatMoveToTheFront) {
    for (const bool beyond : {false, true}) {
        Game& g = fresh(kStatePlaying);
        LevelData& level = *g.levelData();
        const uint32_t n = level.entityCount;
        // Front pieces of another length than the ones moved.
        level.entity(n - 1)->type = level.sceneryEntry(n - 1)->type = 4;
        ASSERT_NE(level.type(4)->length, level.type(0)->length);
        const LevelEntity front = *level.entity(n - 1), frontBank = *level.sceneryEntry(n - 1);
        ASSERT_EQ(level.entity(0)->position.x, -20.0f);
        g.playerPosition.x = beyond ? justAbove(20) : 20;
        g.recycleEntities();
        const LevelEntity& piece = *level.entity(0);
        const LevelEntity& bank = *level.sceneryEntry(0);
        if (!beyond) {
            EXPECT_EQ(piece.position.x, -20.0f);
            EXPECT_EQ(bank.position.x, -20.0f);
            continue;
        }
        EXPECT_FLOAT_EQ(piece.position.x, front.position.x + level.type(front.type)->length);
        EXPECT_FLOAT_EQ(bank.position.x, -20 + float(level.sceneryCount) * level.type(frontBank.type)->length);
        for (const auto& [moved, ahead] : {std::pair{&piece, &front}, std::pair{&bank, &frontBank}}) {
            const SuccessorList& next = *level.successorList(ahead->type);
            bool follows = false;
            for (uint32_t k = 0; k < next.count; k++)
                follows = follows || level.successor(ahead->type, k) == moved->type;
            EXPECT_TRUE(follows) << "type " << moved->type << " after " << ahead->type;
        }
        // The next piece is not more than 40 behind: it stays.
        EXPECT_EQ(level.entity(1)->position.x, -20 + level.type(0)->length);
    }
}

// A crocodile at B stops the boat whose new position lies in [B.x - 2.5, B.x + 1) along the river
// and [B.y - 0.1, B.y + 0.5) across it: the boat loses its speed and heading, drifts back at a
// third of its speed, and stands before the box, or where the step began when that was inside.
TEST(Update, ACrocodileStopsTheBoatInsideItsBoxOnly) {
    const Vector3 crocodile(10, 4, 0.03f);
    const float nearSide = crocodile.y - 0.1f;
    const struct Row {
        const char* where;
        float x, y;
        bool stopped;
    } rows[] = {
        {"on the back edge", 7.5f, 4, true},     {"short of the back edge", justBelow(7.5f), 4, false},
        {"on the front edge", 11, 4, false},     {"short of the front edge", justBelow(11), 4, true},
        {"on the near side", 9, nearSide, true}, {"short of the near side", 9, justBelow(nearSide), false},
        {"on the far side", 9, 4.5f, false},     {"short of the far side", 9, justBelow(4.5f), true},
    };
    constexpr float kSpeed = 0.25f;
    // One step from start at the heading, the crocodile on open water.
    const auto stepFrom = [&](const Vector3& start, float heading) -> Game& {
        BoxLevel water({});
        Game& g = fresh(kStatePlaying);
        OnBoxLevel on(g, water);
        LevelEntity& piece = *g.levelData()->entity(0);
        piece.barrierCount = 1;
        piece.barriers[0] = crocodile;
        g.waterAltitude = -1000;
        g.speed = kSpeed;
        g.heading = heading;
        g.playerPosition = start;
        g.fixedStep();
        return g;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.where);
        const Vector3 start(row.x - kSpeed, row.y, 0.03f);
        Game& g = stepFrom(start, 0);
        if (!row.stopped) {
            EXPECT_EQ(g.speed, kSpeed);
            EXPECT_EQ(xyz(g.playerPosition), xyz(Vector3(row.x, row.y, 0.03f)));
            continue;
        }
        EXPECT_EQ(g.speed, 0);
        EXPECT_EQ(g.heading, 0);
        EXPECT_EQ(xyz(g.velocity), xyz(Vector3(-kSpeed / 3, 0, 0)));
        EXPECT_EQ(xyz(g.playerPosition), xyz(start.x > 7.5f ? start : Vector3(7.5f, row.y, 0.03f)));
    }

    // Turning in over the back edge: the boat stands on the edge where its step took it across.
    Game& g = stepFrom(Vector3(7.4f, 4, 0.03f), 33);  // 30 after straightening
    EXPECT_EQ(g.speed, 0);
    EXPECT_EQ(g.playerPosition.x, 7.5f);
    EXPECT_NEAR(g.playerPosition.y, 4 + kSpeed / 2, 1e-5f);
}

// A drift (the velocity a bounce or a crocodile leaves) moves the boat whole, then loses 5 % a
// step, and stops once its squared length falls below 0.0005.
TEST(Update, DriftLosesFivePercentAStepAndStopsBelowItsThreshold) {
    const struct Row {
        Vector3 drift;
        bool kept;
    } rows[] = {
        {{0.1f, 0, 0}, true},
        {{0.02358f, 0, 0}, true},         // 0.0224 after the step: squared 0.000502
        {{0.02347f, 0, 0}, false},        // 0.0223 after the step: squared 0.000497
        {{0.0167f, -0.0167f, 0}, true},   // squared 0.000503 after the step
        {{0.0166f, -0.0166f, 0}, false},  // squared 0.000497 after the step
    };
    for (const Row& row : rows) {
        BoxLevel water({});
        Game& g = fresh(kStatePlaying);
        OnBoxLevel on(g, water);
        g.waterAltitude = -1000;
        const Vector3 start(1, 4, 0.03f);
        g.playerPosition = start;
        g.velocity = row.drift;
        g.fixedStep();
        EXPECT_EQ(xyz(g.playerPosition), xyz(start + row.drift)) << row.drift.x;
        EXPECT_EQ(xyz(g.velocity), xyz(row.kept ? row.drift * 0.95f : Vector3(0, 0, 0))) << row.drift.x;
    }
}

// A wall behind a reversing boat sends it forward, one ahead sends it back: the bounce carries
// half the speed's size away from the wall, and the boat drifts clear of it.
TEST(Update, ABoatBouncesAwayFromAWallAheadOrBehind) {
    const struct Row {
        const char* what;
        Aabb wall;
        float x, speed, drift;
    } rows[] = {
        {"reversing", {{-5, 2, -1}, {-1, 6, 1}}, -0.85f, -0.1f, 0.05f},
        {"going ahead", {{1, 2, -1}, {5, 6, 1}}, 0.85f, 0.1f, -0.05f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        BoxLevel boxes({row.wall});
        Game& g = fresh(kStatePlaying);
        OnBoxLevel on(g, boxes);
        g.waterAltitude = -1000;
        const Vector3 start(row.x, 4, 0.03f);
        g.playerPosition = start;
        g.speed = row.speed;
        g.fixedStep();
        EXPECT_EQ(xyz(g.playerPosition), xyz(start));
        EXPECT_EQ(g.speed, 0);
        EXPECT_NEAR(g.velocity.x, row.drift, 1e-6f);
        EXPECT_EQ(g.velocity.y, 0);
        // Five steps of a drift losing 5 % a step carry the boat 4.5 first steps away.
        steps(g, 5);
        EXPECT_GT((g.playerPosition.x - start.x) / row.drift, 4.5f);
    }
}

// The collision sphere has radius 0.1 and rides 0.1 above the boat (at z 0.13): a beam reaching
// down to z 0.21 or a ledge up to z 0.05 stops the boat, one at 0.24 or 0.02 lets it pass.
TEST(Update, TheCollisionSphereRidesATenthAboveTheBoat) {
    const struct Row {
        float bottom, top;
        bool hit;
    } rows[] = {{0.21f, 1, true}, {0.24f, 1, false}, {-1, 0.05f, true}, {-1, 0.02f, false}};
    for (const Row& row : rows) {
        BoxLevel boxes({Aabb{{1, 2, row.bottom}, {5, 6, row.top}}});
        Game& g = fresh(kStatePlaying);
        OnBoxLevel on(g, boxes);
        g.waterAltitude = -1000;
        const Vector3 start(0.85f, 4, 0.03f);
        g.playerPosition = start;
        g.speed = 0.4f;
        g.fixedStep();
        EXPECT_EQ(g.speed, row.hit ? 0.0f : 0.4f) << "an obstacle from z " << row.bottom << " to " << row.top;
        EXPECT_EQ(g.playerPosition.x, row.hit ? start.x : start.x + 0.4f) << row.bottom << " to " << row.top;
    }
}

// Squeezed between a wall above and the edge of one ahead below, the two contacts face each
// other: their summed normal points back the way the boat came, and so does the bounce.
TEST(Update, ABoatBouncesBackFromTwoOpposingContacts) {
    BoxLevel boxes({Aabb{{-5, 0, -1}, {5, 1, 1}}, Aabb{{1, -2, -1}, {5, -0.2f, 1}}});
    Game& g = fresh(kStatePlaying);
    OnBoxLevel on(g, boxes);
    g.waterAltitude = -1000;
    const Vector3 start(0.6f, -0.15f, 0.03f);
    g.playerPosition = start;
    g.speed = 0.4f;
    g.heading = 33;  // 30 after straightening
    g.fixedStep();
    EXPECT_EQ(xyz(g.playerPosition), xyz(start));
    EXPECT_EQ(g.speed, 0);
    EXPECT_NEAR(g.velocity.x, -0.1732051f, 1e-4f);
    EXPECT_NEAR(g.velocity.y, -0.1f, 1e-4f);
    EXPECT_EQ(g.velocity.z, 0);
}

// The heading with Up (+1) or Down (-1) held turns by 3 a step toward the side the boat moves
// to, the other way when reversing, and stops at 40 either side when it crosses it; crossing
// zero speed in either direction mirrors it, touching zero does not.
TEST(Update, TheHeadingTurnsAndStopsAt40AheadAndInReverse) {
    const struct Row {
        float speed, throttle, turn, heading, after;
    } rows[] = {
        {0.1f, 0, 1, 37, 40},
        {0.1f, 0, 1, 38, 40},
        {0.1f, 0, 1, 40, 40},
        {0.1f, 0, 1, 41, 44},     // only crossing 40 stops it
        {0.1f, 0, 0, 183, -180},  // half a turn or more comes round the other way
        {0.1f, 0, 0, -183, 180},
        {0.1f, 0, -1, -38, -40},
        {0, 0, 1, 39, 40},
        {-0.05f, 0, 1, -37, -40},
        {-0.05f, 0, 1, -38, -40},
        {-0.05f, 0, 1, 10, 7},
        {-0.05f, 0, -1, 38, 40},
        {-0.05f, 0, -1, -10, -7},
        // Reversing through zero: negated, then straightened by 3.
        {0.002f, -1, 0, 12, -9},
        {-0.002f, 1, 0, 12, -9},
        {0, -1, 0, 12, 9},
        {0, 1, 0, 12, 9},
        {0.004f, -1, 0, 12, 9},
    };
    for (const Row& row : rows) {
        BoxLevel water({});
        Game& g = fresh(kStatePlaying);
        OnBoxLevel on(g, water);
        g.waterAltitude = -1000;
        g.playerPosition = Vector3(5, 4, 0.03f);
        g.speed = row.speed;
        g.heading = row.heading;
        inputState.axes[2] = InputAxis{row.throttle, row.turn};
        steps(g, 1);
        EXPECT_FLOAT_EQ(g.heading, row.after) << "speed " << row.speed << ", throttle " << row.throttle << ", turn "
                                              << row.turn << ", from " << row.heading;
    }
}

// Holding Escape pauses once for as many frames as it is held, even or odd; after a release the
// next press resumes, however long it is held.
TEST(Update, HoldingEscapeTogglesThePauseOncePerPress) {
    for (int held = 1; held <= 4; held++) {
        Game& g = fresh(kStatePlaying);
        for (const uint32_t expected : {kStatePaused, kStatePlaying}) {
            keys.escape = true;
            for (int frame = 0; frame < held; frame++) g.updateWith(0.001f, pollKeys);
            EXPECT_EQ(g.state, expected) << "held for " << held << " frames";
            keys.escape = false;
            g.updateWith(0.001f, pollKeys);
            EXPECT_EQ(g.state, expected) << "released after " << held << " frames";
        }
    }
}

// The score line shows the final score after the catch, and on the pause screen the catch leads
// to, else the two counters; the best score is the largest final score shown: a lower one later
// keeps it, a game paused before the catch or still running shows none.
TEST(Render, TheScoreLineShowsTheFinalScoreAndTheBestIsKept) {
    Game& g = fresh(kStatePlaying);
    g.resize(1280, 720);
    g.bestScore = 0;
    const struct Row {
        const char* what;
        uint32_t state;
        float waterAhead;
        uint64_t altitude, multiplier, best;
        const char* shown;
    } rows[] = {
        {"caught", kStateCaught, 10, 7, 3, 21, "7 x 3 = 21"},
        {"caught with less", kStateCaught, 10, 2, 3, 21, "2 x 3 = 6"},
        {"paused with the water on the line", kStatePaused, 2.5f, 100, 1, 21, "100 x 1"},
        {"paused after the catch", kStatePaused, 2.6f, 10, 5, 50, "10 x 5 = 50"},
        {"paused after the catch with less", kStatePaused, 40, 4, 4, 50, "4 x 4 = 16"},
        {"playing", kStatePlaying, 0, 100, 100, 50, "100 x 100"},
    };
    const TextStyle line{900, 100, &g.font, {0, 0, 0, 1}, kAlignWrap};
    for (const Row& row : rows) {
        g.state = row.state;
        g.waterAltitude = g.playerPosition.x + row.waterAhead;
        g.altitudeScore = row.altitude;
        g.multiplier = row.multiplier;
        g.render();
        EXPECT_EQ(g.bestScore, row.best) << row.what;
        // The score line is the frame's last text: it lays out as the expected text does there.
        const std::vector<float> shown(g.ui.pageMeshes[0].vertices.begin(), g.ui.pageMeshes[0].vertices.end());
        g.ui.drawText(Vector2{100, 500}, line, "%s", row.shown);
        EXPECT_EQ(shown, std::vector<float>(g.ui.pageMeshes[0].vertices.begin(), g.ui.pageMeshes[0].vertices.end()))
            << row.what << ": not \"" << row.shown << "\"";
    }
    g.ui.resetTextSlots();
}

// A recycled piece takes each barrier slot when a draw mod 100 is at most the altitude score's
// share of 3000 in percent (every slot from 2970 on), and a crowd when a draw mod 100 is above
// 25; the crowd holds 20 people and 44 more for each 3000 of altitude score.
TEST(Update, RecyclingPlacesCrocodilesAndCrowdsAtTheirThresholds) {
    const PickupPlacement placement{{0.5f, 1, 0.25f}, 3, 2, 1};
    const struct Row {
        uint64_t score;
        int slotDraw, crowdDraw;
        uint32_t barriers, people;
    } rows[] = {
        {0, 0, 25, 1, 0},   {0, 1, 26, 0, 20},  {2969, 98, 26, 1, 63}, {2969, 99, 26, 0, 63},  {2970, 99, 99, 1, 63},
        {68, 3, 26, 0, 20}, {69, 2, 26, 1, 21}, {3000, 99, 26, 1, 64}, {6000, 99, 26, 1, 108},
    };
    for (const Row& row : rows) {
        BoxLevel water({}, {Vector3(1, 2, 0)}, &placement);
        Game& g = fresh(kStatePlaying);
        OnBoxLevel on(g, water);
        g.altitudeScore = row.score;
        g.playerPosition.x = 40.5f;  // the piece at 0 is more than 40 behind
        // The draws: the next type (one choice), the slot, the crowd, the placement (one choice).
        g.randomState = stateDrawing({-1, row.slotDraw, row.crowdDraw, -1});
        g.recycleEntities();
        const LevelEntity& piece = *g.levelData()->entity(0);
        const std::string what = "score " + std::to_string(row.score) + ", draws " + std::to_string(row.slotDraw) +
                                 " and " + std::to_string(row.crowdDraw);
        EXPECT_EQ(piece.position.x, 100.0f) << what;
        ASSERT_EQ(piece.barrierCount, row.barriers) << what;
        if (row.barriers) {
            EXPECT_EQ(xyz(piece.barriers[0]), xyz(Vector3(101, 2, 0))) << what;
        }
        EXPECT_EQ(piece.pickupCount, row.people) << what;
        if (row.people) {
            EXPECT_EQ(xyz(piece.crowdOffset), xyz(placement.crowdOffset)) << what;
            EXPECT_EQ(piece.firstTrigger, 3u);
            EXPECT_EQ(piece.triggerCount, 2u);
            EXPECT_EQ(piece.pickupMesh, 1u);
        }
    }
}

// The crowds' phases run at 5 per second and wrap into (-1, 1]: 1 itself stays, anything above
// comes back by 2 as often as needed.
TEST(Update, PhasesRunAtFivePerSecondAndWrapIntoMinusOneToOne) {
    const struct Row {
        float start, dt, after;
    } rows[] = {
        {0.5f, 0.1f, 1.0f},
        {0.5f, 0.125f, -0.875f},
        {0.5f, 0.75f, 0.25f},
        {-1.0f, 0.0625f, -0.6875f},
    };
    for (const Row& row : rows) {
        Game& g = fresh(kStateTitle);
        for (float& phase : g.phases) phase = row.start;
        g.updateWith(row.dt, pollKeys);
        for (const float phase : g.phases) EXPECT_EQ(phase, row.after) << row.start << " + 5 x " << row.dt;
    }
}

// A crowd stands in rows of 15 people 0.2 apart, centred on its offset up to 15 people and from
// there starting 1.5 to the left; each row 0.1 lower and nearer, the second of each pair of rows
// 0.1 to the right from its second person on; every other person a woman, 0.05 nearer.
TEST(Scene, CrowdsStandInStaggeredRowsOfFifteen) {
    struct Member {
        uint32_t i;
        Vector3 at;
    };
    const struct Case {
        uint32_t people;
        std::vector<Member> members;
    } cases[] = {
        {7, {{0, {-0.6f, -0.05f, 0}}, {1, {-0.4f, 0, 0}}, {6, {0.6f, -0.05f, 0}}}},
        {14, {{0, {-1.4f, -0.05f, 0}}}},
        {15, {{0, {-1.5f, 0.05f, 0.1f}}, {14, {1.3f, 0.05f, 0.1f}}}},
        {20,
         {{0, {-1.5f, 0.05f, 0.1f}},
          {1, {-1.3f, 0.1f, 0.1f}},
          {14, {1.3f, 0.05f, 0.1f}},
          {15, {-1.5f, 0, 0}},
          {16, {-1.2f, -0.05f, 0}},
          {19, {-0.6f, 0, 0}}}},
        {31, {{15, {-1.5f, 0.1f, 0.1f}}, {29, {1.4f, 0.1f, 0.1f}}, {30, {-1.5f, -0.05f, 0}}}},
    };
    for (const Case& c : cases) {
        Game& g = fresh(kStatePlaying);
        g.updateCamera(&g.playerPosition);
        for (float& phase : g.phases) phase = 1;  // standing still
        LevelEntity& piece = *g.levelData()->entity(2);
        piece.pickupCount = c.people;
        piece.crowdOffset = Vector3(0.5f, 1, 0.25f);
        piece.pickupMesh = 0;
        recording::reset();
        g.renderScene(&g.sceneCamera, &g.projectedSpriteShader, false, &g.cameraEye);
        std::vector<Drawn> crowd;
        for (const Drawn& d : recordedDraws()) {
            if (d.shader == &g.skinnedShader) crowd.push_back(d);
        }
        ASSERT_EQ(crowd.size(), c.people);
        const Vector3 base = piece.position + g.person.transform.position + piece.crowdOffset;
        for (const Member& m : c.members) {
            const Drawn& d = crowd[m.i];
            const std::string what = std::to_string(c.people) + " people, person " + std::to_string(m.i);
            expectNear(d.position() - base, m.at, what);
            EXPECT_EQ(d.texture, int64_t(m.i % 2 == 0 ? g.womanTexture.id : g.manTexture.id)) << what;
        }
        // Everyone faces the eye with a third of the height difference.
        for (const Drawn& d : crowd) {
            const Vector3 toPerson = d.position() - g.cameraEye;
            expectNear(facing(d), normalized(Vector3(0, std::max(toPerson.y, 1.0f), toPerson.z / 3)), "facing");
        }
    }

    // At phase 0 a person sways 0.15 sideways as the eye sees it, across the line from the eye.
    Game& g = fresh(kStatePlaying);
    g.updateCamera(&g.playerPosition);
    g.phases[0] = 0;
    LevelEntity& piece = *g.levelData()->entity(2);
    piece.pickupCount = 1;
    piece.crowdOffset = Vector3(0.5f, 1, 0.25f);
    piece.pickupMesh = 0;
    recording::reset();
    g.renderScene(&g.sceneCamera, &g.projectedSpriteShader, false, &g.cameraEye);
    const std::vector<Drawn> woman = drawsWithTexture(g.womanTexture);
    ASSERT_EQ(woman.size(), 1u);
    const Vector3 standing = piece.position + g.person.transform.position + piece.crowdOffset + Vector3(0, -0.05f, 0);
    const Vector3 d = standing - g.cameraEye;
    expectNear(woman[0].position(), standing + normalized(Vector3(0, -d.z, d.y)) * 0.15f, "swaying");
}

// Sprites turn about x only, their face toward the eye as seen along the river, never below a
// sideways part of 1, crocodiles with a third of their height difference; the boat with all of
// it. In the mirrored pass the crocodiles hang upside down.
TEST(Scene, SpritesTurnAboutXTowardTheEye) {
    Game& g = fresh(kStatePlaying);
    g.updateCamera(&g.playerPosition);
    ASSERT_EQ(xyz(g.cameraEye), xyz(Vector3(0, -6, 11)));
    LevelEntity& piece = *g.levelData()->entity(2);
    piece.barrierCount = 2;
    piece.barriers[0] = Vector3(30, 4, 0);      // 10 beside the eye, 11 below it
    piece.barriers[1] = Vector3(30, -5.5f, 0);  // 0.5 beside it: counted as 1
    const Vector3 crocodiles[2] = {normalized(Vector3(0, 10, -11.0f / 3)), normalized(Vector3(0, 1, -11.0f / 3))};
    for (const bool mirrored : {false, true}) {
        recording::reset();
        g.renderScene(&g.sceneCamera, &g.projectedSpriteShader, mirrored, &g.cameraEye);
        const std::vector<Drawn> drawn = drawsWithTexture(g.floatingCrocodileTexture);
        ASSERT_EQ(drawn.size(), 2u);
        for (int k = 0; k < 2; k++) {
            expectNear(facing(drawn[k]), mirrored ? Vector3(0, 0, 1) : crocodiles[k],
                       std::string(mirrored ? "mirrored " : "") + "crocodile " + std::to_string(k));
        }
        if (mirrored) continue;
        const std::vector<Drawn> boat = drawsWithTexture(g.boatTexture);
        ASSERT_EQ(boat.size(), 1u);
        const Vector3 p = g.boat.transform.position;
        expectNear(facing(boat[0]), normalized(Vector3(0, p.y + 6, p.z - 11)), "boat");
    }
}

// Once the water has caught the boat, the camera closes in as the field of view narrows from 50
// to 40: along a smoothstep the eye goes from 11 above the river, 6 before it, to 3 above and 5
// before the boat, and looks at a point 1 beyond the boat instead of along its offset.
TEST(Camera, TheEndingClosesInOnTheBoatAsTheViewNarrows) {
    const struct Row {
        float fieldOfView;
        Vector3 eye, focus;
    } rows[] = {
        {50, {10, -6, 11}, {10, -5, 10}},
        {47.5f, {10, -5.375f, 9.75f}, {10, -3.59375f, 8.4421875f}},
        {45, {10, -4, 7}, {10, -0.5f, 5.015f}},
        {40, {10, -2, 3}, {10, 4, 0.03f}},
    };
    for (const Row& row : rows) {
        Game& g = fresh(kStateCaught);
        g.fieldOfView = row.fieldOfView;
        const Vector3 target(10, 3, 0.03f);
        g.updateCamera(&target);
        const std::string what = "field of view " + std::to_string(row.fieldOfView);
        expectNear(g.cameraEye, row.eye, what + ", eye");
        expectNear(g.cameraFocus, row.focus, what + ", focus");
        Matrix4 view;
        Matrix4::lookAt(view, row.eye, row.focus, Vector3(0, 0, 1));
        for (int k = 0; k < 16; k++) EXPECT_NEAR(g.sceneCamera.view[k], view[k], 1e-4f) << what << ", view " << k;
        EXPECT_EQ(g.water.transform.position.x, -40.0f) << what;
    }
}

// Each running bonus timer draws a person flying in 0.4 s from the boat's place on the screen to
// the score counter at (180, 550), growing from 80 to 110, women and men in turn.
TEST(Render, BonusPeopleFlyFromTheBoatToTheScoreCounter) {
    Game& g = fresh(kStatePlaying);
    g.resize(1280, 720);
    const float started[3] = {0, 0.2f, 0.3f};
    for (int i = 0; i < 3; i++) g.bonusTimers[i] = started[i];
    recording::reset();
    g.render();
    g.ui.resetTextSlots();
    std::vector<Drawn> flying;
    for (const Drawn& d : recordedDraws()) {
        if (d.shader == &g.skinnedShader) flying.push_back(d);  // a new game has no crowds
    }
    ASSERT_EQ(flying.size(), 3u);
    const Vector3 boat = flying[0].position(), counter(180, 550, 0.5f);
    EXPECT_EQ(boat.z, 0.5f);
    for (int i = 0; i < 3; i++) {
        const float k = started[i] / 0.4f;
        const std::string what = "person " + std::to_string(i);
        expectNear(flying[i].position(), boat + (counter - boat) * k, what);
        EXPECT_NEAR(std::hypot(flying[i].model[0], flying[i].model[1], flying[i].model[2]), 80 + 30 * k, 1e-3f) << what;
        EXPECT_EQ(flying[i].texture, int64_t(i % 2 == 0 ? g.womanTexture.id : g.manTexture.id)) << what;
    }
}

// Once caught the boat stays where it is, slows by 0.01 a step and straightens by 3 a step; the
// step that would take it backwards stops it, drift and all.
TEST(Update, ACaughtBoatSlowsDownAndStraightens) {
    Game& g = fresh(kStateCaught);
    g.waterAltitude = g.playerPosition.x + 10;
    g.speed = 0.025f;
    g.heading = 7;
    g.velocity = Vector3(0.1f, 0, 0);
    const Vector3 start = g.playerPosition;
    const struct { float speed, heading, drift; } after[] = {{0.015f, 4, 0.1f}, {0.005f, 1, 0.1f}, {0, 0, 0}};
    for (const auto& expected : after) {
        steps(g, 1);
        EXPECT_NEAR(g.speed, expected.speed, 1e-6f);
        EXPECT_EQ(g.heading, expected.heading);
        EXPECT_EQ(g.velocity.x, expected.drift);
        EXPECT_EQ(xyz(g.playerPosition), xyz(start));
    }
}

// A bonus counts on the frame its timer reaches 0.4, exactly 0.4 included, and only then; Play on
// the title screen stops every running timer.
TEST(Update, ABonusCountsOnceWhenItsTimerReaches0Point4) {
    Game& g = fresh(kStatePaused);
    g.bonusTimers[5] = 0.4f - 0.125f;
    g.updateWith(0.125f, pollKeys);
    EXPECT_EQ(g.bonusTimers[5], 0.4f);
    EXPECT_EQ(g.multiplier, 2u);
    g.updateWith(0.125f, pollKeys);
    EXPECT_EQ(g.multiplier, 2u);

    Game& title = fresh(kStateTitle);
    title.resize(1280, 720);
    title.bonusTimers[7] = 0.1f;
    inputState.mouseX = 600;
    inputState.mouseY = 330;
    for (const uint8_t down : {0, 1, 0}) {  // hover, press, release: Play
        inputState.mouseLeftDown = down;
        title.updateWith(0.01f, pollKeys);
    }
    ASSERT_EQ(title.state, kStatePlaying);
    EXPECT_EQ(title.bonusTimers[7], 0.4f);
    title.updateWith(0.5f, pollKeys);
    EXPECT_EQ(title.multiplier, 1u);
}

// A new game puts the water 20 behind the boat, rising at 0.1 and so 0.14 at its first step.
TEST(Update, ANewGameStartsTheWater20BehindRisingSlowly) {
    Game& g = fresh(kStatePlaying);
    g.waterAltitude = 7;
    g.waterRiseRate = 0.5f;
    g.newGame(kStatePlaying);
    EXPECT_EQ(g.waterAltitude, -20.0f);
    steps(g, 1);
    EXPECT_FLOAT_EQ(g.waterRiseRate, 0.14f);
    EXPECT_FLOAT_EQ(g.waterAltitude, -19.86f);
}

// The ending: at the first caught step twenty hands stand in a row 0.1 apart from 1 left of the
// boat, 0.5 before it. From the next step the boat rocks, first one way, along a smoothstep swing
// of 10.5 s (20 turns of dt a step) with an amplitude growing by 0.1 a step up to 30; then it
// sinks by 0.02 a step until it is 2.5 down, which pauses the game at the 426th caught step.
// The hands bob up from where they start to the water line and then between it and 0.5 below,
// and swing between -45 and 45 degrees along a smoothstep, turning back at the end of a swing.
TEST(Camera, TheEndingRocksAndSinksTheBoatAmongWavingHands) {
    Game& g = fresh(kStatePlaying);
    g.playerPosition = Vector3(3, 4, 0.03f);
    g.state = kStateCaught;
    g.waterAltitude = 60;
    g.boatRockClock = 0;
    steps(g, 1);
    const Vector3 boat = g.boat.transform.position;
    for (uint32_t i = 0; i < kHandCount; i++) {
        expectNear(g.hands[i].transform.position, boat + Vector3(-1 + 0.1f * float(i), -0.5f, 0),
                   "hand " + std::to_string(i));
    }
    EXPECT_EQ(g.boatRockDirection, -1);

    // A swing a quarter through, and one ending.
    g.handSwingDirections[0] = g.handSwingDirections[1] = 1;
    g.handSwingPhases[0] = 0.25f - kFixedStep;
    g.handSwingPhases[1] = 0.99f;
    float bobTop[kHandCount], bobBottom[kHandCount], bobStep = 0;
    bool turnedDown[kHandCount] = {};
    for (uint32_t i = 0; i < kHandCount; i++) {
        bobTop[i] = g.handBobOffsets[i];
        bobBottom[i] = 1;
    }
    int caughtSteps = 1;
    while (g.state == kStateCaught && caughtSteps < 1000) {
        float before[kHandCount];
        std::copy(std::begin(g.handBobOffsets), std::end(g.handBobOffsets), before);
        steps(g, 1);
        caughtSteps++;
        for (uint32_t i = 0; i < kHandCount; i++) {
            bobStep = std::max(bobStep, std::fabs(g.handBobOffsets[i] - before[i]));
            bobTop[i] = std::max(bobTop[i], g.handBobOffsets[i]);
            if (turnedDown[i]) bobBottom[i] = std::min(bobBottom[i], g.handBobOffsets[i]);
            turnedDown[i] = turnedDown[i] || g.handBobDirections[i] == -1;
            EXPECT_LE(std::fabs(g.handAngles[i]), 45.0f);
        }
        if (caughtSteps == 2) {
            EXPECT_NEAR(g.handAngles[0], -30.9375f, 1e-3f);  // 90 x smoothstep(0.25) - 45
            EXPECT_NEAR(g.handAngles[1], 45, 1e-2f);
            EXPECT_EQ(g.handSwingDirections[1], -1);
            EXPECT_EQ(g.handSwingPhases[1], 0);
        }
        if (caughtSteps == 11) {
            // Ten steps rocking: amplitude 1, 3.2 s into the first swing.
            EXPECT_NEAR(g.boatRockAmplitude, 1, 1e-4f);
            EXPECT_NEAR(g.boatRockAngle, 0.555945f, 1e-4f);
        }
        if (caughtSteps == 34) {
            // The swing turned at 10.5 s, the 17th turn of step 33: three turns into the next.
            EXPECT_EQ(g.boatRockDirection, 1);
            EXPECT_NEAR(g.boatRockClock, 3 * kFixedStep, 1e-4f);
        }
        if (caughtSteps == 301) {
            EXPECT_EQ(g.boatSinkDepth, 0);
        }
        if (caughtSteps == 351) {
            EXPECT_NEAR(g.boatSinkDepth, -1, 0.02f);
        }
    }
    EXPECT_EQ(g.state, kStatePaused);
    EXPECT_EQ(caughtSteps, 426);
    EXPECT_EQ(g.boatRockAmplitude, 30);
    EXPECT_LE(bobStep, 0.0199f + 1e-6f);
    for (uint32_t i = 0; i < kHandCount; i++) {
        ASSERT_TRUE(turnedDown[i]) << "hand " << i;
        EXPECT_LT(bobTop[i], 0.02f) << "hand " << i;
        EXPECT_GT(bobBottom[i], -0.52f) << "hand " << i;
        EXPECT_LT(bobBottom[i], -0.48f) << "hand " << i;
    }
}

// What the sprite shader is told: the boat turns with the heading about (0, 0.45, 0.25), about
// (0, 0.45, -0.25) in the mirrored pass, and stands on its origin a 25th of its height up; palms
// a 35th, crocodiles on their pivot. Bank palms face the eye with their whole height difference,
// river palms with a third; a palm level with the boat is drawn in front of it.
TEST(Scene, SpritesGetTheirTurnOriginAndOrder) {
    Game& g = fresh(kStatePlaying);
    LevelData& level = *g.levelData();
    LevelEntity& piece = *level.entity(2);
    piece.barrierCount = 1;
    piece.barriers[0] = Vector3(30, 4, 0);
    const EntityType& riverType = *level.type(piece.type);
    ASSERT_GT(riverType.spriteCount, 0u);
    // The boat level with the first palm of river piece 2.
    const float palmY = g.palmTrees.transform.position.y + piece.position.y + riverType.spriteOffset(0)->y;
    g.playerPosition = Vector3(3, palmY, 0.03f);
    g.heading = 30;
    g.updateCamera(&g.playerPosition);
    for (const bool mirrored : {false, true}) {
        const std::string pass = mirrored ? "mirrored: " : "";
        recording::reset();
        g.renderScene(&g.sceneCamera, &g.projectedSpriteShader, mirrored, &g.cameraEye);
        const std::vector<Drawn> draws = recordedDraws();
        size_t boatAt = draws.size();
        for (size_t k = 0; k < draws.size(); k++) {
            if (draws[k].texture == int64_t(g.boatTexture.id)) boatAt = k;
        }
        ASSERT_LT(boatAt, draws.size());
        const Drawn& boat = draws[boatAt];
        Quaternion turn;
        Quaternion::fromAxisAngle(turn, Vector3(0, 0.45f, mirrored ? -0.25f : 0.25f), 30);
        Matrix4 turned;
        Matrix4::identity(turned);
        Quaternion::toRotationMatrix(turn, turned);
        ASSERT_EQ(boat.rotation.size(), 16u);
        for (int k = 0; k < 16; k++) EXPECT_NEAR(boat.rotation[k], turned[k], 1e-5f) << pass << "boat turn " << k;
        const Vector3 boatOrigin(0.5f, 0.03f, 3.5789473f / 25);
        expectNear(Vector3(boat.origin[0], boat.origin[1], boat.origin[2]), boatOrigin, pass + "boat origin");
        if (mirrored) continue;
        bool levelPalmSeen = false;
        for (size_t k = 0; k < draws.size(); k++) {
            const Drawn& d = draws[k];
            if (d.texture == int64_t(g.floatingCrocodileTexture.id)) {
                expectNear(Vector3(d.origin[0], d.origin[1], d.origin[2]), Vector3(0.5f, 0.3f, 0), "crocodile origin");
            }
            if (d.texture != int64_t(g.palmTreesTexture.id)) continue;
            expectNear(Vector3(d.origin[0], d.origin[1], d.origin[2]), Vector3(0.5f, 0.03f, 2.7894738f / 35),
                       "palm origin");
            const Vector3 at = standsAt(d, g.palmTrees.pivot);
            const Vector3 q = at - g.palmTrees.transform.position, toPalm = q - g.cameraEye;
            const bool bank = q.y > 10;  // the banks lie at y 17, the river at y -3
            expectNear(facing(d), normalized(Vector3(0, std::max(toPalm.y, 1.0f), toPalm.z / (bank ? 1 : 3))),
                       bank ? "bank palm" : "river palm");
            EXPECT_EQ(k > boatAt, at.y <= palmY) << "palm at y " << at.y << ", boat at y " << palmY;
            levelPalmSeen = levelPalmSeen || std::fabs(at.y - palmY) < 1e-5f;
        }
        EXPECT_TRUE(levelPalmSeen);
    }
}

// The water and its mirror image: the mirrored pass looks with 1023/1024 of the field of view
// and is told the eye's height negated; the water reads the reflection from its own altitude to
// 100 beyond the boat, its ripples moving 0.06 a second; the mirrored pass lays the water slab a
// slab's length behind the water's altitude, 10 before the eye.
TEST(Render, TheWaterAndItsReflectionGetTheirNumbers) {
    Game& g = fresh(kStatePlaying);
    g.resize(1280, 720);
    g.playerPosition = Vector3(3, 4, 0.03f);
    g.waterAltitude = -5;
    g.clock = 10;
    recording::reset();
    g.render();
    g.ui.resetTextSlots();
    Camera mirrored{};
    Matrix4::identity(mirrored.projection);
    Matrix4::perspective(mirrored, 50.0f * 1023 / 1024, 1.7777778f, 0.2f, 1000);
    const std::vector<float> projection = lastSent(&g.reflectionShader, "projMat");
    ASSERT_EQ(projection.size(), 16u);
    for (int k = 0; k < 16; k++)
        EXPECT_NEAR(projection[k], mirrored.projection[k], 1e-5f) << "mirrored projection " << k;
    EXPECT_EQ(lastSent(&g.reflectionShader, "cameraAltitude"), std::vector<float>{-11});
    EXPECT_EQ(lastSent(&g.waterShader, "limits"), (std::vector<float>{-5, 103}));
    const std::vector<float> ripples = lastSent(&g.waterShader, "dudvOffset");
    ASSERT_EQ(ripples.size(), 1u);
    EXPECT_FLOAT_EQ(ripples[0], 0.6f);
    expectNear(g.waterSlab.transform.position,
               Vector3(-5 - g.waterSlab.transform.scale.x, -16, g.water.transform.position.z), "water slab");
}

// During the ending the boat rocks about the world's y axis and sinks away from the eye's side
// of its face, and each hand, standing on its origin a 35th of its height up, swings about y and
// bobs the same way by its offset; outside the ending the boat does neither and no hand shows.
TEST(Scene, InTheEndingTheBoatRocksAndSinksAmongTheHands) {
    Game& g = fresh(kStatePlaying);
    g.updateCamera(&g.playerPosition);
    for (uint32_t i = 0; i < kHandCount; i++) {
        g.hands[i].transform.position = g.boat.transform.position + Vector3(-1 + 0.1f * float(i), -0.5f, 0);
        g.handAngles[i] = 30;
        g.handBobOffsets[i] = -0.3f;
    }
    g.boatRockAngle = 20;
    g.boatSinkDepth = -1;
    const Texture* handTextures[4] = {&g.leftHandTexture1, &g.leftHandTexture2, &g.rightHandTexture1,
                                      &g.rightHandTexture2};
    std::vector<Drawn> boats, hands;
    for (const bool ending : {false, true}) {
        g.state = ending ? kStateCaught : kStatePlaying;
        g.fieldOfView = ending ? 45 : 50;
        recording::reset();
        g.renderScene(&g.sceneCamera, &g.projectedSpriteShader, false, &g.cameraEye);
        const std::vector<Drawn> drawn = drawsWithTexture(g.boatTexture);
        ASSERT_EQ(drawn.size(), 1u);
        boats.push_back(drawn[0]);
        for (const Drawn& d : recordedDraws()) {
            for (const Texture* t : handTextures) {
                if (d.texture == int64_t(t->id)) hands.push_back(d);
            }
        }
        EXPECT_EQ(hands.size(), ending ? kHandCount : 0u);
    }
    // The side the sprite faces the eye from: (1, 0, 0) x its facing.
    const auto side = [](const Drawn& d) {
        const Vector3 f = facing(d);
        return normalized(Vector3(0, -f.z, f.y));
    };
    const Vector3 pivot = g.boat.pivot;
    expectNear(standsAt(boats[1], pivot), standsAt(boats[0], pivot) - side(boats[0]), "sunk boat");
    EXPECT_LT(standsAt(boats[1], pivot).z, standsAt(boats[0], pivot).z);
    for (int k = 0; k < 3; k++)
        expectNear(axisTurnedAboutY(boats[0], k, 20),
                   Vector3(boats[1].model[4 * k], boats[1].model[4 * k + 1], boats[1].model[4 * k + 2]),
                   "rocked boat axis " + std::to_string(k));
    for (uint32_t i = 0; i < kHandCount; i++) {
        const Drawn& hand = hands[i];
        const std::string what = "hand " + std::to_string(i);
        EXPECT_EQ(hand.texture, int64_t(handTextures[i % 4]->id)) << what;
        expectNear(Vector3(hand.origin[0], hand.origin[1], hand.origin[2]),
                   g.hands[i].pivot + Vector3(0, 0, 1.45f / 35), what + " origin");
        // Unswung, the hand would face the eye; its face turned 30 degrees about y is what is drawn.
        const Vector3 toHand = g.hands[i].transform.position - g.cameraEye;
        const Vector3 d = normalized(Vector3(0, std::max(toHand.y, 1.0f), toHand.z));
        Quaternion turn;
        Quaternion::fromAxisAngle(turn, Vector3(0, 1, 0), 30);
        Vector3 swung = d;
        Quaternion::rotate(turn, swung);
        expectNear(facing(hand), swung, what + " facing");
        expectNear(standsAt(hand, g.hands[i].pivot),
                   g.hands[i].transform.position + normalized(Vector3(0, -d.z, d.y)) * -0.3f, what + " bobbing");
    }
}

// The ending's first step draws each hand's bob speed ((r mod 100) / 100 + 1) x 0.01, bob offset
// (r mod 100) / 100 - 2, swing direction (1 for an odd r), swing angle and swing phase
// (r mod 10) / 10, in that order.
TEST(Camera, TheEndingDrawsEachHandsBobAndSwing) {
    // Draws mod 100 for hand 0, -1 where any will do, and what they give.
    const struct Row {
        int speedDraw, offsetDraw, directionDraw, phaseDraw;
        float speed, offset, direction, phase;
    } rows[] = {
        {50, -1, 1, 37, 0.015f, 0, 1, 0.7f},
        {0, 99, 2, -1, 0.01f, -1.01f, -1, 0},
    };
    for (const Row& row : rows) {
        Game& g = fresh(kStatePlaying);
        g.state = kStateCaught;
        g.waterAltitude = 60;
        g.randomState = stateDrawing({row.speedDraw, row.offsetDraw, row.directionDraw, -1, row.phaseDraw});
        steps(g, 1);
        EXPECT_FLOAT_EQ(g.handBobSpeeds[0], row.speed);
        if (row.offsetDraw >= 0) {
            EXPECT_FLOAT_EQ(g.handBobOffsets[0], row.offset);
        }
        EXPECT_EQ(g.handSwingDirections[0], row.direction);
        if (row.phaseDraw >= 0) {
            EXPECT_FLOAT_EQ(g.handSwingPhases[0], row.phase);
        }
        EXPECT_EQ(g.handBobDirections[0], 1);
    }
}

// A boat on a pickup zone's face is not in it; the smallest step inside is.
TEST(Update, APickupZoneHoldsTheBoatOnlyStrictlyInside) {
    for (const bool inside : {false, true}) {
        Game& g = fresh(kStatePlaying);
        LevelData& level = *g.levelData();
        LevelEntity& entity = *level.entity(0);
        const EntityType& type = *level.type(entity.type);
        const PickupPlacement& placement = *type.placement(0);
        entity.position = Vector3(0, 0, 0);
        entity.pickupCount = 20;
        entity.firstTrigger = placement.firstTrigger;
        entity.triggerCount = 1;
        entity.pickupMesh = placement.pickupMesh;
        const ConvexHull& zone = *type.triggerHull(placement.firstTrigger);
        // The face whose inward normal is +x: the boat at its x, in the middle of the rest.
        int face = -1;
        for (uint32_t k = 0; k < zone.planeCount; k++) {
            const Vector3& n = zone.normals()[k];
            if (n.x == 1 && n.y == 0 && n.z == 0) face = int(k);
        }
        ASSERT_GE(face, 0);
        const float x = zone.points()[face].x;
        g.playerPosition = Vector3(inside ? justAbove(x) : x, (zone.bounds.min.y + zone.bounds.max.y) / 2, 0.03f);
        g.waterAltitude = g.playerPosition.x - 100;
        steps(g, 1);
        EXPECT_EQ(g.pendingBonuses, inside ? 20u : 0u) << (inside ? "just inside" : "on the face");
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
