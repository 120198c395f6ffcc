// Glyph quads laid out in window pixels; the atlas holds coverage in its one channel.
cbuffer Uniforms : register(b0) {
    float3 pos;
    float3 scale;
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
    output.position = float4(pos.xy + input.position * scale.xy, 0.0, 1.0);
    output.uv = input.uv;
    output.colour = input.colour;
    return output;
}

float4 PSMain(PixelIn input) : SV_Target {
    float coverage = texture0.Sample(sampler0, input.uv).r;
    return float4(input.colour.rgb, input.colour.a * coverage);
}
