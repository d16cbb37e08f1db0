// Framebuffers: a render pass of their own, built from the attachments' formats and sample
// counts the way graphics pipelines build theirs, and the VkFramebuffer over the attachments'
// default views.
#pragma once

#include "rhi/render_interface.h"
#include "vulkan/vulkan_api.h"

#include <vector>

namespace Vesmer {

class VulkanDevice;
class VulkanTexture;

class VulkanFramebuffer final : public RenderFramebuffer {
public:
    VulkanFramebuffer(VulkanDevice *device, const RenderFramebufferDesc &desc);
    ~VulkanFramebuffer() override;

    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    // Whether `texture` is one of the attachments.
    bool contains(const RenderTexture *texture) const;

    VulkanDevice *device;
    VkFramebuffer vk = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    std::vector<const VulkanTexture *> colorAttachments;
    const VulkanTexture *depthAttachment = nullptr;
    bool depthAttachmentReadOnly = false;
    uint32_t width = 0;
    uint32_t height = 0;
};

} // namespace Vesmer
