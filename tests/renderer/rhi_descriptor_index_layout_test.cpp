/*
 * Checks how a descriptor set description becomes one flat numbering: the ranges are laid end to
 * end in array order, so an index picks a range and an element whatever the bindings are. The
 * tests build a layout from a short list of ranges, then ask it to locate chosen indices and
 * compare the answers. Refusals are checked through the text on stderr, which starts with the
 * operation name handed to locate.
 */
#include "rhi/descriptor_index_layout.h"
#include "rhi/render_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vesmer {
namespace {

using Type = RenderDescriptorRangeType;

// One flat index and where it must land. rangeIndex is a position in the description's array, not
// a binding number.
struct Expect {
    uint32_t index;
    uint32_t rangeIndex;
    uint32_t arrayElement;
    bool boundless;
};

// In a braced call the vector is a temporary that dies at the end of the statement, and the
// description only points into it. The tests use the layout afterwards, so they rely on it not
// reading that array again once it is built.
DescriptorIndexLayout layoutOf(const std::vector<RenderDescriptorRange> &ranges, bool boundless = false,
    uint32_t boundlessSize = 0) {
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges.data();
    desc.descriptorRangesCount = uint32_t(ranges.size());
    desc.lastRangeIsBoundless = boundless;
    desc.boundlessRangeSize = boundlessSize;
    return DescriptorIndexLayout(desc);
}

void expectLocations(const DescriptorIndexLayout &layout, const std::vector<Expect> &rows) {
    for (const Expect &row : rows) {
        SCOPED_TRACE(row.index);
        DescriptorLocation location;
        // A failed assertion leaves this helper only, not the calling test. The remaining rows are
        // then skipped and the unfilled location is not compared.
        ASSERT_TRUE(layout.locate(row.index, location, "test"));
        EXPECT_EQ(location.rangeIndex, row.rangeIndex);
        EXPECT_EQ(location.arrayElement, row.arrayElement);
        EXPECT_EQ(location.boundless, row.boundless);
    }
}

// Returns true on refusal and hands back what this one lookup printed, empty if nothing. The
// capture is closed before returning because googletest allows one stderr capture at a time.
bool refused(const DescriptorIndexLayout &layout, uint32_t index, std::string &message) {
    DescriptorLocation location;
    testing::internal::CaptureStderr();
    const bool found = layout.locate(index, location, "setTexture");
    message = testing::internal::GetCapturedStderr();
    return !found;
}

TEST(DescriptorIndexLayout, NumbersDescriptorsFlatAcrossRanges) {
    // Texture range at binding 0, sampler range at binding 10: textures 0-3, samplers 4-5.
    const auto layout = layoutOf({{Type::TEXTURE, 4, 0}, {Type::SAMPLER, 2, 10}});
    EXPECT_EQ(layout.getTotalCount(), 6u);
    EXPECT_EQ(layout.getFixedCount(), 6u);
    EXPECT_FALSE(layout.hasBoundlessRange());
    expectLocations(layout, {{0, 0, 0, false}, {3, 0, 3, false}, {4, 1, 0, false}, {5, 1, 1, false}});

    DescriptorLocation location;
    ASSERT_TRUE(layout.locate(5, location, "setSampler"));
    EXPECT_EQ(location.type, Type::SAMPLER);
    EXPECT_EQ(location.binding, 10u);
}

TEST(DescriptorIndexLayout, ThreeRangesOfMixedKinds) {
    // {1 texture, 2 samplers, 3 constant buffers}: index 3 is the second sampler, 5 the third buffer.
    const auto layout = layoutOf({{Type::TEXTURE, 1, 0}, {Type::SAMPLER, 2, 1}, {Type::CONSTANT_BUFFER, 3, 2}});
    expectLocations(layout, {{0, 0, 0, false}, {1, 1, 0, false}, {2, 1, 1, false}, {3, 2, 0, false},
                                {5, 2, 2, false}});
    // The ranges before it hold 1 + 2 descriptors, so range 2 starts at index 3.
    EXPECT_EQ(layout.getRangeStart(2), 3u);
}

TEST(DescriptorIndexLayout, EmptyRangesAreSkipped) {
    const auto layout = layoutOf({{Type::TEXTURE, 2, 0}, {Type::SAMPLER, 0, 1}, {Type::CONSTANT_BUFFER, 0, 2},
        {Type::STRUCTURED_BUFFER, 1, 3}});
    // Empty ranges take no index but keep their place in the array: index 2 comes after the two
    // textures and lands in range 3, not range 1.
    expectLocations(layout, {{1, 0, 1, false}, {2, 3, 0, false}});
    EXPECT_EQ(layout.getTotalCount(), 3u);
}

TEST(DescriptorIndexLayout, BoundlessRangeFollowsTheFixedRanges) {
    // Fixed range of 3, then a boundless range of 100 (its own count is only an upper bound).
    const auto layout = layoutOf({{Type::CONSTANT_BUFFER, 3, 0}, {Type::TEXTURE, 8192, 1}}, true, 100);
    EXPECT_TRUE(layout.hasBoundlessRange());
    EXPECT_EQ(layout.getFixedCount(), 3u);
    EXPECT_EQ(layout.getTotalCount(), 103u);
    // Index 102 minus the 3 fixed descriptors is element 99, the last one that a size of 100
    // allows.
    expectLocations(layout, {{2, 0, 2, false}, {3, 1, 0, true}, {102, 1, 99, true}});
}

TEST(DescriptorIndexLayout, OutOfRangeIndicesAreRefusedWithAMessage) {
    struct Case {
        const char *name;
        DescriptorIndexLayout layout;
        // Equals the number of descriptors in the set, so it serves both as the refused index and
        // as the count in the expected message.
        uint32_t firstRefused;
    };
    // The total follows boundlessRangeSize: 3 + 100 gives 103, and 3 + 0 gives 3. With no range
    // for the flag to apply to, the size of 50 adds nothing.
    const Case cases[] = {
        {"fixed", layoutOf({{Type::TEXTURE, 4, 0}, {Type::SAMPLER, 2, 1}}), 6},
        {"boundless", layoutOf({{Type::CONSTANT_BUFFER, 3, 0}, {Type::TEXTURE, 8192, 1}}, true, 100), 103},
        {"boundless of size 0", layoutOf({{Type::CONSTANT_BUFFER, 3, 0}, {Type::TEXTURE, 16, 1}}, true, 0), 3},
        {"no ranges", layoutOf({}), 0},
        {"boundless flag without ranges", layoutOf({}, true, 50), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        EXPECT_TRUE(refused(c.layout, c.firstRefused, message));
        EXPECT_EQ(message, "setTexture refused descriptor index " + std::to_string(c.firstRefused) +
            ": the set holds " + std::to_string(c.firstRefused) + " descriptors.\n");
        // The largest 32-bit index must be refused too, where arithmetic that wraps could turn it
        // into a small one.
        EXPECT_TRUE(refused(c.layout, 0xFFFFFFFF, message));
        // With an empty set, subtracting 1 would wrap to 0xFFFFFFFF, and there is no last accepted
        // index to try.
        if (c.firstRefused > 0) {
            EXPECT_FALSE(refused(c.layout, c.firstRefused - 1, message));
            EXPECT_EQ(message, "");
        }
    }
}

TEST(DescriptorIndexLayout, ImmutableSamplerRangesStillCountTheirIndices) {
    // An immutable sampler at binding 0, then seven one-texture ranges: indices 1 to 7 are textures.
    const RenderSampler *immutable[1] = {nullptr};
    std::vector<RenderDescriptorRange> ranges = {{Type::SAMPLER, 1, 0, immutable}};
    for (uint32_t i = 1; i <= 7; i++) {
        ranges.push_back({Type::TEXTURE, 1, i});
    }
    const auto layout = layoutOf(ranges);
    EXPECT_EQ(layout.getTotalCount(), 8u);
    DescriptorLocation location;
    ASSERT_TRUE(layout.locate(0, location, "test"));
    EXPECT_TRUE(location.immutableSamplers);
    ASSERT_TRUE(layout.locate(7, location, "test"));
    // Range i is declared at binding i here, so both numbers are 7.
    EXPECT_EQ(location.rangeIndex, 7u);
    EXPECT_EQ(location.binding, 7u);
    EXPECT_FALSE(location.immutableSamplers);
}

} // namespace
} // namespace Vesmer
