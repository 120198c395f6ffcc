// Start, cleanup and a second start of the OpenGL backend, in a program of its own: the other
// backend tests keep one window for their whole process.
#include <gtest/gtest.h>

#include "backends/opengl3/gl_test_window.h"
#include "engine/render_context.h"
#include "engine/window_proc.h"

using namespace gltest;

TEST(GlStartup, SecondStartAfterCleanupDraws) {
    Renderer& r = renderContext;
    registerWndProc(windowProc);
    HWND previousWindow = nullptr;
    for (int start = 1; start <= 2; start++) {
        SCOPED_TRACE(testing::Message() << "start " << start);
        DisplaySettings settings{kWidth, kHeight, 32, 60, kWindowed};
        ASSERT_TRUE(initRenderer(&r, &settings, "Second start"));
        ASSERT_NE(glRenderer.window.hwnd, nullptr);
        EXPECT_NE(glRenderer.window.hwnd, previousWindow);
        EXPECT_NE(wglGetCurrentContext(), nullptr);
        beginFrameInRenderer(&r);

        // Everything the frame uses is made in this start; the first start's ids are gone.
        Shader shader = {kInvalidId, 0, nullptr, 0, nullptr, kCullBack, kBlendAlpha};
        loadShaderFromSourceInRenderer(&r, &shader, kColourShader);
        setShaderInputInRenderer(&r, &shader, 8, nullptr, 0);
        ASSERT_TRUE(compileShaderInRenderer(&r, &shader));
        const float v[] = {
            -1, -1, 0, 0, 0, 1, 0, 1,  //
            0,  -1, 1, 0, 0, 1, 0, 1,  //
            0,  1,  1, 1, 0, 1, 0, 1,  //
            -1, 1,  0, 1, 0, 1, 0, 1,
        };
        const uint32_t idx[] = {0, 1, 2, 0, 2, 3};
        uint32_t vertices = createVertexInputBufferInRenderer(&r, 4, v, 8);
        uint32_t indices = createIndexBufferInRendererWithData(&r, 6, idx);

        clearFrameBuffer(&r);
        bindShaderInRenderer(&r, &shader);
        drawIndexedInRenderer(&r, &shader, indices, vertices);
        EXPECT_PRED_FORMAT2(pixelNear, pixel(kWidth / 4, kHeight / 2), (Rgba{0, 255, 0, 255}));
        EXPECT_PRED_FORMAT2(pixelNear, pixel(kWidth * 3 / 4, kHeight / 2), (Rgba{255, 255, 255, 255}));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        endFrameInRenderer(&r);
        swapBuffersOnRenderer(&r);

        previousWindow = glRenderer.window.hwnd;
        cleanupRenderer(&r);
        // The window and its class are gone, so that the next start can make them again.
        EXPECT_FALSE(IsWindow(previousWindow));
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        ASSERT_FALSE(GetClassInfoExW(glRenderer.window.instance, L"MorvelWindowClass", &windowClass));
        EXPECT_EQ(wglGetCurrentContext(), nullptr);
        EXPECT_EQ(r.currentShader, nullptr);
    }
}
