// Command lists over one primary command buffer with a pool of its own. The contract knows no
// render passes: a list begins its framebuffer's render pass at the first draw or clear that
// needs it and ends it before anything that must run outside one (barriers, copies, resolves,
// dispatches, acceleration-structure builds, a framebuffer change, the end of the list); rays
// are traced outside one. Barriers are built from the layout and
// stages each texture and buffer recorded at its previous barrier.
#pragma once

#include "rhi/render_interface.h"
#include "rhi/render_validity.h"
#include "vulkan/vulkan_api.h"

namespace Vesmer {

class VulkanDevice;
class VulkanFramebuffer;
class VulkanPipelineLayout;
class VulkanTexture;

class VulkanCommandList final : public RenderCommandList {
public:
    VulkanCommandList(VulkanDevice *device, RenderCommandListType type);
    ~VulkanCommandList() override;

    void begin() override;
    void end() override;
    void barriers(RenderBarrierStages stages, const RenderBufferBarrier *bufferBarriers, uint32_t bufferBarriersCount,
        const RenderTextureBarrier *textureBarriers, uint32_t textureBarriersCount) override;
    void dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) override;
    void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
        const RenderShaderBindingGroupsInfo &shaderBindingGroupsInfo) override;
    void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
        uint32_t startInstanceLocation) override;
    void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
        int32_t baseVertexLocation, uint32_t startInstanceLocation) override;
    void setPipeline(const RenderPipeline *pipeline) override;
    void setComputePipelineLayout(const RenderPipelineLayout *pipelineLayout) override;
    void setComputePushConstants(uint32_t rangeIndex, const void *data) override;
    void setComputeDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) override;
    void setGraphicsPipelineLayout(const RenderPipelineLayout *pipelineLayout) override;
    void setGraphicsPushConstants(uint32_t rangeIndex, const void *data) override;
    void setGraphicsDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) override;
    void setRaytracingPipelineLayout(const RenderPipelineLayout *pipelineLayout) override;
    void setRaytracingPushConstants(uint32_t rangeIndex, const void *data) override;
    void setRaytracingDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) override;
    void setIndexBuffer(const RenderIndexBufferView *view) override;
    void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView *views, uint32_t viewCount,
        const RenderInputSlot *inputSlots, uint32_t inputSlotsCount) override;
    void setViewports(const RenderViewport *viewports, uint32_t count) override;
    void setScissors(const RenderRect *scissorRects, uint32_t count) override;
    void setFramebuffer(const RenderFramebuffer *framebuffer) override;
    void clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect *clearRects,
        uint32_t clearRectsCount) override;
    void clearDepth(bool clearDepth, float depthValue, const RenderRect *clearRects,
        uint32_t clearRectsCount) override;
    void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) override;
    void copyTextureRegion(const RenderTextureCopyLocation &dstLocation, const RenderTextureCopyLocation &srcLocation,
        uint32_t dstX, uint32_t dstY, uint32_t dstZ, const RenderBox *srcBox) override;
    void copyBuffer(const RenderBuffer *dstBuffer, const RenderBuffer *srcBuffer) override;
    void copyTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) override;
    void resolveTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) override;
    void resolveTextureRegion(const RenderTexture *dstTexture, uint32_t dstX, uint32_t dstY,
        const RenderTexture *srcTexture, const RenderRect *srcRect) override;
    void buildBottomLevelAS(const RenderAccelerationStructure *dstAccelerationStructure,
        RenderBufferReference scratchBuffer, const RenderBottomLevelASBuildInfo &buildInfo) override;
    void buildTopLevelAS(const RenderAccelerationStructure *dstAccelerationStructure,
        RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
        const RenderTopLevelASBuildInfo &buildInfo) override;
    bool isValid() const override { return m_validity.isValid(); }
    // For recorders outside the interface (the inspector's backend): the bound framebuffer's
    // render pass is open afterwards; false (printed once) without a framebuffer.
    bool openTargetRenderPass(const char *operation) { return checkActiveRenderPass(operation); }

    VkCommandBuffer vk = VK_NULL_HANDLE;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VulkanDevice *device;
    RenderCommandListType type;
    const VulkanFramebuffer *targetFramebuffer = nullptr;
    const VulkanPipelineLayout *activeComputePipelineLayout = nullptr;
    const VulkanPipelineLayout *activeGraphicsPipelineLayout = nullptr;
    const VulkanPipelineLayout *activeRaytracingPipelineLayout = nullptr;
    VkRenderPass activeRenderPass = VK_NULL_HANDLE;

private:
    // False (printed once per list) when no framebuffer is set; otherwise begins its render
    // pass unless one is open.
    bool checkActiveRenderPass(const char *operation);
    void endActiveRenderPass();
    void pushConstants(const VulkanPipelineLayout *layout, VkShaderStageFlags stageMask, uint32_t rangeIndex,
        const void *data, const char *operation);
    void bindDescriptorSet(VkPipelineBindPoint bindPoint, const VulkanPipelineLayout *layout,
        RenderDescriptorSet *descriptorSet, uint32_t setIndex, const char *operation);
    void clearAttachment(const VkClearAttachment &attachment, const RenderRect *clearRects, uint32_t clearRectsCount,
        const char *operation);
    void copyTextureToBuffer(const RenderTextureCopyLocation &dstLocation,
        const RenderTextureCopyLocation &srcLocation, uint32_t dstX, uint32_t dstY, uint32_t dstZ,
        const RenderBox *srcBox);
    // Ray tracing (vulkan_command_list_raytracing.cpp): false, after one line, when a build
    // cannot go ahead: no ray tracing, no destination, or scratch space that is misaligned or
    // shorter than the build needs.
    bool checkBuild(const RenderAccelerationStructure *dstAccelerationStructure, RenderBufferReference scratchBuffer,
        uint64_t scratchSize, const char *operation);
    void buildAccelerationStructure(const VkAccelerationStructureBuildGeometryInfoKHR &info,
        const RenderAccelerationStructure *dstAccelerationStructure, RenderBufferReference scratchBuffer,
        const VkAccelerationStructureBuildRangeInfoKHR *ranges);

    RenderValidity m_validity{"VulkanCommandList"};
    bool m_misuseReported = false;
};

} // namespace Vesmer
