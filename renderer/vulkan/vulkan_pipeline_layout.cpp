/*
 * Turns set descriptions into Vulkan descriptor-set layouts, and a pipeline layout description
 * into a pipeline layout built over them. A pipeline layout owns one set layout per described set,
 * makes them first and then passes their handles to Vulkan in the same order. Failure travels
 * through the handles: a set layout that cannot be made keeps a null handle, which stops the
 * pipeline layout from being made and leaves it invalid. The scratch lists are per thread and live
 * on between calls, so each is cleared or reassigned before use.
 */
#include "vulkan/vulkan_pipeline_layout.h"

#include "vulkan/vulkan_conversions.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_sampler.h"

#include <algorithm>

namespace Vesmer {

// A requested size of 0 still yields 1, and a size of 500 stays 500.
uint32_t vulkanBoundlessDescriptorCount(const RenderDescriptorSetDesc &desc) {
    return std::max(desc.boundlessRangeSize, 1U);
}

VulkanDescriptorSetLayout::VulkanDescriptorSetLayout(VulkanDevice *device, const RenderDescriptorSetDesc &desc)
    : indexLayout(desc), device(device) {
    // A null range array counts as no ranges, whatever count comes with it. Boundless needs at
    // least one range, so taking the last flag further down never touches an empty list.
    const uint32_t rangeCount = desc.descriptorRanges != nullptr ? desc.descriptorRangesCount : 0;
    const bool boundless = desc.lastRangeIsBoundless && rangeCount > 0;

    // Per thread and reused: building layouts allocates only the layout's own lists.
    thread_local std::vector<VkSampler> immutableSamplers;
    immutableSamplers.clear();
    // All sampler handles are gathered before any binding takes a pointer into the list, because a
    // later push_back could reallocate it and leave earlier bindings dangling.
    for (uint32_t i = 0; i < rangeCount; i++) {
        const RenderDescriptorRange &range = desc.descriptorRanges[i];
        if (range.immutableSampler != nullptr) {
            for (uint32_t j = 0; j < range.count; j++) {
                immutableSamplers.push_back(static_cast<const VulkanSampler *>(range.immutableSampler[j])->vk);
            }
        }
    }

    // Walks the gathered handles in step with the ranges. With immutable ranges of 2 and 3
    // samplers, the first binding points at position 0 and the second at position 2.
    size_t samplerPosition = 0;
    setBindings.reserve(rangeCount);
    for (uint32_t i = 0; i < rangeCount; i++) {
        const RenderDescriptorRange &range = desc.descriptorRanges[i];
        VkDescriptorSetLayoutBinding binding = {};
        binding.binding = range.binding;
        binding.descriptorType = toVk(range.type);
        binding.descriptorCount = range.count;
        // A set's boundless range must be able to hold what the set allocates for it.
        if (boundless && i + 1 == rangeCount) {
            // The larger count wins: a range count of 16 with a boundless size of 1000 gives 1000,
            // while a count of 16 with a size of 0 stays 16.
            binding.descriptorCount = std::max(range.count, vulkanBoundlessDescriptorCount(desc));
        }
        binding.stageFlags = VK_SHADER_STAGE_ALL;
        if (range.immutableSampler != nullptr) {
            binding.pImmutableSamplers = immutableSamplers.data() + samplerPosition;
            samplerPosition += range.count;
        }
        setBindings.push_back(binding);
    }

    auto createInfo = vulkanStruct<VkDescriptorSetLayoutCreateInfo>(
        VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    createInfo.bindingCount = static_cast<uint32_t>(setBindings.size());
    createInfo.pBindings = setBindings.empty() ? nullptr : setBindings.data();

    thread_local std::vector<VkDescriptorBindingFlags> bindingFlags;
    auto flagsInfo = vulkanStruct<VkDescriptorSetLayoutBindingFlagsCreateInfo>(
        VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO);
    if (boundless) {
        // Vulkan matches flags to bindings by position, so every range gets an entry, zero for all
        // but the last. Only the binding with the highest number in a set may have a variable
        // count.
        bindingFlags.assign(rangeCount, 0);
        bindingFlags.back() =
            VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT | VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT;
        flagsInfo.bindingCount = rangeCount;
        flagsInfo.pBindingFlags = bindingFlags.data();
        createInfo.pNext = &flagsInfo;
    }
    if (!vulkanCheck(vkCreateDescriptorSetLayout(device->vk, &createInfo, nullptr, &vk),
            "vkCreateDescriptorSetLayout")) {
        // A null handle is what the destructor and the pipeline layout's constructor test for.
        vk = VK_NULL_HANDLE;
    }
    // The layout keeps no reference to the samplers' handles once it is made.
    for (VkDescriptorSetLayoutBinding &binding : setBindings) {
        binding.pImmutableSamplers = nullptr;
    }
}

VulkanDescriptorSetLayout::~VulkanDescriptorSetLayout() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(device->vk, vk, nullptr);
    }
}

VulkanPipelineLayout::VulkanPipelineLayout(VulkanDevice *device, const RenderPipelineLayoutDesc &desc)
    : device(device) {
    for (uint32_t i = 0; i < desc.pushConstantRangesCount; i++) {
        const RenderPushConstantRange &range = desc.pushConstantRanges[i];
        pushConstantRanges.push_back({toStageFlags(range.stageFlags), range.offset, range.size});
    }

    thread_local std::vector<VkDescriptorSetLayout> setLayouts;
    setLayouts.clear();
    bool setsMade = true;
    for (uint32_t i = 0; i < desc.descriptorSetDescsCount; i++) {
        // A failed set layout is still stored, so positions go on matching set indices.
        descriptorSetLayouts.push_back(std::make_unique<VulkanDescriptorSetLayout>(device, desc.descriptorSetDescs[i]));
        setLayouts.push_back(descriptorSetLayouts.back()->vk);
        setsMade = setsMade && setLayouts.back() != VK_NULL_HANDLE;
    }
    if (!setsMade) {
        // Leaves the pipeline layout's handle null, so isValid() answers false. The set layouts
        // already made are released with this object.
        return;
    }

    auto createInfo = vulkanStruct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    createInfo.setLayoutCount = static_cast<uint32_t>(setLayouts.size());
    createInfo.pSetLayouts = setLayouts.empty() ? nullptr : setLayouts.data();
    createInfo.pushConstantRangeCount = static_cast<uint32_t>(pushConstantRanges.size());
    createInfo.pPushConstantRanges = pushConstantRanges.empty() ? nullptr : pushConstantRanges.data();
    if (!vulkanCheck(vkCreatePipelineLayout(device->vk, &createInfo, nullptr, &vk), "vkCreatePipelineLayout")) {
        vk = VK_NULL_HANDLE;
    }
}

VulkanPipelineLayout::~VulkanPipelineLayout() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyPipelineLayout(device->vk, vk, nullptr);
    }
}

} // namespace Vesmer
