#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "framebuffer/framebuffer.h"

namespace Vesmer {

// Framebuffers by RDRAM address. The tracking of draws and CPU writes comes with the frame
// renderer; the shared queue state only creates, resets and destroys it.
class FramebufferManager {
public:
    Framebuffer* find(uint32_t address);
    // Finds or creates the framebuffer and updates its format and size.
    Framebuffer& get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height);
    // Drops every framebuffer.
    void reset();
    size_t framebufferCount() const { return m_framebuffers.size(); }

private:
    std::unordered_map<uint32_t, std::unique_ptr<Framebuffer>> m_framebuffers;
};

} // namespace Vesmer
