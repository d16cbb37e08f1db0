#include "support/fake_renderer.h"

namespace fh_test {

namespace {
std::atomic<int32_t> g_setup_result{vornic::renderer::setup_success};
std::atomic<int32_t> g_graphics_api{vornic::renderer::api_vulkan};
}  // namespace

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

void FakeRendererContext::process_graphics_task(const vornic::OSTask&) { counts().tasks++; }
void FakeRendererContext::run_placeholder_frame(uint32_t) { counts().placeholders++; }
void FakeRendererContext::present_vi_frame() { counts().presents++; }
void FakeRendererContext::shut_down() { counts().shut_downs++; }

}  // namespace fh_test
