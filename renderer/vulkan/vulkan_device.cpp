/*
 * Picks a physical device, creates the logical device with the extensions and features it offers,
 * and acts as the factory for the backend's other objects. Construction runs in two steps,
 * choosePhysicalDevice and then createLogicalDevice, which negotiates extensions, queries
 * features, builds a creation chain from the answers, requests queues and finally fills in the
 * capabilities and description. The create methods each construct a Vulkan object that is given
 * this device and pass it through renderKeepValid. Teardown releases the memory allocator before
 * the device it works on.
 */
#include "vulkan/vulkan_device.h"

#include "vulkan/vulkan_buffer.h"
#include "vulkan/vulkan_command_queue.h"
#include "vulkan/vulkan_descriptor_set.h"
#include "vulkan/vulkan_framebuffer.h"
#include "vulkan/vulkan_interface.h"
#include "vulkan/vulkan_memory_allocator.h"
#include "vulkan/vulkan_pipeline.h"
#include "vulkan/vulkan_pipeline_layout.h"
#include "vulkan/vulkan_pool.h"
#include "vulkan/vulkan_sampler.h"
#include "vulkan/vulkan_shader.h"
#include "vulkan/vulkan_texture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Vesmer {

// A constructor cannot return failure, so both steps report it by returning false and the object
// is left without a usable device. The second step needs the physicalDevice set by the first.
VulkanDevice::VulkanDevice(VulkanInterface *renderInterface) : renderInterface(renderInterface) {
    if (choosePhysicalDevice()) {
        createLogicalDevice();
    }
}

VulkanDevice::~VulkanDevice() {
    release();
}

// The allocator was built on vk, so it has to go while the device still exists. Clearing the
// handle makes a second call harmless, which matters because the destructor calls this again after
// an explicit release. Vulkan also requires that everything created from the device has been
// destroyed by then.
void VulkanDevice::release() {
    allocator.reset();
    if (vk != VK_NULL_HANDLE) {
        vkDestroyDevice(vk, nullptr);
        vk = VK_NULL_HANDLE;
    }
}

// Lists the devices of the interface's instance and lets chooseVulkanPhysicalDevice pick one by
// type alone. On success it stores the handle and the name, vendor and driver version; a negative
// choice returns false and changes nothing.
bool VulkanDevice::choosePhysicalDevice() {
    uint32_t count = 0;
    vkEnumeratePhysicalDevices(renderInterface->instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(renderInterface->instance, &count, devices.data());
    // The second call writes back how many handles it filled in, which can be fewer than the first
    // call announced; the surplus null handles must not be queried.
    devices.resize(count);

    // Both vectors run parallel to devices, so the chosen index is valid in all three.
    std::vector<VkPhysicalDeviceProperties> properties(devices.size());
    std::vector<VkPhysicalDeviceType> types(devices.size());
    for (size_t i = 0; i < devices.size(); i++) {
        vkGetPhysicalDeviceProperties(devices[i], &properties[i]);
        types[i] = properties[i].deviceType;
    }
    const int32_t chosen = chooseVulkanPhysicalDevice(types);
    if (chosen < 0) {
        return false;
    }
    const VkPhysicalDeviceProperties &taken = properties[chosen];
    physicalDevice = devices[chosen];
    // The length is bounded by the fixed array size, so the read cannot run past deviceName.
    description.name.assign(taken.deviceName, strnlen(taken.deviceName, VK_MAX_PHYSICAL_DEVICE_NAME_SIZE));
    description.vendorId = taken.vendorID;
    description.driverVersion = taken.driverVersion;
    return true;
}

// The order matters throughout: extensions decide which feature structures may be queried, the
// queried features decide what is enabled, and the allocator and queues need the finished device.
// A false return before vkCreateDevice means a required extension is missing; a later one means
// that the creation itself failed.
bool VulkanDevice::createLogicalDevice() {
    uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> available(count);
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, available.data());
    available.resize(count);

    VulkanExtensionSet enabledOptional;
    if (!negotiateVulkanExtensions(vulkanRequiredDeviceExtensions(), vulkanOptionalDeviceExtensions(), available,
            enabledOptional)) {
        fprintf(stderr, "Unable to create device. Required extensions are missing.\n");
        return false;
    }
    // Kept in the member because the limits are needed after creation too, by
    // getSampleCountsSupported.
    vkGetPhysicalDeviceProperties(physicalDevice, &physicalDeviceProperties);

    // Captures the set by reference, so the answer follows later erasures: after ray tracing is
    // dropped, its two erased extensions read as not enabled.
    auto enabled = [&](const char *name) { return enabledOptional.count(name) != 0; };
    // Present wait identifies presents by the ids that the present-id extension attaches, so the
    // two are used only as a pair.
    const bool presentExtensions = enabled(VK_KHR_PRESENT_ID_EXTENSION_NAME) &&
        enabled(VK_KHR_PRESENT_WAIT_EXTENSION_NAME);
    const bool raytracingExtensions = enabled(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME) &&
        enabled(VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME) &&
        enabled(VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME);

    // Query what the optional features offer; every chain entry is linked here, innermost last.
    auto presentWaitFeatures = vulkanStruct<VkPhysicalDevicePresentWaitFeaturesKHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR);
    auto presentIdFeatures = vulkanStruct<VkPhysicalDevicePresentIdFeaturesKHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR);
    auto scalarBlockLayoutFeatures = vulkanStruct<VkPhysicalDeviceScalarBlockLayoutFeatures>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SCALAR_BLOCK_LAYOUT_FEATURES);
    auto descriptorIndexingFeatures = vulkanStruct<VkPhysicalDeviceDescriptorIndexingFeatures>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES);
    auto accelerationStructureFeatures = vulkanStruct<VkPhysicalDeviceAccelerationStructureFeaturesKHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR);
    auto bufferDeviceAddressFeatures = vulkanStruct<VkPhysicalDeviceBufferDeviceAddressFeatures>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES);
    auto rayTracingPipelineFeatures = vulkanStruct<VkPhysicalDeviceRayTracingPipelineFeaturesKHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR);

    // Feature structures of an extension are linked only if the device offers that extension. With
    // everything present the query runs present wait, present id, scalar block layout, descriptor
    // indexing, acceleration structure, buffer device address, ray tracing pipeline. Without the
    // optional groups it is just scalar block layout and descriptor indexing.
    void *queryChain = &descriptorIndexingFeatures;
    if (raytracingExtensions) {
        accelerationStructureFeatures.pNext = &bufferDeviceAddressFeatures;
        bufferDeviceAddressFeatures.pNext = &rayTracingPipelineFeatures;
        descriptorIndexingFeatures.pNext = &accelerationStructureFeatures;
    }
    scalarBlockLayoutFeatures.pNext = queryChain;
    queryChain = &scalarBlockLayoutFeatures;
    if (presentExtensions) {
        presentIdFeatures.pNext = queryChain;
        presentWaitFeatures.pNext = &presentIdFeatures;
        queryChain = &presentWaitFeatures;
    }
    auto features = vulkanStruct<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    features.pNext = queryChain;
    // Fills the core features and every structure linked above in a single call. The structures
    // left out are not written, so their fields are read below only behind the matching extension
    // test.
    vkGetPhysicalDeviceFeatures2(physicalDevice, &features);

    // Ray tracing is an option: the device is made without it unless all three features it
    // needs are there, and its extensions are then left out as well.
    const bool raytracing = raytracingExtensions && accelerationStructureFeatures.accelerationStructure &&
        bufferDeviceAddressFeatures.bufferDeviceAddress && rayTracingPipelineFeatures.rayTracingPipeline;
    if (!raytracing) {
        enabledOptional.erase(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME);
        enabledOptional.erase(VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME);
    }

    // The limits are written straight into members that outlive this function; only the outer
    // VkPhysicalDeviceProperties2 is temporary. The links are cleared afterwards so the stored
    // structures no longer point at each other.
    if (raytracing) {
        rtPipelineProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR;
        accelerationStructureProperties.sType =
            VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_PROPERTIES_KHR;
        rtPipelineProperties.pNext = &accelerationStructureProperties;
        auto properties = vulkanStruct<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
        properties.pNext = &rtPipelineProperties;
        vkGetPhysicalDeviceProperties2(physicalDevice, &properties);
        rtPipelineProperties.pNext = nullptr;
        accelerationStructureProperties.pNext = nullptr;
    }
    // Queried separately from the ray tracing limits because either extension can be present
    // without the other.
    if (enabled(VK_EXT_SAMPLE_LOCATIONS_EXTENSION_NAME)) {
        sampleLocationProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLE_LOCATIONS_PROPERTIES_EXT;
        auto properties = vulkanStruct<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
        properties.pNext = &sampleLocationProperties;
        vkGetPhysicalDeviceProperties2(physicalDevice, &properties);
        sampleLocationProperties.pNext = nullptr;
    }

    // The creation chain, innermost first, from the queried values.
    auto accelerationStructureEnable = vulkanStruct<VkPhysicalDeviceAccelerationStructureFeaturesKHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR);
    // These enable structures are separate from the queried ones so that only the one feature
    // needed from each is switched on, not every sub-feature the device reported.
    auto bufferDeviceAddressEnable = vulkanStruct<VkPhysicalDeviceBufferDeviceAddressFeatures>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES);
    auto rayTracingPipelineEnable = vulkanStruct<VkPhysicalDeviceRayTracingPipelineFeaturesKHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR);
    // Each block below puts its structure in front of the current chain, so a skipped feature
    // leaves no gap. With ray tracing and scalar layout unavailable but the rest supported, the
    // result is present wait, present id, descriptor indexing, null.
    void *createChain = nullptr;
    if (raytracing) {
        accelerationStructureEnable.accelerationStructure = VK_TRUE;
        bufferDeviceAddressEnable.bufferDeviceAddress = VK_TRUE;
        rayTracingPipelineEnable.rayTracingPipeline = VK_TRUE;
        accelerationStructureEnable.pNext = &bufferDeviceAddressEnable;
        bufferDeviceAddressEnable.pNext = &rayTracingPipelineEnable;
        createChain = &accelerationStructureEnable;
    }
    // All three are needed together: arrays may have unwritten entries, the last binding's size is
    // chosen per set, and shaders may declare arrays without a size.
    capabilities.descriptorIndexing = descriptorIndexingFeatures.descriptorBindingPartiallyBound &&
        descriptorIndexingFeatures.descriptorBindingVariableDescriptorCount &&
        descriptorIndexingFeatures.runtimeDescriptorArray;
    if (capabilities.descriptorIndexing) {
        // The queried structure is reused, which enables every descriptor-indexing feature the
        // device reported. Its pNext must be overwritten, since it may still point to the queried
        // ray tracing structures, which would put the same structure types into the creation chain
        // twice.
        descriptorIndexingFeatures.pNext = createChain;
        createChain = &descriptorIndexingFeatures;
    }
    capabilities.scalarBlockLayout = scalarBlockLayoutFeatures.scalarBlockLayout;
    if (capabilities.scalarBlockLayout) {
        scalarBlockLayoutFeatures.pNext = createChain;
        createChain = &scalarBlockLayoutFeatures;
    }
    // The extension test comes first because the two feature structures were filled in only when
    // it holds.
    capabilities.presentWait = presentExtensions && presentIdFeatures.presentId && presentWaitFeatures.presentWait;
    if (capabilities.presentWait) {
        presentIdFeatures.pNext = createChain;
        presentWaitFeatures.pNext = &presentIdFeatures;
        createChain = &presentWaitFeatures;
    }

    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, families.data());
    families.resize(familyCount);
    // The choice gives the family index for each entry of queueFamilyIndices, and for each family
    // the number of queues to create. The same counts serve below to request the queues and to
    // fetch them.
    const VulkanQueueFamilyChoice familyChoice = chooseVulkanQueueFamilies(families);
    std::copy(std::begin(familyChoice.queueFamilyIndices), std::end(familyChoice.queueFamilyIndices),
        queueFamilyIndices);

    // Vulkan reads queueCount floats from this array, so no family may ask for more than
    // VulkanMaxQueuesPerFamily queues. Equal priorities favour no queue, and one array can serve
    // every family.
    static const float priorities[VulkanMaxQueuesPerFamily] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<VkDeviceQueueCreateInfo> queueCreateInfos;
    for (uint32_t family = 0; family < families.size(); family++) {
        // Vulkan does not accept a request for zero queues, so unused families are left out.
        if (familyChoice.queueCounts[family] == 0) {
            continue;
        }
        auto queueInfo = vulkanStruct<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
        queueInfo.queueFamilyIndex = family;
        queueInfo.queueCount = familyChoice.queueCounts[family];
        queueInfo.pQueuePriorities = priorities;
        queueCreateInfos.push_back(queueInfo);
    }

    // Built only now, after the ray tracing names may have been erased, so that the list matches
    // the features in the chain.
    const std::vector<const char *> names = vulkanEnabledNames(vulkanRequiredDeviceExtensions(), enabledOptional);
    auto createInfo = vulkanStruct<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    // The chain holds only the extension structures and not the queried VkPhysicalDeviceFeatures2,
    // because Vulkan forbids combining that structure with pEnabledFeatures, which carries the
    // core features here.
    createInfo.pNext = createChain;
    createInfo.queueCreateInfoCount = static_cast<uint32_t>(queueCreateInfos.size());
    createInfo.pQueueCreateInfos = queueCreateInfos.data();
    createInfo.enabledExtensionCount = static_cast<uint32_t>(names.size());
    createInfo.ppEnabledExtensionNames = names.data();
    // Every core feature the device has is enabled.
    createInfo.pEnabledFeatures = &features.features;
    const VkResult result = vkCreateDevice(physicalDevice, &createInfo, nullptr, &vk);
    if (!vulkanCheck(result, "vkCreateDevice")) {
        // Keeps release() from destroying a device that was never created.
        vk = VK_NULL_HANDLE;
        return false;
    }

    // Indexed by Vulkan's family number, with an empty entry for each unused family: counts of 2,
    // 0 and 1 give inner sizes 2, 0 and 1. Only queues requested at creation may be fetched, so
    // the sizes come from the same counts.
    queueFamilies.resize(families.size());
    for (uint32_t family = 0; family < families.size(); family++) {
        queueFamilies[family].resize(familyChoice.queueCounts[family]);
        for (uint32_t k = 0; k < queueFamilies[family].size(); k++) {
            vkGetDeviceQueue(vk, family, k, &queueFamilies[family][k].queue);
        }
    }

    // Follows ray tracing because the device address feature is enabled only along with it; the
    // allocator is told so that it matches the device.
    bufferDeviceAddress = raytracing;
    allocator = std::make_unique<VulkanMemoryAllocator>(physicalDevice, vk, bufferDeviceAddress);
    const VkPhysicalDeviceMemoryProperties &memory = allocator->getMemoryProperties();
    // Takes the largest device-local heap rather than the sum: heaps of 8 GiB and 256 MiB give 8
    // GiB.
    for (uint32_t i = 0; i < memory.memoryHeapCount; i++) {
        if (memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) {
            description.dedicatedVideoMemory = std::max<uint64_t>(description.dedicatedVideoMemory,
                memory.memoryHeaps[i].size);
        }
    }

    capabilities.raytracing = raytracing;
    // Reported as unsupported whatever the device offers.
    capabilities.raytracingStateUpdate = false;
    capabilities.sampleLocations = enabled(VK_EXT_SAMPLE_LOCATIONS_EXTENSION_NAME);
    capabilities.displayTiming = enabled(VK_GOOGLE_DISPLAY_TIMING_EXTENSION_NAME);
    capabilities.maxTextureSize = physicalDeviceProperties.limits.maxImageDimension2D;
    // Depends on the video memory found by the loop above, so it cannot be set earlier.
    capabilities.preferHDR = renderPreferHDR(description.dedicatedVideoMemory);
    description.systemMemory = physicalDeviceProperties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    loadStoreOpNone = enabled(VK_EXT_LOAD_STORE_OP_NONE_EXTENSION_NAME);
    return true;
}

// The format only selects between the depth and the colour limits; these are device-wide
// framebuffer limits, not a query for that particular format. A result of 15 (1 + 2 + 4 + 8) means
// that 1, 2, 4 and 8 samples are supported.
RenderSampleCounts VulkanDevice::getSampleCountsSupported(RenderFormat format) const {
    // Vulkan's bit of value n stands for n samples, which is the contract's encoding.
    if (RenderFormatIsDepth(format)) {
        return physicalDeviceProperties.limits.framebufferDepthSampleCounts;
    }
    return physicalDeviceProperties.limits.framebufferColorSampleCounts;
}

// --- Resources -----------------------------------------------------------------------------

std::unique_ptr<RenderBuffer> VulkanDevice::createBuffer(const RenderBufferDesc &desc) {
    // Constructors cannot return an error, so a failure shows in the object's own state, as with a
    // descriptor set whose vk stays null. Every create method therefore hands its new object to
    // renderKeepValid before returning it.
    return renderKeepValid<RenderBuffer>(std::make_unique<VulkanBuffer>(this, nullptr, desc));
}

std::unique_ptr<RenderTexture> VulkanDevice::createTexture(const RenderTextureDesc &desc) {
    return renderKeepValid<RenderTexture>(std::make_unique<VulkanTexture>(this, nullptr, desc));
}

std::unique_ptr<RenderPool> VulkanDevice::createPool(const RenderPoolDesc &desc) {
    return renderKeepValid<RenderPool>(std::make_unique<VulkanPool>(this, desc));
}

// --- Queues and synchronisation ------------------------------------------------------------

std::unique_ptr<RenderCommandQueue> VulkanDevice::createCommandQueue(RenderCommandListType type) {
    return renderKeepValid<RenderCommandQueue>(std::make_unique<VulkanCommandQueue>(this, type));
}

std::unique_ptr<RenderCommandFence> VulkanDevice::createCommandFence() {
    return renderKeepValid<RenderCommandFence>(std::make_unique<VulkanCommandFence>(this));
}

std::unique_ptr<RenderCommandSemaphore> VulkanDevice::createCommandSemaphore() {
    return renderKeepValid<RenderCommandSemaphore>(std::make_unique<VulkanCommandSemaphore>(this));
}

// --- Layouts, shaders, samplers, pipelines, descriptor sets and framebuffers ----------------

std::unique_ptr<RenderDescriptorSet> VulkanDevice::createDescriptorSet(const RenderDescriptorSetDesc &desc) {
    // The set keeps the raw device pointer and uses it again in its destructor, so it must be
    // destroyed before this device is released.
    return renderKeepValid<RenderDescriptorSet>(std::make_unique<VulkanDescriptorSet>(this, desc));
}

std::unique_ptr<RenderShader> VulkanDevice::createShader(const void *data, uint64_t size, const char *entryPointName,
    RenderShaderFormat format) {
    return renderKeepValid<RenderShader>(std::make_unique<VulkanShader>(this, data, size, entryPointName, format));
}

std::unique_ptr<RenderSampler> VulkanDevice::createSampler(const RenderSamplerDesc &desc) {
    return renderKeepValid<RenderSampler>(std::make_unique<VulkanSampler>(this, desc));
}

std::unique_ptr<RenderPipeline> VulkanDevice::createComputePipeline(const RenderComputePipelineDesc &desc) {
    return renderKeepValid<RenderPipeline>(std::make_unique<VulkanComputePipeline>(this, desc));
}

std::unique_ptr<RenderPipeline> VulkanDevice::createGraphicsPipeline(const RenderGraphicsPipelineDesc &desc) {
    return renderKeepValid<RenderPipeline>(std::make_unique<VulkanGraphicsPipeline>(this, desc));
}

std::unique_ptr<RenderPipelineLayout> VulkanDevice::createPipelineLayout(const RenderPipelineLayoutDesc &desc) {
    return renderKeepValid<RenderPipelineLayout>(std::make_unique<VulkanPipelineLayout>(this, desc));
}

std::unique_ptr<RenderFramebuffer> VulkanDevice::createFramebuffer(const RenderFramebufferDesc &desc) {
    return renderKeepValid<RenderFramebuffer>(std::make_unique<VulkanFramebuffer>(this, desc));
}

} // namespace Vesmer
