// Shader modules. The code is SPIR-V, the interface's shader format; pipelines take the module
// and the entry point's name from here.
#pragma once

#include "rhi/render_interface.h"
#include "vulkan/vulkan_api.h"

#include <string>

namespace Vesmer {

class VulkanDevice;

class VulkanShader final : public RenderShader {
public:
    // `entryPointName` may be none: the name is then empty, and pipelines use "main".
    VulkanShader(VulkanDevice *device, const void *data, uint64_t size, const char *entryPointName,
        RenderShaderFormat format);
    ~VulkanShader() override;

    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    // The name pipelines give their stage.
    const char *stageEntryPoint() const { return entryPointName.empty() ? "main" : entryPointName.c_str(); }

    VkShaderModule vk = VK_NULL_HANDLE;
    std::string entryPointName;
    VulkanDevice *device;
    RenderShaderFormat format;
};

} // namespace Vesmer
