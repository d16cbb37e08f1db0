// Loads through the resource cache on the real heap, DMA, worker and loader
// threads over a patterned cartridge image: hits and misses, transfer sizes,
// asynchronous loads finished by the loader thread, handler loads that unpack,
// a worker queue that is full, derived resources, and the load tag.
#include <gtest/gtest.h>

#include "cache_fixture.h"
#include "queues/queues.h"
#include "support/rnc_packer.h"
#include "threads/threads.h"

namespace kernel_test {
namespace {

using kalvo::read_u32;
using kalvo::write_u32;
namespace rs = game::kernel::res;
namespace re = game::kernel::res_entry;
namespace rr = game::kernel::res_record;
namespace rf = game::kernel::res_flag;
namespace lh = game::kernel::list_header;

constexpr uint32_t unpack_handler = 0x00222E28;
constexpr uint32_t capacity = 1600;

class LoadTest : public CacheTest {
protected:
    std::vector<uint8_t> block_bytes(uint32_t e) { return bytes(entry(e).block, entry(e).size); }
    uint32_t record_field(uint32_t r, uint32_t field) const { return read_u32(rdram, r + field); }
};

// A miss reads the data; a hit of the same or a smaller size takes one more
// reference and reads nothing, so a changed image is not seen. Released to 0,
// the data stays cached for the next hit.
TEST_F(LoadTest, SynchronousMissThenHitsWithoutATransfer) {
    const uint32_t e = get(0x1000, 64);
    ASSERT_NE(e, 0u);
    const std::vector<uint8_t> original = image(0x1000, 64);
    EXPECT_EQ(block_bytes(e), original);
    ASSERT_EQ(transfers().size(), 1u);
    EXPECT_EQ(transfers()[0].rom, cart + 0x1000);
    EXPECT_EQ(transfers()[0].ram, entry(e).block);
    change_image();
    EXPECT_EQ(get(0x1000, 64), e);
    EXPECT_EQ(get(0x1000, 32), e);
    EXPECT_EQ(entry(e).refs, 3);
    EXPECT_EQ(transfers().size(), 1u);
    EXPECT_EQ(block_bytes(e), original);
    for (int i = 0; i < 3; ++i) release(e);
    EXPECT_EQ(entry(e).refs, 0);
    const uint32_t r = lookup(cart + 0x1000);
    ASSERT_NE(r, 0u) << "released data left the cache";
    EXPECT_EQ(record_field(r, rr::entry), e);
    EXPECT_EQ(entry(e).record, r);
    EXPECT_EQ(record_field(r, rr::state), 1u);
    EXPECT_EQ(get(0x1000, 64), e);
    EXPECT_EQ(entry(e).refs, 1);
    EXPECT_EQ(transfers().size(), 1u);
    EXPECT_EQ(free_records(), capacity - 1);
}

// Cartridge transfers move whole half-words: 5 bytes are allocated as 5,
// transferred and recorded as 6, so a request of 6 hits and one of 7 does not.
TEST_F(LoadTest, AnOddSizeIsTransferredAndRecordedEven) {
    const uint32_t e = get(0x1100, 5);
    ASSERT_NE(e, 0u);
    EXPECT_EQ(entry(e).size, 5u);
    EXPECT_EQ(read_u32(rdram, entry(e).block - 32 + 0x10), 48u) << "the block's length with its header";
    ASSERT_EQ(transfers().size(), 1u);
    EXPECT_EQ(transfers()[0].size, 6u);
    EXPECT_EQ(record_field(entry(e).record, rr::size), 6u);
    EXPECT_EQ(bytes(entry(e).block, 6), image(0x1100, 6));
    EXPECT_EQ(get(0x1100, 6), e);
    EXPECT_EQ(transfers().size(), 1u);
    EXPECT_NE(get(0x1100, 7), e);
    EXPECT_EQ(transfers().size(), 2u);
}

// A larger request of a cached id loads again, and the larger record takes the
// mapping; the smaller entry goes unless it is still held, in which case it
// lives on without a record.
TEST_F(LoadTest, ALargerSizeReloadsAndReplacesTheMapping) {
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "smaller entry held" : "smaller entry released");
        const uint32_t offset = held ? 0x5000 : 0x6000;
        const uint32_t live = live_entries();
        const uint32_t small = get(offset, 16);
        if (!held) release(small);
        const uint32_t large = get(offset, 32);
        ASSERT_NE(large, 0u);
        EXPECT_NE(large, small);
        const uint32_t r = lookup(cart + offset);
        EXPECT_EQ(record_field(r, rr::size), 32u);
        EXPECT_EQ(record_field(r, rr::entry), large);
        EXPECT_EQ(entry(large).record, r);
        EXPECT_EQ(block_bytes(large), image(offset, 32));
        if (held) {
            EXPECT_EQ(entry(small).record, 0u);
            EXPECT_EQ(entry(small).refs, 1);
            EXPECT_EQ(block_bytes(small), image(offset, 16));
            EXPECT_EQ(live_entries(), live + 2);
        } else {
            EXPECT_EQ(entry(small).flags, 0u) << "the smaller entry was not freed";
            EXPECT_EQ(live_entries(), live + 1);
        }
    }
    EXPECT_EQ(free_records(), capacity - 2);
}

// An asynchronous load returns 0 at once; further asynchronous calls of the id
// with no larger size start nothing while it is pending. The loader finishes it
// (the record arrives with its transfer bit only), and the next call hits.
TEST_F(LoadTest, AsynchronousLoadIsFinishedByTheLoaderThread) {
    uint32_t results[3] = {1, 1, 1};
    on_main([&](uint8_t* rdram, kalvo_context* ctx) {
        results[0] = run(game::res_get, rdram, ctx, {0, cart + 0x2000, 200, 0, 0, 0, 0, 0});
        results[1] = run(game::res_get, rdram, ctx, {0, cart + 0x2000, 200, 0, 0, 0, 0, 0});
        results[2] = run(game::res_get, rdram, ctx, {0, cart + 0x2000, 100, 0, 0, 0, 0, 0});
    });
    EXPECT_EQ(results[0], 0u);
    EXPECT_EQ(results[1], 0u);
    EXPECT_EQ(results[2], 0u);
    ASSERT_EQ(transfers().size(), 1u);
    EXPECT_EQ(transfers()[0].size, 200u);
    const uint32_t r = lookup(cart + 0x2000);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(arrivals(), (std::vector<Arrival>{{r, 0x3}}));
    EXPECT_EQ(record_field(r, rr::state), 1u);
    const uint32_t e = record_field(r, rr::entry);
    EXPECT_EQ(entry(e).refs, 0) << "the load's own reference stayed";
    EXPECT_EQ(get(0x2000, 200, 0, false), e);
    EXPECT_EQ(entry(e).refs, 1);
    EXPECT_EQ(block_bytes(e), image(0x2000, 200));
    EXPECT_EQ(transfers().size(), 1u);
    EXPECT_EQ(read_u32(rdram, rs::pending_records + lh::count), 0u);
}

// A synchronous call loads even while an asynchronous load of the id is
// pending; the later completion finds the id mapped and gives its entry back.
TEST_F(LoadTest, SynchronousLoadWhileOneIsPendingLoadsAnyway) {
    uint32_t sync_entry = 0;
    on_main([&](uint8_t* rdram, kalvo_context* ctx) {
        run(game::res_get, rdram, ctx, {0, cart + 0x3000, 64, 0, 0, 0, 0, 0});
        sync_entry = run(game::res_get, rdram, ctx, {0, cart + 0x3000, 64, 0, 0, 0, 0, 1});
    });
    ASSERT_NE(sync_entry, 0u);
    EXPECT_EQ(transfers().size(), 2u);
    EXPECT_EQ(record_field(lookup(cart + 0x3000), rr::entry), sync_entry);
    EXPECT_EQ(entry(sync_entry).refs, 1);
    EXPECT_EQ(live_entries(), 1u) << "the unneeded load's entry was kept";
    EXPECT_EQ(free_records(), capacity - 1);
    EXPECT_EQ(free_entries(), capacity - 1);
}

// ---- handler loads ---------------------------------------------------------------------------------

struct HandlerRow {
    int method;
    bool synchronous;
};
void PrintTo(const HandlerRow& row, std::ostream* os) {
    *os << "method " << row.method << (row.synchronous ? ", synchronous" : ", asynchronous");
}

class HandlerLoadTest : public LoadTest, public ::testing::WithParamInterface<HandlerRow> {};

// RNC data loaded with the unpacking handler: asynchronously the record passes
// the loader twice, first with its transfer, handler and queue bits (the
// handler is queued on the worker), then back from the worker with the handler
// bit; a synchronous load returns the unpacked entry at once. Either way the
// cache then holds only the unpacked bytes, under the caller's flags.
TEST_P(HandlerLoadTest, PackedDataIsUnpackedOnTheWorker) {
    const HandlerRow row = GetParam();
    const std::vector<uint8_t> data = fh_test::game_like_data(5000, 11);
    const std::vector<uint8_t> packed = fh_test::rnc_pack(data, {.method = row.method});
    place(0x30000, packed);
    const uint32_t size = static_cast<uint32_t>(packed.size());
    const uint32_t first = get(0x30000, size, rf::carried & 0x4, row.synchronous, unpack_handler);
    const uint32_t r = lookup(cart + 0x30000);
    ASSERT_NE(r, 0u);
    uint32_t e = first;
    if (row.synchronous) {
        EXPECT_NE(first, 0u);
        EXPECT_TRUE(arrivals().empty());
    } else {
        EXPECT_EQ(first, 0u);
        EXPECT_EQ(arrivals(), (std::vector<Arrival>{{r, 0xF}, {r, 0x5}}));
        e = get(0x30000, size, 0x4, false, unpack_handler);
    }
    ASSERT_NE(e, 0u);
    EXPECT_EQ(record_field(r, rr::entry), e);
    EXPECT_EQ(record_field(r, rr::state), 1u);
    EXPECT_EQ(entry(e).refs, 1);
    EXPECT_EQ(entry(e).size, data.size());
    EXPECT_EQ(entry(e).flags, rf::live | rf::on_block_list | rf::referenced | 0x4);
    EXPECT_EQ(block_bytes(e), data);
    EXPECT_EQ(live_entries(), 1u) << "the packed bytes were not given back";
    EXPECT_EQ(transfers().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Methods, HandlerLoadTest,
                         ::testing::Values(HandlerRow{1, false}, HandlerRow{2, false}, HandlerRow{1, true},
                                           HandlerRow{2, true}));

void idle_job(uint8_t*, kalvo_context*) {}

// With the worker's queue full when the handler is to be queued, the load is
// cancelled: record and entry go back and the id stays unmapped. The next call
// loads again.
TEST_F(LoadTest, AFullWorkerQueueCancelsTheLoad) {
    const std::vector<uint8_t> data = fh_test::game_like_data(3000, 5);
    const std::vector<uint8_t> packed = fh_test::rnc_pack(data, {.method = 2});
    place(0x40000, packed);
    const uint32_t size = static_cast<uint32_t>(packed.size());
    const uint32_t replies = scratch + 0x2000, requests = scratch + 0x3000;
    vornic::create_mesg_queue(rdram, replies, replies + 0x40, 64);
    const uint32_t job = m_scenario->entry_address(idle_job);
    for (uint32_t i = 0; i < 64; ++i) write_u32(rdram, requests + 0x30 * i + 0x14, job);
    uint32_t posted = 0, result = 1;
    on_main([&](uint8_t* rdram, kalvo_context* ctx) {
        // Held below the harness's idle thread, the worker never takes a request.
        vornic::set_console_thread_priority(rdram, game::kernel::worker_object, -1);
        for (uint32_t i = 0; i < 64; ++i)
            posted += run(game::worker_post, rdram, ctx, {game::kernel::worker_object, requests + 0x30 * i, replies});
        result = run(game::res_get, rdram, ctx, {0, cart + 0x40000, size, 0, 0, unpack_handler, 0, 0});
    });
    EXPECT_EQ(posted, 64u);
    EXPECT_EQ(result, 0u);
    ASSERT_EQ(arrivals().size(), 1u);
    EXPECT_EQ(arrivals()[0].state, 0xFu);
    EXPECT_EQ(lookup(cart + 0x40000), 0u);
    EXPECT_EQ(free_records(), capacity);
    EXPECT_EQ(free_entries(), capacity);
    EXPECT_EQ(live_entries(), 0u);
    EXPECT_EQ(block_list().size(), 0u);

    on_main([](uint8_t* rdram, kalvo_context*) {
        vornic::set_console_thread_priority(rdram, game::kernel::worker_object, worker_priority);
    });
    EXPECT_EQ(read_u32(rdram, replies + 8), 64u) << "the queued requests did not run";
    EXPECT_EQ(get(0x40000, size, 0, false, unpack_handler), 0u);
    EXPECT_EQ(transfers().size(), 2u) << "the next call did not load again";
    const uint32_t e = get(0x40000, size, 0, false, unpack_handler);
    ASSERT_NE(e, 0u);
    EXPECT_EQ(block_bytes(e), data);
}

// ---- derived resources ---------------------------------------------------------------------------------

// The handler of the derived-resource tests: joins the bytes of its two sources
// into a new entry and hands it over, which releases both sources.
void join_job(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t argument = static_cast<uint32_t>(ctx->r4), r = static_cast<uint32_t>(ctx->r5);
    const uint32_t a = read_u32(rdram, r + rr::entry), b = read_u32(rdram, r + rr::second_entry);
    const uint32_t na = read_u32(rdram, a + re::size), nb = read_u32(rdram, b + re::size);
    const uint32_t e = run(game::heap_alloc_tagged, rdram, ctx, {0, na + nb, read_u32(rdram, r + rr::alloc_flags), 0});
    const uint32_t out = read_u32(rdram, e + re::block);
    for (uint32_t i = 0; i < na; ++i) kalvo::write_u8(rdram, out + i, kalvo::read_u8(rdram, read_u32(rdram, a) + i));
    for (uint32_t i = 0; i < nb; ++i) kalvo::write_u8(rdram, out + na + i, kalvo::read_u8(rdram, read_u32(rdram, b) + i));
    const uint32_t calls = scratch + 0x300;
    write_u32(rdram, calls, read_u32(rdram, calls) + 1);
    write_u32(rdram, calls + 4, argument);
    run(game::res_slot_pair_set, rdram, ctx, {0, r, e});
}

// A request builds its resource once, on the worker, from two sources it holds
// meanwhile; later requests of the number hit. Asynchronously the caller gets 0
// until the loader thread has finished it.
TEST_F(LoadTest, RequestsBuildFromSourcesOnTheWorker) {
    const uint32_t handler = m_scenario->entry_address(join_job);
    const uint32_t a = alloc(10), b = alloc(6);
    for (uint32_t i = 0; i < 10; ++i) kalvo::write_u8(rdram, entry(a).block + i, static_cast<uint8_t>(i + 1));
    for (uint32_t i = 0; i < 6; ++i) kalvo::write_u8(rdram, entry(b).block + i, static_cast<uint8_t>(0xA0 + i));
    std::vector<uint8_t> joined = bytes(entry(a).block, 10);
    const std::vector<uint8_t> tail = bytes(entry(b).block, 6);
    joined.insert(joined.end(), tail.begin(), tail.end());
    const uint32_t calls = scratch + 0x300;

    const uint32_t e = main_call(game::res_request, {0, 77, a, b, 0x4, 0x1234, handler, 0, 1});
    ASSERT_NE(e, 0u);
    EXPECT_EQ(block_bytes(e), joined);
    EXPECT_EQ(entry(e).refs, 1);
    EXPECT_NE(entry(e).flags & 0x4, 0u) << "the request's allocation flags";
    EXPECT_EQ(read_u32(rdram, calls), 1u);
    EXPECT_EQ(read_u32(rdram, calls + 4), 0x1234u);
    EXPECT_EQ(entry(a).refs, 1) << "the sources are given back";
    EXPECT_EQ(entry(b).refs, 1);
    EXPECT_EQ(main_call(game::res_request, {0, 77, a, b, 0x4, 0, handler, 0, 1}), e);
    EXPECT_EQ(entry(e).refs, 2);
    EXPECT_EQ(read_u32(rdram, calls), 1u) << "a hit built the resource again";

    uint32_t first = 1, second = 1;
    on_main([&](uint8_t* rdram, kalvo_context* ctx) {
        first = run(game::res_request, rdram, ctx, {0, 78, a, b, 0, 0, handler, 0, 0});
        second = run(game::res_request, rdram, ctx, {0, 78, a, b, 0, 0, handler, 0, 0});
    });
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(read_u32(rdram, calls), 2u);
    const uint32_t r = lookup(78);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(arrivals(), (std::vector<Arrival>{{r, 0x1}}));
    const uint32_t built = main_call(game::res_request, {0, 78, 0, 0, 0, 0, handler, 0, 0});
    EXPECT_EQ(built, record_field(r, rr::entry));
    EXPECT_EQ(block_bytes(built), joined);
    EXPECT_EQ(entry(a).refs, 1);
    EXPECT_EQ(entry(b).refs, 1);
    EXPECT_EQ(transfers().size(), 0u);
}

// ---- sized and table loads -------------------------------------------------------------------------------

// The first word counts the data's words; the data is then loaded with its
// length rounded up, and the length read goes again.
TEST_F(LoadTest, SizedLoadReadsTheCountFirst) {
    place(0x6000, {0, 0, 0, 5});
    const uint32_t out = scratch + 0x10;
    const uint32_t e = main_call(game::res_get_sized, {0, out, cart + 0x6000, load_tag_name});
    ASSERT_NE(e, 0u);
    EXPECT_EQ(read_u32(rdram, out), entry(e).block);
    EXPECT_EQ(entry(e).size, 32u) << "(4 x 5 + 15) rounded down to 8";
    EXPECT_EQ(block_bytes(e), image(0x6000, 32));
    ASSERT_EQ(transfers().size(), 2u);
    EXPECT_EQ(transfers()[0].size, 4u);
    EXPECT_EQ(transfers()[1].size, 32u);
    EXPECT_EQ(live_entries(), 1u) << "the count's entry stayed";
    EXPECT_EQ(record_field(lookup(cart + 0x6000), rr::size), 32u);
    EXPECT_EQ(entry(e).flags & 0x1F, 0x1Bu);
}

// One entry of a table-form block on the cartridge: its offsets count from a
// ROM base, and the next offset gives its size.
TEST_F(LoadTest, TableEntryLoadsOneEntryByItsOffsets) {
    const uint32_t table = scratch + 0x400;
    fh_test::BeWriter(rdram, table).u32(3).u32(0).u32(0x40).u32(0x64).u32(0x100);
    struct Row {
        uint32_t index, offset, size;
    };
    for (Row row : {Row{0, 0, 0x40}, Row{1, 0x40, 0x24}, Row{2, 0x64, 0x9C}}) {
        SCOPED_TRACE(row.index);
        const uint32_t e = main_call(game::res_get_table_entry, {0, table, row.index, cart + 0x20000, 0, 0, 0});
        ASSERT_NE(e, 0u);
        EXPECT_EQ(entry(e).size, row.size);
        EXPECT_EQ(block_bytes(e), image(0x20000 + row.offset, row.size));
        EXPECT_EQ(transfers().back().rom, cart + 0x20000 + row.offset);
    }
}

// ---- load tag ------------------------------------------------------------------------------------------------

// With the tag at 3 asynchronous calls load at once until three frame ticks
// have counted it down.
TEST_F(LoadTest, LoadTagKeepsLoadsSynchronousForItsFrames) {
    main_call(game::res_set_load_tag, {3});
    for (uint32_t tick = 0; tick <= 3; ++tick) {
        SCOPED_TRACE(tick);
        EXPECT_EQ(main_call(game::res_get_load_tag, {}), 3 - tick);
        const uint32_t e = get(0x8000 + 0x100 * tick, 16, 0, false);
        EXPECT_EQ(e != 0, tick < 3);
        main_call(game::res_frame_tick, {});
    }
    EXPECT_EQ(main_call(game::res_get_load_tag, {}), 0u);
    EXPECT_EQ(read_u32(rdram, rs::clock), 4u);
}

}  // namespace
}  // namespace kernel_test
