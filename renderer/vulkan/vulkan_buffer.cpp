/*
 * Creates buffers through the device's allocator and gives them CPU mappings, device addresses and
 * formatted views. The heap type becomes memory flags, the constructor adds the pool's memory type
 * and an address alignment, and the allocator then fills in the handle and its allocation. A null
 * handle marks failure: mapping and view creation check validity first, and the destructors
 * release nothing for it. A view keeps a plain pointer to its buffer and reads the device through
 * it when destroyed, so the buffer must outlive the view.
 */
#include "vulkan/vulkan_buffer.h"

#include "vulkan/vulkan_conversions.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_pool.h"

#include <algorithm>

namespace Vesmer {

VulkanAllocationDesc vulkanHeapAllocation(RenderHeapType heapType) {
    VulkanAllocationDesc desc;
    switch (heapType) {
    case RenderHeapType::DEFAULT:
        desc.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        break;
    case RenderHeapType::UPLOAD:
        // Coherence is required here because unmap() takes no notice of the written range: CPU
        // writes must reach the device without an explicit flush.
        desc.requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        break;
    case RenderHeapType::READBACK:
        // Reads from uncached memory are slow; coherence is kept by the allocator either way.
        desc.requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        desc.preferredFlags = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
        break;
    default:
        break;
    }
    return desc;
}

VulkanBuffer::VulkanBuffer(VulkanDevice *device, VulkanPool *pool, const RenderBufferDesc &desc)
    : RenderBuffer(desc), device(device), pool(pool) {
    auto createInfo = vulkanStruct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    createInfo.size = desc.size;
    createInfo.usage = toBufferUsage(desc.flags, desc.heapType);
    createInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;

    VulkanAllocationDesc allocationDesc = vulkanHeapAllocation(desc.heapType);
    if (pool != nullptr) {
        // A buffer placed in a pool takes the pool's memory type, whatever its own heap type would
        // have led to.
        allocationDesc.memoryTypeIndex = pool->memoryTypeIndex;
    }
    // Shader binding tables and build scratch space are read at device addresses that ray
    // tracing wants aligned (both alignments are 0 on a device without it).
    if (desc.flags & RenderBufferFlag::SHADER_BINDING_TABLE) {
        allocationDesc.minAddressAlignment = device->rtPipelineProperties.shaderGroupBaseAlignment;
    }
    if (desc.flags & RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH) {
        // With both flags set the larger alignment wins: 64 for the table and 256 for scratch give
        // 256. Vulkan alignments are powers of two, so the larger one satisfies both.
        allocationDesc.minAddressAlignment = std::max<VkDeviceSize>(allocationDesc.minAddressAlignment,
            device->accelerationStructureProperties.minAccelerationStructureScratchOffsetAlignment);
    }
    // Every buffer has memory of its own, so `committed` is met as it is.
    device->allocator->createBuffer(createInfo, allocationDesc, vk, allocation);
    m_validity.setValid(vk != VK_NULL_HANDLE);
}

VulkanBuffer::~VulkanBuffer() {
    if (vk != VK_NULL_HANDLE) {
        device->allocator->destroyBuffer(vk, allocation);
    }
}

void *VulkanBuffer::map(uint32_t, const RenderRange *) {
    if (!m_validity.check("map")) {
        return nullptr;
    }
    return device->allocator->map(allocation);
}

void VulkanBuffer::unmap(uint32_t, const RenderRange *) {
    if (!m_validity.check("unmap")) {
        return;
    }
    device->allocator->unmap(allocation);
}

std::unique_ptr<RenderBufferFormattedView> VulkanBuffer::createBufferFormattedView(RenderFormat format) {
    if (!m_validity.check("createBufferFormattedView")) {
        return nullptr;
    }
    return renderKeepValid<RenderBufferFormattedView>(std::make_unique<VulkanBufferFormattedView>(this, format));
}

void VulkanBuffer::setName(const std::string &) {
    // Objects carry no names on Vulkan.
}

VkDeviceAddress VulkanBuffer::getDeviceAddress() const {
    auto info = vulkanStruct<VkBufferDeviceAddressInfo>(VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO);
    info.buffer = vk;
    return vkGetBufferDeviceAddress(device->vk, &info);
}

VkDeviceAddress vulkanDeviceAddress(const RenderBufferReference &reference) {
    if (reference.ref == nullptr) {
        return 0;
    }
    // The offset is added in bytes: a buffer at 0x10000 with offset 256 gives 0x10100.
    return static_cast<const VulkanBuffer *>(reference.ref)->getDeviceAddress() + reference.offset;
}

VulkanBufferFormattedView::VulkanBufferFormattedView(VulkanBuffer *buffer, RenderFormat format) : buffer(buffer) {
    auto createInfo = vulkanStruct<VkBufferViewCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO);
    createInfo.buffer = buffer->vk;
    createInfo.format = toVk(format);
    createInfo.offset = 0;
    // The view spans the whole buffer, so the buffer's size has to be a multiple of the format's
    // texel size.
    createInfo.range = buffer->getDesc().size;
    if (!vulkanCheck(vkCreateBufferView(buffer->device->vk, &createInfo, nullptr, &vk), "vkCreateBufferView")) {
        // A failed call leaves no usable handle, and both isValid() and the destructor rely on
        // null to know that.
        vk = VK_NULL_HANDLE;
    }
}

VulkanBufferFormattedView::~VulkanBufferFormattedView() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyBufferView(buffer->device->vk, vk, nullptr);
    }
}

} // namespace Vesmer
