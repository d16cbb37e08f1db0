// The worker thread on console threads: queue order with a synchronous call
// jumping ahead, the full queue, the reply, and the wait for an empty queue.
#include <gtest/gtest.h>

#include <vector>

#include "kernel_fixture.h"
#include "os/entry_points.h"
#include "queues/queues.h"
#include "support/console_threads.h"
#include "threads/threads.h"

namespace kernel_test {
namespace {

using fh_test::queue_at;
using fh_test::Step;
using fh_test::ThreadScenario;
using fh_test::trace;
using fh_test::word_at;
using kalvo::read_u32;
using kalvo::write_u32;
namespace wk = game::kernel::worker;
namespace wr = game::kernel::worker_request;

constexpr uint32_t worker = game::kernel::worker_object;
constexpr uint32_t frame_count = 0x4242;
// Requests A, B, C... as records of 0x30 bytes.
constexpr uint32_t request(int n) { return 0x80100000u + 0x40u * static_cast<uint32_t>(n); }

// The function every request names: traces its argument, notes the request it
// was given (a1) and the word the worker wrote at its stack top.
void job(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t arg = static_cast<uint32_t>(ctx->r4);
    trace(rdram, static_cast<int32_t>(arg));
    write_u32(rdram, word_at(10 + static_cast<int>(arg)), static_cast<uint32_t>(ctx->r5));
    write_u32(rdram, word_at(30), read_u32(rdram, worker + wk::stack_top));
}

class WorkerTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        write_u32(rdram, game::kernel::frame_counter, frame_count);
    }
    // Request n names the job with argument n.
    void make_request(ThreadScenario& s, int n) {
        static uint32_t job_address = 0;
        if (job_address == 0) job_address = s.entry_address(job);
        write_u32(rdram, request(n) + wr::function, job_address);
        write_u32(rdram, request(n) + wr::argument, static_cast<uint32_t>(n));
    }
};

// With A and B queued, a synchronous C runs first and its caller goes on after C
// alone; the replies are the requests' own addresses, in queue order.
TEST_F(WorkerTest, SynchronousCallRunsAheadOfQueuedRequests) {
    ThreadScenario s(rdram);
    s.service(worker);
    s.create_queue(0, 4);
    for (int n = 1; n <= 3; ++n) make_request(s, n);
    s.create_thread(0, 1, 5, [](uint8_t* rdram, kalvo_context* ctx) {
        run(game::worker_create, rdram, ctx, {worker, 3});
        write_u32(rdram, word_at(0), run(game::worker_post, rdram, ctx, {worker, request(1), queue_at(0)}));
        write_u32(rdram, word_at(1), run(game::worker_post, rdram, ctx, {worker, request(2), queue_at(0)}));
        write_u32(rdram, word_at(2), run(game::worker_call_sync, rdram, ctx, {worker, request(3)}));
        trace(rdram, 100);
        vornic::receive_console_message(rdram, queue_at(0), word_at(3), 1);
        vornic::receive_console_message(rdram, queue_at(0), word_at(4), 1);
    });
    ASSERT_TRUE(s.run({0}));
    EXPECT_EQ(fh_test::read_trace(rdram), (std::vector<Step>{{3, 3}, {1, 100}, {3, 1}, {3, 2}}));
    EXPECT_EQ(read_u32(rdram, word_at(0)), 1u);
    EXPECT_EQ(read_u32(rdram, word_at(1)), 1u);
    EXPECT_EQ(read_u32(rdram, word_at(2)), 1u);
    EXPECT_EQ(read_u32(rdram, word_at(3)), request(1));
    EXPECT_EQ(read_u32(rdram, word_at(4)), request(2));
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(read_u32(rdram, word_at(10 + n)), request(n)) << "the job's second argument";
    EXPECT_EQ(read_u32(rdram, word_at(30)), frame_count);
    EXPECT_EQ(kalvo::read_s32(rdram, worker + 0x14), 3) << "thread id";
    EXPECT_EQ(kalvo::read_s32(rdram, worker + 0x04), worker_priority);
}

// A post to a queue holding 64 requests returns 0 and changes nothing of the
// request but its reply-queue word; nothing ran meanwhile.
TEST_F(WorkerTest, PostToAFullQueueIsRefused) {
    ThreadScenario s(rdram);
    s.service(worker);
    s.create_queue(0, 4);
    for (int n = 1; n <= 65; ++n) make_request(s, n);
    const uint32_t last = request(65);
    for (uint32_t off = 0; off < 0x30; off += 4)
        if (off != wr::function && off != wr::argument) write_u32(rdram, last + off, 0xC0DE0000u | off);
    std::vector<uint32_t> before;
    for (uint32_t off = 0; off < 0x30; off += 4) before.push_back(read_u32(rdram, last + off));
    s.create_thread(0, 1, 5, [](uint8_t* rdram, kalvo_context* ctx) {
        run(game::worker_create, rdram, ctx, {worker, 3});
        uint32_t queued = 0;
        for (int n = 1; n <= 64; ++n) queued += run(game::worker_post, rdram, ctx, {worker, request(n), queue_at(0)});
        write_u32(rdram, word_at(0), queued);
        write_u32(rdram, word_at(1), run(game::worker_post, rdram, ctx, {worker, request(65), queue_at(0)}));
        write_u32(rdram, word_at(2), read_u32(rdram, worker + wk::valid_count));
        write_u32(rdram, word_at(3), fh_test::read_trace(rdram).size());
    });
    ASSERT_TRUE(s.run({0}));
    EXPECT_EQ(read_u32(rdram, word_at(0)), 64u);
    EXPECT_EQ(read_u32(rdram, word_at(1)), 0u);
    EXPECT_EQ(read_u32(rdram, word_at(2)), 64u);
    EXPECT_EQ(read_u32(rdram, word_at(3)), 0u) << "a request ran while the poster held the CPU";
    for (uint32_t off = 0; off < 0x30; off += 4) {
        uint32_t want = off == wr::reply_queue ? queue_at(0) : before[off / 4];
        EXPECT_EQ(read_u32(rdram, last + off), want) << "offset 0x" << std::hex << off;
    }
}

// Waiting for an idle worker raises it until its queue is empty, then sets the
// normal priority back; on an empty queue the wait only does the latter.
TEST_F(WorkerTest, WaitIdleDrainsTheQueueThenRestoresThePriority) {
    ThreadScenario s(rdram);
    s.service(worker);
    s.create_queue(0, 4);
    for (int n = 1; n <= 2; ++n) make_request(s, n);
    s.create_thread(0, 1, 5, [](uint8_t* rdram, kalvo_context* ctx) {
        run(game::worker_create, rdram, ctx, {worker, 3});
        run(game::worker_wait_idle, rdram, ctx, {worker});  // empty queue
        trace(rdram, 100);
        run(game::worker_post, rdram, ctx, {worker, request(1), queue_at(0)});
        run(game::worker_post, rdram, ctx, {worker, request(2), queue_at(0)});
        run(game::worker_wait_idle, rdram, ctx, {worker});
        trace(rdram, 101);
        write_u32(rdram, word_at(0), read_u32(rdram, worker + wk::valid_count));
        write_u32(rdram, word_at(1), static_cast<uint32_t>(vornic::get_console_thread_priority(rdram, worker)));
    });
    ASSERT_TRUE(s.run({0}));
    EXPECT_EQ(fh_test::read_trace(rdram), (std::vector<Step>{{1, 100}, {3, 1}, {3, 2}, {1, 101}}));
    EXPECT_EQ(read_u32(rdram, word_at(0)), 0u);
    EXPECT_EQ(kalvo::read_s32(rdram, word_at(1)), worker_priority);
}

}  // namespace
}  // namespace kernel_test
