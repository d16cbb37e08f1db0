// The glue's adapter over the renderer's Application, and the factory the
// runtime calls on its graphics thread.
#include <mutex>

#include "app/application.h"
#include "workload/queue_shared_state.h"
#include "display_list/display_list_walker.h"
#include "display_list/renderer_state.h"
#include "display_list/rsp.h"
#include "events/event_threads.h"
#include "renderer/vesmer_context.h"
#include "window/window.h"

namespace fh::renderer {

namespace {

// The renderer's table points at these for the parts of the console it never
// reads or that this program does not emulate; they stay zero.
uint8_t g_header[64];
// Static arrays like this one have zero-initialised storage that lasts as long as the program, so
// the pointers make_host_info hands out never dangle.
uint8_t g_dmem[4096];
uint8_t g_imem[4096];
uint32_t g_mi_interrupt;
uint32_t g_dp_registers[8];

// Bytes of console memory the renderer may read: all that a 26-bit physical
// address reaches, which covers the host's own lists above the game's 8 MiB.
constexpr uint64_t renderer_view_bytes = 0x4000000;

// Interrupts raised by the renderer need no action: the graphics thread sends
// the task's completion messages itself.
void check_interrupts() {}

// Collects the addresses the Application is built on. Registers and memory areas are passed as
// pointers rather than values, so what they point at must outlive the renderer. Members not set
// here keep the value the empty braces give them.
Vesmer::HostInfo make_host_info(uint8_t* rdram) {
    Vesmer::HostInfo info{};
    info.window = game_window.load();
    info.header = g_header;
    info.rdram = rdram;
    info.dmem = g_dmem;
    info.imem = g_imem;
    info.miIntrReg = &g_mi_interrupt;
    // Each entry is the address of a pointer member, so the loop can aim all eight at consecutive
    // words of g_dp_registers. The array, the loop bound and g_dp_registers must keep the same
    // length.
    uint32_t** dp[] = {&info.dpcStartReg, &info.dpcEndReg, &info.dpcCurrentReg, &info.dpcStatusReg,
                       &info.dpcClockReg, &info.dpcBufBusyReg, &info.dpcPipeBusyReg, &info.dpcTmemReg};
    for (size_t i = 0; i < 8; ++i) *dp[i] = &g_dp_registers[i];
    // The result is dereferenced at once, so it must not be null when a context is made. Binding
    // it as a reference matters: the addresses taken below then point into that structure, not
    // into a local copy that would vanish on return.
    vornic::renderer::ViRegisters& vi = *vornic::published_vi_registers();
    uint32_t** registers[] = {&info.viStatusReg, &info.viOriginReg, &info.viWidthReg, &info.viIntrReg,
                              &info.viCurrentReg, &info.viBurstReg, &info.viVSyncReg, &info.viHSyncReg,
                              &info.viLeapReg, &info.viHStartReg, &info.viVStartReg, &info.viVBurstReg,
                              &info.viXScaleReg, &info.viYScaleReg};
    // Paired with the table above by position: index 3 joins viIntrReg to vi.intr, index 6 joins
    // viVSyncReg to vi.v_sync. A change of order or length in one table must be made in the other
    // and in the loop bound.
    uint32_t* words[] = {&vi.status, &vi.origin, &vi.width, &vi.intr, &vi.current, &vi.burst, &vi.v_sync,
                         &vi.h_sync, &vi.leap, &vi.h_start, &vi.v_start, &vi.v_burst, &vi.x_scale, &vi.y_scale};
    for (size_t i = 0; i < 14; ++i) *registers[i] = words[i];
    info.checkInterrupts = check_interrupts;
    return info;
}

// Puts the Application behind the RendererAdapter interface that VesmerContext is given. It owns
// the Application on the heap and forwards each call, turning the renderer's own result types into
// plain integers where the interface asks for them.
class ApplicationAdapter final : public RendererAdapter {
public:
    ApplicationAdapter(const Vesmer::HostInfo& info, const Vesmer::ApplicationOptions& options,
                       const Vesmer::ApplicationSystem& system)
        : m_app(std::make_unique<Vesmer::Application>(info, options, system)) {}

    Vesmer::UserConfiguration& user_configuration() override { return m_app->userConfig; }
    Vesmer::EnhancementConfiguration& enhancement_configuration() override { return m_app->enhancementConfig; }
    int32_t setup(uint32_t thread_id) override { return static_cast<int32_t>(m_app->setup(thread_id)); }
    int32_t chosen_graphics_api() override { return static_cast<int32_t>(m_app->chosenGraphicsAPI); }
    void set_full_screen(bool full_screen) override { m_app->setFullScreen(full_screen); }
    void apply_user_configuration() override { m_app->applyUserConfiguration(true); }
    void apply_enhancement_configuration() override { m_app->applyEnhancementConfiguration(); }
    void update_multisampling() override { m_app->updateMultisampling(); }
    // Follows rendererState and rsp without a null test, so both must exist by the time this is
    // called. The same holds for displayListWalker in select_microcode.
    void reset_rsp() override { m_app->rendererState->rsp->reset(); }
    void select_microcode(uint32_t text, uint32_t data) override {
        m_app->displayListWalker->selectMicrocode(text, data, true);
    }
    void interpret_display_list(uint8_t* rdram, uint32_t list) override {
        m_app->interpretDisplayList(rdram, list, 0, true);
    }
    void update_screen() override { m_app->updateScreen(); }
    void shutdown() override { m_app->shutdown(); }
    // Gives 0 while the Application has no window, so a caller must take 0 as "not known".
    uint32_t display_refresh_rate() override {
        return m_app->appWindow != nullptr ? m_app->appWindow->refreshRate() : 0;
    }
    // The null test comes first because the mutex lives inside the shared state. The height is
    // then copied out while the lock is held, and 0 means there is no shared state to ask.
    uint32_t output_height() override {
        if (m_app->queueSharedState == nullptr) return 0;
        std::lock_guard lock(m_app->queueSharedState->mutex);
        return m_app->queueSharedState->swapChainHeight;
    }

    Vesmer::Application& application() { return *m_app; }

private:
    std::unique_ptr<Vesmer::Application> m_app;
};

}  // namespace

std::unique_ptr<vornic::renderer::RendererContext> create_vesmer_context(uint8_t* rdram, vornic::WindowInfo window,
                                                                         bool developer_mode) {
    return make_vesmer_context(rdram, window, developer_mode, Vesmer::ApplicationSystem::real());
}

std::unique_ptr<vornic::renderer::RendererContext> make_vesmer_context(uint8_t* rdram, vornic::WindowInfo window,
                                                                       bool developer_mode,
                                                                       const Vesmer::ApplicationSystem& system,
                                                                       Vesmer::Application** application) {
    Vesmer::ApplicationOptions options;
    options.appId = "vesmer";
    options.appDataPath.clear();
    // The host keeps the settings; the renderer's own file would override them.
    options.useConfigurationFile = false;
    // 0x4000000 bytes is 64 MiB, so the memory behind rdram has to be laid out for addresses up to
    // that size.
    options.rdramSize = renderer_view_bytes;
    auto renderer = std::make_unique<ApplicationAdapter>(make_host_info(rdram), options, system);
    // Must happen before the std::move below, which leaves `renderer` null. The caller gets a
    // plain pointer without ownership, usable only while the adapter that owns the Application
    // lives.
    if (application != nullptr) *application = &renderer->application();
    return std::make_unique<VesmerContext>(std::move(renderer), rdram, vornic::current_graphics_config(),
                                           developer_mode, window.thread_id, GlueSwitches::from_environment(),
                                           GlueSteps::program());
}

}  // namespace fh::renderer
