// A pool places the buffers and textures made through it in one memory type, chosen once from
// its heap type. Each resource still has memory of its own: block counts and the linear
// placement a description asks for have no effect.
#pragma once

#include "rhi/render_interface.h"
#include "vulkan/vulkan_api.h"

namespace Vesmer {

class VulkanDevice;

class VulkanPool final : public RenderPool {
public:
    VulkanPool(VulkanDevice *device, const RenderPoolDesc &desc);

    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &desc) override;
    bool isValid() const override { return memoryTypeIndex >= 0; }

    // The memory type of every resource of the pool; -1 when none suits the heap type.
    int32_t memoryTypeIndex = -1;
    VulkanDevice *device;
};

} // namespace Vesmer
