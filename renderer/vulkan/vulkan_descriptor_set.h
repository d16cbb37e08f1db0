// Descriptor sets. Each set owns a pool sized for exactly itself, its own layout, and the set;
// updates write one descriptor each, found by its flat index.
#pragma once

#include "rhi/render_interface.h"
#include "vulkan/vulkan_api.h"

#include <map>
#include <memory>

namespace Vesmer {

class VulkanDevice;
class VulkanDescriptorSetLayout;

using VulkanDescriptorCounts = std::map<VkDescriptorType, uint32_t>;

// Descriptors of each type that a set made from `desc` holds: every range's count, the boundless
// last range with the size the set gives it.
void vulkanDescriptorCounts(const RenderDescriptorSetDesc &desc, VulkanDescriptorCounts &counts);

// A pool for exactly one set holding `counts`; null (printed) when refused. The caller destroys it.
VkDescriptorPool createVulkanDescriptorPool(VulkanDevice *device, const VulkanDescriptorCounts &counts);

class VulkanDescriptorSet final : public RenderDescriptorSet {
public:
    VulkanDescriptorSet(VulkanDevice *device, const RenderDescriptorSetDesc &desc);
    ~VulkanDescriptorSet() override;

    void setBuffer(uint32_t descriptorIndex, const RenderBuffer *buffer, uint64_t bufferSize,
        const RenderBufferStructuredView *bufferStructuredView,
        const RenderBufferFormattedView *bufferFormattedView) override;
    void setTexture(uint32_t descriptorIndex, const RenderTexture *texture, RenderTextureLayout textureLayout,
        const RenderTextureView *textureView) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler *sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex,
        const RenderAccelerationStructure *accelerationStructure) override;
    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    VkDescriptorSet vk = VK_NULL_HANDLE;
    std::unique_ptr<VulkanDescriptorSetLayout> setLayout;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    VulkanDevice *device;

private:
    // Writes descriptor `index` with the given record (`next`: the extension record of
    // descriptors that have one); an index outside the set is refused (printed) and nothing is
    // written.
    void write(uint32_t index, const char *operation, const VkDescriptorImageInfo *imageInfo,
        const VkDescriptorBufferInfo *bufferInfo, const VkBufferView *texelView, const void *next = nullptr);
};

} // namespace Vesmer
