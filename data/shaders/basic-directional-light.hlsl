// Level meshes: texture times vertex colour, lit by one directional light.
cbuffer Uniforms : register(b0) {
    float4x4 mvMat;
    float4x4 projMat;
    float4x4 modelMat;
    float3x3 inverseModelMat;
    float3 lightDirection;
};
Texture2D texture0 : register(t0);
SamplerState sampler0 : register(s0);

struct VertexIn {
    float3 position : POSITION;
    float2 uv : TEXCOORD;
    float3 colour : COLOR;
    float3 normal : NORMAL;
};
struct PixelIn {
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
    float3 colour : COLOR0;
    float3 normal : TEXCOORD1;
};

PixelIn VSMain(VertexIn input) {
    PixelIn output;
    output.position = mul(projMat, mul(mvMat, float4(input.position, 1.0)));
    output.uv = input.uv;
    output.colour = input.colour;
    // The inverse's transpose carries normals.
    output.normal = mul(input.normal, inverseModelMat);
    return output;
}

float4 PSMain(PixelIn input) : SV_Target {
    float4 c = texture0.Sample(sampler0, input.uv);
    float light = 0.45 + 0.55 * max(dot(normalize(input.normal), -normalize(lightDirection)), 0.0);
    return float4(c.rgb * input.colour * light, c.a);
}
