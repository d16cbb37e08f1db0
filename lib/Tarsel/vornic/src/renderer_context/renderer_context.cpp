/*
 * Reaches the renderer through the callbacks the host registered, looked up anew on each call: the
 * factory is mandatory and its absence ends in an error exit, while the naming hook is optional.
 */
#include "renderer_context/renderer_context.h"

namespace vornic::renderer {

std::unique_ptr<RendererContext> create_render_context(uint8_t* rdram, WindowInfo window, bool developer_mode) {
    auto create = host_callbacks().renderer.create_render_context;
    if (!create) {
        report_error("[Error] The mandatory render callback `create_render_context` was not registered");
        exit_with_error("lib/Tarsel/vornic/src/renderer_context", 17, "create_render_context", 1);
    }
    return create(rdram, window, developer_mode);
}

std::string graphics_api_name(int32_t api) {
    // A registered hook answers for every number, known ones included; the table below serves only
    // without one.
    if (auto name = host_callbacks().renderer.graphics_api_name) return name(api);
    switch (api) {
        case api_auto: return "Auto";
        case api_d3d12: return "D3D12";
        case api_vulkan: return "Vulkan";
        case api_metal: return "Metal";
        default: return "[Unknown graphics API]";
    }
}

}  // namespace vornic::renderer
