/*
 * Builds a table of range starts by running sum, then maps a flat index back to its range by
 * binary search. The constructor fills the table once and locate only reads it. Starts ascend,
 * which the search depends on.
 */
#include "rhi/descriptor_index_layout.h"

#include "rhi/render_types.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace Vesmer {

namespace {

constexpr uint64_t MaxDescriptors = std::numeric_limits<uint32_t>::max();

// Sums are kept in 64 bits and saturate here instead of wrapping to a small count. The highest
// valid index is then 4294967294, so a range whose start was clamped is not reached.
uint32_t clampCount(uint64_t count) {
    return static_cast<uint32_t>(std::min(count, MaxDescriptors));
}

} // namespace

DescriptorIndexLayout::DescriptorIndexLayout(const RenderDescriptorSetDesc &desc) {
    const uint32_t rangeCount = desc.descriptorRanges != nullptr ? desc.descriptorRangesCount : 0;
    // A boundless flag without ranges has no range to make boundless.
    m_boundless = desc.lastRangeIsBoundless && rangeCount > 0;
    m_ranges.reserve(rangeCount);

    uint64_t next = 0;
    for (uint32_t i = 0; i < rangeCount; i++) {
        const RenderDescriptorRange &range = desc.descriptorRanges[i];
        const bool boundless = m_boundless && i + 1 == rangeCount;
        // Taken before the last range is added: ranges of 3 and 2 followed by a boundless size of
        // 100 give a fixed count of 5 and a total of 105. The last range's own count is ignored.
        if (boundless) {
            m_fixedCount = clampCount(next);
        }
        const uint32_t size = boundless ? desc.boundlessRangeSize : range.count;
        m_ranges.push_back({clampCount(next), size, range.binding, range.type, range.immutableSampler != nullptr});
        next += size;
    }
    if (!m_boundless) {
        m_fixedCount = clampCount(next);
    }
    m_totalCount = clampCount(next);
}

bool DescriptorIndexLayout::locate(uint32_t index, DescriptorLocation &location, const char *operation) const {
    // Leaves location untouched on refusal. An empty layout has a total of 0 and refuses every
    // index.
    if (index >= m_totalCount) {
        fprintf(stderr, "%s refused descriptor index %u: the set holds %u descriptors.\n", operation, index,
            m_totalCount);
        return false;
    }
    // The last range starting at or before the index; an empty range shares its start with the
    // next one, which is therefore the one found.
    auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), index,
        [](uint32_t value, const Range &range) { return value < range.start; });
    // Stepping back is valid because the first range starts at 0 and a passed check means one
    // exists. With sizes 2, 0 and 3 the starts are 0, 2, 2, so index 3 gives range 2, element 1.
    const Range &range = *(it - 1);
    location.rangeIndex = static_cast<uint32_t>((it - 1) - m_ranges.begin());
    location.arrayElement = index - range.start;
    location.binding = range.binding;
    location.type = range.type;
    location.immutableSamplers = range.immutableSamplers;
    location.boundless = m_boundless && location.rangeIndex + 1 == m_ranges.size();
    return true;
}

} // namespace Vesmer
