/*
 * Builds one descriptor set with its own layout and private pool, then updates it one descriptor
 * at a time. The constructor counts descriptors per type, makes the layout, makes a pool of that
 * size and allocates the set from it; a failure on the way leaves vk null. The setters turn a
 * render-interface object into the Vulkan record its kind needs and hand it to write(), which maps
 * the flat index to a binding and array element. A null object is ignored, so the descriptor keeps
 * what it held.
 */
#include "vulkan/vulkan_descriptor_set.h"

#include "vulkan/vulkan_acceleration_structure.h"
#include "vulkan/vulkan_buffer.h"
#include "vulkan/vulkan_conversions.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_pipeline_layout.h"
#include "vulkan/vulkan_sampler.h"
#include "vulkan/vulkan_texture.h"

#include <vector>

namespace Vesmer {

// Ranges that map to the same Vulkan type are summed into one entry: two of them with 3 and 5
// descriptors give 8. For a boundless last range the range's own count is ignored and
// vulkanBoundlessDescriptorCount supplies the number.
void vulkanDescriptorCounts(const RenderDescriptorSetDesc &desc, VulkanDescriptorCounts &counts) {
    counts.clear();
    const uint32_t rangeCount = desc.descriptorRanges != nullptr ? desc.descriptorRangesCount : 0;
    const bool boundless = desc.lastRangeIsBoundless && rangeCount > 0;
    for (uint32_t i = 0; i < rangeCount; i++) {
        const RenderDescriptorRange &range = desc.descriptorRanges[i];
        const bool last = boundless && i + 1 == rangeCount;
        const uint32_t count = last ? vulkanBoundlessDescriptorCount(desc) : range.count;
        // Vulkan requires every pool size to be above zero, and indexing the map would create an
        // entry even for an empty range.
        if (count > 0) {
            counts[toVk(range.type)] += count;
        }
    }
}

VkDescriptorPool createVulkanDescriptorPool(VulkanDevice *device, const VulkanDescriptorCounts &counts) {
    // Kept per thread to reuse its storage, so it has to be cleared before each use.
    thread_local std::vector<VkDescriptorPoolSize> sizes;
    sizes.clear();
    for (const auto &[type, count] : counts) {
        sizes.push_back({type, count});
    }
    auto createInfo = vulkanStruct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    createInfo.maxSets = 1;
    createInfo.poolSizeCount = static_cast<uint32_t>(sizes.size());
    createInfo.pPoolSizes = sizes.empty() ? nullptr : sizes.data();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (!vulkanCheck(vkCreateDescriptorPool(device->vk, &createInfo, nullptr, &pool), "vkCreateDescriptorPool")) {
        return VK_NULL_HANDLE;
    }
    return pool;
}

VulkanDescriptorSet::VulkanDescriptorSet(VulkanDevice *device, const RenderDescriptorSetDesc &desc)
    : device(device) {
    thread_local VulkanDescriptorCounts counts;
    vulkanDescriptorCounts(desc, counts);
    setLayout = std::make_unique<VulkanDescriptorSetLayout>(device, desc);
    // Each early return leaves vk null, which isValid() reports; what was already made is still
    // released on destruction.
    if (setLayout->vk == VK_NULL_HANDLE) {
        return;
    }
    descriptorPool = createVulkanDescriptorPool(device, counts);
    if (descriptorPool == VK_NULL_HANDLE) {
        return;
    }

    auto allocateInfo = vulkanStruct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    allocateInfo.descriptorPool = descriptorPool;
    allocateInfo.descriptorSetCount = 1;
    allocateInfo.pSetLayouts = &setLayout->vk;
    // The same function sized the pool, so the count requested here equals the room reserved for
    // the last range. variableInfo only points to this local, which therefore has to live until
    // the allocation call.
    const uint32_t variableCount = vulkanBoundlessDescriptorCount(desc);
    auto variableInfo = vulkanStruct<VkDescriptorSetVariableDescriptorCountAllocateInfo>(
        VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO);
    // Same condition as in vulkanDescriptorCounts, so pool and allocation agree on whether the
    // last range is boundless.
    if (desc.lastRangeIsBoundless && desc.descriptorRangesCount > 0 && desc.descriptorRanges != nullptr) {
        variableInfo.descriptorSetCount = 1;
        variableInfo.pDescriptorCounts = &variableCount;
        allocateInfo.pNext = &variableInfo;
    }
    if (!vulkanCheck(vkAllocateDescriptorSets(device->vk, &allocateInfo, &vk), "vkAllocateDescriptorSets")) {
        vk = VK_NULL_HANDLE;
    }
}

// Destroying the pool frees the set allocated from it, so vk needs no call of its own. The layout
// follows when the setLayout member is destroyed.
VulkanDescriptorSet::~VulkanDescriptorSet() {
    if (descriptorPool != VK_NULL_HANDLE) {
        vkDestroyDescriptorPool(device->vk, descriptorPool, nullptr);
    }
}

// The descriptor type comes from the layout's binding, not from the caller, and Vulkan reads only
// the info pointer that this type uses. That is why setBuffer can pass a buffer record and a texel
// view together. The records are consumed during the update call, so callers may point to locals.
void VulkanDescriptorSet::write(uint32_t index, const char *operation, const VkDescriptorImageInfo *imageInfo,
    const VkDescriptorBufferInfo *bufferInfo, const VkBufferView *texelView, const void *next) {
    DescriptorLocation location;
    if (!setLayout->indexLayout.locate(index, location, operation)) {
        return;
    }
    const VkDescriptorSetLayoutBinding &binding = setLayout->setBindings[location.rangeIndex];
    auto record = vulkanStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    record.pNext = next;
    record.dstSet = vk;
    record.dstBinding = binding.binding;
    record.dstArrayElement = location.arrayElement;
    record.descriptorCount = 1;
    record.descriptorType = binding.descriptorType;
    record.pImageInfo = imageInfo;
    record.pBufferInfo = bufferInfo;
    record.pTexelBufferView = texelView;
    vkUpdateDescriptorSets(device->vk, 1, &record, 0, nullptr);
}

void VulkanDescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer *buffer, uint64_t bufferSize,
    const RenderBufferStructuredView *bufferStructuredView, const RenderBufferFormattedView *bufferFormattedView) {
    if (buffer == nullptr) {
        return;
    }
    VkDescriptorBufferInfo bufferInfo = {};
    bufferInfo.buffer = static_cast<const VulkanBuffer *>(buffer)->vk;
    bufferInfo.range = bufferSize != 0 ? bufferSize : buffer->getDesc().size;
    const VkBufferView *texelView = nullptr;
    // A formatted view takes precedence; the structured view's offset is then not applied.
    if (bufferFormattedView != nullptr) {
        texelView = &static_cast<const VulkanBufferFormattedView *>(bufferFormattedView)->vk;
    } else if (bufferStructuredView != nullptr) {
        // Byte offset of the first element: a stride of 16 and firstElement 10 give 160. Widening
        // before the multiplication keeps a large product from wrapping at 32 bits.
        bufferInfo.offset =
            uint64_t(bufferStructuredView->structureByteStride) * bufferStructuredView->firstElement;
    }
    write(descriptorIndex, "VulkanDescriptorSet::setBuffer", nullptr, &bufferInfo, texelView);
}

void VulkanDescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture *texture,
    RenderTextureLayout textureLayout, const RenderTextureView *textureView) {
    if (texture == nullptr) {
        return;
    }
    VkDescriptorImageInfo imageInfo = {};
    imageInfo.imageView = textureView != nullptr ? static_cast<const VulkanTextureView *>(textureView)->vk
                                                 : static_cast<const VulkanTexture *>(texture)->imageView;
    // This only records the layout and performs no transition; the image must be in it when a
    // shader accesses the descriptor.
    imageInfo.imageLayout = toImageLayout(textureLayout);
    write(descriptorIndex, "VulkanDescriptorSet::setTexture", &imageInfo, nullptr, nullptr);
}

void VulkanDescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler *sampler) {
    if (sampler == nullptr) {
        return;
    }
    VkDescriptorImageInfo imageInfo = {};
    imageInfo.sampler = static_cast<const VulkanSampler *>(sampler)->vk;
    imageInfo.imageLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    write(descriptorIndex, "VulkanDescriptorSet::setSampler", &imageInfo, nullptr, nullptr);
}

void VulkanDescriptorSet::setAccelerationStructure(uint32_t descriptorIndex,
    const RenderAccelerationStructure *accelerationStructure) {
    if (accelerationStructure == nullptr) {
        return;
    }
    // VkWriteDescriptorSet has no field for acceleration structures, so the handle travels in this
    // record through pNext and the three ordinary info pointers stay null.
    auto structureInfo = vulkanStruct<VkWriteDescriptorSetAccelerationStructureKHR>(
        VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR);
    structureInfo.accelerationStructureCount = 1;
    structureInfo.pAccelerationStructures =
        &static_cast<const VulkanAccelerationStructure *>(accelerationStructure)->vk;
    write(descriptorIndex, "VulkanDescriptorSet::setAccelerationStructure", nullptr, nullptr, nullptr,
        &structureInfo);
}

} // namespace Vesmer
