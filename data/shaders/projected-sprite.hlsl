// Camera-facing sprites: the quad turns by rotMat about its origin, then the model-view places it.
// Transparent texels are pushed to the far plane, where the LESS depth test drops them.
cbuffer Uniforms : register(b0) {
    float4x4 mvMat;
    float4x4 projMat;
    float4x4 rotMat;
    float3 origin;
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
struct PixelOut {
    float4 colour : SV_Target;
    float depth : SV_Depth;
};

PixelIn VSMain(VertexIn input) {
    PixelIn output;
    float3 local = mul(rotMat, float4(input.position - origin, 1.0)).xyz + origin;
    output.position = mul(projMat, mul(mvMat, float4(local, 1.0)));
    output.uv = input.uv;
    return output;
}

PixelOut PSMain(PixelIn input) {
    PixelOut output;
    float4 c = texture0.Sample(sampler0, input.uv);
    float hidden = (float)(c.a < 0.05);
    output.colour = c * (1.0 - hidden);
    output.depth = lerp(input.position.z, 1.0, hidden);
    return output;
}
