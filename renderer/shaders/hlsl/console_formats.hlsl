// The console's texture and depth formats as the raster pixel shaders read them, bit for bit as
// the console stores them.
//
// fmt: 0 RGBA, 1 YUV, 2 CI, 3 IA, 4 I. siz: 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit.
#ifndef CONSOLE_FORMATS_HLSL
#define CONSOLE_FORMATS_HLSL

static const uint FMT_RGBA = 0u;
static const uint FMT_YUV = 1u;
static const uint FMT_CI = 2u;
static const uint FMT_IA = 3u;
static const uint FMT_I = 4u;

static const uint SIZ_4 = 0u;
static const uint SIZ_8 = 1u;
static const uint SIZ_16 = 2u;
static const uint SIZ_32 = 3u;

// value / (2^bits - 1) for value < 2^bits, with scale = 2^-bits, rounded exactly as the division
// would be: value * 2^-bits * (1 + 2^-bits + 2^-2bits), whose further terms no longer change the
// result. `precise` keeps the terms from being fused.
float DivideByAllOnes(uint value, float scale) {
    precise float a = float(value) * scale;
    precise float t1 = a * scale;
    precise float t2 = t1 * scale;
    precise float tail = t1 + t2;
    precise float quotient = a + tail;
    return quotient;
}

// x / 65535 for a 16-bit x.
float UINT16ToUnorm(uint x) {
    return DivideByAllOnes(x & 0xFFFFu, 1.0 / 65536.0);
}

// x / 255 for an 8-bit x: x * 257 / 65535 is the same quotient.
float UINT8ToFloat(uint x) {
    return UINT16ToUnorm((x & 0xFFu) * 257u);
}

float UINT5ToFloat(uint x) {
    return UINT8ToFloat((x << 3) | (x >> 2));
}

float4 RGBA16ToFloat4(uint v) {
    return float4(UINT5ToFloat((v >> 11) & 31u), UINT5ToFloat((v >> 6) & 31u), UINT5ToFloat((v >> 1) & 31u),
        (v & 1u) != 0u ? 1.0 : 0.0);
}

float4 IA16ToFloat4(uint v) {
    const float intensity = UINT8ToFloat((v >> 8) & 0xFFu);
    return float4(intensity, intensity, intensity, UINT8ToFloat(v & 0xFFu));
}

// A palette entry by the other mode's TLUT type: 0x8000 RGBA16, 0xC000 IA16, else opaque black.
float4 TLUTEntryToFloat4(uint entry, uint tlut) {
    if (tlut == 0x8000u) {
        return RGBA16ToFloat4(entry);
    } else if (tlut == 0xC000u) {
        return IA16ToFloat4(entry);
    }
    return float4(0.0, 0.0, 0.0, 1.0);
}

// The exponent of an 18-bit console z: the number of its leading one bits, at most 7.
uint Depth18Exponent(uint z) {
    const int msb = int(firstbithigh(~(z << 14)));
    return uint(clamp(31 - msb, 0, 7));
}

// A small hash for per-pixel noise: `backoff` rounds of the TEA mixing step.
uint initRand(uint val0, uint val1, uint backoff) {
    uint a = val0;
    uint b = val1;
    uint sum = 0u;
    for (uint n = 0u; n < backoff; n++) {
        sum += 0x9E3779B9u;
        a += ((b << 4) + 0xA341316Cu) ^ (b + sum) ^ ((b >> 5) + 0xC8013EA4u);
        b += ((a << 4) + 0xAD90777Du) ^ (a + sum) ^ ((a >> 5) + 0x7E95761Eu);
    }
    return a;
}

#endif
