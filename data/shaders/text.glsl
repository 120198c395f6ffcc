#version 130
// Glyph quads laid out in window pixels; the atlas holds coverage in its one channel.
uniform vec3 pos;
uniform vec3 scale;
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
    gl_Position = vec4(pos.xy + inVertex * scale.xy, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT_SHADER_SOURCE
in vec2 uv;
in vec4 tint;
out vec4 fragColor;
void main() {
    fragColor = vec4(tint.rgb, tint.a * texture(texture0, uv).r);
}
#endif
