// A checked, scoped map of a buffer: the usual way for renderer code to write an upload buffer
// or read a readback buffer. Mapping can fail (the backend then prints why and answers none),
// so callers test the mapping before touching its bytes.
#pragma once

#include "rhi/render_fwd.h"

#include <cstdint>

namespace Vesmer {

class RenderBufferMapping {
public:
    // Maps subresource 0 of `buffer`; an empty mapping when the buffer is none or the map
    // failed.
    explicit RenderBufferMapping(RenderBuffer *buffer);
    ~RenderBufferMapping();

    RenderBufferMapping(const RenderBufferMapping &) = delete;
    RenderBufferMapping &operator=(const RenderBufferMapping &) = delete;

    explicit operator bool() const { return m_data != nullptr; }
    uint8_t *data() const { return m_data; }

    // Unmaps now instead of at destruction.
    void release();

private:
    RenderBuffer *m_buffer = nullptr;
    uint8_t *m_data = nullptr;
};

} // namespace Vesmer
