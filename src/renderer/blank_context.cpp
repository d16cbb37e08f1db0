#include "renderer/blank_context.h"

#include <cstdio>

namespace fh::renderer {

bool BlankContext::apply_graphics_config(const vornic::renderer::GraphicsConfig&,
                                         const vornic::renderer::GraphicsConfig&) {
    // Nothing is drawn, so every configuration is as good as applied.
    return true;
}

std::unique_ptr<vornic::renderer::RendererContext> create_blank_context(uint8_t*, vornic::WindowInfo, bool) {
    std::fprintf(stderr, "[fh] no renderer is built into this program yet: the window stays empty\n");
    return std::make_unique<BlankContext>();
}

}  // namespace fh::renderer
