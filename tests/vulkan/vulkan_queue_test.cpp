// Command queues, fences and semaphores on the CPU driver.
#include "vulkan_fixture.h"

#include "vulkan/vulkan_command_queue.h"

#include <string>
#include <vector>

namespace Vesmer {
namespace {

using VulkanQueueTest = VulkanTest;

// What the last vkQueueSubmit was given, seen through a shim in front of the driver's entry.
struct SubmitSeen {
    // Counts refused calls too, since it goes up before a refusal is decided.
    uint32_t calls = 0;
    std::vector<VkSemaphore> waits;
    std::vector<VkPipelineStageFlags> waitStages;
    std::vector<VkSemaphore> signals;
    uint32_t commandBufferCount = 0;
    VkFence fence = VK_NULL_HANDLE;
    VkResult answer = VK_SUCCESS; // anything else: refuse without calling the driver
    // Refuse (device lost) a submission that waits on a semaphore: the CPU driver would block in
    // the call on a semaphore that nothing signals.
    bool refuseWaits = false;
};
// Global because the shim is a plain function pointer with Vulkan's signature and has no parameter
// that could carry a test's state.
SubmitSeen g_submit;
PFN_vkQueueSubmit g_driverSubmit = nullptr;

// Records the arguments first and only then refuses or forwards, so a test can also inspect a
// submission that never reached the driver.
VkResult VKAPI_PTR seeSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo *submits, VkFence fence) {
    g_submit.calls++;
    // The lists are copied for a single batch only; with another count they keep the values of the
    // call before.
    if (count == 1) {
        const VkSubmitInfo &submit = submits[0];
        // Copies the handles, because the caller's arrays need to live only as long as the call. A
        // count of zero leaves the vector empty, which clears what an earlier submission left
        // there.
        g_submit.waits.assign(submit.pWaitSemaphores, submit.pWaitSemaphores + submit.waitSemaphoreCount);
        g_submit.waitStages.assign(submit.pWaitDstStageMask, submit.pWaitDstStageMask + submit.waitSemaphoreCount);
        g_submit.signals.assign(submit.pSignalSemaphores, submit.pSignalSemaphores + submit.signalSemaphoreCount);
        g_submit.commandBufferCount = submit.commandBufferCount;
    }
    g_submit.fence = fence;
    if (g_submit.answer != VK_SUCCESS) {
        return g_submit.answer;
    }
    if (g_submit.refuseWaits && !g_submit.waits.empty()) {
        return VK_ERROR_DEVICE_LOST;
    }
    return g_driverSubmit(queue, count, submits, fence);
}

// Puts seeSubmit in front of vkQueueSubmit. Construct it before setting answer or refuseWaits: the
// constructor resets g_submit and would wipe them.
class SubmitShim {
public:
    SubmitShim() : m_entry(vkQueueSubmit, seeSubmit) {
        g_submit = {};
        // Has to be set before the first submission, as seeSubmit forwards through this pointer.
        g_driverSubmit = m_entry.original();
    }

private:
    ScopedEntryPoint<PFN_vkQueueSubmit> m_entry;
};

// Polls without blocking. Anything but VK_SUCCESS reads as unsignalled, so an error such as a lost
// device also gives false.
bool signalled(VulkanDevice *device, RenderCommandFence *fence) {
    return vkGetFenceStatus(device->vk, static_cast<VulkanCommandFence *>(fence)->vk) == VK_SUCCESS;
}

TEST_F(VulkanQueueTest, EmptySubmissionSignalsItsFenceAndTheWaitResetsIt) {
    std::unique_ptr<RenderCommandQueue> queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    ASSERT_NE(queue, nullptr);
    std::unique_ptr<RenderCommandFence> fence = device()->createCommandFence();
    ASSERT_NE(fence, nullptr);
    EXPECT_FALSE(signalled(device(), fence.get())) << "fences start unsignalled";

    SubmitShim shim;
    // The second round proves the fence can be used again: Vulkan demands an unsignalled fence at
    // submission, so a wait that skipped the reset would break it.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        queue->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, fence.get());
        EXPECT_EQ(g_submit.fence, static_cast<VulkanCommandFence *>(fence.get())->vk);
        EXPECT_EQ(g_submit.commandBufferCount, 0u);
        queue->waitForCommandFence(fence.get());
        EXPECT_FALSE(signalled(device(), fence.get())) << "the wait leaves the fence ready for the next submission";
    }
    // One driver call per executeCommandLists, even with nothing to execute, and none from the
    // waits.
    EXPECT_EQ(g_submit.calls, 2u);
}

TEST_F(VulkanQueueTest, BothWaitSemaphoresAreWaitedOnAtColourOutput) {
    std::unique_ptr<RenderCommandQueue> queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderCommandSemaphore> first = device()->createCommandSemaphore();
    std::unique_ptr<RenderCommandSemaphore> second = device()->createCommandSemaphore();
    std::unique_ptr<RenderCommandFence> fence = device()->createCommandFence();
    ASSERT_TRUE(queue && first && second && fence);
    RenderCommandSemaphore *both[] = {first.get(), second.get()};
    const VkSemaphore firstVk = static_cast<VulkanCommandSemaphore *>(first.get())->vk;
    const VkSemaphore secondVk = static_cast<VulkanCommandSemaphore *>(second.get())->vk;

    SubmitShim shim;
    // Each round signals both semaphores and then consumes both; a semaphore left signalled
    // would be signalled twice in the next round.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        // Needs no fence of its own: the next submission waits on both semaphores, so its fence
        // also tells that this one has finished.
        queue->executeCommandLists(nullptr, 0, nullptr, 0, both, 2, nullptr);
        EXPECT_EQ(g_submit.signals, (std::vector<VkSemaphore>{firstVk, secondVk}));
        EXPECT_TRUE(g_submit.waits.empty());

        queue->executeCommandLists(nullptr, 0, both, 2, nullptr, 0, fence.get());
        EXPECT_EQ(g_submit.waits, (std::vector<VkSemaphore>{firstVk, secondVk}));
        // Vulkan reads one stage mask per wait semaphore from a parallel array, so two semaphores
        // need two entries even though the stage is the same.
        EXPECT_EQ(g_submit.waitStages, (std::vector<VkPipelineStageFlags>{
                                           VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                                           VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT}));
        EXPECT_TRUE(g_submit.signals.empty());
        queue->waitForCommandFence(fence.get());
    }
}

TEST_F(VulkanQueueTest, WaitOnTheFenceOfARefusedSubmissionReturnsWithOneLine) {
    std::unique_ptr<RenderCommandQueue> queue = device()->createCommandQueue(RenderCommandListType::COPY);
    std::unique_ptr<RenderCommandFence> fence = device()->createCommandFence();
    ASSERT_TRUE(queue && fence);
    SubmitShim shim;
    // VK_ERROR_DEVICE_LOST is -4, which the message below prints as unsigned hexadecimal:
    // 0xFFFFFFFC.
    g_submit.answer = VK_ERROR_DEVICE_LOST;
    // Capture starts before the submission because the first expected line comes from
    // executeCommandLists and the second from the wait.
    testing::internal::CaptureStderr();
    queue->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, fence.get());
    // Without the remembered refusal this wait would never return.
    queue->waitForCommandFence(fence.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "vkQueueSubmit failed with error code 0xFFFFFFFC.\n"
        "waitForCommandFence: the submission that was to signal the fence was refused; nothing to wait for.\n");

    // The fence serves the next submission as usual.
    g_submit.answer = VK_SUCCESS;
    queue->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, fence.get());
    queue->waitForCommandFence(fence.get());
    // Shows that the earlier refusal was forgotten: a wait that still returned early would skip
    // the reset and could leave the fence signalled.
    EXPECT_FALSE(signalled(device(), fence.get()));
}

// A copy submission signals a semaphore that a graphics submission waits on, as every upload
// pass of the texture cache does: when the copy is refused, the graphics work must still run and
// signal its fence, or the thread waiting on that fence waits for ever.
TEST_F(VulkanQueueTest, AWaitOnASemaphoreWhoseSignalWasRefusedIsLeftOut) {
    // Signal and wait go through different queues, so the refusal noted on one must be known to
    // the other.
    std::unique_ptr<RenderCommandQueue> copyQueue = device()->createCommandQueue(RenderCommandListType::COPY);
    std::unique_ptr<RenderCommandQueue> directQueue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderCommandSemaphore> semaphore = device()->createCommandSemaphore();
    std::unique_ptr<RenderCommandFence> fence = device()->createCommandFence();
    ASSERT_TRUE(copyQueue && directQueue && semaphore && fence);
    RenderCommandSemaphore *semaphores[] = {semaphore.get()};
    const VkSemaphore semaphoreVk = static_cast<VulkanCommandSemaphore *>(semaphore.get())->vk;

    SubmitShim shim;
    // VK_ERROR_OUT_OF_HOST_MEMORY is -1, printed as 0xFFFFFFFF.
    g_submit.answer = VK_ERROR_OUT_OF_HOST_MEMORY;
    testing::internal::CaptureStderr();
    copyQueue->executeCommandLists(nullptr, 0, nullptr, 0, semaphores, 1, nullptr);
    g_submit.answer = VK_SUCCESS;
    // Turns a possible hang into a failure: if the wait were passed on, the shim would answer
    // device lost, and the checks on the waits and messages below would fail.
    g_submit.refuseWaits = true;
    directQueue->executeCommandLists(nullptr, 0, semaphores, 1, nullptr, 0, fence.get());
    // Switched off again because the rounds at the end wait on the semaphore legitimately.
    g_submit.refuseWaits = false;
    directQueue->waitForCommandFence(fence.get());
    const std::string messages = testing::internal::GetCapturedStderr();
    // The record holds the latest submission, here the graphics one.
    EXPECT_TRUE(g_submit.waits.empty());
    EXPECT_EQ(messages,
        "vkQueueSubmit failed with error code 0xFFFFFFFF.\n"
        "executeCommandLists: the submission that was to signal a semaphore this one waits on was refused; "
        "that wait is left out.\n");

    // Once a submission signals it again, the semaphore is waited on as usual.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        copyQueue->executeCommandLists(nullptr, 0, nullptr, 0, semaphores, 1, nullptr);
        directQueue->executeCommandLists(nullptr, 0, semaphores, 1, nullptr, 0, fence.get());
        EXPECT_EQ(g_submit.waits, (std::vector<VkSemaphore>{semaphoreVk}));
        // Finishing the round here means the semaphore has been consumed and the fence reset
        // before both are used again.
        directQueue->waitForCommandFence(fence.get());
    }
}

TEST_F(VulkanQueueTest, CommandQueuesShareTheFamilysQueuesAndDetachOnDestruction) {
    const uint32_t family = device()->queueFamilyIndices[0];
    // A reference to the device's own records, so the checks after queues.clear() see the users
    // leave.
    std::vector<VulkanQueue> &records = device()->queueFamilies[family];
    ASSERT_FALSE(records.empty());
    std::vector<std::unique_ptr<RenderCommandQueue>> queues;
    // One queue more than there are records forces sharing: with four records the fifth queue gets
    // index 4 % 4 = 0, with a single record both queues get 0.
    for (size_t i = 0; i < records.size() + 1; i++) {
        queues.push_back(device()->createCommandQueue(RenderCommandListType::DIRECT));
        ASSERT_NE(queues.back(), nullptr);
    }
    size_t users = 0;
    for (const VulkanQueue &record : records) {
        users += record.users.size();
        // Vulkan requires submissions to one VkQueue to be synchronised by the caller, so command
        // queues sharing a record need a common mutex.
        EXPECT_NE(record.mutex, nullptr);
    }
    // Holds only while no other command queue is registered with this family; each one made here
    // must appear exactly once over all records.
    EXPECT_EQ(users, queues.size());
    auto *last = static_cast<VulkanCommandQueue *>(queues.back().get());
    EXPECT_EQ(last->queueIndex, 0u) << "one queue more than the family has wraps to the first";
    EXPECT_EQ(last->familyIndex, family);
    // Destroys the command queues while the device lives on; an entry left behind in users would
    // refer to a destroyed queue.
    queues.clear();
    for (const VulkanQueue &record : records) {
        EXPECT_TRUE(record.users.empty());
    }
}

} // namespace
} // namespace Vesmer
