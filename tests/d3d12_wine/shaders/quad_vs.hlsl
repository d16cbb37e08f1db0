// A quad corner moved by its instance's offset; z comes from the vertex, for depth tests.
struct Output {
    float4 position : SV_Position;
};

Output main(float3 position : POSITION, float2 offset : OFFSET) {
    Output output;
    output.position = float4(position.xy + offset, position.z, 1.0);
    return output;
}
