// The renderer's timeline: spans recorded by several threads under their names, the waits that
// are recorded only when there was one, and the room that bounds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/threads.h"
#include "common/timeline.h"

namespace Vesmer {
namespace {

// Everything in one test: the timeline is process-wide and starts once.
TEST(Timeline, RecordsEachThreadsSpansUnderItsNameAndStopsWhenFull) {
    constexpr uint32_t Room = 64;
    EXPECT_FALSE(Timeline::recording());
    // Nothing is kept before the start.
    Timeline::record(TimelineKind::Present, 1, 2, 7);
    Timeline::start(Room);
    ASSERT_TRUE(Timeline::recording());

    std::thread present([] {
        setCurrentThreadName("Vesmer Present");
        Timeline::record(TimelineKind::Present, 100, 200, 42);
    });
    present.join();
    std::thread workload([] {
        setCurrentThreadName("Vesmer Workload");
        const TimelineScope span(TimelineKind::DisplayFrame, 9);
    });
    workload.join();

    std::vector<TimelineSpan> spans = Timeline::spans();
    std::vector<std::string> lanes = Timeline::laneNames();
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].kind, TimelineKind::Present);
    EXPECT_EQ(spans[0].begin, 100u);
    EXPECT_EQ(spans[0].end, 200u);
    EXPECT_EQ(spans[0].id, 42u);
    EXPECT_EQ(lanes[spans[0].lane], "Vesmer Present");
    EXPECT_EQ(spans[1].kind, TimelineKind::DisplayFrame);
    EXPECT_EQ(spans[1].id, 9u);
    EXPECT_LE(spans[1].begin, spans[1].end);
    EXPECT_EQ(lanes[spans[1].lane], "Vesmer Workload");

    // A wait whose condition already holds records nothing; one that waited records its span.
    std::mutex mutex;
    std::condition_variable condition;
    bool ready = true;
    {
        std::unique_lock lock(mutex);
        timelineWait(TimelineKind::ShownWait, condition, lock, [&] { return ready; });
    }
    EXPECT_EQ(Timeline::spans().size(), 2u);
    // The waker comes once the waiter has looked and found the condition false; it then gets the
    // mutex only once the waiter sleeps in the wait.
    ready = false;
    std::atomic<int> checks{0};
    std::thread waker([&] {
        while (checks.load() == 0) {
            std::this_thread::yield();
        }
        std::lock_guard lock(mutex);
        ready = true;
        condition.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        timelineWait(TimelineKind::ShownWait, condition, lock, [&] {
            ++checks;
            return ready;
        });
    }
    waker.join();
    // A lock that was free records nothing.
    {
        const std::unique_lock lock = timelineLock(TimelineKind::TargetAccessWait, mutex);
    }
    spans = Timeline::spans();
    const auto count = [&](TimelineKind kind) {
        return std::count_if(spans.begin(), spans.end(), [&](const TimelineSpan& span) { return span.kind == kind; });
    };
    EXPECT_EQ(count(TimelineKind::ShownWait), 1);
    EXPECT_EQ(count(TimelineKind::TargetAccessWait), 0);

    // Once its room is full, later spans are dropped: the timeline never grows.
    for (uint32_t i = 0; i < 2 * Room; ++i) {
        Timeline::record(TimelineKind::GameFrame, i, i + 1, i);
    }
    spans = Timeline::spans();
    EXPECT_EQ(spans.size(), Room);
    EXPECT_EQ(spans.back().kind, TimelineKind::GameFrame);

    EXPECT_STREQ(Timeline::kindName(TimelineKind::PacingSleep), "pacing_sleep");
}

} // namespace
} // namespace Vesmer
