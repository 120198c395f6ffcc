// The Direct3D 12 side of the interface sequences: the shared test renderer, an HLSL shader and
// the back buffer read back.
#include <algorithm>
#include <cstring>

#include "backends/shared/interface_sequences.h"
#include "d3d12_test_support.h"

namespace {

// The frame being recorded and the copy of its back buffer, taken at its end.
D3D12Readback pendingReadback;

}  // namespace

// Every function here asks testContext() for the renderer again instead of keeping a pointer, so
// the calls a sequence makes through the shared interface and those made below work on the same
// renderer and the same open frame.
Renderer* sequenceRenderer() {
    return testContext().r;
}

const char* sequenceShaderSource() {
    // The constants pack as tint in bytes 0 to 15 and textured in bytes 16 to 19. Positions pass
    // through unchanged as clip coordinates with depth 0.5. textured is a blend weight: 0 gives
    // the vertex colour times tint, 1 the bare texel without tint, 0.25 a quarter of the texel.
    return "cbuffer Uniforms : register(b0) { float4 tint; float textured; };\n"
           "Texture2D texture0 : register(t0);\n"
           "SamplerState sampler0 : register(s0);\n"
           "struct VertexIn { float2 position : POSITION; float2 uv : TEXCOORD; float4 colour : COLOR; };\n"
           "struct VertexOut { float4 position : SV_Position; float2 uv : TEXCOORD; float4 colour : COLOR; };\n"
           "VertexOut VSMain(VertexIn v) {\n"
           "    VertexOut o;\n"
           "    o.position = float4(v.position, 0.5, 1.0);\n"
           "    o.uv = v.uv;\n"
           "    o.colour = v.colour;\n"
           "    return o;\n"
           "}\n"
           "float4 PSMain(VertexOut i) : SV_Target {\n"
           "    return lerp(i.colour * tint, texture0.Sample(sampler0, i.uv), textured);\n"
           "}\n";
}

// The copy goes into the frame while it is still open, so recording comes before the end. Its
// pixels exist only once the GPU has run those commands, so finishReadback comes after the swap.
SequenceImage sequenceEndFrame() {
    D3D12TestContext& t = testContext();
    pendingReadback = recordBackBufferReadback(t.r);
    endFrameInRenderer(t.r);
    swapBuffersOnRenderer(t.r);
    D3D12TestImage image = finishReadback(&pendingReadback);
    SequenceImage out;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(image.rgba.size());
    // Top row first there, bottom row first here.
    const size_t row = size_t(image.width) * 4;
    // With height 3, output row 0 takes source row 2 and output row 2 takes source row 0. The
    // size_t casts keep the byte offsets out of 32-bit arithmetic.
    for (int32_t y = 0; y < image.height; y++)
        std::copy_n(image.rgba.data() + size_t(image.height - 1 - y) * row, row, out.rgba.data() + size_t(y) * row);
    return out;
}

// The result is always true and says nothing about what the renderer did with the range.
bool sequenceUpdateVertexRange(uint32_t id, uint32_t firstVertex, uint32_t vertexCount, const float* vertices) {
    updateVertexInputBufferFromIndexInRenderer(testContext().r, id, firstVertex, vertexCount, vertices, 8);
    return true;
}

bool sequenceCleanupShader(Shader* shader) {
    cleanupShaderInRenderer(testContext().r, shader);
    return true;
}

bool sequenceLoadShadowMap(ShadowMap* map) {
    loadShadowMapInRenderer(testContext().r, map);
    return true;
}

bool sequenceWriteMappedVertices(uint32_t id, const float* vertices, uint32_t vertexCount) {
    Renderer* r = testContext().r;
    void* mapped = openVertexInputBufferInRenderer(r, id);
    // A vertex is 32 bytes, the eight floats of VertexIn (2 + 2 + 4), so three vertices copy 96
    // bytes. On a null mapping the copy is skipped, but the buffer is still closed.
    if (mapped) std::memcpy(mapped, vertices, size_t(vertexCount) * 32);
    closeVertexInputBufferInRenderer(r, id, vertexCount, 8);
    return true;
}
