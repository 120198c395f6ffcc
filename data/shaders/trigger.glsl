#version 130
// Pickup zones: a striped texture drifting with time, its opacity pulsing. The pulse is a
// triangle wave (no sine: the HLSL twin must build with Wine's compiler), the same in both.
uniform mat4 mvMat;
uniform mat4 projMat;
uniform mat4 modelMat;
uniform float time;
uniform mat3 inverseModelMat;
uniform sampler2D texture0;
#ifdef VERTEX_SHADER_SOURCE
in vec3 inVertex;
in vec2 inTexCoord;
out vec2 uv;
void main() {
    uv = inTexCoord;
    gl_Position = projMat * mvMat * vec4(inVertex, 1.0);
}
#endif
#ifdef FRAGMENT_SHADER_SOURCE
in vec2 uv;
out vec4 fragColor;
void main() {
    vec4 c = texture(texture0, uv + vec2(time * 0.3, 0.0));
    float cycle = time * 0.6;
    float pulse = 0.2 + 0.8 * abs((cycle - floor(cycle)) * 2.0 - 1.0);
    fragColor = vec4(c.rgb, c.a * pulse);
}
#endif
