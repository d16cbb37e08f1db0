/*
 * Translates a sampler description field by field into Vulkan's create info and owns the VkSampler
 * made from it, keeping a null handle when creation fails.
 */
#include "vulkan/vulkan_sampler.h"

#include "vulkan/vulkan_conversions.h"
#include "vulkan/vulkan_device.h"

namespace Vesmer {

VkSamplerCreateInfo toSamplerCreateInfo(const RenderSamplerDesc &desc) {
    auto createInfo = vulkanStruct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    createInfo.magFilter = toVk(desc.magFilter);
    createInfo.minFilter = toVk(desc.minFilter);
    createInfo.mipmapMode = toVk(desc.mipmapMode);
    createInfo.addressModeU = toVk(desc.addressU);
    createInfo.addressModeV = toVk(desc.addressV);
    createInfo.addressModeW = toVk(desc.addressW);
    createInfo.mipLodBias = desc.mipLODBias;
    createInfo.anisotropyEnable = desc.anisotropyEnabled;
    // Vulkan takes the limit as a float and ignores it while anisotropyEnable is false.
    createInfo.maxAnisotropy = static_cast<float>(desc.maxAnisotropy);
    createInfo.compareEnable = desc.comparisonEnabled;
    createInfo.compareOp = toVk(desc.comparisonFunc);
    createInfo.minLod = desc.minLOD;
    createInfo.maxLod = desc.maxLOD;
    createInfo.borderColor = toVk(desc.borderColor);
    // Normalized coordinates run from 0 to 1 across the texture whatever its size.
    createInfo.unnormalizedCoordinates = VK_FALSE;
    return createInfo;
}

VulkanSampler::VulkanSampler(VulkanDevice *device, const RenderSamplerDesc &desc) : device(device) {
    const VkSamplerCreateInfo createInfo = toSamplerCreateInfo(desc);
    if (!vulkanCheck(vkCreateSampler(device->vk, &createInfo, nullptr, &vk), "vkCreateSampler")) {
        // A failed call leaves its output undefined, so the handle is reset for isValid and the
        // destructor, which both test it against null.
        vk = VK_NULL_HANDLE;
    }
}

VulkanSampler::~VulkanSampler() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroySampler(device->vk, vk, nullptr);
    }
}

} // namespace Vesmer
