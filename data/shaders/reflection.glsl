#version 130
// Sprites mirrored below the water plane: only what stands above the water is kept.
uniform mat4 mvMat;
uniform mat4 projMat;
uniform mat4 modelMat;
uniform mat4 rotMat;
uniform mat3 inverseModelMat;
uniform vec3 origin;
uniform vec3 lightDirection;
uniform float cameraAltitude;
uniform float waterAltitude;
uniform sampler2D texture0;
#ifdef VERTEX_SHADER_SOURCE
in vec3 inVertex;
in vec2 inTexCoord;
out vec2 uv;
out float height;
void main() {
    vec3 local = (rotMat * vec4(inVertex - origin, 1.0)).xyz + origin;
    height = (modelMat * vec4(local, 1.0)).z - waterAltitude;
    uv = inTexCoord;
    gl_Position = projMat * mvMat * vec4(local, 1.0);
}
#endif
#ifdef FRAGMENT_SHADER_SOURCE
in vec2 uv;
in float height;
out vec4 fragColor;
void main() {
    vec4 c = texture(texture0, uv);
    if (c.a < 0.05 || height < -0.01) discard;
    float shade = 0.8 + 0.2 * clamp(-lightDirection.z, 0.0, 1.0);
    fragColor = vec4(c.rgb * shade, c.a);
}
#endif
