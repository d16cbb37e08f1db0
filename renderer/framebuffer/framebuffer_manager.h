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
#include "framebuffer/tile_copy.h"

namespace Vesmer {

class RDRAMView;
class RenderTargetManager;
class ShaderLibrary;
class FbReinterpretDescriptorSet;
class TextureCache;

// Framebuffers by RDRAM start address: where the game draws, which images overlap, which was
// drawn last, and which ones the CPU wrote behind the GPU's back. One manager lives with the
// display-list state and one with the queues; each is used by one thread at a time.
class FramebufferManager {
public:
    FramebufferManager();
    ~FramebufferManager();
    FramebufferManager(const FramebufferManager&) = delete;
    FramebufferManager& operator=(const FramebufferManager&) = delete;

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

    // The steps queued around a framebuffer pair's draws, prepared (targets and tile-copy
    // textures sized) before the frame's recording and recorded into the worker's open list in
    // list order. RAM writes and the target work of tile copies are recorded at once; the copies
    // follow as one batch, then the reinterpretations as another, so that a reinterpretation may
    // read a copy made in the same list.
    void prepareOperations(RenderWorker* worker, const std::vector<FramebufferOperation>& operations,
                           RenderTargetScale resolutionScale, RenderTargetManager& targetManager,
                           std::unordered_set<RenderTarget*>& resizedTargets);
    void recordOperations(RenderWorker* worker, FramebufferStoragePool* storagePool,
                          const RDRAMSnapshots* snapshots, const ShaderLibrary* library,
                          TextureCache* textureCache, const std::vector<FramebufferOperation>& operations,
                          RenderTargetManager& targetManager, uint32_t pairIndex, uint64_t textureCacheFrame);

    // --- tile_copies.cpp: TMEM regions, ids and operations ------------------------------
    // The area of framebuffer F that a load of [start, end) covered, in F's pixels and rows. A
    // load above F is moved down by whole rows. `width` and `rows` are the load's when known (0:
    // to the end of the row, and the rows the bytes span). False when the load starts off a
    // pixel, outside F, covers nothing, or spans several rows without starting at one; always
    // for 4-bit and zero-width framebuffers.
    bool computeTileCopyRegion(const Framebuffer& framebuffer, uint32_t start, uint32_t end, uint32_t width,
                               uint32_t rows, TileCopyRegion& region) const;
    // An id for a copy of w x h console pixels: a copy not taken this frame whose texture has the
    // same 32-rounded size is taken again, else a new one (1 for the first).
    uint64_t acquireTileCopyId(uint32_t width, uint32_t height);
    // Records that `count` TMEM words from `word` were loaded from the framebuffer at `address`;
    // a split load (32-bit RGBA, mask 255) fills the same words in both halves. The regions
    // added are listed in `added` when given.
    void addTileCopyRegions(uint32_t address, uint32_t word, uint32_t count, uint32_t mask, bool split,
                            bool overlapsDrawnArea, std::vector<TMEMRegion*>* added);
    // A load overwrote `count` TMEM words from `word`: regions inside go, regions across lose
    // their copy and are cut. Mask 255 (a split load) treats both halves.
    void discardTileCopyRegions(uint32_t word, uint32_t count, uint32_t mask);
    // The copy that serves a tile reading TMEM word `word` with rows of `lineWidth` texels of
    // pixel size `siz` and format `fmt`; without one only the overlap flag is answered.
    TileCopyMatch findTileCopyRegion(uint32_t word, uint32_t lineWidth, uint8_t siz, uint8_t fmt) const;
    static FramebufferOperation makeTileCopyOperation(uint64_t id, const TileCopyRegion& region);
    static FramebufferOperation makeReinterpretOperation(uint64_t srcId, uint8_t srcSiz, uint8_t srcFmt,
                                                         uint64_t dstId, uint8_t dstSiz, uint8_t dstFmt,
                                                         bool ulScaleS, bool ulScaleT,
                                                         const uint32_t (&texelShift)[2],
                                                         const uint32_t (&texelMask)[2], uint64_t tlutHash,
                                                         uint32_t tlutFormat);
    // Drops every copy and every TMEM region.
    void destroyTileCopies();
    const TileCopy* findTileCopy(uint64_t id) const;
    size_t tileCopyCount() const { return m_tileCopies.size(); }
    const std::vector<TMEMRegion>& tmemRegions() const { return m_tmemRegions; }

    // The hash of the bytes the GPU drew of the framebuffer; readable false (and 0) when they
    // lie outside the view.
    uint64_t hashOf(const Framebuffer& framebuffer, const RDRAMView& rdram, bool& readable) const;

private:
    // --- tile_copy_operations.cpp -------------------------------------------------------
    void prepareTileCopy(RenderWorker* worker, const FramebufferOperation::CreateTileCopy& operation,
                         RenderTargetScale resolutionScale, RenderTargetManager& targetManager,
                         std::unordered_set<RenderTarget*>& resizedTargets);
    void recordTileCopy(RenderWorker* worker, const FramebufferOperation::CreateTileCopy& operation,
                        const RDRAMSnapshots* snapshots, const ShaderLibrary* library,
                        RenderTargetManager& targetManager, uint32_t pairIndex);
    void prepareReinterpret(RenderWorker* worker, const FramebufferOperation::ReinterpretTile& operation,
                            bool usesHDR);
    void recordReinterpret(RenderWorker* worker, const FramebufferOperation::ReinterpretTile& operation,
                           TextureCache* textureCache, uint64_t textureCacheFrame, bool usesHDR);
    // Grows a copy's texture to hold width x height; false when the device refuses it.
    bool ensureTileCopyTexture(RenderWorker* worker, TileCopy& copy, bool usesHDR);
    void recordTileCopyBatch(RenderWorker* worker, const ShaderLibrary* library);
    void recordReinterpretBatch(RenderWorker* worker, const ShaderLibrary* library);
    TileCopy& tileCopy(uint64_t id);
    void discardRange(uint32_t start, uint32_t end);

    // Ordered by address, so that visits (ties, snapshots) do not depend on hashing.
    // Members go in the reverse order of their destruction: the RAM images first, the records
    // last.
    std::map<uint32_t, std::unique_ptr<Framebuffer>> m_framebuffers;
    std::map<uint64_t, TileCopy> m_tileCopies;  // by id, walked in id order
    std::unique_ptr<RenderTexture> m_tlutDummy;  // the palette of reinterpretations without one
    bool m_tlutDummyReady = false;
    std::vector<std::unique_ptr<FbReinterpretDescriptorSet>> m_reinterpretSets;  // reused from 0 per list
    std::vector<TMEMRegion> m_tmemRegions;
    FramebufferStoragePool m_storagePool;
    uint64_t m_frameIndex = 0;
    uint64_t m_modificationCounter = 0;
    uint32_t m_descriptorSetCursor = 0;
};

} // namespace Vesmer
