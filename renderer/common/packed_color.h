#pragma once

#include <cstdint>

#include "common/transform_math.h"

namespace Vesmer {

// Float colours (x red, y green, z blue, w alpha, nominally 0 to 1) and the
// console's packed colour words: RGBA5551 (red in bits 15-11, alpha bit 0) and
// RGBA8 (red in the high byte). Packing clamps each channel to 0..1 (NaN packs
// as 1) and rounds to nearest with an exact half rounding down, so every word
// survives unpack then pack unchanged.
uint16_t packRGBA5551(const Float4& color);
Float4 unpackRGBA5551(uint16_t value);
uint32_t packRGBA8(const Float4& color);
Float4 unpackRGBA8(uint32_t value);

// A compressed 16-bit depth value (exponent bits 15-13, mantissa bits 12-2, the
// slope bits 1-0 ignored) as a depth in 0..1 of the 18-bit range.
float decodeDepth16(uint16_t value);

} // namespace Vesmer
