/*
 * Turns render-interface codes for blending, culling, topology and vertex input into the numbers a
 * D3D12 pipeline state takes. The functions keep no state and can be called in any order. Codes
 * out of range get a fixed fallback, except for the cull mode, where the call returns false
 * instead. Input rate and vertex stride go through one slot lookup, so both come from the same
 * slot record.
 */
#include "d3d12/portable/d3d12_pipeline_values.h"

#include "d3d12/portable/d3d12_codes.h"

namespace Vesmer {

namespace Codes = D3D12Codes;

uint32_t d3d12BlendFactor(RenderBlend blend) {
    switch (blend) {
    case RenderBlend::BLEND_FACTOR:
        return Codes::BlendBlendFactor;
    case RenderBlend::INV_BLEND_FACTOR:
        return Codes::BlendInvBlendFactor;
    case RenderBlend::SRC1_COLOR:
        return Codes::BlendSrc1Color;
    case RenderBlend::INV_SRC1_COLOR:
        return Codes::BlendInvSrc1Color;
    case RenderBlend::SRC1_ALPHA:
        return Codes::BlendSrc1Alpha;
    case RenderBlend::INV_SRC1_ALPHA:
        return Codes::BlendInvSrc1Alpha;
    default: {
        const auto code = static_cast<uint32_t>(blend);
        // The numeric test lets a code through only from ZERO to SRC_ALPHA_SAT, so a stray value
        // cast into the enum does not reach D3D12.
        return code >= Codes::BlendZero && code <= Codes::BlendSrcAlphaSat ? code : Codes::BlendZero;
    }
    }
}

uint32_t d3d12BlendOperation(RenderBlendOperation operation) {
    const auto code = static_cast<uint32_t>(operation);
    return code >= Codes::BlendOpAdd && code <= Codes::BlendOpMax ? code : Codes::BlendOpAdd;
}

uint32_t d3d12LogicOperation(RenderLogicOperation operation) {
    const auto code = static_cast<uint32_t>(operation);
    // Code 2 gives 1 and code 16 gives 15. The test for at least 2 comes first because code 0 less
    // one would wrap to a huge unsigned number.
    return code >= 2 && code - 1 <= Codes::LogicOpOrInverted ? code - 1 : Codes::LogicOpClear;
}

bool d3d12CullMode(RenderCullMode mode, uint32_t &cullMode) {
    switch (mode) {
    case RenderCullMode::NONE:
        cullMode = Codes::CullModeNone;
        return true;
    case RenderCullMode::FRONT:
        cullMode = Codes::CullModeFront;
        return true;
    case RenderCullMode::BACK:
        cullMode = Codes::CullModeBack;
        return true;
    default:
        // `cullMode` is left as it was, so callers must look at the result before using it.
        return false;
    }
}

uint32_t d3d12TopologyType(RenderPrimitiveTopology topology) {
    switch (topology) {
    case RenderPrimitiveTopology::POINT_LIST:
        return Codes::TopologyTypePoint;
    case RenderPrimitiveTopology::LINE_LIST:
        return Codes::TopologyTypeLine;
    case RenderPrimitiveTopology::TRIANGLE_LIST:
    // Lists and strips share one type here; only d3d12Topology tells them apart.
    case RenderPrimitiveTopology::TRIANGLE_STRIP:
        return Codes::TopologyTypeTriangle;
    default:
        return Codes::TopologyTypeUndefined;
    }
}

uint32_t d3d12Topology(RenderPrimitiveTopology topology) {
    switch (topology) {
    case RenderPrimitiveTopology::POINT_LIST:
        return Codes::TopologyPointList;
    case RenderPrimitiveTopology::LINE_LIST:
        return Codes::TopologyLineList;
    case RenderPrimitiveTopology::TRIANGLE_LIST:
        return Codes::TopologyTriangleList;
    case RenderPrimitiveTopology::TRIANGLE_STRIP:
        return Codes::TopologyTriangleStrip;
    default:
        return Codes::TopologyUndefined;
    }
}

namespace {

// The search compares each slot's `index` field, not its place in the array, so slots may be
// sparse or unordered. The first match wins on duplicates, and a null array finds nothing.
const RenderInputSlot *findSlot(uint32_t slotIndex, const RenderInputSlot *slots, uint32_t count) {
    if (slots == nullptr) {
        return nullptr;
    }
    for (uint32_t i = 0; i < count; i++) {
        if (slots[i].index == slotIndex) {
            return &slots[i];
        }
    }
    return nullptr;
}

} // namespace

D3D12InputRate d3d12InputRate(uint32_t slotIndex, const RenderInputSlot *slots, uint32_t count) {
    const RenderInputSlot *slot = findSlot(slotIndex, slots, count);
    if (slot != nullptr && slot->classification == RenderInputSlotClassification::PER_INSTANCE_DATA) {
        return {Codes::InputPerInstance, 1};
    }
    return {Codes::InputPerVertex, 0};
}

uint32_t d3d12VertexStride(uint32_t slotIndex, const RenderInputSlot *slots, uint32_t count) {
    const RenderInputSlot *slot = findSlot(slotIndex, slots, count);
    return slot != nullptr ? slot->stride : 0;
}

} // namespace Vesmer
