// Shaders of the OpenGL backend: the stage split of one source, uniforms of every size the
// interface sends, and shaders that are missing or fail to compile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "backends/opengl3/gl_test_window.h"

using namespace gltest;

// Checks how one GLSL source becomes a vertex and a fragment stage, how uniform values reach the
// program, and what is left after a build fails or is repeated. The tests build shaders and
// rectangles through the window helpers, reset the state, bind, draw and compare a pixel in the
// middle of the drawn area with an expected colour. The renderer's record table is read directly
// where a pixel can't show which OpenGL objects exist. Cases share one context, so a uniform, a
// bound shader or an OpenGL error left by one can reach the next.
TEST(GlShaders, StageSplitOfOneSource) {
    struct Case {
        const char* name;
        const char* source;
        const char* vertexText;
    };
    // The define goes right below the version line, because GLSL accepts no other directive ahead
    // of #version. Without a version directive it goes to the very front. A version line that ends
    // the text gains a line feed first, or the define would be glued onto it.
    const Case cases[] = {
        {"version line first", "#version 130\nvoid main() {}\n",
         "#version 130\n#define VERTEX_SHADER_SOURCE\nvoid main() {}\n"},
        {"comment line before the first '#'", "// note\n#version 130\nx\n",
         "// note\n#version 130\n#define VERTEX_SHADER_SOURCE\nx\n"},
        {"no '#' at all", "void main() {}\n", "#define VERTEX_SHADER_SOURCE\nvoid main() {}\n"},
        {"'#' on the last line without a line feed", "#version 130", "#version 130\n#define VERTEX_SHADER_SOURCE\n"},
        {"empty", "", "#define VERTEX_SHADER_SOURCE\n"},
        {"comment holding '#' above the version line", "// shader #2\n#version 130\nx\n",
         "// shader #2\n#version 130\n#define VERTEX_SHADER_SOURCE\nx\n"},
        {"blanks around the version directive's '#'", "/* a */\n  # version 130\nx\n",
         "/* a */\n  # version 130\n#define VERTEX_SHADER_SOURCE\nx\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The caller owns the returned text and releases it with std::free. The null check stops
        // the test before std::string would read a null pointer.
        char* text = glStageSource(c.source, "#define VERTEX_SHADER_SOURCE\n");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), c.vertexText);
        std::free(text);
    }
    char* fragment = glStageSource("#version 130\nx\n", "#define FRAGMENT_SHADER_SOURCE\n");
    EXPECT_EQ(std::string(fragment), "#version 130\n#define FRAGMENT_SHADER_SOURCE\nx\n");
    std::free(fragment);

    // Comments may come before the version line; the shader still builds and draws.
    Renderer& r = renderer();
    resetState();
    bool compiled = false;
    // The "#1" in this comment is the trap: a split at the first '#' would put the define above
    // the version line and the compile would fail.
    const std::string commented = std::string("// colour shader #1, layout 8\n") + kColourShader;
    Shader& shader = makeShader(commented.c_str(), 8, {}, kCullNone, kBlendAlpha, &compiled);
    EXPECT_TRUE(compiled);
    Mesh quad = makeRect(-1, -1, 1, 1, {0, 1, 0, 1});
    bindShaderInRenderer(&r, &shader);
    drawIndexedInRenderer(&r, &shader, quad.indices, quad.vertices);
    EXPECT_PRED_FORMAT2(pixelNear, pixel(kWidth / 2, kHeight / 2), (Rgba{0, 255, 0, 255}));
}

namespace {

// Writes one uniform, chosen by "selector", as the colour of every pixel.
const char* const kUniformShader = "#version 130\n" GLTEST_LAYOUT8_VERTEX_STAGE R"(
#ifdef FRAGMENT_SHADER_SOURCE
uniform float selector;
uniform float oneFloat;
uniform vec2 twoFloats;
uniform vec3 threeFloats;
uniform vec4 fourFloats;
uniform mat3 matrix3;
uniform mat4 matrix4;
uniform mat4 joints[8];
out vec4 fragColour;
void main() {
    vec4 c = vec4(0.0);
    if (selector < 0.5) c = vec4(oneFloat, 0.0, 0.0, 1.0);
    else if (selector < 1.5) c = vec4(twoFloats, 0.0, 1.0);
    else if (selector < 2.5) c = vec4(threeFloats, 1.0);
    else if (selector < 3.5) c = fourFloats;
    else if (selector < 4.5) c = vec4(matrix3[1], 1.0);
    else if (selector < 5.5) c = matrix4[2];
    else c = joints[5][3];
    fragColour = c;
}
#endif
)";

}  // namespace

TEST(GlShaders, UniformsOfEverySize) {
    Renderer& r = renderer();
    // The last number of each entry counts floats, so eight joint matrices are 8 * 16 = 128.
    Shader& shader = makeShader(kUniformShader, 8,
                                {{"selector", 0, 1},
                                 {"oneFloat", 0, 1},
                                 {"twoFloats", 0, 2},
                                 {"threeFloats", 0, 3},
                                 {"fourFloats", 0, 4},
                                 {"matrix3", 0, 9},
                                 {"matrix4", 0, 16},
                                 {"joints", 0, 128}});
    Mesh quad = makeRect(-1, -1, 1, 1, {1, 1, 1, 1});
    struct Case {
        const char* name;
        void (*send)(Renderer*, Shader*);
        Rgba expected;
    };
    // The order must follow the branches of the shader, since the selector is the position in this
    // table. Expected bytes are the value times 255: 0.2, 0.4, 0.6 and 0.8 give 51, 102, 153 and
    // 204.
    const Case cases[] = {
        {"float",
         [](Renderer* r, Shader* s) { sendFloatToShaderInRenderer(r, s, "oneFloat", 0.6f); },
         {153, 0, 0, 255}},
        {"vec2",
         [](Renderer* r, Shader* s) {
             sendVector2DToShaderInRenderer(r, s, "twoFloats", Vector2{0.2f, 0.4f});
         },
         {51, 102, 0, 255}},
        {"vec3",
         [](Renderer* r, Shader* s) {
             Vector3 v{0.2f, 0.4f, 0.6f};
             sendVector3DToShaderInRenderer(r, s, "threeFloats", &v);
         },
         {51, 102, 153, 255}},
        {"vec4",
         [](Renderer* r, Shader* s) {
             const float v[4] = {0.8f, 0.6f, 0.4f, 1.0f};
             sendVector4DToShaderInRenderer(r, s, "fourFloats", v);
         },
         {204, 153, 102, 255}},
        {"mat3, column-major",
         [](Renderer* r, Shader* s) {
             // Elements 3 to 5 are the second column, which the shader reads as matrix3[1]. A
             // transposed upload would give elements 1, 4 and 7 instead, 0.9, 0.4 and 0.9, and so
             // a different colour.
             const float m[9] = {0.9f, 0.9f, 0.9f, 0.2f, 0.4f, 0.6f, 0.9f, 0.9f, 0.9f};
             sendMatrix3x3ToShaderInRenderer(r, s, "matrix3", m);
         },
         {51, 102, 153, 255}},
        {"mat4, column-major",
         [](Renderer* r, Shader* s) {
             float m[16];
             for (float& x : m) x = 0.9f;
             m[8] = 0.4f, m[9] = 0.2f, m[10] = 0.6f, m[11] = 1.0f;
             sendMatrix4x4ToShaderInRenderer(r, s, "matrix4", m);
         },
         {102, 51, 153, 255}},
        {"eight mat4 joints in one call",
         [](Renderer* r, Shader* s) {
             float m[128];
             for (float& x : m) x = 0.9f;
             // The shader reads joints[5][3], the last column of the sixth matrix: elements 92 to
             // 95. Sending fewer than six matrices, or stepping by another size, would miss these
             // values.
             m[5 * 16 + 12] = 0.6f, m[5 * 16 + 13] = 0.2f, m[5 * 16 + 14] = 0.4f, m[5 * 16 + 15] = 1.0f;
             sendSkeletonToShaderInRenderer(r, s, "joints", m, 8);
         },
         {153, 51, 102, 255}},
    };
    float selector = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        bindShaderInRenderer(&r, &shader);
        // Sends 0 for the first case and 6 for the last. The shader compares against halves, so no
        // branch depends on an exact float match.
        sendFloatToShaderInRenderer(&r, &shader, "selector", selector++);
        c.send(&r, &shader);
        // Names the shader does not have are ignored.
        sendFloatToShaderInRenderer(&r, &shader, "missing", 1.0f);
        // A lookup that accepted a mere prefix would take this for "oneFloat" and overwrite the
        // 0.6 of the first case, turning its red from 153 to 255.
        sendFloatToShaderInRenderer(&r, &shader, "oneFloa", 1.0f);
        drawIndexedInRenderer(&r, &shader, quad.indices, quad.vertices);
        EXPECT_PRED_FORMAT2(pixelNear, pixel(kWidth / 2, kHeight / 2), c.expected);
    }
}

TEST(GlShaders, MissingOrBrokenShadersDrawNothing) {
    Renderer& r = renderer();
    Shader& good = makeShader(kColourShader, 8);
    Mesh left = makeRect(-1, -1, 0, 1, {0, 1, 0, 1});
    Mesh right = makeRect(0, -1, 1, 1, {0, 1, 0, 1});
    struct Case {
        const char* name;
        const char* source;  // null: the file was missing
    };
    // The failures come at different stages. In the link case both stages compile alone, but v
    // leaves the vertex stage as vec3 and enters the fragment stage as vec4. The source without
    // main has no entry point for either stage.
    const Case cases[] = {
        {"missing source", nullptr},
        {"syntax error in one stage",
         "#version 130\n#ifdef FRAGMENT_SHADER_SOURCE\nout vec4 c; void main() { c = ; }\n"
         "#else\nin vec2 inVertex; void main() { gl_Position = vec4(inVertex, 0, 1); }\n"
         "#endif\n"},
        {"stages that do not link",
         "#version 130\n#ifdef FRAGMENT_SHADER_SOURCE\nin vec4 v; out vec4 c;\n"
         "void main() { c = v; }\n#else\nin vec2 inVertex; out vec3 v;\n"
         "void main() { v = vec3(1); gl_Position = vec4(inVertex, 0, 1); }\n#endif\n"},
        {"no main", "#version 130\nfloat f;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        uint32_t records = glRenderer.shaderRecords.count;
        // A copy, so that the comparison after the broken build is with the old values and not
        // with the same slot.
        GlShaderRecord before = glRenderer.shaderRecords[good.record];
        bool compiled = true;
        // The flag starts out true, so the check below fails if makeShader leaves it untouched.
        Shader& broken = makeShader(c.source, 8, {{"colour", 0, 4}}, kCullNone, kBlendAlpha, &compiled);
        EXPECT_FALSE(compiled);
        // No uniform location survives: a send to one would reach whatever program is in use.
        ASSERT_EQ(broken.uniformCount, 1u);
        // OpenGL silently ignores a uniform sent to location -1.
        EXPECT_EQ(broken.uniforms[0].offset, -1);
        // A missing source must not take up a record. A source that fails to build may keep one,
        // so the count is not checked for it.
        if (!c.source) {
            EXPECT_EQ(broken.record, kInvalidId);
            EXPECT_EQ(glRenderer.shaderRecords.count, records);
        }
        EXPECT_EQ(glRenderer.shaderRecords[good.record].program, before.program);
        EXPECT_EQ(glRenderer.shaderRecords[good.record].vertexFormat, before.vertexFormat);

        // The good shader draws, the broken one after it does not, the good one still does.
        bindShaderInRenderer(&r, &good);
        drawIndexedInRenderer(&r, &good, left.indices, left.vertices);
        // Empties the queue of errors, which glGetError hands out one at a time, so that the check
        // further down sees just those raised while the broken shader is bound.
        while (glGetError() != GL_NO_ERROR) {
        }
        bindShaderInRenderer(&r, &broken);
        const float colour[4] = {1, 0, 0, 1};
        sendVector4DToShaderInRenderer(&r, &broken, "colour", colour);
        drawIndexedInRenderer(&r, &broken, right.indices, right.vertices);
        // Both ways of drawing are tried; 6 covers the two triangles of the rectangle.
        drawIndexedSubIndexSetInRenderer(&r, &broken, right.indices, right.vertices, 0, 6);
        bindTextureInRenderer(&r, 0, 3);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_PRED_FORMAT2(pixelNear, pixel(kWidth / 4, kHeight / 2), (Rgba{0, 255, 0, 255}));
        // White is the cleared background: red here would mean the broken shader drew, green that
        // the good program was still in use.
        EXPECT_PRED_FORMAT2(pixelNear, pixel(kWidth * 3 / 4, kHeight / 2), (Rgba{255, 255, 255, 255}));
        bindShaderInRenderer(&r, &good);
        drawIndexedInRenderer(&r, &good, right.indices, right.vertices);
        EXPECT_PRED_FORMAT2(pixelNear, pixel(kWidth * 3 / 4, kHeight / 2), (Rgba{0, 255, 0, 255}));
    }
}

TEST(GlShaders, ReloadAndRecompileReplaceTheOldObjects) {
    Renderer& r = renderer();
    // wglGetProcAddress needs a current context, so the renderer has to be fetched first.
    auto isProgram = reinterpret_cast<PFNGLISPROGRAMPROC>(reinterpret_cast<void*>(wglGetProcAddress("glIsProgram")));
    auto isShader = reinterpret_cast<PFNGLISSHADERPROC>(reinterpret_cast<void*>(wglGetProcAddress("glIsShader")));
    ASSERT_TRUE(isProgram && isShader);
    const char* const kRedShader = "#version 130\n" GLTEST_LAYOUT8_VERTEX_STAGE
                                   "#ifdef FRAGMENT_SHADER_SOURCE\n"
                                   "out vec4 fragColour;\n"
                                   "void main() { fragColour = vec4(1.0, 0.0, 0.0, 1.0); }\n"
                                   "#endif\n";
    struct Step {
        const char* name;
        const char* reload;  // null: compiled again without a new source
        Rgba drawn;
    };
    // Each step starts from what the one before it left. The second has no source of its own and
    // must draw red again from the one loaded in the first. The green of the rectangle shows just
    // with the colour shader, as the red one ignores it.
    const Step steps[] = {
        {"reloaded with another source", kRedShader, {255, 0, 0, 255}},
        {"compiled again", nullptr, {255, 0, 0, 255}},
        {"reloaded with the first source", kColourShader, {0, 255, 0, 255}},
    };
    Shader& shader = makeShader(kColourShader, 8);
    Mesh quad = makeRect(-1, -1, 1, 1, {0, 1, 0, 1});
    resetState();
    bindShaderInRenderer(&r, &shader);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // A copy again, because compiling rewrites this slot and the reference taken afterwards
        // sees the new names.
        const GlShaderRecord before = glRenderer.shaderRecords[shader.record];
        ASSERT_NE(before.program, 0u);
        if (s.reload) loadShaderFromSourceInRenderer(&r, &shader, s.reload);
        // The shader stays current: what it draws next is the new program's.
        EXPECT_TRUE(compileShaderInRenderer(&r, &shader));
        const GlShaderRecord& after = glRenderer.shaderRecords[shader.record];
        // The old names are gone, unless OpenGL handed one out again at once.
        if (after.program != before.program) {
            // A program deleted while in use lives on until another replaces it, so this also
            // shows that the new program was made current.
            EXPECT_FALSE(isProgram(before.program));
        }
        EXPECT_TRUE(isProgram(after.program));
        if (s.reload) {
            // Either new stage may have been given an old name, so each old one is compared with
            // both. A deleted shader object lasts as long as it is attached to a program, so the
            // old program must have let go of it too.
            for (uint32_t old : {before.vertexShader, before.fragmentShader})
                if (old != after.vertexShader && old != after.fragmentShader) {
                    EXPECT_FALSE(isShader(old)) << old;
                }
        }
        EXPECT_TRUE(isShader(after.vertexShader));
        EXPECT_TRUE(isShader(after.fragmentShader));
        // Wipes the last step's pixels, which have the same red in the second step and would hide
        // a draw that did nothing.
        clearFrameBuffer(&r);
        drawIndexedInRenderer(&r, &shader, quad.indices, quad.vertices);
        EXPECT_PRED_FORMAT2(pixelNear, pixel(kWidth / 2, kHeight / 2), s.drawn);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}
