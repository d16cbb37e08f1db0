// Runs of consecutive slots in one descriptor heap. Best fit: a request takes the smallest free
// block that holds it (the older one among blocks of equal size) and leaves the rest free;
// freed runs merge with free neighbours. The free blocks are kept twice, by offset (to merge)
// and by size (to find the best fit), so both operations are logarithmic in the number of
// free blocks. The heap never shrinks or defragments.
//
// Any thread may allocate and free; one mutex per allocator serialises them.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace Vesmer {

class D3D12SlotAllocator {
public:
    static constexpr uint32_t NoSlot = 0xFFFFFFFF;

    struct Block {
        uint32_t offset;
        uint32_t size;
        bool operator==(const Block &) const = default;
    };

    // A heap of `slotCount` slots, all free. A heap that could not be made has 0 slots, so
    // every request fails.
    explicit D3D12SlotAllocator(uint32_t slotCount);

    D3D12SlotAllocator(const D3D12SlotAllocator &) = delete;
    D3D12SlotAllocator &operator=(const D3D12SlotAllocator &) = delete;

    // First slot of `count` consecutive free slots, or NoSlot when no free block holds them
    // (and for a count of 0).
    uint32_t allocate(uint32_t count);
    // Gives back a run that allocate answered; runs outside the heap are ignored.
    void free(uint32_t offset, uint32_t count);

    uint32_t getSize() const { return m_size; }
    uint32_t getFreeCount() const;
    // The free blocks in offset order.
    std::vector<Block> getFreeBlocks() const;

private:
    using BySize = std::multimap<uint32_t, uint32_t>; // size -> offset
    using ByOffset = std::map<uint32_t, BySize::iterator>;

    void insertBlock(uint32_t offset, uint32_t size);
    void eraseBlock(ByOffset::iterator block);

    const uint32_t m_size;
    mutable std::mutex m_mutex;
    uint32_t m_freeCount = 0;
    BySize m_bySize;
    ByOffset m_byOffset;
};

} // namespace Vesmer
