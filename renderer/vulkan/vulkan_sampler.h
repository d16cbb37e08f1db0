// Samplers.
#pragma once

#include "rhi/render_interface.h"
#include "vulkan/vulkan_api.h"

namespace Vesmer {

class VulkanDevice;

class VulkanSampler final : public RenderSampler {
public:
    VulkanSampler(VulkanDevice *device, const RenderSamplerDesc &desc);
    ~VulkanSampler() override;

    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    VkSampler vk = VK_NULL_HANDLE;
    VulkanDevice *device;
};

// The sampler's Vulkan description (shaderVisibility is not read on Vulkan).
VkSamplerCreateInfo toSamplerCreateInfo(const RenderSamplerDesc &desc);

} // namespace Vesmer
