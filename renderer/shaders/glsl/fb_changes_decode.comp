#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Decodes console framebuffer pixels read from RDRAM into colour, depth and changed-flag
// textures. With COMPARE only the pixels whose word differs from the copy last seen are decoded
// and counted; without it every pixel is.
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

layout(set = 0, binding = 1) uniform utextureBuffer gNewInput;
#ifdef COMPARE
layout(set = 0, binding = 2) uniform utextureBuffer gCurInput;
layout(set = 0, binding = 3) buffer OutputCount {
    uint gOutputCount[];
};
#endif
layout(set = 1, binding = 0, rgba32f) uniform writeonly image2D gOutputChangeColor;
layout(set = 1, binding = 1, r32f) uniform writeonly image2D gOutputChangeDepth;
layout(set = 1, binding = 2, r32ui) uniform writeonly uimage2D gOutputChangeBoolean;

void main() {
    uvec2 thread = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(thread, resolution))) {
        return;
    }
    uint element = thread.y * resolution.x + thread.x;
    ivec2 pixel = ivec2(offset + thread);
    if (any(greaterThanEqual(pixel, imageSize(gOutputChangeBoolean)))) {
        return;
    }
    // Elements past the bound words read as zero rather than outside the buffer.
    uint newWord = element < uint(textureSize(gNewInput)) ? texelFetch(gNewInput, int(element)).r : 0u;
#ifdef COMPARE
    uint curWord = element < uint(textureSize(gCurInput)) ? texelFetch(gCurInput, int(element)).r : 0u;
    if (newWord == curWord) {
        imageStore(gOutputChangeBoolean, pixel, uvec4(0u));
        return;
    }
    atomicAdd(gOutputCount[0], 1u);
#endif
    uint value = EndianSwapUINT(newWord, siz);
    if (fmt == FMT_DEPTH) {
        imageStore(gOutputChangeDepth, pixel, vec4(Depth16ToFloat(value)));
    } else {
        imageStore(gOutputChangeColor, pixel, UINTToFloat4(value, siz, fmt));
    }
    imageStore(gOutputChangeBoolean, pixel, uvec4(1u));
}
