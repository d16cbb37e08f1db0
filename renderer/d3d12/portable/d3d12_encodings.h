// How the D3D12 backend turns render-interface descriptions into the numbers of D3D12 records:
// resources, views, samplers and queues. Plain numbers only (D3D12Codes); the backend copies
// them into the native records field by field.
#pragma once

#include "rhi/render_fwd.h"
#include "rhi/render_types.h"

#include <cstdint>

namespace Vesmer {

// --- Buffers and textures (d3d12_encodings.cpp) ---------------------------------------------

struct D3D12BufferValues {
    uint32_t heapType = 0;
    uint32_t resourceFlags = 0;
    uint32_t initialState = 0; // also the buffer's first remembered state
};

// `heapType` is where the buffer lives: its own description's, or its pool's.
D3D12BufferValues d3d12BufferValues(const RenderBufferDesc &desc, RenderHeapType heapType);

struct D3D12TextureValues {
    uint32_t dimension = 0;
    uint32_t format = 0;
    uint32_t sampleCount = 1;
    uint32_t layout = 0;
    uint32_t resourceFlags = 0;
};

D3D12TextureValues d3d12TextureValues(const RenderTextureDesc &desc);

// The view a render or depth target gets in the device's target heaps.
struct D3D12TargetViewValues {
    uint32_t format = 0;
    uint32_t dimension = 0;
};

D3D12TargetViewValues d3d12RenderTargetView(const RenderTextureDesc &desc);
D3D12TargetViewValues d3d12DepthStencilView(const RenderTextureDesc &desc);

// --- Views and descriptors (d3d12_encodings.cpp) ------------------------------------------

// Shaders read depth textures as single-channel floats: D32_FLOAT views become R32_FLOAT.
uint32_t d3d12ViewFormat(RenderFormat format);

// The shader-resource channel mapping: a 3-bit source per channel (red in bits 0-2 up to alpha
// in bits 9-11) plus the marker bit; unknown swizzles count as identity.
uint32_t d3d12ComponentMapping(const RenderComponentMapping &mapping);

uint32_t d3d12ShaderResourceDimension(RenderTextureDimension dimension, uint32_t sampleCount);
uint32_t d3d12UnorderedAccessDimension(RenderTextureDimension dimension);

// Constant-buffer views cover whole 256-byte blocks.
uint32_t d3d12ConstantBufferSize(uint64_t size);

// Elements of `elementBytes` bytes in `size` bytes, clamped to what a view can name; 0 when the
// element size is 0.
uint32_t d3d12ElementCount(uint64_t size, uint64_t elementBytes);

// --- Samplers (d3d12_encodings.cpp) -------------------------------------------------------

// The fields of a D3D12 sampler description, in its order.
struct D3D12SamplerValues {
    uint32_t filter = 0;
    uint32_t addressU = 0;
    uint32_t addressV = 0;
    uint32_t addressW = 0;
    float mipLODBias = 0.0f;
    uint32_t maxAnisotropy = 1;
    uint32_t comparisonFunc = 0;
    float borderColor[4] = {};
    float minLOD = 0.0f;
    float maxLOD = 0.0f;
};

D3D12SamplerValues d3d12SamplerValues(const RenderSamplerDesc &desc);

// Samplers and depth tests: LESS to ALWAYS keep their codes, NEVER and unknown codes are never.
uint32_t d3d12ComparisonFunction(RenderComparisonFunction function);

// --- Queues (d3d12_encodings.cpp) ---------------------------------------------------------

// The D3D12 list type of a queue; false for types without one (only DIRECT, COMPUTE and COPY
// have one).
bool d3d12CommandListType(RenderCommandListType type, uint32_t &listType);

} // namespace Vesmer
