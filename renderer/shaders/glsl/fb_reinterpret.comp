#version 450
// Reads a colour tile as if its console pixels had another size and format: 16-bit colour as
// 8-bit palette indices, 8-bit channels as I, CI or IA texels, 16-bit colour as IA16. Any other
// combination copies the colour unchanged.
#extension GL_EXT_samplerless_texture_functions : require
#extension GL_GOOGLE_include_directive : require
#include "console_formats.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform FbReinterpretCB {
    uvec2 resolution;
    float sampleScale;
    uint srcSiz;
    uint srcFmt;
    uint dstSiz;
    uint dstFmt;
    uint tlutFormat;
    uint ditherPattern;
    uint ditherRandomSeed;
    uvec2 ditherOffset;
    uint usesHDR;
};

layout(set = 0, binding = 1) uniform texture2D gInputColor;
// Texture memory, one byte per texel; palettes in its upper half.
layout(set = 0, binding = 2) uniform utexture1D gInputTLUT;
layout(set = 0, binding = 3, rgba32f) uniform writeonly image2D gOutput;

uint tlutByte(uint address) {
    return texelFetch(gInputTLUT, int(address & 4095u), 0).r & 0xFFu;
}

void main() {
    uvec2 thread = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(thread, resolution))) {
        return;
    }
    bool oddColumn = (thread.x & 1u) != 0u;
    ivec2 source = ivec2(int(floor(float(thread.x) * sampleScale)), int(thread.y));
    vec4 c = texelFetch(gInputColor, clamp(source, ivec2(0), textureSize(gInputColor, 0) - 1), 0);
    vec4 result = c;
    if (srcFmt == FMT_RGBA && srcSiz == SIZ_16 && dstSiz == SIZ_8 && tlutFormat > 0u) {
        uvec2 p = thread + ditherOffset;
        uint random = initRand(ditherRandomSeed, p.y * resolution.x + p.x, 16u);
        uint v = Float4ToRGBA16(c, DitherPatternValue(ditherPattern, p, random), usesHDR != 0u);
        uint index = oddColumn ? (v & 0xFFu) : (v >> 8);
        uint entry = (tlutByte(2048u + index * 8u) << 8) | tlutByte(2048u + index * 8u + 1u);
        result = TLUTEntryToFloat4(entry, tlutFormat - 1u);
    } else if (srcSiz == SIZ_8 && dstSiz == SIZ_8 && (dstFmt == FMT_CI || dstFmt == FMT_I)) {
        result = vec4(UINT8ToFloat(FloatToUINT8(oddColumn ? c.g : c.r)));
    } else if (srcSiz == SIZ_8 && dstSiz == SIZ_8 && dstFmt == FMT_IA) {
        uint v = FloatToUINT8(oddColumn ? c.g : c.r);
        float intensity = UINT8ToFloat((v >> 4) * 17u);
        result = vec4(intensity, intensity, intensity, UINT8ToFloat((v & 15u) * 17u));
    } else if (srcFmt == FMT_RGBA && srcSiz == SIZ_16 && dstFmt == FMT_IA && dstSiz == SIZ_16) {
        uvec4 q = uvec4(roundEven(clamp(c * 1023.0, 0.0, 1023.0)));
        uint w = (q.r << 22) | (q.g << 12) | (q.b << 2) | (q.a > 0u ? 3u : 0u);
        float intensity = UINT16ToUnorm(w >> 16);
        result = vec4(intensity, intensity, intensity, UINT16ToUnorm(w & 0xFFFFu));
    }
    imageStore(gOutput, ivec2(thread), result);
}
