// Buffers and their formatted views. A buffer's memory is its own allocation (see
// vulkan_memory_allocator.h), chosen by its heap type.
#pragma once

#include "rhi/render_interface.h"
#include "rhi/render_validity.h"
#include "vulkan/vulkan_memory_allocator.h"

namespace Vesmer {

class VulkanDevice;
class VulkanPool;

// The memory a resource of `heapType` asks for: device-local preferred for DEFAULT,
// host-visible and coherent for UPLOAD, host-visible (cached preferred) for READBACK.
VulkanAllocationDesc vulkanHeapAllocation(RenderHeapType heapType);

class VulkanBuffer final : public RenderBuffer {
public:
    // `pool` is the pool the buffer is placed in, or none.
    VulkanBuffer(VulkanDevice *device, VulkanPool *pool, const RenderBufferDesc &desc);
    ~VulkanBuffer() override;

    // Both arguments are unused: the whole buffer is mapped, and stays coherent.
    void *map(uint32_t subresource, const RenderRange *readRange) override;
    void unmap(uint32_t subresource, const RenderRange *writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string &name) override;
    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    // The buffer's device address; only buffers made with shader device addresses (the
    // acceleration-structure and shader-binding-table flags) on a device with ray tracing have one.
    VkDeviceAddress getDeviceAddress() const;

    VkBuffer vk = VK_NULL_HANDLE;
    VulkanDevice *device;
    VulkanPool *pool;
    VulkanAllocation allocation;
    // Stages of the last barrier recorded on the buffer; only command lists change it.
    RenderBarrierStages barrierStages = RenderBarrierStage::NONE;

private:
    RenderValidity m_validity{"VulkanBuffer"};
};

// The device address of a reference's position: its buffer's address plus its offset; 0 for a
// reference without a buffer.
VkDeviceAddress vulkanDeviceAddress(const RenderBufferReference &reference);

class VulkanBufferFormattedView final : public RenderBufferFormattedView {
public:
    VulkanBufferFormattedView(VulkanBuffer *buffer, RenderFormat format);
    ~VulkanBufferFormattedView() override;

    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    VkBufferView vk = VK_NULL_HANDLE;
    VulkanBuffer *buffer;
};

} // namespace Vesmer
