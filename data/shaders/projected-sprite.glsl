#version 130
// Camera-facing sprites: the quad turns by rotMat about its origin, then the model-view places it.
uniform mat4 mvMat;
uniform mat4 projMat;
uniform mat4 rotMat;
uniform vec3 origin;
uniform sampler2D texture0;
#ifdef VERTEX_SHADER_SOURCE
in vec3 inVertex;
in vec2 inTexCoord;
out vec2 uv;
void main() {
    vec3 local = (rotMat * vec4(inVertex - origin, 1.0)).xyz + origin;
    uv = inTexCoord;
    gl_Position = projMat * mvMat * vec4(local, 1.0);
}
#endif
#ifdef FRAGMENT_SHADER_SOURCE
in vec2 uv;
out vec4 fragColor;
void main() {
    vec4 c = texture(texture0, uv);
    if (c.a < 0.05) discard;
    fragColor = c;
}
#endif
