#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/timing.h"

namespace Vesmer {

// What a thread was doing during one recorded span: its own work, or what it waited on.
enum class TimelineKind : uint8_t {
    GameFrame,         // the game's code of one frame (recorded by a tool that runs it)
    GraphicsTask,      // graphics thread: one graphics task interpreted (frame submission included)
    ScreenUpdate,      // graphics thread: one screen update
    WorkloadSlotWait,  // graphics thread: the workload ring was full
    PresentSlotWait,   // graphics thread: the present ring was full
    GpuWait,           // the driver finishing what this thread submitted
    WorkWait,          // a queue thread with nothing to do
    PresentIdWait,     // the workload thread waiting for the present entry its workload names
    WorkloadIdWait,    // the present thread waiting for the workload its entry names
    ShownWait,         // the workload thread waiting for the display to show a frame it drew
    RenderedWait,      // the present thread waiting for an interpolated frame
    TargetAccessWait,  // waiting for the other queue thread to leave the render targets
    WorkerWait,        // the workload thread waiting for the idle thread's dispatch to finish
    DisplayFrame,      // the workload thread: one display frame, recorded and drawn
    PresentDraw,       // the present thread: the picture drawn into the swap chain's image
    PacingSleep,       // the present thread sleeping to the next present's deadline
    SwapChainWait,     // the present thread waiting for the swap chain to show the last present
    Present,           // the swap chain's present call
    Count
};

// One span of one thread (its lane) on the steady clock.
struct TimelineSpan {
    uint64_t begin = 0;  // steady-clock nanoseconds
    uint64_t end = 0;
    uint32_t id = 0;     // a workload, present or game frame id; for a pacing sleep, how late it
                         // ended (microseconds); 0 when none
    uint8_t lane = 0;    // index into Timeline::laneNames()
    TimelineKind kind = TimelineKind::GameFrame;
};

// A profile of the renderer's threads as a timeline: each thread records the spans of its stages
// and of its waits, so that a tool can see when each stage ran and what it waited on. Off unless a
// tool starts it, and until then a span site costs one atomic load. Process-wide, since the
// graphics, workload and present threads all write to it.
class Timeline {
public:
    // Starts recording into room for `capacity` spans, allocated here and never grown: once it is
    // full, later spans are dropped. Call once, before the threads to be recorded start.
    static void start(uint32_t capacity);
    // Acquire: a thread that sees the timeline recording sees the room start() made.
    static bool recording() { return s_recording.load(std::memory_order_acquire); }
    // Records one span of the calling thread; nothing unless recording.
    static void record(TimelineKind kind, uint64_t begin, uint64_t end, uint32_t id = 0);
    // Every span recorded and complete so far, in recording order; callable while threads record.
    static std::vector<TimelineSpan> spans();
    // The names of the recording threads, by lane.
    static std::vector<std::string> laneNames();
    static const char* kindName(TimelineKind kind);

private:
    static std::atomic<bool> s_recording;
};

// Records the span from its construction to its destruction.
class TimelineScope {
public:
    explicit TimelineScope(TimelineKind kind, uint32_t id = 0)
        : m_begin(Timeline::recording() ? steadyNanoseconds() : 0), m_id(id), m_kind(kind) {}
    ~TimelineScope() { end(); }
    // Ends the span before the scope does; later calls record nothing.
    void end() {
        if (m_begin != 0) {
            Timeline::record(m_kind, m_begin, steadyNanoseconds(), m_id);
            m_begin = 0;
        }
    }
    TimelineScope(const TimelineScope&) = delete;
    TimelineScope& operator=(const TimelineScope&) = delete;

private:
    uint64_t m_begin;
    uint32_t m_id;
    TimelineKind m_kind;
};

// Waits on `condition` until `ready` holds, recording the wait as a span of `kind` when there was
// one to wait.
template <typename Condition, typename Lock, typename Ready>
void timelineWait(TimelineKind kind, Condition& condition, Lock& lock, Ready ready) {
    if (ready()) {
        return;
    }
    TimelineScope scope(kind);
    condition.wait(lock, ready);
}

// Locks `mutex`, recording the wait as a span of `kind` when another thread held it.
template <typename Mutex>
std::unique_lock<Mutex> timelineLock(TimelineKind kind, Mutex& mutex) {
    std::unique_lock<Mutex> lock(mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        TimelineScope scope(kind);
        lock.lock();
    }
    return lock;
}

} // namespace Vesmer
