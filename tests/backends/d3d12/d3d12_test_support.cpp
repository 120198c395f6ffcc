/*
 * Starts one small windowed renderer for a test program, copies rendered textures back to the CPU
 * and turns them into pixels that tests can compare. A readback has two halves: the record
 * functions put a copy on the open command list, and finishReadback maps the buffer once the frame
 * has been ended and swapped. D3D12TestContext::frame runs that sequence around a test's draw
 * calls. The context draws through the engine's global renderContext, so tests in one program
 * share its state.
 */
#include "d3d12_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/render_context.h"

Rgba D3D12TestImage::at(int32_t x, int32_t yFromBottom) const {
    // Rows are stored top first, so the row is flipped: with height 64, yFromBottom 0 reads row
    // 63. Outside the image, or in an empty one, the result is -1 in each channel and the pixel
    // data is not touched.
    int32_t y = height - 1 - yFromBottom;
    if (x < 0 || x >= width || y < 0 || y >= height) return {-1, -1, -1, -1};
    const uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

bool nearColour(Rgba a, Rgba e, int tolerance) {
    return std::abs(a.r - e.r) <= tolerance && std::abs(a.g - e.g) <= tolerance && std::abs(a.b - e.b) <= tolerance &&
           std::abs(a.a - e.a) <= tolerance;
}

std::string describe(Rgba c) {
    char text[64];
    std::snprintf(text, sizeof(text), "(%d, %d, %d, %d)", c.r, c.g, c.b, c.a);
    return text;
}

D3D12Readback recordBackBufferReadback(Renderer* r) {
    D3D12RendererData* s = d3d12State(r);
    return recordTextureReadback(r, s->backBuffers[s->frameIndex], D3D12_RESOURCE_STATE_RENDER_TARGET);
}

D3D12Readback recordTextureReadback(Renderer* r, ID3D12Resource* target, D3D12_RESOURCE_STATES state) {
    D3D12RendererData* s = d3d12State(r);
    D3D12Readback readback;
    readback.state = s;
    // A null target or a failed allocation leaves buffer null, which finishReadback turns into an
    // empty image.
    if (!target) return readback;
    D3D12_RESOURCE_DESC desc = resourceDescription(target);
    UINT64 total = 0;
    // The footprint gives the layout the copy needs: Direct3D 12 aligns each row to 256 bytes, so
    // a 32-pixel row of 128 bytes takes 256 in the buffer.
    s->device->GetCopyableFootprints(&desc, 0, 1, 0, &readback.layout, nullptr, nullptr, &total);
    readback.buffer = createBufferResource(s->device, total, D3D12_HEAP_TYPE_READBACK, D3D12_RESOURCE_STATE_COPY_DEST);
    readback.width = int32_t(desc.Width);
    readback.height = int32_t(desc.Height);
    if (!readback.buffer) return readback;

    // The copy must see the clears and transitions that wait for the next draw.
    flushPendingCommands(s);
    D3D12_RESOURCE_BARRIER toSource =
        CD3DX12_RESOURCE_BARRIER::Transition(target, state, D3D12_RESOURCE_STATE_COPY_SOURCE, 0);
    s->commandList->ResourceBarrier(1, &toSource);
    CD3DX12_TEXTURE_COPY_LOCATION destination(readback.buffer, readback.layout);
    CD3DX12_TEXTURE_COPY_LOCATION source(target, 0);
    s->commandList->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
    // The target returns to the state the caller named, so commands recorded later can still rely
    // on it.
    D3D12_RESOURCE_BARRIER back =
        CD3DX12_RESOURCE_BARRIER::Transition(target, D3D12_RESOURCE_STATE_COPY_SOURCE, state, 0);
    s->commandList->ResourceBarrier(1, &back);
    return readback;
}

D3D12TestImage finishReadback(D3D12Readback* readback) {
    D3D12TestImage image;
    if (!readback->buffer) return image;
    // Frames run on after the swap: the copy is there once the GPU has caught up.
    if (readback->state) waitForGpu(readback->state);
    image.width = readback->width;
    image.height = readback->height;
    // Sized before mapping, so a failed Map yields an image of zeros at full size rather than an
    // empty one.
    image.rgba.resize(size_t(image.width) * image.height * 4);
    void* mapped = nullptr;
    if (SUCCEEDED(readback->buffer->Map(0, nullptr, &mapped))) {
        // Rows are copied one at a time because the buffer's RowPitch may exceed the tightly
        // packed width * 4 of the image.
        for (int32_t y = 0; y < image.height; y++) {
            std::memcpy(image.rgba.data() + size_t(y) * image.width * 4,
                        static_cast<uint8_t*>(mapped) + readback->layout.Offset +
                            size_t(y) * readback->layout.Footprint.RowPitch,
                        size_t(image.width) * 4);
        }
        // Colour targets hold blue first; the image is red first.
        if (readback->layout.Footprint.Format == DXGI_FORMAT_B8G8R8A8_UNORM)
            for (size_t i = 0; i < image.rgba.size(); i += 4) std::swap(image.rgba[i], image.rgba[i + 2]);
        // An empty range tells Direct3D that the CPU changed nothing in the buffer.
        D3D12_RANGE nothingWritten = {0, 0};
        readback->buffer->Unmap(0, &nothingWritten);
    }
    releaseObject(readback->buffer);
    return image;
}

void enterPrivateFolder(const char* name) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    wchar_t leaf[96];
    // The process id keeps test programs running at the same time in separate folders.
    std::swprintf(leaf, 96, L"ombrin-%hs-%lu", name, GetCurrentProcessId());
    std::wcscat(folder, leaf);
    CreateDirectoryW(folder, nullptr);
    SetCurrentDirectoryW(folder);
}

LRESULT CALLBACK testWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

const float kUnitQuadVertices[32] = {
    0, 0, 0, 0, 1, 1, 1, 1,  //
    0, 1, 0, 1, 1, 1, 1, 1,  //
    1, 0, 1, 0, 1, 1, 1, 1,  //
    1, 1, 1, 1, 1, 1, 1, 1,
};
// Both triangles wind the same way: 0, 2, 1 runs (0,0), (1,0), (0,1), and 1, 2, 3 covers the other
// half.
const uint32_t kUnitQuadIndices[6] = {0, 2, 1, 1, 2, 3};

bool D3D12TestContext::start() {
    // The engine's own context, so that engine code (the UI renderer) draws through it too.
    r = &renderContext;
    registerWndProc(testWindowProcedure);
    DisplaySettings settings = {width, height, 32, 60, kWindowed};
    if (!initRenderer(r, &settings, "D3D12 backend test")) return false;
    // The engine's black start-up frame: the command list is open after start-up.
    const float black[4] = {0, 0, 0, 1};
    clearColorBufferOnRenderer(r, black);
    endFrameInRenderer(r);
    swapBuffersOnRenderer(r);
    quadVertices = createVertexInputBufferInRenderer(r, 4, kUnitQuadVertices, 8);
    quadIndices = createIndexBufferInRendererWithData(r, 6, kUnitQuadIndices);
    return true;
}

void D3D12TestContext::stop() {
    // After a failed start r is still set, so cleanup runs then too; clearing it makes a second
    // stop do nothing.
    if (r) cleanupRenderer(r);
    r = nullptr;
}

Shader* D3D12TestContext::shader(const std::string& source, uint32_t format, const std::vector<UniformDesc>& uniforms,
                                 uint32_t cullMode, uint32_t blendMode) {
    auto* shader = new Shader{kInvalidId, 0, nullptr, 0, nullptr, cullMode, blendMode};
    loadShaderFromSourceInRenderer(r, shader, source.c_str());
    setShaderInputInRenderer(r, shader, format, uniforms.data(), uint32_t(uniforms.size()));
    compileShaderInRenderer(r, shader);
    return shader;
}
