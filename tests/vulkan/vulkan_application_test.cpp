// The renderer Application over a real SDL window on the CPU driver: set up on Vulkan, a screen
// update whose picture lies in console memory is shown where the VI maths puts it, a framebuffer
// the workload restored from console memory is shown, and shutdown returns with both queue
// threads stopped.
#include "vulkan_fixture.h"
#include "vulkan_window.h"

#include "app/application.h"
#include "app/present_queue.h"
#include "app/rdram_view.h"
#include "app/vi_renderer.h"
#include "app/workload_queue.h"
#include "support/host_registers.h"
#include "display_list/renderer_state.h"

#include <SDL2/SDL_timer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace Vesmer {
namespace {

constexpr uint32_t RDRAMSize = 0x800000;
constexpr uint32_t FramebufferAddress = 0x100000;
constexpr uint32_t SourceWidth = 320;
constexpr uint32_t SourceHeight = 240;
const Rgba QuadrantColors[2][2] = {{{255, 0, 0, 255}, {0, 255, 0, 255}}, {{0, 0, 255, 255}, {255, 255, 255, 255}}};

uint16_t rgba5551(const Rgba& color) {
    return uint16_t(((color.r >> 3) << 11) | ((color.g >> 3) << 6) | ((color.b >> 3) << 1) | (color.a != 0 ? 1 : 0));
}

class VulkanApplicationTest : public VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        std::string reason;
        ASSERT_TRUE(startTestVideo(reason)) << reason;
        window = std::make_unique<TestWindow>(int(SourceWidth), int(SourceHeight));
        ASSERT_TRUE(window->isValid());

        host.info.window = reinterpret_cast<void*>(window->handle());
        options.useDefaultAppDataPath = false;
        options.rdramSize = RDRAMSize;
        app = std::make_unique<Application>(host.info, options);
        app->userConfig.graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
        app->userConfig.filtering = UserConfiguration::Filtering::Nearest;
        ASSERT_EQ(app->setup(0), Application::SetupResult::Success);
    }
    void TearDown() override {
        app.reset();
        window.reset();
        VulkanTest::TearDown();
    }

    // Writes a 16-bit pixel at console offset `address` as console memory holds it.
    void storePixel(uint32_t address, uint16_t pixel) { std::memcpy(&host.rdram[address ^ 2], &pixel, 2); }

    VI showFramebuffer() {
        host.showFramebuffer16(FramebufferAddress, SourceWidth);
        return VI(host.info);
    }

    std::unique_ptr<TestWindow> window;
    HostRegisters host{RDRAMSize};
    ApplicationOptions options;
    std::unique_ptr<Application> app;
};

TEST_F(VulkanApplicationTest, APictureInConsoleMemoryIsShownWhereTheViewportPutsIt) {
    for (uint32_t y = 0; y < SourceHeight; y++) {
        for (uint32_t x = 0; x < SourceWidth; x++) {
            storePixel(FramebufferAddress + (y * SourceWidth + x) * 2,
                       rgba5551(QuadrantColors[y * 2 / SourceHeight][x * 2 / SourceWidth]));
        }
    }
    const VI vi = showFramebuffer();
    ASSERT_EQ(vi.fbAddress(), FramebufferAddress);
    app->updateScreen();
    app->waitForIdle();
    EXPECT_EQ(app->presentQueue->completedId, 1u);

    const VIRenderer::ViewportAndScissor placement =
        VIRenderer::computeViewportAndScissor(SourceWidth, SourceHeight, vi, {1.0f, 1.0f, 1.0f, 1.0f}, 1);
    const RenderViewport& viewport = placement.viewport;
    expectQuadrantPicture(*window, int(SourceWidth), int(SourceHeight), viewport, QuadrantColors);
}

TEST_F(VulkanApplicationTest, AFramebufferRestoredFromConsoleMemoryByTheWorkloadIsShown) {
    const Rgba color = {255, 0, 255, 255};
    for (uint32_t i = 0; i < SourceWidth * SourceHeight; i++) {
        storePixel(FramebufferAddress + i * 2, rgba5551(color));
    }
    // One pair over the framebuffer, nothing drawn into it: processing restores the target from
    // the snapshot of console memory taken with the frame.
    WorkloadQueue& queue = *app->workloadQueue;
    Workload& workload = queue.workloads[queue.writeCursor];
    workload.reset(1);
    workload.addFramebufferPair(FramebufferAddress, 0, 2, SourceWidth, 0);
    FramebufferPair& pair = workload.framebufferPairs[workload.framebufferPairCount - 1];
    pair.drawColorArea.set(0, 0, int32_t(SourceWidth) * 4, int32_t(SourceHeight) * 4);
    ASSERT_TRUE(workload.rdramSnapshots.add(0, FramebufferAddress, RDRAMView(host.rdram.data(), RDRAMSize),
                                            SourceWidth * SourceHeight * 2));
    workload.workloadId = 1;
    app->rendererState->workloadCounter = 1;
    ASSERT_TRUE(queue.advanceWriteCursor());
    // Console memory no longer holds the picture: only the restored target can show it.
    std::fill(host.rdram.begin(), host.rdram.end(), uint8_t{0});

    showFramebuffer();
    app->updateScreen();
    app->waitForIdle();
    EXPECT_EQ(queue.completedId, 1u);
    EXPECT_EQ(app->presentQueue->completedId, 1u);

    // The middle of the picture, away from its black last row and column.
    int width = 0;
    int height = 0;
    Rgba middle{};
    for (int attempt = 0; attempt < 500 && middle != color; attempt++) {
        const std::vector<Rgba> pixels = window->screenshot(width, height);
        ASSERT_EQ(width, int(SourceWidth));
        middle = pixels[size_t(height / 2) * width + width / 2];
        if (middle != color) {
            SDL_Delay(20);
        }
    }
    EXPECT_EQ(middle, color);
}

TEST_F(VulkanApplicationTest, ShutdownReturnsWithBothQueuesStopped) {
    showFramebuffer();
    app->updateScreen();
    PresentQueue* presentQueue = app->presentQueue.get();
    EXPECT_TRUE(presentQueue->running);
    app->shutdown();
    EXPECT_EQ(app->presentQueue, nullptr);
    EXPECT_EQ(app->workloadQueue, nullptr);
    EXPECT_EQ(app->device, nullptr);
    EXPECT_EQ(app->renderInterface, nullptr);
}

} // namespace
} // namespace Vesmer
