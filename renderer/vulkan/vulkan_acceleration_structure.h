// Acceleration structures: a Vulkan structure placed in a buffer the caller made with the
// ACCELERATION_STRUCTURE flag. Building is a command-list operation.
#pragma once

#include "rhi/render_interface.h"
#include "vulkan/vulkan_api.h"

namespace Vesmer {

class VulkanDevice;

class VulkanAccelerationStructure final : public RenderAccelerationStructure {
public:
    // Refused with one line (no structure made) on a device without ray tracing, and for a
    // description Vulkan forbids: a buffer without the ACCELERATION_STRUCTURE flag, an offset
    // that is not a multiple of 256, a size running past the buffer's end, an unknown type.
    VulkanAccelerationStructure(VulkanDevice *device, const RenderAccelerationStructureDesc &desc);
    ~VulkanAccelerationStructure() override;

    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    VkAccelerationStructureKHR vk = VK_NULL_HANDLE;
    VulkanDevice *device;
    RenderAccelerationStructureType type;
};

} // namespace Vesmer
