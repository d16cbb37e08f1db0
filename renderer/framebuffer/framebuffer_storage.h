#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "framebuffer/console_words.h"
#include "rhi/render_interface.h"

namespace Vesmer {

class FbChangesDrawDescriptorSet;
class FbChangesOutputDescriptorSet;
class RDRAMView;
struct RenderWorker;

// One pooled image pair into which RAM pixels are decoded before they are drawn into a render
// target: the decoded pixels and a mask that is non-zero where a pixel changed.
struct FramebufferStorage {
    static constexpr uint32_t KindColor = 0;
    static constexpr uint32_t KindDepth = 1;

    uint64_t id = 0;  // from 1 upward, never reused
    uint32_t kind = KindColor;
    uint32_t width = 0;  // multiples of 32
    uint32_t height = 0;
    // Depth: one 32-bit float channel; colour: the render targets' colour format.
    std::unique_ptr<RenderTexture> changeTexture;
    std::unique_ptr<RenderTexture> maskTexture;  // one 8-bit unsigned channel
    // The change texture as colour and depth input and the mask, sampled by the RAM draw.
    std::unique_ptr<FbChangesDrawDescriptorSet> drawSet;
    // The same three as storage images, written by the decoding pass.
    std::unique_ptr<FbChangesOutputDescriptorSet> computeSet;
    bool inUse = false;

    FramebufferStorage();
    // The sets go first, then the mask and the change texture.
    ~FramebufferStorage();
    FramebufferStorage(const FramebufferStorage&) = delete;
    FramebufferStorage& operator=(const FramebufferStorage&) = delete;
};

// Storage pairs by id, reused by kind and 32-rounded size so that the per-frame RAM uploads do not
// create textures. Entries live as long as the pool (pointers to them stay valid); acquire marks
// one in use, reset frees all at the start of a frame, release frees one after presenting.
// No lock: each pool belongs to one thread.
class FramebufferStoragePool {
public:
    // Largest width or height of a storage texture.
    static constexpr uint32_t MaxSize = 16384;

    FramebufferStoragePool() = default;
    ~FramebufferStoragePool();
    FramebufferStoragePool(const FramebufferStoragePool&) = delete;
    FramebufferStoragePool& operator=(const FramebufferStoragePool&) = delete;
    FramebufferStoragePool(FramebufferStoragePool&&) = default;
    FramebufferStoragePool& operator=(FramebufferStoragePool&&) = default;

    // The free entry of the kind and rounded size with the lowest id, else a new one made on the
    // worker's device. None for a zero size or one above MaxSize, and none (after one line) when
    // the device refuses a texture or set; nothing is kept then.
    FramebufferStorage* acquire(RenderWorker* worker, bool depth, uint32_t width, uint32_t height, bool usesHDR);
    FramebufferStorage* find(uint64_t id) const;
    void release(uint64_t id);
    void reset();

    // n rounded up to a multiple of 32 (0 stays 0).
    static uint32_t roundSize(uint32_t n) { return ((n - 1) & ~31u) + 32; }
    size_t size() const { return m_entries.size(); }

private:
    uint64_t m_nextId = 1;
    std::map<uint64_t, std::unique_ptr<FramebufferStorage>> m_entries;
};

// The RDRAM ranges copied while a frame's display lists were interpreted, so that the frame's GPU
// work later reads console memory as it was then. One per workload; the byte vector grows by half
// again when full and keeps its size across frames.
class RDRAMSnapshots {
public:
    struct Entry {
        uint32_t pairIndex = 0;
        uint32_t address = 0;  // console offset asked for
        uint64_t offset = 0;   // into the bytes: the whole words holding [address, address + length)
        uint64_t length = 0;
    };

    void reset();
    // Copies console bytes [address, address + length) as they lie in memory (the whole words
    // holding them). False, adding nothing, when the range is not inside the view.
    bool add(uint32_t pairIndex, uint32_t address, const RDRAMView& rdram, uint64_t length);
    // The newest copy of the address made at or before the pair; null when none.
    const Entry* find(uint32_t pairIndex, uint32_t address) const;
    // The copied words of an entry.
    const uint8_t* data(const Entry& entry) const { return m_bytes.data() + entry.offset; }
    ConsoleWords words(const Entry& entry) const;

    uint64_t usedBytes() const { return m_usedBytes; }
    size_t capacity() const { return m_bytes.size(); }
    const std::vector<Entry>& entries() const { return m_entries; }

private:
    uint64_t m_usedBytes = 0;
    std::vector<uint8_t> m_bytes;
    std::vector<Entry> m_entries;
};

} // namespace Vesmer
