// What the D3D12 tests under Wine share: one interface and device for the whole program run
// (CTest runs one suite per run, so each suite makes one device), one-shot submissions,
// buffer contents, and capture of standard error.
#pragma once

#include "d3d12/d3d12_backend.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace Vesmer::D3D12Test {

// The shared device, made on first use; none (with the reason printed) when Wine offers no
// D3D12 device. Tests start with ASSERT_NE(device(), nullptr).
D3D12Interface *renderInterface();
D3D12Device *device();

// Records through `record` into a fresh direct list of `queue`, submits it and waits for it.
template <typename Record>
void submitAndWait(RenderDevice &device, RenderCommandQueue &queue, Record record) {
    std::unique_ptr<RenderCommandList> list = queue.createCommandList(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderCommandFence> fence = device.createCommandFence();
    ASSERT_TRUE(list && fence);
    list->begin();
    record(*list);
    list->end();
    RenderCommandList *lists[] = {list.get()};
    queue.executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    queue.waitForCommandFence(fence.get());
}

// Bytes of a mappable buffer.
std::vector<uint8_t> readBuffer(RenderBuffer &buffer);
// Writes `bytes` at the start of a mappable buffer.
void writeBuffer(RenderBuffer &buffer, const void *bytes, size_t size);

// A texel as RGBA bytes, for comparisons with expected colours.
struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba &other) const = default;
};
std::ostream &operator<<(std::ostream &out, const Rgba &color);
Rgba rgba(RenderColor color);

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
