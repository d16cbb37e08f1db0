// Frame slots, purges and compaction on the real heap and threads, with the
// test posting the scheduler's slot-done messages to the loader queue; and the
// diagnostic heap map.
#include <gtest/gtest.h>

#include <algorithm>

#include "cache_fixture.h"
#include "queues/queues.h"
#include "rendering/data.h"

namespace kernel_test {
namespace res_frames_test {

using kalvo::read_u32;
using kalvo::write_u32;
namespace rs = game::kernel::res;
namespace re = game::kernel::res_entry;
namespace rf = game::kernel::res_flag;

class FrameTest : public CacheTest {
protected:
    uint32_t uses(uint32_t s) const { return read_u32(rdram, rs::slot_uses + 4 * s); }
    uint32_t waiting(uint32_t s) const { return read_u32(rdram, rs::slot_wait + 4 * s); }
    // The scheduler's word that the frame of a slot has been drawn.
    void post_slot_done(uint32_t s) {
        vornic::post_message_from_host(rs::loader_queue, s, false, false);
        ASSERT_TRUE(settle());
    }
    // A frame of slot s that marks the entries and is submitted.
    void frame(uint32_t s, std::vector<uint32_t> marked) {
        uint32_t submitted = 0;
        on_main([&](uint8_t* rdram, kalvo_context* ctx) {
            run(game::res_frame_begin, rdram, ctx, {0, s});
            for (uint32_t e : marked) run(game::res_mark_frame_use, rdram, ctx, {0, e});
            submitted = run(game::res_frame_end, rdram, ctx, {});
        });
        EXPECT_EQ(submitted, 1u);
    }
    bool evictable_now(uint32_t e) {
        const uint32_t before = free_entries();
        call(game::res_evict_one, {0, 2, 0});
        return entry(e).flags == 0 && free_entries() == before + 1;
    }
    void fill(uint32_t e, uint8_t seed) {
        for (uint32_t i = 0; i < entry(e).size; ++i) kalvo::write_u8(rdram, entry(e).block + i, static_cast<uint8_t>(seed + i * 7));
    }
    bool intact(uint32_t e, uint8_t seed) {
        for (uint32_t i = 0; i < entry(e).size; ++i)
            if (kalvo::read_u8(rdram, entry(e).block + i) != static_cast<uint8_t>(seed + i * 7)) return false;
        return true;
    }
    std::vector<uint32_t> blocks() {
        std::vector<uint32_t> out;
        for (uint32_t e : block_list()) out.push_back(entry(e).block);
        return out;
    }
};

// A frame counts each entry it marks once, in its own slot's bit; outside a
// frame nothing is marked.
TEST_F(FrameTest, MarkingOneEntryTwiceCountsOnce) {
    const uint32_t e = alloc(32), f = alloc(32);
    for (uint32_t s : {0u, 1u}) {
        SCOPED_TRACE(s);
        frame(s, {e, e, f, e});
        EXPECT_EQ(uses(s), 2u);
        EXPECT_NE(entry(e).flags & (s == 0 ? rf::slot0 : rf::slot1), 0u);
        EXPECT_EQ(kalvo::read_s32(rdram, rs::current_slot), -1);
    }
    EXPECT_EQ(entry(e).flags & (rf::slot0 | rf::slot1), rf::slot0 | rf::slot1);
    const uint32_t g = alloc(32);
    main_call(game::res_mark_frame_use, {0, g});
    EXPECT_EQ(entry(g).flags & (rf::slot0 | rf::slot1), 0u);
    EXPECT_EQ(uses(0) + uses(1), 4u);
}

// An entry freed while a frame in flight uses it keeps its block and bytes
// until that slot's done message (another slot's does not count); it is then
// evicted like any cached entry.
TEST_F(FrameTest, AnEntryFreedWhileMarkedLivesUntilItsSlotIsDone) {
    for (uint32_t s : {0u, 1u}) {
        SCOPED_TRACE(s);
        const uint32_t e = alloc(64, rf::kept);
        fill(e, 0x31);
        frame(s, {e});
        main_call(game::heap_free, {0, e});
        EXPECT_EQ(entry(e).refs, 0);
        EXPECT_EQ(entry(e).flags & (rf::kept | rf::referenced), 0u);
        EXPECT_NE(entry(e).flags & rf::live, 0u) << "freed while its frame may draw it";
        EXPECT_TRUE(intact(e, 0x31));
        EXPECT_FALSE(evictable_now(e));
        post_slot_done(1 - s);
        EXPECT_FALSE(evictable_now(e)) << "the other slot's message released it";
        post_slot_done(s);
        EXPECT_EQ(uses(s), 0u);
        EXPECT_EQ(entry(e).flags & (rf::slot0 | rf::slot1), 0u);
        EXPECT_TRUE(evictable_now(e));
    }
}

// A purge while a frame is being built withdraws that frame's protection: its
// marks go, what nobody else holds is evicted, and the frame end reports 0 so
// that the frame is not drawn.
TEST_F(FrameTest, APurgeDuringAFrameMakesItsEndReportZero) {
    const uint32_t cached = alloc(64), held = alloc(64);
    release(cached);
    uint32_t submitted = 1;
    on_main([&](uint8_t* rdram, kalvo_context* ctx) {
        run(game::res_frame_begin, rdram, ctx, {0, 1});
        run(game::res_mark_frame_use, rdram, ctx, {0, cached});
        run(game::res_mark_frame_use, rdram, ctx, {0, held});
        run(game::res_purge, rdram, ctx, {});
        submitted = run(game::res_frame_end, rdram, ctx, {});
    });
    EXPECT_EQ(submitted, 0u);
    EXPECT_EQ(entry(cached).flags, 0u) << "the purge kept an entry only the withdrawn frame held";
    EXPECT_EQ(entry(held).refs, 1);
    EXPECT_EQ(entry(held).flags & rf::slot1, 0u);
    EXPECT_EQ(uses(1), 0u);
    EXPECT_EQ(read_u32(rdram, rs::slot_active + 4), 0u);
}

struct InFlight {
    std::vector<uint32_t> slots;  // frames in flight, in the order their done messages come
};
void PrintTo(const InFlight& f, std::ostream* os) {
    *os << "slots";
    for (uint32_t s : f.slots) *os << " " << s;
}

class PurgeWaitTest : public FrameTest, public ::testing::WithParamInterface<InFlight> {};

// A purge waits (without the heap lock) for every frame in flight, until the
// loader has the done message of each slot; then it evicts what the frames used.
TEST_P(PurgeWaitTest, APurgeWaitsForTheFramesInFlight) {
    const std::vector<uint32_t>& slots = GetParam().slots;
    std::vector<uint32_t> used;
    for (uint32_t s : slots) {
        used.push_back(alloc(64));
        release(used.back());
        frame(s, {used.back()});
    }
    start_on_main([](uint8_t* rdram, kalvo_context* ctx) { run(game::res_purge, rdram, ctx, {}); });
    ASSERT_TRUE(settle());
    for (uint32_t s : slots) EXPECT_EQ(waiting(s), 1u) << s;
    EXPECT_FALSE(job_done());
    // Meanwhile the cache works for others.
    EXPECT_EQ(read_u32(rdram, rs::heap_lock + game::kernel::counting_lock::count), 0u) << "waiting with the lock";
    if (slots.size() == 1) {
        post_slot_done(1 - slots[0]);
        EXPECT_FALSE(job_done()) << "the other slot's message ended the wait";
    }
    for (size_t i = 0; i < slots.size(); ++i) {
        EXPECT_FALSE(job_done());
        EXPECT_NE(entry(used[i]).flags, 0u);
        post_slot_done(slots[i]);
        EXPECT_EQ(waiting(slots[i]), 0u);
    }
    EXPECT_TRUE(job_done());
    for (uint32_t e : used) EXPECT_EQ(entry(e).flags, 0u);
    EXPECT_EQ(live_entries(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Slots, PurgeWaitTest,
                         ::testing::Values(InFlight{{0}}, InFlight{{1}}, InFlight{{0, 1}}, InFlight{{1, 0}}));

// ---- compaction --------------------------------------------------------------------------------------------

constexpr uint32_t total_for(uint32_t size) { return (size + 47) & ~15u; }

// With a gap below two movable blocks, one call moves the first down into it
// and stops; the next moves the second; without a gap a call changes nothing.
TEST_F(FrameTest, OneCompactionStepMovesOneBlockDown) {
    const uint32_t gap = alloc(256), m1 = alloc(100), m2 = alloc(100);
    const uint32_t gap_block = entry(gap).block, old2 = entry(m2).block;
    release(m1);
    release(m2);
    fill(m1, 1);
    fill(m2, 2);
    main_call(game::heap_free, {0, gap});

    call(game::res_compact, {0});
    EXPECT_EQ(entry(m1).block, gap_block);
    EXPECT_EQ(entry(m2).block, old2) << "a second block moved in the same step";
    EXPECT_EQ(read_u32(rdram, rs::compact_cursor), m2);
    call(game::res_compact, {0});
    EXPECT_EQ(entry(m2).block, gap_block + total_for(100));
    EXPECT_EQ(read_u32(rdram, rs::compact_cursor), 0u);
    const std::vector<uint32_t> settled = blocks();
    call(game::res_compact, {0});
    EXPECT_EQ(blocks(), settled);
    EXPECT_TRUE(intact(m1, 1));
    EXPECT_TRUE(intact(m2, 2));
    EXPECT_TRUE(std::is_sorted(settled.begin(), settled.end()));
}

// A full compaction moves every block it may down, keeping each block's bytes
// and the block list in address order; pinned, referenced and frame-held
// blocks stay where they are.
TEST_F(FrameTest, FullCompactionLeavesPinnedReferencedAndFrameHeldBlocks) {
    const uint32_t g1 = alloc(200), pinned = alloc(64, rf::pinned), g2 = alloc(200), referenced = alloc(64);
    const uint32_t g3 = alloc(300), marked = alloc(64), moved = alloc(64), kept = alloc(64, rf::kept);
    const uint32_t g1_block = entry(g1).block;
    for (uint32_t e : {pinned, marked, moved, kept}) release(e);
    frame(0, {marked});
    const uint32_t all[] = {pinned, referenced, marked, moved, kept};
    std::vector<uint32_t> before;
    for (uint32_t i = 0; i < 5; ++i) {
        fill(all[i], static_cast<uint8_t>(i * 40));
        before.push_back(entry(all[i]).block);
    }
    for (uint32_t g : {g1, g2, g3}) main_call(game::heap_free, {0, g});

    call(game::res_compact, {1});
    EXPECT_EQ(entry(pinned).block, before[0]);
    EXPECT_EQ(entry(referenced).block, before[1]);
    EXPECT_EQ(entry(marked).block, before[2]);
    EXPECT_EQ(entry(moved).block, g1_block);
    EXPECT_EQ(entry(kept).block, g1_block + total_for(64));
    for (uint32_t i = 0; i < 5; ++i) EXPECT_TRUE(intact(all[i], static_cast<uint8_t>(i * 40))) << i;
    const std::vector<uint32_t> now = blocks();
    EXPECT_TRUE(std::is_sorted(now.begin(), now.end()));
    EXPECT_EQ(now.size(), 5u);
    for (uint32_t e : block_list()) EXPECT_NE(entry(e).flags & rf::on_block_list, 0u);
}

// Each frame tick moves at most ten blocks: twelve above a gap need two ticks.
TEST_F(FrameTest, AFrameTickCompactsTenBlocks) {
    const uint32_t gap = alloc(0x1000);
    std::vector<uint32_t> movable;
    for (int i = 0; i < 12; ++i) {
        movable.push_back(alloc(48));
        release(movable.back());
    }
    std::vector<uint32_t> before;
    for (uint32_t e : movable) before.push_back(entry(e).block);
    main_call(game::heap_free, {0, gap});
    main_call(game::res_frame_tick, {});
    int moved = 0;
    for (size_t i = 0; i < movable.size(); ++i) moved += entry(movable[i]).block < before[i];
    EXPECT_EQ(moved, 10);
    main_call(game::res_frame_tick, {});
    for (size_t i = 0; i < movable.size(); ++i) EXPECT_LT(entry(movable[i]).block, before[i]) << i;
}

// A purge evicts everything nobody holds and compacts fully: the kept entries
// end up packed from the bottom of the free heap with their bytes.
TEST_F(FrameTest, APurgeEvictsAndCompactsFully) {
    const uint32_t first_free = read_u32(rdram, rs::hash_nodes) + 0x10000 + 32;
    std::vector<uint32_t> kept;
    for (int i = 0; i < 4; ++i) {
        release(alloc(100 + 50 * i));
        kept.push_back(alloc(80, rf::kept));
        release(kept.back());
        fill(kept.back(), static_cast<uint8_t>(9 * i));
    }
    main_call(game::res_purge, {});
    EXPECT_EQ(live_entries(), 4u);
    uint32_t at = first_free;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(entry(kept[i]).block, at) << i;
        EXPECT_TRUE(intact(kept[i], static_cast<uint8_t>(9 * i))) << i;
        at += total_for(80);
    }
}

// ---- heap map -------------------------------------------------------------------------------------------------

struct Rect {
    uint32_t rgba;
    int x0, y0, x1, y1;
    bool operator==(const Rect&) const = default;
};
void PrintTo(const Rect& r, std::ostream* os) {
    *os << std::hex << r.rgba << std::dec << " (" << r.x0 << "," << r.y0 << ")-(" << r.x1 << "," << r.y1 << ")";
}

// The map: a frame, the memory below the heap, one bar per block coloured by
// its entry's state with a mark beside old entries nobody holds, and the
// referenced blocks drawn last, on top.
TEST_F(FrameTest, HeapMapDrawsOneBarPerBlockByState) {
    const uint32_t referenced = alloc(0x2000);
    const uint32_t framed = alloc(0x800);
    const uint32_t old = alloc(0x400), young = alloc(0x400);
    for (uint32_t e : {framed, old, young}) release(e);
    frame(0, {framed});
    const uint32_t pinned = main_call(game::res_alloc_entry, {0, 0x80500000, 0x1000});
    write_u32(rdram, rs::clock, 20);
    for (uint32_t e : {referenced, framed, young}) write_u32(rdram, e + re::stamp, 20);
    write_u32(rdram, old + re::stamp, 3);
    const uint32_t list = 0x80A40000;
    write_u32(rdram, game::rendering_data::gfx_dl_ptr, list);
    main_call(game::res_heap_map_draw, {0, 10, 20, 110, 220});

    const uint32_t end = read_u32(rdram, game::rendering_data::gfx_dl_ptr);
    ASSERT_GT(end, list);
    EXPECT_EQ(read_u32(rdram, list), 0xE7000000u);
    EXPECT_EQ(read_u32(rdram, list + 8), 0xE3000A01u);
    std::vector<Rect> rects;
    uint32_t colour = 0;
    for (uint32_t at = list; at < end; at += 8) {
        const uint32_t w0 = read_u32(rdram, at), w1 = read_u32(rdram, at + 4);
        if (w0 >> 24 == 0xFA) colour = w1;
        if (w0 >> 24 == 0xF6)
            rects.push_back({colour, static_cast<int>((w1 >> 14) & 0x3FF), static_cast<int>((w1 >> 2) & 0x3FF),
                             static_cast<int>((w0 >> 14) & 0x3FF), static_cast<int>((w0 >> 2) & 0x3FF)});
    }
    ASSERT_EQ(rects.size(), 11u);
    const Rect frame_and_band[] = {{0xFFFFFFFF, 10, 20, 110, 20}, {0xFFFFFFFF, 10, 220, 110, 220},
                                   {0xFFFFFFFF, 10, 20, 10, 220}, {0xFFFFFFFF, 110, 20, 110, 220},
                                   {0x505050FF, 11, 21, 109, 49}};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rects[i], frame_and_band[i]) << i;
    // In block order: frame-held, old (with its mark), young, pinned; then the referenced one.
    const uint32_t colours[] = {0xF0D020FF, 0xA08060FF, 0xFF2020C0, 0xA08060FF, 0x3070FFFF, 0x30D040FF};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(rects[5 + i].rgba, colours[i]) << i;
    EXPECT_EQ(rects[9], (Rect{0x3070FFFF, 14, 153, 109, 153})) << "the pinned block at 0x80500000";
    EXPECT_EQ(rects[7].x1 - rects[7].x0, 2) << "the mark sits left of the bars";
    for (const Rect& r : rects) {
        EXPECT_LE(r.y0, r.y1);
        EXPECT_GE(r.y0, 20);
        EXPECT_LE(r.y1, 220);
    }
    EXPECT_NE(pinned, 0u);
}

}  // namespace
}  // namespace kernel_test
