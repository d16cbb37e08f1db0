// Compute and graphics pipelines, and the render passes graphics pipelines are compiled against
// (framebuffers build theirs the same way, so the two are compatible).
#pragma once

#include "rhi/render_interface.h"
#include "vulkan/vulkan_api.h"

namespace Vesmer {

class VulkanDevice;

enum class VulkanPipelineKind : uint32_t {
    COMPUTE = 1,
    GRAPHICS = 2,
    RAYTRACING = 3,
};

class VulkanPipeline : public RenderPipeline {
public:
    VulkanPipeline(VulkanDevice *device, VulkanPipelineKind kind) : device(device), kind(kind) {}
    ~VulkanPipeline() override;

    // Compute and graphics pipelines have one program, index 0, whatever the name.
    RenderPipelineProgram getProgram(const std::string &name) const override;
    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    VkPipelineBindPoint bindPoint() const;

    VulkanDevice *device;
    VulkanPipelineKind kind;
    VkPipeline vk = VK_NULL_HANDLE;
};

class VulkanComputePipeline final : public VulkanPipeline {
public:
    VulkanComputePipeline(VulkanDevice *device, const RenderComputePipelineDesc &desc);
};

class VulkanGraphicsPipeline final : public VulkanPipeline {
public:
    VulkanGraphicsPipeline(VulkanDevice *device, const RenderGraphicsPipelineDesc &desc);
    ~VulkanGraphicsPipeline() override;

    VkRenderPass renderPass = VK_NULL_HANDLE;
};

// How a render pass treats its depth attachment: written (load and store) or read-only, whose
// contents may be neither loaded nor stored when the device offers that.
struct VulkanDepthAccess {
    bool readOnly = false;
    bool noneOperations = false;
};

// One subpass over colour attachments of `colorFormats` and, unless `depthFormat` is undefined,
// one depth attachment; every attachment is loaded and stored and stays in its attachment layout.
// Null (printed) when refused; the caller destroys it.
VkRenderPass createVulkanRenderPass(VulkanDevice *device, const VkFormat *colorFormats, uint32_t colorCount,
    VkFormat depthFormat, VkSampleCountFlagBits sampleCount, VulkanDepthAccess depthAccess = {});

// A custom sample position in sixteenths of a pixel from the centre (-8 to 7) as a coordinate
// in the device's sample-location range [low, high].
float vulkanSampleLocationCoordinate(int8_t sixteenths, float low, float high);

} // namespace Vesmer
