/*
 * Records GPU work into one primary command buffer taken from a pool of its own. Between begin and
 * end, a render pass is opened lazily by the first draw or clear that needs it, and closed by
 * barriers, dispatches, copies, resolves, a change of framebuffer or the end of recording.
 * Compute, graphics and ray tracing each remember their own pipeline layout, which must be set
 * before push constants or descriptor sets of that kind. Barriers store the new layout and stages
 * on the resources themselves, and later barriers and copies read them back, so recording order
 * matters.
 */
#include "vulkan/vulkan_command_list.h"

#include "vulkan/vulkan_buffer.h"
#include "vulkan/vulkan_conversions.h"
#include "vulkan/vulkan_descriptor_set.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_framebuffer.h"
#include "vulkan/vulkan_pipeline.h"
#include "vulkan/vulkan_pipeline_layout.h"
#include "vulkan/vulkan_texture.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Vesmer {

namespace {

// Push-constant stages each bind point may name.
constexpr VkShaderStageFlags ComputeStages = VK_SHADER_STAGE_COMPUTE_BIT;
constexpr VkShaderStageFlags GraphicsStages = VK_SHADER_STAGE_ALL_GRAPHICS;
constexpr VkShaderStageFlags RaytracingStages = VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_ANY_HIT_BIT_KHR |
    VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR | VK_SHADER_STAGE_MISS_BIT_KHR | VK_SHADER_STAGE_INTERSECTION_BIT_KHR |
    VK_SHADER_STAGE_CALLABLE_BIT_KHR;

const VulkanTexture *asTexture(const RenderTexture *texture) {
    return static_cast<const VulkanTexture *>(texture);
}

const VulkanBuffer *asBuffer(const RenderBuffer *buffer) {
    return static_cast<const VulkanBuffer *>(buffer);
}

// This is the layout tracked on the texture at recording time, not one queried from the device. It
// matches the image during execution only if command lists run in the order in which their
// barriers were recorded.
VkImageLayout currentLayout(const RenderTexture *texture) {
    return toImageLayout(texture->getLayout());
}

// Names one mip level and array layer 0 (a base layer of 0 and a count of 1), which is the unit
// the copies and resolves below work in.
VkImageSubresourceLayers layers(const RenderTexture *texture, uint32_t mipLevel) {
    return {toImageAspect(texture->getDesc().flags), mipLevel, 0, 1};
}

// Halves the extent once per level and stops at 1: 13 gives 3 at level 2 and 1 at level 4. The
// shift is capped at 31 because shifting a 32-bit value by 32 or more is undefined in C++.
uint32_t mipExtent(uint32_t extent, uint32_t level) {
    return std::max(extent >> std::min(level, 31U), 1U);
}

// Buffer rows of a block-compressed image cover whole 4x4 blocks.
uint32_t bufferTexels(RenderFormat format, uint32_t texels) {
    // For a format with 4x4 blocks, 10 texels become 12.
    return RenderFormatAlignedExtent(format, texels);
}

} // namespace

VulkanCommandList::VulkanCommandList(VulkanDevice *device, RenderCommandListType type) : device(device), type(type) {
    auto poolInfo = vulkanStruct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    // begin() resets the command buffer on its own, which Vulkan permits only for pools created
    // with this flag.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    // Command buffers can be submitted only to queues of their pool's family, so the list's type
    // fixes where it may run.
    poolInfo.queueFamilyIndex = device->queueFamilyIndices[vulkanQueueSlot(type)];
    if (!vulkanCheck(vkCreateCommandPool(device->vk, &poolInfo, nullptr, &commandPool), "vkCreateCommandPool")) {
        // The destructor tells by null handles how far construction got: without a pool there is
        // nothing to release, and without a command buffer only the pool is destroyed.
        commandPool = VK_NULL_HANDLE;
        return;
    }
    auto allocateInfo = vulkanStruct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    allocateInfo.commandPool = commandPool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    if (!vulkanCheck(vkAllocateCommandBuffers(device->vk, &allocateInfo, &vk), "vkAllocateCommandBuffers")) {
        vk = VK_NULL_HANDLE;
        return;
    }
    m_validity.setValid(true);
}

VulkanCommandList::~VulkanCommandList() {
    if (vk != VK_NULL_HANDLE) {
        // The command buffer goes back before its pool is destroyed. The device must have finished
        // executing it by then.
        vkFreeCommandBuffers(device->vk, commandPool, 1, &vk);
    }
    if (commandPool != VK_NULL_HANDLE) {
        vkDestroyCommandPool(device->vk, commandPool, nullptr);
    }
}

// --- Recording state -----------------------------------------------------------------------

void VulkanCommandList::begin() {
    if (!m_validity.check("begin")) {
        return;
    }
    // Discards whatever was recorded before, so the list must not be pending on a queue when
    // recording restarts.
    vkResetCommandBuffer(vk, 0);
    // A pass left open by an abandoned recording vanished with the reset. Forgetting it here keeps
    // a later call from ending a pass that the new recording never began.
    activeRenderPass = VK_NULL_HANDLE;
    auto beginInfo = vulkanStruct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    vulkanCheck(vkBeginCommandBuffer(vk, &beginInfo), "vkBeginCommandBuffer");
}

void VulkanCommandList::end() {
    if (!m_validity.check("end")) {
        return;
    }
    // Vulkan does not allow a command buffer to end inside a render pass.
    endActiveRenderPass();
    if (vulkanCheck(vkEndCommandBuffer(vk), "vkEndCommandBuffer")) {
        // The next recording starts without a framebuffer or layouts and has to set them again, so
        // no pointer from this one is used after its object may be gone.
        targetFramebuffer = nullptr;
        activeComputePipelineLayout = nullptr;
        activeGraphicsPipelineLayout = nullptr;
        activeRaytracingPipelineLayout = nullptr;
    }
}

// Makes sure a render pass is open for a draw or clear, opening one on the target framebuffer if
// needed. Consecutive draws share a pass, since activeRenderPass stays set until
// endActiveRenderPass(). On false the caller must drop its command.
bool VulkanCommandList::checkActiveRenderPass(const char *operation) {
    if (activeRenderPass != VK_NULL_HANDLE) {
        return true;
    }
    if (targetFramebuffer == nullptr) {
        // Reported once per command list, not once per recording: begin() leaves the flag set, so
        // a list that draws without a framebuffer does not fill the log each frame.
        if (!m_misuseReported) {
            m_misuseReported = true;
            fprintf(stderr, "VulkanCommandList::%s ignored: no framebuffer is set.\n", operation);
        }
        return false;
    }
    auto beginInfo = vulkanStruct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    beginInfo.renderPass = targetFramebuffer->renderPass;
    beginInfo.framebuffer = targetFramebuffer->vk;
    beginInfo.renderArea = {{0, 0}, {targetFramebuffer->getWidth(), targetFramebuffer->getHeight()}};
    // No clear values: the render pass loads its attachments.
    vkCmdBeginRenderPass(vk, &beginInfo, VK_SUBPASS_CONTENTS_INLINE);
    activeRenderPass = targetFramebuffer->renderPass;
    return true;
}

// Does nothing when no pass is open, so callers need not test first. The target framebuffer is
// kept: a draw after a copy reopens the pass on it, and the loaded attachments still hold the
// earlier results.
void VulkanCommandList::endActiveRenderPass() {
    if (activeRenderPass != VK_NULL_HANDLE) {
        vkCmdEndRenderPass(vk);
        activeRenderPass = VK_NULL_HANDLE;
    }
}

void VulkanCommandList::setFramebuffer(const RenderFramebuffer *framebuffer) {
    // An open pass belongs to the old framebuffer, and checkActiveRenderPass() would go on using
    // it if it were not ended here. The new framebuffer's pass begins at its first draw or clear;
    // null leaves draws and clears ignored.
    endActiveRenderPass();
    targetFramebuffer = static_cast<const VulkanFramebuffer *>(framebuffer);
}

// --- Barriers ------------------------------------------------------------------------------

void VulkanCommandList::barriers(RenderBarrierStages stages, const RenderBufferBarrier *bufferBarriers,
    uint32_t bufferBarriersCount, const RenderTextureBarrier *textureBarriers, uint32_t textureBarriersCount) {
    // Returning before the pass is ended keeps an empty call from splitting a run of draws into
    // two passes.
    if (bufferBarriersCount == 0 && textureBarriersCount == 0) {
        return;
    }
    // Inside a render pass Vulkan restricts barriers and does not let them change an image's
    // layout.
    endActiveRenderPass();

    // The lists keep their capacity between calls, which avoids an allocation per barrier call
    // once they have grown. Being per thread, they are not shared by command lists recorded in
    // parallel, but they must be cleared on each use.
    thread_local std::vector<VkBufferMemoryBarrier> bufferList;
    thread_local std::vector<VkImageMemoryBarrier> imageList;
    bufferList.clear();
    imageList.clear();
    const bool raytracing = device->capabilities.raytracing;
    // Gives the mask a bit even when the resources have no earlier stages to wait for, as a plain
    // vkCmdPipelineBarrier does not accept an empty stage mask by default. The bottom-of-pipe bit
    // does the same for the destination.
    VkPipelineStageFlags srcStages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    const VkPipelineStageFlags dstStages = toPipelineStages(stages, raytracing) | VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    // Broad access masks spare the callers from naming the kind of access; the stage masks alone
    // narrow the barrier.
    constexpr VkAccessFlags Access = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;

    for (uint32_t i = 0; i < bufferBarriersCount; i++) {
        auto *buffer = static_cast<VulkanBuffer *>(bufferBarriers[i].buffer);
        auto barrier = vulkanStruct<VkBufferMemoryBarrier>(VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER);
        barrier.srcAccessMask = Access;
        barrier.dstAccessMask = Access;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.buffer = buffer->vk;
        barrier.offset = 0;
        barrier.size = buffer->getDesc().size;
        bufferList.push_back(barrier);
        // The stages of the resource's last barrier become the source, then the new ones replace
        // them, so this order matters. After a barrier for compute, one for graphics waits on
        // compute, and the next will wait on graphics. One command carries the whole batch, so its
        // source mask is the union over the listed resources.
        srcStages |= toPipelineStages(buffer->barrierStages, raytracing);
        buffer->barrierStages = stages;
    }
    for (uint32_t i = 0; i < textureBarriersCount; i++) {
        auto *texture = static_cast<VulkanTexture *>(textureBarriers[i].texture);
        auto barrier = vulkanStruct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
        barrier.srcAccessMask = Access;
        barrier.dstAccessMask = Access;
        // Has to be read before setLayout() below replaces it; afterwards the old and new layouts
        // would be equal and no transition would be recorded.
        barrier.oldLayout = currentLayout(texture);
        barrier.newLayout = toImageLayout(textureBarriers[i].layout);
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = texture->vk;
        // Covers the full mip chain, which is why a single tracked layout per texture is enough.
        barrier.subresourceRange = {toImageAspect(texture->getDesc().flags), 0, texture->getDesc().mipLevels, 0, 1};
        imageList.push_back(barrier);
        srcStages |= toPipelineStages(texture->barrierStages, raytracing);
        texture->setLayout(textureBarriers[i].layout);
        texture->barrierStages = stages;
    }
    vkCmdPipelineBarrier(vk, srcStages, dstStages, 0, 0, nullptr, static_cast<uint32_t>(bufferList.size()),
        bufferList.data(), static_cast<uint32_t>(imageList.size()), imageList.data());
}

// --- Work ----------------------------------------------------------------------------------

void VulkanCommandList::dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) {
    // Vulkan forbids dispatches inside a render pass.
    endActiveRenderPass();
    vkCmdDispatch(vk, threadGroupCountX, threadGroupCountY, threadGroupCountZ);
}

void VulkanCommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount,
    uint32_t startVertexLocation, uint32_t startInstanceLocation) {
    // The pass opens right before the draw. A barrier between two draws therefore gives two
    // passes, the second one loading what the first stored.
    if (checkActiveRenderPass("drawInstanced")) {
        vkCmdDraw(vk, vertexCountPerInstance, instanceCount, startVertexLocation, startInstanceLocation);
    }
}

void VulkanCommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
    uint32_t startIndexLocation, int32_t baseVertexLocation, uint32_t startInstanceLocation) {
    if (checkActiveRenderPass("drawIndexedInstanced")) {
        vkCmdDrawIndexed(vk, indexCountPerInstance, instanceCount, startIndexLocation, baseVertexLocation,
            startInstanceLocation);
    }
}

// --- Pipelines, layouts and bindings -------------------------------------------------------

void VulkanCommandList::setPipeline(const RenderPipeline *pipeline) {
    const auto *vulkanPipeline = static_cast<const VulkanPipeline *>(pipeline);
    // The pipeline supplies its own bind point, so binding a compute pipeline leaves the bound
    // graphics pipeline in place. The active layouts are not touched: the matching
    // set...PipelineLayout call is still needed.
    vkCmdBindPipeline(vk, vulkanPipeline->bindPoint(), vulkanPipeline->vk);
}

void VulkanCommandList::setComputePipelineLayout(const RenderPipelineLayout *pipelineLayout) {
    // Nothing is recorded yet. The layout is remembered for the compute push constants and
    // descriptor sets that follow, and must stay alive while they are recorded.
    activeComputePipelineLayout = static_cast<const VulkanPipelineLayout *>(pipelineLayout);
}

void VulkanCommandList::setGraphicsPipelineLayout(const RenderPipelineLayout *pipelineLayout) {
    activeGraphicsPipelineLayout = static_cast<const VulkanPipelineLayout *>(pipelineLayout);
}

void VulkanCommandList::setRaytracingPipelineLayout(const RenderPipelineLayout *pipelineLayout) {
    activeRaytracingPipelineLayout = static_cast<const VulkanPipelineLayout *>(pipelineLayout);
}

// Shared by the three push-constant setters, which differ in layout and stages. A missing layout
// or an index past its ranges is reported and the call is dropped, so the shader keeps whatever
// values were pushed before.
void VulkanCommandList::pushConstants(const VulkanPipelineLayout *layout, VkShaderStageFlags stageMask,
    uint32_t rangeIndex, const void *data, const char *operation) {
    if (layout == nullptr || rangeIndex >= layout->pushConstantRanges.size()) {
        fprintf(stderr, "VulkanCommandList::%s ignored: the bound layout has no push-constant range %u.\n", operation,
            rangeIndex);
        return;
    }
    const VkPushConstantRange &range = layout->pushConstantRanges[rangeIndex];
    // The range is written whole, and `data` points at its first byte, not at the start of the
    // push-constant block. A range with offset 16 and size 32 reads 32 bytes from `data` and fills
    // bytes 16 to 47.
    vkCmdPushConstants(vk, layout->vk, range.stageFlags & stageMask, range.offset, range.size, data);
}

void VulkanCommandList::setComputePushConstants(uint32_t rangeIndex, const void *data) {
    pushConstants(activeComputePipelineLayout, ComputeStages, rangeIndex, data, "setComputePushConstants");
}

void VulkanCommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void *data) {
    pushConstants(activeGraphicsPipelineLayout, GraphicsStages, rangeIndex, data, "setGraphicsPushConstants");
}

void VulkanCommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void *data) {
    pushConstants(activeRaytracingPipelineLayout, RaytracingStages, rangeIndex, data, "setRaytracingPushConstants");
}

// Binds a single set at `setIndex`, with no dynamic offsets. The layout is checked because it may
// not have been set yet; the descriptor set itself must not be null.
void VulkanCommandList::bindDescriptorSet(VkPipelineBindPoint bindPoint, const VulkanPipelineLayout *layout,
    RenderDescriptorSet *descriptorSet, uint32_t setIndex, const char *operation) {
    if (layout == nullptr) {
        fprintf(stderr, "VulkanCommandList::%s ignored: no pipeline layout is set.\n", operation);
        return;
    }
    const VkDescriptorSet set = static_cast<VulkanDescriptorSet *>(descriptorSet)->vk;
    vkCmdBindDescriptorSets(vk, bindPoint, layout->vk, setIndex, 1, &set, 0, nullptr);
}

void VulkanCommandList::setComputeDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_COMPUTE, activeComputePipelineLayout, descriptorSet, setIndex,
        "setComputeDescriptorSet");
}

void VulkanCommandList::setGraphicsDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, activeGraphicsPipelineLayout, descriptorSet, setIndex,
        "setGraphicsDescriptorSet");
}

void VulkanCommandList::setRaytracingDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, activeRaytracingPipelineLayout, descriptorSet,
        setIndex, "setRaytracingDescriptorSet");
}

void VulkanCommandList::setIndexBuffer(const RenderIndexBufferView *view) {
    if (view == nullptr) {
        return;
    }
    // A view that is given must refer to a buffer: unlike the vertex buffers below, an empty
    // reference is not handled.
    vkCmdBindIndexBuffer(vk, asBuffer(view->buffer.ref)->vk, view->buffer.offset, toIndexType(view->format));
}

// Views fill consecutive slots: three views from slot 2 go to slots 2, 3 and 4. The input slots
// are unused because this Vulkan command takes no strides; they belong to the pipeline's vertex
// input state.
void VulkanCommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView *views, uint32_t viewCount,
    const RenderInputSlot *, uint32_t) {
    if (views == nullptr || viewCount == 0) {
        return;
    }
    thread_local std::vector<VkBuffer> buffers;
    thread_local std::vector<VkDeviceSize> offsets;
    buffers.clear();
    offsets.clear();
    for (uint32_t i = 0; i < viewCount; i++) {
        const RenderBufferReference &reference = views[i].buffer;
        // An empty reference still takes a place in the list, so that the views after it keep
        // their slots.
        buffers.push_back(reference.ref != nullptr ? asBuffer(reference.ref)->vk : VK_NULL_HANDLE);
        offsets.push_back(reference.offset);
    }
    vkCmdBindVertexBuffers(vk, startSlot, viewCount, buffers.data(), offsets.data());
}

void VulkanCommandList::setViewports(const RenderViewport *viewports, uint32_t count) {
    auto convert = [](const RenderViewport &viewport) {
        return VkViewport{viewport.x, viewport.y, viewport.width, viewport.height, viewport.minDepth,
            viewport.maxDepth};
    };
    // A single viewport is passed from the stack without touching the list. `viewports` must hold
    // at least one entry.
    if (count < 2) {
        const VkViewport viewport = convert(viewports[0]);
        vkCmdSetViewport(vk, 0, 1, &viewport);
        return;
    }
    thread_local std::vector<VkViewport> list;
    list.clear();
    for (uint32_t i = 0; i < count; i++) {
        list.push_back(convert(viewports[i]));
    }
    vkCmdSetViewport(vk, 0, count, list.data());
}

namespace {

// Turns edges into an origin and a size, with right and bottom exclusive: left 10 and right 110
// give x 10 and width 100. Right must not be less than left, nor bottom less than top, as the
// difference would wrap to a huge unsigned extent.
VkRect2D toRect(const RenderRect &rect) {
    return {{rect.left, rect.top}, {uint32_t(rect.right - rect.left), uint32_t(rect.bottom - rect.top)}};
}

} // namespace

void VulkanCommandList::setScissors(const RenderRect *scissorRects, uint32_t count) {
    if (count < 2) {
        const VkRect2D scissor = toRect(scissorRects[0]);
        vkCmdSetScissor(vk, 0, 1, &scissor);
        return;
    }
    thread_local std::vector<VkRect2D> list;
    list.clear();
    for (uint32_t i = 0; i < count; i++) {
        list.push_back(toRect(scissorRects[i]));
    }
    vkCmdSetScissor(vk, 0, count, list.data());
}

// --- Clears --------------------------------------------------------------------------------

void VulkanCommandList::clearAttachment(const VkClearAttachment &attachment, const RenderRect *clearRects,
    uint32_t clearRectsCount, const char *operation) {
    // vkCmdClearAttachments is valid only inside a render pass, so a clear opens one where a copy
    // would close it.
    if (!checkActiveRenderPass(operation)) {
        return;
    }
    thread_local std::vector<VkClearRect> rects;
    rects.clear();
    if (clearRectsCount == 0 || clearRects == nullptr) {
        // No rectangles means the whole framebuffer. targetFramebuffer cannot be null here: an
        // open pass implies one, since setFramebuffer() and end() close the pass before they
        // change the pointer.
        rects.push_back({{{0, 0}, {targetFramebuffer->getWidth(), targetFramebuffer->getHeight()}}, 0, 1});
    } else {
        for (uint32_t i = 0; i < clearRectsCount; i++) {
            rects.push_back({toRect(clearRects[i]), 0, 1});
        }
    }
    vkCmdClearAttachments(vk, 1, &attachment, static_cast<uint32_t>(rects.size()), rects.data());
}

void VulkanCommandList::clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect *clearRects,
    uint32_t clearRectsCount) {
    VkClearAttachment attachment = {};
    attachment.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    // The index counts the color attachments of the framebuffer's subpass; it is not a texture or
    // descriptor index.
    attachment.colorAttachment = attachmentIndex;
    attachment.clearValue.color = {{colorValue.r, colorValue.g, colorValue.b, colorValue.a}};
    clearAttachment(attachment, clearRects, clearRectsCount, "clearColor");
}

void VulkanCommandList::clearDepth(bool clearDepth, float depthValue, const RenderRect *clearRects,
    uint32_t clearRectsCount) {
    VkClearAttachment attachment = {};
    attachment.aspectMask = clearDepth ? VK_IMAGE_ASPECT_DEPTH_BIT : 0;
    // The stencil value 0 has no effect, as the aspect mask never includes stencil.
    attachment.clearValue.depthStencil = {depthValue, 0};
    clearAttachment(attachment, clearRects, clearRectsCount, "clearDepth");
}

// --- Copies and resolves -------------------------------------------------------------------

void VulkanCommandList::copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer,
    uint64_t size) {
    endActiveRenderPass();
    // Vulkan puts the source first, both in the region and in the command, while this method takes
    // the destination first.
    const VkBufferCopy region = {srcBuffer.offset, dstBuffer.offset, size};
    vkCmdCopyBuffer(vk, asBuffer(srcBuffer.ref)->vk, asBuffer(dstBuffer.ref)->vk, 1, &region);
}

void VulkanCommandList::copyTextureRegion(const RenderTextureCopyLocation &dstLocation,
    const RenderTextureCopyLocation &srcLocation, uint32_t dstX, uint32_t dstY, uint32_t dstZ, const RenderBox *srcBox) {
    endActiveRenderPass();
    const bool dstTexture = dstLocation.type == RenderTextureCopyType::SUBRESOURCE;
    const bool srcTexture = srcLocation.type == RenderTextureCopyType::SUBRESOURCE;
    const bool dstFootprint = dstLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT;
    const bool srcFootprint = srcLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT;

    // An upload from a buffer. The footprint describes how texels lie in the buffer, and (dstX,
    // dstY, dstZ) is where they land in the image. As in the other copies, no transition is
    // recorded here: an earlier barrier must have put the texture in a layout that allows the
    // copy.
    if (dstTexture && srcFootprint) {
        const RenderTexture *texture = dstLocation.texture;
        const RenderTextureCopyFootprint &footprint = srcLocation.placedFootprint;
        const RenderFormat format = texture->getDesc().format;
        VkBufferImageCopy region = {};
        region.bufferOffset = footprint.offset;
        // Vulkan counts these two in texels, not bytes, and for block-compressed formats wants
        // whole blocks unless the image's edge is reached.
        region.bufferRowLength = bufferTexels(format, footprint.rowWidth);
        region.bufferImageHeight = bufferTexels(format, footprint.height);
        // The subresource index is used directly as the mip level.
        region.imageSubresource = layers(texture, dstLocation.subresourceIndex);
        region.imageOffset = {int32_t(dstX), int32_t(dstY), int32_t(dstZ)};
        region.imageExtent = {footprint.width, footprint.height, footprint.depth};
        vkCmdCopyBufferToImage(vk, asBuffer(srcLocation.buffer)->vk, asTexture(texture)->vk, currentLayout(texture), 1,
            &region);
    } else if (dstTexture && srcTexture) {
        const RenderTexture *source = srcLocation.texture;
        VkImageCopy region = {};
        region.srcSubresource = layers(source, srcLocation.subresourceIndex);
        region.dstSubresource = layers(dstLocation.texture, dstLocation.subresourceIndex);
        region.dstOffset = {int32_t(dstX), int32_t(dstY), int32_t(dstZ)};
        if (srcBox != nullptr) {
            // The box holds edges, with right, bottom and back exclusive: left 16 and right 48
            // copy 32 texels starting at 16.
            region.srcOffset = {srcBox->left, srcBox->top, srcBox->front};
            region.extent = {uint32_t(srcBox->right - srcBox->left), uint32_t(srcBox->bottom - srcBox->top),
                uint32_t(srcBox->back - srcBox->front)};
        } else {
            region.extent = {source->getDesc().width, source->getDesc().height, source->getDesc().depth};
        }
        vkCmdCopyImage(vk, asTexture(source)->vk, currentLayout(source), asTexture(dstLocation.texture)->vk,
            currentLayout(dstLocation.texture), 1, &region);
    } else if (dstFootprint && srcTexture) {
        // Handled apart because the destination position now lies in a buffer and has to be worked
        // out as a byte offset.
        copyTextureToBuffer(dstLocation, srcLocation, dstX, dstY, dstZ, srcBox);
    } else {
        // Buffer-to-buffer pairs and unknown types end up here, and nothing is copied.
        fprintf(stderr, "VulkanCommandList::copyTextureRegion ignored: it copies between a texture and a texture or "
                        "a buffer footprint, not copy types %u and %u.\n",
            uint32_t(dstLocation.type), uint32_t(srcLocation.type));
    }
}

void VulkanCommandList::copyTextureToBuffer(const RenderTextureCopyLocation &dstLocation,
    const RenderTextureCopyLocation &srcLocation, uint32_t dstX, uint32_t dstY, uint32_t dstZ,
    const RenderBox *srcBox) {
    // A read-back: the texel (dstX, dstY, dstZ) of the buffer's image receives the source box.
    const RenderTexture *texture = srcLocation.texture;
    const RenderTextureCopyFootprint &footprint = dstLocation.placedFootprint;
    const RenderFormat format = texture->getDesc().format;
    const uint32_t rowWidth = bufferTexels(format, footprint.rowWidth);
    const uint32_t imageHeight = bufferTexels(format, footprint.height);
    const uint64_t rowBytes = RenderFormatRowBytes(format, rowWidth);
    // Compressed data is stored in rows of blocks, so one stored row covers four texel rows.
    const uint64_t blockRows = RenderFormatIsBlockCompressed(format) ? 4 : 1;
    VkBufferImageCopy region = {};
    // VkBufferImageCopy has no position inside the buffer's image, so slices, rows and texels are
    // folded into the byte offset. With 4-byte texels and a row width of 256, rowBytes is 1024,
    // and (3, 2, 0) adds 2 * 1024 + 12 = 2060. With 8-byte 4x4 blocks and a row width of 64,
    // rowBytes is 128, and (4, 8, 0) adds 2 * 128 + 8 = 264. Positions in block formats must be
    // multiples of 4, as the division drops the rest.
    region.bufferOffset = footprint.offset + uint64_t(dstZ) * rowBytes * (imageHeight / blockRows) +
        uint64_t(dstY / blockRows) * rowBytes + RenderFormatRowBytes(format, dstX);
    // Must be the same row width and height as in the offset above, or the rows written would not
    // line up with the computed start.
    region.bufferRowLength = rowWidth;
    region.bufferImageHeight = imageHeight;
    region.imageSubresource = layers(texture, srcLocation.subresourceIndex);
    if (srcBox != nullptr) {
        region.imageOffset = {srcBox->left, srcBox->top, srcBox->front};
        region.imageExtent = {uint32_t(srcBox->right - srcBox->left), uint32_t(srcBox->bottom - srcBox->top),
            uint32_t(srcBox->back - srcBox->front)};
    } else {
        // Without a box, the footprint's size is read from the origin of the mip level.
        region.imageExtent = {footprint.width, footprint.height, footprint.depth};
    }
    vkCmdCopyImageToBuffer(vk, asTexture(texture)->vk, currentLayout(texture), asBuffer(dstLocation.buffer)->vk, 1,
        &region);
}

void VulkanCommandList::copyBuffer(const RenderBuffer *dstBuffer, const RenderBuffer *srcBuffer) {
    endActiveRenderPass();
    // The destination's size decides how much is copied, so the source must be at least as large.
    const VkBufferCopy region = {0, 0, dstBuffer->getDesc().size};
    vkCmdCopyBuffer(vk, asBuffer(srcBuffer)->vk, asBuffer(dstBuffer)->vk, 1, &region);
}

void VulkanCommandList::copyTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) {
    endActiveRenderPass();
    thread_local std::vector<VkImageCopy> regions;
    regions.clear();
    const RenderTextureDesc &desc = dstTexture->getDesc();
    // The destination's description drives the loop, so the source needs at least as many levels,
    // with matching sizes. For a 256x64 texture, level 7 copies 2x1 texels: the height would shift
    // to 0 and is held at 1.
    for (uint32_t level = 0; level < desc.mipLevels; level++) {
        VkImageCopy region = {};
        region.srcSubresource = layers(srcTexture, level);
        region.dstSubresource = layers(dstTexture, level);
        region.extent = {mipExtent(desc.width, level), mipExtent(desc.height, level), mipExtent(desc.depth, level)};
        regions.push_back(region);
    }
    // One command carries the regions of the whole mip chain, which works because a texture has
    // one layout for its levels.
    vkCmdCopyImage(vk, asTexture(srcTexture)->vk, currentLayout(srcTexture), asTexture(dstTexture)->vk,
        currentLayout(dstTexture), static_cast<uint32_t>(regions.size()), regions.data());
}

void VulkanCommandList::resolveTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) {
    // Position (0, 0) and no rectangle resolve the full image.
    resolveTextureRegion(dstTexture, 0, 0, srcTexture, nullptr);
}

void VulkanCommandList::resolveTextureRegion(const RenderTexture *dstTexture, uint32_t dstX, uint32_t dstY,
    const RenderTexture *srcTexture, const RenderRect *srcRect) {
    endActiveRenderPass();
    thread_local std::vector<VkImageResolve> regions;
    regions.clear();
    const RenderTextureDesc &desc = dstTexture->getDesc();
    for (uint32_t level = 0; level < desc.mipLevels; level++) {
        VkImageResolve region = {};
        region.srcSubresource = layers(srcTexture, level);
        region.dstSubresource = layers(dstTexture, level);
        region.dstOffset = {int32_t(dstX), int32_t(dstY), 0};
        if (srcRect != nullptr) {
            // The rectangle selects the source area, while dstX and dstY place it: (32, 16) to
            // (96, 48) resolves 64x32 texels. A resolve cannot scale, so both sides share this
            // extent.
            region.srcOffset = {srcRect->left, srcRect->top, 0};
            region.extent = {uint32_t(srcRect->right - srcRect->left), uint32_t(srcRect->bottom - srcRect->top),
                desc.depth};
        } else {
            region.extent = {desc.width, desc.height, desc.depth};
        }
        regions.push_back(region);
    }
    // Vulkan needs a multisampled source and a single-sampled destination here, each already in a
    // layout that allows the resolve.
    vkCmdResolveImage(vk, asTexture(srcTexture)->vk, currentLayout(srcTexture), asTexture(dstTexture)->vk,
        currentLayout(dstTexture), static_cast<uint32_t>(regions.size()), regions.data());
}

} // namespace Vesmer
