// The main heap: low, high and fixed-address allocations, the merging free and
// the reset, checked against the heap's invariants after every step of seeded
// random sequences, and the edge cases one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "kernel_fixture.h"

namespace kernel_test {
namespace {

using kalvo::read_u32;
namespace hr = game::kernel::heap_record;
namespace hb = game::kernel::heap_block;

constexpr uint32_t heap = 0x80100000;
constexpr uint32_t heap_begin = 0x80200003;  // not a multiple of 16
constexpr uint32_t heap_size = 0x10000;

// Adding 47 covers the 32-byte header and the rounding up to 16 in one step: 0 gives 32, 40 gives
// 80 and 100 gives 144. The sum is 32-bit, so a request near 2^32 wraps to a tiny total.
uint32_t total_for(uint32_t n) { return (n + 47) & ~15u; }

// Keeps a model of the heap beside the real one. A test records the allocations it keeps with
// remember() and drops them from live when it frees them; check_invariants() then compares the
// block chain, the free list and the model. An allocation missing from live fails the check as an
// unexpected block.
class HeapTest : public KernelTest {
protected:
    // The size is the requested byte count, not the rounded one; the check derives the used bytes
    // from it through total_for.
    struct Live {
        uint32_t size;
        uint8_t fill;
    };

    uint32_t field(uint32_t block, uint32_t offset) const { return read_u32(rdram, block + offset); }
    uint32_t first() const { return read_u32(rdram, heap + hr::first_block); }

    // The model has to be emptied together with the heap, or the next check would look for blocks
    // the fresh heap does not have.
    void init() {
        call(game::heap_init, {heap, heap_begin, heap_size});
        live.clear();
    }
    // The allocators return the address of the data, 32 bytes past the block's header, or 0 when
    // the request is refused.
    uint32_t alloc_low(uint32_t n) { return call(game::heap_block_alloc_low, {heap, n}).v0; }
    uint32_t alloc_high(uint32_t n) { return call(game::heap_block_alloc_high, {heap, n}).v0; }
    uint32_t alloc_at(uint32_t a, uint32_t n) { return call(game::heap_block_alloc_at, {heap, a, n}).v0; }
    uint32_t free_block(uint32_t data) { return call(game::heap_block_free, {heap, data}).v0; }

    // Free-list blocks with enough free bytes, in list order.
    std::vector<uint32_t> fitting(uint32_t total) const {
        // A total of 0 matches every block on the list, which the random test uses to pick any
        // free area.
        std::vector<uint32_t> out;
        for (uint32_t b = read_u32(rdram, heap + hr::free_head); b != 0; b = field(b, hb::free_next))
            if (field(b, hb::free) >= total) out.push_back(b);
        return out;
    }

    // The fill makes a later overwrite by another block or header visible, because each check
    // reads every live block again.
    void remember(uint32_t data, uint32_t size, uint8_t fill) {
        for (uint32_t i = 0; i < size; ++i) kalvo::write_u8(rdram, data + i, fill);
        live[data] = {size, fill};
    }

    // Every invariant of the heap, and every live block's bytes.
    void check_invariants() const {
        // 0x80200003 rounds up to 0x80200010, so 13 bytes are lost, and the remaining 65523 round
        // down to a span of 65520.
        const uint32_t start = (heap_begin + 15) & ~15u;
        const uint32_t span = (heap_size - (start - heap_begin)) & ~15u;
        ASSERT_EQ(first(), start);
        ASSERT_EQ(field(start, hb::used), 32u);
        uint64_t sum = 0;
        std::vector<uint32_t> with_free;
        std::set<uint32_t> blocks;
        uint32_t prev = 0;
        for (uint32_t b = start; b != 0; b = field(b, hb::block_next)) {
            ASSERT_EQ(b % 16, 0u) << "header alignment";
            ASSERT_EQ(field(b, hb::used) % 16, 0u);
            ASSERT_EQ(field(b, hb::free) % 16, 0u);
            ASSERT_EQ(field(b, hb::block_prev), prev);
            uint32_t next = field(b, hb::block_next);
            // Free bytes belong to the block in front of them, so used plus free must reach
            // exactly the next header. The 64-bit sum keeps a corrupt size from wrapping onto a
            // matching address. The last block has no next header; the total after the loop covers
            // its end.
            uint64_t end = uint64_t{b} + field(b, hb::used) + field(b, hb::free);
            if (next != 0) {
                ASSERT_EQ(end, next) << "headers not contiguous at 0x" << std::hex << b;
            }
            sum += field(b, hb::used) + field(b, hb::free);
            if (field(b, hb::free) != 0) with_free.push_back(b);
            else {
                // A block without free bytes is off the free list, and its links must be cleared
                // rather than left stale.
                ASSERT_EQ(field(b, hb::free_prev), 0u);
                ASSERT_EQ(field(b, hb::free_next), 0u);
            }
            // The first block is only a header that owns the free bytes at the bottom; it is never
            // an allocation, so it stays out of the comparison with live.
            if (b != start) blocks.insert(b + 32);
            prev = b;
            ASSERT_LE(blocks.size(), 4096u) << "block chain does not end";
        }
        ASSERT_EQ(sum, span) << "blocks do not sum to the heap";
        std::vector<uint32_t> list;
        uint32_t before = 0;
        for (uint32_t b = read_u32(rdram, heap + hr::free_head); b != 0; b = field(b, hb::free_next)) {
            ASSERT_EQ(field(b, hb::free_prev), before);
            list.push_back(b);
            before = b;
            // At most 2047 headers of 32 bytes fit in 65520 bytes, so a list this long must loop.
            ASSERT_LE(list.size(), 4096u) << "free list does not end";
        }
        // With an empty list this is still 0, so the tail must be 0 as well.
        ASSERT_EQ(read_u32(rdram, heap + hr::free_tail), before);
        ASSERT_EQ(list, with_free) << "the free list is not exactly the blocks with free bytes, ascending";
        std::set<uint32_t> expected;
        for (const auto& [data, l] : live) {
            expected.insert(data);
            ASSERT_EQ(field(data - 32, hb::used), total_for(l.size));
            for (uint32_t i = 0; i < l.size; ++i)
                ASSERT_EQ(kalvo::read_u8(rdram, data + i), l.fill) << "live block 0x" << std::hex << data << " byte " << i;
        }
        // Set equality fails both for a live block missing from the chain and for a block nobody
        // holds.
        ASSERT_EQ(blocks, expected);
    }

    std::map<uint32_t, Live> live;
};

TEST_F(HeapTest, InitOverAnUnalignedStartLosesTheBytesBeforeTheBoundary) {
    init();
    EXPECT_EQ(first(), 0x80200010u);
    EXPECT_EQ(field(first(), hb::free), ((heap_size - 13) & ~15u) - 32);
    EXPECT_EQ(read_u32(rdram, heap + hr::free_head), first());
    EXPECT_EQ(read_u32(rdram, heap + hr::free_tail), first());
    check_invariants();
}

TEST_F(HeapTest, LowAllocationsGrowUpAndHighOnesStackDown) {
    init();
    // Read before the first allocation, because the first block's free bytes move to the new block
    // afterwards.
    const uint32_t end = first() + 32 + field(first(), hb::free);
    uint32_t a = alloc_low(100), b = alloc_low(0);
    EXPECT_EQ(a, first() + 64);
    EXPECT_EQ(b, a + total_for(100));
    EXPECT_EQ(field(b - 32, hb::used), 32u) << "a request of 0 takes a bare header";
    uint32_t h1 = alloc_high(40), h2 = alloc_high(40);
    EXPECT_EQ(h1, end - total_for(40) + 32);
    EXPECT_EQ(h2, h1 - total_for(40));
    remember(a, 100, 0xA1);
    remember(b, 0, 0);
    remember(h1, 40, 0xB1);
    remember(h2, 40, 0xB2);
    check_invariants();
}

// The edge cases: an exact fit consumes the area whole; freeing the block
// after the first merges it into the first, which joins the list at its head;
// a reset leaves one block holding everything, reported by the statistics.
TEST_F(HeapTest, ExactFitFreeAfterFirstAndReset) {
    init();
    const uint32_t whole = field(first(), hb::free);
    // The request leaves room for its own header, so its total is exactly the 65488 free bytes.
    uint32_t all = alloc_low(whole - 32);
    ASSERT_NE(all, 0u);
    EXPECT_EQ(field(all - 32, hb::free), 0u);
    EXPECT_EQ(field(first(), hb::free), 0u);
    EXPECT_EQ(read_u32(rdram, heap + hr::free_head), 0u) << "the exact fit leaves no free area";
    // Even a request of 0 needs 32 free bytes for its header.
    EXPECT_EQ(alloc_low(0), 0u) << "nothing fits a full heap";
    EXPECT_EQ(alloc_high(0), 0u);
    remember(all, whole - 32, 0x33);
    check_invariants();

    EXPECT_EQ(free_block(all), whole - 32);
    live.clear();
    EXPECT_EQ(read_u32(rdram, heap + hr::free_head), first());
    check_invariants();

    // In address order the blocks become first, x, z, y: z takes the free bytes behind x, so x has
    // none left. Freeing x therefore gives the first block 96 bytes, and the result is 96 - 32 =
    // 64.
    uint32_t x = alloc_low(64), y = alloc_high(16), z = alloc_low(32);
    ASSERT_TRUE(x && y && z);
    remember(y, 16, 0x77);
    EXPECT_EQ(free_block(x), total_for(64) - 32) << "the first block takes x's bytes";
    remember(z, 32, 0x55);
    check_invariants();

    call(game::heap_reset, {heap});
    live.clear();
    check_invariants();
    EXPECT_EQ(field(first(), hb::block_next), 0u);
    EXPECT_EQ(field(first(), hb::free), whole);
    call(game::heap_stats, {heap, 0x80100100, 0x80100104});
    EXPECT_EQ(read_u32(rdram, 0x80100100), whole);
    EXPECT_EQ(read_u32(rdram, 0x80100104), whole);
}

// Fixed-address allocations take a range only when it lies wholly inside one
// free area; a refused request changes nothing. Requests whose size wraps past
// 2^32 never fit.
TEST_F(HeapTest, FixedAddressFitsOnlyInsideOneFreeArea) {
    init();
    const uint32_t area = first() + 32;  // the first free byte
    const uint32_t end = area + field(first(), hb::free);
    struct Row {
        const char* what;
        uint32_t address, size;
        bool fits;
    };
    // The header lies 32 bytes below the requested address and must be inside the area too, so
    // area + 16 puts it 16 bytes too low. At the top, 16 bytes at end - 16 need 48 from end - 48
    // and stop at end; 32 bytes need 64 and pass it by 16.
    const Row rows[] = {
        {"at the start of the area", area + 32, 64, true},
        {"header below the area", area + 16, 64, false},
        {"reaching past the end", end - 16, 32, false},
        {"ending exactly at the end", end - 16, 16, true},
        {"a size that wraps", area + 256, 0xFFFFFFF0u, false},
        {"an address below the first header", 0x10, 16, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        init();
        uint32_t got = alloc_at(r.address, r.size);
        if (!r.fits) {
            EXPECT_EQ(got, 0u);
        } else {
            EXPECT_EQ(got, r.address);
            remember(got, r.size, 0x44);
        }
        check_invariants();
    }
    init();
    // In 32 bits these totals wrap to 0 and 32, which would seem to fit any free area.
    EXPECT_EQ(alloc_low(0xFFFFFFE0u), 0u);
    EXPECT_EQ(alloc_high(0xFFFFFFFFu), 0u);
    check_invariants();
}

TEST_F(HeapTest, RandomSequencesKeepEveryInvariant) {
    for (uint32_t seed : {1u, 2u, 3u, 20261214u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        // The standard fixes this generator's output, and plain remainders replace library
        // distributions, so a reported seed and step can be replayed.
        std::mt19937 rng(seed);
        init();
        uint8_t next_fill = 1;
        for (int step = 0; step < 500; ++step) {
            SCOPED_TRACE(::testing::Message() << "step " << step);
            const uint32_t kind = rng() % 100;
            // A quarter of the requests stay below 16 bytes, to exercise 0 and the rounding.
            const uint32_t n = rng() % 4 == 0 ? rng() % 16 : rng() % 3000;
            const uint32_t total = total_for(n);
            // With nothing live, the high and fixed-address kinds also become low allocations.
            if (kind < 30 || (kind < 80 && live.empty())) {
                std::vector<uint32_t> fit = fitting(total);
                uint32_t got = alloc_low(n);
                if (fit.empty()) {
                    ASSERT_EQ(got, 0u);
                } else {
                    ASSERT_EQ(got, fit.front() + field(fit.front(), hb::used) + 32) << "not the lowest fit";
                    remember(got, n, next_fill++);
                }
            } else if (kind < 50) {
                std::vector<uint32_t> fit = fitting(total);
                uint32_t expected = 0;
                // Computed before the call, because a high allocation shrinks the free bytes this
                // expression reads.
                if (!fit.empty()) expected = fit.back() + field(fit.back(), hb::used) + field(fit.back(), hb::free) - total + 32;
                uint32_t got = alloc_high(n);
                ASSERT_EQ(got, expected) << "not the top of the highest fit";
                if (got) remember(got, n, next_fill++);
            } else if (kind < 60) {
                // An address inside some free area (it may not fit there).
                std::vector<uint32_t> any = fitting(0);
                if (any.empty()) continue;
                uint32_t b = any[rng() % any.size()];
                uint32_t area = b + field(b, hb::used);
                // The header lands anywhere from the area's start to 16 bytes past its end. Used
                // parts are at least 32 bytes, so an overshoot cannot reach another free area:
                // with 64 free bytes, a runs from area + 32 to area + 112.
                uint32_t a = (area + 32 + 16 * (rng() % (field(b, hb::free) / 16 + 2))) & ~15u;
                bool fits = a - 32 >= area && uint64_t{a} - 32 + total <= uint64_t{area} + field(b, hb::free);
                uint32_t got = alloc_at(a, n);
                ASSERT_EQ(got, fits ? a : 0u);
                if (got) remember(got, n, next_fill++);
            } else if (kind < 98) {
                if (live.empty()) continue;
                auto it = live.begin();
                std::advance(it, rng() % live.size());
                uint32_t data = it->first;
                // Read before the free, while the block's header is still valid; a live block
                // always has the first block or another one before it.
                uint32_t p = field(data - 32, hb::block_prev);
                live.erase(it);
                uint32_t r = free_block(data);
                // The predecessor takes over the block's used and free bytes, and the result is
                // its new free count less one header.
                ASSERT_EQ(r, field(p, hb::free) - 32) << "free's result";
            } else {
                call(game::heap_reset, {heap});
                live.clear();
            }
            check_invariants();
            // A fatal assertion inside check_invariants() only leaves that function, so the test
            // has to stop itself here.
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
}  // namespace kernel_test
