#version 130
// Textured 2D quads in the virtual screen space.
uniform mat4 mvMat;
uniform mat4 projMat;
uniform sampler2D texture0;
#ifdef VERTEX_SHADER_SOURCE
in vec2 inVertex;
in vec2 inTexCoord;
in vec4 inColor;
out vec2 uv;
out vec4 tint;
void main() {
    uv = inTexCoord;
    tint = inColor;
    gl_Position = projMat * mvMat * vec4(inVertex, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT_SHADER_SOURCE
in vec2 uv;
in vec4 tint;
out vec4 fragColor;
void main() {
    fragColor = texture(texture0, uv) * tint;
}
#endif
