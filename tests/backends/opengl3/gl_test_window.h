// One backend window per test process, drawing helpers and pixel read-back for the OpenGL
// backend's tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "backends/opengl3/gl_backend.h"

namespace gltest {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;

// The render context of the test window, opened on first use.
Renderer& renderer();

// Back to the state initRenderer leaves: back buffer, whole viewport and scissor, depth test
// and writes on, no current shader; the back buffer is cleared to white.
void resetState();

using Rgba = std::array<int, 4>;
using Colour = std::array<float, 4>;
// Pixel at (x, y), counted from the bottom-left corner of the current target.
Rgba pixel(int32_t x, int32_t y);
float depthAt(int32_t x, int32_t y);
bool closeTo(const Rgba& actual, const Rgba& expected, int tolerance = 3);

// A shader compiled from one two-stage source for a layout; record -1 when source is null.
// It is never freed, like the engine's shaders.
Shader& makeShader(const char* source, uint32_t format, const std::vector<UniformDesc>& uniforms = {},
                   uint32_t cullMode = kCullNone, uint32_t blendMode = kBlendAlpha, bool* compiled = nullptr);

// The vertex stage of the layout-8 test shaders: colour and texture coordinates passed on. A
// source is "#version 130\n", this stage, then a fragment stage.
#define GLTEST_LAYOUT8_VERTEX_STAGE                 \
    "#ifdef VERTEX_SHADER_SOURCE\n"                 \
    "in vec2 inVertex;\n"                           \
    "in vec2 inTexCoord;\n"                         \
    "in vec4 inColor;\n"                            \
    "out vec4 colour;\n"                            \
    "out vec2 uv;\n"                                \
    "void main() {\n"                               \
    "    colour = inColor;\n"                       \
    "    uv = inTexCoord;\n"                        \
    "    gl_Position = vec4(inVertex, 0.0, 1.0);\n" \
    "}\n"                                           \
    "#endif\n"

// A fragment stage that writes the colour the vertex stage passed on.
#define GLTEST_COLOUR_FRAGMENT_STAGE         \
    "#ifdef FRAGMENT_SHADER_SOURCE\n"        \
    "in vec4 colour;\n"                      \
    "out vec4 fragColour;\n"                 \
    "void main() { fragColour = colour; }\n" \
    "#endif\n"

// Layout 8, position and colour passed through.
extern const char* const kColourShader;

struct Mesh {
    uint32_t vertices;
    uint32_t indices;
};

// A layout-8 rectangle in clip space, texture coordinates 0 to 1, counter-clockwise on
// screen unless clockwise is set.
Mesh makeRect(float x0, float y0, float x1, float y1, Colour colour, bool clockwise = false);

}  // namespace gltest

testing::AssertionResult pixelNear(const char*, const char*, const gltest::Rgba& actual, const gltest::Rgba& expected);
