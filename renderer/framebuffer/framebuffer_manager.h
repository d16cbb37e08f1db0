#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace Vesmer {

// The console framebuffers known by their RDRAM address.
struct Framebuffer {
    uint32_t address = 0;
    uint32_t siz = 0;    // pixel size code
    uint32_t width = 0;  // in console pixels
    uint32_t height = 0;
};

// Framebuffers by RDRAM address. The GPU-side operations come with the frame
// renderer; the shared queue state only creates, resets and destroys it.
class FramebufferManager {
public:
    Framebuffer* find(uint32_t address);
    // Finds or creates the framebuffer and updates its format and size.
    Framebuffer& get(uint32_t address, uint32_t siz, uint32_t width, uint32_t height);
    // Drops every framebuffer.
    void reset();
    size_t framebufferCount() const { return m_framebuffers.size(); }

private:
    std::unordered_map<uint32_t, std::unique_ptr<Framebuffer>> m_framebuffers;
};

} // namespace Vesmer
