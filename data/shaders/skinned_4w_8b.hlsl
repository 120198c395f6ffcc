// The person model: four joint weights per vertex over eight joint matrices. The joint is picked
// by comparison rather than by index, which every HLSL compiler accepts.
cbuffer Uniforms : register(b0) {
    float4x4 mvMat;
    float4x4 projMat;
    float4x4 joints[8];
};
Texture2D texture0 : register(t0);
SamplerState sampler0 : register(s0);

#define JOINT(k) (joints[0] * (float)(k == 0) + joints[1] * (float)(k == 1) + joints[2] * (float)(k == 2) + \
                  joints[3] * (float)(k == 3) + joints[4] * (float)(k == 4) + joints[5] * (float)(k == 5) + \
                  joints[6] * (float)(k == 6) + joints[7] * (float)(k == 7))

struct VertexIn {
    float3 position : POSITION;
    float2 uv : TEXCOORD;
    float3 colour : COLOR;
    float3 normal : NORMAL;
    uint4 joints : JOINTS;
    float4 weights : WEIGHTS;
};
struct PixelIn {
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
    float3 colour : COLOR0;
};
struct PixelOut {
    float4 colour : SV_Target;
    float depth : SV_Depth;
};

PixelIn VSMain(VertexIn input) {
    PixelIn output;
    float4x4 skin = JOINT(input.joints.x) * input.weights.x + JOINT(input.joints.y) * input.weights.y +
                    JOINT(input.joints.z) * input.weights.z + JOINT(input.joints.w) * input.weights.w;
    output.position = mul(projMat, mul(mvMat, mul(skin, float4(input.position, 1.0))));
    output.uv = input.uv;
    output.colour = input.colour;
    return output;
}

PixelOut PSMain(PixelIn input) {
    PixelOut output;
    float4 c = texture0.Sample(sampler0, input.uv);
    float hidden = (float)(c.a < 0.05);
    output.colour = float4(c.rgb * input.colour, c.a) * (1.0 - hidden);
    output.depth = lerp(input.position.z, 1.0, hidden);
    return output;
}
