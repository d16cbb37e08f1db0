// The "VI Thread": ticks at 60 Hz against absolute times since the clock start,
// latches the video state the game set up, asks the graphics thread to present
// it, and sends the game its retrace and audio-interface messages.
#include <semaphore>
#include <thread>

#include "events/event_threads.h"
#include "events/hooks.h"
#include "kalvo/runtime_state.h"
#include "platform/clock.h"
#include "platform/host_thread.h"
#include "queues/queues.h"
#include "timers/timers.h"
#include "vi/vi.h"

namespace vornic {

namespace {

constexpr int64_t vi_tick_multiplier = 1;
constexpr int64_t ns_per_ms = 1000000;
std::thread g_vi_thread;

void vi_thread_body(std::binary_semaphore* ready) {
    set_host_thread_name("VI Thread");
    install_signal_stack();
    check_host_thread_level(4);
    ready->release();
    const int64_t start = clock_start_ns();
    uint64_t counter = 0;
    bool second_placeholder = false;
    while (!kalvo::exit_requested()) {
        int64_t next = start + static_cast<int64_t>(counter * 1000000 / (60 * vi_tick_multiplier)) * 1000;
        int64_t now = platform::monotonic_ns();
        if (next - now >= 2000 * ns_per_ms) next = now;
        // Whole milliseconds, rounded up: a tick never comes early.
        if (next > now) platform::sleep_for_ns((next - now + ns_per_ms - 1) / ns_per_ms * ns_per_ms);
        // After a stall the counter jumps: missed ticks are skipped, not made up.
        counter = static_cast<uint64_t>(60 * vi_tick_multiplier * (platform::monotonic_ns() - start) / 1000000000) + 1;

        const bool started = kalvo::is_game_started();
        if (!started) {
            uint32_t framebuffer = second_placeholder ? vi_placeholder_framebuffer_b : vi_placeholder_framebuffer_a;
            second_placeholder = !second_placeholder;
            vi_use_placeholder(framebuffer);
            queue_placeholder_frame(framebuffer);
        }
        queue_screen_update(vi_latch_pending());
        if (started) {
            uint32_t queue = 0, message = 0;
            if (vi_retrace_due(&queue, &message)) post_external_message(queue, message, false, MessageSource::vi);
            send_ai_done();
        }
        if (auto on_tick = host_callbacks().events.on_vi_tick) on_tick();
    }
}

}  // namespace

// Returns once the thread runs under its name, as the other event threads do
// before the start goes on: the game's entry may look for it.
void start_vi_thread(uint8_t*) {
    std::binary_semaphore ready{0};
    g_vi_thread = std::thread(vi_thread_body, &ready);
    ready.acquire();
}

void join_vi_thread() {
    if (g_vi_thread.joinable()) g_vi_thread.join();
}

}  // namespace vornic
