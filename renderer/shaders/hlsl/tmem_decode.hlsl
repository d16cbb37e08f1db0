// Texels of any console format read from a draw's texture-memory image, as the RDP lays the
// memory out: rows of 64-bit words with the two 32-bit halves of each word swapped on odd rows,
// 32-bit texels split across both halves of the memory, and palettes in its upper half.
#ifndef TMEM_DECODE_HLSL
#define TMEM_DECODE_HLSL

#include "console_formats.hlsl"

// Where a texture lies in the memory image and how it is read.
struct TMEMTexture {
    uint fmt;
    uint siz;
    uint address; // byte address
    uint stride;  // bytes per row
    uint tlut;    // the other mode's TLUT type: 0, 0x8000 RGBA16, 0xC000 IA16
    uint palette;
};

static const uint TextureArraySize = 8192u;
// One 4096-byte texture-memory image per draw, one byte per element, in the console's byte order.
Texture1D<uint> gTMEM[TextureArraySize] : register(t0, space2);

uint TMEMByte(uint tmem, uint byteAddress) {
    return gTMEM[NonUniformResourceIndex(tmem)].Load(int2(int(byteAddress & 4095u), 0)) & 0xFFu;
}

// The memory address of byte `j` of the texture; `mask` keeps reads in their half of the memory
// and `halfOffset` picks the half.
uint TMEMAddress(TMEMTexture t, uint j, bool oddRow, uint mask, uint halfOffset) {
    uint a = t.address + j;
    if (oddRow) {
        // A zero stride is hostile data; one byte keeps the arithmetic defined.
        const uint rowStride = max(t.stride, 1u);
        const uint row = (j / rowStride) * rowStride;
        const uint k = j - row;
        a = t.address + row + ((k / 4u) ^ 1u) * 4u + (j & 3u);
    }
    return ((a & mask) | halfOffset) & 4095u;
}

// `tmem` indexes gTMEM.
float4 TMEMTexelToFloat4(uint tmem, TMEMTexture t, uint2 texel) {
    const bool rgba32 = t.fmt == FMT_RGBA && t.siz == SIZ_32;
    const uint effectiveSize = rgba32 ? SIZ_16 : t.siz;
    const uint mask = (rgba32 || t.tlut != 0u) ? 2047u : 4095u;
    const bool oddRow = (texel.y & 1u) != 0u;
    const bool oddColumn = (texel.x & 1u) != 0u;
    const uint i = texel.y * t.stride + ((texel.x << effectiveSize) >> 1);
    const uint b0 = TMEMByte(tmem, TMEMAddress(t, i, oddRow, mask, 0u));
    const uint b1 = TMEMByte(tmem, TMEMAddress(t, i + 1u, oddRow, mask, 0u));
    const uint n = oddColumn ? (b0 & 15u) : ((b0 >> 4) & 15u);

    if (t.tlut != 0u) {
        const uint paletteAddress = t.siz == SIZ_4 ? 2048u + (t.palette << 7) + (n << 3) : 2048u + (b0 << 3);
        const uint entry = (TMEMByte(tmem, paletteAddress) << 8) | TMEMByte(tmem, paletteAddress + 1u);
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

    const float4 opaqueBlack = float4(0.0, 0.0, 0.0, 1.0);
    if (t.fmt == FMT_YUV || t.fmt > FMT_I) {
        return opaqueBlack;
    }
    if (t.siz == SIZ_4) {
        if (t.fmt == FMT_CI) {
            return UINT8ToFloat((t.palette << 4) | n).xxxx;
        } else if (t.fmt == FMT_IA) {
            const uint v = n & 14u;
            const float intensity = UINT8ToFloat((v << 4) | (v << 1) | (v >> 2));
            return float4(intensity, intensity, intensity, (n & 1u) != 0u ? 1.0 : 0.0);
        }
        return UINT8ToFloat(n * 17u).xxxx;
    } else if (t.siz == SIZ_8) {
        if (t.fmt == FMT_IA) {
            const float intensity = UINT8ToFloat((b0 >> 4) * 17u);
            return float4(intensity, intensity, intensity, UINT8ToFloat((b0 & 15u) * 17u));
        }
        return UINT8ToFloat(b0).xxxx;
    } else if (t.siz == SIZ_16) {
        if (t.fmt == FMT_RGBA) {
            return RGBA16ToFloat4((b0 << 8) | b1);
        } else if (t.fmt == FMT_IA) {
            return IA16ToFloat4((b0 << 8) | b1);
        }
        return float4(UINT8ToFloat(b0), UINT8ToFloat(b1), UINT8ToFloat(b0), UINT8ToFloat(b1));
    } else if (t.siz == SIZ_32) {
        if (t.fmt == FMT_RGBA) {
            return float4(UINT8ToFloat(b0), UINT8ToFloat(b1), UINT8ToFloat(b2), UINT8ToFloat(b3));
        }
        return oddColumn ? float4(UINT8ToFloat(b0), UINT8ToFloat(b1), UINT8ToFloat(b0), UINT8ToFloat(b1))
                         : float4(UINT8ToFloat(b2), UINT8ToFloat(b3), UINT8ToFloat(b2), UINT8ToFloat(b3));
    }
    return opaqueBlack;
}

#endif
