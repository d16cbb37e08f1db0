/*
 * Checks how D3D12SetLayout maps a descriptor index, counted through all ranges of a set, to a
 * heap and a slot in it. Views and samplers have separate slot counts, and immutable samplers use
 * up indices but no slots. locate also compares the kind of write with the kind of range, and
 * refuses a mismatch with one line on stderr. The last test covers D3D12DirtyRange, which keeps
 * one run of slots that spans the marked ones.
 */
#include "d3d12/portable/d3d12_set_layout.h"
#include "rhi/render_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vesmer {
namespace {

using Type = RenderDescriptorRangeType;
using Heap = D3D12DescriptorHeapKind;
using Write = D3D12DescriptorWrite;

struct SetDesc {
    std::vector<RenderDescriptorRange> ranges;
    bool boundless = false;
    uint32_t boundlessSize = 0;

    // The description only points into ranges. The first test calls this on a temporary SetDesc
    // and uses the layout after the ranges are gone, so the layout must not depend on that memory
    // once it is built.
    D3D12SetLayout layout() const {
        RenderDescriptorSetDesc desc;
        desc.descriptorRanges = ranges.data();
        desc.descriptorRangesCount = uint32_t(ranges.size());
        desc.lastRangeIsBoundless = boundless;
        desc.boundlessRangeSize = boundlessSize;
        return D3D12SetLayout(desc);
    }
};

struct SlotRow {
    uint32_t index;
    Write write;
    Heap heap;
    uint32_t slot;
};

// A failed locate ends this helper at that row, so a slot that was not filled in is never
// compared; the calling test goes on.
void expectSlots(const D3D12SetLayout &layout, const std::vector<SlotRow> &rows) {
    for (const SlotRow &row : rows) {
        SCOPED_TRACE(row.index);
        D3D12DescriptorSlot slot;
        ASSERT_TRUE(layout.locate(row.index, row.write, slot, "test"));
        EXPECT_EQ(slot.heap, row.heap);
        EXPECT_EQ(slot.slot, row.slot);
    }
}

// A range with a sampler list holds immutable samplers; the layout never reads the list.
const RenderSampler *const FixedSamplers[2] = {};
// Being non-null is what marks a range as immutable here. The entries themselves are null, which
// d3d12PlanRootSignature would refuse but a set layout accepts.
const RenderSampler *const *const Immutable = FixedSamplers;

TEST(D3D12SetLayout, ViewsAndSamplersAreCountedApart) {
    // {1 texture, 2 samplers, 3 constant buffers}: index 3 is the first constant buffer, which
    // follows the texture in the view heap.
    const auto layout =
        SetDesc{{{Type::TEXTURE, 1, 0}, {Type::SAMPLER, 2, 1}, {Type::CONSTANT_BUFFER, 3, 2}}}.layout();
    EXPECT_EQ(layout.getViewSlotCount(), 4u);
    EXPECT_EQ(layout.getSamplerSlotCount(), 2u);
    expectSlots(layout, {
                            {0, Write::TEXTURE, Heap::VIEW, 0},
                            {1, Write::SAMPLER, Heap::SAMPLER, 0},
                            {2, Write::SAMPLER, Heap::SAMPLER, 1},
                            {3, Write::BUFFER, Heap::VIEW, 1},
                            {5, Write::BUFFER, Heap::VIEW, 3},
                        });
}

TEST(D3D12SetLayout, ImmutableSamplersCountIndicesButTakeNoSlots) {
    SetDesc desc;
    desc.ranges.push_back({Type::SAMPLER, 1, 0, Immutable});
    for (uint32_t binding = 1; binding <= 7; binding++) {
        desc.ranges.push_back({Type::TEXTURE, 1, binding});
    }
    const auto layout = desc.layout();
    EXPECT_EQ(layout.getViewSlotCount(), 7u);
    EXPECT_EQ(layout.getSamplerSlotCount(), 0u);
    // The argument is the number of a range, not a descriptor index; for the first range both are
    // 0.
    EXPECT_EQ(layout.getRangeHeap(0), Heap::NONE);
    for (uint32_t index = 1; index <= 7; index++) {
        expectSlots(layout, {{index, Write::TEXTURE, Heap::VIEW, index - 1}});
    }
}

TEST(D3D12SetLayout, BoundlessRangeContinuesAfterTheFixedOnes) {
    // Indices follow the counts, not the bindings: the texture range has binding 2 but starts at
    // index 3, after two buffers and a sampler. Its view slots start at 2, so index 102 lands in
    // slot 101, the last of 2 + 100.
    SetDesc desc{{{Type::CONSTANT_BUFFER, 2, 0}, {Type::SAMPLER, 1, 1}, {Type::TEXTURE, 1, 2}}, true, 100};
    const auto layout = desc.layout();
    // The boundless range's own count is only an upper bound: it holds boundlessSize views.
    EXPECT_EQ(layout.getViewSlotCount(), 102u);
    EXPECT_EQ(layout.getSamplerSlotCount(), 1u);
    expectSlots(layout, {
                            {3, Write::TEXTURE, Heap::VIEW, 2},
                            {50, Write::TEXTURE, Heap::VIEW, 49},
                            {102, Write::TEXTURE, Heap::VIEW, 101},
                        });
}

TEST(D3D12SetLayout, CountsPastEveryHeapStayUnallocatable) {
    // In 32 bits, 0xFFFFFFF0 + 0x20 would wrap to 0x10, and a set of that size would look like a
    // small one of 16 slots. The sum has to stop at the largest value instead.
    SetDesc desc{{{Type::TEXTURE, 0xFFFFFFF0, 0}, {Type::TEXTURE, 0x20, 1}, {Type::SAMPLER, 0xFFFFFFFF, 2}}};
    const auto layout = desc.layout();
    EXPECT_EQ(layout.getViewSlotCount(), 0xFFFFFFFFu);
    EXPECT_EQ(layout.getSamplerSlotCount(), 0xFFFFFFFFu);
}

TEST(D3D12SetLayout, WritesOfTheWrongKindAreRefusedWithOneLine) {
    // The ranges cover indices 0-1, then one index each from 2 to 7, which makes 8 in all, so 8 is
    // the first index outside. For indices 0 and 1 the fixed samplers are the reason given
    // whatever the kind of write, so that check comes before the comparison of kinds.
    SetDesc desc{{{Type::SAMPLER, 2, 0, Immutable}, {Type::TEXTURE, 1, 2}, {Type::SAMPLER, 1, 3},
        {Type::CONSTANT_BUFFER, 1, 4}, {Type::READ_WRITE_STRUCTURED_BUFFER, 1, 5},
        {Type::ACCELERATION_STRUCTURE, 1, 6}, {Type::UNKNOWN, 1, 7}}};
    const auto layout = desc.layout();
    struct Row {
        uint32_t index;
        Write write;
        const char *operation;
        const char *message;
    };
    const Row rows[] = {
        {1, Write::SAMPLER, "setSampler",
            "setSampler refused descriptor index 1: its samplers are fixed in the pipeline layout.\n"},
        {0, Write::TEXTURE, "setTexture",
            "setTexture refused descriptor index 0: its samplers are fixed in the pipeline layout.\n"},
        {2, Write::SAMPLER, "setSampler", "setSampler refused descriptor index 2: its range holds textures.\n"},
        {3, Write::TEXTURE, "setTexture", "setTexture refused descriptor index 3: its range holds samplers.\n"},
        {4, Write::SAMPLER, "setSampler",
            "setSampler refused descriptor index 4: its range holds constant buffers.\n"},
        {5, Write::TEXTURE, "setTexture",
            "setTexture refused descriptor index 5: its range holds structured buffers.\n"},
        {6, Write::BUFFER, "setBuffer",
            "setBuffer refused descriptor index 6: its range holds acceleration structures.\n"},
        {4, Write::ACCELERATION_STRUCTURE, "setAccelerationStructure",
            "setAccelerationStructure refused descriptor index 4: its range holds constant buffers.\n"},
        {7, Write::BUFFER, "setBuffer",
            "setBuffer refused descriptor index 7: its range holds descriptors of no known type.\n"},
        {8, Write::BUFFER, "setBuffer", "setBuffer refused descriptor index 8: the set holds 8 descriptors.\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.message);
        D3D12DescriptorSlot slot;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(layout.locate(row.index, row.write, slot, row.operation));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.message);
    }
    // The kinds that fit are taken silently.
    testing::internal::CaptureStderr();
    // The structured buffer gets slot 2 because the texture and the constant buffer hold 0 and 1;
    // the samplers before it do not count.
    expectSlots(layout, {{2, Write::TEXTURE, Heap::VIEW, 0}, {3, Write::SAMPLER, Heap::SAMPLER, 0},
                            {5, Write::BUFFER, Heap::VIEW, 2}, {6, Write::ACCELERATION_STRUCTURE, Heap::VIEW, 3}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(D3D12DirtyRange, GrowsToCoverEveryWrittenSlot) {
    struct Row {
        std::vector<uint32_t> writes;
        D3D12DirtyRange want;
    };
    // The wanted pair is the first slot and the count. Writes to 5 and 2 give {2, 4}: slots 3 and
    // 4 are covered though nothing marked them, and the order of the writes makes no difference.
    const Row rows[] = {
        {{5}, {5, 1}},
        {{5, 2}, {2, 4}},
        {{2, 5}, {2, 4}},
        {{4, 6, 5}, {4, 3}},
        {{3, 3}, {3, 1}},
        {{9, 0, 4}, {0, 10}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.writes));
        D3D12DirtyRange range;
        for (uint32_t slot : row.writes) {
            range.mark(slot);
        }
        EXPECT_EQ(range, row.want);
        range.clear();
        EXPECT_EQ(range.count, 0u);
        // After a clear the next mark starts afresh. If the old start survived, {2, 4} followed by
        // 7 would become {2, 6} instead of {7, 1}.
        range.mark(7);
        EXPECT_EQ(range, (D3D12DirtyRange{7, 1}));
    }
}

} // namespace
} // namespace Vesmer
