// Moving pixels between RDRAM and render targets through a framebuffer's change records.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/rdram_view.h"
#include "framebuffer/framebuffer.h"
#include "framebuffer/framebuffer_storage.h"
#include "framebuffer/render_target.h"
#include "common/render_worker.h"
#include "rhi/render_buffer_mapping.h"
#include "shaders/descriptor_sets.h"
#include "shaders/shader_interfaces.h"
#include "shaders/shader_library.h"

namespace Vesmer {

namespace {

constexpr RenderBarrierStages AllStages =
    RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE | RenderBarrierStage::COPY;

// Buffer transitions of one step go into one call, from a vector of the calling thread.
std::vector<RenderBufferBarrier>& bufferBarriers() {
    // Each call returns the same vector, emptied. A batch must therefore be submitted before the
    // next call, even when the two results are held under different names.
    thread_local std::vector<RenderBufferBarrier> barriers;
    barriers.clear();
    return barriers;
}

std::vector<RenderTextureBarrier>& textureBarriers() {
    thread_local std::vector<RenderTextureBarrier> barriers;
    barriers.clear();
    return barriers;
}

void bufferBarrier(RenderCommandList* list, RenderBarrierStages stages, RenderBuffer* buffer,
                   RenderBufferAccessBits access) {
    const RenderBufferBarrier barrier = {buffer, access};
    list->barriers(stages, &barrier, 1, nullptr, 0);
}

uint32_t groupsFor(uint64_t pixels) {
    // One group for every eight pixels along an axis, rounded up: 320 pixels give 40 groups and
    // 321 give 41.
    return static_cast<uint32_t>((pixels + 7) >> 3);
}

uint32_t saturated(uint64_t value) {
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

void reportUpload(uint64_t bytes) {
    std::fprintf(stderr,
                 "[vesmer] The GPU copy of a framebuffer's RAM image (%" PRIu64
                 " bytes) could not be made; that upload is skipped.\n",
                 bytes);
}

void reportReadback(uint64_t bytes) {
    std::fprintf(stderr,
                 "[vesmer] The write-back of a framebuffer (%" PRIu64
                 " bytes) could not be recorded; RDRAM keeps its contents there.\n",
                 bytes);
}

} // namespace

// Creates only the pieces that are still missing, so a refused one is tried again on the next
// upload while the others are kept.
bool FramebufferChanges::createCountBuffers(RenderDevice* device) {
    if (countBuffer != nullptr && countReadback != nullptr && countSet != nullptr) {
        return true;
    }
    if (countBuffer == nullptr) {
        countBuffer = device->createBuffer(
            RenderBufferDesc::DefaultBuffer(4, RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS));
    }
    if (countReadback == nullptr) {
        countReadback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(4));
    }
    if (countSet == nullptr && countBuffer != nullptr) {
        auto set = std::make_unique<FbChangesCountDescriptorSet>(device);
        // The set is stored only once it was really created and bound to the counter, so a
        // non-null countSet can be used without another check.
        if (set->isCreated()) {
            const RenderBufferStructuredView counter = {4, 0};
            set->get()->setBuffer(set->gOutputCount, countBuffer.get(), 4, &counter, nullptr);
            countSet = std::move(set);
        }
    }
    return countBuffer != nullptr && countReadback != nullptr && countSet != nullptr;
}

// Replaces the record's GPU buffer and loses its contents; a caller that needs the old pixels must
// copy them from another record. The views and the descriptor set go first because they refer to
// the buffer being replaced. The staging buffer goes too, and uploadRAM makes a new one at the new
// capacity when it needs it.
bool FramebufferChanges::resizeRecordBuffer(RenderDevice* device, FramebufferChangeRecord& record, uint64_t bytes) {
    record.descriptorSet.reset();
    record.inputView.reset();
    record.previousView.reset();
    record.outputView.reset();
    record.uploadBuffer.reset();
    record.capacity = 0;
    record.gpuBuffer = device->createBuffer(RenderBufferDesc::DefaultBuffer(
        bytes, RenderBufferFlag::FORMATTED | RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS));
    if (record.gpuBuffer == nullptr) {
        return false;
    }
    // Capacity stays 0 until the buffer exists, so after a refusal the next size check asks for a
    // new buffer again.
    record.capacity = bytes;
    return true;
}

// Works in three stages: prepare the next record's buffers, views and bindings, fill its staging
// buffer, then record the copy and the decode pass. Whatever can be refused comes before the
// record is counted, so a failed upload leaves the previous record as the newest and records no
// commands. Only compare mode submits the worker's list and blocks.
uint32_t FramebufferChanges::uploadRAM(RenderWorker* worker, FramebufferStorage* storage, uint32_t width,
                                       uint32_t rows, uint32_t siz, uint32_t fmt, const uint8_t* words, bool full,
                                       const ShaderLibrary* library) {
    const uint64_t bytes = imageBytes(width, rows, siz);
    if (bytes == 0 || storage == nullptr || words == nullptr) {
        return 0;
    }
    RenderDevice* device = worker->device;
    RenderCommandList* list = worker->commandList.get();
    // Without the counter nothing can be counted: decode everything and call it all changed.
    const bool counting = createCountBuffers(device);
    // The newest record can lack a GPU buffer when a write-back counted it and the device then
    // refused its memory. Testing recordCount first keeps the index in range.
    full = full || recordCount == 0 || !counting || records[recordCount - 1].gpuBuffer == nullptr;

    const uint32_t index = recordCount;
    if (records.size() <= index) {
        // Growing the vector may move its elements, so references to records are taken only after
        // this.
        records.resize(index + 1);
    }
    FramebufferChangeRecord& record = records[index];
    FramebufferChangeRecord* previous = full ? nullptr : &records[index - 1];
    if (record.capacity < bytes && !resizeRecordBuffer(device, record, bytes)) {
        reportUpload(bytes);
        return 0;
    }
    if (record.uploadBuffer == nullptr) {
        record.uploadBuffer = device->createBuffer(RenderBufferDesc::UploadBuffer(record.capacity));
    }
    // The same bytes can hold another pixel size from one upload to the next, so the view is
    // remade when the size code changes, even if the buffer stays.
    if (record.inputView == nullptr || record.inputViewSiz != siz) {
        record.inputView = record.gpuBuffer->createBufferFormattedView(bufferViewFormat(siz));
        record.inputViewSiz = static_cast<uint8_t>(siz);
    }
    if (record.descriptorSet == nullptr) {
        auto set = std::make_unique<FbChangesInputDescriptorSet>(device);
        if (set->isCreated()) {
            record.descriptorSet = std::move(set);
        }
    }
    // The parts that were created stay in the uncounted record, and the next upload finds them
    // there and asks only for the rest.
    if (record.uploadBuffer == nullptr || record.inputView == nullptr || record.descriptorSet == nullptr) {
        reportUpload(bytes);
        return 0;
    }
    RenderDescriptorSet* set = record.descriptorSet->get();
    // The bindings are written anew for each upload, because the buffers and views may have been
    // replaced and the record to compare against changes.
    set->setBuffer(record.descriptorSet->gNewInput, record.gpuBuffer.get(), 0, nullptr, record.inputView.get());
    // The counter is bound in full mode too. It may exist although counting is off, for example
    // when only its readback buffer was refused.
    if (countBuffer != nullptr) {
        const RenderBufferStructuredView counter = {4, 0};
        set->setBuffer(record.descriptorSet->gOutputCount, countBuffer.get(), 4, &counter, nullptr);
    }
    if (previous != nullptr) {
        // The previous image seen at this pixel size.
        RenderBufferFormattedView* view = nullptr;
        // A view of another pixel size goes into previousView and leaves inputView alone, since
        // the previous record's own descriptor set may still refer to it.
        if (previous->inputView != nullptr && previous->inputViewSiz == siz) {
            view = previous->inputView.get();
        } else {
            if (previous->previousView == nullptr || previous->previousViewSiz != siz) {
                previous->previousView = previous->gpuBuffer->createBufferFormattedView(bufferViewFormat(siz));
                previous->previousViewSiz = static_cast<uint8_t>(siz);
            }
            view = previous->previousView.get();
        }
        if (view == nullptr) {
            // Without a view of the old image there is nothing to compare with, so the upload
            // falls back to decoding every pixel.
            previous = nullptr;
            full = true;
        } else {
            set->setBuffer(record.descriptorSet->gCurInput, previous->gpuBuffer.get(), 0, nullptr, view);
        }
    }

    {
        // The mapping object lives only in this block, so it is gone before the copy that reads
        // the staging buffer is recorded.
        RenderBufferMapping mapping(record.uploadBuffer.get());
        if (!mapping) {
            reportUpload(bytes);
            return 0;
        }
        std::memcpy(mapping.data(), words, bytes);
    }
    // Nothing below can refuse the upload, so the record now becomes the newest and the next
    // comparison will use it.
    recordCount = index + 1;

    if (!full) {
        // The counter must be back at its start value before the decode pass adds to it. The
        // barrier after the dispatch makes that pass wait for the reset; without it the two could
        // overlap and the count would be wrong. Full mode skips this because its answer does not
        // come from the counter.
        bufferBarrier(list, RenderBarrierStage::COMPUTE, countBuffer.get(), RenderBufferAccess::WRITE);
        list->setPipeline(library->fbChangesReset.pipeline.get());
        list->setComputePipelineLayout(library->fbChangesReset.pipelineLayout.get());
        list->setComputeDescriptorSet(countSet->get(), 0);
        list->dispatch(1, 1, 1);
        bufferBarrier(list, RenderBarrierStage::COMPUTE, countBuffer.get(), RenderBufferAccess::WRITE);
    }

    bufferBarrier(list, RenderBarrierStage::COPY, record.gpuBuffer.get(), RenderBufferAccess::WRITE);
    list->copyBufferRegion({record.gpuBuffer.get(), 0}, {record.uploadBuffer.get(), 0}, bytes);
    std::vector<RenderBufferBarrier>& reads = bufferBarriers();
    reads.push_back({record.gpuBuffer.get(), RenderBufferAccess::READ});
    if (previous != nullptr) {
        // The previous image may have been written by a write-back pass.
        reads.push_back({previous->gpuBuffer.get(), RenderBufferAccess::READ});
    }
    list->barriers(RenderBarrierStage::COMPUTE, reads.data(), static_cast<uint32_t>(reads.size()), nullptr, 0);

    // This is the vector behind `reads` again, which is why the read barriers were submitted just
    // above.
    std::vector<RenderBufferBarrier>& writes = bufferBarriers();
    if (countBuffer != nullptr) {
        writes.push_back({countBuffer.get(), RenderBufferAccess::WRITE});
    }
    std::vector<RenderTextureBarrier>& outputs = textureBarriers();
    outputs.push_back({storage->changeTexture.get(), RenderTextureLayout::GENERAL});
    outputs.push_back({storage->maskTexture.get(), RenderTextureLayout::GENERAL});
    list->barriers(RenderBarrierStage::COMPUTE, writes.data(), static_cast<uint32_t>(writes.size()), outputs.data(),
                   static_cast<uint32_t>(outputs.size()));

    // Both pipelines take the same sets and constants. The compare one also reads the previous
    // image bound above, which is left unbound in full mode.
    const FixedPipeline& member = full ? library->fbChangesDecode : library->fbChangesDecodeCompare;
    list->setPipeline(member.pipeline.get());
    list->setComputePipelineLayout(member.pipelineLayout.get());
    list->setComputeDescriptorSet(set, 0);
    list->setComputeDescriptorSet(storage->computeSet->get(), 1);
    // The first two pairs are the origin and the extent in pixels. The zeros after siz stand where
    // recordTargetToRAM passes its dither pattern and seed, which decoding does not use.
    const FbCommonCB constants = {{0, 0}, {width, rows}, fmt, siz, 0, 0, library->usesHDR ? 1u : 0u};
    list->setComputePushConstants(0, &constants);
    list->dispatch(groupsFor(width), groupsFor(rows), 1);

    std::vector<RenderTextureBarrier>& reading = textureBarriers();
    reading.push_back({storage->changeTexture.get(), RenderTextureLayout::SHADER_READ});
    reading.push_back({storage->maskTexture.get(), RenderTextureLayout::SHADER_READ});
    // The storage's next reader may be a draw, a compute pass or a copy, so the transition covers
    // all three stages.
    list->barriers(AllStages, nullptr, 0, reading.data(), static_cast<uint32_t>(reading.size()));

    // The product is formed in 64 bits and then capped, since 65536 × 65536 pixels would otherwise
    // wrap to 0 and read as a failed upload.
    const uint32_t everyPixel = saturated(uint64_t(width) * rows);
    if (full) {
        return everyPixel;
    }

    // The count needs a round trip: everything recorded so far runs now.
    std::vector<RenderBufferBarrier>& copy = bufferBarriers();
    copy.push_back({countBuffer.get(), RenderBufferAccess::READ});
    copy.push_back({countReadback.get(), RenderBufferAccess::WRITE});
    list->barriers(RenderBarrierStage::COPY, copy.data(), static_cast<uint32_t>(copy.size()), nullptr, 0);
    // The shader's counter is not in memory the CPU maps here, so its value is copied into the
    // readback buffer first.
    list->copyBuffer(countReadback.get(), countBuffer.get());
    list->end();
    worker->execute();
    // The wait makes the copied count complete before it is mapped. It also stalls the calling
    // thread until the GPU has finished everything recorded so far, which is the price of compare
    // mode.
    worker->wait();
    // A worker with several lists records on in its next one.
    list = worker->commandList.get();
    // The list is opened before the mapping is tried, so the caller gets an open list on the
    // failure path as well. A command list pointer the caller took before this call may be out of
    // date.
    list->begin();
    RenderBufferMapping mapping(countReadback.get());
    if (!mapping) {
        std::fprintf(stderr, "[vesmer] The changed-pixel count of a framebuffer could not be read; every pixel "
                             "counts as changed.\n");
        return everyPixel;
    }
    uint32_t changed = 0;
    std::memcpy(&changed, mapping.data(), sizeof(changed));
    return std::min(changed, everyPixel);
}

// Resolves the target, makes sure the newest record can hold the image down to rowEnd, lets a
// compute pass write the rows into it in console format and copies them to the readback buffer.
// The rows thus also reach the record that later uploads compare against, so pixels the GPU wrote
// back do not count as CPU changes.
void FramebufferChanges::recordTargetToRAM(RenderWorker* worker, RenderTarget* target, uint32_t width,
                                           uint32_t rowStart, uint32_t rowEnd, uint32_t siz, uint32_t fmt,
                                           uint32_t ditherPattern, uint32_t ditherRandomSeed,
                                           const ShaderLibrary* library) {
    // Every call takes its readback, so that the write-backs after execution pair up in order.
    const uint32_t readbackIndex = readbackCount;
    if (readbacks.size() <= readbackIndex) {
        readbacks.resize(readbackIndex + 1);
    }
    readbackCount++;
    readbacks[readbackIndex].recorded = false;
    readbacks[readbackIndex].copiedBytes = 0;

    // The size runs from row 0 to rowEnd, not just over the requested rows, because record and
    // readback both keep rows at their offsets in the image.
    const uint64_t bytes = imageBytes(width, rowEnd, siz);
    if (target == nullptr || target->isEmpty() || rowEnd <= rowStart || bytes == 0) {
        return;
    }
    RenderDevice* device = worker->device;
    RenderCommandList* list = worker->commandList.get();
    // The resolve comes first because the set made below binds the resolved texture. That set is
    // kept on the target and is valid only as long as that texture and its view are.
    target->resolveTarget(worker, library);
    if (target->writeBackSet == nullptr) {
        auto set = std::make_unique<FbWriteInputDescriptorSet>(device);
        if (!set->isCreated()) {
            reportReadback(bytes);
            return;
        }
        set->get()->setTexture(set->gInput, target->getResolvedTexture(), RenderTextureLayout::SHADER_READ,
                               target->getResolvedTextureView());
        target->writeBackSet = std::move(set);
    }
    const FixedPipeline* member = &library->fbWriteColor;
    // Format 5 marks depth. A target with fewer than two samples takes the plain depth pipeline,
    // and one with more takes the multisampled one.
    if (fmt == 5) {
        member = target->multisampling.sampleCount < 2 ? &library->fbWriteDepth : &library->fbWriteDepthMS;
    }
    if (member->pipeline == nullptr) {
        reportReadback(bytes);
        return;
    }

    // The vector can already have an entry here, left by an upload that failed before its record
    // was counted; its buffers are then reused.
    if (recordCount == 0) {
        if (records.empty()) {
            records.resize(1);
        }
        recordCount = 1;
    }
    uint32_t newest = recordCount - 1;
    // Stays -1 unless the newest record has to move, and so tells the failure paths whether to
    // take back the extra record.
    int64_t old = -1;
    if (records[newest].capacity < bytes) {
        if (records[newest].gpuBuffer != nullptr) {
            // A grown copy of the newest record: the rows not written back keep their values.
            if (records.size() <= recordCount) {
                records.resize(recordCount + 1);
            }
            // The old record stays intact below the new one as the source of the copy. A record
            // without a GPU buffer has nothing to preserve and is simply resized in place.
            old = newest;
            newest = recordCount;
            recordCount++;
        }
        // The slot moved to may be a spare from an earlier frame that is already large enough, so
        // its capacity is tested again before a buffer is created.
        if (records[newest].capacity < bytes && !resizeRecordBuffer(device, records[newest], bytes)) {
            if (old >= 0) {
                recordCount--;
            }
            reportReadback(bytes);
            return;
        }
    }
    // Both references are taken after the last resize of their vectors, which could have moved the
    // elements.
    FramebufferChangeRecord& record = records[newest];
    FramebufferReadback& readback = readbacks[readbackIndex];
    if (record.outputView == nullptr || record.outputViewSiz != siz) {
        record.outputView = record.gpuBuffer->createBufferFormattedView(bufferViewFormat(siz));
        record.outputViewSiz = static_cast<uint8_t>(siz);
    }
    // The old readback buffer can be dropped without a copy, since it is filled afresh by each
    // recording. A refusal sets the capacity to 0, so the next use tries again.
    if (readback.capacity < bytes) {
        readback.buffer = device->createBuffer(RenderBufferDesc::ReadbackBuffer(bytes));
        readback.capacity = readback.buffer != nullptr ? bytes : 0;
    }
    if (readback.descriptorSet == nullptr) {
        auto set = std::make_unique<FbWriteOutputDescriptorSet>(device);
        if (set->isCreated()) {
            readback.descriptorSet = std::move(set);
        }
    }
    if (record.outputView == nullptr || readback.buffer == nullptr || readback.descriptorSet == nullptr) {
        if (old >= 0) {
            // The new record has not received the old image yet. Uncounting it makes the old
            // record the newest again, so later uploads do not compare against undefined contents.
            recordCount--;
        }
        reportReadback(bytes);
        return;
    }
    readback.descriptorSet->get()->setBuffer(readback.descriptorSet->gOutput, record.gpuBuffer.get(), bytes, nullptr,
                                             record.outputView.get());

    if (old >= 0) {
        // The whole old buffer is copied, and it fits because the new capacity is at least
        // `bytes`, which exceeds the old one. This has to come before the dispatch, or the old
        // rows would overwrite the fresh ones.
        const FramebufferChangeRecord& previous = records[old];
        std::vector<RenderBufferBarrier>& copy = bufferBarriers();
        copy.push_back({previous.gpuBuffer.get(), RenderBufferAccess::READ});
        copy.push_back({record.gpuBuffer.get(), RenderBufferAccess::WRITE});
        list->barriers(RenderBarrierStage::COPY, copy.data(), static_cast<uint32_t>(copy.size()), nullptr, 0);
        list->copyBufferRegion({record.gpuBuffer.get(), 0}, {previous.gpuBuffer.get(), 0}, previous.capacity);
    }

    const RenderBufferBarrier output = {record.gpuBuffer.get(), RenderBufferAccess::WRITE};
    const RenderTextureBarrier input = {target->getResolvedTexture(), RenderTextureLayout::SHADER_READ};
    // The buffer barrier makes the pass wait for the preceding copy into the record, and the
    // texture barrier makes the resolved image readable.
    list->barriers(RenderBarrierStage::COMPUTE, &output, 1, &input, 1);
    list->setPipeline(member->pipeline.get());
    list->setComputePipelineLayout(member->pipelineLayout.get());
    const FbCommonCB constants = {{0, rowStart}, {width, rowEnd - rowStart}, fmt, siz, ditherPattern, ditherRandomSeed,
                                  library->usesHDR ? 1u : 0u};
    list->setComputePushConstants(0, &constants);
    list->setComputeDescriptorSet(readback.descriptorSet->get(), 0);
    list->setComputeDescriptorSet(target->writeBackSet->get(), 1);
    list->dispatch(groupsFor(width), groupsFor(rowEnd - rowStart), 1);

    std::vector<RenderBufferBarrier>& copy = bufferBarriers();
    copy.push_back({record.gpuBuffer.get(), RenderBufferAccess::READ});
    copy.push_back({readback.buffer.get(), RenderBufferAccess::WRITE});
    list->barriers(RenderBarrierStage::COPY, copy.data(), static_cast<uint32_t>(copy.size()), nullptr, 0);
    // For 320 16-bit pixels per row and rows 10 to 20, bytes is 12800, offset is 6400 and length
    // is 6400. Using one offset on both sides lets readBack find the rows from their numbers
    // alone.
    const uint64_t offset = imageBytes(width, rowStart, siz);
    const uint64_t length = bytes - offset;
    list->copyBufferRegion({readback.buffer.get(), offset}, {record.gpuBuffer.get(), offset}, length);
    readback.copiedOffset = offset;
    readback.copiedBytes = length;
    // Set last, so each early return above leaves a readback that is consumed in its turn but
    // stores nothing.
    readback.recorded = true;
}

// Pairs with the recordings by order alone: the nth call takes the nth readback of the frame. The
// worker must have executed and finished the list first, because nothing here waits for the GPU.
bool FramebufferChanges::readBack(uint32_t rowStart, uint32_t rowEnd, uint32_t width, uint32_t siz, uint8_t* memory,
                                  uint64_t address, uint64_t start) {
    if (readbackCursor >= readbackCount || readbackCursor >= readbacks.size()) {
        return false;
    }
    // The cursor moves before the other checks, so a write-back that fails does not shift the ones
    // after it onto the wrong readback.
    FramebufferReadback& readback = readbacks[readbackCursor++];
    if (!readback.recorded || memory == nullptr || rowEnd <= rowStart) {
        return false;
    }
    // Only bytes this frame's recording copied.
    const uint64_t offset = imageBytes(width, rowStart, siz);
    const uint64_t end = imageBytes(width, rowEnd, siz);
    // Keeps the overlap of the requested and the copied rows. If bytes 6400 to 12800 were copied
    // and rows 8 to 20 of 640 bytes are asked for, offset is 5120 and first is 6400.
    const uint64_t first = std::max(offset, readback.copiedOffset);
    const uint64_t last = std::min(end, readback.copiedOffset + readback.copiedBytes);
    if (last <= first) {
        return false;
    }
    RenderBufferMapping mapping(readback.buffer.get());
    if (!mapping) {
        std::fprintf(stderr, "[vesmer] A framebuffer write-back could not be read; RDRAM keeps its contents there.\n");
        return false;
    }
    // Bytes skipped at the front move the destination as well: in that example storing begins 6400
    // - 5120 = 1280 bytes past start.
    storeConsoleBytes(memory, address, start + (first - offset), mapping.data() + first, last - first);
    return true;
}

uint32_t Framebuffer::uploadRAMChanges(RenderWorker* worker, FramebufferStorage* storage, const ConsoleWords& source,
                                       uint32_t rowStart, uint32_t rows, uint32_t fmt, bool full,
                                       const ShaderLibrary* library) {
    const uint64_t start = rowAddress(rowStart, width);
    const uint64_t bytes = imageBytes(width, rows, siz);
    // Only images the source holds whole: rows past its end would be read from other memory.
    if (bytes == 0 || !source.holds(start, bytes)) {
        return 0;
    }
    // The vector never shrinks, so after a larger upload only its first `bytes` bytes belong to
    // the current image.
    if (ramImage.size() < bytes) {
        ramImage.resize(bytes);
    }
    loadConsoleBytes(source, start, ramImage.data(), bytes);
    return changes.uploadRAM(worker, storage, width, rows, siz, fmt, ramImage.data(), full, library);
}

uint32_t Framebuffer::uploadRAMChanges(RenderWorker* worker, FramebufferStorage* storage, const RDRAMView& rdram,
                                       uint32_t rowStart, uint32_t rows, uint32_t fmt, bool full,
                                       const ShaderLibrary* library) {
    const uint64_t start = rowAddress(rowStart, width);
    const uint64_t bytes = imageBytes(width, rows, siz);
    // Leaves before the view is asked, so an empty image or an unknown pixel size causes no report
    // about an invalid range.
    if (bytes == 0) {
        return 0;
    }
    // A refused read gives a span without memory, which the overload called next rejects through
    // holds, so the answer is 0.
    const ConsoleWords words = readConsoleWords(rdram, start, bytes, "a framebuffer upload");
    return uploadRAMChanges(worker, storage, words, rowStart, rows, fmt, full, library);
}

FramebufferStorage* Framebuffer::copyBytesToStorage(RenderWorker* worker, FramebufferStoragePool* pool,
                                                    uint32_t usage, uint32_t fmt, const ConsoleWords& source,
                                                    uint32_t rowStart, uint32_t rows, const ShaderLibrary* library) {
    FramebufferStorage* storage = pool->acquire(worker, usage == UsageDepth, width, rows, library->usesHDR);
    if (storage == nullptr) {
        return nullptr;
    }
    // The decode is always full: a pooled storage does not hold this framebuffer's earlier pixels,
    // so a compare pass would leave the unchanged ones undefined.
    if (uploadRAMChanges(worker, storage, source, rowStart, rows, fmt, true, library) == 0) {
        // Nothing was decoded into it: it serves the next acquisition.
        pool->release(storage->id);
        return nullptr;
    }
    return storage;
}

FramebufferStorage* Framebuffer::copyRAMToStorage(RenderWorker* worker, const RDRAMSnapshots* snapshots,
                                                  FramebufferStoragePool* pool, uint32_t usage, uint32_t fmt,
                                                  uint32_t pairIndex, uint32_t rowStart, uint32_t rows,
                                                  const ShaderLibrary* library) {
    const uint64_t start = rowAddress(rowStart, width);
    // Snapshots are looked up by 32-bit offsets. Without this test the cast would cut off the high
    // bits and could find the snapshot of an unrelated address.
    if (start > UINT32_MAX) {
        return nullptr;
    }
    const RDRAMSnapshots::Entry* entry = snapshots->find(pairIndex, static_cast<uint32_t>(start));
    if (entry == nullptr) {
        return nullptr;
    }
    return copyBytesToStorage(worker, pool, usage, fmt, snapshots->words(*entry), rowStart, rows, library);
}

void Framebuffer::recordTargetReadback(RenderWorker* worker, RenderTarget* target, uint32_t rowWidth,
                                       uint32_t rowStart, uint32_t rowEnd, uint32_t readFmt, uint32_t ditherRandomSeed,
                                       const ShaderLibrary* library) {
    // The dither pattern is chosen now, while recording, so counts added afterwards do not affect
    // this write-back.
    changes.recordTargetToRAM(worker, target, rowWidth, rowStart, rowEnd, siz, readFmt, dominantDitherPattern(),
                              ditherRandomSeed, library);
}

bool Framebuffer::writeReadbackToRAM(const RDRAMView& rdram, uint32_t rowWidth, uint32_t rowStart, uint32_t rowEnd) {
    const uint64_t start = rowAddress(rowStart, rowWidth);
    const uint64_t length = rowEnd > rowStart ? imageBytes(rowWidth, rowEnd - rowStart, siz) : 0;
    uint8_t* memory = nullptr;
    uint64_t address = start & ~uint64_t(3);
    // A range past the 64-bit offsets lies outside any memory: it is only consumed.
    if (length > 0 && start <= UINT64_MAX - 3 - length) {
        const uint64_t end = (start + length + 3) & ~uint64_t(3);
        // The range is widened to whole words because the bytes of a word are stored in reversed
        // places. A start of 0x102 with length 4 asks for 0x100 to 0x108. If the view refuses, the
        // null pointer makes readBack store nothing.
        memory = rdram.write(address, end - address, "a framebuffer write-back");
    }
    // Consumes this write-back's readback whether or not it can be stored.
    return changes.readBack(rowStart, rowEnd, rowWidth, siz, memory, address, start);
}

} // namespace Vesmer
