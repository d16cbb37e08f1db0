/*
 * Ranks physical devices and queue families from their property tables, then spreads command
 * queues over the queues of a family. The family search runs once per slot, in the slot order that
 * vulkanQueueSlot hands out, and the counts are laid out by family index, so indices and counts
 * belong to the same table. Attaching and detaching change the user sets in place and take no lock
 * themselves.
 */
#include "vulkan/vulkan_device.h"

#include <bit>
#include <cstdio>

namespace Vesmer {

int32_t chooseVulkanPhysicalDevice(const std::vector<VkPhysicalDeviceType> &types) {
    if (types.empty()) {
        fprintf(stderr, "Unable to find devices that support Vulkan.\n");
        return -1;
    }
    int32_t chosen = -1;
    uint32_t bestScore = 0;
    for (size_t i = 0; i < types.size(); i++) {
        uint32_t score = 0;
        switch (types[i]) {
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
            score = 4;
            break;
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
            score = 3;
            break;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
            score = 2;
            break;
        case VK_PHYSICAL_DEVICE_TYPE_CPU:
            score = 1;
            break;
        default:
            // "Other" and unknown types never win.
            break;
        }
        // The strict comparison keeps the earlier of two equals: integrated, discrete, discrete
        // score 3, 4, 4 and give index 1. A score of 0 can never pass.
        if (score > bestScore) {
            bestScore = score;
            chosen = static_cast<int32_t>(i);
        }
    }
    if (chosen < 0) {
        fprintf(stderr, "Unable to find a device with the required features.\n");
    }
    return chosen;
}

uint32_t vulkanQueueSlot(RenderCommandListType type) {
    switch (type) {
    case RenderCommandListType::COPY:
        return 2;
    case RenderCommandListType::COMPUTE:
        return 1;
    default:
        return 0;
    }
}

uint32_t chooseVulkanQueueFamily(const std::vector<VkQueueFamilyProperties> &families, VkQueueFlags mask) {
    int32_t chosen = -1;
    for (size_t i = 0; i < families.size(); i++) {
        const VkQueueFamilyProperties &family = families[i];
        if ((family.queueFlags & mask) != mask) {
            continue;
        }
        if (chosen < 0) {
            chosen = static_cast<int32_t>(i);
            continue;
        }
        const VkQueueFamilyProperties &best = families[chosen];
        // With a transfer mask, a family of graphics, compute and transfer has 3 bits and loses to
        // a transfer-only family with 1.
        const int bits = std::popcount(family.queueFlags);
        const int bestBits = std::popcount(best.queueFlags);
        // Fewer capabilities first: a dedicated family leaves the general one to other work.
        if (bits < bestBits || (bits == bestBits && family.queueCount > best.queueCount)) {
            chosen = static_cast<int32_t>(i);
        }
    }
    return chosen < 0 ? 0 : static_cast<uint32_t>(chosen);
}

VulkanQueueFamilyChoice chooseVulkanQueueFamilies(const std::vector<VkQueueFamilyProperties> &families) {
    VulkanQueueFamilyChoice choice;
    choice.queueFamilyIndices[0] =
        chooseVulkanQueueFamily(families, VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT);
    choice.queueFamilyIndices[1] = chooseVulkanQueueFamily(families, VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT);
    choice.queueFamilyIndices[2] = chooseVulkanQueueFamily(families, VK_QUEUE_TRANSFER_BIT);
    choice.queueCounts.assign(families.size(), 0);
    for (uint32_t familyIndex : choice.queueFamilyIndices) {
        // An empty table still yields index 0 for each slot, which this test keeps from being
        // used.
        if (familyIndex < families.size()) {
            // Slots that share a family assign the same count instead of adding to it: 16 queues
            // give 4 whether one slot or three use the family, and 1 queue gives 1.
            choice.queueCounts[familyIndex] = std::min(families[familyIndex].queueCount, VulkanMaxQueuesPerFamily);
        }
    }
    return choice;
}

uint32_t attachVulkanQueue(std::vector<VulkanQueue> &queues, const void *user) {
    if (queues.empty()) {
        return UINT32_MAX;
    }
    uint32_t chosen = 0;
    for (uint32_t i = 1; i < queues.size(); i++) {
        // User counts of 2, 1, 1 choose index 1.
        if (queues[i].users.size() < queues[chosen].users.size()) {
            chosen = i;
        }
    }
    VulkanQueue &queue = queues[chosen];
    if (queue.mutex == nullptr) {
        queue.mutex = std::make_unique<std::mutex>();
    }
    queue.users.insert(user);
    return chosen;
}

void detachVulkanQueue(VulkanQueue &queue, const void *user) {
    // The lock stays with the queue after its last user leaves, so the next one to attach reuses
    // it. Erasing a user that is not attached does nothing.
    queue.users.erase(user);
}

} // namespace Vesmer
