// Texels of any console format read from a texture-memory image, as the RDP lays the memory out:
// rows of 64-bit words with the two 32-bit halves of each word swapped on odd rows, 32-bit texels
// split across both halves of the memory, and palettes in its upper half. Shared by the texture
// decoding pass and the raster pixel shaders.
#ifndef TMEM_DECODE_GLSL
#define TMEM_DECODE_GLSL

#extension GL_EXT_samplerless_texture_functions : require
#include "console_formats.glsl"

// Where a texture lies in the memory image and how it is read.
struct TMEMTexture {
    uint fmt;
    uint siz;
    uint address; // byte address
    uint stride;  // bytes per row
    uint tlut;    // the other mode's TLUT type: 0, 0x8000 RGBA16, 0xC000 IA16
    uint palette;
};

// `tmem` holds 4096 bytes in the console's byte order, one per texel.
uint TMEMByte(utexture1D tmem, uint byteAddress) {
    return texelFetch(tmem, int(byteAddress & 4095u), 0).r & 0xFFu;
}

// The memory address of byte `j` of the texture; `mask` keeps reads in their half of the memory
// and `halfOffset` picks the half.
uint TMEMAddress(TMEMTexture t, uint j, bool oddRow, uint mask, uint halfOffset) {
    uint a = t.address + j;
    if (oddRow) {
        // A zero stride is hostile data; one byte keeps the arithmetic defined.
        uint rowStride = max(t.stride, 1u);
        uint row = (j / rowStride) * rowStride;
        uint k = j - row;
        a = t.address + row + ((k / 4u) ^ 1u) * 4u + (j & 3u);
    }
    return ((a & mask) | halfOffset) & 4095u;
}

vec4 TMEMTexelToFloat4(utexture1D tmem, TMEMTexture t, uvec2 texel) {
    bool rgba32 = t.fmt == FMT_RGBA && t.siz == SIZ_32;
    uint effectiveSize = rgba32 ? SIZ_16 : t.siz;
    uint mask = (rgba32 || t.tlut != 0u) ? 2047u : 4095u;
    bool oddRow = (texel.y & 1u) != 0u;
    bool oddColumn = (texel.x & 1u) != 0u;
    uint i = texel.y * t.stride + ((texel.x << effectiveSize) >> 1);
    uint b0 = TMEMByte(tmem, TMEMAddress(t, i, oddRow, mask, 0u));
    uint b1 = TMEMByte(tmem, TMEMAddress(t, i + 1u, oddRow, mask, 0u));
    uint n = oddColumn ? (b0 & 15u) : ((b0 >> 4) & 15u);

    if (t.tlut != 0u) {
        uint paletteAddress = t.siz == SIZ_4 ? 2048u + (t.palette << 7) + (n << 3) : 2048u + (b0 << 3);
        uint entry = (TMEMByte(tmem, paletteAddress) << 8) | TMEMByte(tmem, paletteAddress + 1u);
        return TLUTEntryToFloat4(entry, t.tlut);
    }

    uint b2;
    uint b3;
    if (rgba32) {
        b2 = TMEMByte(tmem, TMEMAddress(t, i, oddRow, mask, 2048u));
        b3 = TMEMByte(tmem, TMEMAddress(t, i + 1u, oddRow, mask, 2048u));
    } else {
        b2 = TMEMByte(tmem, TMEMAddress(t, i + 2u, oddRow, mask, 0u));
        b3 = TMEMByte(tmem, TMEMAddress(t, i + 3u, oddRow, mask, 0u));
    }

    const vec4 opaqueBlack = vec4(0.0, 0.0, 0.0, 1.0);
    if (t.fmt == FMT_YUV || t.fmt > FMT_I) {
        return opaqueBlack;
    }
    if (t.siz == SIZ_4) {
        if (t.fmt == FMT_CI) {
            return vec4(UINT8ToFloat((t.palette << 4) | n));
        } else if (t.fmt == FMT_IA) {
            uint v = n & 14u;
            float intensity = UINT8ToFloat((v << 4) | (v << 1) | (v >> 2));
            return vec4(intensity, intensity, intensity, (n & 1u) != 0u ? 1.0 : 0.0);
        }
        return vec4(UINT8ToFloat(n * 17u));
    } else if (t.siz == SIZ_8) {
        if (t.fmt == FMT_IA) {
            float intensity = UINT8ToFloat((b0 >> 4) * 17u);
            return vec4(intensity, intensity, intensity, UINT8ToFloat((b0 & 15u) * 17u));
        }
        return vec4(UINT8ToFloat(b0));
    } else if (t.siz == SIZ_16) {
        if (t.fmt == FMT_RGBA) {
            return RGBA16ToFloat4((b0 << 8) | b1);
        } else if (t.fmt == FMT_IA) {
            return IA16ToFloat4((b0 << 8) | b1);
        }
        return vec4(UINT8ToFloat(b0), UINT8ToFloat(b1), UINT8ToFloat(b0), UINT8ToFloat(b1));
    } else if (t.siz == SIZ_32) {
        if (t.fmt == FMT_RGBA) {
            return vec4(UINT8ToFloat(b0), UINT8ToFloat(b1), UINT8ToFloat(b2), UINT8ToFloat(b3));
        }
        return oddColumn ? vec4(UINT8ToFloat(b0), UINT8ToFloat(b1), UINT8ToFloat(b0), UINT8ToFloat(b1))
                         : vec4(UINT8ToFloat(b2), UINT8ToFloat(b3), UINT8ToFloat(b2), UINT8ToFloat(b3));
    }
    return opaqueBlack;
}

#endif
