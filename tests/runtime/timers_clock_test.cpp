// The console clock: 46.875 million counts per second from the clock start,
// truncated to whole microseconds before scaling.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "timers/timers.h"

namespace {

struct CountRow {
    int64_t ns;
    uint64_t counts;
};
constexpr CountRow kCounts[] = {
    {0, 0},
    {999, 0},             // below one microsecond
    {1000, 46},           // 46.875 truncated
    {1999, 46},           // still one whole microsecond
    {2000, 93},           // 93.75
    {1000000, 46875},     // one millisecond
    {1000000000, 46875000},  // one second
    {3600000000000, 168750000000},  // one hour
    {-5, 0},              // before the start
};

TEST(ConsoleClock, CountsForTimeSinceStart) {
    for (const CountRow& row : kCounts) {
        SCOPED_TRACE(row.ns);
        EXPECT_EQ(vornic::counts_for_ns(row.ns), row.counts);
    }
}

TEST(ConsoleClock, CountsStepBy46Or47PerMicrosecond) {
    for (int64_t us = 1; us < 2000; ++us) {
        uint64_t step = vornic::counts_for_ns(us * 1000) - vornic::counts_for_ns((us - 1) * 1000);
        ASSERT_TRUE(step == 46 || step == 47) << us;
    }
}

TEST(ConsoleClock, TimePointsOfCounts) {
    const int64_t start = vornic::clock_start_ns();
    EXPECT_EQ(vornic::count_to_time_point(vornic::counts_per_second), start + 1000000000);
    EXPECT_EQ(vornic::count_to_time_point(47), start + 1000);  // truncated to a whole microsecond
    // The first time the count really reaches 47 is the second microsecond.
    EXPECT_EQ(vornic::count_reached_time(47), start + 2000);
    EXPECT_EQ(vornic::count_reached_time(46), start + 1000);
    EXPECT_EQ(vornic::count_reached_time(0), start);
    for (uint64_t c : {1ull, 46ull, 47ull, 93ull, 94ull, 46875000ull, 123456789ull}) {
        SCOPED_TRACE(c);
        const int64_t t = vornic::count_reached_time(c) - start;
        EXPECT_GE(vornic::counts_for_ns(t), c);
        EXPECT_LT(vornic::counts_for_ns(t - 1000), c);
    }
    // A count far beyond any run saturates instead of wrapping into the past.
    EXPECT_GT(vornic::count_reached_time(~0ull), start);
}

TEST(ConsoleClock, CountFollowsTheMonotonicClock) {
    const int64_t before = vornic::platform::monotonic_ns();
    const uint64_t count = vornic::clock_count();
    const int64_t after = vornic::platform::monotonic_ns();
    EXPECT_GE(count, vornic::counts_for_ns(before - vornic::clock_start_ns()));
    EXPECT_LE(count, vornic::counts_for_ns(after - vornic::clock_start_ns()));
    const uint32_t low_before = static_cast<uint32_t>(vornic::clock_count());
    const uint32_t low = vornic::console_count();
    const uint32_t low_after = static_cast<uint32_t>(vornic::clock_count());
    if (low_before <= low_after) {  // no wrap of the low word in between
        EXPECT_GE(low, low_before);
        EXPECT_LE(low, low_after);
    }
}

TEST(ConsoleClock, SetTimeRestartsTheConsoleTime) {
    vornic::set_console_time(0);
    const uint64_t first = vornic::console_time();
    EXPECT_LT(first, vornic::counts_per_second) << "not close to 0 right after setting it";
    vornic::platform::sleep_for_ns(2000000);
    const uint64_t second = vornic::console_time();
    // At least 1999 whole microseconds passed (each end is truncated).
    EXPECT_GE(second - first, vornic::counts_for_ns(1999000)) << "did not advance at 46.875 counts per microsecond";
    vornic::set_console_time(vornic::clock_count());  // offset back to about 0
    const uint64_t time = vornic::console_time();
    const uint64_t count = vornic::clock_count();
    // Signed: on a loaded virtual machine two reads of the monotonic clock on
    // different cores can step back by a microsecond.
    const int64_t apart = static_cast<int64_t>(count - time);
    EXPECT_LT(apart, static_cast<int64_t>(vornic::counts_per_second));
    EXPECT_GT(apart, -static_cast<int64_t>(vornic::counts_for_ns(1000000)));
}

}  // namespace
