/*
 * Computes on the CPU the words expected for a written-back image. writeBackValue picks an encoder
 * from the pixel's format and size, and for 16-bit colour first gets a dither value from the
 * pixel's position. The encoders clamp their input, scale it to whole numbers with roundEven and
 * pack the bits; they share no state, so a result depends on the arguments alone.
 */
#include "support/framebuffer_oracle.h"

#include <algorithm>
#include <cmath>

namespace Vesmer {

namespace {

// Round half to even, as the passes' roundEven.
uint32_t roundEven(float value) {
    // nearbyint follows the current rounding mode, by default to nearest even: 0.5 gives 0, 1.5
    // gives 2 and 2.5 gives 2.
    return static_cast<uint32_t>(std::nearbyint(value));
}

uint32_t toByte(float channel) {
    return roundEven(std::clamp(channel, 0.0f, 1.0f) * 255.0f);
}

} // namespace

uint32_t ditherNoise(uint32_t seed, uint32_t index) {
    uint32_t a = seed;
    uint32_t b = index;
    uint32_t sum = 0;
    for (int round = 0; round < 16; round++) {
        sum += 0x9E3779B9u;
        a += ((b << 4) + 0xA341316Cu) ^ (b + sum) ^ ((b >> 5) + 0xC8013EA4u);
        b += ((a << 4) + 0xAD90777Du) ^ (a + sum) ^ ((a >> 5) + 0x7E95761Eu);
    }
    return a;
}

uint32_t ditherValue(uint32_t pattern, uint32_t x, uint32_t y, uint32_t seed, uint32_t index) {
    static const uint8_t MagicSquare[16] = {0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0};
    static const uint8_t Bayer[16] = {0, 4, 1, 5, 4, 0, 5, 1, 3, 7, 2, 6, 7, 3, 6, 2};
    // The 4x4 tables repeat across the image in row order: x 5, y 2 gives cell 9, which is 5 in
    // the magic square.
    const uint32_t cell = ((y & 3) << 2) + (x & 3);
    switch (pattern) {
    case 0:
        return MagicSquare[cell];
    case 1:
        return Bayer[cell];
    case 2:
        return ditherNoise(seed, index) & 7;
    default:
        return 0;
    }
}

uint16_t encodeRGBA16(const Float4 &color, uint32_t dither, bool usesHDR) {
    auto channel = [dither](float value) {
        const uint32_t byte = roundEven(std::clamp(value * 255.0f, 0.0f, 255.0f));
        // Dither goes in before the low three bits are dropped: 100 alone gives 12, 100 + 7 gives
        // 13. The limit of 255 keeps a bright channel from spilling into its neighbour's bits.
        return std::min(byte + dither, 255u) >> 3;
    };
    // Bit 2 of the 3-bit coverage the alpha encodes is the alpha bit a 16-bit read sees.
    const uint32_t coverage = roundEven(std::clamp(color.w, 0.0f, 1.0f) * (usesHDR ? 65535.0f : 255.0f)) & 7;
    return static_cast<uint16_t>((channel(color.x) << 11) | (channel(color.y) << 6) | (channel(color.z) << 1) |
                                 ((coverage >> 2) & 1));
}

uint32_t encodeRGBA32(const Float4 &color) {
    return (toByte(color.x) << 24) | (toByte(color.y) << 16) | (toByte(color.z) << 8) | toByte(color.w);
}

uint8_t encodeI8(const Float4 &color, bool oddColumn) {
    return static_cast<uint8_t>(toByte(oddColumn ? color.y : color.x));
}

uint16_t encodeDepth16(float depth) {
    const uint32_t z = roundEven(std::clamp(depth, 0.0f, 1.0f) * 262143.0f);
    uint32_t exponent = 0;
    // Counts the leading ones of the 18-bit depth, up to 7; deeper values have more of them and so
    // keep finer steps.
    while (exponent < 7 && (z & (0x20000u >> exponent)) != 0) {
        exponent++;
    }
    // Takes the 11 bits after the leading ones and the zero that ends them; exponents 6 and 7
    // share a shift of 0. Depth 0.5 becomes 0x20000: exponent 1, mantissa 0, result 0x2000.
    const uint32_t mantissa = (z >> (6 - std::min(6u, exponent))) & 0x7FF;
    return static_cast<uint16_t>((exponent << 13) | (mantissa << 2));
}

uint32_t writeBackValue(const Float4 &color, uint32_t siz, uint32_t fmt, uint32_t x, uint32_t y, uint32_t width,
    uint32_t ditherPattern, uint32_t seed, bool usesHDR) {
    // Depth is decided before the size is looked at, so `siz` has no effect for fmt 5.
    if (fmt == 5) {
        return encodeDepth16(color.x);
    }
    switch (siz) {
    case 1:
        return fmt == 2 || fmt == 4 ? encodeI8(color, (x & 1) != 0) : 0;
    case 2:
        return fmt == 0 ? encodeRGBA16(color, ditherValue(ditherPattern, x, y, seed, y * width + x), usesHDR) : 0;
    case 3:
        return fmt == 0 ? encodeRGBA32(color) : 0;
    default:
        return 0;
    }
}

} // namespace Vesmer
