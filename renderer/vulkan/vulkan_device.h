// One Vulkan GPU: its choice among the physical devices, the negotiated extensions and
// features, the queues every command queue shares, the memory allocator, and the factory of
// every other object of the backend.
#pragma once

#include "rhi/render_interface.h"
#include "rhi/render_validity.h"
#include "vulkan/vulkan_api.h"

#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace Vesmer {

class VulkanInterface;
class VulkanMemoryAllocator;

// One VkQueue of the device, shared by the command queues attached to it.
struct VulkanQueue {
    VkQueue queue = VK_NULL_HANDLE;
    // Held around every submission and present on `queue`; made when the first command queue
    // attaches.
    std::unique_ptr<std::mutex> mutex;
    // The command queues attached (only their number matters to the choice).
    std::unordered_set<const void *> users;
};

// --- Choices, pure over the tables they are given (vulkan_device_choice.cpp) ---------------

// Index of the physical device to use, by type (discrete, integrated, virtual, CPU; the first
// of the best type wins; type "other" never does), or -1 after printing why none was taken.
int32_t chooseVulkanPhysicalDevice(const std::vector<VkPhysicalDeviceType> &types);

// Queue-family slot of a command-list type: COPY 2, COMPUTE 1, everything else 0 (DIRECT).
uint32_t vulkanQueueSlot(RenderCommandListType type);

// The family for a pass: among those whose flags hold every bit of `mask`, the one with the
// fewest flags, then the most queues, then the lowest index; 0 when none qualifies.
uint32_t chooseVulkanQueueFamily(const std::vector<VkQueueFamilyProperties> &families, VkQueueFlags mask);

constexpr uint32_t VulkanMaxQueuesPerFamily = 4;

struct VulkanQueueFamilyChoice {
    uint32_t queueFamilyIndices[3] = {};
    // Per family of the device: the queues to create, 0 for a family no slot uses.
    std::vector<uint32_t> queueCounts;
};

VulkanQueueFamilyChoice chooseVulkanQueueFamilies(const std::vector<VkQueueFamilyProperties> &families);

// Attaches `user` to the queue of `queues` with the fewest users (the lowest index among
// equals), making its lock when it has none; answers that queue's index (UINT32_MAX when there
// is no queue). Detaching removes
// the user again. The caller holds the device's queue lock around both.
uint32_t attachVulkanQueue(std::vector<VulkanQueue> &queues, const void *user);
void detachVulkanQueue(VulkanQueue &queue, const void *user);

// --- The device ------------------------------------------------------------------------------

class VulkanDevice final : public RenderDevice {
public:
    explicit VulkanDevice(VulkanInterface *renderInterface);
    ~VulkanDevice() override;

    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc &desc) override;
    std::unique_ptr<RenderShader> createShader(const void *data, uint64_t size, const char *entryPointName,
        RenderShaderFormat format) override;
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc &desc) override;
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc &desc) override;
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc &desc) override;
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc &desc,
        const RenderPipeline *previousPipeline) override;
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &desc) override;
    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc &desc) override;
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc &desc) override;
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc &desc) override;
    std::unique_ptr<RenderCommandFence> createCommandFence() override;
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc &desc) override;
    // The ray-tracing creators and the three records below are in vulkan_device_raytracing.cpp.
    // Bottom-level records keep the meshes' geometries and then one build range per mesh in
    // buildData; a refused record (no ray tracing, an index format other than R16_UINT and
    // R32_UINT, a table naming a program the pipeline lacks) is left as it was.
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo &buildInfo, const RenderBottomLevelASMesh *meshes,
        uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) override;
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo &buildInfo, const RenderTopLevelASInstance *instances,
        uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) override;
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo &tableInfo, const RenderShaderBindingGroups &groups,
        const RenderPipeline *pipeline, RenderDescriptorSet **descriptorSets, uint32_t descriptorSetCount) override;
    const RenderDeviceCapabilities &getCapabilities() const override { return capabilities; }
    const RenderDeviceDescription &getDescription() const override { return description; }
    RenderSampleCounts getSampleCountsSupported(RenderFormat format) const override;
    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    // Destroys the allocator, then the VkDevice. Everything the device made is gone by then.
    void release();

    VkDevice vk = VK_NULL_HANDLE;
    VulkanInterface *renderInterface;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties physicalDeviceProperties = {};
    std::unique_ptr<VulkanMemoryAllocator> allocator;
    uint32_t queueFamilyIndices[3] = {};
    std::vector<std::vector<VulkanQueue>> queueFamilies;
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    VkPhysicalDeviceRayTracingPipelinePropertiesKHR rtPipelineProperties = {};
    // With ray tracing only, as rtPipelineProperties: the scratch alignment of builds.
    VkPhysicalDeviceAccelerationStructurePropertiesKHR accelerationStructureProperties = {};
    VkPhysicalDeviceSampleLocationsPropertiesEXT sampleLocationProperties = {};
    bool loadStoreOpNone = false;
    // Buffer device addresses are enabled (with ray tracing only).
    bool bufferDeviceAddress = false;
    // Guards attaching and detaching command queues (the queues' users and locks): command
    // queues may be made and destroyed on several threads at once.
    std::mutex queueAttachMutex;

private:
    bool choosePhysicalDevice();
    bool createLogicalDevice();
};

} // namespace Vesmer
