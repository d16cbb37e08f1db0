#include "framebuffer/framebuffer_manager.h"

namespace Vesmer {

Framebuffer* FramebufferManager::find(uint32_t address) {
    const auto found = m_framebuffers.find(address);
    return found != m_framebuffers.end() ? found->second.get() : nullptr;
}

Framebuffer& FramebufferManager::get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) {
    std::unique_ptr<Framebuffer>& framebuffer = m_framebuffers[address];
    if (framebuffer == nullptr) {
        framebuffer = std::make_unique<Framebuffer>();
        framebuffer->addressStart = address;
    }
    framebuffer->siz = siz;
    framebuffer->width = width;
    framebuffer->height = height;
    const uint64_t end = framebuffer->rowAddress(height, width);
    framebuffer->addressEnd = end > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(end);
    return *framebuffer;
}

void FramebufferManager::reset() {
    m_framebuffers.clear();
}

void FramebufferManager::resetFrameState() {
    for (auto& [address, framebuffer] : m_framebuffers) {
        framebuffer->frameMaxHeight = 0;
        for (uint32_t& count : framebuffer->ditherCounts) {
            count = 0;
        }
    }
}

void FramebufferManager::destroyFramebuffers(const std::vector<uint32_t>& addresses) {
    for (const uint32_t address : addresses) {
        m_framebuffers.erase(address);
    }
}

void FramebufferManager::prepareOperations(RenderWorker*, const std::vector<FramebufferOperation>&,
                                           RenderTargetScale, RenderTargetManager&,
                                           std::unordered_set<RenderTarget*>&) {}

void FramebufferManager::recordOperations(RenderWorker*, FramebufferStoragePool*, const RDRAMSnapshots*,
                                          const ShaderLibrary*, TextureCache*,
                                          const std::vector<FramebufferOperation>&, RenderTargetManager&, uint32_t,
                                          uint64_t) {}

} // namespace Vesmer
