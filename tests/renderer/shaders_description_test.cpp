/*
 * Pins down what a ShaderDescription yields: the shader text that writeRenderParams() builds from
 * its five words, and the hash taken over them. The first test compares whole strings, so spacing
 * and statement order count; the second compares hash() with XXH3 run over bytes spelled out by
 * hand.
 */
#include <gtest/gtest.h>

#include <xxhash.h>

#include <cstdint>
#include <string>

#include "shaders/shader_description.h"

namespace shaders_description_test {

using Vesmer::ShaderDescription;

TEST(ShaderDescription, RenderParamsText) {
    struct Row {
        ShaderDescription description;
        std::string text;
    };
    const Row rows[] = {
        {{}, "RenderParams rp;rp.omL = 0U;rp.omH = 0U;rp.ccL = 0U;rp.ccH = 0U;rp.flags = 0;"},
        // Statements in the struct's order, not the fields'; flags without the suffix.
        {{1, 2, 3, 4, 5}, "RenderParams rp;rp.omL = 3U;rp.omH = 4U;rp.ccL = 1U;rp.ccH = 2U;rp.flags = 5;"},
        {{0xFFFFFFFF, 0x80000000, 0xFFFFFFFF, 10, 0xFFFFFFFF},
            "RenderParams rp;rp.omL = 4294967295U;rp.omH = 10U;rp.ccL = 4294967295U;rp.ccH = 2147483648U;"
            "rp.flags = 4294967295;"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.description.writeRenderParams(), row.text);
    }
    // The declaration takes 16 characters, the four suffixed assignments 12 each and the flags
    // assignment 13: 16 + 48 + 13 = 77.
    EXPECT_EQ(ShaderDescription{}.writeRenderParams().size(), 77u);
}

TEST(ShaderDescription, HashIsXxh3OfTheLittleEndianFields) {
    // Each word is chosen so that its bytes, lowest first, continue the sequence 1 to 20:
    // 0x04030201 gives 1, 2, 3, 4. A changed field order or padding between fields would alter the
    // hash.
    const ShaderDescription description{0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D, 0x14131211};
    const uint8_t bytes[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    EXPECT_EQ(description.hash(), XXH3_64bits(bytes, sizeof(bytes)));
    EXPECT_EQ(description.hash(), XXH3_64bits_withSeed(bytes, sizeof(bytes), 0));

    // Keys differing only in flags, or holding the same words in another field, differ.
    const ShaderDescription flagged{0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D, 0x14131210};
    const ShaderDescription swapped{0x08070605, 0x04030201, 0x0C0B0A09, 0x100F0E0D, 0x14131211};
    EXPECT_NE(flagged.hash(), description.hash());
    EXPECT_NE(swapped.hash(), description.hash());
    EXPECT_NE(ShaderDescription{}.hash(), (ShaderDescription{0, 0, 0, 0, 1}.hash()));
}

}  // namespace
