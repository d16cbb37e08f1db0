#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/subpixel_rect.h"
#include "framebuffer/console_words.h"
#include "rhi/render_interface.h"

namespace Vesmer {

class FbChangesCountDescriptorSet;
class FbChangesInputDescriptorSet;
class FbWriteOutputDescriptorSet;
class FramebufferStoragePool;
class RDRAMSnapshots;
class RDRAMView;
class RenderTarget;
class ShaderLibrary;
struct FramebufferStorage;
struct RenderWorker;

// Bytes of `rows` rows of `width` pixels of pixel size `siz` (0 4-bit to 3 32-bit); 0 for another
// size code, UINT64_MAX when the size does not fit in 64 bits (no memory holds it).
uint64_t imageBytes(uint64_t width, uint64_t rows, uint32_t siz);

// One GPU copy of an RDRAM image of a framebuffer: its 32-bit words in console byte order, with
// the typed views through which the change and write-back passes see one element per pixel.
struct FramebufferChangeRecord {
    std::unique_ptr<RenderBuffer> gpuBuffer;
    std::unique_ptr<RenderBuffer> uploadBuffer;  // staging for gpuBuffer
    std::unique_ptr<RenderBufferFormattedView> inputView;     // the new image of a change pass
    std::unique_ptr<RenderBufferFormattedView> previousView;  // the previous image, at another size
    std::unique_ptr<RenderBufferFormattedView> outputView;    // written by the write-back pass
    std::unique_ptr<FbChangesInputDescriptorSet> descriptorSet;
    uint64_t capacity = 0;  // bytes of both buffers
    uint8_t inputViewSiz = 0;
    uint8_t previousViewSiz = 0;
    uint8_t outputViewSiz = 0;

    FramebufferChangeRecord();
    ~FramebufferChangeRecord();
    FramebufferChangeRecord(FramebufferChangeRecord&&) noexcept;
    FramebufferChangeRecord& operator=(FramebufferChangeRecord&&) noexcept;
};

// One GPU-to-RAM copy of this frame, in readback memory.
struct FramebufferReadback {
    std::unique_ptr<FbWriteOutputDescriptorSet> descriptorSet;  // the record's output view as gOutput
    std::unique_ptr<RenderBuffer> buffer;
    uint64_t capacity = 0;
    // What this frame's recording copied into the buffer; nothing when it was not recorded.
    uint64_t copiedOffset = 0;
    uint64_t copiedBytes = 0;
    bool recorded = false;

    FramebufferReadback();
    ~FramebufferReadback();
    FramebufferReadback(FramebufferReadback&&) noexcept;
    FramebufferReadback& operator=(FramebufferReadback&&) noexcept;
};

// The GPU buffers that hold RDRAM images of one framebuffer, and the passes that move pixels
// between RDRAM and render targets through them. The newest record always mirrors what RDRAM
// should hold, which is what the next compare-mode upload compares against. Records and readbacks
// are reused, never removed; capacities only grow. Used on the thread that owns the framebuffer
// and the worker.
struct FramebufferChanges {
    std::unique_ptr<RenderBuffer> countBuffer;    // one u32: pixels the change pass counted
    std::unique_ptr<RenderBuffer> countReadback;  // receives countBuffer
    std::unique_ptr<FbChangesCountDescriptorSet> countSet;
    std::vector<FramebufferChangeRecord> records;  // records[recordCount - 1] is the newest
    std::vector<FramebufferReadback> readbacks;
    uint32_t recordCount = 0;
    uint32_t readbackCount = 0;
    uint32_t readbackCursor = 0;

    FramebufferChanges();
    ~FramebufferChanges();
    FramebufferChanges(const FramebufferChanges&) = delete;
    FramebufferChanges& operator=(const FramebufferChanges&) = delete;

    // The typed-view format of a pixel size: 50 (8-bit) for 4- and 8-bit pixels, 45 for 16-bit,
    // 34 for 32-bit, none otherwise.
    static RenderFormat bufferViewFormat(uint32_t siz);

    // Uploads `words` (rows of the image in console byte order) into a new record and decodes
    // them into the storage. Full mode decodes every pixel and answers rows × width. Compare mode
    // (not full, and a previous record exists) decodes only pixels that differ from the newest
    // record, executes everything recorded on the worker so far to count them, and answers the
    // count; the worker's list is open again afterwards. Answers 0 and uploads nothing for an
    // empty image or when the device refuses what the upload needs (one line); every pixel
    // counts as changed when only the count cannot be read back.
    uint32_t uploadRAM(RenderWorker* worker, FramebufferStorage* storage, uint32_t width, uint32_t rows,
                       uint32_t siz, uint32_t fmt, const uint8_t* words, bool full, const ShaderLibrary* library);
    // Records the conversion of rows [rowStart, rowEnd) of the target into the console's format
    // inside the newest record and their copy into this frame's next readback. A record too
    // small for the rows moves to a fresh one that first receives the old one's contents. Every
    // call takes one readback, also when nothing could be recorded.
    void recordTargetToRAM(RenderWorker* worker, RenderTarget* target, uint32_t width, uint32_t rowStart,
                           uint32_t rowEnd, uint32_t siz, uint32_t fmt, uint32_t ditherPattern,
                           uint32_t ditherRandomSeed, const ShaderLibrary* library);
    // After the worker ran: stores the rows [rowStart, rowEnd) of the next readback in console
    // memory from console offset `start` of `memory` (console words from `address`). False, with
    // nothing written, when no readback of this frame is left, it was not recorded or its buffer
    // cannot be mapped. Always consumes one readback when one is left.
    bool readBack(uint32_t rowStart, uint32_t rowEnd, uint32_t width, uint32_t siz, uint8_t* memory,
                  uint64_t address, uint64_t start);
    // Keeps the newest record as the comparison base of the next frame and forgets this frame's
    // readbacks.
    void reset();

private:
    bool createCountBuffers(RenderDevice* device);
    bool resizeRecordBuffer(RenderDevice* device, FramebufferChangeRecord& record, uint64_t bytes);
    void recordCountRead(RenderWorker* worker);
};

// One console framebuffer in RDRAM, tracked by its start address: which range it covers, how it
// was last written and the GPU copies of its RAM contents. A new record has every number 0, every
// flag false, empty vectors and an empty written area.
struct Framebuffer {
    static constexpr uint32_t UsageNone = 0;
    static constexpr uint32_t UsageColor = 1;
    static constexpr uint32_t UsageDepth = 2;

    uint32_t addressStart = 0;  // console offset of the first byte (the map key)
    uint32_t addressEnd = 0;    // addressStart + imageRowBytes(width) × height
    uint8_t siz = 0;
    uint32_t width = 0;
    uint32_t height = 0;          // rows currently covered
    uint32_t frameMaxHeight = 0;  // largest height asked for since the frame began
    uint32_t loadedRows = 0;      // rows whose RDRAM contents the render target holds
    FramebufferChanges changes;
    std::vector<uint8_t> ramImage;  // the rows last copied for upload, in console byte order
    SubpixelRect writtenArea;       // drawn since the last resetLastWrite
    uint8_t fmt = 0;                // format of the last colour draw, 5 after a depth draw
    uint32_t lastWriteUsage = UsageNone;
    uint64_t modificationIndex = 0;
    int32_t ramChangedBytes = 0;  // changed by the CPU since GPU drawing covered them
    uint32_t drawnBytes = 0;      // largest byte size GPU drawing has covered
    uint64_t ramHash = 0;
    uint32_t ditherCounts[4] = {};  // draws per dither mode: magic square, Bayer, noise, none
    bool widthChanged = false;
    bool sizChanged = false;
    bool overwritten = false;
    bool presentTaken = false;
    bool usedAsDepth = false;

    Framebuffer();
    ~Framebuffer();
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    // Bytes of one row of `width` pixels at this framebuffer's pixel size.
    uint64_t imageRowBytes(uint64_t width) const { return imageBytes(width, 1, siz); }
    // Console offset of row `row` of rows `rowWidth` pixels wide; UINT64_MAX past the 64-bit range.
    uint64_t rowAddress(uint64_t row, uint64_t rowWidth) const;
    bool overlaps(uint32_t start, uint32_t end) const { return start < addressEnd && addressStart < end; }
    void resetLastWrite();
    bool isLastWriteDifferent(uint32_t usage) const { return lastWriteUsage != 0 && lastWriteUsage != usage; }
    void clearChangeFlags();
    void addDitherCounts(const uint32_t counts[4]);
    // The index of the largest dither count; the first wins a tie.
    uint32_t dominantDitherPattern() const;

    // RAM to GPU. Reads `rows` rows from row `rowStart` (console offset addressStart + rowStart ×
    // row bytes) out of `source` into ramImage and uploads them into the storage's rows 0 to
    // rows - 1. Only whole rows that the source holds are read. Answers the changed pixels (all
    // of them when full).
    uint32_t uploadRAMChanges(RenderWorker* worker, FramebufferStorage* storage, const ConsoleWords& source,
                              uint32_t rowStart, uint32_t rows, uint32_t fmt, bool full,
                              const ShaderLibrary* library);
    // The same, reading RDRAM through its checked view; 0 when the rows lie outside it.
    uint32_t uploadRAMChanges(RenderWorker* worker, FramebufferStorage* storage, const RDRAMView& rdram,
                              uint32_t rowStart, uint32_t rows, uint32_t fmt, bool full,
                              const ShaderLibrary* library);
    // A pooled storage (depth for usage 2) holding the rows, decoded in full; null when nothing
    // was uploaded.
    FramebufferStorage* copyBytesToStorage(RenderWorker* worker, FramebufferStoragePool* pool, uint32_t usage,
                                           uint32_t fmt, const ConsoleWords& source, uint32_t rowStart,
                                           uint32_t rows, const ShaderLibrary* library);
    // The same from the snapshot of the rows' first byte taken at or before the pair; null
    // without one.
    FramebufferStorage* copyRAMToStorage(RenderWorker* worker, const RDRAMSnapshots* snapshots,
                                         FramebufferStoragePool* pool, uint32_t usage, uint32_t fmt,
                                         uint32_t pairIndex, uint32_t rowStart, uint32_t rows,
                                         const ShaderLibrary* library);

    // GPU to RAM: records the write-back of rows [rowStart, rowEnd), dithered by the dominant
    // pattern; after the worker ran, writeReadbackToRAM stores them into RDRAM. Calls pair up in
    // order; a write-back without a recorded readback writes nothing.
    void recordTargetReadback(RenderWorker* worker, RenderTarget* target, uint32_t width, uint32_t rowStart,
                              uint32_t rowEnd, uint32_t fmt, uint32_t ditherRandomSeed,
                              const ShaderLibrary* library);
    // Stores the rows at console offset addressStart + rowStart × row bytes, byte by byte in the
    // memory's word order. False when nothing was written.
    bool writeReadbackToRAM(const RDRAMView& rdram, uint32_t width, uint32_t rowStart, uint32_t rowEnd);
};

} // namespace Vesmer
