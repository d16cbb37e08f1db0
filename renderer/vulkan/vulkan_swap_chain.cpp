/*
 * Shows rendered images in an X11 window through Vulkan. The constructor makes the surface and
 * settles the alpha mode, image count, format and present mode; resize builds the VkSwapchainKHR
 * from those choices and wraps its images in textures. For each frame the caller takes an image
 * index from acquireTexture, renders to that texture and gives the index to present, while wait
 * can hold it back until an earlier present is shown. A new window size or vsync setting takes
 * effect only through another resize, which needsResize asks for.
 */
#include "vulkan/vulkan_swap_chain.h"

#include "vulkan/vulkan_command_queue.h"
#include "vulkan/vulkan_conversions.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_interface.h"
#include "vulkan/vulkan_texture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Last: Xlib's macros (None, Bool, Status...) must not reach the headers above.
#include <X11/Xlib.h>
#include <vulkan/vulkan_xlib.h>

namespace Vesmer {

// --- Choices ---------------------------------------------------------------------------------

uint32_t chooseVulkanSwapChainImageCount(uint32_t requested, uint32_t minImageCount, uint32_t maxImageCount) {
    // The inner max keeps the bounds in order, since std::clamp is undefined when the lower one
    // exceeds the upper. With bounds 2 and 8, a request for 1 gives 2, 3 stays 3 and 10 gives 8.
    return std::clamp(requested, minImageCount, std::max(minImageCount, maxImageCount));
}

bool chooseVulkanCompositeAlpha(VkCompositeAlphaFlagsKHR supported, VkCompositeAlphaFlagBitsKHR &picked) {
    // The order of this list is the order of preference; picked is left untouched when neither bit
    // is supported.
    for (VkCompositeAlphaFlagBitsKHR flag : {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR}) {
        if (supported & flag) {
            picked = flag;
            return true;
        }
    }
    return false;
}

// The match is exact, so the images really have the format that resize writes into their texture
// descriptions.
bool chooseVulkanSurfaceFormat(const std::vector<VkSurfaceFormatKHR> &formats, VkFormat format,
    VkSurfaceFormatKHR &picked) {
    for (const VkSurfaceFormatKHR &surfaceFormat : formats) {
        if (surfaceFormat.format == format) {
            picked = surfaceFormat;
            return true;
        }
    }
    return false;
}

// --- Construction and destruction ------------------------------------------------------------

VulkanSwapChain::VulkanSwapChain(VulkanCommandQueue *commandQueue, RenderWindow renderWindow,
    uint32_t textureCount, RenderFormat format)
    : commandQueue(commandQueue), renderWindow(renderWindow), textureCount(textureCount), format(format) {
    // makeChoices queries the surface, so it runs only after createSurface has succeeded. If
    // either fails the object still exists, but isValid answers false.
    m_validity.setValid(createSurface() && makeChoices());
}

// Teardown runs from dependent to owner: the views onto the images, then the swap chain that owns
// the images, then the surface it was made on. The null tests cover a construction that stopped
// early or a swap chain that was never resized.
VulkanSwapChain::~VulkanSwapChain() {
    VulkanDevice *device = commandQueue->device;
    destroyTextureViews();
    if (vk != VK_NULL_HANDLE) {
        vkDestroySwapchainKHR(device->vk, vk, nullptr);
    }
    if (surface != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(device->renderInterface->instance, surface, nullptr);
    }
    // The textures only wrap the swap chain's images, which went with it.
    textures.clear();
}

bool VulkanSwapChain::createSurface() {
    if (renderWindow.display == nullptr || renderWindow.window == 0) {
        fprintf(stderr, "vkCreateXlibSurfaceKHR refused: the window is empty.\n");
        return false;
    }
    // The surface belongs to the instance, not to the device, so the destructor must pass this
    // same instance to destroy it.
    const VkInstance instance = commandQueue->device->renderInterface->instance;
    // volk declares window-system entry points only for the platforms it was built with, so
    // this one is loaded here, where the X11 types are known.
    const auto createXlibSurface = reinterpret_cast<PFN_vkCreateXlibSurfaceKHR>(
        vkGetInstanceProcAddr(instance, "vkCreateXlibSurfaceKHR"));
    if (createXlibSurface == nullptr) {
        fprintf(stderr, "vkCreateXlibSurfaceKHR is not available: the instance has no X11 surfaces.\n");
        return false;
    }
    auto surfaceInfo = vulkanStruct<VkXlibSurfaceCreateInfoKHR>(VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR);
    surfaceInfo.dpy = static_cast<Display *>(renderWindow.display);
    surfaceInfo.window = static_cast<Window>(renderWindow.window);
    if (!vulkanCheck(createXlibSurface(instance, &surfaceInfo, nullptr, &surface), "vkCreateXlibSurfaceKHR")) {
        // Failure leaves the output undefined; null keeps the destructor from destroying a surface
        // that was never made.
        surface = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// Fills in what resize later copies into its create info: alpha flag, image count, surface format
// and present mode. Each refusal returns false, which leaves the swap chain not valid, so resize
// never runs on half-made choices.
bool VulkanSwapChain::makeChoices() {
    VulkanDevice *device = commandQueue->device;
    VkBool32 supported = VK_FALSE;
    // Present support belongs to the pair of queue family and surface, so it has to be asked for
    // this queue's family and this window.
    if (!vulkanCheck(vkGetPhysicalDeviceSurfaceSupportKHR(device->physicalDevice, commandQueue->familyIndex, surface,
                         &supported),
            "vkGetPhysicalDeviceSurfaceSupportKHR")) {
        return false;
    }
    if (!supported) {
        fprintf(stderr, "Command queue does not support present.\n");
        return false;
    }

    VkSurfaceCapabilitiesKHR capabilities = {};
    if (!vulkanCheck(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface, &capabilities),
            "vkGetPhysicalDeviceSurfaceCapabilitiesKHR")) {
        return false;
    }
    if (!chooseVulkanCompositeAlpha(capabilities.supportedCompositeAlpha, pickedAlphaFlag)) {
        fprintf(stderr, "No known supported alpha compositing mode\n");
        return false;
    }
    textureCount =
        chooseVulkanSwapChainImageCount(textureCount, capabilities.minImageCount, capabilities.maxImageCount);

    // Both lists are read in two calls, the first for the count and the second for the entries.
    // The resize afterwards trims the vector to what the second call wrote, in case it returned
    // fewer entries than were announced.
    uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> surfaceFormats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &count, surfaceFormats.data());
    surfaceFormats.resize(count);
    count = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &count, nullptr);
    std::vector<VkPresentModeKHR> presentModes(count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &count, presentModes.data());
    presentModes.resize(count);
    immediatePresentModeSupported = std::find(presentModes.begin(), presentModes.end(),
                                        VK_PRESENT_MODE_IMMEDIATE_KHR) != presentModes.end();

    if (!chooseVulkanSurfaceFormat(surfaceFormats, toVk(format), pickedSurfaceFormat)) {
        fprintf(stderr, "No compatible surface formats were found.\n");
        return false;
    }
    // FIFO is the one mode Vulkan requires a presentable surface to support, so it needs no lookup
    // and vsync starts on.
    requiredPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    return true;
}

// Views must go before the images they look at, so this runs ahead of destroying a swap chain.
// Clearing each handle stops the texture's own destructor from destroying the same view again.
// Nothing here waits for the GPU: work that uses these views has to be finished before the call.
void VulkanSwapChain::destroyTextureViews() {
    VulkanDevice *device = commandQueue->device;
    for (std::unique_ptr<VulkanTexture> &texture : textures) {
        if (texture->imageView != VK_NULL_HANDLE) {
            vkDestroyImageView(device->vk, texture->imageView, nullptr);
            texture->imageView = VK_NULL_HANDLE;
        }
    }
}

// --- Size and re-creation --------------------------------------------------------------------

bool VulkanSwapChain::readClientSize(uint32_t &clientWidth, uint32_t &clientHeight) const {
    // An X11 surface's current extent is the window's size, and the only extent a swap chain
    // over it may have.
    VkSurfaceCapabilitiesKHR capabilities = {};
    // The outputs are written only after a successful query, so a failure leaves the caller's
    // values as they were.
    if (!vulkanCheck(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(commandQueue->device->physicalDevice, surface,
                         &capabilities),
            "vkGetPhysicalDeviceSurfaceCapabilitiesKHR")) {
        return false;
    }
    clientWidth = capabilities.currentExtent.width;
    clientHeight = capabilities.currentExtent.height;
    return true;
}

bool VulkanSwapChain::needsResize() const {
    if (!isValid()) {
        return false;
    }
    uint32_t clientWidth = 0;
    uint32_t clientHeight = 0;
    // An unreadable size does not count as a change. For a swap chain made at 800x600, a window
    // now 1024x600 answers true, and so does a vsync switch that resize has not yet applied.
    const bool sizeKnown = readClientSize(clientWidth, clientHeight);
    return vk == VK_NULL_HANDLE || (sizeKnown && (clientWidth != width || clientHeight != height)) ||
        requiredPresentMode != createdPresentMode;
}

// Only records the wanted mode; the running swap chain keeps its own until the next successful
// resize, and isVsyncEnabled reports that one. On a surface without immediate mode the call does
// nothing and FIFO stays.
void VulkanSwapChain::setVsyncEnabled(bool vsyncEnabled) {
    if (immediatePresentModeSupported) {
        requiredPresentMode = vsyncEnabled ? VK_PRESENT_MODE_FIFO_KHR : VK_PRESENT_MODE_IMMEDIATE_KHR;
    }
}

bool VulkanSwapChain::resize() {
    // Without its surface and choices a creation would be handed garbage.
    if (!m_validity.check("resize")) {
        return false;
    }
    VulkanDevice *device = commandQueue->device;
    // The size goes straight into the members. With a zero-sized window the old swap chain and its
    // textures stay in place, but isEmpty answers true from here on, and needsResize answers true
    // again once the window has an area.
    if (!readClientSize(width, height) || width == 0 || height == 0) {
        return false;
    }
    destroyTextureViews();

    createInfo = vulkanStruct<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
    createInfo.surface = surface;
    // This is a minimum, and the driver may create more images than asked for.
    createInfo.minImageCount = textureCount;
    createInfo.imageFormat = pickedSurfaceFormat.format;
    createInfo.imageColorSpace = pickedSurfaceFormat.colorSpace;
    createInfo.imageExtent = {width, height};
    createInfo.imageArrayLayers = 1;
    // The images can be rendered to and be the target of copies and clears; other uses, such as
    // sampling, are not asked for.
    createInfo.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    createInfo.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    createInfo.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    createInfo.compositeAlpha = pickedAlphaFlag;
    createInfo.presentMode = requiredPresentMode;
    createInfo.clipped = VK_TRUE;
    // Null on the first resize. Later it must name the swap chain being replaced, because a window
    // can have only one that is not retired.
    createInfo.oldSwapchain = vk;
    VkSwapchainKHR created = VK_NULL_HANDLE;
    if (!vulkanCheck(vkCreateSwapchainKHR(device->vk, &createInfo, nullptr, &created), "vkCreateSwapchainKHR")) {
        // The old swap chain is retired now; its textures lost their views and are no use.
        textures.clear();
        return false;
    }
    // Recorded only after success, so a failed creation does not make needsResize or
    // isVsyncEnabled believe that the new mode is active.
    createdPresentMode = requiredPresentMode;
    if (vk != VK_NULL_HANDLE) {
        vkDestroySwapchainKHR(device->vk, vk, nullptr);
    }
    vk = created;

    // The old images went with the old swap chain.
    textures.clear();

    uint32_t imageCount = 0;
    vkGetSwapchainImagesKHR(device->vk, vk, &imageCount, nullptr);
    // More images than requested are fine, fewer are not. The null handle makes isEmpty and
    // needsResize answer true, so a later resize starts afresh.
    if (imageCount < textureCount) {
        vkDestroySwapchainKHR(device->vk, vk, nullptr);
        vk = VK_NULL_HANDLE;
        fprintf(stderr, "Image count differs from the texture count.\n");
        return false;
    }
    // The real count replaces the requested one and becomes the minimum for the next resize: if 2
    // were asked for and 3 came back, the next creation asks for 3.
    textureCount = imageCount;
    std::vector<VkImage> images(imageCount);
    if (!vulkanCheck(vkGetSwapchainImagesKHR(device->vk, vk, &imageCount, images.data()), "vkGetSwapchainImagesKHR")) {
        vkDestroySwapchainKHR(device->vk, vk, nullptr);
        vk = VK_NULL_HANDLE;
        return false;
    }

    // Fresh textures over the new images, each in no known layout yet.
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.format = format;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.mipLevels = 1;
    desc.flags = RenderTextureFlag::RENDER_TARGET;
    // The textures follow the order of the image array, so the index from acquireTexture picks the
    // matching one. Each wraps an image it does not own and gets its view here, since the wrapping
    // constructor makes none.
    for (uint32_t i = 0; i < textureCount; i++) {
        auto texture = std::make_unique<VulkanTexture>(images[i], device, desc);
        texture->createDefaultView(pickedSurfaceFormat.format);
        textures.push_back(std::move(texture));
    }
    return true;
}

// The size test matters when the window shrank to nothing: vk may then still hold the earlier swap
// chain.
bool VulkanSwapChain::isEmpty() const {
    return vk == VK_NULL_HANDLE || width == 0 || height == 0;
}

// The swap chain keeps ownership. A resize that replaces the textures leaves earlier pointers
// dangling, so callers must fetch them again.
RenderTexture *VulkanSwapChain::getTexture(uint32_t textureIndex) {
    return textureIndex < textures.size() ? textures[textureIndex].get() : nullptr;
}

// --- Acquiring and presenting ----------------------------------------------------------------

bool VulkanSwapChain::acquireTexture(RenderCommandSemaphore *signalSemaphore, uint32_t *textureIndex) {
    if (vk == VK_NULL_HANDLE) {
        return false;
    }
    // The semaphore is dereferenced without a test, so the caller must pass one. It is signalled
    // when the image is ready to be written, which can be after this call returns.
    const VkSemaphore semaphore = static_cast<VulkanCommandSemaphore *>(signalSemaphore)->vk;
    const VkResult result =
        vkAcquireNextImageKHR(commandQueue->device->vk, vk, UINT64_MAX, semaphore, VK_NULL_HANDLE, textureIndex);
    // A suboptimal result still delivers an image and signals the semaphore, so it counts as
    // success. An out-of-date swap chain gives false, and no image is held.
    return result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR;
}

bool VulkanSwapChain::present(uint32_t textureIndex, RenderCommandSemaphore **waitSemaphores,
    uint32_t waitSemaphoreCount) {
    if (vk == VK_NULL_HANDLE) {
        return false;
    }
    // Reused by every present on this thread, so presenting allocates nothing once grown.
    thread_local std::vector<VkSemaphore> waits;
    waits.clear();
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        waits.push_back(static_cast<VulkanCommandSemaphore *>(waitSemaphores[i])->vk);
    }
    auto presentInfo = vulkanStruct<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
    presentInfo.waitSemaphoreCount = static_cast<uint32_t>(waits.size());
    presentInfo.pWaitSemaphores = waits.empty() ? nullptr : waits.data();
    presentInfo.swapchainCount = 1;
    presentInfo.pSwapchains = &vk;
    presentInfo.pImageIndices = &textureIndex;
    // Declared outside the condition because presentInfo.pNext may point at it until
    // vkQueuePresentKHR has returned.
    auto presentId = vulkanStruct<VkPresentIdKHR>(VK_STRUCTURE_TYPE_PRESENT_ID_KHR);
    if (commandQueue->device->capabilities.presentWait) {
        // Ids must increase from one present to the next on a swap chain. Counting up before use
        // makes the first id 1, as 0 stands for no id.
        currentPresentId++;
        presentId.swapchainCount = 1;
        presentId.pPresentIds = &currentPresentId;
        presentInfo.pNext = &presentId;
    }
    VkResult result;
    {
        // Presents share the VkQueue with the submissions of other command queues.
        std::lock_guard<std::mutex> lock(*commandQueue->queue->mutex);
        result = vkQueuePresentKHR(commandQueue->queue->queue, &presentInfo);
    }
    return result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR;
}

void VulkanSwapChain::wait() {
    // Two presents are needed before there is a previous one: after the first, currentPresentId -
    // 1 is 0, which no present carries. After the third present the wait is for id 2.
    if (vk != VK_NULL_HANDLE && commandQueue->device->capabilities.presentWait && currentPresentId >= 2) {
        // Up to 100 ms for the previous frame to be shown; a late frame only costs pacing.
        constexpr uint64_t timeoutNs = 100000000;
        vkWaitForPresentKHR(commandQueue->device->vk, vk, currentPresentId - 1, timeoutNs);
    }
}

uint32_t VulkanSwapChain::getRefreshRate() const {
    // The timing extension answers only on a device that enabled it.
    if (vk == VK_NULL_HANDLE || !commandQueue->device->capabilities.displayTiming) {
        return 0;
    }
    VkRefreshCycleDurationGOOGLE duration = {};
    if (!vulkanCheck(vkGetRefreshCycleDurationGOOGLE(commandQueue->device->vk, vk, &duration),
            "vkGetRefreshCycleDurationGOOGLE")) {
        return 0;
    }
    // A zero duration would divide by zero below; it is answered like an unknown rate.
    if (duration.refreshDuration == 0) {
        return 0;
    }
    // The duration is in nanoseconds per refresh, so 16666667 gives 59.9999988, which rounds to
    // 60; plain truncation would give 59.
    return static_cast<uint32_t>(std::lround(1000000000.0 / static_cast<double>(duration.refreshDuration)));
}

} // namespace Vesmer
