// Shared pieces of the texture fuzz targets: a recording device to upload to, and the check that
// every copy recorded from an upload buffer reads inside it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "support/recording_render_interface.h"

namespace fuzz {

// One device and copy list for the whole process; each input starts a fresh recording.
class RecordingUpload {
public:
    RecordingUpload() {
        m_device = m_interface.createDevice();
        m_queue = m_device->createCommandQueue(Vesmer::RenderCommandListType::COPY);
        m_list = m_queue->createCommandList(Vesmer::RenderCommandListType::COPY);
    }

    Vesmer::RenderDevice *device() const { return m_device.get(); }
    Vesmer::RenderCommandList *begin() {
        m_interface.log().clear();
        m_list->begin();
        return m_list.get();
    }
    void end() { m_list->end(); }
    const std::vector<Vesmer::RecordedTextureCopy> &copies() const {
        return static_cast<const Vesmer::RecordingCommandList &>(*m_list).textureCopies();
    }
    size_t commandCount() const { return static_cast<const Vesmer::RecordingCommandList &>(*m_list).commands().size(); }

private:
    Vesmer::RecordingRenderInterface m_interface;
    std::unique_ptr<Vesmer::RenderDevice> m_device;
    std::unique_ptr<Vesmer::RenderCommandQueue> m_queue;
    std::unique_ptr<Vesmer::RenderCommandList> m_list;
};

// Whether every copy reads only bytes of `buffer` and writes a level the texture has, with a
// row length that covers the copied width.
inline bool copiesInside(const std::vector<Vesmer::RecordedTextureCopy> &copies, const Vesmer::RenderBuffer *buffer) {
    using namespace Vesmer;
    for (const RecordedTextureCopy &copy : copies) {
        const RenderTextureCopyFootprint &footprint = copy.source.placedFootprint;
        const RenderTextureDesc &desc = copy.destination.texture->getDesc();
        if (copy.source.buffer != buffer || copy.destination.subresourceIndex >= desc.mipLevels ||
            footprint.width != std::max<uint32_t>(1, desc.width >> copy.destination.subresourceIndex) ||
            footprint.height != std::max<uint32_t>(1, desc.height >> copy.destination.subresourceIndex) ||
            footprint.rowWidth < footprint.width || footprint.depth != 1) {
            return false;
        }
        const uint64_t rows = RenderFormatIsBlockCompressed(footprint.format) ? (footprint.height + 3) / 4 : footprint.height;
        const uint64_t end = footprint.offset + (rows - 1) * uint64_t(RenderFormatRowBytes(footprint.format, footprint.rowWidth)) +
            RenderFormatRowBytes(footprint.format, footprint.width);
        if (end > buffer->getDesc().size) {
            return false;
        }
    }
    return true;
}

}  // namespace fuzz
