// Start-up, its log "log.txt", and cleanup of the Direct3D 12 backend.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "d3d12_test_support.h"

namespace {

// Starts the backend again and again on a renderer of the fixture's own and checks the log, the
// window, the state and the first pixels drawn. This list is the whole log of a good start, and
// cut after a given step it is also the beginning of the log of a start that fails there, so its
// order and its repeated GetBuffer line matter. The drawing tests compile a shader with
// makeShader(), record the back buffer copy before the frame ends and read it after the swap.
// Tests may clean up by themselves, since the fixture's later cleanup then does nothing.
const std::vector<std::string> kGoodStartLog = {
    "Start initializing D3D12 Render Backend...",
    "CreateDXGIFactory1...",
    "D3D12CreateDevice...",
    "CreateCommandQueue...",
    "CreateSwapChainForHwnd...",
    "swapChain.As...",
    "CreateDescriptorHeap(rtvHeap)...",
    "m_swapChain->GetBuffer...",
    "m_swapChain->GetBuffer...",
    "CreateCommandAllocator...",
    "D3D12SerializeRootSignature...",
    "CreateRootSignature...",
    "CreateCommandList(commandAllocator)...",
    "CreateCommandAllocator(mResourceCommandAllocator)...",
    "CreateCommandList(mResourceCommandAllocator)...",
    "commandAllocator->Reset...",
    "commandList->Reset...",
    "Finished initializing D3D12 Render Backend",
};

// Binary mode keeps the line ends as they are in the file. A last line without a line feed gets a
// marker, so "a\r\nb" gives "a" and "b<no line feed>" and cannot pass for a complete log. A file
// that is empty or cannot be opened gives no lines.
std::vector<std::string> readLog() {
    std::ifstream file("log.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        // Text mode: the runtime writes each line feed as CR LF.
        size_t length = end - start;
        // The length test comes first because an empty line at the very start has end 0, and end -
        // 1 would wrap round.
        if (length > 0 && text[end - 1] == '\r') length--;
        lines.push_back(text.substr(start, length));
    }
    // start now lies just past the last line feed. It equals the text size when the log ends
    // properly, and nothing is added.
    if (start < text.size()) lines.push_back(text.substr(start) + "<no line feed>");
    return lines;
}

// A layout-8 shader with one four-float uniform, made as the game makes its shaders.
bool makeShader(Renderer* r, Shader* shader, const char* source, const char* uniform) {
    const UniformDesc uniforms[] = {{uniform, 0, 4}};
    if (!loadShaderFromSourceInRenderer(r, shader, source)) return false;
    // The vertex layout and the uniform list are set between loading and compiling; the last
    // argument is the number of entries in uniforms.
    setShaderInputInRenderer(r, shader, 8, uniforms, 1);
    return compileShaderInRenderer(r, shader);
}

// Google Test builds a new fixture for each test, so each one begins with a zeroed Renderer and
// its own start() call.
class D3D12Startup : public ::testing::Test {
protected:
    // Entered once for the suite, so its tests share one folder and each start meets the log of
    // the one before.
    static void SetUpTestSuite() { enterPrivateFolder("d3d12-startup"); }
    void SetUp() override { registerWndProc(testWindowProcedure); }
    void TearDown() override {
        // This is a global that outlives the test. Clearing it here keeps a forced failure from
        // reaching the next test's start.
        d3d12FailingStepForTest = nullptr;
        cleanupRenderer(&renderer);
    }

    // The first test looks for this 160 by 96 again in the client area and in the renderer's own
    // size. The result is initRenderer()'s, so a test that expects failure can use this too.
    bool start(const char* title = "Startup test") {
        DisplaySettings settings = {160, 96, 32, 60, kWindowed};
        return initRenderer(&renderer, &settings, title);
    }

    // Zeroed, so backendData is null until a start sets it.
    Renderer renderer = {};
};

TEST_F(D3D12Startup, GoodStartWritesEveryStepAndLeavesTheFirstFrameOpen) {
    {
        // A leftover line shows whether start-up replaces the log: had it appended, this line
        // would come first and the comparison would fail. The inner scope closes the stream before
        // start-up opens the same file.
        std::ofstream old("log.txt");
        old << "a line from an earlier run\n";
    }
    ASSERT_TRUE(start("Startup test"));
    EXPECT_EQ(readLog(), kGoodStartLog);

    D3D12RendererData* s = d3d12State(&renderer);
    // Fatal, because the checks below read through s. The pointer belongs to this start and is not
    // used after the cleanup.
    ASSERT_NE(s, nullptr);
    wchar_t title[128] = {};
    GetWindowTextW(s->display.window.hwnd, title, 128);
    // The two spaces surround an empty middle part: title, space, nothing, space, "(DirectX12)".
    EXPECT_EQ(std::wstring(title), L"Startup test  (DirectX12)");
    RECT client;
    GetClientRect(s->display.window.hwnd, &client);
    // The client area leaves out the border and title bar, so the requested size is that of the
    // picture and not of the whole window.
    EXPECT_EQ(client.right - client.left, 160);
    EXPECT_EQ(client.bottom - client.top, 96);
    EXPECT_EQ(renderer.width, 160);
    EXPECT_EQ(renderer.height, 96);
    EXPECT_EQ(renderer.windowMode, kWindowed);
    EXPECT_EQ(renderer.resolutions, nullptr);
    EXPECT_EQ(renderer.resolutionCount, 0u);
    ASSERT_GE(renderer.monitorCount, 1u);
    EXPECT_STREQ(renderer.monitorLabels[0], "1");
    EXPECT_EQ(renderer.currentMonitor, 0u);

    EXPECT_EQ(s->pipelineFlags, 7u);
    EXPECT_EQ(s->nextUniformId, 256u);
    EXPECT_EQ(s->uniformClassCount, 16u);
    EXPECT_EQ(s->uniformBufferSize, 260046848u);
    EXPECT_NE(s->uniformBufferData, nullptr);
    EXPECT_TRUE(s->uploadsPending);
    // The fence is made at start-up: the frames in flight are known by its values from the first on.
    EXPECT_NE(s->frame.fence, nullptr);
    EXPECT_NE(s->quadVertexBuffer, kInvalidId);
    EXPECT_NE(s->quadIndexBuffer, kInvalidId);
    ASSERT_NE(s->copyShader, nullptr);
    // The record number is an index into shaderRecords on the next line, so an invalid one has to
    // end the test here.
    ASSERT_NE(s->copyShader->record, kInvalidId);
    EXPECT_NE(s->shaderRecords[s->copyShader->record].pipelineStates[7], nullptr) << "the copy shader did not compile";

    // The engine's first frame: clear, end, swap without a frame start.
    const float black[4] = {0, 0, 0, 1};
    clearColorBufferOnRenderer(&renderer, black);
    endFrameInRenderer(&renderer);
    swapBuffersOnRenderer(&renderer);
    beginFrameInRenderer(&renderer);
    endFrameInRenderer(&renderer);
    swapBuffersOnRenderer(&renderer);

    cleanupRenderer(&renderer);
    EXPECT_EQ(renderer.backendData, nullptr);
    cleanupRenderer(&renderer);  // a second cleanup does nothing

    // The context can start again (the fallback does so), and the log is replaced.
    ASSERT_TRUE(start());
    EXPECT_EQ(readLog(), kGoodStartLog);
}

TEST_F(D3D12Startup, FailedStepEndsTheLogWithItsFailureLine) {
    const char* steps[] = {"CreateDXGIFactory1", "D3D12CreateDevice", "swapChain.As", "m_swapChain->GetBuffer",
                           "commandList->Reset"};
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        // Set for this one start and cleared right after it, so neither the cleanup nor the next
        // start sees it.
        d3d12FailingStepForTest = step;
        EXPECT_FALSE(start());
        d3d12FailingStepForTest = nullptr;

        std::vector<std::string> expected;
        for (const std::string& line : kGoodStartLog) {
            expected.push_back(line);
            // The failing step's own line is still written, so it is kept before stopping. For
            // "swapChain.As" that gives six lines and then "initRenderer: swapChain.As Failed".
            // GetBuffer is listed twice, and stopping at the first match expects the first call to
            // fail.
            if (line == std::string(step) + "...") break;
        }
        expected.push_back(std::string("initRenderer: ") + step + " Failed");
        EXPECT_EQ(readLog(), expected);

        // What start-up made stays for cleanup, which must take it down cleanly.
        EXPECT_NE(renderer.backendData, nullptr);
        cleanupRenderer(&renderer);
        EXPECT_EQ(renderer.backendData, nullptr);
    }
    ASSERT_TRUE(start()) << "a failed start must leave the context ready for another";
}

// The shader-visible heap is made while start-up and the game's loading go on: the textures
// loaded before it is there, and the shaders compiled meanwhile, draw in the game's first frame.
TEST_F(D3D12Startup, TexturesLoadedWhileTheHeapIsMadeDrawInTheFirstFrame) {
    ASSERT_TRUE(start());
    Renderer* r = &renderer;
    // The entry's black frame, then the game's init.
    const float black[4] = {0, 0, 0, 1};
    clearColorBufferOnRenderer(r, black);
    endFrameInRenderer(r);
    swapBuffersOnRenderer(r);
    beginFrameInRenderer(r);
    // One opaque green texel and one opaque blue, each a 1 by 1 RGBA texture. Two different
    // colours also show a draw that used the other's texture.
    const uint8_t texels[2][4] = {{0, 255, 0, 255}, {0, 0, 255, 255}};
    uint32_t ids[2];
    for (int i = 0; i < 2; i++)
        ids[i] = uploadTextureInRenderer(r, texels[i], 0, 1, 1, kTextureColourLevels, kWrapClampToEdge, 0, 1, 4,
                                         kPixelRGBA, kInvalidId);
    Shader shader = {kInvalidId, 0, nullptr, 0, nullptr, kCullBack, kBlendThird};
    const char source[] =
        "cbuffer Uniforms : register(b0) { float4 rect; };\n"
        "Texture2D first : register(t0);\n"
        "SamplerState firstSampler : register(s0);\n"
        "struct VertexIn { float2 position : POSITION; float2 uv : TEXCOORD; float4 colour : COLOR; };\n"
        "struct VertexOut { float4 position : SV_Position; };\n"
        "VertexOut VSMain(VertexIn v) {\n"
        "    VertexOut o;\n"
        "    o.position = float4(lerp(rect.xy, rect.zw, v.position), 0.5, 1.0);\n"
        "    return o;\n"
        "}\n"
        "float4 PSMain(VertexOut i) : SV_Target { return first.Sample(firstSampler, float2(0.5, 0.5)); }\n";
    // The pixel shader samples a fixed point, so the result depends on the bound texture and not
    // on the quad's uv values.
    ASSERT_TRUE(makeShader(r, &shader, source, "rect"));
    uint32_t vertices = createVertexInputBufferInRenderer(r, 4, kUnitQuadVertices, 8);
    uint32_t indices = createIndexBufferInRendererWithData(r, 6, kUnitQuadIndices);
    // This frame ends with no draw and no swap, and the resize asks for the size the renderer
    // already has. The textures, shader and buffers made above must outlast both.
    endFrameInRenderer(r);
    resizeBackBuffersOnRenderer(r, renderer.width, renderer.height);

    // The game's first frame: each texture on its half.
    beginFrameInRenderer(r);
    clearColorBufferOnRenderer(r, black);
    clearDepthOnRenderer(r);
    bindShaderInRenderer(r, &shader);
    for (int i = 0; i < 2; i++) {
        // i = 0 gives {-1, -1, 0, 1}, the left half, and i = 1 gives {0, -1, 1, 1}, the right
        // half. The uniform and the texture change between two draws of one frame, so each draw
        // must keep its own values.
        const float rect[4] = {-1.0f + i, -1, float(i), 1};
        sendVector4DToShaderInRenderer(r, &shader, "rect", rect);
        bindTextureInRenderer(r, ids[i], 0);
        drawIndexedInRenderer(r, &shader, indices, vertices);
    }
    D3D12Readback readback = recordBackBufferReadback(r);
    endFrameInRenderer(r);
    swapBuffersOnRenderer(r);
    D3D12TestImage image = finishReadback(&readback);
    // At 160 by 96 the samples lie at x = 40 and x = 120 with y = 48, the middle of each half and
    // well away from the seam at x = 80.
    EXPECT_TRUE(nearColour(image.at(renderer.width / 4, renderer.height / 2), {0, 255, 0, 255}))
        << describe(image.at(renderer.width / 4, renderer.height / 2));
    EXPECT_TRUE(nearColour(image.at(3 * renderer.width / 4, renderer.height / 2), {0, 0, 255, 255}))
        << describe(image.at(3 * renderer.width / 4, renderer.height / 2));
    cleanupShaderInRenderer(r, &shader);
}

// Start-up leaves the first frame open: what is drawn before its end (a loading picture, say)
// shows in it, as in any frame.
TEST_F(D3D12Startup, DrawsInTheFirstFrameShow) {
    ASSERT_TRUE(start());
    Renderer* r = &renderer;
    Shader shader = {kInvalidId, 0, nullptr, 0, nullptr, kCullBack, kBlendThird};
    const char source[] =
        "cbuffer Uniforms : register(b0) { float4 colour; };\n"
        "struct VertexIn { float2 position : POSITION; float2 uv : TEXCOORD; float4 vertexColour : COLOR; };\n"
        "struct VertexOut { float4 position : SV_Position; };\n"
        "VertexOut VSMain(VertexIn v) {\n"
        "    VertexOut o;\n"
        "    o.position = float4(v.position * 2.0 - 1.0, 0.5, 1.0);\n"
        "    return o;\n"
        "}\n"
        "float4 PSMain(VertexOut i) : SV_Target { return colour; }\n";
    // position * 2 - 1 takes 0 to -1 and 1 to 1, so the unit quad covers the whole target without
    // a rect uniform.
    ASSERT_TRUE(makeShader(r, &shader, source, "colour"));
    uint32_t vertices = createVertexInputBufferInRenderer(r, 4, kUnitQuadVertices, 8);
    uint32_t indices = createIndexBufferInRendererWithData(r, 6, kUnitQuadIndices);
    const float black[4] = {0, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    // Cleared to black, so green in the middle can come only from the draw. No
    // beginFrameInRenderer() comes before this, as the test is about the frame that start-up
    // opened.
    clearColorBufferOnRenderer(r, black);
    clearDepthOnRenderer(r);
    bindShaderInRenderer(r, &shader);
    sendVector4DToShaderInRenderer(r, &shader, "colour", green);
    drawIndexedInRenderer(r, &shader, indices, vertices);
    D3D12Readback readback = recordBackBufferReadback(r);
    endFrameInRenderer(r);
    swapBuffersOnRenderer(r);
    D3D12TestImage image = finishReadback(&readback);
    EXPECT_TRUE(nearColour(image.at(renderer.width / 2, renderer.height / 2), {0, 255, 0, 255}))
        << describe(image.at(renderer.width / 2, renderer.height / 2));
    cleanupShaderInRenderer(r, &shader);
}

TEST_F(D3D12Startup, LongTitleIsCutToTheTitleBuffer) {
    // 120 characters, two spaces and the 11 of "(DirectX12)" would make 133. The cut at 127 leaves
    // room for five of the last part, "(Dire".
    std::string title(120, 'x');
    ASSERT_TRUE(start(title.c_str()));
    // Larger than the expected title, so GetWindowTextW does not shorten it and the cut seen is
    // the backend's.
    wchar_t text[256] = {};
    GetWindowTextW(d3d12State(&renderer)->display.window.hwnd, text, 256);
    // "%s %s %s" of 120 bytes, "" and "(DirectX12)" cut to 127 characters.
    EXPECT_EQ(std::wstring(text), std::wstring(120, L'x') + L"  (Dire");
}

}  // namespace
