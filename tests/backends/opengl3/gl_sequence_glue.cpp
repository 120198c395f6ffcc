// The OpenGL side of the interface sequences: the test window's renderer, a GLSL shader and the
// back buffer read before the swap.
#include "backends/opengl3/gl_test_window.h"
#include "backends/shared/interface_sequences.h"

// Supplies the OpenGL hooks behind the shared sequences: one resets the test window's state and
// hands out its renderer, another returns the shader text, and a third ends the frame and returns
// its pixels. The remaining four do no work and return false.
Renderer* sequenceRenderer() {
    Renderer& r = gltest::renderer();
    gltest::resetState();
    return &r;
}

const char* sequenceShaderSource() {
    return "#version 130\n" GLTEST_LAYOUT8_VERTEX_STAGE
           "#ifdef FRAGMENT_SHADER_SOURCE\n"
           "uniform vec4 tint;\n"
           "uniform float textured;\n"
           "uniform sampler2D texture0;\n"
           "in vec4 colour;\n"
           "in vec2 uv;\n"
           "out vec4 fragColour;\n"
           "void main() { fragColour = mix(colour * tint, texture(texture0, uv), textured); }\n"
           "#endif\n";
}

SequenceImage sequenceEndFrame() {
    Renderer& r = gltest::renderer();
    SequenceImage image;
    image.width = r.width;
    image.height = r.height;
    image.rgba.resize(size_t(image.width) * size_t(image.height) * 4);
    // Must come before the swap, after which the back buffer's contents are undefined. Rows arrive
    // bottom first at four bytes a pixel, which is the size reserved above.
    glReadPixels(0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    endFrameInRenderer(&r);
    swapBuffersOnRenderer(&r);
    return image;
}

bool sequenceUpdateVertexRange(uint32_t, uint32_t, uint32_t, const float*) {
    return false;
}

bool sequenceLoadShadowMap(ShadowMap*) {
    return false;
}

bool sequenceWriteMappedVertices(uint32_t, const float*, uint32_t) {
    return false;
}

bool sequenceCleanupShader(Shader*) {
    return false;
}
