// What a pipeline binds: descriptor-set layouts (shared by pipeline layouts and descriptor
// sets) and pipeline layouts.
#pragma once

#include "rhi/descriptor_index_layout.h"
#include "rhi/render_interface.h"
#include "vulkan/vulkan_api.h"

#include <memory>
#include <vector>

namespace Vesmer {

class VulkanDevice;

// The descriptors a boundless last range holds in a set: its size, at least 1.
uint32_t vulkanBoundlessDescriptorCount(const RenderDescriptorSetDesc &desc);

// One binding per range of a set description, in range order; flat descriptor indices are found
// again through `indexLayout`, which refuses indices outside the set.
class VulkanDescriptorSetLayout {
public:
    VulkanDescriptorSetLayout(VulkanDevice *device, const RenderDescriptorSetDesc &desc);
    ~VulkanDescriptorSetLayout();
    VulkanDescriptorSetLayout(const VulkanDescriptorSetLayout &) = delete;
    VulkanDescriptorSetLayout &operator=(const VulkanDescriptorSetLayout &) = delete;

    VkDescriptorSetLayout vk = VK_NULL_HANDLE;
    std::vector<VkDescriptorSetLayoutBinding> setBindings;
    DescriptorIndexLayout indexLayout;
    VulkanDevice *device;
};

class VulkanPipelineLayout final : public RenderPipelineLayout {
public:
    VulkanPipelineLayout(VulkanDevice *device, const RenderPipelineLayoutDesc &desc);
    ~VulkanPipelineLayout() override;

    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    VkPipelineLayout vk = VK_NULL_HANDLE;
    // Looked up by range index when push constants are recorded.
    std::vector<VkPushConstantRange> pushConstantRanges;
    // Set index = position.
    std::vector<std::unique_ptr<VulkanDescriptorSetLayout>> descriptorSetLayouts;
    VulkanDevice *device;
};

} // namespace Vesmer
