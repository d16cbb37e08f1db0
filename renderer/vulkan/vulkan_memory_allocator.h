// Device memory for buffers and textures. Each resource gets one allocation of its own
// (dedicated, unless a buffer's address alignment asks for more than Vulkan's and it must be
// placed inside a larger one); the memory type is chosen from the properties its use requires
// and prefers. Mapping is
// counted per allocation, so two maps answer one pointer and the memory stays mapped until
// the last unmap.
//
// Thread safety: the allocator keeps no changing state (the memory properties are read once),
// so resources may be created and destroyed on several threads at once; one allocation is
// mapped and unmapped by one thread at a time, as its resource is.
#pragma once

#include "vulkan/vulkan_api.h"

#include <cstdint>

namespace Vesmer {

// What memory an allocation needs.
struct VulkanAllocationDesc {
    VkMemoryPropertyFlags requiredFlags = 0;
    VkMemoryPropertyFlags preferredFlags = 0;
    // A pool's memory type (VulkanPool), used instead of choosing one; -1 for none.
    int32_t memoryTypeIndex = -1;
    // The alignment (a power of two) of the device address a buffer with shader device
    // addresses needs beyond Vulkan's own requirement, as ray-tracing tables and scratch space
    // do; 0 for none.
    VkDeviceSize minAddressAlignment = 0;
};

struct VulkanAllocation {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    // Where the resource starts in `memory`: 0, except for a buffer placed further in to meet
    // its address alignment.
    VkDeviceSize offset = 0;
    uint32_t memoryTypeIndex = 0;
    VkMemoryPropertyFlags propertyFlags = 0;
    void *mapped = nullptr;
    uint32_t mapCount = 0;
};

class VulkanMemoryAllocator {
public:
    // `bufferDeviceAddress`: the device enabled buffer device addresses, so buffers that ask for
    // shader device addresses get memory that can give one.
    VulkanMemoryAllocator(VkPhysicalDevice physicalDevice, VkDevice device, bool bufferDeviceAddress);

    const VkPhysicalDeviceMemoryProperties &getMemoryProperties() const { return m_memoryProperties; }

    // The memory type for `desc` among `memoryTypeBits`: of the types with every required
    // property, the one with the most preferred properties (the lowest index among equals).
    // False when no type has the required properties.
    bool findMemoryTypeIndex(uint32_t memoryTypeBits, const VulkanAllocationDesc &desc, uint32_t &index) const;

    // Create the resource and bind it to memory of its own. A refused call is printed; the
    // resource and the allocation are then left empty and the refusal is answered.
    VkResult createBuffer(const VkBufferCreateInfo &createInfo, const VulkanAllocationDesc &desc, VkBuffer &buffer,
        VulkanAllocation &allocation) const;
    VkResult createImage(const VkImageCreateInfo &createInfo, const VulkanAllocationDesc &desc, VkImage &image,
        VulkanAllocation &allocation) const;
    void destroyBuffer(VkBuffer buffer, VulkanAllocation &allocation) const;
    void destroyImage(VkImage image, VulkanAllocation &allocation) const;

    // Host address of the resource's first byte, or none (printed) when the memory cannot be
    // mapped. Memory that is not host-coherent is invalidated at the first map and flushed at
    // the last unmap, so host reads and writes are seen either way.
    void *map(VulkanAllocation &allocation) const;
    void unmap(VulkanAllocation &allocation) const;

private:
    VkResult createAlignedBuffer(const VkBufferCreateInfo &createInfo, const VulkanAllocationDesc &desc,
        VkMemoryRequirements requirements, VkBuffer &buffer, VulkanAllocation &allocation) const;
    // Binds `buffer` at `offset` of the allocation when `result` is a success; otherwise, or when
    // binding is refused, frees both. Answers the outcome.
    VkResult bindBuffer(VkResult result, VkBuffer &buffer, VulkanAllocation &allocation, VkDeviceSize offset) const;
    // `dedicated` is none for memory that is not the resource's alone.
    VkResult allocate(const VkMemoryRequirements &requirements, const VulkanAllocationDesc &desc,
        const VkMemoryDedicatedAllocateInfo *dedicated, bool deviceAddress, VulkanAllocation &allocation) const;

    VkDevice m_device;
    VkPhysicalDeviceMemoryProperties m_memoryProperties = {};
    bool m_bufferDeviceAddress;
};

} // namespace Vesmer
