// Pipelines and render passes on the CPU driver: fixed-function choices seen through shims,
// depth-only drawing, and the depth attachment of read-only framebuffers.
#include "vulkan_drawing.h"

#include "fullscreen.spv.h"
#include "solid.spv.h"
#include "vulkan/vulkan_pipeline.h"

#include <bit>

namespace Vesmer {
namespace {

// Swaps in recording versions of two Vulkan creation functions, so tests can check the structures
// the render device hands to Vulkan as well as the objects it returns. While a PipelineShims
// object is alive, each intercepted call copies a few fields into g_pipeline and then forwards to
// the real function, so the objects created are real ones. A test therefore creates the shims
// first, calls the device, and reads g_pipeline afterwards. One test goes further and draws, then
// compares the depth texture pixel by pixel.
struct PipelineSeen {
    std::vector<VkAttachmentDescription> attachments;
    bool depthReference = false;
    uint32_t viewportCount = 0;
    uint32_t scissorCount = 0;
    VkBool32 depthClamp = VK_FALSE;
};
// Shared by the shims and the tests because a Vulkan entry point is a plain function pointer and
// cannot carry an object with it. It holds only the latest call: a second pipeline or render pass
// overwrites the fields of the first.
PipelineSeen g_pipeline;
PFN_vkCreateRenderPass g_createRenderPass = nullptr;
PFN_vkCreateGraphicsPipelines g_createGraphicsPipelines = nullptr;

// The attachments are copied, not pointed to, because Vulkan only requires the create info to stay
// valid during the call, while the tests read it later. Only subpass 0 is looked at; Vulkan
// requires at least one.
VkResult VKAPI_PTR seeRenderPass(VkDevice device, const VkRenderPassCreateInfo *info,
    const VkAllocationCallbacks *allocator, VkRenderPass *renderPass) {
    g_pipeline.attachments.assign(info->pAttachments, info->pAttachments + info->attachmentCount);
    g_pipeline.depthReference = info->pSubpasses[0].pDepthStencilAttachment != nullptr;
    return g_createRenderPass(device, info, allocator, renderPass);
}

// Records the first create info only, whatever count says. It dereferences pViewportState without
// a check, so it suits pipelines that rasterize; Vulkan lets that pointer be ignored when
// rasterization is discarded.
VkResult VKAPI_PTR seeGraphicsPipelines(VkDevice device, VkPipelineCache cache, uint32_t count,
    const VkGraphicsPipelineCreateInfo *infos, const VkAllocationCallbacks *allocator, VkPipeline *pipelines) {
    g_pipeline.viewportCount = infos[0].pViewportState->viewportCount;
    g_pipeline.scissorCount = infos[0].pViewportState->scissorCount;
    g_pipeline.depthClamp = infos[0].pRasterizationState->depthClampEnable;
    return g_createGraphicsPipelines(device, cache, count, infos, allocator, pipelines);
}

class PipelineShims {
public:
    // Both members are initialised before the body runs, so original() can be asked for here. The
    // forwarding pointers must be set before the device creates anything, since the shims call
    // through them. Clearing g_pipeline keeps results of an earlier test or loop pass from
    // satisfying a later check.
    PipelineShims()
        : m_renderPass(vkCreateRenderPass, seeRenderPass), m_pipelines(vkCreateGraphicsPipelines, seeGraphicsPipelines) {
        g_pipeline = {};
        g_createRenderPass = m_renderPass.original();
        g_createGraphicsPipelines = m_pipelines.original();
    }

private:
    ScopedEntryPoint<PFN_vkCreateRenderPass> m_renderPass;
    ScopedEntryPoint<PFN_vkCreateGraphicsPipelines> m_pipelines;
};

class VulkanPipelineTest : public VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the code below would go on with a device that may not be usable.
        if (HasFatalFailure()) {
            return;
        }
        layout = makePipelineLayout(device(), {0, 0, 0, 16, RenderShaderStageFlag::PIXEL});
        vertexShader = testShader(device(), fullscreenSpirv);
        pixelShader = testShader(device(), solidSpirv);
        ASSERT_TRUE(layout && vertexShader && pixelShader);
    }

    RenderGraphicsPipelineDesc colorDesc() const {
        return colorPipelineDesc(layout.get(), vertexShader.get(), pixelShader.get());
    }

    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderShader> vertexShader;
    std::unique_ptr<RenderShader> pixelShader;
};

TEST(VulkanSampleLocations, SixteenthsSpreadOverTheDevicesRange) {
    // The wanted values fit sixteenths / 16 + 0.5 over the full range: -8 gives 0, 0 gives 0.5 and
    // 7 gives 15 / 16 = 0.9375. In the narrower range 0.25 to 0.75, the two extremes must land
    // exactly on the limits.
    const struct {
        int8_t sixteenths;
        float low, high, want;
    } rows[] = {
        {-8, 0.0f, 0.9375f, 0.0f},
        {7, 0.0f, 0.9375f, 0.9375f},
        {0, 0.0f, 0.9375f, 0.5f},
        {-8, 0.25f, 0.75f, 0.25f},
        {7, 0.25f, 0.75f, 0.75f},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(int(row.sixteenths));
        EXPECT_FLOAT_EQ(vulkanSampleLocationCoordinate(row.sixteenths, row.low, row.high), row.want);
    }
}

TEST_F(VulkanPipelineTest, DepthClipOnTurnsDepthClampOff) {
    for (const bool clip : {true, false}) {
        SCOPED_TRACE(clip);
        // Built anew in each pass, so the clamp value seen for clip = true cannot leak into the
        // pass for clip = false.
        PipelineShims shims;
        RenderGraphicsPipelineDesc desc = colorDesc();
        desc.depthClipEnabled = clip;
        EXPECT_NE(device()->createGraphicsPipeline(desc), nullptr);
        EXPECT_EQ(bool(g_pipeline.depthClamp), !clip);
        EXPECT_EQ(g_pipeline.viewportCount, 1u);
    }
}

TEST_F(VulkanPipelineTest, WithoutADepthFormatThePassHasOnlyColour) {
    PipelineShims shims;
    RenderGraphicsPipelineDesc desc = colorDesc();
    desc.renderTargetFormat[1] = RenderFormat::R16G16B16A16_FLOAT;
    desc.renderTargetCount = 2;
    desc.renderTargetBlend[1] = RenderBlendDesc::AlphaBlend();
    EXPECT_NE(device()->createGraphicsPipeline(desc), nullptr);
    // Two colour targets and no depth format must give exactly two attachments; a third would mean
    // a depth attachment had been added.
    ASSERT_EQ(g_pipeline.attachments.size(), 2u);
    EXPECT_FALSE(g_pipeline.depthReference);
    EXPECT_EQ(g_pipeline.attachments[1].format, VK_FORMAT_R16G16B16A16_SFLOAT);
    EXPECT_EQ(g_pipeline.attachments[0].loadOp, VK_ATTACHMENT_LOAD_OP_LOAD);
    // Viewports and scissors follow the number of colour targets, here two, whereas the
    // single-target pipelines in this suite expect one.
    EXPECT_EQ(g_pipeline.viewportCount, 2u);
    EXPECT_EQ(g_pipeline.scissorCount, 2u);
}

TEST_F(VulkanPipelineTest, ADepthOnlyPipelineDrawsIntoADepthOnlyFramebuffer) {
    RenderDevice *dev = device();
    std::unique_ptr<RenderTexture> depth = dev->createTexture(RenderTextureDesc::DepthTarget(48, 32,
        RenderFormat::D32_FLOAT));
    ASSERT_NE(depth, nullptr);
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.depthAttachment = depth.get();
    std::unique_ptr<RenderFramebuffer> framebuffer = dev->createFramebuffer(framebufferDesc);
    ASSERT_NE(framebuffer, nullptr);
    EXPECT_EQ(framebuffer->getWidth(), 48u);
    EXPECT_EQ(framebuffer->getHeight(), 32u);

    // The triangle's depth comes from a specialisation constant.
    const float triangleDepth = 0.25f;
    // The constant carries raw 32 bits, so the float is passed by its bit pattern, not converted
    // to an integer, which would turn 0.25 into 0.
    const RenderSpecConstant constant = {0, std::bit_cast<uint32_t>(triangleDepth)};
    // No pixel shader and no colour target are set; depth is the only output. With LESS, the
    // triangle's 0.25 passes against the cleared 1.0 and is written.
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout.get();
    desc.vertexShader = vertexShader.get();
    desc.depthTargetFormat = RenderFormat::D32_FLOAT;
    desc.depthEnabled = true;
    desc.depthWriteEnabled = true;
    desc.depthFunction = RenderComparisonFunction::LESS;
    desc.depthClipEnabled = true;
    desc.specConstants = &constant;
    desc.specConstantsCount = 1;
    std::unique_ptr<RenderPipeline> pipeline;
    {
        PipelineShims shims;
        pipeline = dev->createGraphicsPipeline(desc);
        ASSERT_NE(pipeline, nullptr);
        EXPECT_EQ(g_pipeline.viewportCount, 1u) << "Vulkan needs one viewport also without colour targets";
        EXPECT_EQ(g_pipeline.scissorCount, 1u);
        ASSERT_EQ(g_pipeline.attachments.size(), 1u);
        EXPECT_TRUE(g_pipeline.depthReference);
    }

    std::unique_ptr<RenderCommandQueue> queue = dev->createCommandQueue(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderBuffer> readback = dev->createBuffer(RenderBufferDesc::ReadbackBuffer(48 * 32 * 4));
    ASSERT_TRUE(queue && readback);
    submitAndWait(dev, queue.get(), [&](RenderCommandList *list) {
        const RenderTextureBarrier toWrite = {depth.get(), RenderTextureLayout::DEPTH_WRITE};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
        list->setFramebuffer(framebuffer.get());
        // Names no texture, so it acts on the framebuffer set just before and has to come after
        // it.
        list->clearDepth(true, 1.0f);
        list->setPipeline(pipeline.get());
        list->setGraphicsPipelineLayout(layout.get());
        const RenderViewport viewport = {0.0f, 0.0f, 48.0f, 32.0f, 0.0f, 1.0f};
        // Narrower than the viewport on purpose: columns 0 to 15 take the triangle's depth and
        // columns 16 to 47 keep the clear value, so one image proves both the draw and the clear.
        const RenderRect scissor = {0, 0, 16, 32};
        list->setViewports(&viewport, 1);
        list->setScissors(&scissor, 1);
        list->drawInstanced(3, 1, 0, 0);
        const RenderBufferBarrier readbackBarrier = {readback.get(), RenderBufferAccess::WRITE};
        const RenderTextureBarrier toRead = {depth.get(), RenderTextureLayout::COPY_SOURCE};
        list->barriers(RenderBarrierStage::COPY, &readbackBarrier, 1, &toRead, 1);
        list->copyTextureRegion(
            RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::D32_FLOAT, 48, 32, 1, 48),
            RenderTextureCopyLocation::Subresource(depth.get()));
        list->barriers(RenderBarrierStage::COPY, &readbackBarrier, 1, nullptr, 0);
    });
    const std::vector<uint8_t> bytes = readBuffer(readback.get());
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < 32; y++) {
        for (uint32_t x = 0; x < 48; x++) {
            float value;
            // Rows are packed 48 texels wide with 4 bytes each, so pixel (16, 1) starts at byte
            // (48 + 16) * 4 = 256. memcpy reads the float without breaking alignment or aliasing
            // rules.
            memcpy(&value, &bytes[(y * 48 + x) * 4], 4);
            const float want = x < 16 ? triangleDepth : 1.0f;
            // Exact comparison works because 0.25 and 1.0 are exact floats and the 0 to 1 viewport
            // range leaves depth unchanged. The counter rises on each mismatch, but only the first
            // four are printed.
            if (value != want && wrong++ < 4) {
                ADD_FAILURE() << "depth at (" << x << ", " << y << ") is " << value << ", expected " << want;
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

TEST_F(VulkanPipelineTest, AReadOnlyDepthAttachmentLoadsNothingOnlyWhereTheDeviceAllows) {
    std::unique_ptr<RenderTexture> color =
        device()->createTexture(RenderTextureDesc::ColorTarget(16, 16, RenderFormat::R8G8B8A8_UNORM));
    std::unique_ptr<RenderTexture> depth =
        device()->createTexture(RenderTextureDesc::DepthTarget(16, 16, RenderFormat::D32_FLOAT));
    ASSERT_TRUE(color && depth);
    const RenderTexture *attachments[] = {color.get()};
    // Kept so the device's own setting can be put back after each row overrides it.
    const bool deviceAllows = device()->loadStoreOpNone;
    struct Row {
        bool readOnly;
        bool loadStoreOpNone;
        VkAttachmentLoadOp load;
        VkAttachmentStoreOp store;
        VkImageLayout layout;
    };
    // The first row turns the feature off, so a read-only attachment must fall back to LOAD and
    // STORE. The second shows that a written attachment keeps LOAD and STORE even where NONE is
    // available.
    std::vector<Row> rows = {
        {true, false, VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_STORE,
            VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL},
        {false, deviceAllows, VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_STORE,
            VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL},
    };
    // NONE operations exist only on a device with the extension.
    if (deviceAllows) {
        rows.push_back({true, true, VK_ATTACHMENT_LOAD_OP_NONE_EXT, VK_ATTACHMENT_STORE_OP_NONE,
            VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL});
    }
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.readOnly ? "read-only" : "written") + (row.loadStoreOpNone ? ", NONE" : ""));
        device()->loadStoreOpNone = row.loadStoreOpNone;
        PipelineShims shims;
        RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        desc.depthAttachment = depth.get();
        desc.depthAttachmentReadOnly = row.readOnly;
        std::unique_ptr<RenderFramebuffer> framebuffer = device()->createFramebuffer(desc);
        // Restored before the ASSERT lines, which return from the test on failure and would
        // otherwise leave the override in place.
        device()->loadStoreOpNone = deviceAllows;
        ASSERT_NE(framebuffer, nullptr);
        ASSERT_EQ(g_pipeline.attachments.size(), 2u);
        // Depth comes after the single colour attachment, hence index 1.
        const VkAttachmentDescription &attachment = g_pipeline.attachments[1];
        EXPECT_EQ(attachment.loadOp, row.load);
        EXPECT_EQ(attachment.storeOp, row.store);
        EXPECT_EQ(attachment.stencilLoadOp, row.load);
        EXPECT_EQ(attachment.initialLayout, row.layout);
        EXPECT_EQ(attachment.finalLayout, row.layout);
    }
}

} // namespace
} // namespace Vesmer
