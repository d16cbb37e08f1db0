/*
 * Checks the functions that turn the renderer's pipeline enums into D3D12's numbers, and the
 * lookups that find a vertex input slot's step rate and stride. Expected results are literal
 * numbers, so a changed mapping fails here without a device being created. Unknown and
 * out-of-range inputs sit beside valid ones, since callers depend on the fallback: blending
 * settles on a default number, a cull mode is refused through the return value, and a topology or
 * a missing slot gives zero.
 */
#include "d3d12/portable/d3d12_pipeline_values.h"

#include <gtest/gtest.h>

namespace Vesmer {
namespace {

TEST(D3D12PipelineValues, BlendFactorsMovePastTheGap) {
    using B = RenderBlend;
    // D3D12 numbers ZERO to SRC_ALPHA_SAT 1 to 11, skips 12 and 13, then the blend-factor and
    // dual-source factors 14 to 19.
    const std::pair<B, uint32_t> rows[] = {{B::ZERO, 1}, {B::ONE, 2}, {B::SRC_ALPHA, 5}, {B::INV_DEST_COLOR, 10},
        {B::SRC_ALPHA_SAT, 11}, {B::BLEND_FACTOR, 14}, {B::INV_BLEND_FACTOR, 15}, {B::SRC1_COLOR, 16},
        {B::INV_SRC1_COLOR, 17}, {B::SRC1_ALPHA, 18}, {B::INV_SRC1_ALPHA, 19}, {B::UNKNOWN, 1}, {B(40), 1}};
    // UNKNOWN and the out-of-range 40 both give 1, the number of ZERO, so a bad value can't land
    // in the gap at 12 and 13.
    for (const auto &[blend, want] : rows) {
        EXPECT_EQ(d3d12BlendFactor(blend), want) << uint32_t(blend);
    }
    using O = RenderBlendOperation;
    const std::pair<O, uint32_t> operations[] = {{O::ADD, 1}, {O::SUBTRACT, 2}, {O::REV_SUBTRACT, 3}, {O::MIN, 4},
        {O::MAX, 5}, {O::UNKNOWN, 1}, {O(6), 1}};
    for (const auto &[operation, want] : operations) {
        EXPECT_EQ(d3d12BlendOperation(operation), want) << uint32_t(operation);
    }
    using L = RenderLogicOperation;
    // Logic operations count from 0 where blend operations count from 1. Their fallback is
    // therefore 0, shared with CLEAR, while an unknown blend operation becomes 1, ADD.
    const std::pair<L, uint32_t> logic[] = {{L::CLEAR, 0}, {L::SET, 1}, {L::COPY, 2}, {L::NOOP, 4}, {L::XOR, 10},
        {L::OR_INVERTED, 15}, {L::UNKNOWN, 0}, {L(17), 0}};
    for (const auto &[operation, want] : logic) {
        EXPECT_EQ(d3d12LogicOperation(operation), want) << uint32_t(operation);
    }
}

TEST(D3D12PipelineValues, CullModesAndTopologies) {
    using C = RenderCullMode;
    for (const auto &[mode, want] : {std::pair{C::NONE, 1u}, std::pair{C::FRONT, 2u}, std::pair{C::BACK, 3u}}) {
        uint32_t cull = 0;
        EXPECT_TRUE(d3d12CullMode(mode, cull));
        EXPECT_EQ(cull, want);
    }
    for (const C mode : {C::UNKNOWN, C(4), C(0xFFFFFFFF)}) {
        // 77 is no cull mode's number, so finding it afterwards proves that a refusal leaves the
        // caller's variable untouched.
        uint32_t cull = 77;
        EXPECT_FALSE(d3d12CullMode(mode, cull)) << uint32_t(mode);
        EXPECT_EQ(cull, 77u);
    }

    using P = RenderPrimitiveTopology;
    // The type is the broad class a pipeline is created with, and drawn is the exact topology set
    // on the command list. Triangle lists and strips share type 3 but draw as 4 and 5.
    struct Row {
        P topology;
        uint32_t type, drawn;
    };
    // D3D12 has no fans: undefined.
    const Row rows[] = {{P::POINT_LIST, 1, 1}, {P::LINE_LIST, 2, 2}, {P::TRIANGLE_LIST, 3, 4},
        {P::TRIANGLE_STRIP, 3, 5}, {P::TRIANGLE_FAN, 0, 0}, {P::UNKNOWN, 0, 0}};
    for (const Row &row : rows) {
        EXPECT_EQ(d3d12TopologyType(row.topology), row.type) << uint32_t(row.topology);
        EXPECT_EQ(d3d12Topology(row.topology), row.drawn) << uint32_t(row.topology);
    }
}

TEST(D3D12PipelineValues, InputSlotsAreSearchedWithinTheirCount) {
    using C = RenderInputSlotClassification;
    // A slot's index is a field, not its place in the array: index 5 sits at position 3, so a
    // count of 3 hides it.
    const RenderInputSlot slots[] = {{0, 12, C::PER_VERTEX_DATA}, {3, 8, C::PER_INSTANCE_DATA},
        {3, 99, C::PER_VERTEX_DATA}, {5, 16, C::PER_INSTANCE_DATA}};
    struct Row {
        uint32_t slot, count, classification, stepRate, stride;
    };
    const Row rows[] = {
        {0, 4, 0, 0, 12},
        {3, 4, 1, 1, 8}, // the first slot with that index
        {5, 4, 1, 1, 16},
        {5, 3, 0, 0, 0}, // past the count: not searched
        {7, 4, 0, 0, 0}, // no such slot
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "slot " << row.slot << " of " << row.count);
        const D3D12InputRate rate = d3d12InputRate(row.slot, slots, row.count);
        EXPECT_EQ(rate.classification, row.classification);
        EXPECT_EQ(rate.stepRate, row.stepRate);
        EXPECT_EQ(d3d12VertexStride(row.slot, slots, row.count), row.stride);
    }
    // A null array gives zeros even with a count of 4, so the count alone must not lead to a read.
    EXPECT_EQ(d3d12VertexStride(0, nullptr, 4), 0u);
    EXPECT_EQ(d3d12InputRate(0, nullptr, 4).stepRate, 0u);
}

} // namespace
} // namespace Vesmer
