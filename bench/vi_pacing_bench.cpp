// Pacing of the real "VI Thread": 120 ticks (two seconds at 60 Hz) with a
// renderer that draws nothing, timed on the host's monotonic clock from the
// thread's own tick callback. The thread's first tick comes at once, off the
// 1/60 s grid of the clock start, so the measurement starts at its second. Reports the measured rate and the spread of the
// tick intervals. The VI thread ends only with the runtime's exit flag, which
// never goes back, so the program measures one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <semaphore>
#include <vector>

#include "events/event_threads.h"
#include "events/hooks.h"
#include "kalvo/memory.h"
#include "kalvo/runtime_state.h"
#include "platform/clock.h"
#include "renderer_context/renderer_context.h"

namespace {

constexpr int ticks_measured = 120;
constexpr int ticks_recorded = ticks_measured + 2;  // the first one off the grid

std::vector<int64_t> g_tick_times;
std::atomic<int> g_ticks{0};
std::binary_semaphore g_enough{0};

void on_vi_tick() {
    const int n = g_ticks.load(std::memory_order_relaxed);
    if (n >= ticks_recorded) return;
    g_tick_times[static_cast<size_t>(n)] = vornic::platform::monotonic_ns();
    g_ticks.store(n + 1, std::memory_order_relaxed);
    if (n + 1 == ticks_recorded) g_enough.release();
}

// Sets up at once and draws nothing, so only the VI thread's own work is timed.
class NullContext final : public vornic::renderer::RendererContext {
public:
    bool is_ready() override { return true; }
    bool apply_graphics_config(const vornic::renderer::GraphicsConfig&, const vornic::renderer::GraphicsConfig&) override {
        return true;
    }
    void request_present_early() override {}
    void process_graphics_task(const vornic::OSTask&) override {}
    void run_placeholder_frame(uint32_t) override {}
    void present_vi_frame() override {}
    void shut_down() override {}
    uint32_t display_refresh_rate() override { return 60; }
    float resolution_scale() override { return 1.0f; }
};

std::unique_ptr<vornic::renderer::RendererContext> create_null_context(uint8_t*, vornic::WindowInfo, bool) {
    return std::make_unique<NullContext>();
}

void vi_thread_pacing(benchmark::State& state) {
    g_tick_times.assign(ticks_recorded, 0);
    if (!kalvo::build_console_memory()) {
        state.SkipWithError("console memory could not be reserved");
        return;
    }
    vornic::EventHooks events;
    events.on_vi_tick = on_vi_tick;
    vornic::install_host_callbacks({}, vornic::RendererHooks{create_null_context, nullptr}, {}, {}, {}, events, {},
                                   {});
    for (auto _ : state) {
        vornic::start_event_threads(kalvo::rdram_base(), vornic::WindowInfo{});
        g_enough.acquire();
        kalvo::set_exit_flag();
        kalvo::signal_renderer_shutdown();
        vornic::join_event_threads();
    }
    // From the second tick to the 122nd: 120 tick periods.
    const double seconds = static_cast<double>(g_tick_times.back() - g_tick_times[1]) / 1e9;
    int64_t shortest = INT64_MAX, longest = 0;
    for (int i = 2; i < ticks_recorded; ++i) {
        const int64_t d = g_tick_times[static_cast<size_t>(i)] - g_tick_times[static_cast<size_t>(i - 1)];
        shortest = std::min(shortest, d);
        longest = std::max(longest, d);
    }
    const double rate = ticks_measured / seconds;
    state.counters["rate_hz"] = rate;
    state.counters["deviation_pct"] = (rate - 60.0) / 60.0 * 100.0;
    state.counters["shortest_ms"] = static_cast<double>(shortest) / 1e6;
    state.counters["longest_ms"] = static_cast<double>(longest) / 1e6;
}
BENCHMARK(vi_thread_pacing)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
