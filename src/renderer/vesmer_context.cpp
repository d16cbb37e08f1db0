/*
 * Carries the runtime's numbered graphics settings into the renderer's configuration and takes
 * each graphics task from its list address to the interpreter. The constructor fills the
 * configuration before set-up; later changes go through the same copy function and are then
 * applied by an explicit call. A failed set-up leaves m_renderer null, and the other methods test
 * for that, doing nothing or returning a neutral value. Within a task, steps that work on the list
 * in console memory run before the interpreter reads it.
 */
#include "renderer/vesmer_context.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "common/configuration.h"
#include "common/user_configuration.h"
#include "debug/ring.h"
#include "fh_os/values.h"
#include "kalvo/runtime.h"
#include "menu/menu.h"
#include "renderer/backdrop.h"
#include "renderer/display_list_words.h"

namespace fh::renderer {

namespace {

using vornic::renderer::GraphicsConfig;
using Config = Vesmer::UserConfiguration;

// 4:3. A window's aspect divided by this is the widening factor: 16:9 gives about 1.333, 4:3 gives
// 1.
constexpr float original_aspect = 1.3333334f;
// Windows this close to 4:3 keep the game's own picture.
constexpr float widen_threshold = 1.001f;
// The interpreter reads console memory by 26-bit physical address.
constexpr uint32_t physical_mask = 0x3FFFFFF;
constexpr uint32_t traced_task_count = 20;

// The user configuration's resolution multiplier follows the runtime's
// downsampling factor; 0 stands for none.
int downsample(const GraphicsConfig& config) { return std::max(config.downsample_factor, 1); }

// An unknown number falls back to Automatic here, while an unknown value coming back from the
// renderer ends the process in the constructor.
Config::GraphicsAPI renderer_api(int32_t api) {
    switch (api) {
        case vornic::renderer::api_d3d12: return Config::GraphicsAPI::D3D12;
        case vornic::renderer::api_vulkan: return Config::GraphicsAPI::Vulkan;
        case vornic::renderer::api_metal: return Config::GraphicsAPI::Metal;
        default: return Config::GraphicsAPI::Automatic;
    }
}

[[noreturn]] void unhandled(const char* what) {
    std::fprintf(stderr, "Unhandled `%s` ?\n", what);
    std::exit(1);
}

// Compares field by field, so a field added to GraphicsConfig must be added here too, or
// apply_graphics_config ignores a change to it alone.
bool same_config(const GraphicsConfig& a, const GraphicsConfig& b) {
    return a.developer_mode == b.developer_mode && a.resolution_mode == b.resolution_mode &&
           a.window_mode == b.window_mode && a.wide_aspect_mode == b.wide_aspect_mode &&
           a.graphics_api == b.graphics_api && a.aspect_mode == b.aspect_mode && a.msaa_mode == b.msaa_mode &&
           a.refresh_rate_mode == b.refresh_rate_mode && a.color_format_mode == b.color_format_mode &&
           a.manual_refresh_rate == b.manual_refresh_rate && a.downsample_factor == b.downsample_factor;
}

// The steady clock does not jump when the system time is set; only differences between two
// readings mean anything.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The plain switches test only whether the variable exists, so an empty value or "0" turns them on
// as well.
GlueSwitches GlueSwitches::from_environment() {
    GlueSwitches s;
    s.no_backdrop_widen = std::getenv("FH_NO_BACKDROP_WIDEN") != nullptr;
    if (const char* rects = std::getenv("FH_DL_RECTS")) {
        // Text without a leading number gives 0, which leaves the dump off. The clamp matters
        // where unsigned long has 64 bits: 5000000000 becomes 4294967295 instead of wrapping.
        const unsigned long ms = std::strtoul(rects, nullptr, 10);
        s.dl_rects_ms = static_cast<uint32_t>(std::min<unsigned long>(ms, UINT32_MAX));
    }
    s.dl_geom = std::getenv("FH_DL_GEOM") != nullptr;
    s.trace = std::getenv("FH_TRACE") != nullptr;
    s.trace_dl = std::getenv("FH_TRACE_DL") != nullptr;
    return s;
}

// The initialisers follow the field order of GlueSteps: widen, draw_menu, ring_note.
GlueSteps GlueSteps::program() { return {widen_backdrop, menu::draw_menu, log_ring_event}; }

void copy_config_to_renderer(const GraphicsConfig& config, Config& user) {
    switch (config.resolution_mode) {
        case 0:
            user.resolution = Config::Resolution::Manual;
            // Drawing larger by the factor that is later divided out keeps the final size: factor
            // 2 stores 2 and 2 here, and 4 and 2 in the 2x case below.
            user.resolutionMultiplier = downsample(config);
            user.downsampleMultiplier = downsample(config);
            break;
        case 1:
            user.resolution = Config::Resolution::Manual;
            user.resolutionMultiplier = 2.0 * downsample(config);
            user.downsampleMultiplier = downsample(config);
            break;
        default:
            // resolutionMultiplier keeps its earlier value in this mode; resolution_scale reads it
            // only for Manual.
            user.resolution = Config::Resolution::WindowIntegerScale;
            user.downsampleMultiplier = 1;
            break;
    }
    switch (config.wide_aspect_mode) {
        case 1:
            user.extAspectRatio = Config::AspectRatio::Manual;
            user.extAspectTarget = 16.0 / 9.0;
            break;
        case 2: user.extAspectRatio = Config::AspectRatio::Expand; break;
        default: user.extAspectRatio = Config::AspectRatio::Original; break;
    }
    // These three numbers are cast without conversion or range check, so the runtime's numbering
    // has to agree with the renderer's.
    user.aspectRatio = static_cast<Config::AspectRatio>(config.aspect_mode);
    user.antialiasing = static_cast<Config::Antialiasing>(config.msaa_mode);
    user.refreshRate = static_cast<Config::RefreshRate>(config.refresh_rate_mode);
    user.refreshRateTarget = config.manual_refresh_rate;
    // The runtime counts automatic first; the renderer counts it last. A value
    // beyond the known ones passes through as the renderer's 3.
    constexpr Config::InternalColorFormat formats[] = {Config::InternalColorFormat::Automatic,
                                                       Config::InternalColorFormat::High,
                                                       Config::InternalColorFormat::Standard};
    // 0, 1 and 2 pick Automatic, High and Standard. The lower bound keeps a negative mode from
    // indexing before the table: -1 gives 3.
    user.internalColorFormat = config.color_format_mode >= 0 && config.color_format_mode < 3
                                   ? formats[config.color_format_mode]
                                   : static_cast<Config::InternalColorFormat>(3);
    user.displayBuffering = Config::DisplayBuffering::Triple;
}

uint32_t last_color_image(uint8_t* rdram, uint32_t list) {
    if (!in_game_memory(list)) return 0;
    uint32_t image = 0;
    // Commands are 8 bytes apart: for i = 3 the first word is at list + 24 and the address word at
    // list + 28. Called lists are not followed, and the limit ends the scan when no end command
    // turns up.
    for (uint32_t i = 0; i < dl::scan_limit; ++i) {
        const uint32_t w0 = kalvo::read_u32(rdram, list + 8 * i);
        const uint32_t op = w0 >> 24;
        if (op == dl::op_end) break;
        if (op == dl::op_color_image) image = kalvo::read_u32(rdram, list + 8 * i + 4);
    }
    return image;
}

VesmerContext::VesmerContext(std::unique_ptr<RendererAdapter> renderer, uint8_t* rdram, const GraphicsConfig& config,
                             bool developer_mode, uint32_t thread_id, const GlueSwitches& switches,
                             const GlueSteps& steps)
    : m_renderer(std::move(renderer)), m_rdram(rdram), m_switches(switches), m_steps(steps) {
    // The adapter is used at once, so the caller must pass a non-null one.
    Config& user = m_renderer->user_configuration();
    copy_config_to_renderer(config, user);
    user.developerMode = developer_mode;
    Vesmer::EnhancementConfiguration& enhancement = m_renderer->enhancement_configuration();
    enhancement.f3dexForceBranch = true;
    enhancement.texturesScaleLOD = true;
    // Set only here and not in copy_config_to_renderer, so a later apply_graphics_config leaves
    // the API field as it was at set-up.
    user.graphicsAPI = renderer_api(config.graphics_api);

    const int32_t result = m_renderer->setup(thread_id);
    // The range test relies on the set-up codes running without gaps from setup_success to
    // setup_no_compatible_device.
    if (result < vornic::renderer::setup_success || result > vornic::renderer::setup_no_compatible_device) {
        unhandled("Vesmer::Application::SetupResult");
    }
    m_setup_result = result;
    // The result and the API are recorded before the failure branch, because the adapter that
    // reports the API is destroyed there.
    switch (static_cast<Config::GraphicsAPI>(m_renderer->chosen_graphics_api())) {
        case Config::GraphicsAPI::D3D12: m_chosen_graphics_api = vornic::renderer::api_d3d12; break;
        case Config::GraphicsAPI::Vulkan: m_chosen_graphics_api = vornic::renderer::api_vulkan; break;
        case Config::GraphicsAPI::Metal: m_chosen_graphics_api = vornic::renderer::api_metal; break;
        case Config::GraphicsAPI::Automatic: m_chosen_graphics_api = vornic::renderer::api_auto; break;
        default: unhandled("Vesmer::UserConfiguration::GraphicsAPI");
    }
    if (result != vornic::renderer::setup_success) {
        // A null m_renderer is what makes is_ready() false and turns later calls into no-ops.
        m_renderer.reset();
        return;
    }
    m_renderer->set_full_screen(config.window_mode == 1);
}

VesmerContext::~VesmerContext() = default;

// Returns true only when the new configuration was handed to the renderer.
bool VesmerContext::apply_graphics_config(const GraphicsConfig& old_config, const GraphicsConfig& new_config) {
    // The developer-mode byte counts as a change, but the renderer keeps the
    // mode it was created with.
    if (m_renderer == nullptr || same_config(old_config, new_config)) return false;
    if (old_config.window_mode != new_config.window_mode) m_renderer->set_full_screen(new_config.window_mode == 1);
    // The renderer's own configuration object is filled first, since apply_user_configuration
    // takes no arguments and works from what is stored there.
    copy_config_to_renderer(new_config, m_renderer->user_configuration());
    m_renderer->apply_user_configuration();
    if (old_config.msaa_mode != new_config.msaa_mode) m_renderer->update_multisampling();
    return true;
}

// Changes the live enhancement configuration and applies it; nothing in this class sets the
// presentation mode back.
void VesmerContext::request_present_early() {
    if (m_renderer == nullptr) return;
    m_renderer->enhancement_configuration().presentationMode =
        Vesmer::EnhancementConfiguration::PresentationMode::PresentEarly;
    m_renderer->apply_enhancement_configuration();
}

void VesmerContext::process_graphics_task(const vornic::OSTask& task) {
    if (m_renderer == nullptr) return;
    const uint32_t list = task.data_ptr;

    // The aspect is loaded once, so the test and the widening step work with the same value even
    // if the window is resized meanwhile. Windows narrower than 4:3 give a factor below 1 and are
    // left alone.
    const float aspect = window_aspect.load() / original_aspect;
    if (aspect > widen_threshold && !m_switches.no_backdrop_widen) m_steps.widen(m_rdram, list, aspect);

    if (m_switches.dl_rects_ms > 0 && !m_rects_dumped) {
        const int64_t now = now_ms();
        // The wait counts from the first task seen, not from program start; -1 means it has not
        // begun. With 5000, the first task arriving at least 5000 ms later is dumped, and
        // m_rects_dumped prevents a second dump.
        if (m_rects_start_ms < 0) m_rects_start_ms = now;
        if (now - m_rects_start_ms >= m_switches.dl_rects_ms) {
            m_rects_dumped = true;
            dump_display_list_rects(m_rdram, list, m_switches.dl_geom);
            std::fflush(stderr);
        }
    }
    if (m_switches.trace && m_traced_tasks < traced_task_count) trace_task(task);

    // Read before the menu is linked in, so nothing the menu adds can change the image noted in
    // the ring.
    const uint32_t color_image = last_color_image(m_rdram, list);
    m_steps.draw_menu(m_rdram, list);
    // A "dl begin" note with no "dl end" after it shows that interpretation of that list did not
    // return.
    m_steps.ring_note("dl begin", list, color_image, 0);
    m_renderer->reset_rsp();
    // The mask drops the segment bits: 0x80123456 becomes 0x00123456. The steps above take the
    // unmasked list address.
    m_renderer->select_microcode(task.ucode & physical_mask, task.ucode_data & physical_mask);
    m_renderer->interpret_display_list(m_rdram, list & physical_mask);
    m_steps.ring_note("dl end", list, 0, 0);
}

// Counts the task itself; the caller checks the limit. The load trace therefore needs FH_TRACE as
// well as FH_TRACE_DL.
void VesmerContext::trace_task(const vornic::OSTask& task) {
    ++m_traced_tasks;
    std::fprintf(stderr, "[fh] gfx task ucode=%08X data=%08X dl=%08X\n", task.ucode, task.ucode_data, task.data_ptr);
    if (m_switches.trace_dl) trace_display_list_loads(m_rdram, task.data_ptr);
}

void VesmerContext::present_vi_frame() {
    if (m_renderer != nullptr) m_renderer->update_screen();
}

void VesmerContext::shut_down() {
    if (m_renderer != nullptr) m_renderer->shutdown();
}

uint32_t VesmerContext::display_refresh_rate() { return m_renderer != nullptr ? m_renderer->display_refresh_rate() : 0; }

// Answers 1 when there is no renderer or no picture height yet. In Manual mode the value includes
// the downsampling factor, so 2x with factor 2 reports 4.
float VesmerContext::resolution_scale() {
    if (m_renderer == nullptr) return 1.0f;
    const Config& user = m_renderer->user_configuration();
    if (user.resolution == Config::Resolution::Manual) return static_cast<float>(user.resolutionMultiplier);
    if (user.resolution != Config::Resolution::WindowIntegerScale) return 1.0f;
    const uint32_t height = m_renderer->output_height();
    if (height == 0) return 1.0f;
    // Rounds height / 240 up: 720 gives 3, 721 gives 4 and 1080 gives 5. The 64-bit sum cannot
    // wrap for a very large height.
    return static_cast<float>(std::max<uint64_t>(1, (uint64_t{height} + 239) / 240));
}

}  // namespace fh::renderer
