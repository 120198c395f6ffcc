#version 130
// The river's surface: the mirrored scene (texture0) seen through a moving distortion (texture1),
// lit through a normal map (texture2); darker where the flood has already risen.
uniform mat4 mvMat;
uniform mat4 modelMat;
uniform mat4 projMat;
uniform vec3 cameraPosition;
uniform vec3 lightDirection;
uniform vec3 playerPosition;
uniform float dudvOffset;
uniform vec2 limits;
uniform sampler2D texture0;
uniform sampler2D texture1;
uniform sampler2D texture2;
#ifdef VERTEX_SHADER_SOURCE
in vec3 inVertex;
out vec4 clip;
out vec3 world;
void main() {
    world = (modelMat * vec4(inVertex, 1.0)).xyz;
    clip = projMat * mvMat * vec4(inVertex, 1.0);
    gl_Position = clip;
}
#endif
#ifdef FRAGMENT_SHADER_SOURCE
in vec4 clip;
in vec3 world;
out vec4 fragColor;
void main() {
    // The mirrored camera sees the scene left for right.
    vec2 screen = vec2(0.5 - clip.x / clip.w * 0.5, clip.y / clip.w * 0.5 + 0.5);
    vec2 ripple = world.xy * 0.08;
    vec2 d1 = texture(texture1, ripple + vec2(dudvOffset, 0.0)).rg * 2.0 - 1.0;
    vec2 d2 = texture(texture1, ripple * 1.3 + vec2(-dudvOffset, dudvOffset * 0.7)).rg * 2.0 - 1.0;
    vec2 distortion = (d1 + d2) * 0.02;
    vec3 reflected = texture(texture0, clamp(screen + distortion, 0.001, 0.999)).rgb;
    vec3 n = normalize(texture(texture2, ripple + distortion).rbg * 2.0 - 1.0).xzy;
    vec3 toEye = normalize(cameraPosition - world);
    vec3 halfway = normalize(toEye - lightDirection);
    float glint = pow(max(dot(n, halfway), 0.0), 40.0) * 0.5;
    vec3 deep = vec3(0.1, 0.3, 0.4);
    vec3 colour = mix(deep, reflected, 0.6) + glint;
    // Behind the flood front the water is muddy; far ahead it fades into the haze.
    float flood = 1.0 - smoothstep(limits.x - 1.0, limits.x, world.x);
    colour = mix(colour, vec3(0.35, 0.25, 0.15), flood * 0.6);
    float haze = smoothstep(limits.y - 20.0, limits.y, world.x);
    colour = mix(colour, vec3(0.6, 0.7, 0.9), haze);
    float nearBoat = 1.0 - smoothstep(0.0, 1.5, length(world.xy - playerPosition.xy));
    fragColor = vec4(colour + nearBoat * 0.08, 1.0);
}
#endif
