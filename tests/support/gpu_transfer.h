// Test kit: moving data to and from a real device: one-shot submissions, CPU-filled buffers,
// textures uploaded from CPU memory and read back into it. Failures are test failures.
#pragma once

#include "rhi/render_interface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Vesmer {

// Records through `record` into a fresh list of `queue`, submits it and waits for it.
template <typename Record>
void submitAndWait(RenderDevice *device, RenderCommandQueue *queue, Record record) {
    std::unique_ptr<RenderCommandList> list = queue->createCommandList(RenderCommandListType::DIRECT);
    std::unique_ptr<RenderCommandFence> fence = device->createCommandFence();
    ASSERT_TRUE(list && fence);
    list->begin();
    record(list.get());
    list->end();
    RenderCommandList *lists[] = {list.get()};
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    queue->waitForCommandFence(fence.get());
}

// A CPU-visible buffer holding `size` bytes of `data` (zeros when none), usable as `flags` say.
std::unique_ptr<RenderBuffer> uploadBuffer(RenderDevice *device, const void *data, size_t size,
    RenderBufferFlags flags);

// A texture of `desc` whose level 0 holds `texels` (rows of width texels, tightly packed), left
// in `layout`.
std::unique_ptr<RenderTexture> uploadTexture(RenderDevice *device, RenderCommandQueue *queue,
    const RenderTextureDesc &desc, const void *texels, RenderTextureLayout layout = RenderTextureLayout::SHADER_READ);

// One level of a single-sample texture, tightly packed rows (rows of 4x4 blocks for
// block-compressed formats).
std::vector<uint8_t> readTextureBytes(RenderDevice *device, RenderCommandQueue *queue, RenderTexture *source,
    uint32_t mipLevel = 0);

// Bytes of a READBACK buffer.
std::vector<uint8_t> readBuffer(RenderBuffer *buffer);

} // namespace Vesmer
