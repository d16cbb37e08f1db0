// One colour, pushed as constants.
cbuffer Push : register(b0) {
    float4 color;
};

float4 main() : SV_Target {
    return color;
}
