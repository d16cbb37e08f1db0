/*
 * Hands out and takes back runs of slots, keeping each free block in two maps that must change
 * together. The offset map's entries hold iterators into the size map, so insertBlock and
 * eraseBlock are the only places that touch both. They take no lock themselves: allocate and free
 * call them with the mutex held. The free count equals the sum of the free block sizes.
 */
#include "d3d12/portable/d3d12_slot_allocator.h"

#include <iterator>

namespace Vesmer {

D3D12SlotAllocator::D3D12SlotAllocator(uint32_t slotCount) : m_size(slotCount) {
    if (slotCount > 0) {
        insertBlock(0, slotCount);
        m_freeCount = slotCount;
    }
}

void D3D12SlotAllocator::insertBlock(uint32_t offset, uint32_t size) {
    // Equal sizes go after the ones already there, so lower_bound finds the oldest first.
    m_byOffset.emplace(offset, m_bySize.emplace(size, offset));
}

void D3D12SlotAllocator::eraseBlock(ByOffset::iterator block) {
    // Goes first, as the iterator it needs is stored in the offset entry erased next.
    m_bySize.erase(block->second);
    m_byOffset.erase(block);
}

uint32_t D3D12SlotAllocator::allocate(uint32_t count) {
    std::lock_guard lock(m_mutex);
    if (count == 0 || count > m_freeCount) {
        return NoSlot;
    }
    const auto best = m_bySize.lower_bound(count);
    // The free count can suffice while no single block does, when the free slots are scattered.
    if (best == m_bySize.end()) {
        return NoSlot;
    }
    // Both values are copied because eraseBlock invalidates `best`.
    const uint32_t offset = best->second;
    const uint32_t size = best->first;
    eraseBlock(m_byOffset.find(offset));
    if (size > count) {
        insertBlock(offset + count, size - count);
    }
    m_freeCount -= count;
    return offset;
}

void D3D12SlotAllocator::free(uint32_t offset, uint32_t count) {
    std::lock_guard lock(m_mutex);
    // Compares by subtraction, as offset + count could wrap around.
    if (count == 0 || offset >= m_size || count > m_size - offset) {
        return;
    }
    uint32_t start = offset;
    uint32_t end = offset + count;
    auto after = m_byOffset.lower_bound(offset);
    // A run that overlaps a free block was never handed out as it stands: counting it would
    // make the free count lie and later hand one slot out twice.
    if (after != m_byOffset.end() && after->first < end) {
        return;
    }
    if (after != m_byOffset.begin()) {
        const auto before = std::prev(after);
        const uint32_t beforeEnd = before->first + before->second->first;
        if (beforeEnd > offset) {
            return;
        }
        // With [0, 4) and [10, 16) free, giving back 6 slots at 4 joins both neighbours into [0,
        // 16). Erasing `before` leaves `after` valid, as map iterators survive the erasure of
        // other entries.
        if (beforeEnd == offset) {
            start = before->first;
            eraseBlock(before);
        }
    }
    if (after != m_byOffset.end() && after->first == end) {
        end += after->second->first;
        eraseBlock(after);
    }
    insertBlock(start, end - start);
    m_freeCount += count;
}

uint32_t D3D12SlotAllocator::getFreeCount() const {
    std::lock_guard lock(m_mutex);
    return m_freeCount;
}

std::vector<D3D12SlotAllocator::Block> D3D12SlotAllocator::getFreeBlocks() const {
    std::lock_guard lock(m_mutex);
    std::vector<Block> blocks;
    blocks.reserve(m_byOffset.size());
    for (const auto &[offset, bySize] : m_byOffset) {
        blocks.push_back({offset, bySize->first});
    }
    return blocks;
}

} // namespace Vesmer
