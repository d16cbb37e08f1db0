/*
 * Wraps SPIR-V code in a VkShaderModule for pipelines to use, checking its size and alignment
 * first, and keeps the handle null when the code is refused or the creation fails.
 */
#include "vulkan/vulkan_shader.h"

#include "vulkan/vulkan_device.h"

#include <cstdio>

namespace Vesmer {

VulkanShader::VulkanShader(VulkanDevice *device, const void *data, uint64_t size, const char *entryPointName,
    RenderShaderFormat format)
    : entryPointName(entryPointName != nullptr ? entryPointName : ""), device(device), format(format) {
    // SPIR-V is a sequence of 32-bit words; anything else is refused before the driver sees it.
    if (data == nullptr || size == 0 || size % 4 != 0 || reinterpret_cast<uintptr_t>(data) % 4 != 0) {
        fprintf(stderr, "vkCreateShaderModule refused: the code is not whole aligned 32-bit words.\n");
        return;
    }
    auto createInfo = vulkanStruct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    // Vulkan counts codeSize in bytes although pCode points at words: 1024 here means 256 words.
    createInfo.codeSize = size;
    createInfo.pCode = static_cast<const uint32_t *>(data);
    if (!vulkanCheck(vkCreateShaderModule(device->vk, &createInfo, nullptr, &vk), "vkCreateShaderModule")) {
        vk = VK_NULL_HANDLE;
    }
}

// A refused shader never had a module, so there may be nothing to destroy.
VulkanShader::~VulkanShader() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyShaderModule(device->vk, vk, nullptr);
    }
}

} // namespace Vesmer
