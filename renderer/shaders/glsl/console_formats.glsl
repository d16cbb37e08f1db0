// Conversions between the console's pixel, depth and texture formats and the renderer's
// floating-point colour and depth, bit for bit as the console stores them. Shared by the
// framebuffer passes, the render-target copies, texture decoding and the raster pixel shaders.
//
// fmt: 0 RGBA, 1 YUV, 2 CI, 3 IA, 4 I, and 5 for depth images in the framebuffer passes.
// siz: 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit.
#ifndef CONSOLE_FORMATS_GLSL
#define CONSOLE_FORMATS_GLSL

// Loops marked with it are unrolled where the includer defines it ([[unroll]] with
// GL_EXT_control_flow_attributes): the specialisable raster modules must hold no loop.
#ifndef UNROLL
#define UNROLL
#endif

const uint FMT_RGBA = 0u;
const uint FMT_YUV = 1u;
const uint FMT_CI = 2u;
const uint FMT_IA = 3u;
const uint FMT_I = 4u;
const uint FMT_DEPTH = 5u;

const uint SIZ_4 = 0u;
const uint SIZ_8 = 1u;
const uint SIZ_16 = 2u;
const uint SIZ_32 = 3u;

// RDRAM pixels arrive and leave in the console's big-endian byte order.
uint EndianSwapUINT16(uint v) {
    return ((v << 8) & 0xFF00u) | ((v >> 8) & 0xFFu);
}

uint EndianSwapUINT32(uint v) {
    return (v << 24) | ((v << 8) & 0xFF0000u) | ((v >> 8) & 0xFF00u) | (v >> 24);
}

uint EndianSwapUINT(uint v, uint siz) {
    if (siz == SIZ_16) {
        return EndianSwapUINT16(v);
    } else if (siz == SIZ_32) {
        return EndianSwapUINT32(v);
    }
    return v;
}

// --- Decoding ---------------------------------------------------------------------------

// value / (2^bits - 1) for value < 2^bits, with scale = 2^-bits, rounded exactly as the division
// would be. GPUs may round a division by several units in the last place but must round adds and
// multiplies correctly, so the quotient is built from the series
// value * 2^-bits * (1 + 2^-bits + 2^-2bits + ...), cut where further terms no longer change the
// result (checked for every value of 16 and 18 bits). `precise` keeps the terms from being fused.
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

vec4 RGBA16ToFloat4(uint v) {
    return vec4(UINT5ToFloat((v >> 11) & 31u), UINT5ToFloat((v >> 6) & 31u), UINT5ToFloat((v >> 1) & 31u),
        (v & 1u) != 0u ? 1.0 : 0.0);
}

vec4 RGBA32ToFloat4(uint v) {
    return vec4(UINT8ToFloat(v >> 24), UINT8ToFloat((v >> 16) & 0xFFu), UINT8ToFloat((v >> 8) & 0xFFu),
        UINT8ToFloat(v & 0xFFu));
}

vec4 I8ToFloat4(uint v) {
    return vec4(UINT8ToFloat(v & 0xFFu));
}

vec4 UINT16ToFloat4(uint v, uint fmt) {
    return fmt == FMT_RGBA ? RGBA16ToFloat4(v) : vec4(0.0);
}

vec4 UINT32ToFloat4(uint v, uint fmt) {
    return fmt == FMT_RGBA ? RGBA32ToFloat4(v) : vec4(0.0);
}

vec4 UINTToFloat4(uint v, uint siz, uint fmt) {
    if (siz == SIZ_8) {
        return I8ToFloat4(v);
    } else if (siz == SIZ_16) {
        return UINT16ToFloat4(v, fmt);
    } else if (siz == SIZ_32) {
        return UINT32ToFloat4(v, fmt);
    }
    return vec4(0.0);
}

// Console depth: a 3-bit exponent and an 11-bit mantissa over an 18-bit z, dz in the two lowest
// bits (ignored).
float Depth16ToFloat(uint v) {
    uint exponent = (v & 0xE000u) >> 13;
    uint mantissa = (v & 0x1FFCu) >> 2;
    uint z = (mantissa << (6u - min(6u, exponent))) + (0x40000u - (0x40000u >> exponent));
    return DivideByAllOnes(z, 1.0 / 262144.0);
}

// --- Encoding ---------------------------------------------------------------------------

// The exponent of an 18-bit console z: the number of its leading one bits, at most 7.
uint Depth18Exponent(uint z) {
    return uint(clamp(31 - findMSB(~(z << 14)), 0, 7));
}

uint FloatToDepth16(float depth) {
    uint z = uint(roundEven(clamp(depth, 0.0, 1.0) * 262143.0));
    uint exponent = Depth18Exponent(z);
    uint mantissa = z >> (6u - min(6u, exponent));
    return (exponent << 13) | ((mantissa << 2) & 0x1FFCu);
}

uint FloatToUINT8(float x) {
    return uint(roundEven(clamp(x, 0.0, 1.0) * 255.0));
}

const uint DitherPatternMagicSquare[16] = uint[16](0u, 6u, 1u, 7u, 4u, 2u, 5u, 3u, 3u, 5u, 2u, 4u, 7u, 1u, 6u, 0u);
const uint DitherPatternBayer[16] = uint[16](0u, 4u, 1u, 5u, 4u, 0u, 5u, 1u, 3u, 7u, 2u, 6u, 7u, 3u, 6u, 2u);

uint DitherPatternIndex(uvec2 coordinate) {
    return ((coordinate.y & 3u) << 2) + (coordinate.x & 3u);
}

// Pattern 0 magic square, 1 Bayer, 2 noise, anything else no dither.
uint DitherPatternValue(uint pattern, uvec2 coordinate, uint random) {
    if (pattern == 0u) {
        return DitherPatternMagicSquare[DitherPatternIndex(coordinate)];
    } else if (pattern == 1u) {
        return DitherPatternBayer[DitherPatternIndex(coordinate)];
    } else if (pattern == 2u) {
        return random & 7u;
    }
    return 0u;
}

// A small hash for per-pixel noise: `backoff` rounds of the TEA mixing step.
uint initRand(uint val0, uint val1, uint backoff) {
    uint a = val0;
    uint b = val1;
    uint sum = 0u;
    UNROLL for (uint n = 0u; n < backoff; n++) {
        sum += 0x9E3779B9u;
        a += ((b << 4) + 0xA341316Cu) ^ (b + sum) ^ ((b >> 5) + 0xC8013EA4u);
        b += ((a << 4) + 0xAD90777Du) ^ (a + sum) ^ ((a >> 5) + 0x7E95761Eu);
    }
    return a;
}

// 5-5-5-1 with the coverage bit: the console keeps a 3-bit coverage value in the alpha bit and
// the two hidden bits of each pixel; bit 2 of it is the one a 16-bit read sees.
uint Float4ToRGBA16(vec4 color, uint dither, bool usesHDR) {
    uvec3 rgb = uvec3(roundEven(clamp(color.rgb * 255.0, 0.0, 255.0)));
    float alphaScale = usesHDR ? 65535.0 : 255.0;
    uint coverage = uint(roundEven(clamp(color.a, 0.0, 1.0) * alphaScale)) & 7u;
    uint alphaBit = (coverage >> 2) & 1u;
    rgb = min(rgb + uvec3(dither), uvec3(255u)) >> 3;
    return (rgb.r << 11) | (rgb.g << 6) | (rgb.b << 1) | alphaBit;
}

uint Float4ToRGBA32(vec4 color) {
    return (FloatToUINT8(color.r) << 24) | (FloatToUINT8(color.g) << 16) | (FloatToUINT8(color.b) << 8) |
        FloatToUINT8(color.a);
}

// 8-bit intensity images take the first channel in even columns and the second in odd ones.
uint Float4ToUINT8(vec4 color, uint fmt, bool oddColumn) {
    if (fmt == FMT_CI || fmt == FMT_I) {
        return FloatToUINT8(oddColumn ? color.g : color.r);
    }
    return 0u;
}

uint Float4ToUINT16(vec4 color, uint fmt, uint dither, bool usesHDR) {
    return fmt == FMT_RGBA ? Float4ToRGBA16(color, dither, usesHDR) : 0u;
}

uint Float4ToUINT32(vec4 color, uint fmt) {
    return fmt == FMT_RGBA ? Float4ToRGBA32(color) : 0u;
}

uint Float4ToUINT(vec4 color, uint siz, uint fmt, bool oddColumn, uint dither, bool usesHDR) {
    if (siz == SIZ_8) {
        return Float4ToUINT8(color, fmt, oddColumn);
    } else if (siz == SIZ_16) {
        return Float4ToUINT16(color, fmt, dither, usesHDR);
    } else if (siz == SIZ_32) {
        return Float4ToUINT32(color, fmt);
    }
    return 0u;
}

// --- Texture memory ---------------------------------------------------------------------

// A 16-bit palette or texel entry as the console's RGBA 5-5-5-1 or IA 8-8.
vec4 IA16ToFloat4(uint v) {
    float intensity = UINT8ToFloat((v >> 8) & 0xFFu);
    return vec4(intensity, intensity, intensity, UINT8ToFloat(v & 0xFFu));
}

// A palette entry by the other mode's TLUT type: 0x8000 RGBA16, 0xC000 IA16, else opaque black.
vec4 TLUTEntryToFloat4(uint entry, uint tlut) {
    if (tlut == 0x8000u) {
        return RGBA16ToFloat4(entry);
    } else if (tlut == 0xC000u) {
        return IA16ToFloat4(entry);
    }
    return vec4(0.0, 0.0, 0.0, 1.0);
}

#endif
