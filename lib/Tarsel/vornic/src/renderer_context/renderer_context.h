// The contract between the console-OS emulation and the renderer. Only the
// "Gfx Thread" calls a RendererContext; the host implements it over its renderer
// and passes a factory in RendererHooks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "events/hooks.h"
#include "rsp/task.h"

namespace vornic::renderer {

// Set-up results a renderer reports through setup_result.
enum SetupResult : int32_t {
    setup_success = 0,
    setup_dynamic_libraries_missing = 1,
    setup_graphics_api_not_supported = 2,
    setup_graphics_api_failed = 3,
    setup_no_compatible_device = 4,
};

// The graphics APIs, numbered as the configuration stores them.
enum GraphicsApi : int32_t { api_auto = 0, api_d3d12 = 1, api_vulkan = 2, api_metal = 3 };

// The user's graphics choices as the host fills them; every field 0 until the
// host stores a configuration.
class GraphicsConfig {
public:
    virtual ~GraphicsConfig() = default;

    bool developer_mode = false;
    int32_t resolution_mode = 0;    // 0 original, 1 doubled, 2 window integer scale
    int32_t window_mode = 0;        // 0 windowed, 1 full screen
    int32_t wide_aspect_mode = 0;   // 0 original, 2 expand
    int32_t graphics_api = 0;       // GraphicsApi
    int32_t aspect_mode = 0;        // 0 original, 1 expand
    int32_t msaa_mode = 0;          // 0 none, 1 2x, 2 4x, 3 8x
    int32_t refresh_rate_mode = 0;  // 0 original, 1 display, 2 manual
    int32_t color_format_mode = 0;
    int32_t manual_refresh_rate = 0;
    int32_t downsample_factor = 0;
};

// The fourteen VI registers in hardware order.
struct ViRegisters {
    uint32_t status, origin, width, intr, current, burst, v_sync, h_sync, leap, h_start, v_start, v_burst, x_scale,
        y_scale;
};
static_assert(sizeof(ViRegisters) == 56);

class RendererContext {
public:
    // Frees the renderer: when the graphics thread ends, after shut_down, or at
    // once when set-up failed.
    virtual ~RendererContext() = default;
    // Once, right after creation: true when the renderer set up.
    virtual bool is_ready() = 0;
    // When is_ready is false: a SetupResult.
    virtual int32_t setup_result() { return m_setup_result; }
    // Once, right after creation: the GraphicsApi in use (for set-up messages).
    virtual int32_t chosen_graphics_api() { return m_chosen_graphics_api; }
    // For each configuration change; true when the new configuration took effect.
    virtual bool apply_graphics_config(const GraphicsConfig& old_config, const GraphicsConfig& new_config) = 0;
    // Never called by the emulation layer.
    virtual void request_present_early() = 0;
    // Interprets the task's display list completely before it returns.
    virtual void process_graphics_task(const OSTask& task) = 0;
    // Placeholder work before the game runs; may do nothing.
    virtual void run_placeholder_frame(uint32_t framebuffer) = 0;
    // Shows the frame the published VI registers describe.
    virtual void present_vi_frame() = 0;
    // Once at exit, after the main thread's shutdown signal: stops the renderer's threads.
    virtual void shut_down() = 0;
    // Read after every present_vi_frame.
    virtual uint32_t display_refresh_rate() = 0;
    virtual float resolution_scale() = 0;

protected:
    int32_t m_setup_result = setup_success;
    int32_t m_chosen_graphics_api = api_auto;
};

// Creates the renderer through the host's mandatory factory; a missing factory
// is a fatal error. Graphics thread only.
std::unique_ptr<RendererContext> create_render_context(uint8_t* rdram, WindowInfo window, bool developer_mode);

// The host's name for a graphics API number, or the runtime's own.
std::string graphics_api_name(int32_t api);

}  // namespace vornic::renderer
