#version 450
// Encodes a colour target into console framebuffer pixels for RDRAM, dithered as the console
// dithers its 16-bit images.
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

// One console pixel per element; the view's format sets the element size.
layout(set = 0, binding = 1) uniform writeonly uimageBuffer gOutput;
layout(set = 1, binding = 0) uniform texture2D gInput;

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
    vec4 color = texelFetch(gInput, ivec2(pixel), 0);
    uint random = initRand(ditherRandomSeed, element, 16u);
    uint dither = DitherPatternValue(ditherPattern, pixel, random);
    uint value = Float4ToUINT(color, siz, fmt, (pixel.x & 1u) != 0u, dither, usesHDR != 0u);
    imageStore(gOutput, int(element), uvec4(EndianSwapUINT(value, siz)));
}
