// Textures and their views. A texture keeps its image, a default view over all its levels, the
// range covering the whole image, and the stages of its last barrier; its layout is the one
// RenderTexture keeps.
#pragma once

#include "rhi/render_interface.h"
#include "rhi/render_validity.h"
#include "vulkan/vulkan_memory_allocator.h"

namespace Vesmer {

class VulkanDevice;
class VulkanPool;

class VulkanTexture final : public RenderTexture {
public:
    // A texture with an image and memory of its own; `pool` is the pool it is placed in, or none.
    VulkanTexture(VulkanDevice *device, VulkanPool *pool, const RenderTextureDesc &desc);
    // A texture over an image that something else owns (a swap chain's): the image is never
    // freed here, and the default view is made and destroyed by the owner.
    VulkanTexture(VkImage image, VulkanDevice *device, const RenderTextureDesc &desc);
    ~VulkanTexture() override;

    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc &desc) override;
    void setName(const std::string &name) override;
    bool isValid() const override { return m_validity.isValid(); }

    // Makes the default view over the whole image in `viewFormat`; false (printed) when refused.
    bool createDefaultView(VkFormat viewFormat);

    VkImage vk = VK_NULL_HANDLE;
    VkImageView imageView = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkImageSubresourceRange fullRange = {};
    VulkanDevice *device;
    VulkanPool *pool = nullptr;
    VulkanAllocation allocation;
    // Stages of the last barrier recorded on the texture; only command lists change it.
    RenderBarrierStages barrierStages = RenderBarrierStage::NONE;
    bool ownsImage = false;

private:
    RenderValidity m_validity{"VulkanTexture"};
};

class VulkanTextureView final : public RenderTextureView {
public:
    VulkanTextureView(VulkanTexture *texture, const RenderTextureViewDesc &desc);
    ~VulkanTextureView() override;

    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    VkImageView vk = VK_NULL_HANDLE;
    VulkanTexture *texture;
};

} // namespace Vesmer
