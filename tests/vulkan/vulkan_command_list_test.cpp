// Command lists on the CPU driver: lazy render passes, barriers built from each resource's last
// state, and whole-texture copies, seen through shims in front of the driver's entry points.
#include "vulkan_drawing.h"

#include "fullscreen.spv.h"
#include "solid.spv.h"
#include "vulkan/vulkan_buffer.h"
#include "vulkan/vulkan_conversions.h"

namespace Vesmer {
namespace {

// The two counters add up over the life of a Shims object, while the stage masks and vectors
// describe just the latest call. A test must therefore check a barrier before recording the next
// one.
struct Seen {
    uint32_t beginRenderPass = 0;
    uint32_t endRenderPass = 0;
    VkPipelineStageFlags srcStages = 0;
    VkPipelineStageFlags dstStages = 0;
    std::vector<VkImageMemoryBarrier> imageBarriers;
    std::vector<VkImageCopy> imageCopies;
};
// Vulkan entry points are plain function pointers without a user argument, so the shims can reach
// their record and the original functions only through globals.
Seen g_seen;
PFN_vkCmdBeginRenderPass g_beginRenderPass = nullptr;
PFN_vkCmdEndRenderPass g_endRenderPass = nullptr;
PFN_vkCmdPipelineBarrier g_pipelineBarrier = nullptr;
PFN_vkCmdCopyImage g_copyImage = nullptr;

// Each shim notes the call and then forwards it unchanged, so the driver still records a valid
// command buffer that can be submitted. The signature and calling convention must match the entry
// point's type.
void VKAPI_PTR countBegin(VkCommandBuffer commandBuffer, const VkRenderPassBeginInfo *info, VkSubpassContents contents) {
    g_seen.beginRenderPass++;
    g_beginRenderPass(commandBuffer, info, contents);
}

void VKAPI_PTR countEnd(VkCommandBuffer commandBuffer) {
    g_seen.endRenderPass++;
    g_endRenderPass(commandBuffer);
}

void VKAPI_PTR seeBarrier(VkCommandBuffer commandBuffer, VkPipelineStageFlags srcStages,
    VkPipelineStageFlags dstStages, VkDependencyFlags flags, uint32_t memoryCount, const VkMemoryBarrier *memory,
    uint32_t bufferCount, const VkBufferMemoryBarrier *buffers, uint32_t imageCount,
    const VkImageMemoryBarrier *images) {
    g_seen.srcStages = srcStages;
    g_seen.dstStages = dstStages;
    // The barriers are copied because the caller's array need not outlive the call. A barrier call
    // without images leaves this vector empty, so entries from an earlier call are not mistaken
    // for new ones.
    g_seen.imageBarriers.assign(images, images + imageCount);
    g_pipelineBarrier(commandBuffer, srcStages, dstStages, flags, memoryCount, memory, bufferCount, buffers,
        imageCount, images);
}

void VKAPI_PTR seeCopyImage(VkCommandBuffer commandBuffer, VkImage src, VkImageLayout srcLayout, VkImage dst,
    VkImageLayout dstLayout, uint32_t count, const VkImageCopy *regions) {
    // Regions from an earlier copy are replaced, so finding three entries later means that a
    // single call carried all three.
    g_seen.imageCopies.assign(regions, regions + count);
    g_copyImage(commandBuffer, src, srcLayout, dst, dstLayout, count, regions);
}

// The shims stay in place for the whole test.
class Shims {
public:
    // The members install the shims before the body saves the original functions. No command may
    // be recorded in between, since a shim would then forward through a pointer not yet set.
    // Clearing the record here keeps counts from a previous test out of this one.
    Shims()
        : m_begin(vkCmdBeginRenderPass, countBegin), m_end(vkCmdEndRenderPass, countEnd),
          m_barrier(vkCmdPipelineBarrier, seeBarrier), m_copy(vkCmdCopyImage, seeCopyImage) {
        g_seen = {};
        g_beginRenderPass = m_begin.original();
        g_endRenderPass = m_end.original();
        g_pipelineBarrier = m_barrier.original();
        g_copyImage = m_copy.original();
    }

private:
    ScopedEntryPoint<PFN_vkCmdBeginRenderPass> m_begin;
    ScopedEntryPoint<PFN_vkCmdEndRenderPass> m_end;
    ScopedEntryPoint<PFN_vkCmdPipelineBarrier> m_barrier;
    ScopedEntryPoint<PFN_vkCmdCopyImage> m_copy;
};

// Supplies what a draw needs: a direct queue, a 32 by 32 color target with its framebuffer, and a
// pipeline. Tests record through submitAndWait and then inspect g_seen or the resources.
class VulkanCommandListTest : public VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the code below would go on with a device that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        RenderDevice *dev = device();
        queue = dev->createCommandQueue(RenderCommandListType::DIRECT);
        target = dev->createTexture(RenderTextureDesc::ColorTarget(32, 32, RenderFormat::R8G8B8A8_UNORM));
        ASSERT_TRUE(queue && target);
        // The framebuffer description points at this local array, so the array has to stay alive
        // until createFramebuffer returns.
        const RenderTexture *attachments[] = {target.get()};
        RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = attachments;
        framebufferDesc.colorAttachmentsCount = 1;
        framebuffer = dev->createFramebuffer(framebufferDesc);

        // The 16 bytes hold the four floats of the color that bindDrawing pushes, 4 times 4 bytes.
        layout = makePipelineLayout(dev, {0, 0, 0, 16, RenderShaderStageFlag::PIXEL});
        vertexShader = testShader(dev, fullscreenSpirv);
        pixelShader = testShader(dev, solidSpirv);
        ASSERT_TRUE(framebuffer && layout && vertexShader && pixelShader);
        pipeline = dev->createGraphicsPipeline(colorPipelineDesc(layout.get(), vertexShader.get(), pixelShader.get()));
        ASSERT_NE(pipeline, nullptr);
    }

    // Binds the solid pipeline with its state; draws need it.
    void bindDrawing(RenderCommandList *list) {
        const float color[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        const RenderViewport viewport = {0.0f, 0.0f, 32.0f, 32.0f, 0.0f, 1.0f};
        const RenderRect scissor = {0, 0, 32, 32};
        list->setPipeline(pipeline.get());
        // The layout is set before the constants because Vulkan's push command needs a pipeline
        // layout and setGraphicsPushConstants is not given one.
        list->setGraphicsPipelineLayout(layout.get());
        list->setGraphicsPushConstants(0, color);
        list->setViewports(&viewport, 1);
        list->setScissors(&scissor, 1);
    }

    // Members are destroyed in reverse order of declaration: the pipeline goes before its shaders
    // and layout, and the framebuffer before its texture. Keep that order when adding members.
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderTexture> target;
    std::unique_ptr<RenderFramebuffer> framebuffer;
    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderShader> vertexShader;
    std::unique_ptr<RenderShader> pixelShader;
    std::unique_ptr<RenderPipeline> pipeline;
};

// Follows one list through five render passes, checking the running totals of begins and ends
// after the steps that could change them. Equal totals mean that no pass is open, and one more
// begin than ends means that one is.
TEST_F(VulkanCommandListTest, RenderPassesBeginAtTheFirstDrawAndEndBeforeWorkOutsideThem) {
    RenderDevice *dev = device();
    std::unique_ptr<RenderBuffer> source = dev->createBuffer(RenderBufferDesc::DefaultBuffer(256));
    std::unique_ptr<RenderBuffer> destination =
        dev->createBuffer(RenderBufferDesc::DefaultBuffer(256, RenderBufferFlag::STORAGE));
    ASSERT_TRUE(source && destination);
    FillProgram fill;
    ASSERT_TRUE(fill.make(dev, destination.get()));

    Shims shims;
    // Compares totals since the Shims object was made, not changes since the last check, so an
    // added step that begins or ends a pass shifts the numbers after it.
    auto passes = [](uint32_t begun, uint32_t ended) {
        return g_seen.beginRenderPass == begun && g_seen.endRenderPass == ended;
    };
    submitAndWait(dev, queue.get(), [&](RenderCommandList *list) {
        const RenderTextureBarrier toDraw = {target.get(), RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toDraw, 1);
        bindDrawing(list);
        list->setFramebuffer(framebuffer.get());
        EXPECT_TRUE(passes(0, 0)) << "a framebuffer that is only set costs nothing";
        list->drawInstanced(3, 1, 0, 0);
        list->drawInstanced(3, 1, 0, 0);
        EXPECT_TRUE(passes(1, 0)) << "two draws share one render pass";

        // The target already has this layout, so it is the barrier itself that ends the pass, not
        // a change of layout.
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toDraw, 1);
        EXPECT_TRUE(passes(1, 1)) << "a barrier ends the pass";
        list->drawInstanced(3, 1, 0, 0);
        EXPECT_TRUE(passes(2, 1)) << "the next draw begins another";

        list->setFramebuffer(framebuffer.get());
        EXPECT_TRUE(passes(2, 2)) << "setting the same framebuffer again ends the pass";
        // Setting the framebuffer closed the second pass without opening another, so the clear has
        // to begin the third by itself.
        list->clearColor(0, {0.0f, 0.0f, 1.0f, 1.0f});
        EXPECT_TRUE(passes(3, 2)) << "a clear needs a pass";
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, nullptr, 0);
        EXPECT_TRUE(passes(3, 2)) << "an empty barrier keeps the pass open";

        list->copyBuffer(destination.get(), source.get());
        EXPECT_TRUE(passes(3, 3)) << "copies run outside render passes";
        // Neither the framebuffer nor the pipeline is set again after the copy. The list remembers
        // them, and the draw alone opens the fourth pass.
        list->drawInstanced(3, 1, 0, 0);
        EXPECT_TRUE(passes(4, 3));
        const RenderBufferBarrier toWrite = {destination.get(), RenderBufferAccess::WRITE};
        // Binding the compute program comes while the fourth pass is open. The pass ends at the
        // dispatch, not at the binding.
        fill.bind(list, 1);
        EXPECT_TRUE(passes(4, 3)) << "bindings leave the pass open";
        list->dispatch(1, 1, 1);
        EXPECT_TRUE(passes(4, 4)) << "dispatches run outside render passes";
        // The dispatch has already closed the pass, so this barrier adds no end, and the clear
        // after it opens the fifth.
        list->barriers(RenderBarrierStage::COMPUTE, &toWrite, 1, nullptr, 0);
        list->clearColor(0, {0.0f, 1.0f, 0.0f, 1.0f});
        EXPECT_TRUE(passes(5, 4));
    });
    // Checked after submitAndWait because the list is still open while the callback runs, with the
    // totals at 5 and 4.
    EXPECT_TRUE(passes(5, 5)) << "the end of the list ends the open pass";
}

// A barrier's source stages are top of pipe plus the stages named by the resource's previous
// barrier. For the buffer, the COMPUTE barrier waits on top of pipe alone, and the COPY barrier
// after it waits on top of pipe and the compute stages.
TEST_F(VulkanCommandListTest, BarriersWaitForEachResourcesLastStagesAndAreAlwaysRecorded) {
    RenderDevice *dev = device();
    std::unique_ptr<RenderBuffer> buffer =
        dev->createBuffer(RenderBufferDesc::DefaultBuffer(64, RenderBufferFlag::STORAGE));
    ASSERT_NE(buffer, nullptr);
    // The COMPUTE stage covers more Vulkan stages on a device with ray tracing, so the expected
    // masks depend on this capability.
    const bool raytracing = dev->getCapabilities().raytracing;

    Shims shims;
    submitAndWait(dev, queue.get(), [&](RenderCommandList *list) {
        const RenderBufferBarrier barrier = {buffer.get(), RenderBufferAccess::WRITE};
        list->barriers(RenderBarrierStage::COMPUTE, &barrier, 1, nullptr, 0);
        EXPECT_EQ(g_seen.srcStages, VkPipelineStageFlags(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT))
            << "a buffer never barriered waits for nothing";

        list->barriers(RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
        VkPipelineStageFlags computeStages = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
        if (raytracing) {
            computeStages |=
                VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR | VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
        }
        EXPECT_EQ(g_seen.srcStages, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT | computeStages);
        EXPECT_EQ(g_seen.dstStages,
            VkPipelineStageFlags(VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT |
                VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT));

        const RenderTextureBarrier toDraw = {target.get(), RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toDraw, 1);
        // The first barrier moves the target to COLOR_WRITE and the second repeats it. The shim
        // keeps the latest call, so the checks below see the repeated one, whose old and new
        // layouts are equal.
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toDraw, 1);
        // Stops before the vector is indexed if no image barrier arrived. Inside the callback,
        // ASSERT leaves just the lambda, so the checks after submitAndWait still run.
        ASSERT_EQ(g_seen.imageBarriers.size(), 1u) << "a barrier to the layout it has is still recorded";
        EXPECT_EQ(g_seen.imageBarriers[0].oldLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        EXPECT_EQ(g_seen.imageBarriers[0].newLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        EXPECT_EQ(g_seen.srcStages, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT | toPipelineStages(RenderBarrierStage::GRAPHICS,
                                                                            raytracing));
    });
    // Layout and stages are kept on the resource objects, so they can still be read once the list
    // is finished. The buffer holds COPY, the stage of its last barrier, and not a union with the
    // earlier COMPUTE.
    EXPECT_EQ(target->getLayout(), RenderTextureLayout::COLOR_WRITE);
    EXPECT_EQ(static_cast<VulkanBuffer *>(buffer.get())->barrierStages, RenderBarrierStage::COPY);
}

// A copy without regions has to cover the whole mip chain. Width and height halve per level while
// depth stays 1, so level 2 of a 64 by 32 texture is 16 by 8.
TEST_F(VulkanCommandListTest, WholeTextureCopiesOneRegionPerMipLevel) {
    RenderDevice *dev = device();
    std::unique_ptr<RenderTexture> source =
        dev->createTexture(RenderTextureDesc::Texture2D(64, 32, 3, RenderFormat::R8G8B8A8_UNORM));
    std::unique_ptr<RenderTexture> destination =
        dev->createTexture(RenderTextureDesc::Texture2D(64, 32, 3, RenderFormat::R8G8B8A8_UNORM));
    ASSERT_TRUE(source && destination);
    Shims shims;
    submitAndWait(dev, queue.get(), [&](RenderCommandList *list) {
        // Both textures are moved to their copy layouts first, since a Vulkan image copy requires
        // its source and destination to be in layouts that allow it.
        const RenderTextureBarrier toCopy[] = {{source.get(), RenderTextureLayout::COPY_SOURCE},
            {destination.get(), RenderTextureLayout::COPY_DEST}};
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, toCopy, 2);
        list->copyTexture(destination.get(), source.get());
    });
    const VkExtent3D expected[] = {{64, 32, 1}, {32, 16, 1}, {16, 8, 1}};
    // The count is asserted so that the loop cannot read past the recorded regions.
    ASSERT_EQ(g_seen.imageCopies.size(), 3u);
    for (uint32_t level = 0; level < 3; level++) {
        SCOPED_TRACE(level);
        const VkImageCopy &region = g_seen.imageCopies[level];
        EXPECT_EQ(region.srcSubresource.mipLevel, level);
        EXPECT_EQ(region.dstSubresource.mipLevel, level);
        EXPECT_EQ(region.extent.width, expected[level].width);
        EXPECT_EQ(region.extent.height, expected[level].height);
        EXPECT_EQ(region.extent.depth, expected[level].depth);
    }
}

// The draw and the clear both lack a framebuffer, but only the draw, which comes first, prints a
// message. No render pass begins for either.
TEST_F(VulkanCommandListTest, DrawsWithoutAFramebufferAreRefusedOnce) {
    Shims shims;
    testing::internal::CaptureStderr();
    submitAndWait(device(), queue.get(), [&](RenderCommandList *list) {
        list->drawInstanced(3, 1, 0, 0);
        list->clearColor(0, {});
    });
    // The whole captured text is compared, so a second refusal message, or anything else written
    // to stderr during the submission, fails the test.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "VulkanCommandList::drawInstanced ignored: no framebuffer is set.\n");
    EXPECT_EQ(g_seen.beginRenderPass, 0u);
}

} // namespace
} // namespace Vesmer
