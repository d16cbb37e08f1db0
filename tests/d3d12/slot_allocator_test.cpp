/*
 * Checks that D3D12SlotAllocator hands out runs of slots from a heap of fixed size and takes them
 * back. A request goes to the smallest free hole that holds it, a freed run merges with free
 * neighbours, and a request that fits no single hole returns NoSlot. The tests read its state
 * through the free count and the list of free blocks. The last one calls it from several threads
 * at once without a lock of its own.
 */
#include "d3d12/portable/d3d12_slot_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <thread>
#include <vector>

namespace Vesmer {
namespace {

using Block = D3D12SlotAllocator::Block;
constexpr uint32_t NoSlot = D3D12SlotAllocator::NoSlot;

TEST(D3D12SlotAllocator, BestFitTakesTheSmallestHoleThatHolds) {
    D3D12SlotAllocator allocator(65536);
    EXPECT_EQ(allocator.allocate(10), 0u);
    EXPECT_EQ(allocator.allocate(20), 10u);
    EXPECT_EQ(allocator.allocate(10), 30u);

    allocator.free(10, 20);
    // The 20-slot hole fits 15 better than the rest of the heap does.
    EXPECT_EQ(allocator.allocate(15), 10u);
    EXPECT_EQ(allocator.getFreeBlocks(), (std::vector<Block>{{25, 5}, {40, 65496}}));
    EXPECT_EQ(allocator.getFreeCount(), 65536u - 10 - 15 - 10);
}

TEST(D3D12SlotAllocator, EqualHolesGiveTheOlderFirst) {
    D3D12SlotAllocator allocator(100);
    ASSERT_EQ(allocator.allocate(100), 0u);
    // Holes of 8 at 50 (freed first) and at 10, kept apart by taken slots.
    allocator.free(50, 8);
    allocator.free(10, 8);
    EXPECT_EQ(allocator.allocate(8), 50u);
    EXPECT_EQ(allocator.allocate(8), 10u);
    EXPECT_EQ(allocator.allocate(1), NoSlot);
}

TEST(D3D12SlotAllocator, AdjacentRunsMergeInAnyFreeingOrder) {
    std::array<int, 3> order = {0, 1, 2};
    do {
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
        D3D12SlotAllocator allocator(64);
        // A braced list is evaluated from left to right, so the runs start at 0, 4 and 10. The
        // taken run at 15 keeps them from merging with anything behind them.
        const std::array<uint32_t, 3> runs = {allocator.allocate(4), allocator.allocate(6), allocator.allocate(5)};
        const std::array<uint32_t, 3> sizes = {4, 6, 5};
        ASSERT_EQ(allocator.allocate(49), 15u); // the heap is full
        for (int run : order) {
            allocator.free(runs[run], sizes[run]);
        }
        EXPECT_EQ(allocator.getFreeBlocks(), (std::vector<Block>{{0, 15}}));
        EXPECT_EQ(allocator.allocate(15), 0u);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(D3D12SlotAllocator, RequestsItCannotHoldFail) {
    D3D12SlotAllocator allocator(32);
    EXPECT_EQ(allocator.allocate(33), NoSlot); // more than the free count
    EXPECT_EQ(allocator.allocate(0), NoSlot);
    ASSERT_EQ(allocator.allocate(10), 0u);
    ASSERT_EQ(allocator.allocate(10), 10u);
    allocator.free(0, 10);
    // 22 slots are free, but in holes of 10 and 12.
    EXPECT_EQ(allocator.getFreeCount(), 22u);
    EXPECT_EQ(allocator.allocate(20), NoSlot);
    EXPECT_EQ(allocator.getFreeCount(), 22u);

    D3D12SlotAllocator unmade(0);
    EXPECT_EQ(unmade.allocate(1), NoSlot);
}

TEST(D3D12SlotAllocator, RunsItNeverHandedOutAreIgnored) {
    D3D12SlotAllocator allocator(32);
    ASSERT_EQ(allocator.allocate(8), 0u);
    const std::vector<Block> before = allocator.getFreeBlocks();
    // A bad run is ignored as a whole: {4, 8} does not free its taken half. The last entry tests
    // the end check, since 0xFFFFFFF0 + 0x20 wraps to 16 in 32 bits, which would seem to lie
    // inside the heap of 32.
    const Block bogus[] = {
        {8, 4},  // already free
        {4, 8},  // half taken, half free
        {30, 4}, // past the end
        {0xFFFFFFF0, 0x20},
    };
    for (const Block &run : bogus) {
        SCOPED_TRACE(run.offset);
        allocator.free(run.offset, run.size);
        EXPECT_EQ(allocator.getFreeBlocks(), before);
        EXPECT_EQ(allocator.getFreeCount(), 24u);
    }
}

TEST(D3D12SlotAllocator, ThreadsGetDisjointRunsAndGiveEveryoneBack) {
    constexpr uint32_t Slots = 16384;
    constexpr int Threads = 8;
    constexpr int Rounds = 200;
    D3D12SlotAllocator allocator(Slots);
    std::vector<std::vector<Block>> held(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; t++) {
        threads.emplace_back([&, t] {
            std::vector<Block> mine;
            for (int round = 0; round < Rounds; round++) {
                // Runs have 1 to 7 slots. Even if nothing were given back, 8 * 200 * 7 = 11200
                // slots would fit in the 16384.
                const uint32_t count = 1 + uint32_t(round + t) % 7;
                const uint32_t offset = allocator.allocate(count);
                if (offset != NoSlot) {
                    mine.push_back({offset, count});
                }
                // Give some back on the way, so frees and allocations interleave.
                if (round % 3 == 2 && !mine.empty()) {
                    allocator.free(mine.front().offset, mine.front().size);
                    mine.erase(mine.begin());
                }
            }
            // Each thread writes only its own element, and held got its full size before the
            // threads started, so this needs no lock. The main thread reads it after the joins.
            held[t] = mine;
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }

    std::vector<Block> all;
    uint32_t taken = 0;
    for (const auto &mine : held) {
        all.insert(all.end(), mine.begin(), mine.end());
        for (const Block &block : mine) {
            taken += block.size;
        }
    }
    ASSERT_FALSE(all.empty());
    std::sort(all.begin(), all.end(), [](const Block &a, const Block &b) { return a.offset < b.offset; });
    // Once the runs are sorted by offset, comparing neighbours is enough: if each ends before the
    // next begins, no two overlap.
    for (size_t i = 1; i < all.size(); i++) {
        EXPECT_LE(all[i - 1].offset + all[i - 1].size, all[i].offset) << "runs overlap at " << all[i].offset;
    }
    EXPECT_EQ(allocator.getFreeCount(), Slots - taken);

    for (const Block &block : all) {
        allocator.free(block.offset, block.size);
    }
    EXPECT_EQ(allocator.getFreeCount(), Slots);
    EXPECT_EQ(allocator.getFreeBlocks(), (std::vector<Block>{{0, Slots}}));
}

} // namespace
} // namespace Vesmer
