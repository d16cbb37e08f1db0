// The numbers of a D3D12 graphics pipeline state taken from a render-interface description:
// blending, culling, topology and vertex input.
#pragma once

#include "rhi/render_types.h"

#include <cstdint>

namespace Vesmer {

// ZERO to SRC_ALPHA_SAT keep their codes; the blend-factor and dual-source factors move up past
// D3D12's gap; anything else is ZERO.
uint32_t d3d12BlendFactor(RenderBlend blend);
// ADD to MAX keep their codes; anything else is ADD.
uint32_t d3d12BlendOperation(RenderBlendOperation operation);
// D3D12's list starts at CLEAR = 0: codes 2 to 16 move down by one; anything else is CLEAR.
uint32_t d3d12LogicOperation(RenderLogicOperation operation);

// The cull mode of NONE, FRONT and BACK; false for any other code, which has no meaning.
bool d3d12CullMode(RenderCullMode mode, uint32_t &cullMode);

// The topology type a pipeline state is made for, and the topology draws set.
uint32_t d3d12TopologyType(RenderPrimitiveTopology topology);
uint32_t d3d12Topology(RenderPrimitiveTopology topology);

// How an input element's slot advances: per instance (step rate 1) when the first of the
// `count` slots whose index is `slotIndex` is PER_INSTANCE_DATA, per vertex (step rate 0)
// otherwise, also when no slot has that index.
struct D3D12InputRate {
    uint32_t classification = 0;
    uint32_t stepRate = 0;
};
D3D12InputRate d3d12InputRate(uint32_t slotIndex, const RenderInputSlot *slots, uint32_t count);

// The stride of vertex-buffer slot `slotIndex`: that of the first of the `count` slots with that
// index, 0 when none has it.
uint32_t d3d12VertexStride(uint32_t slotIndex, const RenderInputSlot *slots, uint32_t count);

} // namespace Vesmer
