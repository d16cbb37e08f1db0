#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "framebuffer/framebuffer.h"
#include "framebuffer/framebuffer_operation.h"
#include "framebuffer/render_target.h"

namespace Vesmer {

class FramebufferStoragePool;
class RDRAMSnapshots;
class RenderTargetManager;
class ShaderLibrary;
class TextureCache;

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

    // A new frame: every record's frameMaxHeight and dither counts go to 0.
    void resetFrameState();
    // The number a framebuffer drawn now takes as its modificationIndex: 1, 2, 3...
    uint64_t nextModificationIndex() { return ++m_modificationCounter; }
    // Drops the record of each address; addresses without one are skipped.
    void destroyFramebuffers(const std::vector<uint32_t>& addresses);
    void resetDescriptorSetCursor() { m_descriptorSetCursor = 0; }

    // The steps queued around a framebuffer pair's draws, prepared (targets sized) before the
    // frame's recording and recorded into the worker's open list in list order. Least form: no
    // operation is prepared or recorded.
    void prepareOperations(RenderWorker* worker, const std::vector<FramebufferOperation>& operations,
                           RenderTargetScale resolutionScale, RenderTargetManager& targetManager,
                           std::unordered_set<RenderTarget*>& resizedTargets);
    void recordOperations(RenderWorker* worker, FramebufferStoragePool* storagePool,
                          const RDRAMSnapshots* snapshots, const ShaderLibrary* library,
                          TextureCache* textureCache, const std::vector<FramebufferOperation>& operations,
                          RenderTargetManager& targetManager, uint32_t pairIndex, uint64_t textureCacheFrame);

private:
    std::unordered_map<uint32_t, std::unique_ptr<Framebuffer>> m_framebuffers;
    uint64_t m_modificationCounter = 0;
    uint32_t m_descriptorSetCursor = 0;
};

} // namespace Vesmer
