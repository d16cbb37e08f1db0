// The flat numbering of a descriptor set's descriptors, shared by every backend: the ranges'
// descriptors are numbered from 0 in range order, and a boundless last range starts after the
// fixed ranges and holds the description's boundlessRangeSize descriptors. Every update of a
// set goes through locate(), which refuses indices outside the set.
#pragma once

#include "rhi/render_enums.h"
#include "rhi/render_fwd.h"

#include <cstdint>
#include <vector>

namespace Vesmer {

struct DescriptorLocation {
    uint32_t rangeIndex = 0;   // position of the range in the description
    uint32_t arrayElement = 0; // the index minus the range's first index
    uint32_t binding = 0;      // the range's binding
    RenderDescriptorRangeType type = RenderDescriptorRangeType::UNKNOWN;
    bool immutableSamplers = false;
    bool boundless = false;
};

class DescriptorIndexLayout {
public:
    DescriptorIndexLayout() = default;
    explicit DescriptorIndexLayout(const RenderDescriptorSetDesc &desc);

    uint32_t getRangeCount() const { return static_cast<uint32_t>(m_ranges.size()); }
    uint32_t getRangeStart(uint32_t rangeIndex) const { return m_ranges[rangeIndex].start; }
    uint32_t getRangeSize(uint32_t rangeIndex) const { return m_ranges[rangeIndex].size; }
    bool hasBoundlessRange() const { return m_boundless; }
    // Descriptors of the fixed ranges; the boundless range starts here.
    uint32_t getFixedCount() const { return m_fixedCount; }
    // Every descriptor of the set: valid indices are 0 to getTotalCount() - 1.
    uint32_t getTotalCount() const { return m_totalCount; }

    bool contains(uint32_t index) const { return index < m_totalCount; }

    // Finds descriptor `index`. An index outside the set prints
    // "<operation> refused descriptor index <i>: the set holds <n> descriptors." and answers
    // false; the caller then writes nothing.
    bool locate(uint32_t index, DescriptorLocation &location, const char *operation) const;

private:
    struct Range {
        uint32_t start;
        uint32_t size;
        uint32_t binding;
        RenderDescriptorRangeType type;
        bool immutableSamplers;
    };

    std::vector<Range> m_ranges;
    uint32_t m_fixedCount = 0;
    uint32_t m_totalCount = 0;
    bool m_boundless = false;
};

} // namespace Vesmer
