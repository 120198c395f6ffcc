// Textured 2D quads in the virtual screen space.
cbuffer Uniforms : register(b0) {
    float4x4 mvMat;
    float4x4 projMat;
};
Texture2D texture0 : register(t0);
SamplerState sampler0 : register(s0);

struct VertexIn {
    float2 position : POSITION;
    float2 uv : TEXCOORD;
    float4 colour : COLOR;
};
struct PixelIn {
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
    float4 colour : COLOR0;
};

PixelIn VSMain(VertexIn input) {
    PixelIn output;
    output.position = mul(projMat, mul(mvMat, float4(input.position, 0.0, 1.0)));
    output.uv = input.uv;
    output.colour = input.colour;
    return output;
}

float4 PSMain(PixelIn input) : SV_Target {
    return texture0.Sample(sampler0, input.uv) * input.colour;
}
