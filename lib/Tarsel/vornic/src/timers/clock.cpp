/*
 * Converts between host monotonic nanoseconds and console counts, relative to one fixed start
 * time. Time points too large for int64_t are clamped, so a far-off count never turns negative.
 * The settable console time is the same count minus an atomic offset.
 */
#include <atomic>
#include <limits>

#include "platform/clock.h"
#include "timers/timers.h"

namespace vornic {

namespace {

// Taken once, before main (or at the first use by an earlier static initialiser).
int64_t clock_start() {
    static const int64_t start = platform::monotonic_ns();
    return start;
}
[[maybe_unused]] const int64_t g_clock_start_at_init = clock_start();
// Subtracted from the count by console_time; set by set_console_time.
std::atomic<uint64_t> g_time_offset{0};

int64_t saturate(unsigned __int128 ns) {
    constexpr auto max = static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max());
    return ns > max ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(ns);
}

int64_t after_start(unsigned __int128 ns) {
    int64_t offset = saturate(ns);
    // Compared by subtraction, because the sum itself could overflow.
    return offset > std::numeric_limits<int64_t>::max() - clock_start() ? std::numeric_limits<int64_t>::max()
                                                                         : clock_start() + offset;
}

}  // namespace

int64_t clock_start_ns() { return clock_start(); }

uint64_t counts_for_ns(int64_t ns_since_start) {
    if (ns_since_start <= 0) return 0;
    // 1999 ns truncates to 1 microsecond and 46 counts; 2000 ns gives 93.
    return static_cast<uint64_t>(ns_since_start / 1000) * 46875 / 1000;
}

uint64_t clock_count() { return counts_for_ns(platform::monotonic_ns() - clock_start()); }

int64_t count_to_time_point(uint64_t count) {
    const unsigned __int128 us = static_cast<unsigned __int128>(count) * 1000 / 46875;
    return after_start(us * 1000);
}

// Rounds up where count_to_time_point rounds down: count 47 needs 2 microseconds, as after 1 the
// count is only 46.
int64_t count_reached_time(uint64_t count) {
    // counts_for_ns(t) >= count exactly when whole microseconds x 46875 >= count x 1000.
    const unsigned __int128 us = (static_cast<unsigned __int128>(count) * 1000 + 46874) / 46875;
    return after_start(us * 1000);
}

uint32_t console_count() { return static_cast<uint32_t>(clock_count()); }

uint64_t console_time() { return clock_count() - g_time_offset.load(std::memory_order_relaxed); }

// The offset may wrap: setting 500 at count 100 stores -400 modulo 2^64, and at count 110
// console_time gives 510.
void set_console_time(uint64_t time) { g_time_offset.store(clock_count() - time, std::memory_order_relaxed); }

}  // namespace vornic
