/*
 * Exercises a heap that manages one region of caller-supplied memory and keeps its block records
 * and list heads inside it. A block is a power of two in size and starts with a 16-byte record,
 * followed by the bytes handed out. The tests go from the limits of initialisation through
 * rounding, merging and refused releases to damaged records, and end with a seeded run compared
 * against a model of the live blocks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kalvo/mods/mod_heap.h"

namespace mod_heap_test {

using namespace kalvo::mods;

// A 16-aligned buffer for a heap. One extra chunk makes up for the rounded-down division, the
// other keeps the address just past the requested size inside the storage, as at(4096) on a
// 4096-byte region needs.
struct Region {
    explicit Region(size_t bytes) : storage(bytes / 16 + 2) {}
    uint8_t* at(size_t skew = 0) { return reinterpret_cast<uint8_t*>(storage.data()) + skew; }
    struct alignas(16) Chunk {
        uint8_t b[16];
    };
    std::vector<Chunk> storage;
};

TEST(ModHeap, InitRefusesShortOrMisalignedRegions) {
    Region r(4096);
    EXPECT_EQ(mod_heap_init(nullptr, 4096), nullptr);
    // The smallest region is 192 bytes: 160 for the heap's own data and one 32-byte block. One
    // byte less is refused, and so is a start 8 off the 16-byte grid.
    EXPECT_EQ(mod_heap_init(r.at(), 191), nullptr);
    EXPECT_EQ(mod_heap_init(r.at(8), 1024), nullptr);

    ModHeap* heap = mod_heap_init(r.at(), 192);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(mod_heap_get_diagnostics(heap).capacity, 32u);
    EXPECT_TRUE(mod_heap_check(heap));
    // Both sizes fit the single block, 16 bytes of record and 16 of payload, so the next request
    // finds nothing left. Initialising again over the same memory gives an empty heap for the
    // second size.
    for (uint32_t n : {1u, 16u}) {
        heap = mod_heap_init(r.at(), 192);
        void* p = mod_heap_alloc(heap, n);
        ASSERT_NE(p, nullptr) << n;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(mod_heap_alloc(heap, 1), nullptr) << n;
        EXPECT_TRUE(mod_heap_check(heap));
    }
}

TEST(ModHeap, RequestsTakePowerOfTwoBlocksAndFailuresAreCounted) {
    Region r(1 << 16);
    // The 16-byte record is added before rounding up: 17 + 16 = 33 takes 64, 48 + 16 = 64 still
    // fits, 49 + 16 = 65 takes 128. The allocated counter holds whole blocks, not requested bytes.
    for (auto [n, block] : std::vector<std::pair<uint32_t, uint32_t>>{{16, 32}, {17, 64}, {48, 64}, {49, 128}}) {
        ModHeap* heap = mod_heap_init(r.at(), 1 << 16);
        ASSERT_NE(mod_heap_alloc(heap, n), nullptr);
        EXPECT_EQ(mod_heap_get_diagnostics(heap).allocated, block) << n;
    }
    ModHeap* heap = mod_heap_init(r.at(), 1 << 16);
    EXPECT_EQ(mod_heap_alloc(heap, 0), nullptr);
    EXPECT_EQ(mod_heap_get_diagnostics(heap).failed_requests, 0u);
    const uint32_t capacity = mod_heap_get_diagnostics(heap).capacity;
    // With its record this request needs capacity + 1 bytes. It is counted as a failure, unlike
    // the zero-byte request above.
    EXPECT_EQ(mod_heap_alloc(heap, capacity - 15), nullptr);
    EXPECT_EQ(mod_heap_get_diagnostics(heap).failed_requests, 1u);
    EXPECT_EQ(mod_heap_get_diagnostics(heap).allocated, 0u);
    EXPECT_TRUE(mod_heap_check(heap));
}

TEST(ModHeap, FullCapacityServedAfterMerging) {
    Region r(160 + 1024);
    ModHeap* heap = mod_heap_init(r.at(), 160 + 1024);
    void* a = mod_heap_alloc(heap, 200);
    void* b = mod_heap_alloc(heap, 200);
    void* c = mod_heap_alloc(heap, 200);
    ASSERT_TRUE(a && b && c);
    // The 200-byte requests take 256 bytes each. Releasing the middle one first makes the later
    // releases merge with a free neighbour ahead and behind.
    mod_heap_free(heap, b);
    mod_heap_free(heap, a);
    mod_heap_free(heap, c);
    // 1024 bytes in one block: a request of capacity − 16 fits only if all merged.
    EXPECT_NE(mod_heap_alloc(heap, 1024 - 16), nullptr);
    EXPECT_TRUE(mod_heap_check(heap));
}

TEST(ModHeap, BadFreesAreIgnored) {
    Region r(4096);
    ModHeap* heap = mod_heap_init(r.at(), 4096);
    auto* a = static_cast<uint8_t*>(mod_heap_alloc(heap, 40));
    auto* b = static_cast<uint8_t*>(mod_heap_alloc(heap, 40));
    const auto before = mod_heap_get_diagnostics(heap);
    Region other(256);
    testing::internal::CaptureStderr();
    // In order: inside a live block, off the 16-byte grid, the heap's own data, the first byte
    // past the region and a foreign buffer. With the second release of a that makes six
    // complaints; the valid release prints nothing.
    for (void* bad : {static_cast<void*>(a + 16), static_cast<void*>(a - 1), static_cast<void*>(r.at()),
                      static_cast<void*>(r.at(4096)), static_cast<void*>(other.at())})
        mod_heap_free(heap, bad);
    mod_heap_free(heap, a);
    mod_heap_free(heap, a);  // twice
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 6) << err;
    EXPECT_EQ(mod_heap_get_diagnostics(heap).allocated, before.allocated - 64);
    EXPECT_TRUE(mod_heap_check(heap));
    mod_heap_free(heap, b);
    EXPECT_EQ(mod_heap_get_diagnostics(heap).allocated, 0u);
}

// Mod code writes console memory freely, the heap's own records included. A
// damaged record fails the allocation or release with one line, and nothing
// outside the heap's region changes: the region lies at the start of a larger
// buffer whose rest must keep its pattern, and every block handed out must lie
// inside the region.
TEST(ModHeap, DamagedRecordsNeverLeadOutsideTheRegion) {
    constexpr uint32_t region = 1 << 16, beyond = 1 << 16;
    constexpr uint32_t outside = region + 64;  // an offset into the rest of the buffer
    // Offsets of the block records: 160, 224, 288 and 352 for three 40-byte requests and the free
    // rest. The cases write into a record at +0 and +4 for the neighbours in memory, +8 for the
    // size, and +16 and +20 for a free block's list links.
    constexpr uint32_t a_block = 160, b_block = a_block + 64, c_block = b_block + 64, rest = c_block + 64;
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> writes;  // offset in the region, word
        bool free_b_first;                                   // b is a free block between a and c
        const char* op;                                      // "alloc": 100, then 40000 bytes; "free a", "free c"
        int lines = 1;                                       // on standard error
    };
    // The off-grid size is 65536 - 352 - 8 = 65176, eight less than the true 65184, so it stays
    // inside the region yet is no multiple of 32.
    const Case cases[] = {
        {"a free block's previous link", {{rest + 20, outside}}, false, "alloc"},
        {"a free block's next link", {{rest + 16, outside}}, false, "alloc"},
        {"a free block's size", {{rest + 8, 0x40000000}}, false, "alloc"},
        {"a free block's size off the 32-byte grid", {{rest + 8, region - rest - 8}}, false, "alloc"},
        {"a list head outside", {{4 * 10, outside}, {4 * 11, outside}}, false, "alloc"},
        // The heap keeps its capacity outside the region too: a changed word changes nothing.
        {"the capacity", {{136, 0x7FFFFFE0}}, false, "alloc", 0},
        {"a free block's link to the next in memory", {{rest + 0, outside}}, false, "alloc"},
        {"a free neighbour's previous link", {{b_block + 20, outside}}, true, "free a"},
        {"a free neighbour's link to the next in memory", {{b_block + 0, outside}}, true, "free a"},
        {"a live block's link to its previous one", {{c_block + 4, outside}}, false, "free c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Region r(region + beyond);
        std::memset(r.at(), 0xCD, region + beyond);
        ModHeap* heap = mod_heap_init(r.at(), region);
        ASSERT_NE(heap, nullptr);
        void* a = mod_heap_alloc(heap, 40);
        void* b = mod_heap_alloc(heap, 40);
        void* cc = mod_heap_alloc(heap, 40);
        // The raw writes below hit the intended words only if the blocks lie where the offsets
        // above say.
        ASSERT_EQ(static_cast<uint8_t*>(cc), r.at() + c_block + 16);
        // Releasing b before the damage is done makes it a free neighbour with bad links by the
        // time a is released.
        if (c.free_b_first) mod_heap_free(heap, b);
        for (auto [at, word] : c.writes) std::memcpy(r.at() + at, &word, 4);

        testing::internal::CaptureStderr();
        std::vector<std::pair<uint8_t*, uint32_t>> given;
        if (std::string(c.op) == "alloc") {
            for (uint32_t n : {100u, 40000u})
                if (void* p = mod_heap_alloc(heap, n)) given.push_back({static_cast<uint8_t*>(p), n});
        } else {
            mod_heap_free(heap, std::string(c.op) == "free a" ? a : cc);
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.lines) << err;
        for (auto [p, n] : given) {
            EXPECT_GE(p, r.at() + 176);
            EXPECT_LE(p + n, r.at() + region);
        }
        const uint8_t* after = r.at() + region;
        EXPECT_EQ(std::count(after, after + beyond, 0xCD), beyond) << "nothing beyond the region changed";
    }
}

TEST(ModHeap, SeededAllocAndFreeKeepTheHeapSound) {
    constexpr uint32_t size = 1 << 20;
    Region r(size);
    ModHeap* heap = mod_heap_init(r.at(), size);
    std::mt19937 rng(1234);
    std::map<uintptr_t, uint32_t> live;  // start → requested bytes
    std::vector<uintptr_t> order;
    for (int step = 0; step < 10000; ++step) {
        if (!order.empty() && rng() % 2) {
            const size_t i = rng() % order.size();
            mod_heap_free(heap, reinterpret_cast<void*>(order[i]));
            live.erase(order[i]);
            order[i] = order.back();
            order.pop_back();
        } else {
            const uint32_t n = 1 + rng() % (rng() % 8 == 0 ? 60000 : 500);
            auto* p = static_cast<uint8_t*>(mod_heap_alloc(heap, n));
            if (p) {
                ASSERT_GE(p, r.at() + 176);
                ASSERT_LE(p + n, r.at() + size);
                // The sorted map gives the nearest live blocks on both sides: the new one has to
                // end before the next starts and start after the previous ends. A block handed out
                // twice fails the first check, since n is at least 1.
                auto next = live.lower_bound(reinterpret_cast<uintptr_t>(p));
                if (next != live.end()) {
                    ASSERT_LE(reinterpret_cast<uintptr_t>(p) + n, next->first);
                }
                if (next != live.begin()) {
                    auto prev = std::prev(next);
                    ASSERT_LE(prev->first + prev->second, reinterpret_cast<uintptr_t>(p));
                }
                live[reinterpret_cast<uintptr_t>(p)] = n;
                order.push_back(reinterpret_cast<uintptr_t>(p));
            }
        }
        ASSERT_TRUE(mod_heap_check(heap)) << step;
    }
}

}  // namespace
