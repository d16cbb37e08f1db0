#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Downsamples gInput: each output texel averages a ResolutionScale block of input texels.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform BoxFilterCB {
    ivec2 Resolution;
    ivec2 ResolutionScale;
    ivec2 Misalignment;
};

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2, rgba32f) uniform writeonly image2D gOutput;

void main() {
    ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(texel, imageSize(gOutput)))) {
        return;
    }
    ivec2 start = texel * ResolutionScale + Misalignment;
    ivec2 last = max(Resolution - 1, ivec2(0));
    vec4 sum = vec4(0.0);
    for (int y = 0; y < ResolutionScale.y; y++) {
        for (int x = 0; x < ResolutionScale.x; x++) {
            sum += texelFetch(gInput, clamp(start + ivec2(x, y), ivec2(0), last), 0);
        }
    }
    float count = float(max(ResolutionScale.x * ResolutionScale.y, 1));
    imageStore(gOutput, texel, sum / count);
}
