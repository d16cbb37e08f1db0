/*
 * Checks a description against the rules for placing an acceleration structure in a buffer, then
 * creates the Vulkan object there. A refusal or a failed creation leaves the handle null, which is
 * how callers learn of it through isValid(). The object owns the handle only, not the buffer or
 * the device.
 */
#include "vulkan/vulkan_acceleration_structure.h"

#include "vulkan/vulkan_buffer.h"
#include "vulkan/vulkan_conversions.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_raytracing.h"

#include <cinttypes>
#include <cstdio>

namespace Vesmer {

namespace {

constexpr const char *Operation = "VulkanDevice::createAccelerationStructure";

// False, after printing why, for a description Vulkan forbids.
bool placementAllowed(const RenderAccelerationStructureDesc &desc) {
    const RenderBuffer *buffer = desc.buffer.ref;
    if (desc.type != RenderAccelerationStructureType::TOP_LEVEL &&
        desc.type != RenderAccelerationStructureType::BOTTOM_LEVEL) {
        fprintf(stderr, "%s refused: type %u is neither top nor bottom level.\n", Operation, uint32_t(desc.type));
        return false;
    }
    // The null test comes first because the flags are read through the pointer.
    if (buffer == nullptr || (buffer->getDesc().flags & RenderBufferFlag::ACCELERATION_STRUCTURE) == 0) {
        fprintf(stderr, "%s refused: its buffer was not made with the ACCELERATION_STRUCTURE flag.\n", Operation);
        return false;
    }
    if (desc.buffer.offset % VulkanAccelerationStructureAlignment != 0) {
        fprintf(stderr, "%s refused: offset %" PRIu64 " is not a multiple of 256.\n", Operation, desc.buffer.offset);
        return false;
    }
    const uint64_t bufferSize = buffer->getDesc().size;
    // Comparing the offset first keeps the subtraction from wrapping, and adding offset and size
    // could overflow. With a 1024-byte buffer and offset 512, a size of 768 exceeds the 512 bytes
    // left.
    if (desc.buffer.offset > bufferSize || desc.size > bufferSize - desc.buffer.offset) {
        fprintf(stderr, "%s refused: %" PRIu64 " bytes at offset %" PRIu64 " run past the end of its %" PRIu64
            "-byte buffer.\n", Operation, desc.size, desc.buffer.offset, bufferSize);
        return false;
    }
    return true;
}

} // namespace

VulkanAccelerationStructure::VulkanAccelerationStructure(VulkanDevice *device,
    const RenderAccelerationStructureDesc &desc)
    : device(device), type(desc.type) {
    if (!vulkanRaytracingOffered(device, Operation) || !placementAllowed(desc)) {
        return;
    }
    auto createInfo = vulkanStruct<VkAccelerationStructureCreateInfoKHR>(
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR);
    // placementAllowed has already ruled out a null buffer; the cast requires one made by the
    // Vulkan backend.
    createInfo.buffer = static_cast<const VulkanBuffer *>(desc.buffer.ref)->vk;
    createInfo.offset = desc.buffer.offset;
    createInfo.size = desc.size;
    createInfo.type = toVk(desc.type);
    if (!vulkanCheck(vkCreateAccelerationStructureKHR(device->vk, &createInfo, nullptr, &vk),
            "vkCreateAccelerationStructureKHR")) {
        // Keeps the destructor from destroying a handle that was never created.
        vk = VK_NULL_HANDLE;
    }
}

VulkanAccelerationStructure::~VulkanAccelerationStructure() {
    if (vk != VK_NULL_HANDLE) {
        // Needs the device still alive, so the device must outlast this object.
        vkDestroyAccelerationStructureKHR(device->vk, vk, nullptr);
    }
}

} // namespace Vesmer
