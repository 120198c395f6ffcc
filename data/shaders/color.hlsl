// Flat-coloured panels.
cbuffer Uniforms : register(b0) {
    float4x4 mvMat;
    float4x4 projMat;
    float4 color;
};

struct VertexIn {
    float2 position : POSITION;
    float2 uv : TEXCOORD;
    float4 colour : COLOR;
};
struct PixelIn {
    float4 position : SV_Position;
};

PixelIn VSMain(VertexIn input) {
    PixelIn output;
    output.position = mul(projMat, mul(mvMat, float4(input.position, 0.0, 1.0)));
    return output;
}

float4 PSMain(PixelIn input) : SV_Target {
    return color;
}
