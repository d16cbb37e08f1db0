// The interface and device on the CPU driver: what they report against what Vulkan reports.
#include "vulkan_fixture.h"

#include "vulkan/vulkan_render_interface.h"

#include <set>
#include <string>

namespace Vesmer {
namespace {

using VulkanDeviceTest = VulkanTest;

// Asks twice, as Vulkan enumerations require: first for the number of extensions, then for the
// properties themselves.
std::set<std::string> deviceExtensions(VkPhysicalDevice physicalDevice) {
    uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> properties(count);
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, properties.data());
    std::set<std::string> names;
    // Runs to count and not to the vector's size, since the second call writes back how many
    // entries it really filled.
    for (uint32_t i = 0; i < count; i++) {
        names.insert(properties[i].extensionName);
    }
    return names;
}

TEST_F(VulkanDeviceTest, InterfaceReportsSpirvAndTheDeviceIsTheCpuDriver) {
    EXPECT_EQ(interface()->getCapabilities().shaderFormat, RenderShaderFormat::SPIRV);
    const RenderDeviceDescription &description = device()->getDescription();
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test and whatever follows in the name does not matter.
    EXPECT_EQ(description.name.rfind("llvmpipe", 0), 0u) << description.name;
    EXPECT_EQ(description.vendorId, device()->physicalDeviceProperties.vendorID);
    EXPECT_EQ(description.driverVersion, device()->physicalDeviceProperties.driverVersion);
    EXPECT_GT(description.dedicatedVideoMemory, 0u);
    // The threshold is 0x20000000 bytes, which is 512 MiB, and it is exclusive: exactly that
    // amount does not prefer HDR.
    EXPECT_EQ(device()->getCapabilities().preferHDR, description.dedicatedVideoMemory > 0x20000000u);
    EXPECT_TRUE(description.systemMemory);
}

// Queries the driver independently of the device class and derives each capability again, so the
// test holds on drivers with different features. Only the last two expectations demand particular
// features.
TEST_F(VulkanDeviceTest, CapabilitiesEqualWhatVulkanReports) {
    const VkPhysicalDevice physicalDevice = device()->physicalDevice;
    const std::set<std::string> extensions = deviceExtensions(physicalDevice);
    auto has = [&](const char *name) { return extensions.count(name) != 0; };

    auto indexing = vulkanStruct<VkPhysicalDeviceDescriptorIndexingFeatures>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES);
    auto scalar = vulkanStruct<VkPhysicalDeviceScalarBlockLayoutFeatures>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SCALAR_BLOCK_LAYOUT_FEATURES);
    auto presentId = vulkanStruct<VkPhysicalDevicePresentIdFeaturesKHR>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR);
    auto presentWait = vulkanStruct<VkPhysicalDevicePresentWaitFeaturesKHR>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR);
    auto acceleration = vulkanStruct<VkPhysicalDeviceAccelerationStructureFeaturesKHR>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR);
    auto address = vulkanStruct<VkPhysicalDeviceBufferDeviceAddressFeatures>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES);
    auto rayTracing = vulkanStruct<VkPhysicalDeviceRayTracingPipelineFeaturesKHR>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR);
    auto features = vulkanStruct<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    features.pNext = &indexing;
    indexing.pNext = &scalar;
    scalar.pNext = &address;
    // Points at the pNext of the last structure in the chain, so the optional groups below can be
    // appended in turn whether or not the earlier one was added.
    void **tail = &address.pNext;
    // The present structures are chained only if both extensions exist. Otherwise they stay out of
    // the query, and the same flag makes the expected presentWait false.
    const bool presentExtensions = has(VK_KHR_PRESENT_ID_EXTENSION_NAME) && has(VK_KHR_PRESENT_WAIT_EXTENSION_NAME);
    if (presentExtensions) {
        *tail = &presentId;
        presentId.pNext = &presentWait;
        tail = &presentWait.pNext;
    }
    const bool raytracingExtensions = has(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME) &&
        has(VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME) && has(VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME);
    if (raytracingExtensions) {
        *tail = &acceleration;
        acceleration.pNext = &rayTracing;
    }
    // The query fills the structures reachable through pNext, so the chain has to be complete
    // before this call and the results are read only after it.
    vkGetPhysicalDeviceFeatures2(physicalDevice, &features);
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(physicalDevice, &properties);

    const RenderDeviceCapabilities &capabilities = device()->getCapabilities();
    // Three separate feature bits have to be on together; one of them missing turns the capability
    // off.
    EXPECT_EQ(capabilities.descriptorIndexing, indexing.descriptorBindingPartiallyBound &&
            indexing.descriptorBindingVariableDescriptorCount && indexing.runtimeDescriptorArray);
    EXPECT_EQ(capabilities.scalarBlockLayout, bool(scalar.scalarBlockLayout));
    EXPECT_EQ(capabilities.presentWait, presentExtensions && presentId.presentId && presentWait.presentWait);
    EXPECT_EQ(capabilities.displayTiming, has(VK_GOOGLE_DISPLAY_TIMING_EXTENSION_NAME));
    EXPECT_EQ(capabilities.sampleLocations, has(VK_EXT_SAMPLE_LOCATIONS_EXTENSION_NAME));
    // Needs the three extensions and also buffer device addresses, whose feature is queried
    // whether or not those extensions exist.
    EXPECT_EQ(capabilities.raytracing, raytracingExtensions && acceleration.accelerationStructure &&
            rayTracing.rayTracingPipeline && address.bufferDeviceAddress);
    EXPECT_FALSE(capabilities.raytracingStateUpdate);
    EXPECT_EQ(capabilities.maxTextureSize, properties.limits.maxImageDimension2D);
    EXPECT_EQ(device()->loadStoreOpNone, has(VK_EXT_LOAD_STORE_OP_NONE_EXTENSION_NAME));
    // The device the backend depends on has both of these.
    EXPECT_TRUE(capabilities.descriptorIndexing);
    EXPECT_TRUE(capabilities.scalarBlockLayout);
}

// Codes 32 and 43 are expected to use the depth limit. The other codes from 0 to 74, including any
// that name no usable format, get the colour limit.
TEST_F(VulkanDeviceTest, SampleCountsOfDepthFormatsComeFromTheDepthLimit) {
    const VkPhysicalDeviceLimits &limits = device()->physicalDeviceProperties.limits;
    for (uint32_t code = 0; code <= 74; code++) {
        SCOPED_TRACE(code);
        const bool depth = code == 32 || code == 43;
        EXPECT_EQ(device()->getSampleCountsSupported(static_cast<RenderFormat>(code)),
            depth ? limits.framebufferDepthSampleCounts : limits.framebufferColorSampleCounts);
    }
}

// Goes through createVulkanInterface and the abstract types instead of the fixture's objects. The
// interface is declared first, so the devices are destroyed before it, as Vulkan requires of
// devices and their instance.
TEST_F(VulkanDeviceTest, FactoryMakesAnInterfaceAndDevicesThroughTheContract) {
    std::unique_ptr<RenderInterface> renderInterface = createVulkanInterface();
    ASSERT_NE(renderInterface, nullptr);
    EXPECT_TRUE(renderInterface->isValid());
    std::unique_ptr<RenderDevice> renderDevice = renderInterface->createDevice();
    ASSERT_NE(renderDevice, nullptr);
    EXPECT_TRUE(renderDevice->isValid());
    // Two devices on one interface share nothing but the instance.
    std::unique_ptr<RenderDevice> second = renderInterface->createDevice();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getDescription().name, renderDevice->getDescription().name);
}

TEST_F(VulkanDeviceTest, ValidationLayersReportIntoTheFixture) {
    // A buffer of size 0 is invalid usage: the layers must see it, or their silence elsewhere
    // proves nothing.
    auto createInfo = vulkanStruct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    createInfo.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    // The driver may accept or reject the size, and either is fine here. A buffer that was created
    // is destroyed again, so that it does not outlive the test.
    if (vkCreateBuffer(device()->vk, &createInfo, nullptr, &buffer) == VK_SUCCESS) {
        vkDestroyBuffer(device()->vk, buffer, nullptr);
    }
    // Looks for the identifier of the violated rule and not for the message text, so the wording
    // around it may vary.
    EXPECT_NE(takeValidationReport().find("VUID-VkBufferCreateInfo-size-00912"), std::string::npos);
}

} // namespace
} // namespace Vesmer
