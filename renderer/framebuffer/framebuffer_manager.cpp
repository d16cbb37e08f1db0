/*
 * Keeps one record per framebuffer start address in an ordered map and follows writes to that
 * memory from both the GPU and the CPU. Drawing goes through get, which sizes the record, while
 * the overlap queries compare address ranges. CPU writes show up as a difference between the
 * stored hash and a fresh one of the drawn bytes, so updateRAMHashes has to run before
 * findRAMChanges can tell anything useful about a drawn record. The changed records then go to
 * uploadRAM, which queues operations by address and storage id, and writeChanges resolves those
 * when the queue is recorded.
 */
#include "framebuffer/framebuffer_manager.h"

#include <xxhash.h>

#include <algorithm>

#include "common/rdram_view.h"
#include "framebuffer/render_target_manager.h"
#include "shaders/shader_library.h"

namespace Vesmer {

Framebuffer* FramebufferManager::find(uint32_t address) {
    const auto found = m_framebuffers.find(address);
    return found != m_framebuffers.end() ? found->second.get() : nullptr;
}

Framebuffer& FramebufferManager::get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) {
    // Indexing inserts an empty pointer for a new address, which is filled at once because the
    // other methods dereference every entry unchecked. The record lives on the heap, so references
    // handed out stay valid until it is erased or the map is cleared.
    std::unique_ptr<Framebuffer>& framebuffer = m_framebuffers[address];
    if (framebuffer == nullptr) {
        framebuffer = std::make_unique<Framebuffer>();
    }
    Framebuffer& record = *framebuffer;
    // Both flags compare with the previous call's values, so they must be set before siz and width
    // are stored below.
    record.widthChanged = width != record.width;
    record.sizChanged = siz != record.siz;
    if (record.widthChanged || record.sizChanged) {
        // Rows of another width or pixel size are not comparable, so the old maximum is dropped:
        // 320 wide with 240 rows, then 640 wide with 120, gives a height of 120.
        record.frameMaxHeight = height;
        record.loadedRows = 0;
        record.height = height;
    } else {
        // A smaller height asked for later in the frame must not lose rows drawn earlier.
        record.frameMaxHeight = std::max(record.frameMaxHeight, height);
        record.height = record.frameMaxHeight;
    }
    record.siz = siz;
    record.width = width;
    record.addressStart = address;
    // The end is held in 64 bits so that one past the 32-bit range is clamped instead of wrapping
    // to a low address, which would break the overlap tests.
    const uint64_t end = record.rowAddress(record.height, width);
    record.addressEnd = end > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(end);
    return record;
}

Framebuffer* FramebufferManager::findMostRecentOverlapping(uint32_t start, uint32_t end) {
    Framebuffer* found = nullptr;
    for (auto& [address, framebuffer] : m_framebuffers) {
        // The map is walked by rising address, so with equal indices the record with the highest
        // start address wins.
        if (framebuffer->overlaps(start, end) &&
            (found == nullptr || framebuffer->modificationIndex >= found->modificationIndex)) {
            found = framebuffer.get();
        }
    }
    return found;
}

void FramebufferManager::markOverlapped(const Framebuffer& framebuffer, uint32_t start, uint32_t end) {
    for (auto& [address, other] : m_framebuffers) {
        // The exclusion is by object identity, so the argument has to be this manager's own
        // record; a copy would get its original marked.
        if (other.get() != &framebuffer && other->overlaps(start, end)) {
            other->overwritten = true;
        }
    }
}

void FramebufferManager::reset() {
    m_framebuffers.clear();
}

void FramebufferManager::resetFrameState() {
    for (auto& [address, framebuffer] : m_framebuffers) {
        // With the maximum at 0, the next get of unchanged size takes exactly the height it is
        // given, and updateRAMHashes passes over the record until then.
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

void FramebufferManager::startFrame() {
    m_storagePool.reset();
    ++m_frameIndex;
}

uint64_t FramebufferManager::hashOf(const Framebuffer& framebuffer, const RDRAMView& rdram, bool& readable) const {
    readable = true;
    if (framebuffer.drawnBytes == 0) {
        return XXH3_64bits(nullptr, 0);
    }
    const ConsoleWords words =
        readConsoleWords(rdram, framebuffer.addressStart, framebuffer.drawnBytes, "a framebuffer's RAM hash");
    if (words.memory == nullptr) {
        // The 0 returned here is no hash; callers must test the flag first.
        readable = false;
        return 0;
    }
    return XXH3_64bits(words.memory, words.size);
}

void FramebufferManager::updateRAMHashes(const RDRAMView& rdram) {
    for (auto& [address, framebuffer] : m_framebuffers) {
        // A record not drawn this frame keeps its older hash, so a CPU write to it since then can
        // still be found.
        if (framebuffer->frameMaxHeight == 0 || framebuffer->drawnBytes == 0) {
            continue;
        }
        bool readable = false;
        const uint64_t hash = hashOf(*framebuffer, rdram, readable);
        if (readable) {
            framebuffer->ramHash = hash;
        }
    }
}

void FramebufferManager::findRAMChanges(const RDRAMView& rdram, std::vector<Framebuffer*>& changed,
                                        bool storeHashes) {
    changed.clear();
    for (auto& [address, framebuffer] : m_framebuffers) {
        bool readable = false;
        const uint64_t hash = hashOf(*framebuffer, rdram, readable);
        if (!readable || hash == framebuffer->ramHash) {
            continue;
        }
        changed.push_back(framebuffer.get());
        // Without storing, the same change is reported again by the next call.
        if (storeHashes) {
            framebuffer->ramHash = hash;
        }
    }
}

void FramebufferManager::snapshotFramebuffers(RDRAMSnapshots& snapshots, uint32_t pairIndex, const RDRAMView& rdram) {
    for (auto& [address, framebuffer] : m_framebuffers) {
        snapshots.add(pairIndex, framebuffer->addressStart, rdram, framebuffer->drawnBytes);
    }
}

void FramebufferManager::uploadRAM(RenderWorker* worker, const std::vector<Framebuffer*>& framebuffers,
                                   FramebufferStoragePool& pool, const RDRAMView& rdram, bool discardAllowed,
                                   std::vector<FramebufferOperation>& operations, std::vector<uint32_t>& discards,
                                   const ShaderLibrary* library) {
    // Only the operations start afresh; discards are appended to whatever the caller's list holds.
    operations.clear();
    for (Framebuffer* framebuffer : framebuffers) {
        const bool depth = framebuffer->fmt == 5;
        FramebufferStorage* storage =
            pool.acquire(worker, depth, framebuffer->width, framebuffer->height, library != nullptr && library->usesHDR);
        const uint32_t changed = framebuffer->uploadRAMChanges(worker, storage, rdram, 0, framebuffer->height,
                                                               framebuffer->fmt, false, library);
        // The shift turns a pixel count into bytes: 100 pixels at siz 2 give 400 >> 1 = 200 bytes,
        // and at siz 0 two pixels share a byte, with an odd one rounded down.
        const uint32_t changedBytes = (changed << framebuffer->siz) >> 1;
        // The count adds to that of earlier calls, so small CPU writes can reach the threshold
        // together. Adding as unsigned avoids signed overflow.
        framebuffer->ramChangedBytes =
            static_cast<int32_t>(static_cast<uint32_t>(framebuffer->ramChangedBytes) + changedBytes);
        // For 153600 drawn bytes the threshold is 38400. Below 4 drawn bytes it is 0, so the
        // record is discarded even when nothing changed.
        if (discardAllowed && static_cast<uint32_t>(framebuffer->ramChangedBytes) >= (framebuffer->drawnBytes >> 2)) {
            // The CPU rewrote at least a quarter of what the GPU drew: the image is the CPU's now.
            discards.push_back(framebuffer->addressStart);
        } else if (storage != nullptr) {
            // The operation holds an address and an id, not pointers, so a record or storage gone
            // by the time it is recorded is simply not found.
            operations.push_back({FramebufferOperation::WriteChanges{framebuffer->addressStart, storage->id}});
        }
    }
}

void FramebufferManager::writeChanges(RenderWorker* worker, FramebufferStoragePool* storagePool,
                                      const FramebufferOperation::WriteChanges& operation,
                                      RenderTargetManager& targetManager, const ShaderLibrary* library) {
    Framebuffer* framebuffer = find(operation.address);
    if (framebuffer == nullptr || framebuffer->lastWriteUsage == Framebuffer::UsageNone || storagePool == nullptr) {
        return;
    }
    FramebufferStorage* storage = storagePool->find(operation.storageId);
    if (storage == nullptr) {
        return;
    }
    // The last write usage is part of the key, so the image goes to the target that was drawn last
    // and not to one of another usage at the same address.
    RenderTarget& target = targetManager.get(
        {framebuffer->addressStart, framebuffer->width, framebuffer->siz, framebuffer->lastWriteUsage});
    if (!target.isEmpty()) {
        target.copyFromRAM(worker, storage, framebuffer->width, framebuffer->height, 0, library);
    }
}

void FramebufferManager::performOperations(RenderWorker* worker, FramebufferStoragePool* storagePool,
                                           const RDRAMSnapshots* snapshots, const ShaderLibrary* library,
                                           TextureCache* textureCache,
                                           const std::vector<FramebufferOperation>& operations,
                                           RenderTargetManager& targetManager, RenderTargetScale resolutionScale,
                                           uint32_t pairIndex, uint64_t textureCacheFrame,
                                           std::unordered_set<RenderTarget*>& resizedTargets) {
    resetDescriptorSetCursor();
    // The whole list is prepared before any of it is recorded, so targets have their final size
    // when commands start to refer to them.
    prepareOperations(worker, operations, resolutionScale, targetManager, resizedTargets);
    recordOperations(worker, storagePool, snapshots, library, textureCache, operations, targetManager, pairIndex,
                     textureCacheFrame);
}

} // namespace Vesmer
