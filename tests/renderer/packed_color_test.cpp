/*
 * Checks colour packing to 32 and 16 bits, its inverse, and the decoding of 16-bit depth. Fixed
 * examples pin down rounding, clamping and bit layout; round trips then show that unpacking loses
 * nothing packing needs. Floats are compared exactly throughout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "tools/packed_color.h"

namespace packed_color_test {

using namespace Vesmer;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(PackedColor, PackExamples) {
    struct Row {
        Float4 color;
        uint32_t rgba8;
        uint16_t rgba5551;
    };
    // The 16-bit word keeps the top five bits of each colour byte and one alpha bit, set when the
    // alpha byte is not 0. For 0x4040407F, 0x40 >> 3 is 8, and 8 << 11 | 8 << 6 | 8 << 1 | 1 gives
    // 0x4211.
    const Row rows[] = {
        {{1.0f, 0.0f, 0.5f, 1.0f}, 0xFF007FFFu, 0xF81Fu},       // 127.5 packs to 127
        {{0.25f, 0.25f, 0.25f, 0.5f}, 0x4040407Fu, 0x4211u},    // 63.75 packs to 64
        {{-0.5f, 2.0f, -1e30f, 7.0f}, 0x00FF00FFu, 0x07C1u},    // clamped to 0 and 255
        {{NaN, NaN, 0.0f, NaN}, 0xFFFF00FFu, 0xFFC1u},          // NaN packs as 255
        {{1.0f, 1.0f, 1.0f, 1.0f}, 0xFFFFFFFFu, 0xFFFFu},
        {{1.0f, 1.0f, 1.0f, 0.001f}, 0xFFFFFF00u, 0xFFFEu},     // alpha 0.255 packs to 0
        {{1.0f, 1.0f, 1.0f, 0.003f}, 0xFFFFFF01u, 0xFFFFu},     // alpha 0.765 packs to 1
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.color.x << " " << r.color.y << " " << r.color.z << " " << r.color.w);
        EXPECT_EQ(packRGBA8(r.color), r.rgba8);
        EXPECT_EQ(packRGBA5551(r.color), r.rgba5551);
    }
}

TEST(PackedColor, UnpackExamples) {
    EXPECT_EQ(unpackRGBA5551(0xF801), (Float4{1.0f, 0.0f, 0.0f, 1.0f}));
    const float eight = 8.0f / 255.0f;
    EXPECT_EQ(unpackRGBA5551(0x0842), (Float4{eight, eight, eight, 0.0f}));
    EXPECT_EQ(unpackRGBA8(0xFF800001u), (Float4{1.0f, 128.0f / 255.0f, 0.0f, 1.0f / 255.0f}));
}

TEST(PackedColor, Every16BitWordSurvivesUnpackThenPack) {
    // The counter is wider than the word; a uint16_t would wrap after 0xFFFF and never end the
    // loop.
    for (uint32_t word = 0; word <= 0xFFFF; ++word) {
        ASSERT_EQ(packRGBA5551(unpackRGBA5551(static_cast<uint16_t>(word))), word) << std::hex << word;
    }
}

TEST(PackedColor, ThirtyTwoBitWordsSurviveUnpackThenPack) {
    for (uint32_t word : {0x00000000u, 0xFFFFFFFFu, 0x7F7F7F7Fu, 0x80808080u, 0x01010101u, 0xFEFEFEFEu}) {
        EXPECT_EQ(packRGBA8(unpackRGBA8(word)), word) << std::hex << word;
    }
    // A prime stride visits every byte value in every channel many times over.
    for (uint64_t word = 0; word <= 0xFFFFFFFFu; word += 4099) {
        // Nothing is lost here, as the 64-bit counter stays within 0xFFFFFFFF inside the loop and
        // passes it only to end it.
        const uint32_t w = static_cast<uint32_t>(word);
        ASSERT_EQ(packRGBA8(unpackRGBA8(w)), w) << std::hex << w;
    }
}

TEST(PackedColor, DepthDecodesPerExponent) {
    // The RDP's depth decompression table: shift and offset per exponent.
    struct Row {
        uint32_t exponent;
        uint32_t shift;
        uint32_t offset;
    };
    // The ranges join up: exponent 0 with mantissa 0x7FF gives 0x7FF << 6 = 0x1FFC0, one step of
    // 0x40 below the 0x20000 where exponent 1 starts.
    const Row rows[] = {
        {0, 6, 0x00000}, {1, 5, 0x20000}, {2, 4, 0x30000}, {3, 3, 0x38000},
        {4, 2, 0x3C000}, {5, 1, 0x3E000}, {6, 0, 0x3F000}, {7, 0, 0x3F800},
    };
    for (const Row& r : rows) {
        for (uint32_t mantissa : {0u, 1u, 0x400u, 0x7FFu}) {
            SCOPED_TRACE(testing::Message() << "exponent " << r.exponent << " mantissa " << mantissa);
            // Exponent in the top three bits, eleven bits of mantissa below it, the low two left
            // at 0.
            const uint16_t value = static_cast<uint16_t>((r.exponent << 13) | (mantissa << 2));
            const float expected = static_cast<float>((mantissa << r.shift) + r.offset) / 262143.0f;
            EXPECT_EQ(decodeDepth16(value), expected);
            EXPECT_EQ(decodeDepth16(static_cast<uint16_t>(value | 3)), expected) << "slope bits are ignored";
        }
    }
    // Exponent 7 and mantissa 0x7FF give 0x3F800 + 0x7FF = 262143, the divisor, hence exactly 1.
    EXPECT_EQ(decodeDepth16(0xFFFF), 1.0f);
    EXPECT_EQ(decodeDepth16(0xFFFC), 1.0f);
    EXPECT_EQ(decodeDepth16(0x0000), 0.0f);
    EXPECT_EQ(decodeDepth16(0x2000), static_cast<float>(0x20000) / 262143.0f);
}

} // namespace
