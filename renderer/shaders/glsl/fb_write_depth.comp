#version 450
// Encodes a depth target into console 16-bit depth words for RDRAM. MULTISAMPLED reads sample 0.
#extension GL_EXT_samplerless_texture_functions : require
#extension GL_GOOGLE_include_directive : require
#include "console_formats.glsl"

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
#ifdef MULTISAMPLED
layout(set = 1, binding = 0) uniform texture2DMS gInput;
#else
layout(set = 1, binding = 0) uniform texture2D gInput;
#endif

void main() {
    uvec2 thread = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(thread, resolution))) {
        return;
    }
    uvec2 pixel = offset + thread;
    uint element = pixel.y * resolution.x + pixel.x;
    if (element >= uint(imageSize(gOutput))) {
        return;
    }
    // Level 0 of a plain texture, sample 0 of a multisampled one.
    float depth = texelFetch(gInput, ivec2(pixel), 0).r;
    imageStore(gOutput, int(element), uvec4(EndianSwapUINT(FloatToDepth16(depth), siz)));
}
