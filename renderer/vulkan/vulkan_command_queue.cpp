/*
 * Creates fences and semaphores, attaches command queues to the device's shared Vulkan queues, and
 * submits command lists to them. A submission gathers raw handles into per-thread arrays, submits
 * them as one batch under the shared queue's lock, and then notes on its fence and semaphores
 * whether Vulkan refused it. Those notes are what later waits look at first: a wait on something
 * that a refused submission was to signal is dropped, as it would otherwise block for ever.
 * Attaching and detaching are guarded by a separate mutex on the device.
 */
#include "vulkan/vulkan_command_queue.h"

#include "vulkan/vulkan_command_list.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_swap_chain.h"

#include <cstdio>
#include <vector>

namespace Vesmer {

// --- Fences and semaphores -----------------------------------------------------------------

VulkanCommandFence::VulkanCommandFence(VulkanDevice *device) : device(device) {
    auto createInfo = vulkanStruct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    // The handle is set back to null after a failure because both isValid and the destructor judge
    // by it alone.
    if (!vulkanCheck(vkCreateFence(device->vk, &createInfo, nullptr, &vk), "vkCreateFence")) {
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandFence::~VulkanCommandFence() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyFence(device->vk, vk, nullptr);
    }
}

VulkanCommandSemaphore::VulkanCommandSemaphore(VulkanDevice *device) : device(device) {
    auto createInfo = vulkanStruct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    if (!vulkanCheck(vkCreateSemaphore(device->vk, &createInfo, nullptr, &vk), "vkCreateSemaphore")) {
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandSemaphore::~VulkanCommandSemaphore() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroySemaphore(device->vk, vk, nullptr);
    }
}

// --- Command queues ------------------------------------------------------------------------

VulkanCommandQueue::VulkanCommandQueue(VulkanDevice *device, RenderCommandListType type) : device(device) {
    // The list type selects a slot, and the slot gives the queue family. An index beyond the known
    // families leaves the queue pointer null, which the destructor takes to mean that there is
    // nothing to detach.
    familyIndex = device->queueFamilyIndices[vulkanQueueSlot(type)];
    if (familyIndex >= device->queueFamilies.size()) {
        return;
    }
    std::vector<VulkanQueue> &queues = device->queueFamilies[familyIndex];
    // Command queues may be made and destroyed on several threads while they share the device's
    // queues, so the destructor takes this same mutex.
    std::lock_guard<std::mutex> lock(device->queueAttachMutex);
    queueIndex = attachVulkanQueue(queues, this);
    if (queueIndex < queues.size()) {
        // This points into the device's vector, so that vector must not grow or be rebuilt while a
        // command queue is attached. The pointer is kept even if the Vulkan queue behind it is
        // null: the command queue is then not valid, but its destructor still detaches it.
        queue = &queues[queueIndex];
        m_validity.setValid(queue->queue != VK_NULL_HANDLE);
    }
}

VulkanCommandQueue::~VulkanCommandQueue() {
    if (queue != nullptr) {
        std::lock_guard<std::mutex> lock(device->queueAttachMutex);
        detachVulkanQueue(*queue, this);
    }
}

std::unique_ptr<RenderCommandList> VulkanCommandQueue::createCommandList(RenderCommandListType type) {
    return renderKeepValid<RenderCommandList>(std::make_unique<VulkanCommandList>(device, type));
}

std::unique_ptr<RenderSwapChain> VulkanCommandQueue::createSwapChain(RenderWindow window, uint32_t textureCount,
    RenderFormat format) {
    if (!m_validity.check("createSwapChain")) {
        return nullptr;
    }
    return renderKeepValid<RenderSwapChain>(std::make_unique<VulkanSwapChain>(this, window, textureCount, format));
}

void VulkanCommandQueue::executeCommandLists(RenderCommandList **commandLists, uint32_t commandListCount,
    RenderCommandSemaphore **waitSemaphores, uint32_t waitSemaphoreCount, RenderCommandSemaphore **signalSemaphores,
    uint32_t signalSemaphoreCount, RenderCommandFence *signalFence) {
    if (!m_validity.check("executeCommandLists")) {
        return;
    }
    // Reused by every submission on this thread, so a submission allocates nothing once grown.
    thread_local std::vector<VkSemaphore> waits;
    // Runs parallel to the waits: entry i is the stage at which wait i holds the submission back,
    // so both must be filled together.
    thread_local std::vector<VkPipelineStageFlags> waitStages;
    thread_local std::vector<VkSemaphore> signals;
    thread_local std::vector<VkCommandBuffer> commandBuffers;
    // The arrays still hold the handles of this thread's previous submission.
    commandBuffers.clear();
    waits.clear();
    waitStages.clear();
    signals.clear();
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        auto *semaphore = static_cast<VulkanCommandSemaphore *>(waitSemaphores[i]);
        // Reading the flag also clears it, so one refusal cancels one wait. If submission A was to
        // signal a semaphore and was refused, B leaves out its wait on it, and a later C waits on
        // it normally.
        if (semaphore->signalRefused.exchange(false)) {
            fprintf(stderr, "executeCommandLists: the submission that was to signal a semaphore this one waits on "
                            "was refused; that wait is left out.\n");
            continue;
        }
        waits.push_back(semaphore->vk);
        // Waits hold back only the writes to the colour attachments (the swap-chain image).
        waitStages.push_back(VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    }
    for (uint32_t i = 0; i < signalSemaphoreCount; i++) {
        signals.push_back(static_cast<VulkanCommandSemaphore *>(signalSemaphores[i])->vk);
    }
    for (uint32_t i = 0; i < commandListCount; i++) {
        commandBuffers.push_back(static_cast<VulkanCommandList *>(commandLists[i])->vk);
    }

    auto submitInfo = vulkanStruct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submitInfo.commandBufferCount = static_cast<uint32_t>(commandBuffers.size());
    submitInfo.pCommandBuffers = commandBuffers.data();
    // Tested on the gathered array and not on the caller's count, as waits may have been left out
    // above: one requested wait can become none.
    if (!waits.empty()) {
        submitInfo.waitSemaphoreCount = static_cast<uint32_t>(waits.size());
        submitInfo.pWaitSemaphores = waits.data();
        submitInfo.pWaitDstStageMask = waitStages.data();
    }
    if (!signals.empty()) {
        submitInfo.signalSemaphoreCount = static_cast<uint32_t>(signals.size());
        submitInfo.pSignalSemaphores = signals.data();
    }
    auto *fence = static_cast<VulkanCommandFence *>(signalFence);
    VkResult result;
    {
        // Vulkan requires that calls on one queue do not overlap, and several command queues can
        // share this one. The handles are gathered before the lock is taken, so it is held for the
        // submission alone.
        std::lock_guard<std::mutex> lock(*queue->mutex);
        result = vkQueueSubmit(queue->queue, 1, &submitInfo, fence != nullptr ? fence->vk : VK_NULL_HANDLE);
    }
    const bool refused = !vulkanCheck(result, "vkQueueSubmit");
    if (refused && fence != nullptr) {
        fence->submissionRefused = true;
    }
    for (uint32_t i = 0; i < signalSemaphoreCount; i++) {
        // Written after a success too, which clears a mark left by an earlier refusal.
        static_cast<VulkanCommandSemaphore *>(signalSemaphores[i])->signalRefused = refused;
    }
}

// Blocks without a time limit and then resets the fence, so each wait needs a submission of its
// own: a second wait with no new submission between them would not return.
void VulkanCommandQueue::waitForCommandFence(RenderCommandFence *fence) {
    auto *vulkanFence = static_cast<VulkanCommandFence *>(fence);
    if (vulkanFence->submissionRefused.exchange(false)) {
        fprintf(stderr, "waitForCommandFence: the submission that was to signal the fence was refused; "
                        "nothing to wait for.\n");
        return;
    }
    VkResult result = vkWaitForFences(device->vk, 1, &vulkanFence->vk, VK_TRUE, UINT64_MAX);
    // A fence has to be unsignalled before it is submitted again, hence the reset. After a failed
    // wait it is skipped, since the fence may still be in use by the submission.
    if (vulkanCheck(result, "vkWaitForFences")) {
        vulkanCheck(vkResetFences(device->vk, 1, &vulkanFence->vk), "vkResetFences");
    }
}

} // namespace Vesmer
