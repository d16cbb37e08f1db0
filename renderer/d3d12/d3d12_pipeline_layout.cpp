/*
 * Builds a D3D12 root signature from a portable layout description. d3d12PlanRootSignature first
 * decides parameters, ranges and static samplers; the constructor translates that plan into native
 * arrays held in per-thread scratch, serializes them and creates the signature from the resulting
 * blob. Only after that succeeds does the layout copy the root indices, table flags and argument
 * offsets out of the plan, because the scratch is reused by the next layout on the thread.
 */
#include "d3d12/d3d12_backend.h"

#include "d3d12/portable/d3d12_root_plan.h"

#include <cstdio>

namespace Vesmer {

namespace {

// Reused by every layout made on the thread, so making many allocates little.
struct LayoutScratch {
    D3D12RootSignaturePlan plan;
    std::vector<D3D12_ROOT_PARAMETER> parameters;
    std::vector<D3D12_STATIC_SAMPLER_DESC> staticSamplers;
    // Table parameters point into these two range vectors, so neither may be resized between
    // filling the parameters and serializing them.
    std::vector<D3D12_DESCRIPTOR_RANGE> viewRanges;
    std::vector<D3D12_DESCRIPTOR_RANGE> samplerRanges;
};

// Being per thread, the scratch needs no lock, but nothing may hold on to its contents once the
// constructor using it has ended.
LayoutScratch &layoutScratch() {
    thread_local LayoutScratch scratch;
    return scratch;
}

// Entry i of the plan becomes entry i of the output, so range indices in the plan stay valid for
// the native array. Resizing keeps old entries, so all five fields are assigned.
void nativeRanges(const std::vector<D3D12RootRange> &plan, std::vector<D3D12_DESCRIPTOR_RANGE> &ranges) {
    ranges.resize(plan.size());
    for (size_t i = 0; i < plan.size(); i++) {
        ranges[i].RangeType = static_cast<D3D12_DESCRIPTOR_RANGE_TYPE>(plan[i].rangeType);
        ranges[i].NumDescriptors = plan[i].count;
        ranges[i].BaseShaderRegister = plan[i].baseRegister;
        ranges[i].RegisterSpace = plan[i].registerSpace;
        ranges[i].OffsetInDescriptorsFromTableStart = plan[i].offsetInTable;
    }
}

// Joins two sources: filtering, addressing and visibility come from the sampler, register and
// space from the slot. The slot's sampler must be a non-null D3D12Sampler.
D3D12_STATIC_SAMPLER_DESC nativeStaticSampler(const D3D12StaticSamplerSlot &slot) {
    const auto *sampler = static_cast<const D3D12Sampler *>(slot.sampler);
    const D3D12_SAMPLER_DESC &desc = sampler->samplerDesc;
    D3D12_STATIC_SAMPLER_DESC native = {};
    native.Filter = desc.Filter;
    native.AddressU = desc.AddressU;
    native.AddressV = desc.AddressV;
    native.AddressW = desc.AddressW;
    native.MipLODBias = desc.MipLODBias;
    native.MaxAnisotropy = desc.MaxAnisotropy;
    native.ComparisonFunc = desc.ComparisonFunc;
    // A static sampler takes its border colour from a fixed set of enum values, not as four
    // floats, so it is translated from the sampler's portable setting.
    native.BorderColor = static_cast<D3D12_STATIC_BORDER_COLOR>(d3d12StaticBorderColor(sampler->borderColor));
    native.MinLOD = desc.MinLOD;
    native.MaxLOD = desc.MaxLOD;
    native.ShaderRegister = slot.shaderRegister;
    native.RegisterSpace = slot.registerSpace;
    native.ShaderVisibility = static_cast<D3D12_SHADER_VISIBILITY>(d3d12ShaderVisibility(sampler->shaderVisibility));
    return native;
}

} // namespace

D3D12PipelineLayout::D3D12PipelineLayout(D3D12Device *device, const RenderPipelineLayoutDesc &desc) : device(device) {
    LayoutScratch &scratch = layoutScratch();
    D3D12RootSignaturePlan &plan = scratch.plan;
    if (!d3d12PlanRootSignature(desc, plan)) {
        fprintf(stderr, "%s\n", plan.refusal.c_str());
        return;
    }

    // Both range arrays must be complete before the parameters are filled, since those take
    // addresses inside them.
    nativeRanges(plan.viewRanges, scratch.viewRanges);
    nativeRanges(plan.samplerRanges, scratch.samplerRanges);
    scratch.parameters.resize(plan.parameters.size());
    for (size_t i = 0; i < plan.parameters.size(); i++) {
        const D3D12RootParameter &planned = plan.parameters[i];
        D3D12_ROOT_PARAMETER &parameter = scratch.parameters[i];
        // Clears what an earlier layout left in the reused entry, including the union shared by
        // constants and tables.
        parameter = {};
        parameter.ParameterType = static_cast<D3D12_ROOT_PARAMETER_TYPE>(planned.type);
        // Planned parameters are visible to every stage; only static samplers carry a visibility
        // of their own.
        parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
        if (planned.type == D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS) {
            parameter.Constants.ShaderRegister = planned.shaderRegister;
            parameter.Constants.RegisterSpace = planned.registerSpace;
            parameter.Constants.Num32BitValues = planned.valueCount;
        } else {
            std::vector<D3D12_DESCRIPTOR_RANGE> &ranges = planned.samplerTable ? scratch.samplerRanges
                                                                               : scratch.viewRanges;
            parameter.DescriptorTable.NumDescriptorRanges = planned.rangeCount;
            // The table borrows a slice of the shared array: with firstRange 2 and rangeCount 3 it
            // covers entries 2, 3 and 4.
            parameter.DescriptorTable.pDescriptorRanges = ranges.data() + planned.firstRange;
        }
    }
    scratch.staticSamplers.resize(plan.staticSamplers.size());
    for (size_t i = 0; i < plan.staticSamplers.size(); i++) {
        scratch.staticSamplers[i] = nativeStaticSampler(plan.staticSamplers[i]);
    }

    D3D12_ROOT_SIGNATURE_DESC rootDesc = {};
    rootDesc.NumParameters = static_cast<UINT>(scratch.parameters.size());
    rootDesc.pParameters = scratch.parameters.empty() ? nullptr : scratch.parameters.data();
    rootDesc.NumStaticSamplers = static_cast<UINT>(scratch.staticSamplers.size());
    rootDesc.pStaticSamplers = scratch.staticSamplers.empty() ? nullptr : scratch.staticSamplers.data();
    rootDesc.Flags = static_cast<D3D12_ROOT_SIGNATURE_FLAGS>(plan.flags);

    // Both blobs are released on every way out of the constructor. The signature blob is needed
    // only until CreateRootSignature has read it.
    D3D12Ref<ID3DBlob> signature;
    D3D12Ref<ID3DBlob> error;
    HRESULT result =
        D3D12SerializeRootSignature(&rootDesc, D3D_ROOT_SIGNATURE_VERSION_1_0, signature.put(), error.put());
    if (FAILED(result)) {
        // The serializer's own message says more than the error code, so the code is reported only
        // when there is no message. The precision in the format keeps the print within the blob's
        // size.
        if (error) {
            fprintf(stderr, "%.*s\n", static_cast<int>(error->GetBufferSize()),
                static_cast<const char *>(error->GetBufferPointer()));
        } else {
            d3d12ReportFailure("D3D12SerializeRootSignature", result);
        }
        return;
    }
    result = device->d3d->CreateRootSignature(0, signature->GetBufferPointer(), signature->GetBufferSize(),
        IID_PPV_ARGS(rootSignature.put()));
    if (FAILED(result)) {
        d3d12ReportFailure("CreateRootSignature", result);
        return;
    }

    // A null range array leaves the layout's copy untouched, whatever the count says.
    if (desc.pushConstantRanges != nullptr) {
        pushConstantRanges.assign(desc.pushConstantRanges, desc.pushConstantRanges + desc.pushConstantRangesCount);
    }
    setViewRootIndices = plan.setViewRootIndices;
    setSamplerRootIndices = plan.setSamplerRootIndices;
    setHasViewTable = plan.setHasViewTable;
    setHasSamplerTable = plan.setHasSamplerTable;
    // The set count is taken from the view indices, which hold one entry per set.
    setCount = static_cast<uint32_t>(plan.setViewRootIndices.size());
    rootCount = static_cast<uint32_t>(plan.parameters.size());
    rootArgumentOffsets.resize(plan.parameters.size());
    for (size_t i = 0; i < plan.parameters.size(); i++) {
        // Offsets keep the order of the root parameters, so a root index also finds its argument
        // offset.
        rootArgumentOffsets[i] = plan.parameters[i].argumentOffset;
    }
    rootArgumentsSize = plan.rootArgumentsSize;
}

std::unique_ptr<RenderPipelineLayout> D3D12Device::createPipelineLayout(const RenderPipelineLayoutDesc &desc) {
    return renderKeepValid(std::make_unique<D3D12PipelineLayout>(this, desc));
}

} // namespace Vesmer
