// Entry of the Vulkan backend: loads the loader through volk and creates the instance, then
// makes devices (vulkan_device.h). Extension negotiation is shared by instance and device.
#pragma once

#include "rhi/render_interface.h"
#include "rhi/render_validity.h"
#include "vulkan/vulkan_api.h"

#include <set>
#include <string>
#include <vector>

namespace Vesmer {

using VulkanExtensionSet = std::set<std::string>;

// The extensions the backend asks for, filled once at program start.
const VulkanExtensionSet &vulkanRequiredInstanceExtensions();
const VulkanExtensionSet &vulkanOptionalInstanceExtensions();
const VulkanExtensionSet &vulkanRequiredDeviceExtensions();
const VulkanExtensionSet &vulkanOptionalDeviceExtensions();

// Matches what is available against what is required and optional. Prints
// "Missing required extension: <name>." for each required name not available and answers false
// then; `enabledOptional` receives every optional name that is available.
bool negotiateVulkanExtensions(const VulkanExtensionSet &required, const VulkanExtensionSet &optional,
    const std::vector<VkExtensionProperties> &available, VulkanExtensionSet &enabledOptional);

// The names to enable: the required ones, then the enabled optional ones. The pointers stay
// valid as long as both sets do.
std::vector<const char *> vulkanEnabledNames(const VulkanExtensionSet &required,
    const VulkanExtensionSet &enabledOptional);

class VulkanInterface final : public RenderInterface {
public:
    VulkanInterface();
    ~VulkanInterface() override;

    std::unique_ptr<RenderDevice> createDevice() override;
    const RenderInterfaceCapabilities &getCapabilities() const override { return capabilities; }
    bool isValid() const override { return instance != VK_NULL_HANDLE; }

    VkInstance instance = VK_NULL_HANDLE;
    VkApplicationInfo appInfo = {};
    RenderInterfaceCapabilities capabilities;
};

} // namespace Vesmer
