#version 130
// Level meshes: texture times vertex colour, lit by one directional light.
uniform mat4 mvMat;
uniform mat4 projMat;
uniform mat4 modelMat;
uniform mat3 inverseModelMat;
uniform vec3 lightDirection;
uniform sampler2D texture0;
#ifdef VERTEX_SHADER_SOURCE
in vec3 inVertex;
in vec2 inTexCoord;
in vec3 inColor;
in vec3 inNormal;
out vec2 uv;
out vec3 tint;
out vec3 normal;
void main() {
    uv = inTexCoord;
    tint = inColor;
    normal = inNormal * inverseModelMat;  // the inverse's transpose carries normals
    gl_Position = projMat * mvMat * vec4(inVertex, 1.0);
}
#endif
#ifdef FRAGMENT_SHADER_SOURCE
in vec2 uv;
in vec3 tint;
in vec3 normal;
out vec4 fragColor;
void main() {
    vec4 c = texture(texture0, uv);
    float light = 0.45 + 0.55 * max(dot(normalize(normal), -normalize(lightDirection)), 0.0);
    fragColor = vec4(c.rgb * tint * light, c.a);
}
#endif
