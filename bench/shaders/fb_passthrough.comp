#version 450
// The write-back benchmark's reference pass: reads each pixel of the target and stores its red
// channel unconverted, with the bindings and groups of the colour write-back.
#extension GL_EXT_samplerless_texture_functions : require

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform FbCommonCB {
    uvec2 offset;
    uvec2 resolution;
    uint fmt;
    uint siz;
    uint ditherPattern;
    uint ditherRandomSeed;
    uint usesHDR;
};

layout(set = 0, binding = 1) uniform writeonly uimageBuffer gOutput;
layout(set = 1, binding = 0) uniform texture2D gInput;

void main() {
    uvec2 thread = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(thread, resolution))) {
        return;
    }
    uvec2 pixel = offset + thread;
    vec4 color = texelFetch(gInput, ivec2(pixel), 0);
    imageStore(gOutput, int(pixel.y * resolution.x + pixel.x), uvec4(uint(color.r * 65535.0)));
}
