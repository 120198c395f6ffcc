// Pickup zones: a striped texture drifting with time, its opacity pulsing. The pulse is a
// triangle wave from 0.2 to 1.0 (Wine's compiler has no sine), the same formula as the GLSL twin.
cbuffer Uniforms : register(b0) {
    float4x4 mvMat;
    float4x4 projMat;
    float4x4 modelMat;
    float time;
    float3x3 inverseModelMat;
};
Texture2D texture0 : register(t0);
SamplerState sampler0 : register(s0);

struct VertexIn {
    float3 position : POSITION;
    float2 uv : TEXCOORD;
};
struct PixelIn {
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

PixelIn VSMain(VertexIn input) {
    PixelIn output;
    output.position = mul(projMat, mul(mvMat, float4(input.position, 1.0)));
    output.uv = input.uv;
    return output;
}

float4 PSMain(PixelIn input) : SV_Target {
    float4 c = texture0.Sample(sampler0, input.uv + float2(time * 0.3, 0.0));
    float cycle = time * 0.6;
    float pulse = 0.2 + 0.8 * abs((cycle - floor(cycle)) * 2.0 - 1.0);
    return float4(c.rgb, c.a * pulse);
}
