// Messages posted by host threads: delivery at the running thread's next queue
// operation or by the idle thread, posting order, requeue or drop when the ring
// is full, and the event completion messages.
#include <thread>
#include <vector>

#include "queues/queues.h"
#include "support/console_memory.h"
#include "support/console_threads.h"
#include "threads/threads.h"

namespace queues_external_test {

using fh_test::queue_at;
using fh_test::Step;
using fh_test::ThreadScenario;
using fh_test::trace;
using fh_test::word_at;
using vornic::MessageSource;

class ExternalMessages : public fh_test::ConsoleMemoryTest {
protected:
    // What the console thread of drain_into_words received, in order.
    std::vector<uint32_t> received() {
        std::vector<uint32_t> out;
        uint32_t n = kalvo::read_u32(rdram, word_at(0));
        for (uint32_t i = 0; i < n; ++i) out.push_back(kalvo::read_u32(rdram, word_at(1 + static_cast<int>(i))));
        return out;
    }
};

// Pauses for the test, then receives without blocking until the queue is empty,
// storing the count at word 0 and the messages from word 1.
void drain_into_words(uint8_t* rdram, kalvo_context*) {
    fh_test::pause_for_test();
    uint32_t n = 0;
    while (vornic::receive_console_message(rdram, queue_at(0), word_at(1 + static_cast<int>(n)), 0) == 0) ++n;
    kalvo::write_u32(rdram, word_at(0), n);
}

struct SourceRow {
    MessageSource source;
    bool kept;
};
// The host's flags: timer, SP, SI and DP requeue; AI, VI and PI drop.
constexpr SourceRow kSources[] = {
    {MessageSource::timer, true}, {MessageSource::sp, true},  {MessageSource::si, true},  {MessageSource::ai, false},
    {MessageSource::vi, false},   {MessageSource::pi, false}, {MessageSource::dp, true},
};

// Four messages posted to a ring of two while a console thread runs: the two
// that do not fit are retried until they fit, or lost, by their source's flag;
// whatever arrives arrives in posting order.
TEST_F(ExternalMessages, FullRingKeepsOrDropsBySource) {
    for (const SourceRow& row : kSources) {
        SCOPED_TRACE(static_cast<int>(row.source));
        fh_test::clear_console_memory();
        ThreadScenario s(rdram);
        s.create_queue(0, 2);
        s.create_thread(0, 1, 5, drain_into_words);
        s.start({0});
        ASSERT_TRUE(s.wait_paused());
        for (uint32_t m = 1; m <= 4; ++m) vornic::post_external_message(queue_at(0), m, false, row.source);
        s.resume();
        ASSERT_TRUE(s.finish());
        EXPECT_EQ(received(), row.kept ? (std::vector<uint32_t>{1, 2, 3, 4}) : (std::vector<uint32_t>{1, 2}));
    }
}

// Posts from several host threads and sources reach their queues at the console
// thread's next queue operation, each thread's posts in its posting order, jams
// to the front.
TEST_F(ExternalMessages, PostsArriveInPostingOrderAtTheNextQueueOperation) {
    ThreadScenario s(rdram);
    s.create_queue(0, 16);
    s.create_thread(0, 1, 5, drain_into_words);
    s.start({0});
    ASSERT_TRUE(s.wait_paused());
    vornic::post_external_message(queue_at(0), 1, false, MessageSource::vi);
    vornic::post_external_message(queue_at(0), 2, false, MessageSource::timer);
    std::thread other([] { vornic::post_message_from_host(queue_at(0), 3, false, false); });
    other.join();
    vornic::post_external_message(queue_at(0), 4, false, MessageSource::pi);
    vornic::post_external_message(queue_at(0), 9, true, MessageSource::sp);
    s.resume();
    ASSERT_TRUE(s.finish());
    std::vector<uint32_t> got = received();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got.front(), 9u) << "jammed message not at the front";
    // The test thread's own posts keep their order; the other thread's post may
    // come anywhere among them.
    std::vector<uint32_t> own;
    for (uint32_t m : got)
        if (m != 3 && m != 9) own.push_back(m);
    EXPECT_EQ(own, (std::vector<uint32_t>{1, 2, 4}));
}

// While every game thread waits, the idle thread delivers a post and the woken
// thread runs. The event completions go to the registered queues in the order
// they were sent.
TEST_F(ExternalMessages, IdleThreadDeliversWhileEveryThreadWaits) {
    ThreadScenario s(rdram);
    s.create_queue(0, 4);
    s.create_thread(0, 1, 5, [](uint8_t* rdram, kalvo_context*) {
        vornic::set_event_message(vornic::event_sp, queue_at(0), 0x51);
        vornic::set_event_message(vornic::event_dp, queue_at(0), 0xD1);
        vornic::set_event_message(vornic::event_si, queue_at(0), 0x52);
        vornic::set_event_message(3, queue_at(0), 0xBAD);  // not an event the runtime keeps
        for (int i = 0; i < 3; ++i) {
            trace(rdram, 1 + i);
            vornic::receive_console_message(rdram, queue_at(0), word_at(i), 1);
        }
        trace(rdram, 4);
        vornic::set_event_message(vornic::event_sp, 0, 0);
        vornic::set_event_message(vornic::event_dp, 0, 0);
        vornic::set_event_message(vornic::event_si, 0, 0);
    });
    s.start({0});
    ASSERT_TRUE(s.wait_idle());
    vornic::send_rsp_done();
    ASSERT_TRUE(s.wait_idle());
    vornic::send_rdp_done();
    vornic::send_si_done();
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(fh_test::read_trace(rdram), (std::vector<Step>{{1, 1}, {1, 2}, {1, 3}, {1, 4}}));
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(0)), 0x51u);
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(1)), 0xD1u);
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(2)), 0x52u);
    std::lock_guard lock(vornic::events_mutex());
    EXPECT_EQ(vornic::event_message_locked(3).queue, 0u);
}

// A DP completion that finds its ring full stays posted and arrives later; a VI
// message in the same place is lost.
TEST_F(ExternalMessages, FullRingRetriesDpAndLosesVi) {
    ThreadScenario s(rdram);
    s.create_queue(0, 1);
    s.create_thread(0, 1, 5, [](uint8_t* rdram, kalvo_context*) {
        vornic::set_event_message(vornic::event_dp, queue_at(0), 0xD0);
        vornic::send_console_message(rdram, queue_at(0), 0x11, 0);  // fills the ring
        drain_into_words(rdram, nullptr);
        vornic::set_event_message(vornic::event_dp, 0, 0);
    });
    s.start({0});
    ASSERT_TRUE(s.wait_paused());
    vornic::send_rdp_done();
    vornic::post_external_message(queue_at(0), 0x7E, false, MessageSource::vi);
    s.resume();
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(received(), (std::vector<uint32_t>{0x11, 0xD0}));
}

// A send through the console call from a host thread that is not a game thread
// is posted and answers 0 at once, even into a full queue; it carries no requeue
// flag, so it is lost when the ring is still full at delivery.
TEST_F(ExternalMessages, SendFromAHostThreadIsPostedAndAnswersAtOnce) {
    ThreadScenario s(rdram);
    s.create_queue(0, 1);
    s.create_thread(0, 1, 5, [](uint8_t* rdram, kalvo_context*) {
        vornic::send_console_message(rdram, queue_at(0), 0x11, 0);
        drain_into_words(rdram, nullptr);
    });
    s.start({0});
    ASSERT_TRUE(s.wait_paused());
    int32_t results[2] = {-5, -5};
    std::thread host([&] {
        results[0] = vornic::send_console_message(rdram, queue_at(0), 0x22, 1);
        results[1] = vornic::jam_console_message(rdram, queue_at(0), 0x33, 0);
    });
    host.join();
    s.resume();
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(received(), (std::vector<uint32_t>{0x11}));
}

// The start thread, marked as a game thread but holding no console thread,
// delivers its sends directly; it cannot wait, so a blocking send to a full
// queue fails like a non-blocking one.
TEST_F(ExternalMessages, MarkedStartThreadDeliversDirectly) {
    vornic::create_mesg_queue(rdram, queue_at(0), fh_test::ring_at(0), 1);
    int32_t results[3] = {-5, -5, -5};
    std::thread start_thread([&] {
        vornic::mark_game_thread();
        results[0] = vornic::send_console_message(rdram, queue_at(0), 0x42, 1);
        results[1] = vornic::send_console_message(rdram, queue_at(0), 0x43, 1);
        results[2] = vornic::jam_console_message(rdram, queue_at(0), 0x44, 0);
    });
    start_thread.join();
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], -1);
    EXPECT_EQ(results[2], -1);
    EXPECT_EQ(vornic::pending_external_messages(), 0u) << "the start thread's sends were posted";
    EXPECT_EQ(kalvo::read_u32(rdram, queue_at(0) + vornic::os_mesg_queue::valid_count), 1u);
    EXPECT_EQ(kalvo::read_u32(rdram, fh_test::ring_at(0)), 0x42u);
}

}  // namespace
