// The river's surface: the mirrored scene (texture0) seen through a moving distortion (texture1),
// lit through a normal map (texture2); darker where the flood has already risen.
cbuffer Uniforms : register(b0) {
    float4x4 mvMat;
    float4x4 modelMat;
    float4x4 projMat;
    float3 cameraPosition;
    float3 lightDirection;
    float3 playerPosition;
    float dudvOffset;
    float2 limits;
};
Texture2D texture0 : register(t0);
Texture2D texture1 : register(t1);
Texture2D texture2 : register(t2);
SamplerState sampler0 : register(s0);
SamplerState sampler1 : register(s1);
SamplerState sampler2 : register(s2);

struct VertexIn {
    float3 position : POSITION;
    float2 uv : TEXCOORD;
};
struct PixelIn {
    float4 position : SV_Position;
    float4 clip : TEXCOORD0;
    float3 world : TEXCOORD1;
};

PixelIn VSMain(VertexIn input) {
    PixelIn output;
    output.world = mul(modelMat, float4(input.position, 1.0)).xyz;
    output.clip = mul(projMat, mul(mvMat, float4(input.position, 1.0)));
    output.position = output.clip;
    return output;
}

float4 PSMain(PixelIn input) : SV_Target {
    // The mirrored camera sees the scene left for right.
    float2 screen = float2(0.5 - input.clip.x / input.clip.w * 0.5, input.clip.y / input.clip.w * 0.5 + 0.5);
    float2 ripple = input.world.xy * 0.08;
    float2 d1 = texture1.Sample(sampler1, ripple + float2(dudvOffset, 0.0)).rg * 2.0 - 1.0;
    float2 d2 = texture1.Sample(sampler1, ripple * 1.3 + float2(-dudvOffset, dudvOffset * 0.7)).rg * 2.0 - 1.0;
    float2 distortion = (d1 + d2) * 0.02;
    float2 at = clamp(screen + distortion, 0.001, 0.999);
    // Direct3D keeps a render texture top row first: v = 0 is the top of the reflection.
    float3 reflected = texture0.Sample(sampler0, float2(at.x, 1.0 - at.y)).rgb;
    float3 n = normalize(texture2.Sample(sampler2, ripple + distortion).rgb * 2.0 - 1.0);
    float3 toEye = normalize(cameraPosition - input.world);
    float3 halfway = normalize(toEye - lightDirection);
    float glint = pow(max(dot(n, halfway), 0.0), 40.0) * 0.5;
    float3 colour = lerp(float3(0.1, 0.3, 0.4), reflected, 0.6) + glint;
    float flood = 1.0 - saturate(input.world.x - limits.x + 1.0);
    colour = lerp(colour, float3(0.35, 0.25, 0.15), flood * 0.6);
    float haze = saturate((input.world.x - limits.y + 20.0) / 20.0);
    colour = lerp(colour, float3(0.6, 0.7, 0.9), haze);
    float nearBoat = 1.0 - saturate(length(input.world.xy - playerPosition.xy) / 1.5);
    return float4(colour + nearBoat * 0.08, 1.0);
}
