/*
 * Takes the place of a renderer: creation, tasks, frames and shut-down only bump counters that all
 * contexts share, and nothing is drawn. The set-up outcome and the task delay are file-wide
 * atomics, so a test can set them without holding a context. A context copies the outcome once
 * when built, while the delay is read anew for each task.
 */
#include "support/fake_renderer.h"

#include <chrono>
#include <mutex>
#include <random>
#include <thread>

namespace fh_test {

namespace {
std::atomic<int32_t> g_setup_result{vornic::renderer::setup_success};
std::atomic<int32_t> g_graphics_api{vornic::renderer::api_vulkan};
std::atomic<uint32_t> g_task_delay_us{0};
std::mutex g_random_mutex;
std::mt19937 g_random(18);
}  // namespace

void FakeRendererContext::set_task_delay(uint32_t max_us) { g_task_delay_us.store(max_us); }

void FakeRendererContext::set_outcome(int32_t setup_result, int32_t graphics_api) {
    g_setup_result.store(setup_result);
    g_graphics_api.store(graphics_api);
}

FakeRendererCounts& FakeRendererContext::counts() {
    static FakeRendererCounts c;
    return c;
}

std::unique_ptr<vornic::renderer::RendererContext> FakeRendererContext::create(uint8_t*, vornic::WindowInfo, bool) {
    return std::make_unique<FakeRendererContext>();
}

FakeRendererContext::FakeRendererContext() {
    // Copied at construction, so a later set_outcome leaves existing contexts as they are.
    m_setup_result = g_setup_result.load();
    m_chosen_graphics_api = g_graphics_api.load();
    counts().created++;
}

FakeRendererContext::~FakeRendererContext() { counts().destroyed++; }

bool FakeRendererContext::is_ready() { return m_setup_result == vornic::renderer::setup_success; }

bool FakeRendererContext::apply_graphics_config(const vornic::renderer::GraphicsConfig&,
                                                const vornic::renderer::GraphicsConfig&) {
    return true;
}

void FakeRendererContext::process_graphics_task(const vornic::OSTask&) {
    // Counted before the sleep, so the count includes a task still in its delay.
    counts().tasks++;
    const uint32_t max_us = g_task_delay_us.load();
    if (max_us == 0) return;
    uint32_t us;
    {
        // The generator is shared and not thread-safe; the lock ends before the sleep.
        std::lock_guard lock(g_random_mutex);
        us = std::uniform_int_distribution<uint32_t>(0, max_us)(g_random);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}
void FakeRendererContext::run_placeholder_frame(uint32_t) { counts().placeholders++; }
void FakeRendererContext::present_vi_frame() { counts().presents++; }
void FakeRendererContext::shut_down() { counts().shut_downs++; }

}  // namespace fh_test
