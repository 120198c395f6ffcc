// Window, context and frame state of the OpenGL backend: the window it makes, clears,
// viewport and scissor, resize callbacks, depth test and writes, cull and blend modes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "backends/opengl3/gl_test_window.h"
#include "backends/text_edge_cases.h"

using namespace gltest;

namespace {

// Drives the renderer's window and fixed state, then reads the result back from the back buffer,
// the depth buffer, OpenGL's own state or the renderer's fields. Most tests walk a table of cases:
// reset, set the state under test, draw a rectangle over the whole view, compare one pixel. The
// window is shared, so a case relies on the reset to undo the one before it, and the resize test
// restores the window's size itself. Pixel coordinates count from the bottom left, as in OpenGL.
const Rgba kWhite = {255, 255, 255, 255};
const Rgba kRed = {255, 0, 0, 255};
const Rgba kGreen = {0, 255, 0, 255};
const Rgba kBlue = {0, 0, 255, 255};

}  // namespace

TEST(GlWindow, TitleClassAndStartState) {
    Renderer& r = renderer();
    HWND hwnd = glRenderer.window.hwnd;
    wchar_t text[128] = {};
    GetWindowTextW(hwnd, text, 128);
    EXPECT_EQ(std::wstring(text), L"Backend test  (OpenGL3.0)");
    GetClassNameW(hwnd, text, 128);
    EXPECT_EQ(std::wstring(text), L"MorvelWindowClass");
    EXPECT_EQ(r.backendData, &glRenderer);
    // At least the 3.0 context that was asked for.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    // The version string starts with the major number, so comparing its first character is enough
    // to refuse a 2.x context.
    EXPECT_GE(version[0], '3') << version;
    EXPECT_EQ(r.width, kWidth);
    EXPECT_EQ(r.height, kHeight);
    EXPECT_EQ(r.windowMode, kWindowed);
    EXPECT_STREQ(getShaderSourceFileExtensionInRenderer(&r), ".glsl");
    EXPECT_GE(getMaxTextureSizeInRenderer(&r), 1024u);
    // Windowed: no display-mode lists, but every monitor is listed.
    EXPECT_EQ(r.resolutionCount, 0u);
    EXPECT_EQ(r.frequencyCount, 0u);
    ASSERT_GE(r.monitorCount, 1u);
    EXPECT_STREQ(r.monitorLabels[0], "1");
    EXPECT_EQ(r.currentMonitor, 0u);
    // The listers fill what the first display device offers.
    getAvailableRendererResolutions(&r);
    // Stops here on an empty list, since the first entry is read next.
    ASSERT_GE(r.resolutionCount, 1u);
    EXPECT_EQ(std::string(r.resolutionLabels[0]),
              std::to_string(r.resolutions[0].width) + " x " + std::to_string(r.resolutions[0].height));
    // The frequencies are listed for the resolution chosen here, so it has to be set before the
    // call.
    r.currentResolution = 0;
    getAvailableRendererFrequenciesForResolution(&r);
    EXPECT_GE(r.frequencyCount, 1u);
    EXPECT_EQ(std::string(r.frequencyLabels[0]), std::to_string(r.frequencies[0]));

    // A whole frame: the next one starts on a back buffer that can be drawn and read again.
    glGetError();
    const float red[4] = {1, 0, 0, 1};
    clearColorBufferOnRenderer(&r, red);
    endFrameInRenderer(&r);
    swapBuffersOnRenderer(&r);
    beginFrameInRenderer(&r);
    // Cleared a second time because a swap leaves the back buffer undefined; the pixel read next
    // must come from this frame.
    clearColorBufferOnRenderer(&r, red);
    EXPECT_PRED_FORMAT2(pixelNear, pixel(5, 5), kRed);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(GlFrame, Clears) {
    struct Case {
        const char* name;
        bool depthWrites;
        void (*clear)(Renderer*);
        Rgba colour;
        float depth;
    };
    // The last case is the hard one: glClear obeys the depth mask, so reaching depth 1.0 with
    // writes off means the clear has to switch them on for itself and off again afterwards.
    const Case cases[] = {
        {"colour only", true,
         [](Renderer* r) {
             const float c[4] = {1, 0, 0, 1};
             clearColorBufferOnRenderer(r, c);
         },
         kRed, 0.5f},
        {"depth only", true, clearDepthOnRenderer, kBlue, 1.0f},
        {"both", true, clearFrameBuffer, kWhite, 1.0f},
        {"both with depth writes off", false, clearFrameBuffer, kWhite, 1.0f},
    };
    Renderer& r = renderer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        // Start from blue and depth 0.5.
        glClearDepth(0.5);
        // Blue and 0.5 differ from what the clears write, so a buffer that was left alone shows
        // up.
        const float blue[4] = {0, 0, 1, 1};
        clearColorBufferOnRenderer(&r, blue);
        glClear(GL_DEPTH_BUFFER_BIT);
        // The clear depth is lasting state. Left at 0.5, it would make a depth clear look as if it
        // had done nothing.
        glClearDepth(1.0);
        // Set after the preparation, because with writes off the glClear above would not store the
        // 0.5.
        enableDepthMaskOnRenderer(&r, c.depthWrites);
        c.clear(&r);
        EXPECT_PRED_FORMAT2(pixelNear, pixel(10, 10), c.colour);
        EXPECT_NEAR(depthAt(10, 10), c.depth, 0.01);
        GLboolean writes = GL_TRUE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
        EXPECT_EQ(writes != GL_FALSE, c.depthWrites);
        // The clear colour is white again whatever colour was cleared with.
        GLfloat clearColour[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
        // With no channel above 1, a sum of 4 means that all four are 1.
        EXPECT_EQ(clearColour[0] + clearColour[1] + clearColour[2] + clearColour[3], 4.0f);
    }
}

TEST(GlFrame, ViewportAndScissorFromTheBottom) {
    struct Case {
        const char* name;
        std::pair<int, int> viewportOrigin, viewportSize;
        int scissor[4];  // x0, y0, x1, y1
        std::pair<int, int> inside, outside;
    };
    // The viewport takes an origin and a size, the scissor two corners. The corner box thus spans
    // 60 by 80 pixels from (200, 100) to (260, 180): (230, 140) is its centre and (230, 90) lies
    // ten rows below it. Measured from the top instead, the bottom half and bottom strip cases
    // would fail.
    const Case cases[] = {
        {"viewport bottom half", {0, 0}, {kWidth, kHeight / 2}, {0, 0, kWidth, kHeight}, {10, 10}, {10, kHeight - 10}},
        {"viewport right quarter",
         {kWidth * 3 / 4, 0},
         {kWidth / 4, kHeight},
         {0, 0, kWidth, kHeight},
         {kWidth - 5, 5},
         {kWidth / 2, 5}},
        {"scissor bottom strip", {0, 0}, {kWidth, kHeight}, {0, 0, kWidth, 20}, {100, 5}, {100, 40}},
        {"scissor corner box", {0, 0}, {kWidth, kHeight}, {200, 100, 260, 180}, {230, 140}, {230, 90}},
    };
    Renderer& r = renderer();
    Shader& shader = makeShader(kColourShader, 8);
    Mesh quad = makeRect(-1, -1, 1, 1, {0, 1, 0, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        setViewPortOnRenderer(&r, c.viewportOrigin.first, c.viewportOrigin.second, c.viewportSize.first,
                              c.viewportSize.second);
        setScissorOnRenderer(&r, c.scissor[0], c.scissor[1], c.scissor[2], c.scissor[3]);
        EXPECT_EQ(r.scissorX0, c.scissor[0]);
        EXPECT_EQ(r.scissorY0, c.scissor[1]);
        EXPECT_EQ(r.scissorX1, c.scissor[2]);
        EXPECT_EQ(r.scissorY1, c.scissor[3]);
        bindShaderInRenderer(&r, &shader);
        drawIndexedInRenderer(&r, &shader, quad.indices, quad.vertices);
        EXPECT_PRED_FORMAT2(pixelNear, pixel(c.inside.first, c.inside.second), kGreen);
        EXPECT_PRED_FORMAT2(pixelNear, pixel(c.outside.first, c.outside.second), kWhite);
    }
}

// The engine's text across the window's top and left edges is clipped there, as on Direct3D 12.
TEST(GlFrame, TextAcrossTheWindowEdgesIsClipped) {
    // Called for its effect: the window and its context must exist before the callback below
    // touches OpenGL.
    renderer();
    text_edges::expectTextClippedAtEdges(
        [](const std::function<void()>& draw) {
            // Each picture starts from a fresh state, so text from an earlier draw can't leak into
            // it.
            resetState();
            draw();
            text_edges::Image image{kWidth, kHeight, std::vector<uint8_t>(size_t(kWidth) * kHeight * 4)};
            glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
            return image;
        },
        kWidth, kHeight);
}

TEST(GlFrame, ResizeCallbacksRunAtTheNextFrameStart) {
    Renderer& r = renderer();
    resetState();
    struct Calls {
        int count = 0;
        int32_t width = 0, height = 0;
    };
    // Static because the renderer keeps these addresses after the test returns: the callbacks are
    // not unregistered, and a later resize may still write through them.
    static Calls first, second;
    // Captures nothing and finds its counter through the user pointer, so one function serves both
    // registrations.
    auto record = [](void* user, int32_t w, int32_t h) {
        auto* c = static_cast<Calls*>(user);
        c->count++;
        c->width = w;
        c->height = h;
    };
    // Remembers the outer size, which the end of the test puts back for the tests that share this
    // window.
    RECT outer;
    GetWindowRect(glRenderer.window.hwnd, &outer);
    registerForOnResizeInRenderer(&r, record, &first);
    registerForOnResizeInRenderer(&r, record, &second);

    struct Step {
        const char* name;
        void (*act)(Renderer*);
        int calls;
        int32_t width, height;
    };
    // The order matters: the 200 by 150 of the first step must survive the three after it, and
    // restoring needs the window minimised first. A size of -1 means the client area decides. The
    // last step's 400 by 300 includes the window's frame, so the client size can't be written down
    // here.
    const Step steps[] = {
        {"two resizes, one call with the last size",
         [](Renderer* r) {
             // This size is replaced before a frame starts, so no callback may report it.
             resizeBackBuffersOnRenderer(r, 100, 80);
             resizeBackBuffersOnRenderer(r, 200, 150);
         },
         1, 200, 150},
        {"no resize, no call", [](Renderer*) {}, 0, 200, 150},
        // An empty client area (a minimised window): nothing to draw at, so nobody hears of it
        // and the sizes stay; shown again, the window's client size.
        {"a zero size, no call", [](Renderer* r) { resizeBackBuffersOnRenderer(r, 0, 0); }, 0, 200, 150},
        {"minimised, no call", [](Renderer*) { ShowWindow(glRenderer.window.hwnd, SW_MINIMIZE); }, 0, 200, 150},
        {"restored", [](Renderer*) { ShowWindow(glRenderer.window.hwnd, SW_RESTORE); }, 1, -1, -1},
        {"the window's own resize",
         [](Renderer*) { SetWindowPos(glRenderer.window.hwnd, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER); }, 1,
         -1, -1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        first = second = Calls();
        s.act(&r);
        // ShowWindow and SetWindowPos can deliver their size messages before they return, so this
        // shows that such a message merely marks the resize as pending.
        EXPECT_EQ(first.count, 0) << "called before the frame start";
        beginFrameInRenderer(&r);
        // The mark is cleared even in the steps where nobody is called; otherwise a later frame
        // would act on it.
        EXPECT_EQ(r.resizePending, 0);
        if (s.width >= 0) {
            EXPECT_EQ(r.width, s.width);
            EXPECT_EQ(r.height, s.height);
        }
        for (const Calls* c : {&first, &second}) {
            EXPECT_EQ(c->count, s.calls);
            // Without a call the counters hold zeros from the reset above, so there is no size to
            // compare.
            if (s.calls == 0) continue;
            // The window's own size is what its client area became.
            const RECT& client = glRenderer.window.clientRect;
            EXPECT_EQ(c->width, s.width >= 0 ? s.width : client.right - client.left);
            EXPECT_EQ(c->height, s.height >= 0 ? s.height : client.bottom - client.top);
            EXPECT_EQ(c->width, r.width);
            EXPECT_EQ(c->height, r.height);
        }
    }
    // The viewport must have followed the last resize as well, or drawing would still be scaled to
    // the old size.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], r.width);
    EXPECT_EQ(viewport[3], r.height);
    SetWindowPos(glRenderer.window.hwnd, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER);
}

TEST(GlFrame, DepthTestAndDepthMask) {
    static const char* const kDepthShader = R"(#version 130
#ifdef VERTEX_SHADER_SOURCE
in vec3 inVertex;
in vec2 inTexCoord;
in vec3 inColor;
in vec3 inNormal;
out vec3 colour;
void main() {
    colour = inColor;
    gl_Position = vec4(inVertex, 1.0);
}
#endif
#ifdef FRAGMENT_SHADER_SOURCE
in vec3 colour;
out vec4 fragColour;
void main() { fragColour = vec4(colour, 1.0); }
#endif
)";
    struct Case {
        const char* name;
        bool test, mask;
        bool equalDepth;  // green drawn at red's depth rather than behind it
        Rgba colour;      // red drawn near first, green second
        float depth;
    };
    // The shader passes z through, and depth is (z + 1) / 2: z 0 is stored as 0.5 and z 0.5 as
    // 0.75. Green behind red fails the test against 0.5. With writes off red stores nothing, so
    // green at 0.75 passes against the cleared 1.0. The equal case needs a comparison that lets
    // the same depth through.
    const Case cases[] = {
        {"test on, writes on", true, true, false, kRed, 0.5f},
        {"equal depth passes: the later draw wins", true, true, true, kGreen, 0.5f},
        {"test off", false, true, false, kGreen, 1.0f},  // no depth test, no depth writes
        {"writes off", true, false, false, kGreen, 1.0f},
    };
    Renderer& r = renderer();
    Shader& shader = makeShader(kDepthShader, 0);
    auto quad = [&](float z, float red, float green) {
        // Eleven floats a vertex in the order of the shader's inputs: position at 0, texture
        // coordinates at 3, colour at 5, normal at 8. What is not set below stays zero. Layout 0
        // is passed for both the shader and the buffer, and the two must agree.
        float v[4 * 11] = {};
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int i = 0; i < 4; i++) {
            float* p = v + i * 11;
            p[0] = corners[i][0];
            p[1] = corners[i][1];
            p[2] = z;
            p[5] = red;
            p[6] = green;
        }
        const uint32_t idx[] = {0, 1, 2, 0, 2, 3};
        return Mesh{createVertexInputBufferInRenderer(&r, 4, v, 0), createIndexBufferInRendererWithData(&r, 6, idx)};
    };
    // The near and equal rectangles share corners and z, so their depths come out identical and
    // the equal case does not hang on rounding.
    Mesh nearQuad = quad(0.0f, 1, 0), farQuad = quad(0.5f, 0, 1), equalQuad = quad(0.0f, 0, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        enableDepthTestOnRenderer(&r, c.test);
        enableDepthMaskOnRenderer(&r, c.mask);
        bindShaderInRenderer(&r, &shader);
        drawIndexedInRenderer(&r, &shader, nearQuad.indices, nearQuad.vertices);
        const Mesh& second = c.equalDepth ? equalQuad : farQuad;
        drawIndexedInRenderer(&r, &shader, second.indices, second.vertices);
        EXPECT_PRED_FORMAT2(pixelNear, pixel(50, 50), c.colour);
        EXPECT_NEAR(depthAt(50, 50), c.depth, 0.01);
    }
}

TEST(GlFrame, CullAndBlendModes) {
    Renderer& r = renderer();
    Mesh ccw = makeRect(-1, -1, 1, 1, {0, 1, 0, 1});
    Mesh cw = makeRect(-1, -1, 1, 1, {0, 1, 0, 1}, true);
    struct CullCase {
        uint32_t mode;
        bool clockwise;
        bool drawn;
    };
    // Counter-clockwise triangles are the front: culling the back removes the clockwise rectangle,
    // culling the front the other one, and no culling keeps both.
    const CullCase cullCases[] = {
        {kCullBack, false, true}, {kCullBack, true, false}, {kCullFront, false, false},
        {kCullFront, true, true}, {kCullNone, false, true}, {kCullNone, true, true},
    };
    Shader* cullShaders[3];
    // The cull mode belongs to the shader, so there is one for each mode. The mode is also the
    // index into this array, so the three modes must stay 0 to 2.
    for (uint32_t m = 0; m < 3; m++) cullShaders[m] = &makeShader(kColourShader, 8, {}, m);
    for (const CullCase& c : cullCases) {
        SCOPED_TRACE(testing::Message() << "cull mode " << c.mode
                                        << (c.clockwise ? " clockwise" : " counter-clockwise"));
        resetState();
        Shader& shader = *cullShaders[c.mode];
        bindShaderInRenderer(&r, &shader);
        const Mesh& m = c.clockwise ? cw : ccw;
        drawIndexedInRenderer(&r, &shader, m.indices, m.vertices);
        EXPECT_PRED_FORMAT2(pixelNear, pixel(100, 100), c.drawn ? kGreen : kWhite);
    }

    // Source (0.4, 0, 0, 0.5) over destination (0.2, 0.4, 0.6, 1).
    struct BlendCase {
        uint32_t mode;
        Rgba expected;
    };
    // Red shows the difference. Alpha blending gives 0.4 * 0.5 + 0.2 * 0.5 = 0.3, or 77;
    // premultiplied 0.4 + 0.2 * 0.5 = 0.5, or 128; the third mode adds both in full, 0.6 or 153.
    // Green and blue have no source part, so they show how much of the destination remains: half,
    // half and all of it.
    const BlendCase blendCases[] = {
        {kBlendAlpha, {77, 51, 77, -1}},
        {kBlendPremultiplied, {128, 51, 77, -1}},
        {kBlendThird, {153, 102, 153, -1}},
    };
    Mesh source = makeRect(-1, -1, 1, 1, {0.4f, 0, 0, 0.5f});
    for (const BlendCase& c : blendCases) {
        SCOPED_TRACE(testing::Message() << "blend mode " << c.mode);
        resetState();
        const float destination[4] = {0.2f, 0.4f, 0.6f, 1};
        clearColorBufferOnRenderer(&r, destination);
        Shader& shader = makeShader(kColourShader, 8, {}, kCullNone, c.mode);
        bindShaderInRenderer(&r, &shader);
        drawIndexedInRenderer(&r, &shader, source.indices, source.vertices);
        Rgba p = pixel(100, 100);
        // Takes alpha out of the comparison by matching the -1 of the table.
        p[3] = -1;
        EXPECT_PRED_FORMAT2(pixelNear, p, c.expected);
    }
}

TEST(GlInterface, DefinesEveryFunctionMarkedForOpenGl) {
    // Taking each address makes the link fail when a marked function is missing.
#define GL_MARKED_1(entry) entry,
#define GL_MARKED_0(entry)
// The gl column of the list is pasted onto GL_MARKED_, so 1 yields an entry with its comma and 0
// yields nothing. The parentheses around the pair keep its inner commas from splitting it into
// several macro arguments.
#define RENDERER_API_FUNCTION(number, name, result, params, args, e, gl) \
    GL_MARKED_##gl((std::pair<const char*, void*>{#name, reinterpret_cast<void*>(&name)}))
    const std::pair<const char*, void*> functions[] = {
#include "engine/renderer_api/renderer_api_list.h"
    };
#undef RENDERER_API_FUNCTION
#undef GL_MARKED_0
#undef GL_MARKED_1
    // Guards the marks themselves: a function whose mark is dropped would vanish from the array
    // without a link error. Change the number together with the list.
    EXPECT_EQ(std::size(functions), 47u);
    for (const auto& f : functions) EXPECT_NE(f.second, nullptr) << f.first;
}
