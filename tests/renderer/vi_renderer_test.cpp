// The VI renderer on the recording device: where the console screen lands in targets of every
// shape, the draw it records with its push constants, and when it needs a new descriptor set.
#include "support/recording_render_interface.h"

#include "workload/vi_renderer.h"
#include "shaders/descriptor_sets.h"
#include "shaders/shader_interfaces.h"
#include "shaders/shader_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace Vesmer {
namespace {

using Strings = std::vector<std::string>;

// The screen is 4:3, so a 1280x720 target gets a picture 720 * 4 / 3 = 960 wide, starting at (1280
// - 960) / 2 = 160. The resolution scale and downsampling differ between rows to show that they do
// not move the picture.
TEST(VIRendererPlacement, FitsTheConsoleScreenWholeAndCentred) {
    struct Row {
        const char *what;
        uint32_t width, height;
        float scale;
        uint32_t downsample;
        // The viewport is given as x, y, width and height, but the scissor as left, top, right and
        // bottom, so 160 + 960 appears as 1120 in the scissor.
        RenderViewport viewport;
        RenderRect scissor;
    };
    const Row rows[] = {
        {"wider target fits by height", 1280, 720, 1.0f, 1, {160, 0, 960, 720}, {160, 0, 1120, 720}},
        {"scaled render target, downsampled", 1920, 1080, 4.0f, 2, {240, 0, 1440, 1080}, {240, 0, 1680, 1080}},
        {"square target fits by width", 1024, 1024, 1.0f, 1, {0, 128, 1024, 768}, {0, 128, 1024, 896}},
        {"the screen's own shape", 640, 480, 2.0f, 1, {0, 0, 640, 480}, {0, 0, 640, 480}},
        // An odd width puts the picture's sides on halves: they round away from zero.
        {"halves round outward", 1281, 720, 1.0f, 1, {160.5f, 0, 960, 720}, {161, 0, 1121, 720}},
    };
    VI vi;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const VIRenderer::ViewportAndScissor placement = VIRenderer::computeViewportAndScissor(row.width, row.height,
            vi, {row.scale, row.scale, 1.0f, 1.0f}, row.downsample);
        EXPECT_FLOAT_EQ(placement.viewport.x, row.viewport.x);
        EXPECT_FLOAT_EQ(placement.viewport.y, row.viewport.y);
        EXPECT_FLOAT_EQ(placement.viewport.width, row.viewport.width);
        EXPECT_FLOAT_EQ(placement.viewport.height, row.viewport.height);
        EXPECT_EQ(placement.viewport.minDepth, 0.0f);
        EXPECT_EQ(placement.viewport.maxDepth, 1.0f);
        // The scissor has whole pixels while the viewport keeps its fraction: at width 1281 the
        // sides 160.5 and 1120.5 become 161 and 1121.
        EXPECT_EQ(placement.scissor.left, row.scissor.left);
        EXPECT_EQ(placement.scissor.top, row.scissor.top);
        EXPECT_EQ(placement.scissor.right, row.scissor.right);
        EXPECT_EQ(placement.scissor.bottom, row.scissor.bottom);
    }
}

TEST(VIRendererPlacement, VideoResolutionIsTheShownPartInRenderTargetPixels) {
    VI vi;
    vi.width = 320;
    // The upper half 0x25 is the start and the lower half 0x1FF the end: 511 - 37 = 474 half-lines
    // are 237 lines, which the height rounding turns into 240.
    vi.vStart = 0x002501FF; // 474 half-lines: 240 lines
    vi.yScale = 0x400;
    const VIRenderer::ViewportAndScissor placement =
        VIRenderer::computeViewportAndScissor(1280, 720, vi, {3.0f, 2.0f, 1.0f, 1.0f}, 2);
    // Each axis is multiplied by its own scale and divided by the downsampling: 320 * 3 / 2 = 480
    // and 240 * 2 / 2 = 240. The scales differ so that swapped axes would show.
    EXPECT_FLOAT_EQ(placement.videoResolution[0], 320.0f * 3.0f / 2.0f);
    EXPECT_FLOAT_EQ(placement.videoResolution[1], 240.0f * 2.0f / 2.0f);
}

// A recording device with the shader library set up, a swap-chain framebuffer bound, and the
// source texture the draws read.
struct VIRendererFixture : testing::Test {
    // A fatal failure here keeps the test body from running, so the tests can use the framebuffer
    // and source without checking them again. The window size is set before the swap chain is
    // resized, and the placements expected below are those of a 1280x720 target.
    void SetUp() override {
        recordingDevice.setWindowSize(1280, 720);
        ASSERT_TRUE(library.setupCommonShaders(&renderInterface, device.get()));
        ASSERT_TRUE(swapChain && swapChain->resize());
        const RenderTexture *attachment = swapChain->getTexture(0);
        RenderFramebufferDesc desc;
        desc.colorAttachments = &attachment;
        desc.colorAttachmentsCount = 1;
        framebuffer = device->createFramebuffer(desc);
        // The name becomes the texture's label in the log, where the descriptor set check looks
        // for it.
        source->setName("source");
        ASSERT_TRUE(framebuffer && source);
    }

    // One draw with `filtering`, recorded alone; answers the list's commands after its begin.
    Strings draw(UserConfiguration::Filtering filtering, const VI &vi = {}) {
        VIRenderer::RenderParams params;
        params.device = device.get();
        params.commandList = list.get();
        params.texture = source.get();
        params.swapChain = swapChain.get();
        params.shaderLibrary = &library;
        params.textureWidth = 320;
        params.textureHeight = 240;
        params.filtering = filtering;
        params.vi = vi;
        list->begin();
        // This command and the end() below come from the helper, not from the renderer, and count
        // in the expected lists.
        list->setFramebuffer(framebuffer.get());
        renderer.render(params);
        list->end();
        return dynamic_cast<RecordingCommandList &>(*list).commands();
    }

    // The push constants of the last draw, decoded from the recorded bytes.
    static VideoInterfaceCB pushedConstants(const Strings &commands) {
        VideoInterfaceCB constants = {};
        for (const std::string &command : commands) {
            const std::string prefix = "setGraphicsPushConstants(0 ";
            if (command.rfind(prefix, 0) != 0) {
                continue;
            }
            // The bytes are recorded as two hex digits each, so the text is twice the size of the
            // struct. Copying them back restores the floats bit for bit, which lets the tests
            // compare them exactly.
            const std::string hex = command.substr(prefix.size(), sizeof(VideoInterfaceCB) * 2);
            uint8_t bytes[sizeof(VideoInterfaceCB)];
            for (size_t i = 0; i < sizeof(bytes); i++) {
                bytes[i] = uint8_t(std::stoul(hex.substr(i * 2, 2), nullptr, 16));
            }
            memcpy(&constants, bytes, sizeof(bytes));
        }
        return constants;
    }

    // The order of these members matters. Each initialiser uses members declared above it, and
    // destruction runs in reverse, so the renderer and the library go before the device and the
    // interface they depend on.
    RecordingRenderInterface renderInterface;
    std::unique_ptr<RenderDevice> device = renderInterface.createDevice();
    RecordingDevice &recordingDevice = dynamic_cast<RecordingDevice &>(*device);
    RecordingLog &log = renderInterface.log();
    std::unique_ptr<RenderCommandQueue> queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderCommandList> list = queue->createCommandList(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderSwapChain> swapChain =
        queue->createSwapChain(RenderWindow{nullptr, 7}, 2, RenderFormat::B8G8R8A8_UNORM);
    std::unique_ptr<RenderFramebuffer> framebuffer;
    std::unique_ptr<RenderTexture> source =
        device->createTexture(RenderTextureDesc::Texture2D(320, 240, 1, RenderFormat::R8G8B8A8_UNORM));
    ShaderLibrary library{false, false};
    VIRenderer renderer;
};

TEST_F(VIRendererFixture, RecordsOneFullScreenTriangleWithItsPlacementAndConstants) {
    VI vi;
    vi.width = 320;
    vi.vStart = 0x002501FF;
    vi.yScale = 0x400;
    const Strings commands = draw(UserConfiguration::Filtering::Linear, vi);
    // The nine commands checked below and the closing end() make ten, so any extra command from
    // the renderer fails here.
    ASSERT_EQ(commands.size(), 10u);
    EXPECT_EQ(commands[0], "setFramebuffer(framebuffer1)");
    EXPECT_EQ(commands[1], "setViewports(160,0,960,720,0,1)");
    EXPECT_EQ(commands[2], "setScissors([160,0,1120,720])");
    EXPECT_EQ(commands[3], "setPipeline(" + recordingLabel(library.videoInterfaceLinear.pipeline.get()) + ")");
    EXPECT_EQ(commands[4],
        "setGraphicsPipelineLayout(" + recordingLabel(library.videoInterfaceLinear.pipelineLayout.get()) + ")");
    EXPECT_EQ(commands[5], "setGraphicsDescriptorSet(" +
            recordingLabel(renderer.currentDescriptorSet()->get()) + " 0)");
    // Just the start is compared, because the bytes are decoded and checked separately further
    // down.
    EXPECT_EQ(commands[6].rfind("setGraphicsPushConstants(0 ", 0), 0u) << commands[6];
    EXPECT_EQ(commands[7].rfind("setVertexBuffers(", 0), 0u) << commands[7];
    EXPECT_EQ(commands[8], "drawInstanced(3 1 0 0)");

    const VideoInterfaceCB constants = pushedConstants(commands);
    // With no scale or downsampling set by the helper, the video resolution is the shown size
    // itself, 320 by 240.
    EXPECT_EQ(constants.videoResolution[0], 320.0f);
    EXPECT_EQ(constants.videoResolution[1], 240.0f);
    EXPECT_EQ(constants.textureResolution[0], 320.0f);
    EXPECT_EQ(constants.textureResolution[1], 240.0f);
    EXPECT_EQ(log.misuses(), Strings());

    // The source is bound where the shaders read it, in the layout it is drawn from.
    const Strings writes = log.texts(recordingLabel(renderer.currentDescriptorSet()->get()));
    ASSERT_FALSE(writes.empty());
    EXPECT_NE(writes.back().find("texture source SHADER_READ"), std::string::npos) << writes.back();
}

TEST_F(VIRendererFixture, GammaFollowsTheVIGammaBit) {
    struct Row {
        uint32_t status;
        float gamma;
    };
    // Bit 0x8 alone decides: adding 0x40 or changing the low two bits has no effect. The expected
    // value is 1 / 2.2. Status 0 must still push constants, as a draw without a push would decode
    // to a gamma of 0.
    const Row rows[] = {{0x3 | 0x8, 0.45454544f}, {0x3, 1.0f}, {0x2 | 0x8 | 0x40, 0.45454544f}, {0x0, 1.0f}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.status);
        VI vi;
        vi.status = row.status;
        EXPECT_EQ(pushedConstants(draw(UserConfiguration::Filtering::Nearest, vi)).gamma, row.gamma);
    }
}

TEST_F(VIRendererFixture, ANewDescriptorSetOnlyForANewSampler) {
    using Filtering = UserConfiguration::Filtering;
    // The rows build on each other, since newSet compares a draw with the one before it. The first
    // row is compared with null and so counts as new. Pixel scaling changes the pipeline but keeps
    // the set, so the two are checked separately.
    struct Row {
        Filtering filtering;
        const FixedPipeline *pipeline;
        bool newSet;
    };
    // Linear and pixel scaling share the linear sampler; nearest has its own; values the
    // configuration does not name draw as Linear.
    const Row rows[] = {
        {Filtering::Linear, &library.videoInterfaceLinear, true},
        {Filtering::AntiAliasedPixelScaling, &library.videoInterfacePixelScaling, false},
        {Filtering::Nearest, &library.videoInterfaceNearest, true},
        {Filtering::Nearest, &library.videoInterfaceNearest, false},
        {static_cast<Filtering>(7), &library.videoInterfaceLinear, true},
        {Filtering::Linear, &library.videoInterfaceLinear, false},
    };
    const VideoInterfaceDescriptorSet *previous = nullptr;
    for (const Row &row : rows) {
        SCOPED_TRACE(static_cast<int>(row.filtering));
        const Strings commands = draw(row.filtering);
        const VideoInterfaceDescriptorSet *current = renderer.currentDescriptorSet();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current != previous, row.newSet);
        EXPECT_NE(std::find(commands.begin(), commands.end(), "setPipeline(" + recordingLabel(row.pipeline->pipeline.get()) + ")"),
            commands.end());
        previous = current;
    }
    EXPECT_EQ(log.misuses(), Strings());
}

TEST_F(VIRendererFixture, NothingIsDrawnWithoutTheLibrarysPipelines) {
    // Removes one pipeline after setup. The renderer has to notice before it records anything:
    // even the viewport and scissor must be absent, leaving the two commands that the helper
    // issues.
    library.videoInterfaceNearest.pipeline.reset();
    const Strings commands = draw(UserConfiguration::Filtering::Nearest);
    EXPECT_EQ(commands, Strings({"setFramebuffer(framebuffer1)", "end()"}));
    EXPECT_EQ(log.misuses(), Strings());
}

} // namespace
} // namespace Vesmer
