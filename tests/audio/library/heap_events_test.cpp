// The library's bump heap, its lists and its time-ordered event queues.
#include <gtest/gtest.h>

#include "audio/library/library.h"
#include "audio/library/library_kit.h"

namespace fh_test {
namespace {

// Drives the bump heap through its control record, whose words are the base at +0, the current
// address at +4, the length at +8 and a count at +0xC.
class HeapTest : public LibraryTest {
protected:
    // The bytes asked for are count times size; the heap record goes in as the third argument, and
    // v0 is the address handed out, or 0 when the request does not fit.
    uint32_t alloc(uint32_t count, uint32_t size) { return call(game::alHeapDBAlloc, {0, 0, heap, count, size}).v0; }
    uint32_t current() const { return kalvo::read_u32(rdram, heap + 4); }
};

TEST_F(HeapTest, RequestsRoundUpToSixteenAndAnExactFitSucceeds) {
    constexpr uint32_t base = 0x80400000;
    call(game::audlib_heap_init, {heap, base, 0x100});
    // 3 x 5 is 15 bytes, rounded up to 16, so the next request starts at base + 0x10.
    EXPECT_EQ(alloc(3, 5), base);
    EXPECT_EQ(current(), base + 0x10);
    EXPECT_EQ(alloc(1, 0xF0), base + 0x10);  // ends exactly at base + length
    EXPECT_EQ(current(), base + 0x100);
    EXPECT_EQ(alloc(1, 1), 0u);
    EXPECT_EQ(current(), base + 0x100) << "a failed request leaves the heap as it was";
    // Zero rounds to zero, so this request fits even in a full heap, and its non-zero result does
    // not mean there is room left.
    EXPECT_EQ(alloc(0, 4), base + 0x100) << "zero bytes hand out the current address";
}

TEST_F(HeapTest, AMisalignedAreaMovesTheBaseUpButKeepsTheLength) {
    constexpr uint32_t s = 0x80400000;
    struct Row {
        uint32_t start, base;
    };
    for (const Row r : {Row{s + 4, s + 0x10}, Row{s, s}, Row{s + 0xF, s + 0x10}}) {
        SCOPED_TRACE(r.start);
        // A stale value planted here shows that the set-up itself clears the word at +0xC.
        kalvo::write_u32(rdram, heap + 0xC, 77);
        call(game::audlib_heap_init, {heap, r.start, 0x40});
        EXPECT_EQ(kalvo::read_u32(rdram, heap), r.base);
        EXPECT_EQ(current(), r.base);
        EXPECT_EQ(kalvo::read_u32(rdram, heap + 8), 0x40u);
        EXPECT_EQ(kalvo::read_u32(rdram, heap + 0xC), 0u);
        // For a start of s + 4 the base is s + 0x10 and the end s + 0x50, not s + 0x44.
        EXPECT_EQ(alloc(1, 0x40), r.base);  // the end is base + 0x40
        EXPECT_EQ(alloc(1, 1), 0u);
    }
}

TEST_F(HeapTest, LinksAfterOneHeadBuildTheListInReverseAndUnlinkKeepsTheNodesWords) {
    const uint32_t head = place(8), a = place(8), b = place(8), c = place(8);
    // A node has its next link at +0 and its previous link at +4. Each node goes directly behind
    // the head, pushing the earlier ones back, hence c, b, a.
    for (uint32_t n : {a, b, c}) call(game::alLink, {n, head});
    EXPECT_EQ(list_members(head), (std::vector<uint32_t>{c, b, a}));
    EXPECT_EQ(kalvo::read_u32(rdram, c + 4), head);
    EXPECT_EQ(kalvo::read_u32(rdram, a + 4), b);
    call(game::alUnlink, {b});
    EXPECT_EQ(list_members(head), (std::vector<uint32_t>{c, a}));
    EXPECT_EQ(kalvo::read_u32(rdram, a + 4), c);
    EXPECT_EQ(kalvo::read_u32(rdram, b), a) << "the unlinked node keeps its links";
    EXPECT_EQ(kalvo::read_u32(rdram, b + 4), c);
}

TEST_F(HeapTest, CopyGoesByteByByteAndCopiesNothingForCountsBelowOne) {
    const uint32_t from = place(16), to = place(16);
    write_bytes(from, {1, 2, 3, 4, 5, 6, 7});
    for (int32_t count : {0, -5}) {
        // The target is to + 1, so even a single byte copied by mistake would show in the word
        // read at to.
        call(game::audlib_copy, {from, to + 1, static_cast<uint32_t>(count)});
        EXPECT_EQ(kalvo::read_u32(rdram, to), 0u) << count;
    }
    call(game::audlib_copy, {from + 1, to + 3, 5});  // odd addresses on both sides
    std::vector<uint8_t> got;
    for (uint32_t i = 0; i < 9; ++i) got.push_back(kalvo::read_u8(rdram, to + i));
    EXPECT_EQ(got, (std::vector<uint8_t>{0, 0, 0, 2, 3, 4, 5, 6, 0}));
}

// Event queues: each event's message word +4 tells the events apart.
class EventQueueTest : public LibraryTest {
protected:
    // The queue record holds the head of the free list at +0 and the head of the pending list at
    // +8. There is room for eight items of 28 bytes, so init takes counts up to 8.
    uint32_t queue = 0, items = 0;
    void init(int32_t count) {
        queue = place(20);
        items = place(28 * 8);
        call(game::evtq_init, {queue, items, static_cast<uint32_t>(count)});
    }
    void post(int16_t kind, uint32_t tag, int32_t delay) {
        const uint32_t ev = place(16);
        at(ev).s16(kind).skip(2).u32(tag).u32(0).u32(0);
        call(game::evtq_post, {queue, ev, static_cast<uint32_t>(delay)});
    }
    struct Queued {
        int16_t kind;
        uint32_t tag;
        int32_t delta;
        bool operator==(const Queued&) const = default;
    };
    // An item starts with its two links, then the delta at +8 and the event at +12, which puts the
    // kind at +12 and the tag at +16.
    std::vector<Queued> queued() const {
        std::vector<Queued> q;
        for (uint32_t item : list_members(queue + 8))
            q.push_back({kalvo::read_s16(rdram, item + 12), kalvo::read_u32(rdram, item + 16),
                         kalvo::read_s32(rdram, item + 8)});
        return q;
    }
};

TEST_F(EventQueueTest, PostsGoInTimeOrderAfterThoseDueAtTheSameTime) {
    init(8);
    post(1, 0xA, 100);
    post(1, 0xB, 50);
    post(1, 0xC, 100);
    // Each delta counts from the event before it: A is due at 50 + 50 = 100, and C, posted later
    // for the same time, follows A with 0.
    EXPECT_EQ(queued(), (std::vector<Queued>{{1, 0xB, 50}, {1, 0xA, 50}, {1, 0xC, 0}}));
    post(2, 0xD, 0x7FFFFFFF);  // at the end, delta 0
    post(3, 0xE, 0);
    EXPECT_EQ(queued(), (std::vector<Queued>{{3, 0xE, 0}, {1, 0xB, 50}, {1, 0xA, 50}, {1, 0xC, 0}, {2, 0xD, 0}}));
}

TEST_F(EventQueueTest, TakingHandsOutDeltasThenKindMinusOneWhenEmpty) {
    init(4);
    post(5, 0x11, 30);
    post(6, 0x22, 70);
    const uint32_t out = place(16);
    struct Row {
        int16_t kind;
        uint32_t tag;
        int32_t delta;
    };
    // The second delta is 70 - 30 = 40. All rows share one out record, which is why the tag 0x22
    // is still there after the empty read.
    for (const Row r : {Row{5, 0x11, 30}, Row{6, 0x22, 40}, Row{-1, 0x22, 0}}) {
        SCOPED_TRACE(r.kind);
        EXPECT_EQ(static_cast<int32_t>(call(game::evtq_next_event, {queue, out}).v0), r.delta);
        EXPECT_EQ(kalvo::read_s16(rdram, out), r.kind);
        EXPECT_EQ(kalvo::read_u32(rdram, out + 4), r.tag) << "an empty queue writes the kind only";
    }
    EXPECT_EQ(list_members(queue).size(), 4u) << "taken items are free again";
}

TEST_F(EventQueueTest, FlushingAKindHandsItsDeltaToTheNextEvent) {
    init(8);
    // The four posts are stored with deltas 10, 5, 7 and 0. Removing tag 2 adds its 5 to the 7 of
    // tag 3, giving 12, so tag 3 is still due at 22.
    post(0, 1, 10);
    post(21, 2, 15);
    post(6, 3, 22);
    post(21, 4, 22);  // last: nothing after it takes its delta
    call(game::evtq_flush_kind, {queue, 21});
    EXPECT_EQ(queued(), (std::vector<Queued>{{0, 1, 10}, {6, 3, 12}}));
    EXPECT_EQ(list_members(queue).size(), 6u);
    call(game::evtq_flush, {queue});
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(list_members(queue).size(), 8u);
}

TEST_F(EventQueueTest, AQueueOfThreeItemsTakesThreePostsAndDropsTheFourth) {
    init(3);
    EXPECT_EQ(list_members(queue), (std::vector<uint32_t>{items + 56, items + 28, items}))
        << "the free list starts with the last item";
    for (uint32_t tag = 1; tag <= 4; ++tag) post(1, tag, static_cast<int32_t>(10 * tag));
    EXPECT_EQ(queued(), (std::vector<Queued>{{1, 1, 10}, {1, 2, 10}, {1, 3, 10}}));
    // With no items the free list is empty from the start, so the post finds nothing to take and
    // is dropped.
    init(0);
    post(1, 9, 5);
    EXPECT_TRUE(queued().empty());
}

}  // namespace
}  // namespace fh_test
