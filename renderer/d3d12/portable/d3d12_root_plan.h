// How a pipeline layout becomes a D3D12 root signature. Root parameters come in this order:
// one 32-bit-constants parameter per push-constant range (range i is parameter i), then per
// descriptor set its view table and its sampler table; a set or kind without descriptors takes
// no parameter. Everything a set declares lives in register space = the set's number. A table
// addresses the set's slots in the device heaps from the start of the set's run, with the same
// offsets as the set itself (D3D12SetLayout); ranges of immutable samplers become static
// samplers and take no slot.
//
// The plan also places each parameter in a shader record's local root arguments, as ray tracing
// reads them: 4 bytes per constant value at 4-byte alignment, 8 bytes per table at 8-byte
// alignment.
#pragma once

#include "rhi/render_enums.h"
#include "rhi/render_fwd.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vesmer {

// One descriptor range of a table, in D3D12's terms.
struct D3D12RootRange {
    uint32_t rangeType = 0;
    uint32_t count = 0; // D3D12Codes::DescriptorRangeUnbounded for a boundless last range
    uint32_t baseRegister = 0;
    uint32_t registerSpace = 0;
    uint32_t offsetInTable = 0;
};

struct D3D12RootParameter {
    uint32_t type = 0; // D3D12Codes::RootParameterConstants or RootParameterDescriptorTable
    // Constants.
    uint32_t shaderRegister = 0;
    uint32_t registerSpace = 0;
    uint32_t valueCount = 0;
    // Tables: ranges [firstRange, firstRange + rangeCount) of the plan's view or sampler ranges.
    bool samplerTable = false;
    uint32_t firstRange = 0;
    uint32_t rangeCount = 0;
    // Where the parameter's value sits in a shader record's local root arguments.
    uint32_t argumentOffset = 0;
};

// One immutable sampler of a range; the backend reads its description from `sampler`.
struct D3D12StaticSamplerSlot {
    const RenderSampler *sampler = nullptr;
    uint32_t shaderRegister = 0;
    uint32_t registerSpace = 0;
};

struct D3D12RootSignaturePlan {
    static constexpr uint32_t NoParameter = 0xFFFFFFFF;

    std::vector<D3D12RootParameter> parameters;
    std::vector<D3D12RootRange> viewRanges;
    std::vector<D3D12RootRange> samplerRanges;
    std::vector<D3D12StaticSamplerSlot> staticSamplers;
    // Per set: the parameter index of its view (sampler) table, or the index it would have had
    // when it has none, and whether it has one.
    std::vector<uint32_t> setViewRootIndices;
    std::vector<uint32_t> setSamplerRootIndices;
    std::vector<bool> setHasViewTable;
    std::vector<bool> setHasSamplerTable;
    uint32_t flags = 0;
    // Bytes of local root arguments the parameters take.
    uint32_t rootArgumentsSize = 0;
    // Set when the description cannot make a root signature (then nothing else is filled).
    std::string refusal;

    // Empties every list but keeps its storage, so one plan per thread serves every layout.
    void clear();
};

// Fills `plan` from `desc`; false, with `plan.refusal` naming why, when a range of immutable
// samplers lacks one of its samplers.
bool d3d12PlanRootSignature(const RenderPipelineLayoutDesc &desc, D3D12RootSignaturePlan &plan);

// The D3D12 range type of a descriptor range type: constant buffers CBV, read-write kinds UAV,
// samplers SAMPLER, everything else (also unknown codes) SRV.
uint32_t d3d12DescriptorRangeType(RenderDescriptorRangeType type);

// Static samplers: the border colour for a sampler's border colour, the visibility for its
// shader visibility.
uint32_t d3d12StaticBorderColor(RenderBorderColor color);
uint32_t d3d12ShaderVisibility(RenderShaderVisibility visibility);

} // namespace Vesmer
