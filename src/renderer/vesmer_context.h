// The renderer glue: the runtime's renderer contract implemented over the
// renderer's Application. Every graphics task's display list is prepared in
// console memory first (backdrop widening for wide windows, the options menu
// linked in), then bracketed by debug-ring notes and interpreted.
//
// Only the "Gfx Thread" calls into a context.
#pragma once

#include <cstdint>
#include <memory>

#include "renderer_context/renderer_context.h"

namespace Vesmer {
class Application;
struct ApplicationSystem;
struct EnhancementConfiguration;
struct UserConfiguration;
}  // namespace Vesmer

namespace fh::renderer {

// The little the glue asks of the renderer, so that it can be tested against a
// recording fake. Values of enumerations travel as their numbers:
// Application::SetupResult and UserConfiguration::GraphicsAPI.
class RendererAdapter {
public:
    virtual ~RendererAdapter() = default;

    virtual Vesmer::UserConfiguration& user_configuration() = 0;
    virtual Vesmer::EnhancementConfiguration& enhancement_configuration() = 0;
    virtual int32_t setup(uint32_t thread_id) = 0;
    virtual int32_t chosen_graphics_api() = 0;
    virtual void set_full_screen(bool full_screen) = 0;
    virtual void apply_user_configuration() = 0;
    virtual void apply_enhancement_configuration() = 0;
    virtual void update_multisampling() = 0;
    // The interpreter's RSP state back to a task's start.
    virtual void reset_rsp() = 0;
    // The microcode of a task, by its text and data addresses (26-bit).
    virtual void select_microcode(uint32_t text, uint32_t data) = 0;
    // Interprets the HLE list at the 26-bit address completely.
    virtual void interpret_display_list(uint8_t* rdram, uint32_t list) = 0;
    virtual void update_screen() = 0;
    virtual void shutdown() = 0;
    virtual uint32_t display_refresh_rate() = 0;
    // Height of the presented picture in pixels; 0 before the first present.
    virtual uint32_t output_height() = 0;
};

// Switches read once from the environment.
struct GlueSwitches {
    bool no_backdrop_widen = false;  // FH_NO_BACKDROP_WIDEN
    uint32_t dl_rects_ms = 0;        // FH_DL_RECTS: rectangle dump after this many ms (0: none)
    bool dl_geom = false;            // FH_DL_GEOM: the dump shows geometry too
    bool trace = false;              // FH_TRACE: the first 20 tasks' lines
    bool trace_dl = false;           // FH_TRACE_DL: with each traced task, its loads

    static GlueSwitches from_environment();
};

// What process_graphics_task runs around the renderer; tests put recorders in.
struct GlueSteps {
    void (*widen)(uint8_t* rdram, uint32_t list, float aspect_factor);
    void (*draw_menu)(uint8_t* rdram, uint32_t list);
    void (*ring_note)(const char* label, uint32_t a, uint32_t b, uint32_t c);

    static GlueSteps program();
};

class VesmerContext final : public vornic::renderer::RendererContext {
public:
    // Sets the renderer up from `config` (a set-up result or API outside the known
    // ones ends the process with status 1). A failed set-up destroys the renderer.
    VesmerContext(std::unique_ptr<RendererAdapter> renderer, uint8_t* rdram,
                  const vornic::renderer::GraphicsConfig& config, bool developer_mode, uint32_t thread_id,
                  const GlueSwitches& switches, const GlueSteps& steps);
    ~VesmerContext() override;

    bool is_ready() override { return m_renderer != nullptr; }
    bool apply_graphics_config(const vornic::renderer::GraphicsConfig& old_config,
                               const vornic::renderer::GraphicsConfig& new_config) override;
    void request_present_early() override;
    void process_graphics_task(const vornic::OSTask& task) override;
    void run_placeholder_frame(uint32_t) override {}
    void present_vi_frame() override;
    void shut_down() override;
    uint32_t display_refresh_rate() override;
    float resolution_scale() override;

private:
    void trace_task(const vornic::OSTask& task);

    std::unique_ptr<RendererAdapter> m_renderer;
    uint8_t* m_rdram;
    GlueSwitches m_switches;
    GlueSteps m_steps;
    uint32_t m_traced_tasks = 0;
    int64_t m_rects_start_ms = -1;
    bool m_rects_dumped = false;
};

// The renderer's user configuration for the runtime's graphics configuration.
void copy_config_to_renderer(const vornic::renderer::GraphicsConfig& config, Vesmer::UserConfiguration& user);

// Address word of the last colour-image command among the list's top-level
// commands before its end (0 when none, or when the list is not in game memory).
uint32_t last_color_image(uint8_t* rdram, uint32_t list);

// The runtime's renderer factory: the Application over the game window.
std::unique_ptr<vornic::renderer::RendererContext> create_vesmer_context(uint8_t* rdram, vornic::WindowInfo window,
                                                                         bool developer_mode);
// The same with the renderer's system calls and microcode database given;
// `application`, when not null, receives the Application the context drives
// (valid while the context is ready: a failed set-up destroys it).
std::unique_ptr<vornic::renderer::RendererContext> make_vesmer_context(uint8_t* rdram, vornic::WindowInfo window,
                                                                       bool developer_mode,
                                                                       const Vesmer::ApplicationSystem& system,
                                                                       Vesmer::Application** application = nullptr);

// display_list_dumps.cpp: debugging aids on standard error.
// Rectangles, scissors, images, other modes and viewports of the list and the
// lists it calls (with `geometry`, also matrices, vertices, calls and modes).
void dump_display_list_rects(uint8_t* rdram, uint32_t list, bool geometry);
// The list's memory loads, following its calls.
void trace_display_list_loads(uint8_t* rdram, uint32_t list);

}  // namespace fh::renderer
