/*
 * Translates a sampler description into the platform's D3D12_SAMPLER_DESC, with d3d12SamplerValues
 * choosing the numbers and the constructor copying them over. No native object is created: the
 * filled structure is kept together with the requested border colour and shader visibility.
 */
#include "d3d12/d3d12_backend.h"

#include "d3d12/portable/d3d12_encodings.h"

namespace Vesmer {

D3D12Sampler::D3D12Sampler(D3D12Device *device, const RenderSamplerDesc &desc)
    : samplerDesc(), device(device), borderColor(desc.borderColor), shaderVisibility(desc.shaderVisibility) {
    const D3D12SamplerValues values = d3d12SamplerValues(desc);
    // The casts convert nothing, so the values must already be the platform's own codes.
    samplerDesc.Filter = static_cast<D3D12_FILTER>(values.filter);
    samplerDesc.AddressU = static_cast<D3D12_TEXTURE_ADDRESS_MODE>(values.addressU);
    samplerDesc.AddressV = static_cast<D3D12_TEXTURE_ADDRESS_MODE>(values.addressV);
    samplerDesc.AddressW = static_cast<D3D12_TEXTURE_ADDRESS_MODE>(values.addressW);
    samplerDesc.MipLODBias = values.mipLODBias;
    samplerDesc.MaxAnisotropy = values.maxAnisotropy;
    samplerDesc.ComparisonFunc = static_cast<D3D12_COMPARISON_FUNC>(values.comparisonFunc);
    for (int channel = 0; channel < 4; channel++) {
        samplerDesc.BorderColor[channel] = values.borderColor[channel];
    }
    samplerDesc.MinLOD = values.minLOD;
    samplerDesc.MaxLOD = values.maxLOD;
}

} // namespace Vesmer
