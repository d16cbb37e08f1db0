// Console timers on the timer thread: expiry never early, periodic timers
// measured from each firing, order of equal expiries, re-sorting for an earlier
// timer, one-shot and stopped timers staying quiet.
#include <cstring>
#include <vector>

#include "queues/queues.h"
#include "support/console_memory.h"
#include "support/console_threads.h"
#include "threads/threads.h"
#include "timers/timers.h"

namespace timers_timer_test {

using fh_test::queue_at;
using fh_test::ThreadScenario;
using fh_test::timer_at;
using fh_test::word_at;

constexpr uint64_t counts_per_ms = vornic::counts_per_second / 1000;

uint64_t timer_value(uint8_t* rdram, uint32_t timer) {
    uint64_t v;
    std::memcpy(&v, kalvo::host_address(rdram, timer + vornic::os_timer::value), sizeof v);
    return v;
}

uint64_t clock_now(uint8_t*) { return vornic::clock_count(); }

// Results are 64-bit values in console order at word pairs.
void put(uint8_t* rdram, int index, uint64_t v) { kalvo::write_u64(rdram, word_at(2 * index), v); }
uint64_t got(uint8_t* rdram, int index) { return kalvo::read_u64(rdram, word_at(2 * index)); }

// Receives (blocking) one message from queue `slot`; returns it.
uint32_t receive(uint8_t* rdram, int slot) {
    vornic::receive_console_message(rdram, queue_at(slot), word_at(500), 1);
    return kalvo::read_u32(rdram, word_at(500));
}

// Waits for every message a fence timer proves to have been sent: actions are
// applied in order, so once the fence fires every earlier stop is in effect and
// everything fired before is posted ahead of the fence.
void fence(uint8_t* rdram, uint64_t countdown) {
    vornic::set_console_timer(rdram, timer_at(20), countdown, 0, queue_at(9), 0xFE);
    receive(rdram, 9);
}

uint32_t count_pending(uint8_t* rdram, int slot) {
    uint32_t n = 0;
    while (vornic::receive_console_message(rdram, queue_at(slot), 0, 0) == 0) ++n;
    return n;
}

class ConsoleTimers : public fh_test::ConsoleMemoryTest {
protected:
    void SetUp() override {
        ConsoleMemoryTest::SetUp();
        scenario = std::make_unique<ThreadScenario>(rdram);
        for (int slot : {0, 1, 9}) scenario->create_queue(slot, 16);
    }
    std::unique_ptr<ThreadScenario> scenario;
};

// Countdowns with parts of a millisecond: the message may only arrive once the
// count has reached the expiry, however the host wait is rounded.
constexpr uint64_t kCountdowns[] = {counts_per_ms / 2, counts_per_ms * 19 / 10, counts_per_ms * 27 / 10, 10, 1};
constexpr int kCountdownRows = sizeof kCountdowns / sizeof kCountdowns[0];

TEST_F(ConsoleTimers, NeverFiresBeforeTheExpiry) {
    scenario->create_thread(0, 1, 5, [](uint8_t* rdram, kalvo_context*) {
        for (int i = 0; i < kCountdownRows; ++i) {
            vornic::set_console_timer(rdram, timer_at(0), kCountdowns[i], 0, queue_at(0), static_cast<uint32_t>(i));
            put(rdram, 2 * i, timer_value(rdram, timer_at(0)));
            kalvo::write_u32(rdram, word_at(400 + i), receive(rdram, 0));
            put(rdram, 2 * i + 1, clock_now(rdram));
        }
    });
    ASSERT_TRUE(scenario->run({0}));
    for (int i = 0; i < kCountdownRows; ++i) {
        SCOPED_TRACE(kCountdowns[i]);
        EXPECT_EQ(kalvo::read_u32(rdram, word_at(400 + i)), static_cast<uint32_t>(i));
        EXPECT_GE(got(rdram, 2 * i + 1), got(rdram, 2 * i)) << "received before the expiry";
    }
}

// Countdown 0 with an interval: first expiry one interval after arming, then one
// interval after each firing. A stopped timer sends nothing more.
TEST_F(ConsoleTimers, PeriodicTimerCountsFromEachFiringUntilStopped) {
    scenario->create_thread(0, 1, 5, [](uint8_t* rdram, kalvo_context*) {
        const uint64_t interval = 10 * counts_per_ms;
        put(rdram, 0, clock_now(rdram));
        vornic::set_console_timer(rdram, timer_at(0), 0, interval, queue_at(0), 0xAB);
        put(rdram, 1, clock_now(rdram));
        for (int k = 0; k < 3; ++k) {
            receive(rdram, 0);
            put(rdram, 2 + k, clock_now(rdram));
        }
        vornic::stop_console_timer(rdram, timer_at(0));
        fence(rdram, 1);
        put(rdram, 5, count_pending(rdram, 0));  // fired between the last receive and the stop
        put(rdram, 6, timer_value(rdram, timer_at(0)));
        put(rdram, 7, clock_now(rdram));
        fence(rdram, 3 * interval);
        put(rdram, 8, count_pending(rdram, 0));
    });
    ASSERT_TRUE(scenario->run({0}));
    const uint64_t interval = 10 * counts_per_ms;
    // Armed between these two counts, so the first expiry lies one interval later.
    const uint64_t first_expiry = got(rdram, 0) + interval;
    const uint64_t latest_first_expiry = got(rdram, 1) + interval;
    EXPECT_LT(got(rdram, 2), latest_first_expiry + 1000 * counts_per_ms) << "first message far too late";
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // The k-th firing comes at least k intervals after the first expiry.
        EXPECT_GE(got(rdram, 2 + k), first_expiry + k * interval);
    }
    const uint64_t fired = 3 + got(rdram, 5);
    const uint64_t last_value = got(rdram, 6);
    // Each firing wrote interval + its own count, at least one interval on.
    EXPECT_GE(last_value, first_expiry + fired * interval);
    EXPECT_LE(last_value, got(rdram, 7) + interval) << "next expiry not measured from the last firing";
    EXPECT_EQ(got(rdram, 8), 0u) << "a stopped timer fired";
}

// Two timers with the same expiry fire in the order of their console addresses,
// whatever order they were armed in. The expiry lies far enough ahead that all
// three are armed before it even on a loaded machine.
TEST_F(ConsoleTimers, EqualExpiriesFireByAddress) {
    scenario->create_thread(0, 1, 5, [](uint8_t* rdram, kalvo_context*) {
        const uint64_t at = clock_now(rdram) + 400 * counts_per_ms;
        vornic::arm_console_timer(rdram, timer_at(7), at, 0, queue_at(0), 7);
        vornic::arm_console_timer(rdram, timer_at(3), at, 0, queue_at(0), 3);
        vornic::arm_console_timer(rdram, timer_at(5), at, 0, queue_at(0), 5);
        for (int i = 0; i < 3; ++i) kalvo::write_u32(rdram, word_at(i), receive(rdram, 0));
    });
    ASSERT_TRUE(scenario->run({0}));
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(0)), 3u);
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(1)), 5u);
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(2)), 7u);
}

// A timer armed while the thread waits for a later one fires first; a one-shot
// timer sends exactly one message.
TEST_F(ConsoleTimers, EarlierTimerArmedLaterFiresFirstAndOneShotsFireOnce) {
    scenario->create_thread(0, 1, 5, [](uint8_t* rdram, kalvo_context*) {
        vornic::set_console_timer(rdram, timer_at(0), 60 * counts_per_ms, 0, queue_at(0), 1);
        vornic::set_console_timer(rdram, timer_at(1), 3 * counts_per_ms, 0, queue_at(0), 2);
        vornic::stop_console_timer(rdram, timer_at(4));  // never armed: nothing happens
        kalvo::write_u32(rdram, word_at(0), receive(rdram, 0));
        kalvo::write_u32(rdram, word_at(1), receive(rdram, 0));
        fence(rdram, 20 * counts_per_ms);
        kalvo::write_u32(rdram, word_at(2), count_pending(rdram, 0));
    });
    ASSERT_TRUE(scenario->run({0}));
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(0)), 2u);
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(1)), 1u);
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(2)), 0u);
}

// A timer armed without a queue only expires, as on the console: no message
// goes anywhere, periodic or not, and the timers with a queue go on working.
TEST_F(ConsoleTimers, TimerWithoutQueueSendsNothing) {
    scenario->create_thread(0, 1, 5, [](uint8_t* rdram, kalvo_context*) {
        vornic::set_console_timer(rdram, timer_at(0), 1, 0, 0, 0x11);
        vornic::set_console_timer(rdram, timer_at(1), 1, counts_per_ms, 0, 0x22);
        fence(rdram, 5 * counts_per_ms);
        vornic::stop_console_timer(rdram, timer_at(1));
        fence(rdram, 1);
        kalvo::write_u32(rdram, word_at(0), count_pending(rdram, 9));
    });
    ASSERT_TRUE(scenario->run({0}));
    EXPECT_EQ(kalvo::read_u32(rdram, word_at(0)), 0u);
}

// The record keeps interval and expiry as host 64-bit values: low word first.
TEST_F(ConsoleTimers, RecordHoldsHostOrderWords) {
    scenario->create_thread(0, 1, 5, [](uint8_t* rdram, kalvo_context*) {
        vornic::arm_console_timer(rdram, timer_at(0), 0x0000000100000002ull, 0x0000000300000004ull, queue_at(0), 9);
        kalvo::write_u32(rdram, word_at(0), kalvo::read_u32(rdram, timer_at(0) + 0x08));
        kalvo::write_u32(rdram, word_at(1), kalvo::read_u32(rdram, timer_at(0) + 0x0C));
        kalvo::write_u32(rdram, word_at(2), kalvo::read_u32(rdram, timer_at(0) + 0x10));
        kalvo::write_u32(rdram, word_at(3), kalvo::read_u32(rdram, timer_at(0) + 0x14));
        kalvo::write_u32(rdram, word_at(4), kalvo::read_u32(rdram, timer_at(0) + 0x18));
        kalvo::write_u32(rdram, word_at(5), kalvo::read_u32(rdram, timer_at(0) + 0x1C));
        vornic::stop_console_timer(rdram, timer_at(0));
        fence(rdram, 1);
    });
    ASSERT_TRUE(scenario->run({0}));
    const uint32_t want[] = {4, 3, 2, 1, queue_at(0), 9};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(kalvo::read_u32(rdram, word_at(i)), want[i]) << i;
}

}  // namespace
