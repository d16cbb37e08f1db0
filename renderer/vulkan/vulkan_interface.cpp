/*
 * Negotiates extensions by name, starts volk and creates the Vulkan instance from which devices
 * are made. The constructor runs in a fixed order: loader, extension list, negotiation, instance,
 * then entry points, each step needing the one before. A failure on the way returns early with a
 * null `instance`, which isValid() reports and createDevice() refuses. The required names live in
 * static sets, so the C strings handed to Vulkan can point straight into them.
 */
#include "vulkan/vulkan_interface.h"

#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_render_interface.h"

#include <cstdio>
#include <cstring>

namespace Vesmer {

const VulkanExtensionSet &vulkanRequiredInstanceExtensions() {
    // The swap chain presents to an X11 window.
    static const VulkanExtensionSet names = {VK_KHR_SURFACE_EXTENSION_NAME, "VK_KHR_xlib_surface"};
    return names;
}

// An empty set lets the constructor negotiate through the same function as a list with optional
// names; nothing is then added to the enabled ones.
const VulkanExtensionSet &vulkanOptionalInstanceExtensions() {
    static const VulkanExtensionSet names;
    return names;
}

const VulkanExtensionSet &vulkanRequiredDeviceExtensions() {
    static const VulkanExtensionSet names = {VK_KHR_SWAPCHAIN_EXTENSION_NAME,
        VK_EXT_SCALAR_BLOCK_LAYOUT_EXTENSION_NAME, VK_EXT_DESCRIPTOR_INDEXING_EXTENSION_NAME};
    return names;
}

const VulkanExtensionSet &vulkanOptionalDeviceExtensions() {
    static const VulkanExtensionSet names = {VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME,
        VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME, VK_KHR_PIPELINE_LIBRARY_EXTENSION_NAME,
        VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME, VK_EXT_SAMPLE_LOCATIONS_EXTENSION_NAME,
        VK_EXT_LOAD_STORE_OP_NONE_EXTENSION_NAME, VK_KHR_PRESENT_ID_EXTENSION_NAME,
        VK_KHR_PRESENT_WAIT_EXTENSION_NAME, VK_GOOGLE_DISPLAY_TIMING_EXTENSION_NAME, "VK_EXT_layer_settings"};
    return names;
}

// Works by elimination: a copy of the required names is crossed off as available ones turn up.
// With required {A, B}, optional {C} and available {B, C}, A is left over, the answer is false,
// and `enabledOptional` still holds C.
bool negotiateVulkanExtensions(const VulkanExtensionSet &required, const VulkanExtensionSet &optional,
    const std::vector<VkExtensionProperties> &available, VulkanExtensionSet &enabledOptional) {
    VulkanExtensionSet missing = required;
    enabledOptional.clear();
    for (const VkExtensionProperties &properties : available) {
        // The name field is a fixed array; a driver that fills it to the end gets it cut there.
        const std::string name(properties.extensionName,
            strnlen(properties.extensionName, VK_MAX_EXTENSION_NAME_SIZE));
        // Erasing an absent name does nothing, so extensions nobody asked for and names listed
        // twice do no harm.
        missing.erase(name);
        if (optional.count(name) != 0) {
            enabledOptional.insert(name);
        }
    }
    for (const std::string &name : missing) {
        fprintf(stderr, "Missing required extension: %s.\n", name.c_str());
    }
    return missing.empty();
}

// Stores pointers into the sets' own strings without copying, so passing a temporary set would
// leave them dangling.
std::vector<const char *> vulkanEnabledNames(const VulkanExtensionSet &required,
    const VulkanExtensionSet &enabledOptional) {
    std::vector<const char *> names;
    names.reserve(required.size() + enabledOptional.size());
    for (const std::string &name : required) {
        names.push_back(name.c_str());
    }
    for (const std::string &name : enabledOptional) {
        names.push_back(name.c_str());
    }
    return names;
}

VulkanInterface::VulkanInterface() {
    // Later Vulkan calls go through function pointers that volk fills in, so this has to come
    // first.
    VkResult result = volkInitialize();
    if (!vulkanCheck(result, "volkInitialize")) {
        return;
    }

    appInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    appInfo.pApplicationName = "Vesmer";
    appInfo.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.pEngineName = "Vesmer";
    appInfo.engineVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.apiVersion = VK_API_VERSION_1_2;

    uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> available(count);
    vkEnumerateInstanceExtensionProperties(nullptr, &count, available.data());
    // The second call may write fewer entries than the first one counted; trimming keeps blank
    // ones out of the negotiation.
    available.resize(count);

    VulkanExtensionSet enabledOptional;
    if (!negotiateVulkanExtensions(vulkanRequiredInstanceExtensions(), vulkanOptionalInstanceExtensions(), available,
            enabledOptional)) {
        fprintf(stderr, "Unable to create instance. Required extensions are missing.\n");
        return;
    }
    // `enabledOptional` must stay alive and unchanged until vkCreateInstance returns, since
    // `names` can point into it.
    const std::vector<const char *> names = vulkanEnabledNames(vulkanRequiredInstanceExtensions(), enabledOptional);

    auto createInfo = vulkanStruct<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    createInfo.pApplicationInfo = &appInfo;
    createInfo.enabledExtensionCount = static_cast<uint32_t>(names.size());
    createInfo.ppEnabledExtensionNames = names.data();
    result = vkCreateInstance(&createInfo, nullptr, &instance);
    if (!vulkanCheck(result, "vkCreateInstance")) {
        // isValid() and the destructor both test this handle, so a failed call must leave it null.
        instance = VK_NULL_HANDLE;
        return;
    }

    // Device-level entry points are loaded here, through the instance, once for every device.
    volkLoadInstance(instance);
    capabilities.shaderFormat = RenderShaderFormat::SPIRV;
}

// Devices made here must be gone by now, as Vulkan requires an instance's children to be destroyed
// before it.
VulkanInterface::~VulkanInterface() {
    if (instance != VK_NULL_HANDLE) {
        vkDestroyInstance(instance, nullptr);
    }
}

std::unique_ptr<RenderDevice> VulkanInterface::createDevice() {
    if (instance == VK_NULL_HANDLE) {
        fprintf(stderr, "VulkanInterface::createDevice ignored: the interface has no instance.\n");
        return nullptr;
    }
    return renderKeepValid<RenderDevice>(std::make_unique<VulkanDevice>(this));
}

std::unique_ptr<RenderInterface> createVulkanInterface() {
    return renderKeepValid<RenderInterface>(std::make_unique<VulkanInterface>());
}

} // namespace Vesmer
