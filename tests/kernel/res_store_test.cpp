// The resource cache's store on the real heap and threads: its set-up, the hash
// table, eviction, block allocation, references, and calls that find no room.
#include <gtest/gtest.h>

#include <algorithm>

#include "cache_fixture.h"
#include "kalvo/pi.h"

namespace kernel_test {
namespace {

using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_u32;
namespace rs = game::kernel::res;
namespace re = game::kernel::res_entry;
namespace rr = game::kernel::res_record;
namespace rf = game::kernel::res_flag;
namespace hn = game::kernel::res_hash_node;
namespace lh = game::kernel::list_header;
namespace hb = game::kernel::heap_block;

// ---- set-up ------------------------------------------------------------------------------------

struct SetUpRow {
    uint32_t memory_word, capacity, buckets;
};

class CacheSetUpTest : public CacheTest, public ::testing::WithParamInterface<SetUpRow> {
protected:
    uint32_t boot_memory_size() const override { return GetParam().memory_word; }
};

TEST_P(CacheSetUpTest, TablesListsSlotsAndLoaderThread) {
    const SetUpRow row = GetParam();
    EXPECT_EQ(read_u32(rdram, rs::capacity), row.capacity);
    EXPECT_EQ(read_u32(rdram, rs::hash_buckets), row.buckets);
    EXPECT_EQ(read_u32(rdram, rs::hash_node_count), 2 * row.buckets);
    EXPECT_EQ(read_u32(rdram, rs::bucket_mask), 2 * row.buckets - 2);
    EXPECT_EQ(read_u32(rdram, rs::probe_mask), 2 * row.buckets - 1);

    // Tables low in the heap, in order, each in its own block.
    const uint32_t entries = read_u32(rdram, rs::entries), stack = read_u32(rdram, rs::free_stack);
    const uint32_t records = read_u32(rdram, rs::records), nodes = read_u32(rdram, rs::hash_nodes);
    EXPECT_EQ(entries, game::kernel::heap_start + 2 * hb::header_size);
    EXPECT_GE(stack, entries + row.capacity * re::bytes);
    EXPECT_GE(records, stack + row.capacity * 4);
    EXPECT_GE(nodes, records + row.capacity * rr::bytes);
    for (uint32_t i : {0u, 1u, 2 * row.buckets - 1}) {
        const uint32_t n = nodes + hn::bytes * i;
        SCOPED_TRACE(i);
        EXPECT_EQ(read_u32(rdram, n + hn::index), i);
        EXPECT_EQ(read_u32(rdram, n + hn::record), 0u);
        EXPECT_EQ(read_u32(rdram, n + hn::next), 0u);
    }

    EXPECT_EQ(free_entries(), row.capacity);
    EXPECT_EQ(read_u32(rdram, stack + 4 * (row.capacity - 1)), entries + re::bytes * (row.capacity - 1));
    EXPECT_EQ(free_records(), row.capacity);
    EXPECT_EQ(read_u32(rdram, rs::free_records + lh::head), records);
    EXPECT_EQ(read_u32(rdram, rs::free_records + lh::tail), records + rr::bytes * (row.capacity - 1));
    for (uint32_t list : {rs::idle_records, rs::pending_records, rs::lru_list, rs::block_list})
        EXPECT_EQ(read_u32(rdram, list + lh::count), 0u) << std::hex << list;
    struct Word {
        uint32_t address, value;
    };
    for (Word w : {Word{rs::slot_active, 1}, {rs::slot_active + 4, 1}, {rs::current_slot, 0xFFFFFFFF},
                   {rs::slot_uses, 0}, {rs::slot_uses + 4, 0}, {rs::slot_wait, 0}, {rs::slot_wait + 4, 0},
                   {rs::compact_cursor, 0}, {rs::load_tag, 0}, {rs::clock, 0}})
        EXPECT_EQ(read_u32(rdram, w.address), w.value) << std::hex << w.address;
    EXPECT_EQ(read_u32(rdram, rs::loader_queue + 0x10), 64u) << "loader queue capacity";
    EXPECT_EQ(read_u32(rdram, rs::slot_wait_queue + 0x10), 1u) << "slot wait queue capacity";

    EXPECT_EQ(read_s32(rdram, rs::loader_thread + 0x14), 5) << "thread id";
    EXPECT_EQ(read_s32(rdram, rs::loader_thread + 0x04), loader_priority);

    // The first entry handed out is the last of the array.
    EXPECT_EQ(alloc(16), entries + re::bytes * (row.capacity - 1));
}

INSTANTIATE_TEST_SUITE_P(MemorySizes, CacheSetUpTest,
                         ::testing::Values(SetUpRow{0x400000, 800, 1024}, SetUpRow{0x400001, 1600, 2048},
                                           SetUpRow{0x800000, 1600, 2048}));

// ---- hash table ---------------------------------------------------------------------------------

uint32_t bucket_index(uint32_t id, uint32_t mask) { return ((id >> 1) ^ (id >> 9) ^ (id >> 17) ^ (id << 5)) & mask; }

// Cartridge addresses that fall into the given bucket.
std::vector<uint32_t> ids_in_bucket(uint32_t bucket, uint32_t mask, size_t n) {
    std::vector<uint32_t> ids;
    for (uint32_t id = cart; ids.size() < n; id += 2)
        if (bucket_index(id, mask) == bucket) ids.push_back(id);
    return ids;
}

class HashTest : public CacheTest {
protected:
    uint32_t node(uint32_t i) const { return read_u32(rdram, rs::hash_nodes) + hn::bytes * i; }
    uint32_t field(uint32_t i, uint32_t f) const { return read_u32(rdram, node(i) + f); }
    void insert(uint32_t id, uint32_t record) { call(game::res_hash_insert, {id, record}); }
    void remove(uint32_t id) { call(game::res_hash_remove, {id}); }
    uint32_t mask() const { return read_u32(rdram, rs::bucket_mask); }
};

// Three ids of one bucket: the second and third go to odd nodes beside the
// chain's last node; removing the first (which has a successor) pulls the
// second into the bucket and keeps every other id found; removing the last
// cuts the chain.
TEST_F(HashTest, IdsOfOneBucketChainThroughOddNodes) {
    const uint32_t b = 0x2A6;
    const std::vector<uint32_t> ids = ids_in_bucket(b, mask(), 3);
    const uint32_t ra = 0x80A10000, rb = 0x80A10100, rc = 0x80A10200;
    insert(ids[0], ra);
    insert(ids[1], rb);
    insert(ids[2], rc);
    EXPECT_EQ(field(b, hn::record), ra);
    EXPECT_EQ(field(b, hn::next), node(b + 1));
    EXPECT_EQ(field(b + 1, hn::record), rb);
    EXPECT_EQ(field(b + 1, hn::next), node(b + 3)) << "the probe starts beside the chain's last node";
    EXPECT_EQ(field(b + 3, hn::record), rc);
    EXPECT_EQ(field(b + 2, hn::record), 0u) << "an even node took an overflow";
    EXPECT_EQ(lookup(ids[0]), ra);
    EXPECT_EQ(lookup(ids[1]), rb);
    EXPECT_EQ(lookup(ids[2]), rc);
    insert(ids[1], 0x80A10300);
    EXPECT_EQ(lookup(ids[1]), 0x80A10300u) << "a mapped id gets the new record in place";
    EXPECT_EQ(field(b + 5, hn::record), 0u);

    remove(ids[0]);
    EXPECT_EQ(lookup(ids[0]), 0u);
    EXPECT_EQ(lookup(ids[1]), 0x80A10300u);
    EXPECT_EQ(lookup(ids[2]), rc);
    EXPECT_EQ(field(b, hn::id), ids[1]) << "the successor moves into the bucket";
    EXPECT_EQ(field(b, hn::index), b) << "a node keeps its own index";
    EXPECT_EQ(field(b + 1, hn::record), 0u);
    EXPECT_EQ(field(b + 1, hn::next), 0u);

    remove(ids[2]);
    EXPECT_EQ(lookup(ids[2]), 0u);
    EXPECT_EQ(lookup(ids[1]), 0x80A10300u);
    EXPECT_EQ(field(b, hn::next), 0u) << "the chain still reaches a freed node";
    remove(ids[2]);
    EXPECT_EQ(lookup(ids[1]), 0x80A10300u) << "removing an absent id changed the chain";
}

// In the last bucket the overflow beside it is the last node; the next probe
// wraps to node 1.
TEST_F(HashTest, TheProbeWrapsPastTheLastNode) {
    const uint32_t last = mask();
    const std::vector<uint32_t> ids = ids_in_bucket(last, mask(), 3);
    for (uint32_t i = 0; i < 3; ++i) insert(ids[i], 0x80A20000 + 0x10 * i);
    EXPECT_EQ(field(last + 1, hn::id), ids[1]);
    EXPECT_EQ(field(1, hn::id), ids[2]);
    EXPECT_EQ(field(last + 1, hn::next), node(1));
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(lookup(ids[i]), 0x80A20000 + 0x10 * i) << i;
}

// ---- eviction ------------------------------------------------------------------------------------

class EvictionTest : public CacheTest {
protected:
    // Four released entries, A allocated first: the LRU list runs D, C, B, A.
    void SetUp() override {
        CacheTest::SetUp();
        for (uint32_t& e : m_e) {
            e = alloc(64);
            release(e);
        }
        write_u32(rdram, rs::clock, 100);
    }
    void age(uint32_t e, uint32_t frames) { write_u32(rdram, e + re::stamp, 100 - frames); }
    // res_evict_one; returns which of A to D went (-1: none) and checks that at most one did.
    int evict(bool strict) {
        const uint32_t before = free_entries();
        bool live[4];
        for (int i = 0; i < 4; ++i) live[i] = entry(m_e[i]).flags != 0;
        const uint32_t r = call(game::res_evict_one, {0, 2, strict ? 1u : 0u}).v0;
        int gone = -1;
        for (int i = 0; i < 4; ++i)
            if (live[i] && entry(m_e[i]).flags == 0) gone = i;
        EXPECT_EQ(free_entries(), before + (gone >= 0 ? 1 : 0));
        EXPECT_EQ(r != 0, gone >= 0) << "result " << r;
        return gone;
    }
    uint32_t m_e[4] = {};
};

enum { A, B, C, D };

struct EvictRow {
    const char* name;
    uint32_t ages[4];
    bool strict;
    int gone;
};
void PrintTo(const EvictRow& row, std::ostream* os) { *os << row.name; }

class EvictionOrderTest : public EvictionTest, public ::testing::WithParamInterface<EvictRow> {};

// The first entry nobody holds from the tail, if young, only becomes the
// candidate: an older one nearer the head goes first; a strict call takes the
// candidate never, a non-strict one when nothing is old enough.
TEST_P(EvictionOrderTest, OldEntriesGoBeforeTheYoungTail) {
    const EvictRow& row = GetParam();
    for (int i = 0; i < 4; ++i) age(m_e[i], row.ages[i]);
    EXPECT_EQ(evict(row.strict), row.gone);
}

INSTANTIATE_TEST_SUITE_P(Ages, EvictionOrderTest,
                         ::testing::Values(EvictRow{"tail of age 2, B of age 7", {2, 7, 1, 1}, true, B},
                                           EvictRow{"the same, not strict", {2, 7, 1, 1}, false, B},
                                           EvictRow{"tail of age 5", {5, 9, 1, 1}, true, A},
                                           EvictRow{"all younger than 5, strict", {4, 3, 2, 1}, true, -1},
                                           EvictRow{"all younger than 5, not strict", {4, 3, 2, 1}, false, A},
                                           EvictRow{"the only old entry at the head", {1, 1, 1, 30}, true, D}));

// Referenced, frame-held and kept entries are passed over even when old, by
// strict and non-strict calls alike.
TEST_F(EvictionTest, HeldEntriesAreNeverEvicted) {
    const uint32_t referenced = m_e[A];
    main_call(game::res_addref, {0, referenced});
    main_call(game::res_frame_begin, {0, 0});
    main_call(game::res_mark_frame_use, {0, m_e[B]});
    main_call(game::res_frame_begin, {0, 1});
    main_call(game::res_mark_frame_use, {0, m_e[C]});
    const uint32_t kept = alloc(64, rf::kept);
    release(kept);
    for (uint32_t e : {m_e[A], m_e[B], m_e[C], kept}) write_u32(rdram, e + re::stamp, 0);
    age(m_e[D], 1);
    EXPECT_EQ(evict(true), -1);
    EXPECT_EQ(evict(false), D) << "the only entry nobody holds";
    EXPECT_EQ(evict(false), -1);
    EXPECT_NE(entry(kept).flags, 0u);
    EXPECT_EQ(read_u32(rdram, rs::lru_list + lh::count), 4u);
}

// res_find_evictable names the victim without evicting, and keeps its candidate.
TEST_F(EvictionTest, FindEvictableOnlyLooks) {
    for (int i = 0; i < 4; ++i) age(m_e[i], i == C ? 9 : 1);
    write_u32(rdram, scratch, 0);
    EXPECT_EQ(call(game::res_find_evictable, {0, rs::lru_list, scratch}).v0, m_e[C]);
    EXPECT_EQ(read_u32(rdram, scratch), m_e[A]) << "the young tail is the candidate";
    EXPECT_EQ(free_entries(), 1596u);
    // A candidate already given: the search starts behind it.
    write_u32(rdram, scratch, m_e[C]);
    EXPECT_EQ(call(game::res_find_evictable, {0, rs::lru_list, scratch}).v0, 0u);
}

// ---- block allocation ------------------------------------------------------------------------------

// Flags 0x20 take the block from the top of the heap, 0 from the bottom; the
// entry keeps the flags and one reference.
TEST_F(CacheTest, TopFlagPlacesTheBlockAtTheTopOfTheHeap) {
    const uint32_t top = read_u32(rdram, game::kernel::mem_top);
    const uint32_t high = alloc(100, rf::top), low = alloc(100, 0);
    EXPECT_EQ(entry(high).block, top - 112) << "the block's 112 bytes end at the heap's top";
    EXPECT_EQ(entry(low).block, read_u32(rdram, rs::hash_nodes) + 0x10000 + hb::header_size)
        << "right after the hash table";
    EXPECT_EQ(entry(high).flags, rf::live | rf::on_block_list | rf::referenced | rf::top);
    EXPECT_EQ(entry(high).refs, 1);
    EXPECT_EQ(entry(high).size, 100u);
    EXPECT_EQ(block_list(), (std::vector<uint32_t>{low, high}));
}

// A fixed block is taken only where it lies wholly inside one free area; a
// refusal leaves the free-entry count as it was.
TEST_F(CacheTest, AllocEntryOnlyInsideOneFreeArea) {
    const uint32_t top = read_u32(rdram, game::kernel::mem_top);
    const uint32_t used = alloc(0x1000);
    const uint32_t used_block = entry(used).block;
    struct Row {
        const char* name;
        uint32_t address, size;
        bool placed;
    };
    const Row rows[] = {
        {"inside a used block", used_block + 0x100, 0x40, false},
        {"overlapping the used block's end", used_block + 0xFF0, 0x40, false},
        {"past the heap's top", top - 0x20, 0x40, false},
        {"below the heap", 0x80100000, 0x40, false},
        {"free, well inside", 0x80500000, 0x2000, true},
        {"free, ending 16 bytes past the heap's top", top - 0x1000 + 48, 0x1000 - 32, false},
        {"free, ending at the heap's top", top - 0x1000 + 32, 0x1000 - 32, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const uint32_t before = free_entries();
        const uint32_t e = main_call(game::res_alloc_entry, {0, row.address, row.size});
        if (!row.placed) {
            EXPECT_EQ(e, 0u);
            EXPECT_EQ(free_entries(), before);
            continue;
        }
        ASSERT_NE(e, 0u);
        EXPECT_EQ(free_entries(), before - 1);
        EXPECT_EQ(entry(e).block, row.address);
        EXPECT_EQ(entry(e).refs, 0);
        EXPECT_EQ(entry(e).flags, rf::live | rf::on_block_list | rf::pinned | rf::kept);
    }
    std::vector<uint32_t> blocks;
    for (uint32_t e : block_list()) blocks.push_back(entry(e).block);
    EXPECT_TRUE(std::is_sorted(blocks.begin(), blocks.end()));
    EXPECT_EQ(blocks.size(), 3u);
}

// ---- references -----------------------------------------------------------------------------------

// The last release keeps the entry live and cached with its block; addref
// marks it used now; a drop through a slot frees it; a pair releases both.
TEST_F(CacheTest, ReferencesSlotsAndPairs) {
    const uint32_t e = alloc(32);
    write_u32(rdram, rs::clock, 9);
    main_call(game::res_addref, {0, e});
    EXPECT_EQ(entry(e).refs, 2);
    EXPECT_EQ(entry(e).stamp, 9u) << "addref marks the entry used";
    release(e);
    write_u32(rdram, rs::clock, 12);
    release(e);
    EXPECT_EQ(entry(e).refs, 0);
    EXPECT_EQ(entry(e).flags & rf::referenced, 0u);
    EXPECT_EQ(main_call(game::res_is_referenced, {e}), 0u);
    EXPECT_NE(entry(e).flags & rf::live, 0u) << "released to 0 but freed";
    EXPECT_NE(entry(e).block, 0u);
    EXPECT_EQ(entry(e).stamp, 9u) << "a release does not count as a use";

    const uint32_t a = alloc(32), b = alloc(32), n = alloc(48);
    main_call(game::res_addref, {0, a});
    write_u32(rdram, scratch, a);
    write_u32(rdram, scratch + 4, b);
    main_call(game::res_slot_pair_set, {0, scratch, n});
    EXPECT_EQ(read_u32(rdram, scratch), n);
    EXPECT_EQ(read_u32(rdram, scratch + 4), b) << "the second word keeps its value";
    EXPECT_EQ(entry(a).refs, 1);
    EXPECT_EQ(entry(b).refs, 0);
    EXPECT_EQ(main_call(game::res_is_referenced, {a}), rf::referenced);

    const uint32_t live = live_entries();
    write_u32(rdram, scratch + 8, a);
    main_call(game::res_replace, {0, scratch + 8, e});
    EXPECT_EQ(read_u32(rdram, scratch + 8), e);
    EXPECT_EQ(entry(a).flags, 0u) << "the replaced entry was not freed despite its reference";
    EXPECT_EQ(live_entries(), live - 1);
}

// ---- calls that find no room ----------------------------------------------------------------------

struct Snapshot {
    uint32_t free_entries, free_records, live, heap_free, heap_largest;
    size_t transfers;
    bool operator==(const Snapshot&) const = default;
};
void PrintTo(const Snapshot& s, std::ostream* os) {
    *os << "{entries " << s.free_entries << ", records " << s.free_records << ", live " << s.live << ", heap "
        << s.heap_free << "/" << s.heap_largest << ", transfers " << s.transfers << "}";
}

enum class Shortage { heap, entries };

class NoRoomTest : public CacheTest, public ::testing::WithParamInterface<Shortage> {
protected:
    void SetUp() override {
        CacheTest::SetUp();
        if (GetParam() == Shortage::heap) {
            // Held blocks, from large to empty, until not even a header fits.
            for (uint32_t size : {0x100000u, 0x10000u, 0x1000u, 0x100u, 0x10u, 0u})
                on_main([size](uint8_t* rdram, kalvo_context* ctx) {
                    while (run(game::heap_alloc_tagged, rdram, ctx, {0, size, 0, 0}) != 0) {
                    }
                });
            EXPECT_LT(heap_free_bytes().second, 32u);
        } else {
            on_main([](uint8_t* rdram, kalvo_context* ctx) {
                while (run(game::heap_alloc_tagged, rdram, ctx, {0, 16, 0, 0}) != 0) {
                }
            });
            EXPECT_EQ(free_entries(), 0u);
        }
        // A handle for res_alloc_block, with flags that let young entries go.
        write_u32(rdram, scratch + 0x1C, rf::evict_young);
    }
    Snapshot snapshot() {
        auto [total, largest] = heap_free_bytes();
        return {free_entries(), free_records(), live_entries(), total, largest, transfers().size()};
    }
};

// Every allocating call returns 0 and gives back whatever it took: entries,
// records and heap stay as they were, and no transfer starts.
TEST_P(NoRoomTest, EveryAllocatingCallReturnsZeroAndChangesNothing) {
    const uint32_t unpack = 0x00222E28;
    struct Row {
        const char* name;
        kalvo_func fn;
        std::vector<uint32_t> args;
    };
    const Row rows[] = {
        {"heap_alloc_tagged", game::heap_alloc_tagged, {0, 64, 0, 0}},
        {"heap_alloc_tagged, young entries may go", game::heap_alloc_tagged, {0, 64, rf::evict_young, 0}},
        {"heap_alloc_tagged, top", game::heap_alloc_tagged, {0, 64, rf::top, 0}},
        {"res_alloc_block", game::res_alloc_block, {0, scratch, 64}},
        {"res_alloc_block_top", game::res_alloc_block_top, {0, 0, 64}},
        {"res_alloc_entry", game::res_alloc_entry, {0, 0x80700000, 64}},
        {"res_get, synchronous", game::res_get, {0, cart + 0x1000, 64, 0, 0, 0, 0, 1}},
        {"res_get, asynchronous", game::res_get, {0, cart + 0x1000, 64, 0x1B, 0, 0, 0, 0}},
        {"res_get with a handler", game::res_get, {0, cart + 0x1000, 64, 0, 0, unpack, 0, 1}},
        {"res_get_sized", game::res_get_sized, {0, scratch + 0x40, cart + 0x1000, 0}},
    };
    const Snapshot before = snapshot();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write_u32(rdram, scratch + 0x40, 0xDEADBEEF);
        EXPECT_EQ(main_call(row.fn, row.args), 0u);
        EXPECT_EQ(snapshot(), before);
    }
    EXPECT_EQ(read_u32(rdram, scratch + 0x40), 0u) << "res_get_sized left its out word";
}

INSTANTIATE_TEST_SUITE_P(Shortages, NoRoomTest, ::testing::Values(Shortage::heap, Shortage::entries),
                         [](const auto& info) { return info.param == Shortage::heap ? "HeapFull" : "EntriesTaken"; });

// ---- a hash table that does not fit ------------------------------------------------------------------

void hash_init_on_a_small_heap() {
    uint8_t* rdram = fh_test::console_memory();
    fh_test::GameCaller caller(rdram);
    caller.call(game::heap_init, {game::kernel::main_heap, game::kernel::heap_start, 0x8000});
    caller.call(game::res_hash_init, {1600});
    std::exit(0);
}

TEST(CacheHashTableDeath, ATableThatDoesNotFitEndsTheGame) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(hash_init_on_a_small_heap(), ::testing::ExitedWithCode(1),
                "The resource cache's hash table \\(65536 bytes\\) does not fit in the main heap\\.\n"
                "Exiting with exit status '1'\\. Function res_hash_init, at file .*res_store\\.cpp:[0-9]+\n");
}

}  // namespace
}  // namespace kernel_test
