// Console message queues: ring layout, blocking and non-blocking results, and the
// order in which waiting threads are woken.
#include <vector>

#include "queues/queues.h"
#include "support/console_memory.h"
#include "support/console_threads.h"
#include "threads/threads.h"

namespace queues_messages_test {

using fh_test::queue_at;
using fh_test::ring_at;
using fh_test::Step;
using fh_test::thread_at;
using fh_test::ThreadScenario;
using fh_test::trace;
using fh_test::word_at;
namespace q = vornic::os_mesg_queue;

class MessageQueues : public fh_test::ConsoleMemoryTest {
protected:
    uint32_t field(int slot, uint32_t offset) { return kalvo::read_u32(rdram, queue_at(slot) + offset); }
};

TEST_F(MessageQueues, CreateWritesTheConsoleRecord) {
    at(queue_at(0)).u32(0xDEAD).u32(0xBEEF).u32(5).u32(6).u32(7).u32(8);
    vornic::create_mesg_queue(rdram, queue_at(0), ring_at(0), 3);
    EXPECT_EQ(field(0, q::waiting_receivers), 0u);
    EXPECT_EQ(field(0, q::waiting_senders), 0u);
    EXPECT_EQ(field(0, q::valid_count), 0u);
    EXPECT_EQ(field(0, q::first), 0u);
    EXPECT_EQ(field(0, q::capacity), 3u);
    EXPECT_EQ(field(0, q::ring), ring_at(0));
}

// One console thread runs a script of console calls on one queue; each row
// gives the call, its result, and the queue's first index and count afterwards.
enum class Op : uint32_t { send, jam, receive, receive_discard };
struct Row {
    Op op;
    uint32_t message;  // sent, or expected when received
    int32_t result;
    uint32_t first;
    uint32_t count;
};

// Capacity 3. Rows run in order on the same queue.
constexpr Row kScript[] = {
    {Op::jam, 0xA, 0, 2, 1},              // empty ring, first 0: stored at index 2, first becomes 2
    {Op::receive, 0xA, 0, 0, 0},          // and received first
    {Op::send, 0x1, 0, 0, 1},             //
    {Op::send, 0x2, 0, 0, 2},             // full minus one
    {Op::jam, 0x0, 0, 2, 3},              // jams to the front
    {Op::send, 0x3, -1, 2, 3},            // full: a non-blocking send fails, nothing changes
    {Op::jam, 0x4, -1, 2, 3},             // as does a jam
    {Op::receive, 0x0, 0, 0, 2},          // jammed message first
    {Op::receive_discard, 0x1, 0, 1, 1},  // taken without being stored
    {Op::receive, 0x2, 0, 2, 0},
    {Op::receive, 0x2, -1, 2, 0},  // empty: a non-blocking receive fails and writes nothing
};
constexpr int kScriptRows = sizeof kScript / sizeof kScript[0];

TEST_F(MessageQueues, NonBlockingCallsFollowTheRing) {
    ThreadScenario s(rdram);
    s.create_queue(0, 3);
    s.create_thread(0, 1, 5, [](uint8_t* rdram, kalvo_context*) {
        for (int i = 0; i < kScriptRows; ++i) {
            const Row& row = kScript[i];
            const uint32_t out = word_at(100 + 4 * i);
            kalvo::write_u32(rdram, out + 4, 0x5EED);
            int32_t r = 0;
            switch (row.op) {
                case Op::send: r = vornic::send_console_message(rdram, queue_at(0), row.message, 0); break;
                case Op::jam: r = vornic::jam_console_message(rdram, queue_at(0), row.message, 0); break;
                case Op::receive: r = vornic::receive_console_message(rdram, queue_at(0), out + 4, 0); break;
                case Op::receive_discard: r = vornic::receive_console_message(rdram, queue_at(0), 0, 0); break;
            }
            kalvo::write_u32(rdram, out, static_cast<uint32_t>(r));
            kalvo::write_u32(rdram, out + 8, kalvo::read_u32(rdram, queue_at(0) + q::first));
            kalvo::write_u32(rdram, out + 12, kalvo::read_u32(rdram, queue_at(0) + q::valid_count));
        }
    });
    ASSERT_TRUE(s.run({0}));
    for (int i = 0; i < kScriptRows; ++i) {
        SCOPED_TRACE(i);
        const Row& row = kScript[i];
        const uint32_t out = word_at(100 + 4 * i);
        EXPECT_EQ(kalvo::read_s32(rdram, out), row.result);
        if (row.op == Op::receive) {
            EXPECT_EQ(kalvo::read_u32(rdram, out + 4), row.result == 0 ? row.message : 0x5EEDu);
        }
        EXPECT_EQ(kalvo::read_u32(rdram, out + 8), row.first);
        EXPECT_EQ(kalvo::read_u32(rdram, out + 12), row.count);
    }
    // The ring holds the jammed message at index 2 and the sends from index 0.
    EXPECT_EQ(kalvo::read_u32(rdram, ring_at(0) + 0), 0x1u);
    EXPECT_EQ(kalvo::read_u32(rdram, ring_at(0) + 4), 0x2u);
    EXPECT_EQ(kalvo::read_u32(rdram, ring_at(0) + 8), 0x0u);
}

// A blocking send to a full queue waits until a receiver makes room, then stores
// its message; the receiver's taking it makes the (higher) sender run at once.
TEST_F(MessageQueues, BlockingSendWaitsForRoom) {
    ThreadScenario s(rdram);
    s.create_queue(0, 2);
    s.create_thread(0, 1, 6, [](uint8_t* rdram, kalvo_context*) {
        vornic::send_console_message(rdram, queue_at(0), 1, 1);
        vornic::send_console_message(rdram, queue_at(0), 2, 1);
        trace(rdram, 1);
        int32_t r = vornic::send_console_message(rdram, queue_at(0), 3, 1);
        trace(rdram, 2 + r);
    });
    s.create_thread(1, 2, 3, [](uint8_t* rdram, kalvo_context*) {
        kalvo::write_u32(rdram, word_at(9), kalvo::read_u32(rdram, queue_at(0) + q::waiting_senders));
        for (int i = 0; i < 3; ++i) {
            vornic::receive_console_message(rdram, queue_at(0), word_at(i), 1);
            trace(rdram, 10 + i);
        }
    });
    ASSERT_TRUE(s.run({0, 1}));
    EXPECT_EQ(fh_test::read_trace(rdram), (std::vector<Step>{{1, 1}, {1, 2}, {2, 10}, {2, 11}, {2, 12}}));
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(9)), thread_at(0)) << "sender not in the waiting senders";
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(kalvo::read_u32(rdram, word_at(static_cast<int>(i))), i + 1);
}

// Waiting receivers are woken by priority; among equals the one that started
// waiting last goes first. The sender has the lowest priority, so each woken
// receiver runs before the next send.
TEST_F(MessageQueues, WaitingReceiversWakeByPriorityThenLastWaiting) {
    ThreadScenario s(rdram);
    s.create_queue(0, 8);
    auto receiver = [](uint8_t* rdram, kalvo_context*) {
        trace(rdram, 1);
        vornic::receive_console_message(rdram, queue_at(0), 0, 1);
        trace(rdram, 2);
    };
    s.create_thread(0, 1, 4, receiver);
    s.create_thread(1, 2, 4, receiver);
    s.create_thread(2, 3, 6, receiver);
    s.create_thread(3, 4, 2, [](uint8_t* rdram, kalvo_context*) {
        for (uint32_t m = 0; m < 3; ++m) {
            trace(rdram, 1 + static_cast<int32_t>(m));
            vornic::send_console_message(rdram, queue_at(0), m, 0);
        }
    });
    ASSERT_TRUE(s.run({0, 1, 2, 3}));
    EXPECT_EQ(fh_test::read_trace(rdram), (std::vector<Step>{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {3, 2}, {4, 2}, {2, 2},
                                                             {4, 3}, {1, 2}}));
}

// A blocking receive waits until a send arrives; the sender of lower priority
// is preempted by the woken receiver before its send returns.
TEST_F(MessageQueues, BlockingReceiveWaitsForASend) {
    ThreadScenario s(rdram);
    s.create_queue(0, 1);
    s.create_thread(0, 1, 7, [](uint8_t* rdram, kalvo_context*) {
        trace(rdram, 1);
        int32_t r = vornic::receive_console_message(rdram, queue_at(0), word_at(0), 1);
        trace(rdram, 2 + r);
    });
    s.create_thread(1, 2, 2, [](uint8_t* rdram, kalvo_context*) {
        trace(rdram, 1);
        vornic::send_console_message(rdram, queue_at(0), 0x77, 1);
        trace(rdram, 2);
    });
    ASSERT_TRUE(s.run({0, 1}));
    EXPECT_EQ(fh_test::read_trace(rdram), (std::vector<Step>{{1, 1}, {2, 1}, {1, 2}, {2, 2}}));
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(0)), 0x77u);
}

}  // namespace
