/*
 * Pairs each buffer or image with its own VkDeviceMemory, and maps that memory for the CPU.
 * Creation makes the handle, asks Vulkan for its memory requirements, picks a type and allocates,
 * then binds; a failure after the handle exists releases whatever was made. Buffers whose device
 * address needs stricter alignment take a detour that may create the buffer twice. The changing
 * state lives in the caller's VulkanAllocation, whose offset, property flags and map count the
 * later map, unmap and destroy calls rely on.
 */
#include "vulkan/vulkan_memory_allocator.h"

#include <bit>
#include <cstdio>

namespace Vesmer {

VulkanMemoryAllocator::VulkanMemoryAllocator(VkPhysicalDevice physicalDevice, VkDevice device,
    bool bufferDeviceAddress)
    : m_device(device), m_bufferDeviceAddress(bufferDeviceAddress) {
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &m_memoryProperties);
}

// Scores each candidate by how many preferred flags it has. If two flags are preferred and types 0
// to 3 have 0, 1, 2 and 2 of them, the answer is type 2. `index` is left untouched when nothing
// qualifies.
bool VulkanMemoryAllocator::findMemoryTypeIndex(uint32_t memoryTypeBits, const VulkanAllocationDesc &desc,
    uint32_t &index) const {
    int bestScore = -1;
    for (uint32_t i = 0; i < m_memoryProperties.memoryTypeCount; i++) {
        if ((memoryTypeBits & (1U << i)) == 0) {
            continue;
        }
        const VkMemoryPropertyFlags flags = m_memoryProperties.memoryTypes[i].propertyFlags;
        if ((flags & desc.requiredFlags) != desc.requiredFlags) {
            continue;
        }
        const int score = std::popcount(flags & desc.preferredFlags);
        if (score > bestScore) {
            bestScore = score;
            index = i;
        }
    }
    return bestScore >= 0;
}

VkResult VulkanMemoryAllocator::allocate(const VkMemoryRequirements &requirements, const VulkanAllocationDesc &desc,
    const VkMemoryDedicatedAllocateInfo *dedicated, bool deviceAddress, VulkanAllocation &allocation) const {
    uint32_t typeIndex = 0;
    if (desc.memoryTypeIndex >= 0) {
        typeIndex = static_cast<uint32_t>(desc.memoryTypeIndex);
        // The range test comes first because shifting a 32-bit value by 32 or more is undefined.
        if (typeIndex >= 32 || (requirements.memoryTypeBits & (1U << typeIndex)) == 0) {
            fprintf(stderr, "The pool's memory type %u cannot hold this resource.\n", typeIndex);
            return VK_ERROR_FEATURE_NOT_PRESENT;
        }
    } else if (!findMemoryTypeIndex(requirements.memoryTypeBits, desc, typeIndex)) {
        fprintf(stderr, "No memory type has the properties 0x%X that this resource requires.\n",
            desc.requiredFlags);
        return VK_ERROR_FEATURE_NOT_PRESENT;
    }

    auto flagsInfo = vulkanStruct<VkMemoryAllocateFlagsInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO);
    flagsInfo.pNext = dedicated;
    flagsInfo.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;

    auto allocateInfo = vulkanStruct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    // The chain has two shapes: flags followed by the dedicated info when an address is wanted, or
    // the dedicated info alone. A null `dedicated` simply ends the chain.
    allocateInfo.pNext = deviceAddress ? static_cast<const void *>(&flagsInfo) : dedicated;
    allocateInfo.allocationSize = requirements.size;
    allocateInfo.memoryTypeIndex = typeIndex;
    const VkResult result = vkAllocateMemory(m_device, &allocateInfo, nullptr, &allocation.memory);
    if (!vulkanCheck(result, "vkAllocateMemory")) {
        allocation.memory = VK_NULL_HANDLE;
        return result;
    }
    allocation.size = requirements.size;
    allocation.memoryTypeIndex = typeIndex;
    allocation.propertyFlags = m_memoryProperties.memoryTypes[typeIndex].propertyFlags;
    return VK_SUCCESS;
}

VkResult VulkanMemoryAllocator::createBuffer(const VkBufferCreateInfo &createInfo, const VulkanAllocationDesc &desc,
    VkBuffer &buffer, VulkanAllocation &allocation) const {
    buffer = VK_NULL_HANDLE;
    allocation = {};
    VkResult result = vkCreateBuffer(m_device, &createInfo, nullptr, &buffer);
    if (!vulkanCheck(result, "vkCreateBuffer")) {
        buffer = VK_NULL_HANDLE;
        return result;
    }

    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(m_device, buffer, &requirements);
    // An address needs both the device feature and a usage that requests it; memory allocated
    // without the address flag could not back such a buffer.
    const bool deviceAddress =
        m_bufferDeviceAddress && (createInfo.usage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT) != 0;
    // Memory starts aligned to what Vulkan requires of the buffer; more needs placing.
    if (deviceAddress && desc.minAddressAlignment > requirements.alignment) {
        return createAlignedBuffer(createInfo, desc, requirements, buffer, allocation);
    }
    auto dedicated = vulkanStruct<VkMemoryDedicatedAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO);
    dedicated.buffer = buffer;
    // A failed allocation is not tested here, because bindBuffer() takes the result and destroys
    // the buffer.
    result = allocate(requirements, desc, &dedicated, deviceAddress, allocation);
    return bindBuffer(result, buffer, allocation, 0);
}

// Doubles as the shared cleanup path: given an earlier failure it skips binding, releases
// whichever of buffer and memory exist, and passes the original error code on.
VkResult VulkanMemoryAllocator::bindBuffer(VkResult result, VkBuffer &buffer, VulkanAllocation &allocation,
    VkDeviceSize offset) const {
    if (result == VK_SUCCESS) {
        result = vkBindBufferMemory(m_device, buffer, allocation.memory, offset);
        vulkanCheck(result, "vkBindBufferMemory");
    }
    if (result != VK_SUCCESS) {
        destroyBuffer(buffer, allocation);
        buffer = VK_NULL_HANDLE;
        return result;
    }
    allocation.offset = offset;
    return VK_SUCCESS;
}

VkResult VulkanMemoryAllocator::createAlignedBuffer(const VkBufferCreateInfo &createInfo,
    const VulkanAllocationDesc &desc, VkMemoryRequirements requirements, VkBuffer &buffer,
    VulkanAllocation &allocation) const {
    // The memory's address is known only once a buffer is bound to it: `buffer`, bound at its
    // start, tells it, and when that start is not aligned a second buffer goes where the
    // alignment falls. Both alignments being powers of two, the padding is a multiple of
    // Vulkan's, and the memory holds the buffer wherever it lands.
    requirements.size += desc.minAddressAlignment - requirements.alignment;
    // No dedicated info is passed, because the memory may end up bound to a second buffer, and a
    // dedicated allocation belongs to the one it names.
    VkResult result = bindBuffer(allocate(requirements, desc, nullptr, true, allocation), buffer, allocation, 0);
    if (result != VK_SUCCESS) {
        return result;
    }
    auto addressInfo = vulkanStruct<VkBufferDeviceAddressInfo>(VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO);
    addressInfo.buffer = buffer;
    const VkDeviceAddress start = vkGetBufferDeviceAddress(m_device, &addressInfo);
    // The outer remainder turns a full step into none: an aligned start gives 64 - 0 = 64, then 64
    // % 64 = 0.
    const VkDeviceSize padding = (desc.minAddressAlignment - start % desc.minAddressAlignment) %
        desc.minAddressAlignment;
    if (padding == 0) {
        return VK_SUCCESS;
    }
    // A bound buffer cannot be moved to another offset, so a new one is made from the same
    // createInfo while the memory is kept.
    vkDestroyBuffer(m_device, buffer, nullptr);
    buffer = VK_NULL_HANDLE;
    result = vkCreateBuffer(m_device, &createInfo, nullptr, &buffer);
    if (!vulkanCheck(result, "vkCreateBuffer")) {
        buffer = VK_NULL_HANDLE;
    }
    return bindBuffer(result, buffer, allocation, padding);
}

// Images ask for no device address, so this path uses a dedicated allocation bound at offset 0,
// the value the reset allocation already holds.
VkResult VulkanMemoryAllocator::createImage(const VkImageCreateInfo &createInfo, const VulkanAllocationDesc &desc,
    VkImage &image, VulkanAllocation &allocation) const {
    image = VK_NULL_HANDLE;
    allocation = {};
    VkResult result = vkCreateImage(m_device, &createInfo, nullptr, &image);
    if (!vulkanCheck(result, "vkCreateImage")) {
        image = VK_NULL_HANDLE;
        return result;
    }

    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(m_device, image, &requirements);
    auto dedicated = vulkanStruct<VkMemoryDedicatedAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO);
    dedicated.image = image;
    result = allocate(requirements, desc, &dedicated, false, allocation);
    if (result == VK_SUCCESS) {
        result = vkBindImageMemory(m_device, image, allocation.memory, 0);
        vulkanCheck(result, "vkBindImageMemory");
    }
    if (result != VK_SUCCESS) {
        destroyImage(image, allocation);
        image = VK_NULL_HANDLE;
    }
    return result;
}

// Accepts half-made resources, since either handle may be null. The buffer is passed by value, so
// the caller has to clear its own copy; the allocation is reset, which also drops any map count.
void VulkanMemoryAllocator::destroyBuffer(VkBuffer buffer, VulkanAllocation &allocation) const {
    if (buffer != VK_NULL_HANDLE) {
        vkDestroyBuffer(m_device, buffer, nullptr);
    }
    if (allocation.memory != VK_NULL_HANDLE) {
        // Freeing mapped memory unmaps it.
        vkFreeMemory(m_device, allocation.memory, nullptr);
    }
    allocation = {};
}

void VulkanMemoryAllocator::destroyImage(VkImage image, VulkanAllocation &allocation) const {
    if (image != VK_NULL_HANDLE) {
        vkDestroyImage(m_device, image, nullptr);
    }
    if (allocation.memory != VK_NULL_HANDLE) {
        vkFreeMemory(m_device, allocation.memory, nullptr);
    }
    allocation = {};
}

// Maps the whole memory once and counts further calls. A destroyed or never filled allocation has
// no property flags, so it is refused before Vulkan is called.
void *VulkanMemoryAllocator::map(VulkanAllocation &allocation) const {
    if (allocation.mapCount > 0) {
        allocation.mapCount++;
        return allocation.mapped;
    }
    if ((allocation.propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) == 0) {
        fprintf(stderr, "vkMapMemory refused: the resource's memory is not visible to the CPU.\n");
        return nullptr;
    }
    void *data = nullptr;
    const VkResult result = vkMapMemory(m_device, allocation.memory, 0, VK_WHOLE_SIZE, 0, &data);
    if (!vulkanCheck(result, "vkMapMemory")) {
        return nullptr;
    }
    // Makes device writes visible before the CPU reads. VK_WHOLE_SIZE avoids having to round the
    // range to the device's atom size.
    if ((allocation.propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) == 0) {
        auto range = vulkanStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
        range.memory = allocation.memory;
        range.size = VK_WHOLE_SIZE;
        vulkanCheck(vkInvalidateMappedMemoryRanges(m_device, 1, &range), "vkInvalidateMappedMemoryRanges");
    }
    // The mapping starts at byte 0 of the memory, while an aligned buffer may start further in.
    allocation.mapped = static_cast<uint8_t *>(data) + allocation.offset;
    allocation.mapCount = 1;
    return allocation.mapped;
}

void VulkanMemoryAllocator::unmap(VulkanAllocation &allocation) const {
    // An extra unmap is ignored; without this test the unsigned count would wrap.
    if (allocation.mapCount == 0) {
        return;
    }
    if (--allocation.mapCount > 0) {
        return;
    }
    // The flush comes before vkUnmapMemory because the range has to be mapped while it is flushed.
    if ((allocation.propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) == 0) {
        auto range = vulkanStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
        range.memory = allocation.memory;
        range.size = VK_WHOLE_SIZE;
        vulkanCheck(vkFlushMappedMemoryRanges(m_device, 1, &range), "vkFlushMappedMemoryRanges");
    }
    vkUnmapMemory(m_device, allocation.memory);
    allocation.mapped = nullptr;
}

} // namespace Vesmer
