/*
 * Keeps a buffer mapped until release or destruction, whichever comes first.
 */
#include "rhi/render_buffer_mapping.h"

#include "rhi/render_interface.h"

namespace Vesmer {

RenderBufferMapping::RenderBufferMapping(RenderBuffer *buffer) {
    if (buffer == nullptr) {
        return;
    }
    m_data = static_cast<uint8_t *>(buffer->map());
    // m_buffer stays null after a failed map, so release never unmaps one.
    if (m_data != nullptr) {
        m_buffer = buffer;
    }
}

RenderBufferMapping::~RenderBufferMapping() {
    release();
}

void RenderBufferMapping::release() {
    if (m_buffer != nullptr) {
        m_buffer->unmap();
    }
    m_buffer = nullptr;
    m_data = nullptr;
}

} // namespace Vesmer
