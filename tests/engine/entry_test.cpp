// The entry's pieces that need no window: frame timing, the program directory, and the
// binding of a backend by name with the forwarding of the interface through it.
#include "engine/entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/renderer_api/renderer_dispatch.h"

namespace {

// Elapsed ticks are turned into whole microseconds first and into seconds after that, so fractions
// of a microsecond are dropped, not rounded. At 10 MHz, 19 ticks are 1.9 us, which count as 1 us.
TEST(FrameSeconds, WholeMicrosecondsOfTheCounter) {
    struct Case {
        int64_t now, previous, frequency;
        float seconds;
    };
    // Two rows start from a counter that is not zero, because only the difference may matter:
    // 160'007 - 7 is 160'000 ticks, at 10 MHz 16'000 us or 0.016 s.
    const Case cases[] = {
        {10'000'000, 0, 10'000'000, 1.0f},
        {1'000'016, 1'000'000, 1'000'000, 0.000016f},
        {9, 0, 10'000'000, 0.0f},         // 0.9 us: under one microsecond gives 0
        {19, 0, 10'000'000, 0.000001f},   // 1.9 us truncates to 1 us
        {5, 5, 3'579'545, 0.0f},          // no time at all
        {3'579'545, 0, 3'579'545, 1.0f},  // a frequency that is not a power of ten
        {160'000 + 7, 7, 10'000'000, 0.016f},
    };
    for (const Case& c : cases) {
        // The float comparison allows a few units in the last place. Beside an expected 0 that is
        // next to nothing, so an untruncated 0.9 us would fail.
        EXPECT_FLOAT_EQ(frameSeconds(c.now, c.previous, c.frequency), c.seconds)
            << c.now << " - " << c.previous << " at " << c.frequency;
    }
}

// The passes of the main loop as it meets them, a counter at 1 MHz: a drawn pass advances the
// clock and gives the update its seconds; a pass that finds the client area empty hides it.
TEST(FrameClock, AHiddenSpanIsNotGameTime) {
    struct Pass {
        int64_t now;
        bool empty;
        // Hidden passes carry a 0 here that is never compared, since hide is called for its effect
        // on the clock alone.
        float seconds;  // of a drawn pass
    };
    struct Case {
        const char* name;
        std::vector<Pass> passes;
    };
    // The visible time before hiding is kept for the next drawn pass. In the ten-second case the
    // last frame is at 16'000 and the first hidden pass at 20'000, so 4'000 us are owed. The
    // return at 10'020'500 gets exactly those 0.004 s: neither the ten seconds nor the 500 us
    // since the last hidden pass count.
    const Case cases[] = {
        {"drawn frames", {{16'000, false, 0.016f}, {33'000, false, 0.017f}, {33'000, false, 0.0f}}},
        {"minimised ten seconds between two frames",
         {{16'000, false, 0.016f},
          {20'000, true, 0},
          {120'000, true, 0},
          {10'020'000, true, 0},
          {10'020'500, false, 0.004f},
          {10'036'500, false, 0.016f}}},
        {"a frame the moment it comes back", {{16'000, false, 0.016f}, {16'000, true, 0}, {9'000'000, false, 0.0f}}},
        {"minimised twice",
         {{16'000, false, 0.016f},
          {18'000, true, 0},
          {5'000'000, false, 0.002f},
          {5'016'000, false, 0.016f},
          {5'017'000, true, 0},
          {60'000'000, true, 0},
          {60'000'001, false, 0.001f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One clock lives through all passes of a case, because each expected value depends on the
        // passes before it. Starting at 0 makes the first pass at 16'000 worth 0.016 s.
        FrameClock clock{};
        clock.previous = 0;
        clock.frequency = 1'000'000;
        for (const Pass& pass : c.passes) {
            if (pass.empty) {
                clock.hide(pass.now);
            } else {
                EXPECT_FLOAT_EQ(clock.advance(pass.now), pass.seconds) << "at " << pass.now;
            }
        }
    }
}

// The path is edited in place: backslashes become slashes and the text ends after the last of
// them. Where no backslash follows the first character nothing is cut, so the file name stays,
// though a leading backslash is still turned.
TEST(ProgramDirectory, CutAfterTheLastBackslash) {
    struct Case {
        const wchar_t* name;
        const wchar_t* directory;
    };
    const Case cases[] = {
        {L"C:\\games\\ombrin\\Tarnwick.exe", L"C:/games/ombrin/"},
        {L"C:\\Tarnwick.exe", L"C:/"},
        {L"\\\\server\\share\\Tarnwick.exe", L"//server/share/"},
        {L"\\Tarnwick.exe", L"/Tarnwick.exe"},  // the first character is not taken as the cut
        {L"Tarnwick.exe", L"Tarnwick.exe"},
        {L"", L""},
    };
    for (const Case& c : cases) {
        // A writable copy is needed because the cut changes its argument, and the names in the
        // table are literals.
        wchar_t buffer[128];
        wcscpy(buffer, c.name);
        cutToProgramDirectory(buffer);
        EXPECT_EQ(std::wstring(buffer), std::wstring(c.directory));
    }
}

TEST(StartState, WindowedAtTheFixedSizeAndNotRunning) {
    // Each value differs from the one expected after the reset, so a field that the reset forgets
    // shows up.
    displaySettings = DisplaySettings{1, 2, 3, 4, kFullscreen};
    isRunning = true;
    resetStartState();
    EXPECT_EQ(displaySettings.width, 1280);
    EXPECT_EQ(displaySettings.height, 720);
    EXPECT_EQ(displaySettings.bitsPerPixel, 32);
    EXPECT_EQ(displaySettings.refreshRate, 60);
    EXPECT_EQ(displaySettings.windowMode, kWindowed);
    EXPECT_FALSE(isRunning);
}

// ---- binding ----------------------------------------------------------------------------

struct Lookups {
    // Names in the order they were asked for, including one that was then reported missing.
    std::vector<std::string> names;
    std::string missing;  // one name the module does not have
};

// Any address distinct per name will do: the binding only stores it.
char fakeCode[96];

// Plays the part of the module's symbol lookup. The module handle is the test's own Lookups,
// passed through the binding untouched. The name is recorded before the miss is decided, so that a
// failed lookup still counts.
void* recordLookup(void* module, const char* name) {
    auto* lookups = static_cast<Lookups*>(module);
    lookups->names.push_back(name);
    if (lookups->missing == name) return nullptr;
    // The address encodes the position: the first name gets fakeCode[0], the 93rd fakeCode[92].
    // The array must therefore have at least as many bytes as there are lookups.
    return &fakeCode[lookups->names.size() - 1];
}

// Builds the expected names by expanding the shared list with a macro of its own, one push per
// entry. With calledOnly set, only entries whose e is nonzero remain.
std::vector<std::string> listNames(bool calledOnly) {
    std::vector<std::string> names;
#define RENDERER_API_FUNCTION(number, name, result, params, args, e, gl) \
    if (!calledOnly || e) names.push_back(#name);
#include "engine/renderer_api/renderer_api_list.h"
#undef RENDERER_API_FUNCTION
    return names;
}

TEST(BindRendererApi, NinetyFiveLookupsInOrderKeepingFortyFour) {
    Lookups lookups;
    RendererApi api{};
    EXPECT_TRUE(bindRendererApiWith(api, &lookups, recordLookup));

    std::vector<std::string> all = listNames(false);
    // Both sizes are asserted before the sequences are compared, since std::equal reads as many
    // entries from the full list as were looked up. The 96th entry has no lookup to match.
    ASSERT_EQ(all.size(), 96u);
    ASSERT_EQ(lookups.names.size(), 95u);
    EXPECT_EQ(lookups.names.front(), "initRenderer");
    EXPECT_EQ(lookups.names.back(), "cleanupShaderInRenderer");
    EXPECT_TRUE(std::equal(lookups.names.begin(), lookups.names.end(), all.begin())) << "binding order";

    // Each kept entry point is the address found under its own name.
    EXPECT_EQ(reinterpret_cast<void*>(api.initRenderer), &fakeCode[0]);
    EXPECT_EQ(reinterpret_cast<void*>(api.cleanupRenderer), &fakeCode[1]);
    EXPECT_EQ(reinterpret_cast<void*>(api.clearFrameBuffer), &fakeCode[4]);
    // The index is the place of the name in the binding order, so a pointer stored under a
    // neighbour's name would fail here.
    EXPECT_EQ(reinterpret_cast<void*>(api.bindShaderInRenderer), &fakeCode[92]);
    EXPECT_EQ(api.registerWndProc, nullptr);

    int kept = 0;
    // Reads the table as a plain array of pointers, which holds only while RendererApi has nothing
    // but pointer-sized members. Counting the filled slots also catches an entry point kept
    // without need.
    void* const* slots = reinterpret_cast<void* const*>(&api);
    for (size_t i = 0; i < sizeof(api) / sizeof(void*); ++i) kept += slots[i] != nullptr;
    EXPECT_EQ(kept, kKeptEntryPointCount);
    // One flagged entry of the list is not kept by the binding, hence the 1 added.
    EXPECT_EQ(listNames(true).size(), size_t(kKeptEntryPointCount) + 1);
}

TEST(BindRendererApi, OnlyAMissingCalledEntryPointFails) {
    struct Case {
        const char* missing;
        bool bound;
    };
    const Case cases[] = {
        {"drawIndexedInRenderer", false},    {"initRenderer", false},
        {"enableWireframeOnRenderer", true},                             // looked up, never called
        {"cleanupShaderInRenderer", true},   {"registerWndProc", true},  // not the binding's lookup
    };
    for (const Case& c : cases) {
        Lookups lookups;
        lookups.missing = c.missing;
        RendererApi api{};
        // A missing name decides the result only if the engine calls it, yet it never stops the
        // loop over the names.
        EXPECT_EQ(bindRendererApiWith(api, &lookups, recordLookup), c.bound) << c.missing;
        EXPECT_EQ(lookups.names.size(), 95u) << "every name is looked up even after a miss";
    }
}

// ---- forwarding -------------------------------------------------------------------------

Renderer* seenRenderer;
// The fakes are stored as plain function pointers and cannot capture anything, so what they
// receive goes into globals.
const char* seenTitle;
uint32_t seenId;

bool fakeInit(Renderer* r, DisplaySettings*, const char* title) {
    seenRenderer = r;
    seenTitle = title;
    return true;
}
// Returning the id plus one proves two things at once: 41 going in and 42 coming out show that
// both the argument and the result are passed on.
uint32_t fakeUpdate(Renderer*, uint32_t id, uint32_t, const float*, uint32_t) {
    return id + 1;
}
void fakeDelete(Renderer*, uint32_t id) {
    seenId = id;
}

TEST(RendererDispatch, PlainNamesCallTheBoundEntryPoints) {
    rendererApi = RendererApi{};
    rendererApi.initRenderer = fakeInit;
    rendererApi.updateVertexInputBufferInRenderer = fakeUpdate;
    rendererApi.deleteIndexBufferInRenderer = fakeDelete;
    DisplaySettings settings{};
    // The start has to come before the delete below, because give-back calls are forwarded only
    // after a start that returned true.
    EXPECT_TRUE(initRenderer(&renderContext, &settings, "Ombrin"));
    EXPECT_EQ(seenRenderer, &renderContext);
    EXPECT_STREQ(seenTitle, "Ombrin");
    EXPECT_EQ(updateVertexInputBufferInRenderer(&renderContext, 41, 0, nullptr, 0), 42u);
    deleteIndexBufferInRenderer(&renderContext, 7);
    EXPECT_EQ(seenId, 7u);
    // The table is global, so it is emptied to keep these fakes from the tests that follow.
    rendererApi = RendererApi{};
}

// Engine objects may be destroyed after the backend is gone (statics, after WinMain has
// released the library): what they give back must then reach no entry point.
bool initResult;
void fakeCleanup(Renderer*) {}
int givenBack;
// The three give-back functions share this signature, so one counter can stand behind all of them.
void countGiveBack(Renderer*, uint32_t) {
    ++givenBack;
}

TEST(RendererDispatch, ObjectsAreGivenBackOnlyWhileTheBackendIsStarted) {
    rendererApi = RendererApi{};
    // The result is read at each call, so the same binding can fail first and succeed later.
    rendererApi.initRenderer = [](Renderer*, DisplaySettings*, const char*) { return initResult; };
    rendererApi.cleanupRenderer = fakeCleanup;
    rendererApi.pushFreeTextureDescriptorInRenderer = countGiveBack;
    rendererApi.deleteVertexInputBufferInRenderer = countGiveBack;
    rendererApi.deleteIndexBufferInRenderer = countGiveBack;
    DisplaySettings settings{};
    // The count restarts with each round, so 3 means that every call got through and 0 that none
    // did.
    auto giveBackAll = [] {
        givenBack = 0;
        pushFreeTextureDescriptorInRenderer(&renderContext, 3);
        deleteVertexInputBufferInRenderer(&renderContext, 4);
        deleteIndexBufferInRenderer(&renderContext, 5);
        return givenBack;
    };
    // Brings the state to not started whatever ran before: the test above starts the renderer
    // without cleaning up.
    cleanupRenderer(&renderContext);
    EXPECT_EQ(giveBackAll(), 0) << "before any start";
    // All entry points are bound here, so only the remembered result of the start can hold the
    // calls back.
    initResult = false;
    EXPECT_FALSE(initRenderer(&renderContext, &settings, "Ombrin"));
    EXPECT_EQ(giveBackAll(), 0) << "after a failed start";
    initResult = true;
    EXPECT_TRUE(initRenderer(&renderContext, &settings, "Ombrin"));
    EXPECT_EQ(giveBackAll(), 3) << "while started";
    cleanupRenderer(&renderContext);
    EXPECT_EQ(giveBackAll(), 0) << "after cleanup";
    // A cleanup is not final: a new successful start opens the forwarding again.
    EXPECT_TRUE(initRenderer(&renderContext, &settings, "Ombrin"));
    EXPECT_EQ(giveBackAll(), 3) << "started again";
    cleanupRenderer(&renderContext);
    rendererApi = RendererApi{};
}

}  // namespace
