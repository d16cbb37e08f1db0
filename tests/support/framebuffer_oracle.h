// The console's pixel rules for images written back from render targets into RDRAM, computed
// on the CPU: the expected words of the write-back passes. Decoding uses the renderer's own
// unpackRGBA5551, unpackRGBA8 and decodeDepth16.
#pragma once

#include <cstdint>

#include "common/transform_math.h"

namespace Vesmer {

// The per-pixel noise of dither pattern 2: 16 rounds of the TEA mixing step on (seed, index).
uint32_t ditherNoise(uint32_t seed, uint32_t index);
// The dither value 0-7 of pattern 0 (magic square), 1 (Bayer), 2 (noise) or any other (none)
// at pixel (x, y), element `index` of the image.
uint32_t ditherValue(uint32_t pattern, uint32_t x, uint32_t y, uint32_t seed, uint32_t index);

// Console values of a colour (channels 0 to 1) as the write-back stores them.
uint16_t encodeRGBA16(const Float4 &color, uint32_t dither, bool usesHDR);
uint32_t encodeRGBA32(const Float4 &color);
// 8-bit CI and I images take red in even columns and green in odd ones.
uint8_t encodeI8(const Float4 &color, bool oddColumn);
// A depth of 0 to 1 as the console's 16-bit depth (the two low bits 0).
uint16_t encodeDepth16(float depth);

// The console value written back for pixel (x, y) of an image `width` pixels wide, read from a
// target texel `color` (for fmt 5, color.x is the depth).
uint32_t writeBackValue(const Float4 &color, uint32_t siz, uint32_t fmt, uint32_t x, uint32_t y, uint32_t width,
    uint32_t ditherPattern, uint32_t seed, bool usesHDR);

} // namespace Vesmer
