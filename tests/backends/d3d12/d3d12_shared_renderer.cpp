// The one renderer that the drawing tests of a test program share.
#include <gtest/gtest.h>

#include "d3d12_test_support.h"

// Holds one renderer context for a whole test program and offers a plain-colour draw to its tests.
// The context is built on the first call of testContext(), then started before the first test and
// stopped after the last by a Google Test environment. The shader source, its uniform list and
// drawSolid() belong together: the three uniform names must agree in all of them.
D3D12TestContext& testContext() {
    static D3D12TestContext context;
    return context;
}

namespace {

struct D3D12Environment : ::testing::Environment {
    void SetUp() override {
        // Start-up writes "log.txt" into the working folder, which other tests read.
        enterPrivateFolder("d3d12-draw");
        // A fatal failure here makes Google Test skip the tests, yet TearDown() still runs, so
        // stop() also follows a failed start.
        ASSERT_TRUE(testContext().start()) << "the backend did not start";
    }
    void TearDown() override { testContext().stop(); }
};

// Registered during static initialisation, before main() runs the tests. Google Test owns the
// object and deletes it.
const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new D3D12Environment);

}  // namespace

// lerp maps position 0 to rect.xy and 1 to rect.zw, so rect {-1, -1, 0, 1} fills the left half of
// the target.
const char kSolidShaderSource[] =
    "cbuffer Uniforms : register(b0) { float4 colour; float4 rect; float depth; };\n"
    "struct VertexIn { float2 position : POSITION; float2 uv : TEXCOORD; float4 vertexColour : COLOR; };\n"
    "struct VertexOut { float4 position : SV_Position; };\n"
    "VertexOut VSMain(VertexIn v) {\n"
    "    VertexOut o;\n"
    "    o.position = float4(lerp(rect.xy, rect.zw, v.position), depth, 1.0);\n"
    "    return o;\n"
    "}\n"
    "float4 PSMain(VertexOut i) : SV_Target { return colour; }\n";

std::vector<UniformDesc> solidUniforms() {
    return {{"colour", 0, 4}, {"rect", 0, 4}, {"depth", 0, 1}};
}

void drawSolid(Shader* shader, const float colour[4], const float rect[4], float depth, uint32_t indices) {
    D3D12TestContext& t = testContext();
    bindShaderInRenderer(t.r, shader);
    sendVector4DToShaderInRenderer(t.r, shader, "colour", colour);
    sendVector4DToShaderInRenderer(t.r, shader, "rect", rect);
    sendFloatToShaderInRenderer(t.r, shader, "depth", depth);
    // kInvalidId stands for the shared quad's indices; the vertices are the shared quad's in
    // either case.
    drawIndexedInRenderer(t.r, shader, indices == kInvalidId ? t.quadIndices : indices, t.quadVertices);
}
