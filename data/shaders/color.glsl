#version 130
// Flat-coloured panels.
uniform mat4 mvMat;
uniform mat4 projMat;
uniform vec4 color;
#ifdef VERTEX_SHADER_SOURCE
in vec2 inVertex;
void main() {
    gl_Position = projMat * mvMat * vec4(inVertex, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT_SHADER_SOURCE
out vec4 fragColor;
void main() {
    fragColor = color;
}
#endif
