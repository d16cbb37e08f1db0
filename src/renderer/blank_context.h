// A renderer context that sets up at once and draws nothing. It stands in for the
// renderer glue until that glue exists, so the runtime's graphics and VI threads
// run and the window stays empty.
#pragma once

#include <memory>

#include "renderer_context/renderer_context.h"

namespace fh::renderer {

class BlankContext final : public vornic::renderer::RendererContext {
public:
    bool is_ready() override { return true; }
    bool apply_graphics_config(const vornic::renderer::GraphicsConfig&, const vornic::renderer::GraphicsConfig&) override;
    void request_present_early() override {}
    void process_graphics_task(const vornic::OSTask&) override {}
    void run_placeholder_frame(uint32_t) override {}
    void present_vi_frame() override {}
    void shut_down() override {}
    uint32_t display_refresh_rate() override { return 60; }
    float resolution_scale() override { return 1.0f; }
};

// The renderer factory of the runtime configuration while no renderer is glued in.
std::unique_ptr<vornic::renderer::RendererContext> create_blank_context(uint8_t* rdram, vornic::WindowInfo window,
                                                                        bool developer_mode);

}  // namespace fh::renderer
