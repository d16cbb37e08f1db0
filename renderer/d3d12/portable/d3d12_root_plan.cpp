/*
 * Turns a pipeline layout description into a plain-data plan of root parameters, table ranges and
 * static samplers. The planner clears the plan, adds the push constants, then lets each set append
 * its ranges and up to two tables. Helpers append to the same plan, so a parameter's index is the
 * length of the list when it is pushed, and rootArgumentsSize is the running end of the local root
 * arguments. That makes the order of calls part of the result. The small mapping functions at the
 * end translate renderer enums into D3D12 codes.
 */
#include "d3d12/portable/d3d12_root_plan.h"

#include "d3d12/portable/d3d12_codes.h"
#include "d3d12/portable/d3d12_set_layout.h"
#include "rhi/render_types.h"

namespace Vesmer {

namespace Codes = D3D12Codes;

namespace {

constexpr uint32_t TableArgumentSize = 8;

// Works only for alignments that are powers of two, as the mask relies on it: alignUp(12, 8) is 19
// with its low three bits cleared, 16.
uint32_t alignUp(uint32_t value, uint32_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

void addConstants(D3D12RootSignaturePlan &plan, const RenderPushConstantRange &range) {
    D3D12RootParameter parameter;
    parameter.type = Codes::RootParameterConstants;
    parameter.shaderRegister = range.binding;
    parameter.registerSpace = range.set;
    // Rounds up to whole 32-bit values: a range of 10 bytes takes 3 values and so 12 bytes of root
    // arguments.
    parameter.valueCount = (range.size + 3) / 4;
    parameter.argumentOffset = alignUp(plan.rootArgumentsSize, 4);
    plan.rootArgumentsSize = parameter.argumentOffset + parameter.valueCount * 4;
    plan.parameters.push_back(parameter);
}

// Takes the ranges from firstRange to the current end of the list, so a set must have pushed its
// ranges of that kind before this call, and no other set's may follow them yet.
void addTable(D3D12RootSignaturePlan &plan, bool samplers, uint32_t firstRange) {
    const std::vector<D3D12RootRange> &ranges = samplers ? plan.samplerRanges : plan.viewRanges;
    D3D12RootParameter parameter;
    parameter.type = Codes::RootParameterDescriptorTable;
    parameter.samplerTable = samplers;
    parameter.firstRange = firstRange;
    parameter.rangeCount = static_cast<uint32_t>(ranges.size()) - firstRange;
    // After 12 bytes of constants a table starts at byte 16, not 12, and the next free byte is 24.
    parameter.argumentOffset = alignUp(plan.rootArgumentsSize, TableArgumentSize);
    plan.rootArgumentsSize = parameter.argumentOffset + TableArgumentSize;
    plan.parameters.push_back(parameter);
}

// One set's ranges: static samplers, then its two tables. False when an immutable sampler is
// missing.
bool addSet(D3D12RootSignaturePlan &plan, uint32_t setIndex, const RenderDescriptorSetDesc &set) {
    // The set's own slot layout gives every range its offset, so tables and sets always agree.
    const D3D12SetLayout layout(set);
    const DescriptorIndexLayout &indices = layout.getIndexLayout();
    // The range lists are shared by the sets; these marks tell later where this set's own entries
    // begin.
    const uint32_t firstView = static_cast<uint32_t>(plan.viewRanges.size());
    const uint32_t firstSampler = static_cast<uint32_t>(plan.samplerRanges.size());
    for (uint32_t i = 0; i < indices.getRangeCount(); i++) {
        const RenderDescriptorRange &range = set.descriptorRanges[i];
        const D3D12DescriptorHeapKind heap = layout.getRangeHeap(i);
        // The set layout answers NONE only for ranges whose immutableSampler array is not null, so
        // the array can be indexed here.
        if (heap == D3D12DescriptorHeapKind::NONE) {
            for (uint32_t m = 0; m < range.count; m++) {
                if (range.immutableSampler[m] == nullptr) {
                    plan.refusal = "createPipelineLayout refused set " + std::to_string(setIndex) + ": range " +
                        std::to_string(i) + " lacks its immutable sampler " + std::to_string(m) + ".";
                    return false;
                }
                // Array elements take consecutive registers from the range's binding: binding 3
                // with 2 samplers gives registers 3 and 4.
                plan.staticSamplers.push_back({range.immutableSampler[m], range.binding + m, setIndex});
            }
            continue;
        }
        D3D12RootRange root;
        root.rangeType = d3d12DescriptorRangeType(range.type);
        // Only the last range can be the boundless one; its count is replaced by the unbounded
        // code.
        const bool boundless = indices.hasBoundlessRange() && i + 1 == indices.getRangeCount();
        root.count = boundless ? Codes::DescriptorRangeUnbounded : range.count;
        root.baseRegister = range.binding;
        root.registerSpace = setIndex;
        root.offsetInTable = layout.getRangeFirstSlot(i);
        (heap == D3D12DescriptorHeapKind::SAMPLER ? plan.samplerRanges : plan.viewRanges).push_back(root);
    }

    const bool hasViews = plan.viewRanges.size() > firstView;
    // Recorded before addTable pushes, so it is the index the table is about to get. With one
    // push-constant range and a first set holding views and samplers, the view index is 1 and the
    // sampler index 2. Without views both are 1, so an index means something only together with
    // its has-table flag.
    plan.setViewRootIndices.push_back(static_cast<uint32_t>(plan.parameters.size()));
    plan.setHasViewTable.push_back(hasViews);
    if (hasViews) {
        addTable(plan, false, firstView);
    }
    const bool hasSamplers = plan.samplerRanges.size() > firstSampler;
    plan.setSamplerRootIndices.push_back(static_cast<uint32_t>(plan.parameters.size()));
    plan.setHasSamplerTable.push_back(hasSamplers);
    if (hasSamplers) {
        addTable(plan, true, firstSampler);
    }
    return true;
}

} // namespace

void D3D12RootSignaturePlan::clear() {
    parameters.clear();
    viewRanges.clear();
    samplerRanges.clear();
    staticSamplers.clear();
    setViewRootIndices.clear();
    setSamplerRootIndices.clear();
    setHasViewTable.clear();
    setHasSamplerTable.clear();
    flags = 0;
    rootArgumentsSize = 0;
    refusal.clear();
}

bool d3d12PlanRootSignature(const RenderPipelineLayoutDesc &desc, D3D12RootSignaturePlan &plan) {
    plan.clear();
    // A null array counts as empty, whatever its count says.
    const uint32_t pushCount = desc.pushConstantRanges != nullptr ? desc.pushConstantRangesCount : 0;
    for (uint32_t i = 0; i < pushCount; i++) {
        addConstants(plan, desc.pushConstantRanges[i]);
    }
    const uint32_t setCount = desc.descriptorSetDescs != nullptr ? desc.descriptorSetDescsCount : 0;
    for (uint32_t j = 0; j < setCount; j++) {
        if (!addSet(plan, j, desc.descriptorSetDescs[j])) {
            // Copied first because clear() also empties the refusal; the caller then gets the
            // reason and none of the half-built lists.
            const std::string refusal = plan.refusal;
            plan.clear();
            plan.refusal = refusal;
            return false;
        }
    }
    plan.flags = (desc.isLocal ? Codes::RootSignatureFlagLocal : 0) |
        (desc.allowInputLayout ? Codes::RootSignatureFlagAllowInputLayout : 0);
    return true;
}

uint32_t d3d12DescriptorRangeType(RenderDescriptorRangeType type) {
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER:
        return Codes::DescriptorRangeCbv;
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_TEXTURE:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER:
        return Codes::DescriptorRangeUav;
    case RenderDescriptorRangeType::SAMPLER:
        return Codes::DescriptorRangeSampler;
    default:
        return Codes::DescriptorRangeSrv;
    }
}

// Border colours other than the two opaque ones become transparent black.
uint32_t d3d12StaticBorderColor(RenderBorderColor color) {
    switch (color) {
    case RenderBorderColor::OPAQUE_WHITE:
        return Codes::StaticBorderOpaqueWhite;
    case RenderBorderColor::OPAQUE_BLACK:
        return Codes::StaticBorderOpaqueBlack;
    default:
        return Codes::StaticBorderTransparentBlack;
    }
}

// Visibilities other than the three named stages become visible to all stages.
uint32_t d3d12ShaderVisibility(RenderShaderVisibility visibility) {
    switch (visibility) {
    case RenderShaderVisibility::VERTEX:
        return Codes::ShaderVisibilityVertex;
    case RenderShaderVisibility::GEOMETRY:
        return Codes::ShaderVisibilityGeometry;
    case RenderShaderVisibility::PIXEL:
        return Codes::ShaderVisibilityPixel;
    default:
        return Codes::ShaderVisibilityAll;
    }
}

} // namespace Vesmer
