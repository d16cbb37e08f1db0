/*
 * Checks how d3d12PlanRootSignature turns a pipeline layout description into plain data, comparing
 * the result with tables worked out by hand. Push constants become the first root parameters, then
 * each set adds a table for its views and one for its samplers where it needs them. The tables
 * point by index into two range lists shared by the sets, while immutable samplers go to a third
 * list. A refusal empties the plan, which can then be used again. The last test covers the
 * conversions from render enums to D3D12's numbers.
 */
#include "d3d12/portable/d3d12_root_plan.h"

#include "rhi/render_interface.h"

#include <gtest/gtest.h>

namespace Vesmer {
namespace {

// Stands in for a backend sampler: the plan only keeps the pointer.
class PlainSampler final : public RenderSampler {
public:
    bool isValid() const override { return true; }
};

using T = RenderDescriptorRangeType;
// These and the range types below are D3D12's own enum values, written as plain numbers.
constexpr uint32_t Constants = 1;
constexpr uint32_t Table = 0;
constexpr uint32_t Srv = 0, Uav = 1, Cbv = 2, Sampler = 3;

TEST(D3D12RootPlan, ParametersComeInOrderWithTheirRangesAndArgumentOffsets) {
    PlainSampler sampler;
    const RenderSampler *immutable[] = {&sampler, &sampler};
    // The second range has 6 bytes, which is not a multiple of 4. It is rounded up to 2 values, so
    // it fills bytes 16 to 24 and the first table starts at 24.
    const RenderPushConstantRange push[] = {{0, 0, 0, 16, RenderShaderStageFlag::PIXEL},
        {1, 0, 0, 6, RenderShaderStageFlag::VERTEX}};
    const RenderDescriptorRange set0[] = {{T::TEXTURE, 1, 0, nullptr}, {T::SAMPLER, 1, 0, nullptr},
        {T::CONSTANT_BUFFER, 2, 1, nullptr}};
    const RenderDescriptorRange set1[] = {{T::SAMPLER, 3, 0, nullptr}};
    const RenderDescriptorRange set2[] = {{T::CONSTANT_BUFFER, 1, 0, nullptr}, {T::TEXTURE, 1, 1, nullptr}};
    const RenderDescriptorRange set3[] = {{T::SAMPLER, 2, 4, immutable}, {T::READ_WRITE_TEXTURE, 1, 0, nullptr}};
    // The 1000 for set 2 is its boundless size. It does not reach the root signature, where that
    // range comes out with count 0xFFFFFFFF.
    const RenderDescriptorSetDesc sets[] = {{set0, 3, false, 0}, {set1, 1, false, 0}, {set2, 2, true, 1000},
        {set3, 2, false, 0}};
    RenderPipelineLayoutDesc desc;
    desc.pushConstantRanges = push;
    desc.pushConstantRangesCount = 2;
    desc.descriptorSetDescs = sets;
    desc.descriptorSetDescsCount = 4;

    D3D12RootSignaturePlan plan;
    ASSERT_TRUE(d3d12PlanRootSignature(desc, plan));
    EXPECT_EQ(plan.refusal, "");

    // Type, register and value count of constants; kind, first range and count of tables; the
    // place in local root arguments (4 bytes per value, 8 per table at 8-byte alignment).
    struct Parameter {
        uint32_t type, shaderRegister, valueCount;
        bool samplerTable;
        // firstRange counts within viewRanges or samplerRanges, as samplerTable says: 2 and 2 for
        // set 2 mean viewRanges[2] and [3], while 1 and 1 for set 1 mean samplerRanges[1].
        uint32_t firstRange, rangeCount, argumentOffset;
    };
    const Parameter want[] = {
        {Constants, 0, 4, false, 0, 0, 0},
        {Constants, 1, 2, false, 0, 0, 16},
        {Table, 0, 0, false, 0, 2, 24}, // set 0: texture and constant buffers
        {Table, 0, 0, true, 0, 1, 32},  // set 0: sampler
        {Table, 0, 0, true, 1, 1, 40},  // set 1: samplers only
        {Table, 0, 0, false, 2, 2, 48}, // set 2: constant buffer and boundless textures
        {Table, 0, 0, false, 4, 1, 56}, // set 3: its immutable samplers take no table
    };
    ASSERT_EQ(plan.parameters.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); i++) {
        SCOPED_TRACE(i);
        const D3D12RootParameter &got = plan.parameters[i];
        EXPECT_EQ(got.type, want[i].type);
        EXPECT_EQ(got.argumentOffset, want[i].argumentOffset);
        if (want[i].type == Constants) {
            EXPECT_EQ(got.shaderRegister, want[i].shaderRegister);
            EXPECT_EQ(got.registerSpace, 0u);
            EXPECT_EQ(got.valueCount, want[i].valueCount);
        } else {
            EXPECT_EQ(got.samplerTable, want[i].samplerTable);
            EXPECT_EQ(got.firstRange, want[i].firstRange);
            EXPECT_EQ(got.rangeCount, want[i].rangeCount);
        }
    }
    EXPECT_EQ(plan.rootArgumentsSize, 64u);
    // Both index lists have an entry for every set, even one without such a table; it is then the
    // index the table would have had. Set 1 has no view table and gets 4, which is its sampler
    // table, and the sampler entry 7 of set 3 lies past the last parameter. An index therefore
    // means something only if the matching flag below is true.
    EXPECT_EQ(plan.setViewRootIndices, (std::vector<uint32_t>{2, 4, 5, 6}));
    EXPECT_EQ(plan.setSamplerRootIndices, (std::vector<uint32_t>{3, 4, 6, 7}));
    EXPECT_EQ(plan.setHasViewTable, (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(plan.setHasSamplerTable, (std::vector<bool>{true, true, false, false}));

    // Ranges: D3D12 type, count, register, space (the set) and the set's own slot offset.
    struct Range {
        uint32_t rangeType, count, baseRegister, registerSpace, offsetInTable;
    };
    // Slot offsets skip what is not in the view table: in set 0 the constant buffers follow the
    // texture at 1 although a sampler stands between them, and in set 3 the texture is at 0
    // because immutable samplers take no slot.
    const Range views[] = {{Srv, 1, 0, 0, 0}, {Cbv, 2, 1, 0, 1}, {Cbv, 1, 0, 2, 0}, {Srv, 0xFFFFFFFF, 1, 2, 1},
        {Uav, 1, 0, 3, 0}};
    const Range samplers[] = {{Sampler, 1, 0, 0, 0}, {Sampler, 3, 0, 1, 0}};
    // ASSERT_EQ returns from the lambda only, so a wrong count in one list skips its rows while
    // the checks after the call still run.
    auto check = [](const std::vector<D3D12RootRange> &got, const Range *expected, size_t count) {
        ASSERT_EQ(got.size(), count);
        for (size_t i = 0; i < count; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].rangeType, expected[i].rangeType);
            EXPECT_EQ(got[i].count, expected[i].count);
            EXPECT_EQ(got[i].baseRegister, expected[i].baseRegister);
            EXPECT_EQ(got[i].registerSpace, expected[i].registerSpace);
            EXPECT_EQ(got[i].offsetInTable, expected[i].offsetInTable);
        }
    };
    check(plan.viewRanges, views, std::size(views));
    check(plan.samplerRanges, samplers, std::size(samplers));

    ASSERT_EQ(plan.staticSamplers.size(), 2u);
    for (uint32_t i = 0; i < 2; i++) {
        EXPECT_EQ(plan.staticSamplers[i].sampler, &sampler);
        EXPECT_EQ(plan.staticSamplers[i].shaderRegister, 4 + i);
        EXPECT_EQ(plan.staticSamplers[i].registerSpace, 3u);
    }
    EXPECT_EQ(plan.flags, 0u);
}

TEST(D3D12RootPlan, TablesAfterConstantsSitAtTheirRealOffsets) {
    // 12 bytes of constants end at 12: the table after them starts at 16, not at 8.
    const RenderPushConstantRange push[] = {{0, 0, 0, 12, RenderShaderStageFlag::COMPUTE},
        {1, 0, 0, 4, RenderShaderStageFlag::COMPUTE}};
    const RenderDescriptorRange views[] = {{T::CONSTANT_BUFFER, 1, 0, nullptr}};
    const RenderDescriptorSetDesc set = {views, 1, false, 0};
    struct Row {
        const char *name;
        uint32_t pushCount;
        std::vector<uint32_t> offsets;
        uint32_t size;
    };
    // Constants need only 4-byte alignment, so in the second row the 4-byte range goes to 12 and
    // fills the gap that the first row leaves before its table. Both rows end at 16 + 8 = 24.
    const Row rows[] = {
        {"12 bytes then a table", 1, {0, 16}, 24},
        {"12 and 4 bytes then a table", 2, {0, 12, 16}, 24},
        {"a table alone", 0, {0}, 8},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RenderPipelineLayoutDesc desc;
        desc.pushConstantRanges = push;
        desc.pushConstantRangesCount = row.pushCount;
        desc.descriptorSetDescs = &set;
        desc.descriptorSetDescsCount = 1;
        desc.isLocal = true;
        D3D12RootSignaturePlan plan;
        ASSERT_TRUE(d3d12PlanRootSignature(desc, plan));
        std::vector<uint32_t> offsets;
        for (const D3D12RootParameter &parameter : plan.parameters) {
            offsets.push_back(parameter.argumentOffset);
        }
        EXPECT_EQ(offsets, row.offsets);
        EXPECT_EQ(plan.rootArgumentsSize, row.size);
        EXPECT_EQ(plan.flags, 0x80u); // local root signature
    }
}

// The constant and set 0 are sound and come before the null sampler in set 1. A plan that merely
// stopped at the error would still hold their parameters and ranges, so the empty lists show that
// a refusal drops them.
TEST(D3D12RootPlan, MissingImmutableSamplerRefusesTheLayoutAndLeavesNothing) {
    PlainSampler sampler;
    const RenderSampler *immutable[] = {&sampler, nullptr};
    const RenderDescriptorRange good[] = {{T::TEXTURE, 1, 0, nullptr}};
    const RenderDescriptorRange bad[] = {{T::TEXTURE, 1, 0, nullptr}, {T::SAMPLER, 2, 0, immutable}};
    const RenderDescriptorSetDesc sets[] = {{good, 1, false, 0}, {bad, 2, false, 0}};
    const RenderPushConstantRange push = {0, 0, 0, 4, RenderShaderStageFlag::PIXEL};
    RenderPipelineLayoutDesc desc;
    desc.pushConstantRanges = &push;
    desc.pushConstantRangesCount = 1;
    desc.descriptorSetDescs = sets;
    desc.descriptorSetDescsCount = 2;
    desc.allowInputLayout = true;

    D3D12RootSignaturePlan plan;
    EXPECT_FALSE(d3d12PlanRootSignature(desc, plan));
    EXPECT_EQ(plan.refusal, "createPipelineLayout refused set 1: range 1 lacks its immutable sampler 1.");
    EXPECT_TRUE(plan.parameters.empty());
    EXPECT_TRUE(plan.viewRanges.empty());
    EXPECT_TRUE(plan.staticSamplers.empty());

    // The same plan serves the next layout from scratch.
    desc.descriptorSetDescsCount = 1;
    // With the bad set cut off, the two parameters are the push constant and the view table of set
    // 0. The old refusal text has to be gone too.
    ASSERT_TRUE(d3d12PlanRootSignature(desc, plan));
    EXPECT_EQ(plan.refusal, "");
    EXPECT_EQ(plan.parameters.size(), 2u);
    EXPECT_EQ(plan.flags, 0x1u); // input layout allowed
}

// Values without a counterpart fall back instead of failing. UNKNOWN and a number outside the
// enum, T(99), become SRV ranges; an unknown border colour becomes transparent black, and an
// unknown visibility becomes 0, visible to all stages.
TEST(D3D12RootPlan, RangeTypesBorderColoursAndVisibilities) {
    const std::pair<T, uint32_t> types[] = {{T::CONSTANT_BUFFER, Cbv}, {T::FORMATTED_BUFFER, Srv},
        {T::READ_WRITE_FORMATTED_BUFFER, Uav}, {T::TEXTURE, Srv}, {T::READ_WRITE_TEXTURE, Uav},
        {T::SAMPLER, Sampler}, {T::STRUCTURED_BUFFER, Srv}, {T::READ_WRITE_STRUCTURED_BUFFER, Uav},
        {T::BYTE_ADDRESS_BUFFER, Srv}, {T::READ_WRITE_BYTE_ADDRESS_BUFFER, Uav}, {T::ACCELERATION_STRUCTURE, Srv},
        {T::UNKNOWN, Srv}, {T(99), Srv}};
    for (const auto &[type, want] : types) {
        EXPECT_EQ(d3d12DescriptorRangeType(type), want) << uint32_t(type);
    }
    using B = RenderBorderColor;
    const std::pair<B, uint32_t> borders[] = {{B::TRANSPARENT_BLACK, 0}, {B::OPAQUE_BLACK, 1}, {B::OPAQUE_WHITE, 2},
        {B::UNKNOWN, 0}};
    for (const auto &[color, want] : borders) {
        EXPECT_EQ(d3d12StaticBorderColor(color), want) << uint32_t(color);
    }
    using V = RenderShaderVisibility;
    // D3D12 numbers the hull and domain stages 2 and 3, hence the jump from 1 to 4.
    const std::pair<V, uint32_t> visibilities[] = {{V::ALL, 0}, {V::VERTEX, 1}, {V::GEOMETRY, 4}, {V::PIXEL, 5},
        {V::UNKNOWN, 0}};
    for (const auto &[visibility, want] : visibilities) {
        EXPECT_EQ(d3d12ShaderVisibility(visibility), want) << uint32_t(visibility);
    }
}

} // namespace
} // namespace Vesmer
