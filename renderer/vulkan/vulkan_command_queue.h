// Queues, fences and semaphores. A command queue does not own a VkQueue: the device offers few
// queues per family while the renderer makes one command queue per worker, so each command
// queue attaches to the device's least-used queue of its family and submits under that
// queue's lock.
#pragma once

#include "rhi/render_interface.h"
#include "rhi/render_validity.h"
#include "vulkan/vulkan_api.h"

#include <atomic>

namespace Vesmer {

class VulkanDevice;
struct VulkanQueue;

class VulkanCommandFence final : public RenderCommandFence {
public:
    explicit VulkanCommandFence(VulkanDevice *device);
    ~VulkanCommandFence() override;

    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    VkFence vk = VK_NULL_HANDLE;
    VulkanDevice *device;
    // The last submission that was to signal the fence was refused, so nothing will: the next
    // wait returns at once instead of blocking for ever.
    std::atomic<bool> submissionRefused{false};
};

class VulkanCommandSemaphore final : public RenderCommandSemaphore {
public:
    explicit VulkanCommandSemaphore(VulkanDevice *device);
    ~VulkanCommandSemaphore() override;

    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    VkSemaphore vk = VK_NULL_HANDLE;
    VulkanDevice *device;
    // The last submission that was to signal the semaphore was refused, so nothing will: the
    // next submission that waits on it leaves that wait out instead of never starting.
    std::atomic<bool> signalRefused{false};
};

class VulkanCommandQueue final : public RenderCommandQueue {
public:
    VulkanCommandQueue(VulkanDevice *device, RenderCommandListType type);
    ~VulkanCommandQueue() override;

    std::unique_ptr<RenderCommandList> createCommandList(RenderCommandListType type) override;
    std::unique_ptr<RenderSwapChain> createSwapChain(RenderWindow window, uint32_t textureCount,
        RenderFormat format) override;
    void executeCommandLists(RenderCommandList **commandLists, uint32_t commandListCount,
        RenderCommandSemaphore **waitSemaphores, uint32_t waitSemaphoreCount,
        RenderCommandSemaphore **signalSemaphores, uint32_t signalSemaphoreCount,
        RenderCommandFence *signalFence) override;
    void waitForCommandFence(RenderCommandFence *fence) override;
    bool isValid() const override { return m_validity.isValid(); }

    VulkanQueue *queue = nullptr;
    VulkanDevice *device;
    uint32_t familyIndex = 0;
    uint32_t queueIndex = 0;

private:
    RenderValidity m_validity{"VulkanCommandQueue"};
};

} // namespace Vesmer
