/*
 * Moves bytes between CPU memory and GPU resources through host-visible staging buffers. An upload
 * fills a mapped buffer and then records a copy into the texture; a read-back records the copy the
 * other way and maps the buffer afterwards. Both go through submitAndWait, which blocks on a
 * fence, so the local staging buffers outlive the GPU's use of them and the bytes are ready to
 * read when it returns.
 */
#include "support/gpu_transfer.h"

#include <algorithm>
#include <cstring>

namespace Vesmer {

// Problems are recorded with ADD_FAILURE, which lets the test go on, because the fatal assertions
// cannot be used in a function that returns a value. Callers may get null, or an unfilled buffer
// when mapping fails.
std::unique_ptr<RenderBuffer> uploadBuffer(RenderDevice *device, const void *data, size_t size,
    RenderBufferFlags flags) {
    std::unique_ptr<RenderBuffer> made = device->createBuffer(RenderBufferDesc::UploadBuffer(size, flags));
    if (made == nullptr) {
        ADD_FAILURE() << "no buffer";
        return nullptr;
    }
    void *mapped = made->map();
    if (mapped == nullptr) {
        ADD_FAILURE() << "the buffer cannot be mapped";
        return made;
    }
    if (data != nullptr) {
        memcpy(mapped, data, size);
    } else {
        memset(mapped, 0, size);
    }
    made->unmap();
    return made;
}

std::unique_ptr<RenderTexture> uploadTexture(RenderDevice *device, RenderCommandQueue *queue,
    const RenderTextureDesc &desc, const void *texels, RenderTextureLayout layout) {
    std::unique_ptr<RenderTexture> made = device->createTexture(desc);
    if (made == nullptr) {
        ADD_FAILURE() << "no texture";
        return nullptr;
    }
    const uint32_t texelSize = RenderFormatSize(desc.format);
    // Counts level 0 of one layer in whole texels, so the format must not be block-compressed. The
    // cast comes first so that the product is computed in size_t.
    const size_t size = size_t(desc.width) * desc.height * texelSize;
    std::unique_ptr<RenderBuffer> upload = uploadBuffer(device, texels, size, RenderBufferFlag::NONE);
    submitAndWait(device, queue, [&](RenderCommandList *list) {
        const RenderBufferBarrier read = {upload.get(), RenderBufferAccess::READ};
        const RenderTextureBarrier toCopy = {made.get(), RenderTextureLayout::COPY_DEST};
        // The texture must be in COPY_DEST before the copy is recorded, and the buffer readable at
        // the copy stage.
        list->barriers(RenderBarrierStage::COPY, &read, 1, &toCopy, 1);
        list->copyTextureRegion(RenderTextureCopyLocation::Subresource(made.get()),
            RenderTextureCopyLocation::PlacedFootprint(upload.get(), desc.format, desc.width, desc.height, 1,
                desc.width));
        // Moves the texture on to the caller's layout for both graphics and compute work, so
        // either kind of shader can use it next.
        const RenderTextureBarrier toUse = {made.get(), layout};
        list->barriers(RenderBarrierStage::GRAPHICS_AND_COMPUTE, nullptr, 0, &toUse, 1);
    });
    return made;
}

// Leaves the source in COPY_SOURCE layout; a caller that goes on using the texture must transition
// it again.
std::vector<uint8_t> readTextureBytes(RenderDevice *device, RenderCommandQueue *queue, RenderTexture *source,
    uint32_t mipLevel) {
    const RenderTextureDesc &desc = source->getDesc();
    // Small levels stop at one texel: a width of 5 at level 3 shifts to 0 and is raised to 1.
    const uint32_t width = std::max<uint32_t>(1, desc.width >> mipLevel);
    const uint32_t height = std::max<uint32_t>(1, desc.height >> mipLevel);
    // Partial blocks count as a full row: height 10 gives (10 + 3) / 4 = 3 rows.
    const uint32_t rows = RenderFormatIsBlockCompressed(desc.format) ? (height + 3) / 4 : height;
    const size_t size = size_t(RenderFormatRowBytes(desc.format, width)) * rows;
    std::unique_ptr<RenderBuffer> readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(size));
    if (readback == nullptr) {
        ADD_FAILURE() << "no read-back buffer";
        return {};
    }
    submitAndWait(device, queue, [&](RenderCommandList *list) {
        const RenderBufferBarrier write = {readback.get(), RenderBufferAccess::WRITE};
        const RenderTextureBarrier toCopy = {source, RenderTextureLayout::COPY_SOURCE};
        list->barriers(RenderBarrierStage::COPY, &write, 1, &toCopy, 1);
        list->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), desc.format, width,
                                    height, 1, width),
            RenderTextureCopyLocation::Subresource(source, mipLevel));
        // Makes the copy's writes available for reading before the buffer is mapped.
        const RenderBufferBarrier read = {readback.get(), RenderBufferAccess::READ};
        list->barriers(RenderBarrierStage::COPY, &read, 1, nullptr, 0);
    });
    return readBuffer(readback.get());
}

// The GPU must have finished writing before this is called, as nothing here waits. The result has
// the buffer's full size and starts zeroed, so it holds zeros if mapping yields null.
std::vector<uint8_t> readBuffer(RenderBuffer *buffer) {
    std::vector<uint8_t> bytes(buffer->getDesc().size);
    void *data = buffer->map();
    if (data != nullptr) {
        memcpy(bytes.data(), data, bytes.size());
        buffer->unmap();
    }
    return bytes;
}

} // namespace Vesmer
