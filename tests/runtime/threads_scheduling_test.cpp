// Console threads: hand-over order on start, stop, destroy, priority change and
// thread end, checked against traces the threads write into console memory.
#include <pthread.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "events/hooks.h"
#include "kalvo/sections.h"
#include "queues/queues.h"
#include "support/console_memory.h"
#include "support/console_threads.h"
#include "threads/threads.h"

namespace threads_scheduling_test {

using fh_test::queue_at;
using fh_test::Step;
using fh_test::thread_at;
using fh_test::ThreadScenario;
using fh_test::trace;
using fh_test::word_at;

class ConsoleThreads : public fh_test::ConsoleMemoryTest {};

uint64_t context_field(uint8_t* rdram, uint32_t thread) {
    uint64_t v = 0;
    std::memcpy(&v, kalvo::host_address(rdram, thread + vornic::os_thread::context), sizeof v);
    return v;
}

// Thread 1 (priority 10) starts two threads of priority 5 and one of its own
// priority: none of them preempts it; the one made ready last runs first.
TEST_F(ConsoleThreads, EqualPriorityNeverPreemptsAndLastReadyRunsFirst) {
    ThreadScenario s(rdram);
    s.create_thread(0, 1, 10, [](uint8_t* rdram, kalvo_context*) {
        trace(rdram, 1);
        vornic::start_console_thread(rdram, thread_at(1));
        vornic::start_console_thread(rdram, thread_at(2));
        vornic::start_console_thread(rdram, thread_at(3));
        trace(rdram, 2);
    });
    auto log_once = [](uint8_t* rdram, kalvo_context*) { trace(rdram, 1); };
    s.create_thread(1, 2, 5, log_once);
    s.create_thread(2, 3, 5, log_once);
    s.create_thread(3, 4, 10, log_once);
    ASSERT_TRUE(s.run({0}));
    EXPECT_EQ(fh_test::read_trace(rdram), (std::vector<Step>{{1, 1}, {1, 2}, {4, 1}, {3, 1}, {2, 1}}));
}

// A start of a higher-priority thread runs it before the start returns; a lower
// one only joins the run queue.
TEST_F(ConsoleThreads, HigherPriorityStartPreemptsTheStarter) {
    ThreadScenario s(rdram);
    s.create_thread(0, 1, 5, [](uint8_t* rdram, kalvo_context*) {
        trace(rdram, 1);
        vornic::start_console_thread(rdram, thread_at(1));
        trace(rdram, 2);
        vornic::start_console_thread(rdram, thread_at(2));
        trace(rdram, 3);
    });
    s.create_thread(1, 2, 8, [](uint8_t* rdram, kalvo_context*) { trace(rdram, 1); });
    s.create_thread(2, 3, 3, [](uint8_t* rdram, kalvo_context*) { trace(rdram, 1); });
    ASSERT_TRUE(s.run({0}));
    EXPECT_EQ(fh_test::read_trace(rdram), (std::vector<Step>{{1, 1}, {2, 1}, {1, 2}, {1, 3}, {3, 1}}));
}

// Stopping oneself leaves scheduling until a start; stopping another thread
// changes nothing.
TEST_F(ConsoleThreads, StopSelfUntilRestartedAndStopOtherIsIgnored) {
    ThreadScenario s(rdram);
    s.create_thread(0, 1, 6, [](uint8_t* rdram, kalvo_context*) {
        trace(rdram, 1);
        vornic::stop_console_thread(rdram, 0);
        trace(rdram, 2);
    });
    s.create_thread(1, 2, 4, [](uint8_t* rdram, kalvo_context*) {
        trace(rdram, 1);
        vornic::start_console_thread(rdram, thread_at(2));  // lower: queued
        vornic::stop_console_thread(rdram, thread_at(2));   // not the caller: ignored
        trace(rdram, 2);
        vornic::start_console_thread(rdram, thread_at(0));  // the stopped thread runs at once
        trace(rdram, 3);
    });
    s.create_thread(2, 3, 2, [](uint8_t* rdram, kalvo_context*) { trace(rdram, 1); });
    ASSERT_TRUE(s.run({0, 1}));
    EXPECT_EQ(fh_test::read_trace(rdram),
              (std::vector<Step>{{1, 1}, {2, 1}, {2, 2}, {1, 2}, {2, 3}, {3, 1}}));
}

// Only a created or stopped thread can be started. Starting a ready thread, a
// thread that waits in a queue, the running caller itself, or the first thread
// that the test thread released (again from the host and, once it is ready, from
// a console thread) changes nothing: each thread runs once, in order, and the run
// queue and the waiting list hold each thread once.
TEST_F(ConsoleThreads, StartingAStartedThreadChangesNothing) {
    ThreadScenario s(rdram);
    s.create_queue(0, 1);
    s.create_thread(0, 1, 6, [](uint8_t* rdram, kalvo_context*) {
        trace(rdram, 1);
        vornic::start_console_thread(rdram, thread_at(1));  // lower: ready
        vornic::start_console_thread(rdram, thread_at(1));  // ready
        vornic::start_console_thread(rdram, thread_at(2));  // waiting in queue 0
        vornic::start_console_thread(rdram, thread_at(0));  // running: the caller
        vornic::start_console_thread(rdram, fh_test::harness_idle_thread());  // released, now ready
        uint32_t t = vornic::run_queue_head();
        for (int i = 0; i < 3; ++i, t = t ? kalvo::read_u32(rdram, t + vornic::os_thread::next) : 0)
            kalvo::write_u32(rdram, word_at(i), t);
        uint32_t waiting = kalvo::read_u32(rdram, queue_at(0) + vornic::os_mesg_queue::waiting_receivers);
        kalvo::write_u32(rdram, word_at(3), waiting);
        kalvo::write_u32(rdram, word_at(4), waiting ? kalvo::read_u32(rdram, waiting + vornic::os_thread::next) : 1);
        trace(rdram, 2);
        vornic::send_console_message(rdram, queue_at(0), 5, 1);  // wakes the waiter, which runs at once
        trace(rdram, 3);
    });
    s.create_thread(1, 2, 4, [](uint8_t* rdram, kalvo_context*) { trace(rdram, 1); });
    s.create_thread(2, 3, 8, [](uint8_t* rdram, kalvo_context*) {
        trace(rdram, 1);
        vornic::receive_console_message(rdram, queue_at(0), 0, 1);
        trace(rdram, 2);
    });
    s.start({2, 0});
    vornic::start_console_thread(rdram, fh_test::harness_idle_thread());  // the host's second start
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(fh_test::read_trace(rdram), (std::vector<Step>{{3, 1}, {1, 1}, {1, 2}, {3, 2}, {1, 3}, {2, 1}}));
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(0)), thread_at(1));
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(1)), fh_test::harness_idle_thread());
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(2)), 0u) << "the run queue holds a thread twice";
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(3)), thread_at(2));
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(4)), 0u) << "the waiting list holds a thread twice";
}

// A thread that stopped itself stays out of scheduling while nobody starts it,
// like a thread that waits for a message nobody sends; both are destroyed when
// the scenario ends with every thread waiting.
TEST_F(ConsoleThreads, StoppedThreadStaysOutUntilStarted) {
    ThreadScenario s(rdram);
    s.create_queue(0, 1);
    s.end_when(ThreadScenario::End::all_waiting);
    s.create_thread(0, 1, 6, [](uint8_t* rdram, kalvo_context*) {
        trace(rdram, 1);
        vornic::stop_console_thread(rdram, thread_at(0));
        trace(rdram, 99);
    });
    s.create_thread(1, 2, 4, [](uint8_t* rdram, kalvo_context*) {
        trace(rdram, 1);
        vornic::receive_console_message(rdram, queue_at(0), 0, 1);
        trace(rdram, 99);
    });
    ASSERT_TRUE(s.run({0, 1}));
    EXPECT_EQ(fh_test::read_trace(rdram), (std::vector<Step>{{1, 1}, {2, 1}}));
    EXPECT_EQ(s.leftovers(), 2);
    EXPECT_EQ(kalvo::read_u32(rdram, queue_at(0) + vornic::os_mesg_queue::waiting_receivers), 0u);
}

// Destroying a thread that waits in a queue takes it out of the waiting list;
// the next send wakes the other waiter and the queue works on.
TEST_F(ConsoleThreads, DestroyingAWaitingThreadLeavesTheQueueUsable) {
    ThreadScenario s(rdram);
    s.create_queue(0, 2);
    auto waiter = [](uint8_t* rdram, kalvo_context* ctx) {
        trace(rdram, 1);
        int32_t r = vornic::receive_console_message(rdram, queue_at(0), word_at(static_cast<int>(ctx->r4)), 1);
        trace(rdram, 2 + r);
    };
    s.create_thread(0, 1, 6, waiter, 0);
    s.create_thread(1, 2, 4, waiter, 1);
    s.create_thread(2, 3, 2, [](uint8_t* rdram, kalvo_context*) {
        trace(rdram, 1);
        vornic::destroy_console_thread(rdram, thread_at(0));
        kalvo::write_u32(rdram, word_at(4), context_field(rdram, thread_at(0)) == 0 ? 1 : 0);
        vornic::send_console_message(rdram, queue_at(0), 0x111, 1);  // wakes thread 2, which runs at once
        trace(rdram, 2);
        kalvo::write_u32(rdram, word_at(5), static_cast<uint32_t>(vornic::send_console_message(rdram, queue_at(0), 0x222, 0)));
        kalvo::write_u32(rdram, word_at(6), static_cast<uint32_t>(vornic::receive_console_message(rdram, queue_at(0), word_at(7), 0)));
        kalvo::write_u32(rdram, word_at(8), kalvo::read_u32(rdram, queue_at(0) + vornic::os_mesg_queue::waiting_receivers));
    });
    ASSERT_TRUE(s.run({0, 1, 2}));
    EXPECT_EQ(fh_test::read_trace(rdram), (std::vector<Step>{{1, 1}, {2, 1}, {3, 1}, {2, 2}, {3, 2}}));
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(4)), 1u) << "destroyed record still points at its host side";
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(0)), 0u) << "the destroyed thread received a message";
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(1)), 0x111u);
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(5)), 0u);
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(6)), 0u);
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(7)), 0x222u);
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(8)), 0u) << "waiting list not empty";
}

// Destroying oneself, or returning from the entry, hands the CPU to the first
// ready thread and leaves the record's host pointer null; a thread destroyed
// before it ever ran, or while ready, never runs.
TEST_F(ConsoleThreads, EndingHandsOverAndClearsTheRecord) {
    ThreadScenario s(rdram);
    s.create_thread(0, 1, 6, [](uint8_t* rdram, kalvo_context*) {
        trace(rdram, 1);
        vornic::start_console_thread(rdram, thread_at(1));  // lower: queued
        vornic::destroy_console_thread(rdram, 0);
        trace(rdram, 99);
    });
    s.create_thread(1, 2, 4, [](uint8_t* rdram, kalvo_context*) {
        trace(rdram, 1);
        kalvo::write_u32(rdram, word_at(0), context_field(rdram, thread_at(0)) == 0 ? 1 : 0);
        vornic::destroy_console_thread(rdram, thread_at(2));  // created, never started
        vornic::start_console_thread(rdram, thread_at(3));    // lower: ready in the run queue
        vornic::destroy_console_thread(rdram, thread_at(3));  // taken out of it again
        kalvo::write_u32(rdram, word_at(1), vornic::run_queue_head());
    });
    auto never_runs = [](uint8_t* rdram, kalvo_context*) { trace(rdram, 99); };
    s.create_thread(2, 3, 9, never_runs);
    s.create_thread(3, 4, 2, never_runs);
    ASSERT_TRUE(s.run({0}));
    EXPECT_EQ(fh_test::read_trace(rdram), (std::vector<Step>{{1, 1}, {2, 1}}));
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(0)), 1u);
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(1)), fh_test::harness_idle_thread()) << "only the harness idle thread should be ready";
    for (int slot : {0, 1, 2, 3}) EXPECT_EQ(context_field(rdram, thread_at(slot)), 0u) << "slot " << slot;
}

// Lowering one's own priority below the first ready thread hands over at once;
// an unchanged priority does not reschedule, even with a higher thread ready.
TEST_F(ConsoleThreads, PriorityChangesReschedule) {
    ThreadScenario s(rdram);
    s.create_queue(0, 4);
    s.create_thread(0, 1, 8, [](uint8_t* rdram, kalvo_context*) {
        trace(rdram, 1);
        vornic::receive_console_message(rdram, queue_at(0), 0, 1);
        trace(rdram, 2);
    });
    s.create_thread(1, 2, 6, [](uint8_t* rdram, kalvo_context*) {
        trace(rdram, 1);
        vornic::start_console_thread(rdram, thread_at(2));  // priority 4: queued
        vornic::set_console_thread_priority(rdram, 0, 3);   // below it: hands over now
        trace(rdram, 2);
    });
    s.create_thread(2, 3, 4, [](uint8_t* rdram, kalvo_context*) {
        trace(rdram, 1);
        // The core send makes thread 1 (priority 8) ready without a hand-over.
        vornic::mesg_queue_send(rdram, queue_at(0), 7, false, false);
        vornic::set_console_thread_priority(rdram, 0, 4);  // unchanged: keeps the CPU
        trace(rdram, 2);
        kalvo::write_u32(rdram, word_at(0), static_cast<uint32_t>(vornic::get_console_thread_priority(rdram, thread_at(1))));
        kalvo::write_u32(rdram, word_at(1), static_cast<uint32_t>(vornic::get_console_thread_id(rdram, 0)));
        vornic::set_console_thread_priority(rdram, 0, 5);  // changed: thread 1 runs now
        trace(rdram, 3);
    });
    ASSERT_TRUE(s.run({0, 1}));
    EXPECT_EQ(fh_test::read_trace(rdram), (std::vector<Step>{{1, 1}, {2, 1}, {3, 1}, {3, 2}, {1, 2}, {3, 3}, {2, 2}}));
    EXPECT_EQ(kalvo::read_s32(rdram, word_at(0)), 3);
    EXPECT_EQ(kalvo::read_s32(rdram, word_at(1)), 3);
}

// Raising the priority of a waiting thread re-sorts it in its waiting list, so
// the next send wakes it first.
TEST_F(ConsoleThreads, PriorityChangeResortsAWaitingThread) {
    ThreadScenario s(rdram);
    s.create_queue(0, 4);
    auto waiter = [](uint8_t* rdram, kalvo_context*) {
        vornic::receive_console_message(rdram, queue_at(0), 0, 1);
        trace(rdram, 1);
    };
    s.create_thread(0, 1, 5, waiter);
    s.create_thread(1, 2, 6, waiter);
    s.create_thread(2, 3, 3, [](uint8_t* rdram, kalvo_context*) {
        vornic::set_console_thread_priority(rdram, thread_at(0), 7);
        vornic::send_console_message(rdram, queue_at(0), 1, 0);
        vornic::send_console_message(rdram, queue_at(0), 2, 0);
        trace(rdram, 1);
    });
    ASSERT_TRUE(s.run({0, 1, 2}));
    EXPECT_EQ(fh_test::read_trace(rdram), (std::vector<Step>{{1, 1}, {2, 1}, {3, 1}}));
}

// Host thread names: "Game Thread " and the id, or the host's own name.
std::string g_seen_names[3];

void record_name(uint8_t*, kalvo_context* ctx) {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    g_seen_names[ctx->r4] = name;
}

TEST_F(ConsoleThreads, HostThreadsAreNamedAfterTheirIds) {
    {
        ThreadScenario s(rdram);
        s.create_thread(0, 7, 5, record_name, 0);
        s.create_thread(1, -1, 4, record_name, 1);
        ASSERT_TRUE(s.run({0, 1}));
    }
    EXPECT_EQ(g_seen_names[0], "Game Thread 7");
    EXPECT_EQ(g_seen_names[1], "Game Thread -1");

    vornic::HostCallbacks saved = vornic::host_callbacks();
    vornic::ThreadHooks hooks;
    hooks.thread_name = [](uint8_t* rdram, uint32_t thread) {
        return "Worker " + std::to_string(vornic::get_console_thread_id(rdram, thread));
    };
    vornic::install_host_callbacks(saved.rsp, saved.renderer, saved.audio, saved.input, {}, saved.events,
                                   saved.error, hooks);
    {
        ThreadScenario s(rdram);
        s.create_thread(2, 3, 5, record_name, 2);
        EXPECT_TRUE(s.run({2}));
    }
    vornic::install_host_callbacks(saved.rsp, saved.renderer, saved.audio, saved.input, {}, saved.events,
                                   saved.error, saved.threads);
    EXPECT_EQ(g_seen_names[2], "Worker 3");
}

// A console thread can create and start others; the cleaner reclaims them all.
TEST_F(ConsoleThreads, ThreadsCreatedByConsoleThreadsRunAndEnd) {
    ThreadScenario s(rdram);
    static uint32_t child_entry = 0;
    child_entry = s.entry_address([](uint8_t* rdram, kalvo_context* ctx) { trace(rdram, static_cast<int32_t>(ctx->r4)); });
    s.watch(1);
    s.watch(2);
    s.create_thread(0, 1, 5, [](uint8_t* rdram, kalvo_context*) {
        vornic::create_console_thread(rdram, thread_at(1), 10, child_entry, 20, 0x80600000, 7);
        vornic::create_console_thread(rdram, thread_at(2), 11, child_entry, 21, 0x80610000, 3);
        trace(rdram, 1);
        vornic::start_console_thread(rdram, thread_at(2));
        vornic::start_console_thread(rdram, thread_at(1));
        trace(rdram, 2);
    });
    ASSERT_TRUE(s.run({0}));
    EXPECT_EQ(fh_test::read_trace(rdram), (std::vector<Step>{{1, 1}, {10, 20}, {1, 2}, {11, 21}}));
    EXPECT_EQ(kalvo::read_u32(rdram, thread_at(1) + vornic::os_thread::stack), 0x80600000u - 16);
}

}  // namespace

namespace threads_scheduling_test {

// A thread that ends with nothing left to run stops the process with the
// runtime's error.
TEST(ConsoleThreadsDeathTest, EndingWithAnEmptyRunQueueIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            uint8_t* rdram = fh_test::console_memory();
            kalvo::add_function_lookup(0x81FF0000u, [](uint8_t*, kalvo_context*) {});
            vornic::create_console_thread(rdram, thread_at(0), 1, 0x81FF0000u, 0, 0x80500000u, 5);
            vornic::start_console_thread(rdram, thread_at(0));
            for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        },
        "No threads left to run!");
}

}  // namespace
