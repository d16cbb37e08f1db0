// The texture through the set's sampler, scaled by the set's constant buffer.
Texture2D image : register(t0);
SamplerState imageSampler : register(s0);
cbuffer Scale : register(b0) {
    float4 scale;
};

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
    return image.Sample(imageSampler, uv) * scale;
}
