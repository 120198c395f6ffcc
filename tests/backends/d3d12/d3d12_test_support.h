// Test support for the Direct3D 12 backend: one window and device per test program, frames
// drawn through the interface and read back from the back buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backends/d3d12/d3d12_backend.h"

struct Rgba {
    int r, g, b, a;
};

// Pixels of the back buffer, rows measured from the bottom as the interface measures them.
struct D3D12TestImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;  // top row first, as the GPU stores it

    Rgba at(int32_t x, int32_t yFromBottom) const;
};

bool nearColour(Rgba actual, Rgba expected, int tolerance = 3);
std::string describe(Rgba c);

// A copy of the current back buffer recorded on the frame's command list; read it after
// endFrameInRenderer and swapBuffersOnRenderer (the read waits for the frames in flight).
struct D3D12Readback {
    D3D12RendererData* state = nullptr;
    ID3D12Resource* buffer = nullptr;
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT layout = {};
    int32_t width = 0;
    int32_t height = 0;
};
D3D12Readback recordBackBufferReadback(Renderer* r);
// The same for the first level of a texture that is in the given state.
D3D12Readback recordTextureReadback(Renderer* r, ID3D12Resource* texture, D3D12_RESOURCE_STATES state);
D3D12TestImage finishReadback(D3D12Readback* readback);

// Makes a folder of this process's own under the temporary folder the working folder.
void enterPrivateFolder(const char* name);

LRESULT CALLBACK testWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The format-8 quad over the unit square (u, v from 0 to 1), counter-clockwise.
extern const float kUnitQuadVertices[32];
extern const uint32_t kUnitQuadIndices[6];

// The shared renderer of a test program.
struct D3D12TestContext {
    Renderer* r = nullptr;
    int32_t width = 128;
    int32_t height = 64;
    uint32_t quadVertices = kInvalidId;
    uint32_t quadIndices = kInvalidId;

    bool start();
    void stop();

    template <typename Draw>
    D3D12TestImage frame(Draw draw) {
        beginFrameInRenderer(r);
        draw();
        D3D12Readback readback = recordBackBufferReadback(r);
        endFrameInRenderer(r);
        swapBuffersOnRenderer(r);
        return finishReadback(&readback);
    }

    // The second of two equal frames: what the first one set up (uploads, plans) is in place.
    template <typename Draw>
    D3D12TestImage frameTwice(Draw draw) {
        frame(draw);
        return frame(draw);
    }

    // A shader made as the game makes one: load, inputs, compile.
    Shader* shader(const std::string& source, uint32_t format, const std::vector<UniformDesc>& uniforms,
                   uint32_t cullMode = kCullBack, uint32_t blendMode = kBlendThird);
};

D3D12TestContext& testContext();

// HLSL of a solid-colour shader over the unit quad, with its uniform list: colour, rect (x0, y0,
// x1, y1 in clip space), depth.
extern const char kSolidShaderSource[];
std::vector<UniformDesc> solidUniforms();
void drawSolid(Shader* shader, const float colour[4], const float rect[4], float depth = 0.5f,
               uint32_t indices = kInvalidId);
