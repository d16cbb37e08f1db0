/*
 * Keeps a fixed-size log of timed spans that many threads fill without locking the slots. Starting
 * allocates the slots and then raises the recording flag; a writer claims an index from a shared
 * counter, fills that slot and marks it ready, and a reader copies out the slots marked ready. A
 * thread registers its name and gets its lane with the first span it stores, under a mutex that
 * the reader of the names takes too.
 */
#include "common/timeline.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "common/platform.h"

namespace Vesmer {

namespace {

// A lane has to fit the 8 bits it gets in Slot::detail: 0 to 254 belong to one thread each, and
// 255 is the shared one.
constexpr uint32_t MaxLanes = 255;

// One recorded span; `ready` is set last (release) so that a reader never takes a half-written
// one.
struct Slot {
    std::atomic<uint64_t> begin{0};
    std::atomic<uint64_t> end{0};
    std::atomic<uint64_t> detail{0};  // id, lane and kind
    std::atomic<bool> ready{false};
};

struct Recording {
    std::unique_ptr<Slot[]> slots;
    uint32_t capacity = 0;
    // Goes on counting once the slots are used up. An index is handed out once and not given back,
    // so a slot has a single writer.
    std::atomic<uint64_t> next{0};
    std::mutex laneMutex;
    std::vector<std::string> laneNames;
};

Recording& recordingState() {
    static Recording recording;
    return recording;
}

// Stays -1 for a thread beyond the lane limit, which therefore takes the mutex again for each span
// it stores.
thread_local int t_lane = -1;

int currentLane(Recording& recording) {
    if (t_lane < 0) {
        std::lock_guard lock(recording.laneMutex);
        if (recording.laneNames.size() >= MaxLanes) {
            return MaxLanes;  // one shared lane for the threads beyond the limit
        }
        t_lane = static_cast<int>(recording.laneNames.size());
        recording.laneNames.push_back(currentPlatformThreadName());
    }
    return t_lane;
}

} // namespace

std::atomic<bool> Timeline::s_recording{false};

void Timeline::start(uint32_t capacity) {
    Recording& recording = recordingState();
    if (recording.slots != nullptr || capacity == 0) {
        return;
    }
    recording.slots = std::make_unique<Slot[]>(capacity);
    recording.capacity = capacity;
    // Comes last: the slots and capacity are plain fields that record() reads without a lock, so
    // they must be complete before the flag shows.
    s_recording.store(true, std::memory_order_release);
}

void Timeline::record(TimelineKind kind, uint64_t begin, uint64_t end, uint32_t id) {
    if (!recording()) {
        return;
    }
    Recording& recording = recordingState();
    const uint64_t index = recording.next.fetch_add(1, std::memory_order_relaxed);
    if (index >= recording.capacity) {
        return;
    }
    const uint64_t lane = static_cast<uint64_t>(currentLane(recording));
    Slot& slot = recording.slots[index];
    slot.begin.store(begin, std::memory_order_relaxed);
    slot.end.store(end, std::memory_order_relaxed);
    // Id in bits 0 to 31, lane from bit 32, kind from bit 40: id 5 on lane 3 with kind 1 gives
    // 0x010300000005. spans() unpacks the same layout.
    slot.detail.store(uint64_t{id} | lane << 32 | uint64_t{static_cast<uint8_t>(kind)} << 40,
                      std::memory_order_relaxed);
    slot.ready.store(true, std::memory_order_release);
}

std::vector<TimelineSpan> Timeline::spans() {
    std::vector<TimelineSpan> out;
    if (!recording()) {
        return out;
    }
    Recording& recording = recordingState();
    // The counter may have passed the capacity: 1000 claims on 600 slots give 600 here.
    const uint64_t count = std::min<uint64_t>(recording.next.load(std::memory_order_relaxed), recording.capacity);
    out.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        const Slot& slot = recording.slots[i];
        // A claimed slot may still be in the writing; it is left out while later ones are kept.
        // The acquire pairs with the writer's release, which lets the other fields be read
        // relaxed.
        if (!slot.ready.load(std::memory_order_acquire)) {
            continue;
        }
        const uint64_t detail = slot.detail.load(std::memory_order_relaxed);
        TimelineSpan span;
        span.begin = slot.begin.load(std::memory_order_relaxed);
        span.end = slot.end.load(std::memory_order_relaxed);
        span.id = static_cast<uint32_t>(detail);
        span.lane = static_cast<uint8_t>(detail >> 32);
        span.kind = static_cast<TimelineKind>(static_cast<uint8_t>(detail >> 40));
        out.push_back(span);
    }
    return out;
}

std::vector<std::string> Timeline::laneNames() {
    Recording& recording = recordingState();
    std::lock_guard lock(recording.laneMutex);
    std::vector<std::string> names = recording.laneNames;
    // Padded to 256 entries so that each possible lane byte is a valid index, the shared lane 255
    // included.
    names.resize(MaxLanes + 1, "other");
    return names;
}

const char* Timeline::kindName(TimelineKind kind) {
    switch (kind) {
    case TimelineKind::GameFrame: return "game_frame";
    case TimelineKind::GraphicsTask: return "graphics_task";
    case TimelineKind::ScreenUpdate: return "screen_update";
    case TimelineKind::WorkloadSlotWait: return "workload_slot_wait";
    case TimelineKind::PresentSlotWait: return "present_slot_wait";
    case TimelineKind::GpuWait: return "gpu_wait";
    case TimelineKind::WorkWait: return "work_wait";
    case TimelineKind::PresentIdWait: return "present_id_wait";
    case TimelineKind::WorkloadIdWait: return "workload_id_wait";
    case TimelineKind::ShownWait: return "shown_wait";
    case TimelineKind::RenderedWait: return "rendered_wait";
    case TimelineKind::TargetAccessWait: return "target_access_wait";
    case TimelineKind::WorkerWait: return "worker_wait";
    case TimelineKind::DisplayFrame: return "display_frame";
    case TimelineKind::PresentDraw: return "present_draw";
    case TimelineKind::PacingSleep: return "pacing_sleep";
    case TimelineKind::SwapChainWait: return "swap_chain_wait";
    case TimelineKind::Present: return "present";
    case TimelineKind::Count: break;
    }
    return "unknown";
}

} // namespace Vesmer
