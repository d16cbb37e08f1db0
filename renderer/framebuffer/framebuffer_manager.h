#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "framebuffer/framebuffer.h"
#include "framebuffer/framebuffer_operation.h"
#include "framebuffer/framebuffer_storage.h"
#include "framebuffer/render_target.h"

namespace Vesmer {

class RDRAMView;
class RenderTargetManager;
class ShaderLibrary;
class TextureCache;

// Framebuffers by RDRAM start address: where the game draws, which images overlap, which was
// drawn last, and which ones the CPU wrote behind the GPU's back. One manager lives with the
// display-list state and one with the queues; each is used by one thread at a time.
class FramebufferManager {
public:
    Framebuffer* find(uint32_t address);
    // Finds or creates the framebuffer and updates its format and size. While neither width nor
    // pixel size changes, the height is the largest asked for since the frame began; a change
    // takes the height asked for and forgets the rows loaded into the target.
    Framebuffer& get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height);
    // Of the framebuffers overlapping [start, end), the most recently drawn; on a tie the one
    // visited last. Null when none overlaps.
    Framebuffer* findMostRecentOverlapping(uint32_t start, uint32_t end);
    // Marks every other framebuffer overlapping [start, end) as overwritten.
    void markOverlapped(const Framebuffer& framebuffer, uint32_t start, uint32_t end);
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
    // A new frame of the display-list state: the RAM images of the last one are free again.
    void startFrame();
    uint64_t frameIndex() const { return m_frameIndex; }
    FramebufferStoragePool& storagePool() { return m_storagePool; }

    // CPU writes are found by hashing the bytes the GPU drew. updateRAMHashes stores the hash of
    // every framebuffer drawn this frame; findRAMChanges lists those whose bytes hash otherwise
    // (storing the new hash when asked). Never-drawn records hash zero bytes, which differs from
    // the stored 0, so they are listed once. Records outside the view are not read.
    void updateRAMHashes(const RDRAMView& rdram);
    void findRAMChanges(const RDRAMView& rdram, std::vector<Framebuffer*>& changed, bool storeHashes);
    // Copies the drawn bytes of every record into the snapshots under the pair index.
    void snapshotFramebuffers(RDRAMSnapshots& snapshots, uint32_t pairIndex, const RDRAMView& rdram);
    // Uploads the RAM image of each framebuffer into pooled storage and queues the drawing of its
    // changed pixels. With discarding allowed, a framebuffer whose CPU-changed bytes reach a
    // quarter of what the GPU drew is listed for discarding instead.
    void uploadRAM(RenderWorker* worker, const std::vector<Framebuffer*>& framebuffers, FramebufferStoragePool& pool,
                   const RDRAMView& rdram, bool discardAllowed, std::vector<FramebufferOperation>& operations,
                   std::vector<uint32_t>& discards, const ShaderLibrary* library);
    // Draws a queued RAM image into the target the framebuffer was last drawn into; nothing for
    // a framebuffer that is gone or never drawn, or storage the pool does not know.
    void writeChanges(RenderWorker* worker, FramebufferStoragePool* storagePool,
                      const FramebufferOperation::WriteChanges& operation, RenderTargetManager& targetManager,
                      const ShaderLibrary* library);
    // Prepares and records a list of operations, rewinding the descriptor-set cursor first.
    void performOperations(RenderWorker* worker, FramebufferStoragePool* storagePool, const RDRAMSnapshots* snapshots,
                           const ShaderLibrary* library, TextureCache* textureCache,
                           const std::vector<FramebufferOperation>& operations, RenderTargetManager& targetManager,
                           RenderTargetScale resolutionScale, uint32_t pairIndex, uint64_t textureCacheFrame,
                           std::unordered_set<RenderTarget*>& resizedTargets);

    // The steps queued around a framebuffer pair's draws, prepared (targets sized) before the
    // frame's recording and recorded into the worker's open list in list order. RAM writes are
    // recorded; tile copies and reinterpretations are neither prepared nor recorded yet.
    void prepareOperations(RenderWorker* worker, const std::vector<FramebufferOperation>& operations,
                           RenderTargetScale resolutionScale, RenderTargetManager& targetManager,
                           std::unordered_set<RenderTarget*>& resizedTargets);
    void recordOperations(RenderWorker* worker, FramebufferStoragePool* storagePool,
                          const RDRAMSnapshots* snapshots, const ShaderLibrary* library,
                          TextureCache* textureCache, const std::vector<FramebufferOperation>& operations,
                          RenderTargetManager& targetManager, uint32_t pairIndex, uint64_t textureCacheFrame);

    // The hash of the bytes the GPU drew of the framebuffer; readable false (and 0) when they
    // lie outside the view.
    uint64_t hashOf(const Framebuffer& framebuffer, const RDRAMView& rdram, bool& readable) const;

private:

    // Ordered by address, so that visits (ties, snapshots) do not depend on hashing.
    std::map<uint32_t, std::unique_ptr<Framebuffer>> m_framebuffers;
    FramebufferStoragePool m_storagePool;
    uint64_t m_frameIndex = 0;
    uint64_t m_modificationCounter = 0;
    uint32_t m_descriptorSetCursor = 0;
};

} // namespace Vesmer
