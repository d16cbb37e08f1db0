#include "common/packed_color.h"

#include <algorithm>
#include <cmath>

namespace Vesmer {

namespace {

// 0..255; a NaN channel packs as the upper bound.
uint32_t packChannel(float channel) {
    float v = channel * 255.0f;
    v = std::min(v, 255.0f);
    v = std::max(v, 0.0f);
    if (std::isnan(v)) {
        v = 255.0f;
    }
    // The largest float below 2.0 rounds to nearest, an exact half rounding down.
    const float whole = std::trunc(v);
    return static_cast<uint32_t>(whole) + static_cast<uint32_t>(std::trunc((v - whole) * 1.9999998807907104f));
}

float widen5(uint32_t x) { return static_cast<float>((x << 3) | (x >> 2)) / 255.0f; }

} // namespace

uint16_t packRGBA5551(const Float4& color) {
    const uint32_t r = packChannel(color.x);
    const uint32_t g = packChannel(color.y);
    const uint32_t b = packChannel(color.z);
    const uint32_t a = packChannel(color.w);
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 3) << 6) | ((b >> 3) << 1) | (a != 0 ? 1 : 0));
}

Float4 unpackRGBA5551(uint16_t value) {
    return {widen5((value >> 11) & 31), widen5((value >> 6) & 31), widen5((value >> 1) & 31),
            (value & 1) != 0 ? 1.0f : 0.0f};
}

uint32_t packRGBA8(const Float4& color) {
    return (packChannel(color.x) << 24) | (packChannel(color.y) << 16) | (packChannel(color.z) << 8) |
           packChannel(color.w);
}

Float4 unpackRGBA8(uint32_t value) {
    return {static_cast<float>(value >> 24) / 255.0f, static_cast<float>((value >> 16) & 0xFF) / 255.0f,
            static_cast<float>((value >> 8) & 0xFF) / 255.0f, static_cast<float>(value & 0xFF) / 255.0f};
}

float decodeDepth16(uint16_t value) {
    const uint32_t exponent = value >> 13;
    const uint32_t mantissa = (value >> 2) & 0x7FF;
    // The RDP's depth decompression: each exponent covers half the remaining
    // range; the top exponent keeps the mantissa unshifted.
    const uint32_t shift = exponent < 7 ? 6 - exponent : 0;
    const uint32_t z = (mantissa << shift) + 0x40000 - (0x40000 >> exponent);
    return static_cast<float>(z) / 262143.0f;
}

} // namespace Vesmer
