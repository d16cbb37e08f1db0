// Test kit: a renderer context that draws nothing. Its set-up outcome is chosen
// before the graphics thread creates it; it counts what the graphics thread asked.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "renderer_context/renderer_context.h"

namespace fh_test {

struct FakeRendererCounts {
    std::atomic<int> created{0};
    std::atomic<int> tasks{0};
    std::atomic<int> presents{0};
    std::atomic<int> placeholders{0};
    std::atomic<int> shut_downs{0};
    std::atomic<int> destroyed{0};
};

class FakeRendererContext final : public vornic::renderer::RendererContext {
public:
    // The outcome every context created from now on reports: setup_success makes
    // it ready; any other value fails its set-up with that result.
    static void set_outcome(int32_t setup_result, int32_t graphics_api);
    static FakeRendererCounts& counts();
    // Each graphics task from now on takes a random time from 0 to `max_us`
    // microseconds (a fixed seed) before its completions are posted.
    static void set_task_delay(uint32_t max_us);
    // The factory to put into RendererHooks::create_render_context.
    static std::unique_ptr<vornic::renderer::RendererContext> create(uint8_t* rdram, vornic::WindowInfo window,
                                                                     bool developer_mode);

    FakeRendererContext();
    ~FakeRendererContext() override;
    bool is_ready() override;
    bool apply_graphics_config(const vornic::renderer::GraphicsConfig& old_config,
                               const vornic::renderer::GraphicsConfig& new_config) override;
    void request_present_early() override {}
    void process_graphics_task(const vornic::OSTask& task) override;
    void run_placeholder_frame(uint32_t framebuffer) override;
    void present_vi_frame() override;
    void shut_down() override;
    uint32_t display_refresh_rate() override { return 60; }
    float resolution_scale() override { return 1.0f; }
};

}  // namespace fh_test
