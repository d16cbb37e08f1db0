#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "events/debug_events.h"
#include "events/event_threads.h"
#include "fh_os/fh_os.h"
#include "platform/clock.h"

namespace fh {

namespace {

// OSTask words the ring note shows.
constexpr uint32_t task_type = 0x00;
constexpr uint32_t task_flags = 0x04;
constexpr uint32_t task_data_ptr = 0x30;

// The first record of the character pool's used list: non-zero once a player
// character exists.
constexpr uint32_t char_pool_first_used = 0x800CBE68;
constexpr uint32_t level_show_results_address = 0x004078AC;

constexpr int64_t ns_per_ms = 1000000;

// FH_LEVEL_END: after that many milliseconds of tasks, the level's results screen
// is forced once, for automated runs that must reach the level's end.
struct LevelEndAid {
    LevelEndAid() {
        if (const char* text = std::getenv("FH_LEVEL_END")) delay_ms = std::atoll(text);
    }
    std::mutex mutex;
    int64_t delay_ms = 0;
    int64_t start_ns = 0;
    bool started = false;
    bool done = false;
};

LevelEndAid& level_end_aid() {
    static LevelEndAid aid;
    return aid;
}

void run_level_end_aid(uint8_t* rdram, kalvo_context* ctx) {
    LevelEndAid& aid = level_end_aid();
    if (aid.delay_ms <= 0) return;
    int64_t elapsed_ms = 0;
    uint32_t player = 0;
    {
        std::lock_guard lock(aid.mutex);
        if (aid.done) return;
        const int64_t now = vornic::platform::monotonic_ns();
        if (!aid.started) {
            aid.started = true;
            aid.start_ns = now;
        }
        elapsed_ms = (now - aid.start_ns) / ns_per_ms;
        player = kalvo::read_u32(rdram, char_pool_first_used);
        if (elapsed_ms < aid.delay_ms || player == 0) return;
        aid.done = true;
    }
    // The game's task path goes on exactly where it was.
    const kalvo_context saved = *ctx;
    kalvo::set_arg_u32(rdram, ctx, 0, player);
    kalvo::get_function(level_show_results_address)(rdram, ctx);
    *ctx = saved;
    std::fprintf(stderr, "[fh] level end forced at %lld ms, player %08X\n", static_cast<long long>(elapsed_ms), player);
}

}  // namespace

void osSpTaskStartGo_fh(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t task = kalvo::read_arg0(ctx);
    vornic::note_ring_event("task start type/flags/dl", kalvo::read_u32(rdram, task + task_type),
                            kalvo::read_u32(rdram, task + task_flags), kalvo::read_u32(rdram, task + task_data_ptr));
    vornic::enqueue_rsp_task(rdram, task);
    run_level_end_aid(rdram, ctx);
}

}  // namespace fh
