// Where the descriptors of a D3D12 descriptor set live. A set holds one run of slots in the
// device's view heap (constant-buffer, shader-resource and unordered-access views) and one in
// its sampler heap; each range of the description takes consecutive slots of one of them, in
// range order, views and samplers counted apart. A range of immutable samplers takes no slot:
// its samplers live in the pipeline layout, but its descriptor indices still count.
//
// Descriptor indices are the flat numbering of DescriptorIndexLayout; a slot is the range's
// first slot plus the index's place in the range, so indices past the fixed ranges continue
// inside a boundless last range.
#pragma once

#include "rhi/descriptor_index_layout.h"

#include <cstdint>
#include <vector>

namespace Vesmer {

enum class D3D12DescriptorHeapKind : uint8_t {
    NONE,    // immutable samplers: no slot
    VIEW,    // the device's view heap
    SAMPLER, // the device's sampler heap
};

// What an update writes; each kind fits only ranges of matching types.
enum class D3D12DescriptorWrite : uint8_t {
    BUFFER,
    TEXTURE,
    SAMPLER,
    ACCELERATION_STRUCTURE,
};

struct D3D12DescriptorSlot {
    D3D12DescriptorHeapKind heap = D3D12DescriptorHeapKind::NONE;
    uint32_t slot = 0; // relative to the set's run in that heap
    RenderDescriptorRangeType type = RenderDescriptorRangeType::UNKNOWN;
};

// The slots written since a set was last bound, relative to the set's run: [start, start + count).
struct D3D12DirtyRange {
    uint32_t start = 0;
    uint32_t count = 0;

    void mark(uint32_t slot);
    void clear() { count = 0; }
    bool operator==(const D3D12DirtyRange &) const = default;
};

class D3D12SetLayout {
public:
    explicit D3D12SetLayout(const RenderDescriptorSetDesc &desc);

    const DescriptorIndexLayout &getIndexLayout() const { return m_indices; }
    // Slots the set needs in each heap.
    uint32_t getViewSlotCount() const { return m_viewSlotCount; }
    uint32_t getSamplerSlotCount() const { return m_samplerSlotCount; }
    D3D12DescriptorHeapKind getRangeHeap(uint32_t rangeIndex) const { return m_ranges[rangeIndex].heap; }
    uint32_t getRangeFirstSlot(uint32_t rangeIndex) const { return m_ranges[rangeIndex].firstSlot; }

    // The slot of descriptor `index` for a `write`. Refused with one line on standard error,
    // naming `operation`, when the index is outside the set, its range holds immutable samplers
    // or its range takes another kind of descriptor.
    bool locate(uint32_t index, D3D12DescriptorWrite write, D3D12DescriptorSlot &slot, const char *operation) const;

private:
    struct Range {
        D3D12DescriptorHeapKind heap;
        uint32_t firstSlot;
    };

    DescriptorIndexLayout m_indices;
    std::vector<Range> m_ranges;
    uint32_t m_viewSlotCount = 0;
    uint32_t m_samplerSlotCount = 0;
};

} // namespace Vesmer
