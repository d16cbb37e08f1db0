/*
 * Assigns the ranges of a descriptor set to heap slots and answers where a given descriptor index
 * is to be written. The constructor walks the ranges once, keeping one running total for views and
 * one for samplers; a range's first slot is the total before it. locate then lets the index layout
 * find the range and element, checks the kind of write and adds the element to that first slot.
 * The dirty range is separate from this and only gathers written slots into one span.
 */
#include "d3d12/portable/d3d12_set_layout.h"

#include "rhi/render_types.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace Vesmer {

// Grows the span just enough to include the slot, so unwritten slots between two marks are covered
// too. Marking 5, 8 and 3 gives [5, 6), then [5, 9), then [3, 9); a slot already inside changes
// nothing.
void D3D12DirtyRange::mark(uint32_t slot) {
    if (count == 0) {
        start = slot;
        count = 1;
    } else if (slot < start) {
        count += start - slot;
        start = slot;
    } else if (slot >= start + count) {
        count = slot - start + 1;
    }
}

namespace {

uint32_t clampSlots(uint64_t slots) {
    return static_cast<uint32_t>(std::min<uint64_t>(slots, std::numeric_limits<uint32_t>::max()));
}

// A type not listed here accepts no write at all, so locate refuses it.
bool writeFits(D3D12DescriptorWrite write, RenderDescriptorRangeType type) {
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER:
    case RenderDescriptorRangeType::FORMATTED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
    case RenderDescriptorRangeType::STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER:
        return write == D3D12DescriptorWrite::BUFFER;
    case RenderDescriptorRangeType::TEXTURE:
    case RenderDescriptorRangeType::READ_WRITE_TEXTURE:
        return write == D3D12DescriptorWrite::TEXTURE;
    case RenderDescriptorRangeType::SAMPLER:
        return write == D3D12DescriptorWrite::SAMPLER;
    case RenderDescriptorRangeType::ACCELERATION_STRUCTURE:
        return write == D3D12DescriptorWrite::ACCELERATION_STRUCTURE;
    default:
        return false;
    }
}

const char *rangeContents(RenderDescriptorRangeType type) {
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER:
        return "constant buffers";
    case RenderDescriptorRangeType::FORMATTED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
        return "formatted buffers";
    case RenderDescriptorRangeType::TEXTURE:
    case RenderDescriptorRangeType::READ_WRITE_TEXTURE:
        return "textures";
    case RenderDescriptorRangeType::SAMPLER:
        return "samplers";
    case RenderDescriptorRangeType::STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
        return "structured buffers";
    case RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER:
        return "byte-address buffers";
    case RenderDescriptorRangeType::ACCELERATION_STRUCTURE:
        return "acceleration structures";
    default:
        return "descriptors of no known type";
    }
}

} // namespace

D3D12SetLayout::D3D12SetLayout(const RenderDescriptorSetDesc &desc) : m_indices(desc) {
    // Summed in 64 bits so that large ranges cannot wrap to a small total; the results are clamped
    // to 32 bits when stored.
    uint64_t views = 0;
    uint64_t samplers = 0;
    const uint32_t rangeCount = m_indices.getRangeCount();
    m_ranges.reserve(rangeCount);
    for (uint32_t i = 0; i < rangeCount; i++) {
        const RenderDescriptorRange &range = desc.descriptorRanges[i];
        const uint32_t size = m_indices.getRangeSize(i);
        if (range.immutableSampler != nullptr) {
            // The entry is pushed although it takes no slot, because m_ranges is indexed by the
            // description's range number. This test comes before the sampler test, or an immutable
            // range of sampler type would be given slots.
            m_ranges.push_back({D3D12DescriptorHeapKind::NONE, 0});
        } else if (range.type == RenderDescriptorRangeType::SAMPLER) {
            m_ranges.push_back({D3D12DescriptorHeapKind::SAMPLER, clampSlots(samplers)});
            samplers += size;
        } else {
            m_ranges.push_back({D3D12DescriptorHeapKind::VIEW, clampSlots(views)});
            views += size;
        }
    }
    // A count past the heap sizes cannot be allocated, so clamping keeps it unallocatable.
    m_viewSlotCount = clampSlots(views);
    m_samplerSlotCount = clampSlots(samplers);
}

// Fills `slot` only when every check has passed; a refusal leaves it as the caller had it.
bool D3D12SetLayout::locate(uint32_t index, D3D12DescriptorWrite write, D3D12DescriptorSlot &slot,
    const char *operation) const {
    DescriptorLocation location;
    if (!m_indices.locate(index, location, operation)) {
        return false;
    }
    // Tested before the kind of write, since a sampler write would otherwise fit such a range and
    // get a slot in no heap.
    if (location.immutableSamplers) {
        fprintf(stderr, "%s refused descriptor index %u: its samplers are fixed in the pipeline layout.\n", operation,
            index);
        return false;
    }
    if (!writeFits(write, location.type)) {
        fprintf(stderr, "%s refused descriptor index %u: its range holds %s.\n", operation, index,
            rangeContents(location.type));
        return false;
    }
    const Range &range = m_ranges[location.rangeIndex];
    slot.heap = range.heap;
    // A range that starts at slot 4 puts its element 2 in slot 6 of the set's run.
    slot.slot = range.firstSlot + location.arrayElement;
    slot.type = location.type;
    return true;
}

} // namespace Vesmer
