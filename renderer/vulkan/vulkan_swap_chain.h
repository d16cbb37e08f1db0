// Swap chains: a Vulkan surface over the window, the VkSwapchainKHR made and remade at the
// window's size, and one texture per swap-chain image.
#pragma once

#include "rhi/render_interface.h"
#include "rhi/render_validity.h"
#include "vulkan/vulkan_api.h"

#include <memory>
#include <vector>

namespace Vesmer {

class VulkanCommandQueue;
class VulkanTexture;

// --- Choices, pure over what the surface reports (vulkan_swap_chain.cpp) ---------------------

// The requested image count clamped to [minImageCount, max(minImageCount, maxImageCount)]: a
// surface without a maximum (0) gets its minimum whenever more are requested.
uint32_t chooseVulkanSwapChainImageCount(uint32_t requested, uint32_t minImageCount, uint32_t maxImageCount);

// Opaque when the surface supports it, else inherit; false when it supports neither.
bool chooseVulkanCompositeAlpha(VkCompositeAlphaFlagsKHR supported, VkCompositeAlphaFlagBitsKHR &picked);

// The first surface format, in the surface's order, whose format is `format` (with the colour
// space it is listed with); false when the surface lists none.
bool chooseVulkanSurfaceFormat(const std::vector<VkSurfaceFormatKHR> &formats, VkFormat format,
    VkSurfaceFormatKHR &picked);

// --- The swap chain ----------------------------------------------------------------------------

// Made on a command queue, which it presents on. Construction makes the surface and every
// choice but no VkSwapchainKHR: the first resize makes that, and needsResize answers true until
// then. A swap chain whose construction stopped (no surface, no present support, no alpha mode,
// no matching format) is not valid: resize refuses, isEmpty answers true, and the queue's
// createSwapChain answers none for it. One thread uses a swap chain at a time.
class VulkanSwapChain final : public RenderSwapChain {
public:
    VulkanSwapChain(VulkanCommandQueue *commandQueue, RenderWindow renderWindow, uint32_t textureCount,
        RenderFormat format);
    ~VulkanSwapChain() override;

    bool present(uint32_t textureIndex, RenderCommandSemaphore **waitSemaphores,
        uint32_t waitSemaphoreCount) override;
    void wait() override;
    bool resize() override;
    bool needsResize() const override;
    void setVsyncEnabled(bool vsyncEnabled) override;
    bool isVsyncEnabled() const override { return createdPresentMode == VK_PRESENT_MODE_FIFO_KHR; }
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    // None for an index at or past the count (before the first resize there is none).
    RenderTexture *getTexture(uint32_t textureIndex) override;
    uint32_t getTextureCount() const override { return textureCount; }
    bool acquireTexture(RenderCommandSemaphore *signalSemaphore, uint32_t *textureIndex) override;
    RenderWindow getWindow() const override { return renderWindow; }
    bool isEmpty() const override;
    // Hertz from the display-timing extension; 0 on a device without it.
    uint32_t getRefreshRate() const override;
    bool isValid() const override { return m_validity.isValid(); }

    VkSwapchainKHR vk = VK_NULL_HANDLE;
    VulkanCommandQueue *commandQueue;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    RenderWindow renderWindow;
    // The count asked for, then the count the swap chain really has.
    uint32_t textureCount;
    RenderFormat format;
    // The window's client size at the last resize.
    uint32_t width = 0;
    uint32_t height = 0;
    VkSwapchainCreateInfoKHR createInfo = {};
    VkSurfaceFormatKHR pickedSurfaceFormat = {};
    VkPresentModeKHR createdPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkPresentModeKHR requiredPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkCompositeAlphaFlagBitsKHR pickedAlphaFlag = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // Index = image index.
    std::vector<std::unique_ptr<VulkanTexture>> textures;
    // Presents made with a present id; never reset.
    uint64_t currentPresentId = 0;
    bool immediatePresentModeSupported = false;

private:
    bool createSurface();
    bool makeChoices();
    // The window's client size as the surface reports it; false (printed) when it cannot be read.
    bool readClientSize(uint32_t &clientWidth, uint32_t &clientHeight) const;
    void destroyTextureViews();

    RenderValidity m_validity{"VulkanSwapChain"};
};

} // namespace Vesmer
