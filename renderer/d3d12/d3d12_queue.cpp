/*
 * Submits recorded command lists to a native queue and lets the GPU and the CPU wait for the
 * results. One call to executeCommandLists queues its work in a fixed order: semaphore waits, the
 * lists, semaphore signals, then the fence. Semaphores and fences both rest on a native fence with
 * a rising value; a semaphore is waited for by a queue, while a command fence also owns an event
 * on which waitForCommandFence blocks the calling thread. Constructors report a failed native call
 * and leave the native pointer empty.
 */
#include "d3d12/d3d12_backend.h"

#include "d3d12/portable/d3d12_encodings.h"

#include <cstdio>

namespace Vesmer {

D3D12CommandQueue::D3D12CommandQueue(D3D12Device *device, RenderCommandListType type) : device(device), type(type) {
    uint32_t listType = 0;
    if (!d3d12CommandListType(type, listType)) {
        fprintf(stderr, "createCommandQueue refused list type %u: only direct, compute and copy queues exist.\n",
            static_cast<uint32_t>(type));
        return;
    }
    D3D12_COMMAND_QUEUE_DESC desc = {};
    desc.Type = static_cast<D3D12_COMMAND_LIST_TYPE>(listType);
    desc.Priority = D3D12_COMMAND_QUEUE_PRIORITY_NORMAL;
    desc.Flags = D3D12_COMMAND_QUEUE_FLAG_NONE;
    desc.NodeMask = 0;
    const HRESULT result = device->d3d->CreateCommandQueue(&desc, IID_PPV_ARGS(d3d.put()));
    if (FAILED(result)) {
        d3d12ReportFailure("CreateCommandQueue", result);
    }
}

std::unique_ptr<RenderCommandList> D3D12CommandQueue::createCommandList(RenderCommandListType type) {
    return renderKeepValid(std::make_unique<D3D12CommandList>(this, type));
}

void D3D12CommandQueue::executeCommandLists(RenderCommandList **commandLists, uint32_t commandListCount,
    RenderCommandSemaphore **waitSemaphores, uint32_t waitSemaphoreCount, RenderCommandSemaphore **signalSemaphores,
    uint32_t signalSemaphoreCount, RenderCommandFence *signalFence) {
    // Each wait covers every signal issued so far: the latest value.
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        // The wait is queued on the GPU timeline and the calling thread goes on at once. It has to
        // come before ExecuteCommandLists, since a queue runs its operations in the order they
        // were given.
        auto *semaphore = static_cast<D3D12CommandSemaphore *>(waitSemaphores[i]);
        const HRESULT result = d3d->Wait(semaphore->d3d.get(), semaphore->semaphoreValue);
        if (FAILED(result)) {
            d3d12ReportFailure("Wait", result);
        }
    }

    // Gathered in a list of the thread's own, so submitting allocates nothing once it has grown.
    thread_local std::vector<ID3D12CommandList *> nativeLists;
    // Drops the pointers left by this thread's previous submission but keeps the capacity.
    nativeLists.clear();
    for (uint32_t i = 0; commandLists != nullptr && i < commandListCount; i++) {
        const auto *list = static_cast<const D3D12CommandList *>(commandLists[i]);
        if (list == nullptr) {
            continue;
        }
        // The platform drops the device when it is given a list still recording.
        if (list->open) {
            fputs("executeCommandLists left out a command list that is still recording.\n", stderr);
            continue;
        }
        nativeLists.push_back(list->d3d.get());
    }
    // With no list left to run, the waits and signals still happen, so a call without lists can
    // serve purely to synchronise.
    if (!nativeLists.empty()) {
        d3d->ExecuteCommandLists(static_cast<UINT>(nativeLists.size()), nativeLists.data());
    }

    for (uint32_t i = 0; i < signalSemaphoreCount; i++) {
        auto *semaphore = static_cast<D3D12CommandSemaphore *>(signalSemaphores[i]);
        // Raised before signalling so that each signal has a value of its own: a semaphore at 4 is
        // signalled with 5, and a later wait then asks for 5.
        semaphore->semaphoreValue++;
        const HRESULT result = d3d->Signal(semaphore->d3d.get(), semaphore->semaphoreValue);
        if (FAILED(result)) {
            d3d12ReportFailure("Signal", result);
        }
    }

    if (signalFence != nullptr) {
        auto *fence = static_cast<D3D12CommandFence *>(signalFence);
        const uint64_t value = fence->values.take();
        HRESULT result = d3d->Signal(fence->d3d.get(), value);
        if (FAILED(result)) {
            d3d12ReportFailure("Signal", result);
            return;
        }
        result = fence->d3d->SetEventOnCompletion(value, fence->fenceEvent);
        if (FAILED(result)) {
            d3d12ReportFailure("SetEventOnCompletion", result);
            return;
        }
        // Armed only after both the signal and the event registration succeeded. After either
        // early return above, the value is not armed for waitForCommandFence.
        fence->values.arm(value);
    }
}

void D3D12CommandQueue::waitForCommandFence(RenderCommandFence *fence) {
    auto *d3dFence = static_cast<D3D12CommandFence *>(fence);
    uint64_t value = 0;
    if (d3dFence == nullptr || !d3dFence->values.takeWait(value)) {
        fputs("waitForCommandFence returned at once: no submission signals the fence since the last wait.\n",
            stderr);
        return;
    }
    // The event may still be set by an earlier value whose wait was skipped: wait until the
    // fence itself has reached this one. A removed device reports every value as reached.
    while (d3dFence->d3d->GetCompletedValue() < value) {
        if (WaitForSingleObject(d3dFence->fenceEvent, INFINITE) != WAIT_OBJECT_0) {
            d3d12ReportFailure("WaitForSingleObject", HRESULT_FROM_WIN32(GetLastError()));
            return;
        }
    }
}

D3D12CommandFence::D3D12CommandFence(D3D12Device *device) : device(device) {
    HRESULT result = device->d3d->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(d3d.put()));
    if (FAILED(result)) {
        d3d12ReportFailure("CreateFence", result);
        return;
    }
    // The first FALSE makes the event reset itself whenever a wait succeeds, which the loop in
    // waitForCommandFence relies on; the second creates it unset.
    fenceEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (fenceEvent == nullptr) {
        d3d12ReportFailure("CreateEvent", HRESULT_FROM_WIN32(GetLastError()));
    }
}

D3D12CommandFence::~D3D12CommandFence() {
    if (fenceEvent != nullptr) {
        CloseHandle(fenceEvent);
    }
}

D3D12CommandSemaphore::D3D12CommandSemaphore(D3D12Device *device) : device(device) {
    const HRESULT result = device->d3d->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(d3d.put()));
    if (FAILED(result)) {
        d3d12ReportFailure("CreateFence", result);
    }
}

} // namespace Vesmer
