#version 130
// The person model: four joint weights per vertex over eight joint matrices.
uniform mat4 mvMat;
uniform mat4 projMat;
uniform mat4 joints[8];
uniform sampler2D texture0;
#ifdef VERTEX_SHADER_SOURCE
in vec3 inVertex;
in vec2 inTexCoord;
in vec3 inColor;
in ivec4 inJoints;
in vec4 inWeights;
out vec2 uv;
out vec3 tint;
void main() {
    mat4 skin = joints[inJoints.x] * inWeights.x + joints[inJoints.y] * inWeights.y +
                joints[inJoints.z] * inWeights.z + joints[inJoints.w] * inWeights.w;
    uv = inTexCoord;
    tint = inColor;
    gl_Position = projMat * mvMat * skin * vec4(inVertex, 1.0);
}
#endif
#ifdef FRAGMENT_SHADER_SOURCE
in vec2 uv;
in vec3 tint;
out vec4 fragColor;
void main() {
    vec4 c = texture(texture0, uv);
    if (c.a < 0.05) discard;
    fragColor = vec4(c.rgb * tint, c.a);
}
#endif
