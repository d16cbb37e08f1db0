/*
 * Picks a pool's memory type at construction, then makes buffers and textures that are handed the
 * pool itself. A pool that finds no type prints a line and stays invalid.
 */
#include "vulkan/vulkan_pool.h"

#include "vulkan/vulkan_buffer.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_texture.h"

#include <cstdio>

namespace Vesmer {

VulkanPool::VulkanPool(VulkanDevice *device, const RenderPoolDesc &desc) : device(device) {
    uint32_t index = 0;
    // The index is unsigned here but stored signed, which leaves -1 free to mean that nothing was
    // found.
    if (device->allocator->findMemoryTypeIndex(UINT32_MAX, vulkanHeapAllocation(desc.heapType), index)) {
        memoryTypeIndex = static_cast<int32_t>(index);
    } else {
        fprintf(stderr, "No memory type suits a pool of heap type %u.\n", static_cast<uint32_t>(desc.heapType));
    }
}

std::unique_ptr<RenderBuffer> VulkanPool::createBuffer(const RenderBufferDesc &desc) {
    return renderKeepValid<RenderBuffer>(std::make_unique<VulkanBuffer>(device, this, desc));
}

std::unique_ptr<RenderTexture> VulkanPool::createTexture(const RenderTextureDesc &desc) {
    return renderKeepValid<RenderTexture>(std::make_unique<VulkanTexture>(device, this, desc));
}

} // namespace Vesmer
