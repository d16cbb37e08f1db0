// Swap chains on real windows: the choices made from what a surface reports, a VI picture drawn
// through VIRenderer into a window and read back from the X server, re-creation at a new size
// and without vertical sync, and swap chains whose construction stopped.
#include "vulkan_window.h"

#include "app/application_window.h"
#include "app/vi_renderer.h"
#include "shaders/shader_library.h"
#include "vulkan/vulkan_command_queue.h"
#include "vulkan/vulkan_swap_chain.h"

#include <SDL2/SDL_timer.h>

#include <algorithm>
#include <cmath>

namespace Vesmer {
namespace vulkan_swap_chain_test {

// --- Choices -----------------------------------------------------------------------------------

TEST(VulkanSwapChainChoice, ImageCountIsClampedToWhatTheSurfaceOffers) {
    // As in VkSurfaceCapabilitiesKHR, a maxImageCount of 0 stands for no upper limit and must not
    // be taken as a cap of zero images.
    struct Row {
        uint32_t requested, minImageCount, maxImageCount, expected;
    };
    const Row rows[] = {
        {2, 3, 0, 3}, // below the minimum
        {5, 2, 0, 2}, // no maximum: the minimum whenever more are asked
        {5, 2, 4, 4}, // above the maximum
        {3, 2, 8, 3}, // inside the range
        {0, 1, 0, 1}, // nothing asked
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.requested << " in [" << row.minImageCount << ", " << row.maxImageCount
                                        << "]");
        EXPECT_EQ(chooseVulkanSwapChainImageCount(row.requested, row.minImageCount, row.maxImageCount), row.expected);
    }
}

TEST(VulkanSwapChainChoice, CompositeAlphaPrefersOpaqueThenInherit) {
    struct Row {
        VkCompositeAlphaFlagsKHR supported;
        bool found;
        VkCompositeAlphaFlagBitsKHR expected;
    };
    // The first two rows each offer two modes, which tests the order of preference; the last
    // offers neither of the two accepted modes, so nothing may be found.
    const Row rows[] = {
        {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR | VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, true,
            VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR},
        {VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR | VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, true,
            VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR},
        {VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR | VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR, false,
            VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.supported);
        VkCompositeAlphaFlagBitsKHR picked = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
        EXPECT_EQ(chooseVulkanCompositeAlpha(row.supported, picked), row.found);
        // When nothing is found the output is not checked, so the expected value of the last row
        // has no effect.
        if (row.found) {
            EXPECT_EQ(picked, row.expected);
        }
    }
}

TEST(VulkanSwapChainChoice, SurfaceFormatIsTheFirstListedWithTheFormat) {
    // The wanted format is listed twice with different colour spaces. Expecting the extended
    // linear one shows that the first match wins and that the more common sRGB entry gets no
    // preference.
    const std::vector<VkSurfaceFormatKHR> listed = {{VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
        {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT},
        {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
    VkSurfaceFormatKHR picked = {};
    ASSERT_TRUE(chooseVulkanSurfaceFormat(listed, VK_FORMAT_B8G8R8A8_UNORM, picked));
    EXPECT_EQ(picked.format, VK_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(picked.colorSpace, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT);
    // Neither a list that lacks the format nor an empty list may report a pick.
    EXPECT_FALSE(chooseVulkanSurfaceFormat(listed, VK_FORMAT_A2B10G10R10_UNORM_PACK32, picked));
    EXPECT_FALSE(chooseVulkanSurfaceFormat({}, VK_FORMAT_B8G8R8A8_UNORM, picked));
}

// --- Swap chains on windows ----------------------------------------------------------------------

class VulkanSwapChainTest : public VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        // The fatal failure of the base set-up has to be passed on by hand, as returning from it
        // does not stop this function.
        if (HasFatalFailure()) {
            return;
        }
        std::string reason;
        ASSERT_TRUE(startTestVideo(reason)) << reason;
        queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
        ASSERT_NE(queue, nullptr);
    }

    void TearDown() override {
        // The swap chain goes first because it presents to the window and was made by the queue;
        // all three must be gone before the base class tears down its own part.
        swapChain.reset();
        window.reset();
        queue.reset();
        VulkanTest::TearDown();
    }

    // A window of the given size and a swap chain over it asking for two B8G8R8A8 images (not
    // made at the window's size yet).
    void makeWindowAndSwapChain(int width = 320, int height = 240) {
        // A failed ASSERT only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to stop the test as well.
        window = std::make_unique<TestWindow>(width, height);
        ASSERT_TRUE(window->isValid());
        swapChain = queue->createSwapChain(renderWindowOf(*window), 2, RenderFormat::B8G8R8A8_UNORM);
        ASSERT_NE(swapChain, nullptr);
    }

    // The window as the window glue hands it to swap chains.
    static RenderWindow renderWindowOf(const TestWindow &testWindow) {
        // The ApplicationWindow lives only for this call and just its RenderWindow value is
        // returned, so the TestWindow must still exist while that value is in use.
        ApplicationWindow glue;
        glue.setup(testWindow.handle(), nullptr);
        return glue.renderWindow();
    }

    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<TestWindow> window;
    std::unique_ptr<RenderSwapChain> swapChain;
};

// Four quadrants of a 320 x 240 source, as the console would have drawn them.
constexpr uint32_t SourceWidth = 320;
constexpr uint32_t SourceHeight = 240;
// Indexed by row, then column: red and green on top, blue and white below. Four different colours
// make a flipped or mirrored picture show up.
const Rgba QuadrantColors[2][2] = {{{255, 0, 0, 255}, {0, 255, 0, 255}}, {{0, 0, 255, 255}, {255, 255, 255, 255}}};

// A VI showing the 320 x 240 source: a 320-pixel line and 474 half-lines at full vertical scale.
VI quadrantVI() {
    VI vi;
    vi.status = 0x3;
    vi.width = SourceWidth;
    // The two halves hold start and end: 0x2EC - 0x6C is 748 - 108 = 640 screen pixels. An xScale
    // of 0x200 is one half, with 0x400 as one, so the line covers 320 source pixels.
    vi.hStart = 0x006C02EC;
    // 0x1FF - 0x25 is 511 - 37 = 474 half-lines, which make 237 lines at a yScale of one.
    vi.vStart = 0x002501FF;
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    return vi;
}

// The screen is scaled by the smaller of width / 640 and height / 480, then centred. For 400 x 240
// that is min(0.625, 0.5) = 0.5, giving 320 x 240 with (400 - 320) / 2 = 40 pixels on each side.
// For 320 x 300 the scale is 0.5 again and the offset is (300 - 240) / 2 = 30 rows.
struct WindowCase {
    int width;
    int height;
    RenderViewport viewport; // where the 640 x 480 screen lands, fitted and centred
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// WindowCase; otherwise failures would print raw bytes.
void PrintTo(const WindowCase &windowCase, std::ostream *out) {
    *out << windowCase.width << "x" << windowCase.height;
}

class VulkanVIPresentTest : public VulkanSwapChainTest, public testing::WithParamInterface<WindowCase> {};

// Uploads the source, lets VIRenderer draw it into an acquired swap chain image, presents that
// image and compares the window's pixels with the quadrants. The order acquire, draw, present is
// tied together by two semaphores.
TEST_P(VulkanVIPresentTest, QuadrantsLandWhereTheViewportPutsThemAndBlackElsewhere) {
    const WindowCase windowCase = GetParam();
    RenderDevice *dev = device();
    ASSERT_NO_FATAL_FAILURE(makeWindowAndSwapChain(windowCase.width, windowCase.height));
    // The X server's surfaces want at least three images.
    EXPECT_EQ(swapChain->getTextureCount(), 3u);
    // A new swap chain has its images counted but is not yet at the window's size, so resize() has
    // to succeed before the size can be checked or an image acquired.
    EXPECT_TRUE(swapChain->needsResize());
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->needsResize());
    EXPECT_EQ(swapChain->getTextureCount(), 3u);
    ASSERT_EQ(swapChain->getWidth(), uint32_t(windowCase.width));
    ASSERT_EQ(swapChain->getHeight(), uint32_t(windowCase.height));

    ShaderLibrary library(false, false);
    ASSERT_TRUE(library.setupCommonShaders(interface(), dev));

    // The source, uploaded quadrant by quadrant.
    std::unique_ptr<RenderTexture> source =
        dev->createTexture(RenderTextureDesc::Texture2D(SourceWidth, SourceHeight, 1, RenderFormat::R8G8B8A8_UNORM));
    std::unique_ptr<RenderBuffer> upload = dev->createBuffer(RenderBufferDesc::UploadBuffer(SourceWidth * SourceHeight * 4));
    ASSERT_TRUE(source && upload);
    {
        auto *texels = static_cast<Rgba *>(upload->map());
        ASSERT_NE(texels, nullptr);
        for (uint32_t y = 0; y < SourceHeight; y++) {
            for (uint32_t x = 0; x < SourceWidth; x++) {
                // Integer division picks the quadrant: y * 2 / 240 is 0 for rows 0 to 119 and 1
                // for rows 120 to 239, and x switches in the same way at column 160.
                texels[y * SourceWidth + x] = QuadrantColors[y * 2 / SourceHeight][x * 2 / SourceWidth];
            }
        }
        upload->unmap();
    }

    std::unique_ptr<RenderCommandSemaphore> acquired = dev->createCommandSemaphore();
    std::unique_ptr<RenderCommandSemaphore> drawn = dev->createCommandSemaphore();
    std::unique_ptr<RenderCommandFence> fence = dev->createCommandFence();
    std::unique_ptr<RenderCommandList> list = queue->createCommandList(RenderCommandListType::DIRECT);
    ASSERT_TRUE(acquired && drawn && fence && list);
    // Starts out of range, so an acquire that reports success without writing the index fails the
    // bound check below.
    uint32_t index = UINT32_MAX;
    ASSERT_TRUE(swapChain->acquireTexture(acquired.get(), &index));
    ASSERT_LT(index, swapChain->getTextureCount());
    RenderTexture *target = swapChain->getTexture(index);
    ASSERT_NE(target, nullptr);
    // The image has not been used yet, so a barrier must bring it into COLOR_WRITE before it is
    // cleared and drawn to.
    EXPECT_EQ(target->getLayout(), RenderTextureLayout::UNKNOWN);
    const RenderTexture *attachments[] = {target};
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = attachments;
    framebufferDesc.colorAttachmentsCount = 1;
    // Made only now because it wraps the one image that the acquire picked.
    std::unique_ptr<RenderFramebuffer> framebuffer = dev->createFramebuffer(framebufferDesc);
    ASSERT_NE(framebuffer, nullptr);

    VIRenderer viRenderer;
    VIRenderer::RenderParams params;
    params.device = dev;
    params.commandList = list.get();
    params.texture = source.get();
    params.swapChain = swapChain.get();
    params.shaderLibrary = &library;
    params.textureWidth = SourceWidth;
    params.textureHeight = SourceHeight;
    // Nearest sampling keeps the quadrant edges free of blended colours, which would match none of
    // the four expected ones.
    params.filtering = UserConfiguration::Filtering::Nearest;
    params.vi = quadrantVI();

    list->begin();
    const RenderBufferBarrier uploadBarrier = {upload.get(), RenderBufferAccess::READ};
    const RenderTextureBarrier toCopy = {source.get(), RenderTextureLayout::COPY_DEST};
    list->barriers(RenderBarrierStage::COPY, &uploadBarrier, 1, &toCopy, 1);
    list->copyTextureRegion(RenderTextureCopyLocation::Subresource(source.get()),
        RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::R8G8B8A8_UNORM, SourceWidth,
            SourceHeight, 1, SourceWidth));
    // The source turns from copy target into shader input and the window's image into a render
    // target; the draw needs both, so the barriers come after the copy and before the clear.
    const RenderTextureBarrier toDraw[] = {{source.get(), RenderTextureLayout::SHADER_READ},
        {target, RenderTextureLayout::COLOR_WRITE}};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, toDraw, 2);
    list->setFramebuffer(framebuffer.get());
    // Whatever the VI renderer leaves uncovered keeps this black, which gives the bands of the
    // wider and the taller window their expected colour.
    list->clearColor(0, RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
    viRenderer.render(params);
    // An image has to be in the present layout before it is handed back to the window system, so
    // this is the last command that touches it.
    const RenderTextureBarrier toPresent = {target, RenderTextureLayout::PRESENT};
    list->barriers(RenderBarrierStage::NONE, nullptr, 0, &toPresent, 1);
    list->end();
    RenderCommandList *lists[] = {list.get()};
    // The presentation engine may still be using the image when the acquire returns, so drawing
    // waits for the first semaphore. Presenting in turn waits for the second, which is signalled
    // once the drawing is done.
    RenderCommandSemaphore *waits[] = {acquired.get()};
    RenderCommandSemaphore *signals[] = {drawn.get()};
    queue->executeCommandLists(lists, 1, waits, 1, signals, 1, fence.get());
    ASSERT_TRUE(swapChain->present(index, signals, 1));
    // The command list, framebuffer and source are still in use until the fence signals, and they
    // are destroyed when the test returns.
    queue->waitForCommandFence(fence.get());

    // What the VI renderer computed is where the picture must be.
    const VIRenderer::ViewportAndScissor placement = VIRenderer::computeViewportAndScissor(
        uint32_t(windowCase.width), uint32_t(windowCase.height), params.vi, params.resolutionScale, 1);
    const RenderViewport &viewport = placement.viewport;
    // The placement is recomputed with the arguments used for drawing and checked against the
    // table first. Without this, a wrong placement would be used both for drawing and for the
    // pixel check and could go unnoticed.
    EXPECT_FLOAT_EQ(viewport.x, windowCase.viewport.x);
    EXPECT_FLOAT_EQ(viewport.y, windowCase.viewport.y);
    EXPECT_FLOAT_EQ(viewport.width, windowCase.viewport.width);
    EXPECT_FLOAT_EQ(viewport.height, windowCase.viewport.height);
    expectQuadrantPicture(*window, windowCase.width, windowCase.height, viewport, QuadrantColors);
}

// --- Re-creation ----------------------------------------------------------------------------------

// Surface answers the tests shape: each replacement calls the driver and then changes one field.
PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR g_driverCapabilities = nullptr;
// The counters and driver pointers are globals because Vulkan entry points are plain functions and
// can't carry captured state. A test must reset the counter it reads and set the driver pointer
// before a replacement is called.
uint32_t g_swapchainsCreated = 0;
PFN_vkCreateSwapchainKHR g_driverCreateSwapchain = nullptr;
uint32_t g_refreshQueries = 0;

// Needs g_driverCapabilities to hold the driver's own function; if it held this replacement, the
// call would recurse without end.
VkResult VKAPI_PTR minimisedCapabilities(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface,
    VkSurfaceCapabilitiesKHR *capabilities) {
    const VkResult result = g_driverCapabilities(physicalDevice, surface, capabilities);
    capabilities->currentExtent = {0, 0};
    return result;
}

// Neither opaque nor inherit is left in the answer, the two modes that chooseVulkanCompositeAlpha
// accepts.
VkResult VKAPI_PTR noKnownAlphaCapabilities(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface,
    VkSurfaceCapabilitiesKHR *capabilities) {
    const VkResult result = g_driverCapabilities(physicalDevice, surface, capabilities);
    capabilities->supportedCompositeAlpha = VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR;
    return result;
}

// Serves both steps of Vulkan's two-call pattern: with a null array only the count of 1 is
// reported, with an array the entry is written too. FIFO is the mode each Vulkan surface must
// offer, so the answer stays plausible.
VkResult VKAPI_PTR fifoOnly(VkPhysicalDevice, VkSurfaceKHR, uint32_t *count, VkPresentModeKHR *modes) {
    if (modes != nullptr && *count >= 1) {
        modes[0] = VK_PRESENT_MODE_FIFO_KHR;
    }
    *count = 1;
    return VK_SUCCESS;
}

// Offers a single format other than the B8G8R8A8 that the tests ask for, so the search for a
// surface format finds nothing. A null array again asks for the count alone.
VkResult VKAPI_PTR onlyRgbaFormats(VkPhysicalDevice, VkSurfaceKHR, uint32_t *count, VkSurfaceFormatKHR *formats) {
    if (formats != nullptr && *count >= 1) {
        formats[0] = {VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    }
    *count = 1;
    return VK_SUCCESS;
}

// The query itself succeeds and only its answer is no, so the caller has to look at the flag and
// not just at the result code.
VkResult VKAPI_PTR noPresentSupport(VkPhysicalDevice, uint32_t, VkSurfaceKHR, VkBool32 *supported) {
    *supported = VK_FALSE;
    return VK_SUCCESS;
}

// Passes the call on unchanged, so counting does not alter what is created.
// g_driverCreateSwapchain must be set before the first call.
VkResult VKAPI_PTR countSwapchainCreation(VkDevice device, const VkSwapchainCreateInfoKHR *createInfo,
    const VkAllocationCallbacks *allocator, VkSwapchainKHR *swapchain) {
    g_swapchainsCreated++;
    return g_driverCreateSwapchain(device, createInfo, allocator, swapchain);
}

// 16666667 nanoseconds is about 60 Hz. The test expects this not to be called, so a rate other
// than zero would point here.
VkResult VKAPI_PTR countRefreshQuery(VkDevice, VkSwapchainKHR, VkRefreshCycleDurationGOOGLE *duration) {
    g_refreshQueries++;
    duration->refreshDuration = 16666667;
    return VK_SUCCESS;
}

TEST_F(VulkanSwapChainTest, FollowsTheWindowsSizeAndTheVsyncChoice) {
    ASSERT_NO_FATAL_FAILURE(makeWindowAndSwapChain());
    ASSERT_TRUE(swapChain->resize());
    EXPECT_TRUE(swapChain->isVsyncEnabled());
    EXPECT_FALSE(swapChain->isEmpty());

    // Nothing tells the swap chain about the new size; needsResize() has to notice it by itself.
    window->resize(640, 480);
    EXPECT_TRUE(swapChain->needsResize());
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->needsResize());
    EXPECT_EQ(swapChain->getWidth(), 640u);
    EXPECT_EQ(swapChain->getHeight(), 480u);
    const uint32_t count = swapChain->getTextureCount();
    ASSERT_GE(count, 3u);
    for (uint32_t i = 0; i < count; i++) {
        SCOPED_TRACE(i);
        RenderTexture *texture = swapChain->getTexture(i);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getDesc().width, 640u);
        EXPECT_EQ(texture->getDesc().height, 480u);
        EXPECT_EQ(texture->getDesc().format, RenderFormat::B8G8R8A8_UNORM);
        EXPECT_EQ(texture->getLayout(), RenderTextureLayout::UNKNOWN);
    }
    // An index equal to the count is the first one out of range. It and the largest possible index
    // must both give null and not read past the images.
    EXPECT_EQ(swapChain->getTexture(count), nullptr);
    EXPECT_EQ(swapChain->getTexture(UINT32_MAX), nullptr);

    // The X server's surfaces offer immediate presents: turning vertical sync off needs a new
    // swap chain, and only that one reports it off.
    ASSERT_TRUE(static_cast<VulkanSwapChain &>(*swapChain).immediatePresentModeSupported);
    // The setting is only a request until resize() builds a new swap chain, which is why
    // isVsyncEnabled() still answers true two lines further down.
    swapChain->setVsyncEnabled(false);
    EXPECT_TRUE(swapChain->needsResize());
    EXPECT_TRUE(swapChain->isVsyncEnabled());
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->isVsyncEnabled());
    EXPECT_FALSE(swapChain->needsResize());
    swapChain->setVsyncEnabled(true);
    ASSERT_TRUE(swapChain->resize());
    EXPECT_TRUE(swapChain->isVsyncEnabled());

    // A minimised window has no size: the swap chain stays as it was, and is empty meanwhile.
    {
        // The replacement lasts until the end of this block; after that the driver's real answer
        // is back and the resize below can succeed.
        ScopedEntryPoint<PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR> minimised(
            vkGetPhysicalDeviceSurfaceCapabilitiesKHR, minimisedCapabilities);
        // Saved before the swap chain asks for the capabilities, since the replacement calls
        // through this pointer.
        g_driverCapabilities = minimised.original();
        EXPECT_TRUE(swapChain->needsResize());
        EXPECT_FALSE(swapChain->resize());
        EXPECT_TRUE(swapChain->isEmpty());
        // The failed resize must keep the old images and not release them.
        EXPECT_EQ(swapChain->getTextureCount(), count);
    }
    // The window never changed, so with the real capabilities back the swap chain returns to the
    // 640 pixels it had before.
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->isEmpty());
    EXPECT_EQ(swapChain->getWidth(), 640u);
}

TEST_F(VulkanSwapChainTest, WithoutImmediatePresentsVsyncStaysOn) {
    // Replaced before the swap chain is made, so that it never sees the driver's real list of
    // present modes.
    ScopedEntryPoint<PFN_vkGetPhysicalDeviceSurfacePresentModesKHR> modes(
        vkGetPhysicalDeviceSurfacePresentModesKHR, fifoOnly);
    ASSERT_NO_FATAL_FAILURE(makeWindowAndSwapChain());
    ASSERT_TRUE(swapChain->resize());
    swapChain->setVsyncEnabled(false);
    // With FIFO alone there is nothing to rebuild for, so the request leaves no pending resize,
    // unlike in the test above.
    EXPECT_FALSE(swapChain->needsResize());
    EXPECT_TRUE(swapChain->isVsyncEnabled());
}

TEST_F(VulkanSwapChainTest, TheRefreshRateIsOnlyAskedOfADeviceWithDisplayTiming) {
    // The expectations below hold only for a device without display timing, so the test stops here
    // on another kind.
    ASSERT_FALSE(device()->getCapabilities().displayTiming);
    ASSERT_NO_FATAL_FAILURE(makeWindowAndSwapChain());
    ASSERT_TRUE(swapChain->resize());
    g_refreshQueries = 0;
    // The replacement would answer with a valid duration, so a rate of 0 together with a count of
    // 0 shows that the query was skipped and did not just fail.
    ScopedEntryPoint<PFN_vkGetRefreshCycleDurationGOOGLE> query(vkGetRefreshCycleDurationGOOGLE, countRefreshQuery);
    EXPECT_EQ(swapChain->getRefreshRate(), 0u);
    EXPECT_EQ(g_refreshQueries, 0u);
    // Without present ids there is nothing to wait for.
    swapChain->wait();
}

// --- Construction that stops -------------------------------------------------------------------

struct StopCase {
    // Becomes part of the test's name through the generator below, so it may hold only characters
    // that GoogleTest accepts there.
    const char *what;
    // Text that must appear in what is printed to standard error, searched for together with its
    // line break.
    const char *line;
    bool emptyWindow;
    // This and the next two are replacements for driver functions; null keeps the driver's own.
    PFN_vkGetPhysicalDeviceSurfaceFormatsKHR formats;
    PFN_vkGetPhysicalDeviceSurfaceSupportKHR support;
    PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR capabilities;
};

void PrintTo(const StopCase &stop, std::ostream *out) {
    *out << stop.what;
}

class VulkanSwapChainStopTest : public VulkanSwapChainTest, public testing::WithParamInterface<StopCase> {};

// Each case makes construction stop at one point, then checks that the object left behind refuses
// every call made on it here without creating a Vulkan swap chain.
TEST_P(VulkanSwapChainStopTest, AStoppedSwapChainIsUnusable) {
    const StopCase stop = GetParam();
    // Hides the fixture's member of the same name, as the local swapChain does. Declared first, it
    // is destroyed after the swap chain that was built over it.
    TestWindow window(320, 240);
    ASSERT_TRUE(window.isValid());
    const RenderWindow target = stop.emptyWindow ? RenderWindow{} : renderWindowOf(window);
    // Read before the capabilities entry point is replaced, so noKnownAlphaCapabilities reaches
    // the driver and not itself.
    g_driverCapabilities = vkGetPhysicalDeviceSurfaceCapabilitiesKHR;
    // The guard is made in each case; where no replacement is given it installs the function that
    // is already there, which changes nothing.
    ScopedEntryPoint<PFN_vkGetPhysicalDeviceSurfaceFormatsKHR> formats(vkGetPhysicalDeviceSurfaceFormatsKHR,
        stop.formats != nullptr ? stop.formats : vkGetPhysicalDeviceSurfaceFormatsKHR);
    ScopedEntryPoint<PFN_vkGetPhysicalDeviceSurfaceSupportKHR> support(vkGetPhysicalDeviceSurfaceSupportKHR,
        stop.support != nullptr ? stop.support : vkGetPhysicalDeviceSurfaceSupportKHR);
    ScopedEntryPoint<PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR> capabilities(
        vkGetPhysicalDeviceSurfaceCapabilitiesKHR,
        stop.capabilities != nullptr ? stop.capabilities : vkGetPhysicalDeviceSurfaceCapabilitiesKHR);
    ScopedEntryPoint<PFN_vkCreateSwapchainKHR> creation(vkCreateSwapchainKHR, countSwapchainCreation);
    g_driverCreateSwapchain = creation.original();
    g_swapchainsCreated = 0;

    testing::internal::CaptureStderr();
    // Built directly because the queue returns null for a stopped swap chain and would leave no
    // object to examine. The second attempt, through the queue, checks for that null.
    VulkanSwapChain swapChain(static_cast<VulkanCommandQueue *>(queue.get()), target, 2, RenderFormat::B8G8R8A8_UNORM);
    std::unique_ptr<RenderSwapChain> created = queue->createSwapChain(target, 2, RenderFormat::B8G8R8A8_UNORM);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find(stop.line), std::string::npos) << printed;
    EXPECT_EQ(created, nullptr);

    EXPECT_FALSE(swapChain.isValid());
    EXPECT_FALSE(swapChain.resize());
    // Covers both constructions and the resize() just above: none of them may have reached
    // vkCreateSwapchainKHR.
    EXPECT_EQ(g_swapchainsCreated, 0u);
    EXPECT_TRUE(swapChain.isEmpty());
    // It is empty but does not ask for a resize, as resize() can't succeed on it.
    EXPECT_FALSE(swapChain.needsResize());
    EXPECT_EQ(swapChain.getTexture(0), nullptr);
    std::unique_ptr<RenderCommandSemaphore> semaphore = device()->createCommandSemaphore();
    uint32_t index = 0;
    // The semaphore and index are valid, so the refusal comes from the state of the swap chain and
    // not from a bad argument.
    EXPECT_FALSE(swapChain.acquireTexture(semaphore.get(), &index));
    EXPECT_FALSE(swapChain.present(0, nullptr, 0));
}

// Each case spoils one input and leaves the others as they are, so the expected line belongs to
// that one check. The empty window needs no replaced function, as it stops when the surface is
// made.
INSTANTIATE_TEST_SUITE_P(Faults, VulkanSwapChainStopTest,
    testing::Values(StopCase{"NoMatchingFormat", "No compatible surface formats were found.\n", false,
                        onlyRgbaFormats, nullptr, nullptr},
        StopCase{"NoPresentSupport", "Command queue does not support present.\n", false, nullptr, noPresentSupport,
            nullptr},
        StopCase{"NoKnownAlphaMode", "No known supported alpha compositing mode\n", false, nullptr, nullptr,
            noKnownAlphaCapabilities},
        StopCase{"EmptyWindow", "vkCreateXlibSurfaceKHR refused: the window is empty.\n", true, nullptr, nullptr,
            nullptr}),
    [](const testing::TestParamInfo<StopCase> &info) { return std::string(info.param.what); });

INSTANTIATE_TEST_SUITE_P(Windows, VulkanVIPresentTest,
    testing::Values(WindowCase{320, 240, {0, 0, 320, 240}}, // the console screen's shape: the picture fills it
        WindowCase{400, 240, {40, 0, 320, 240}},            // wider: black bands left and right
        WindowCase{320, 300, {0, 30, 320, 240}}),           // taller: black bands above and below
    [](const testing::TestParamInfo<WindowCase> &info) {
        // Names the cases by size, such as 400x240; without this GoogleTest would number them from
        // 0.
        return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
    });

} // namespace
} // namespace Vesmer
