// What the D3D12 tests under Wine share: one interface and device for the whole program run
// (CTest runs one suite per run, so each suite makes one device), native command lists for
// work the backend cannot record yet, and capture of standard error.
#pragma once

#include "d3d12/d3d12_backend.h"

#include <gtest/gtest.h>

#include <string>

namespace Vesmer::D3D12Test {

// The shared device, made on first use; none (with the reason printed) when Wine offers no
// D3D12 device. Tests start with ASSERT_NE(device(), nullptr).
D3D12Interface *renderInterface();
D3D12Device *device();

// A direct command list recorded with native calls, run on a queue of the backend and waited
// for through the backend's own fence.
class NativeCommands {
public:
    explicit NativeCommands(D3D12Device &device);

    bool isValid() const { return m_list.get() != nullptr; }
    ID3D12GraphicsCommandList *operator->() const { return m_list.get(); }

    void transition(ID3D12Resource *resource, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after);
    // Closes the list, executes it on `queue`, signals a fence with the queue and waits for it.
    void run(D3D12CommandQueue &queue);

private:
    D3D12Device &m_device;
    D3D12Ref<ID3D12CommandAllocator> m_allocator;
    D3D12Ref<ID3D12GraphicsCommandList> m_list;
};

// Standard error while it lives; take() ends the capture.
class StderrCapture {
public:
    StderrCapture() { testing::internal::CaptureStderr(); }
    ~StderrCapture() {
        if (!m_taken) {
            take();
        }
    }
    std::string take() {
        m_taken = true;
        return testing::internal::GetCapturedStderr();
    }

private:
    bool m_taken = false;
};

} // namespace Vesmer::D3D12Test
