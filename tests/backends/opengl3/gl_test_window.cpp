/*
 * Opens one real window per test process and gives the tests a known drawing state, shaders,
 * rectangles and pixel read-back. The helpers that draw or reset go through renderer(), which
 * starts the backend on its first call. The two read-back helpers don't, so a test must have
 * reached renderer() before them. Once the tests are over, a global environment releases the
 * context, but only if the window was opened.
 */
#include "backends/opengl3/gl_test_window.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/render_context.h"

namespace gltest {
namespace {

// The engine's own context, so that engine code (the UI renderer) draws through it too.
Renderer& testRenderer = renderContext;

// Messages that arrive before the window's user data is set find w null and get the default
// handling.
LRESULT CALLBACK testWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* w = reinterpret_cast<RendererWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_SIZE && w) {
        // The client size is packed into lParam, width in the low word: 320 x 240 arrives as
        // 0x00F00140.
        int32_t width = LOWORD(lParam), height = HIWORD(lParam);
        w->clientRect = {0, 0, width, height};
        resizeBackBuffersOnRenderer(&testRenderer, width, height);
        return 0;
    }
    // The default handling would destroy the window, and the context the later tests share with
    // it.
    if (message == WM_CLOSE) return 0;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

bool windowOpened = false;

// After the tests of a process: cleanupRenderer releases the context, and a second call
// finds nothing left to release.
struct CleanupCheck : testing::Environment {
    void TearDown() override {
        if (!windowOpened) return;
        cleanupRenderer(&testRenderer);
        EXPECT_EQ(wglGetCurrentContext(), nullptr);
        EXPECT_EQ(glRenderer.window.glContext, nullptr);
        cleanupRenderer(&testRenderer);
    }
};
// Registered during static initialisation, before the tests run; googletest takes ownership and
// deletes it.
const testing::Environment* const cleanupCheck = testing::AddGlobalTestEnvironment(new CleanupCheck);

}  // namespace

// The literals join into one source, with #version first as GLSL requires; each stage sits under
// its own #ifdef.
const char* const kColourShader = "#version 130\n" GLTEST_LAYOUT8_VERTEX_STAGE GLTEST_COLOUR_FRAGMENT_STAGE;

Renderer& renderer() {
    // A static initialiser runs once, so later calls skip straight to the result.
    static bool opened = [] {
        registerWndProc(testWindowProc);
        DisplaySettings settings{kWidth, kHeight, 32, 60, kWindowed};
        bool ok = initRenderer(&testRenderer, &settings, "Backend test");
        if (ok) beginFrameInRenderer(&testRenderer);
        windowOpened = ok;
        return ok;
    }();
    if (!opened) {
        ADD_FAILURE() << "initRenderer failed";
        // A reference must be returned and there is no renderer to give, so the process stops
        // here.
        std::abort();
    }
    return testRenderer;
}

void resetState() {
    Renderer& r = renderer();
    // First, so that the resize and the final clear act on the window and not on a target a test
    // left bound.
    glEntryPoints.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    resizeBackBuffersOnRenderer(&r, kWidth, kHeight);
    beginFrameInRenderer(&r);
    enableDepthTestOnRenderer(&r, true);
    enableDepthMaskOnRenderer(&r, true);
    if (r.currentShader) {
        // Leave the shader through a neutral one so that the next bind applies its modes.
        static Shader none = {kInvalidId, 0, nullptr, 0, nullptr, kCullBack, kBlendAlpha};
        bindShaderInRenderer(&r, &none);
    }
    r.currentShader = nullptr;
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    clearFrameBuffer(&r);
}

Rgba pixel(int32_t x, int32_t y) {
    uint8_t p[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
}

float depthAt(int32_t x, int32_t y) {
    // Stays -1, outside the 0 to 1 depth range, if the read fails.
    float d = -1;
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
    return d;
}

// The tolerance is inclusive and per channel, alpha too: with 3, 128 matches 131 but not 132.
bool closeTo(const Rgba& actual, const Rgba& expected, int tolerance) {
    for (int i = 0; i < 4; i++)
        if (std::abs(actual[i] - expected[i]) > tolerance) return false;
    return true;
}

Shader& makeShader(const char* source, uint32_t format, const std::vector<UniformDesc>& uniforms, uint32_t cullMode,
                   uint32_t blendMode, bool* compiled) {
    Renderer& r = renderer();
    // Shaders live as long as the process, as the engine's do: the backend keeps the
    // current one by address.
    Shader& shader = *new Shader{kInvalidId, 0, nullptr, 0, nullptr, cullMode, blendMode};
    if (source) loadShaderFromSourceInRenderer(&r, &shader, source);
    setShaderInputInRenderer(&r, &shader, format, uniforms.data(), uint32_t(uniforms.size()));
    bool ok = compileShaderInRenderer(&r, &shader);
    // A failed compile is reported only here; the shader is returned either way.
    if (compiled) *compiled = ok;
    return shader;
}

Mesh makeRect(float x0, float y0, float x1, float y1, Colour c, bool clockwise) {
    Renderer& r = renderer();
    const float v[] = {
        x0, y0, 0, 0, c[0], c[1], c[2], c[3],  //
        x1, y0, 1, 0, c[0], c[1], c[2], c[3],  //
        x1, y1, 1, 1, c[0], c[1], c[2], c[3],  //
        x0, y1, 0, 1, c[0], c[1], c[2], c[3],
    };
    // Corners run from (x0, y0) through (x1, y0), so both orders assume x0 < x1 and y0 < y1;
    // swapping one pair flips the winding.
    const uint32_t ccw[] = {0, 1, 2, 0, 2, 3};
    const uint32_t cw[] = {0, 2, 1, 0, 3, 2};
    return {createVertexInputBufferInRenderer(&r, 4, v, 8),
            createIndexBufferInRendererWithData(&r, 6, clockwise ? cw : ccw)};
}

}  // namespace gltest

// Has the signature EXPECT_PRED_FORMAT2 expects; the unnamed strings are the argument expressions.
testing::AssertionResult pixelNear(const char*, const char*, const gltest::Rgba& actual, const gltest::Rgba& expected) {
    if (gltest::closeTo(actual, expected)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "pixel (" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", "
                                       << actual[3] << "), expected (" << expected[0] << ", " << expected[1] << ", "
                                       << expected[2] << ", " << expected[3] << ")";
}
