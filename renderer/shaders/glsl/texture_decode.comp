#version 450
// Decodes a texture of any console format from a texture-memory image into RGBA, reading the
// memory as the RDP lays it out: rows of 64-bit words with the two 32-bit halves of each word
// swapped on odd rows, 32-bit texels split across both halves of the memory, and palettes in
// its upper half.
#extension GL_EXT_samplerless_texture_functions : require
#extension GL_GOOGLE_include_directive : require
#include "console_formats.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform TextureDecodeCB {
    uvec2 Resolution;
    uint fmt;
    uint siz;
    uint address;
    uint stride;
    uint tlut;
    uint palette;
};

// 4096 bytes in the console's byte order, one per texel.
layout(set = 0, binding = 1) uniform utexture1D TMEM;
// No declared format: the texture cache decodes into RGBA8 textures, and the store converts to
// whatever the bound texture holds.
layout(set = 0, binding = 2) uniform writeonly image2D RGBA32;

uint tmemByte(uint byteAddress) {
    return texelFetch(TMEM, int(byteAddress & 4095u), 0).r & 0xFFu;
}

// The memory address of byte `j` of the texture; `mask` keeps reads in their half of the memory
// and `halfOffset` picks the half.
uint tmemAddress(uint j, bool oddRow, uint mask, uint halfOffset) {
    uint a = address + j;
    if (oddRow) {
        // A zero stride is hostile data; one byte keeps the arithmetic defined.
        uint rowStride = max(stride, 1u);
        uint row = (j / rowStride) * rowStride;
        uint k = j - row;
        a = address + row + ((k / 4u) ^ 1u) * 4u + (j & 3u);
    }
    return ((a & mask) | halfOffset) & 4095u;
}

vec4 decode(uvec2 texel) {
    bool rgba32 = fmt == FMT_RGBA && siz == SIZ_32;
    uint effectiveSize = rgba32 ? SIZ_16 : siz;
    uint mask = (rgba32 || tlut != 0u) ? 2047u : 4095u;
    bool oddRow = (texel.y & 1u) != 0u;
    bool oddColumn = (texel.x & 1u) != 0u;
    uint i = texel.y * stride + ((texel.x << effectiveSize) >> 1);
    uint b0 = tmemByte(tmemAddress(i, oddRow, mask, 0u));
    uint b1 = tmemByte(tmemAddress(i + 1u, oddRow, mask, 0u));
    uint n = oddColumn ? (b0 & 15u) : ((b0 >> 4) & 15u);

    if (tlut != 0u) {
        uint paletteAddress = siz == SIZ_4 ? 2048u + (palette << 7) + (n << 3) : 2048u + (b0 << 3);
        uint entry = (tmemByte(paletteAddress) << 8) | tmemByte(paletteAddress + 1u);
        return TLUTEntryToFloat4(entry, tlut);
    }

    uint b2;
    uint b3;
    if (rgba32) {
        b2 = tmemByte(tmemAddress(i, oddRow, mask, 2048u));
        b3 = tmemByte(tmemAddress(i + 1u, oddRow, mask, 2048u));
    } else {
        b2 = tmemByte(tmemAddress(i + 2u, oddRow, mask, 0u));
        b3 = tmemByte(tmemAddress(i + 3u, oddRow, mask, 0u));
    }

    const vec4 opaqueBlack = vec4(0.0, 0.0, 0.0, 1.0);
    if (fmt == FMT_YUV || fmt > FMT_I) {
        return opaqueBlack;
    }
    if (siz == SIZ_4) {
        if (fmt == FMT_CI) {
            return vec4(UINT8ToFloat((palette << 4) | n));
        } else if (fmt == FMT_IA) {
            uint v = n & 14u;
            float intensity = UINT8ToFloat((v << 4) | (v << 1) | (v >> 2));
            return vec4(intensity, intensity, intensity, (n & 1u) != 0u ? 1.0 : 0.0);
        }
        return vec4(UINT8ToFloat(n * 17u));
    } else if (siz == SIZ_8) {
        if (fmt == FMT_IA) {
            float intensity = UINT8ToFloat((b0 >> 4) * 17u);
            return vec4(intensity, intensity, intensity, UINT8ToFloat((b0 & 15u) * 17u));
        }
        return vec4(UINT8ToFloat(b0));
    } else if (siz == SIZ_16) {
        if (fmt == FMT_RGBA) {
            return RGBA16ToFloat4((b0 << 8) | b1);
        } else if (fmt == FMT_IA) {
            return IA16ToFloat4((b0 << 8) | b1);
        }
        return vec4(UINT8ToFloat(b0), UINT8ToFloat(b1), UINT8ToFloat(b0), UINT8ToFloat(b1));
    } else if (siz == SIZ_32) {
        if (fmt == FMT_RGBA) {
            return vec4(UINT8ToFloat(b0), UINT8ToFloat(b1), UINT8ToFloat(b2), UINT8ToFloat(b3));
        }
        return oddColumn ? vec4(UINT8ToFloat(b0), UINT8ToFloat(b1), UINT8ToFloat(b0), UINT8ToFloat(b1))
                         : vec4(UINT8ToFloat(b2), UINT8ToFloat(b3), UINT8ToFloat(b2), UINT8ToFloat(b3));
    }
    return opaqueBlack;
}

void main() {
    uvec2 texel = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(texel, Resolution))) {
        return;
    }
    imageStore(RGBA32, ivec2(texel), decode(texel));
}
