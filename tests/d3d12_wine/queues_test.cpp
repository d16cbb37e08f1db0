#include "d3d12_test_kit.h"

#include <chrono>
#include <thread>

namespace Vesmer {
namespace {

using D3D12Test::device;
using D3D12Test::StderrCapture;

D3D12CommandQueue &asD3D12(RenderCommandQueue &queue) {
    return static_cast<D3D12CommandQueue &>(queue);
}

uint64_t completed(RenderCommandFence &fence) {
    return static_cast<D3D12CommandFence &>(fence).d3d->GetCompletedValue();
}

uint64_t completed(RenderCommandSemaphore &semaphore) {
    return static_cast<D3D12CommandSemaphore &>(semaphore).d3d->GetCompletedValue();
}

TEST(D3D12Queues, EachListTypeHasItsNativeQueue) {
    ASSERT_NE(device(), nullptr);
    const std::pair<RenderCommandListType, D3D12_COMMAND_LIST_TYPE> rows[] = {
        {RenderCommandListType::DIRECT, D3D12_COMMAND_LIST_TYPE_DIRECT},
        {RenderCommandListType::COMPUTE, D3D12_COMMAND_LIST_TYPE_COMPUTE},
        {RenderCommandListType::COPY, D3D12_COMMAND_LIST_TYPE_COPY},
    };
    for (const auto &[type, nativeType] : rows) {
        SCOPED_TRACE(uint32_t(type));
        std::unique_ptr<RenderCommandQueue> queue = device()->createCommandQueue(type);
        ASSERT_NE(queue, nullptr);
        const D3D12_COMMAND_QUEUE_DESC desc = d3d12QueueDesc(asD3D12(*queue).d3d.get());
        EXPECT_EQ(desc.Type, nativeType);
        EXPECT_EQ(desc.Priority, D3D12_COMMAND_QUEUE_PRIORITY_NORMAL);
        EXPECT_EQ(asD3D12(*queue).type, type);
    }
    for (RenderCommandListType type : {RenderCommandListType::UNKNOWN, RenderCommandListType(4)}) {
        SCOPED_TRACE(uint32_t(type));
        StderrCapture capture;
        EXPECT_EQ(device()->createCommandQueue(type), nullptr);
        EXPECT_EQ(capture.take(), "createCommandQueue refused list type " + std::to_string(uint32_t(type)) +
                ": only direct, compute and copy queues exist.\n");
    }
}

TEST(D3D12Queues, FencesSignalOneThenTwo) {
    ASSERT_NE(device(), nullptr);
    std::unique_ptr<RenderCommandQueue> queue = device()->createCommandQueue(RenderCommandListType::COPY);
    std::unique_ptr<RenderCommandFence> fence = device()->createCommandFence();
    ASSERT_NE(queue, nullptr);
    ASSERT_NE(fence, nullptr);
    EXPECT_EQ(completed(*fence), 0u);
    StderrCapture capture;
    for (uint64_t value : {1, 2}) {
        queue->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, fence.get());
        queue->waitForCommandFence(fence.get());
        EXPECT_EQ(completed(*fence), value);
    }
    EXPECT_EQ(capture.take(), "");
}

TEST(D3D12Queues, WaitsWithNothingSubmittedReturnWithOneLine) {
    ASSERT_NE(device(), nullptr);
    std::unique_ptr<RenderCommandQueue> queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderCommandFence> fence = device()->createCommandFence();
    ASSERT_NE(queue, nullptr);
    ASSERT_NE(fence, nullptr);
    const std::string line =
        "waitForCommandFence returned at once: no submission signals the fence since the last wait.\n";
    {
        StderrCapture capture;
        queue->waitForCommandFence(fence.get()); // nothing submitted yet
        EXPECT_EQ(capture.take(), line);
    }
    queue->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, fence.get());
    queue->waitForCommandFence(fence.get());
    StderrCapture capture;
    queue->waitForCommandFence(fence.get()); // that submission was waited for already
    EXPECT_EQ(capture.take(), line);
}

TEST(D3D12Queues, SemaphoreHoldsQueueBUntilQueueAHasSignalledTwice) {
    ASSERT_NE(device(), nullptr);
    std::unique_ptr<RenderCommandQueue> queueA = device()->createCommandQueue(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderCommandQueue> queueB = device()->createCommandQueue(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderCommandSemaphore> semaphore = device()->createCommandSemaphore();
    std::unique_ptr<RenderCommandFence> fence = device()->createCommandFence();
    ASSERT_TRUE(queueA && queueB && semaphore && fence);

    // Queue A waits on a fence of the test's own before it signals anything.
    D3D12Ref<ID3D12Fence> gate;
    ASSERT_TRUE(SUCCEEDED(device()->d3d->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(gate.put()))));
    ASSERT_TRUE(SUCCEEDED(asD3D12(*queueA).d3d->Wait(gate.get(), 1)));

    RenderCommandSemaphore *signal[] = {semaphore.get()};
    queueA->executeCommandLists(nullptr, 0, nullptr, 0, signal, 1, nullptr);
    queueA->executeCommandLists(nullptr, 0, nullptr, 0, signal, 1, nullptr);
    EXPECT_EQ(static_cast<D3D12CommandSemaphore &>(*semaphore).semaphoreValue, 2u);
    // B has no lists: it only waits for both of A's signals, then signals the fence.
    queueB->executeCommandLists(nullptr, 0, signal, 1, nullptr, 0, fence.get());

    // A cannot move before the gate opens, so neither can B, however long this takes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(completed(*semaphore), 0u);
    EXPECT_EQ(completed(*fence), 0u);

    ASSERT_TRUE(SUCCEEDED(gate->Signal(1)));
    queueB->waitForCommandFence(fence.get());
    EXPECT_EQ(completed(*fence), 1u);
    // The platform may report a fence's progress a little after a queue that waited on it
    // moved on; the bound only keeps a broken run from hanging.
    HANDLE reached = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(reached, nullptr);
    ASSERT_TRUE(SUCCEEDED(static_cast<D3D12CommandSemaphore &>(*semaphore).d3d->SetEventOnCompletion(2, reached)));
    EXPECT_EQ(WaitForSingleObject(reached, 30000), WAIT_OBJECT_0);
    CloseHandle(reached);
    EXPECT_EQ(completed(*semaphore), 2u);
}

} // namespace
} // namespace Vesmer
