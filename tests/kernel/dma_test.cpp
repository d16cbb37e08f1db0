// The DMA thread over a patterned cartridge image: how reads are cut into
// pieces and queued, their replies, the request pool, and readers that find
// every request taken.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "kalvo/pi.h"
#include "kernel_fixture.h"
#include "os/entry_points.h"
#include "queues/queues.h"
#include "support/console_threads.h"
#include "support/seams.h"
#include "threads/threads.h"

namespace kernel_test {
namespace dma_test {

using fh_test::queue_at;
using fh_test::ThreadScenario;
using fh_test::word_at;
using kalvo::read_u32;
using kalvo::write_u32;
namespace dm = game::kernel::dma;
namespace rq = game::kernel::dma_request;
namespace lh = game::kernel::list_header;

constexpr uint32_t dma = game::kernel::dma_object;
constexpr uint32_t rom_size = 6 * 1024 * 1024;
constexpr uint32_t cart = 0xB0000000;  // cartridge bus address of ROM offset 0

uint8_t rom_byte(uint32_t offset) { return static_cast<uint8_t>((offset * 131u) ^ (offset >> 9) ^ (offset >> 17)); }

// One cartridge transfer as the DMA thread asked for it, with the pool and the
// queue as they stood then.
struct Transfer {
    uint32_t rom, ram, size, busy, queued;
};
std::mutex g_log_mutex;
std::vector<Transfer> g_log;

void logging_transfer(uint8_t* rdram, kalvo_context* ctx) {
    {
        std::lock_guard lock(g_log_mutex);
        g_log.push_back({static_cast<uint32_t>(ctx->r5), static_cast<uint32_t>(ctx->r6), static_cast<uint32_t>(ctx->r7),
                         read_u32(rdram, dma + dm::busy_list + lh::count),
                         read_u32(rdram, dma + dm::request_queue + vornic::os_mesg_queue::valid_count)});
    }
    fh_test::call_real("fh::osPiRawStartDma_fh", rdram, ctx);
}

class DmaTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        std::vector<uint8_t> image(rom_size);
        for (uint32_t i = 0; i < rom_size; ++i) image[i] = rom_byte(i);
        kalvo::set_rom_bytes(std::move(image));
        std::lock_guard lock(g_log_mutex);
        g_log.clear();
    }
    // How many bytes of [ram, ram + n) differ from the image at ROM offset rom.
    uint32_t wrong_bytes(uint32_t ram, uint32_t rom, uint32_t n) const {
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < n; ++i) wrong += kalvo::read_u8(rdram, ram + i) != rom_byte(rom + i);
        return wrong;
    }
    uint32_t count(uint32_t list) const { return read_u32(rdram, dma + list + lh::count); }
    // The requests in the request queue, front first.
    std::vector<uint32_t> queued() const {
        const uint32_t q = dma + dm::request_queue;
        std::vector<uint32_t> out;
        uint32_t n = read_u32(rdram, q + vornic::os_mesg_queue::valid_count);
        uint32_t first = read_u32(rdram, q + vornic::os_mesg_queue::first);
        for (uint32_t i = 0; i < n; ++i) out.push_back(read_u32(rdram, dma + dm::request_ring + 4 * ((first + i) % 512)));
        return out;
    }
};

// A synchronous read of 20000 bytes is three pieces at increasing offsets, each
// transferred while it is the only request taken and none waits behind it.
TEST_F(DmaTest, SynchronousReadIsAwaitedPieceByPiece) {
    fh_test::ScopedSeam seam("fh::osPiRawStartDma_fh", logging_transfer);
    ThreadScenario s(rdram);
    s.service(dma);
    s.create_thread(0, 1, 5, [](uint8_t* rdram, kalvo_context* ctx) {
        run(game::dma_create, rdram, ctx, {dma, 4});
        run(game::dma_read_sync, rdram, ctx, {dma, cart + 0x1234, 20000, 0x80400000});
    });
    ASSERT_TRUE(s.run({0}));
    std::vector<Transfer> log;
    {
        std::lock_guard lock(g_log_mutex);
        log = g_log;
    }
    ASSERT_EQ(log.size(), 3u);
    const uint32_t sizes[] = {8192, 8192, 3616};
    for (uint32_t i = 0, done = 0; i < 3; done += sizes[i], ++i) {
        SCOPED_TRACE(::testing::Message() << "piece " << i);
        EXPECT_EQ(log[i].rom, cart + 0x1234 + done);
        EXPECT_EQ(log[i].ram, 0x80400000 + done);
        EXPECT_EQ(log[i].size, sizes[i]);
        EXPECT_EQ(log[i].busy, 1u) << "more than one piece taken at once";
        EXPECT_EQ(log[i].queued, 0u) << "a piece queued before the last was done";
    }
    EXPECT_EQ(wrong_bytes(0x80400000, 0x1234, 20000), 0u);
    EXPECT_EQ(count(dm::free_list), dm::request_count) << "a request did not return to the pool";
    EXPECT_EQ(kalvo::read_s32(rdram, dma + 0x14), 4) << "thread id";
    EXPECT_EQ(kalvo::read_s32(rdram, dma + 0x04), dma_priority);
}

// With the DMA thread held below every other thread, asynchronous reads lie in
// the queue as laid out: 8192 bytes are one piece with the reply, 8193 two pieces
// with the reply on the second, a whole read of 100000 bytes one request at the
// front. Released, every byte arrives, each read replies once and in queue
// order, and a reply queue of 0 gets nothing while its request returns.
TEST_F(DmaTest, AsynchronousReadsAreQueuedAsLaidOut) {
    set_priority(game::kernel::priority::dma, -1);
    ThreadScenario s(rdram);
    s.service(dma);
    s.create_queue(0, 8);  // replies
    s.create_queue(1, 1);  // the test's release
    s.create_thread(0, 1, 5, [](uint8_t* rdram, kalvo_context* ctx) {
        run(game::dma_create, rdram, ctx, {dma, 4});
        run(game::dma_read_async, rdram, ctx, {dma, cart + 0x10, 8192, 0x80400000, queue_at(0), 0x11, 0});
        run(game::dma_read_async, rdram, ctx, {dma, cart + 0x20000, 8193, 0x80410000, queue_at(0), 0x22, 0});
        run(game::dma_read_async, rdram, ctx, {dma, cart + 0x40000, 100000, 0x80420000, queue_at(0), 0x33, 1});
        run(game::dma_read_async, rdram, ctx, {dma, cart + 0x80000, 100, 0x80440000, 0, 0x44, 0});
        vornic::receive_console_message(rdram, queue_at(1), 0, 1);
        vornic::set_console_thread_priority(rdram, dma, 3);
        for (int i = 0; i < 3; ++i) vornic::receive_console_message(rdram, queue_at(0), word_at(i), 1);
        write_u32(rdram, word_at(3), static_cast<uint32_t>(vornic::receive_console_message(rdram, queue_at(0), word_at(4), 0)));
    });
    s.start({0});
    ASSERT_TRUE(s.wait_idle());
    struct Want {
        uint32_t rom, ram, length, queue, message;
    };
    const Want want[] = {
        {cart + 0x40000, 0x80420000, 100000, queue_at(0), 0x33},
        {cart + 0x10, 0x80400000, 8192, queue_at(0), 0x11},
        {cart + 0x20000, 0x80410000, 8192, 0, 0},
        {cart + 0x22000, 0x80412000, 1, queue_at(0), 0x22},
        {cart + 0x80000, 0x80440000, 100, 0, 0x44},
    };
    std::vector<uint32_t> requests = queued();
    ASSERT_EQ(requests.size(), std::size(want));
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "request " << i);
        const uint32_t r = requests[i];
        EXPECT_EQ(read_u32(rdram, r + rq::rom), want[i].rom);
        EXPECT_EQ(read_u32(rdram, r + rq::ram), want[i].ram);
        EXPECT_EQ(read_u32(rdram, r + rq::length), want[i].length);
        EXPECT_EQ(read_u32(rdram, r + rq::reply_queue), want[i].queue);
        if (want[i].queue != 0 || want[i].message != 0) {
            EXPECT_EQ(read_u32(rdram, r + rq::reply_message), want[i].message);
        }
        EXPECT_EQ(read_u32(rdram, r + rq::in_use), 1u);
    }
    EXPECT_EQ(count(dm::busy_list), 5u);
    vornic::post_message_from_host(queue_at(1), 0, false, false);
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(read_u32(rdram, word_at(0)), 0x33u);
    EXPECT_EQ(read_u32(rdram, word_at(1)), 0x11u);
    EXPECT_EQ(read_u32(rdram, word_at(2)), 0x22u);
    EXPECT_EQ(kalvo::read_s32(rdram, word_at(3)), -1) << "a fourth reply";
    EXPECT_EQ(wrong_bytes(0x80400000, 0x10, 8192), 0u);
    EXPECT_EQ(wrong_bytes(0x80410000, 0x20000, 8193), 0u);
    EXPECT_EQ(wrong_bytes(0x80420000, 0x40000, 100000), 0u);
    EXPECT_EQ(wrong_bytes(0x80440000, 0x80000, 100), 0u);
    EXPECT_EQ(count(dm::free_list), dm::request_count);
    EXPECT_EQ(count(dm::busy_list), 0u);
}

// The pool hands out the request returned last first.
TEST_F(DmaTest, ThePoolIsLastInFirstOut) {
    ThreadScenario s(rdram);
    s.service(dma);
    s.create_thread(0, 1, 5, [](uint8_t* rdram, kalvo_context* ctx) {
        run(game::dma_create, rdram, ctx, {dma, 4});
        uint32_t a = run(game::dma_request_take, rdram, ctx, {dma});
        uint32_t b = run(game::dma_request_take, rdram, ctx, {dma});
        write_u32(rdram, word_at(0), a);
        write_u32(rdram, word_at(1), b);
        write_u32(rdram, word_at(2), read_u32(rdram, b + rq::in_use));
        run(game::dma_request_return, rdram, ctx, {dma, a});
        write_u32(rdram, word_at(3), read_u32(rdram, a + rq::in_use));
        write_u32(rdram, word_at(4), run(game::dma_request_take, rdram, ctx, {dma}));
        write_u32(rdram, word_at(5), read_u32(rdram, dma + dm::busy_list + lh::head));
    });
    ASSERT_TRUE(s.run({0}));
    const uint32_t first = dma + dm::requests;
    EXPECT_EQ(read_u32(rdram, word_at(0)), first);
    EXPECT_EQ(read_u32(rdram, word_at(1)), first + rq::size);
    EXPECT_EQ(read_u32(rdram, word_at(2)), 1u);
    EXPECT_EQ(read_u32(rdram, word_at(3)), 0u);
    EXPECT_EQ(read_u32(rdram, word_at(4)), first) << "not the request returned last";
    EXPECT_EQ(read_u32(rdram, word_at(5)), first);
    EXPECT_EQ(count(dm::busy_list), 2u);
    EXPECT_EQ(count(dm::free_list), dm::request_count - 2);
}

// Every request taken: with the DMA thread held, one reader queues 512 pieces and
// blocks on the full queue holding the 513th; 15 more readers block the same
// way, one request each. One more read then waits for a request instead of
// stopping short. Released, the DMA thread serves them all: every byte arrives
// and every read replies exactly once.
TEST_F(DmaTest, ReadsWaitWhileEveryRequestIsTaken) {
    set_priority(game::kernel::priority::dma, -1);
    constexpr int small_readers = 15;
    constexpr uint32_t big = 512 * 8192 + 1;
    ThreadScenario s(rdram);
    s.service(dma);
    s.create_queue(20, 1);  // the test's release
    s.create_queue(0, 4);
    s.create_thread(0, 1, 6, [](uint8_t* rdram, kalvo_context* ctx) {
        run(game::dma_create, rdram, ctx, {dma, 4});
        run(game::dma_read_async, rdram, ctx, {dma, cart, big, 0x81000000, queue_at(0), 0x100, 0});
    });
    for (int k = 1; k <= small_readers; ++k) {
        s.create_queue(k, 4);
        s.create_thread(k, 10 + k, 5, [](uint8_t* rdram, kalvo_context* ctx) {
            const uint32_t k = static_cast<uint32_t>(ctx->r4);
            run(game::dma_read_async, rdram, ctx,
                {dma, cart + 0x500000 + 0x1000 * k, 100, 0x81800000 + 0x1000 * k, queue_at(static_cast<int>(k)), 0x100 + k, 0});
        }, static_cast<uint32_t>(k));
    }
    s.create_thread(16, 40, 4, [](uint8_t* rdram, kalvo_context* ctx) {
        run(game::dma_read_sync, rdram, ctx, {dma, cart + 0x5F0000, 300, 0x81900000});
        write_u32(rdram, word_at(0), 1);
    });
    s.create_thread(17, 50, 7, [](uint8_t* rdram, kalvo_context*) {
        vornic::receive_console_message(rdram, queue_at(20), 0, 1);
        vornic::set_console_thread_priority(rdram, dma, 1);
    });
    s.start({17, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(count(dm::free_list), 0u);
    EXPECT_EQ(count(dm::busy_list), dm::request_count);
    EXPECT_EQ(queued().size(), 512u);
    int blocked = 0;
    for (uint32_t t = read_u32(rdram, dma + dm::request_queue + vornic::os_mesg_queue::waiting_senders); t != 0 && blocked < 64;
         t = read_u32(rdram, t + vornic::os_thread::next))
        ++blocked;
    EXPECT_EQ(blocked, 1 + small_readers) << "readers blocked on the full queue";
    EXPECT_EQ(read_u32(rdram, dma + dm::pool_wait_queue + vornic::os_mesg_queue::waiting_receivers), fh_test::thread_at(16))
        << "the last reader does not wait for a request";
    EXPECT_EQ(read_u32(rdram, word_at(0)), 0u);
    vornic::post_message_from_host(queue_at(20), 0, false, false);
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(read_u32(rdram, word_at(0)), 1u);
    EXPECT_EQ(wrong_bytes(0x81000000, 0, big), 0u);
    for (uint32_t k = 1; k <= small_readers; ++k) EXPECT_EQ(wrong_bytes(0x81800000 + 0x1000 * k, 0x500000 + 0x1000 * k, 100), 0u) << k;
    EXPECT_EQ(wrong_bytes(0x81900000, 0x5F0000, 300), 0u);
    for (int k = 0; k <= small_readers; ++k) {
        SCOPED_TRACE(::testing::Message() << "reader " << k);
        const uint32_t q = queue_at(k);
        ASSERT_EQ(read_u32(rdram, q + vornic::os_mesg_queue::valid_count), 1u) << "replies";
        EXPECT_EQ(read_u32(rdram, fh_test::ring_at(k) + 4 * read_u32(rdram, q + vornic::os_mesg_queue::first)),
                  0x100u + static_cast<uint32_t>(k));
    }
    EXPECT_EQ(count(dm::free_list), dm::request_count);
}

}  // namespace
}  // namespace kernel_test
