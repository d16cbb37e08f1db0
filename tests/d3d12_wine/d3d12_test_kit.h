// What the D3D12 tests under Wine share: one interface and device for the whole program run
// (CTest runs one suite per run, so each suite makes one device), one-shot submissions,
// buffer contents, and capture of standard error.
#pragma once

#include "d3d12/d3d12_backend.h"

#include <gtest/gtest.h>

#include <functional>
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

// Records the barrier and copy that bring a 2D texture's 4-byte texels into `readback`, each row
// padded to a multiple of 256 bytes (readbackPitch).
void recordReadback(RenderCommandList &list, RenderTexture &texture, RenderBuffer &readback);

// A texel as RGBA bytes, for comparisons with expected colours.
struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba &other) const = default;
};
std::ostream &operator<<(std::ostream &out, const Rgba &color);
Rgba rgba(RenderColor color);

uint32_t readbackPitch(uint32_t width);
// The texels recordReadback left in `readback`, row after row.
std::vector<Rgba> readTexels(RenderBuffer &readback, uint32_t width, uint32_t height);
// Compares texels with the colours `want` gives per position; names the first few that differ.
testing::AssertionResult texelsMatch(const std::vector<Rgba> &texels, uint32_t width,
    const std::function<Rgba(uint32_t x, uint32_t y)> &want);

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
