/*
 * Turns VI updates and frame submissions into entries on the present queue, leaving out updates
 * that bring nothing new. updateScreen drives the rest: it compares the VI with the last one, has
 * uploadCPUDrawing carry pixels written to RAM into the render target, hashes the scanned-out
 * picture and stamps the entry before publishing it. The workload and present counters tie the two
 * queues together, as each stamp also records the other queue's latest number. While the debugger
 * holds a frame, the last workload and entry are stamped again instead of new ones being queued.
 */
#include <xxhash.h>

#include <mutex>
#include <unordered_set>

#include "common/configuration.h"
#include "workload/present_queue.h"
#include "common/user_configuration.h"
#include "workload/workload_queue.h"
#include "display_list/renderer_state.h"
#include "framebuffer/console_words.h"
#include "framebuffer/framebuffer_manager.h"
#include "common/render_worker.h"

namespace Vesmer {

// Ties the entry to the workload stamped last, so stampWorkload has to run first for a workload
// this entry is to show.
void RendererState::stampPresent(PresentEntry& entry, bool repeated) {
    ++presentCounter;
    entry.presentId = presentCounter;
    entry.workloadId = workloadCounter;
    entry.paused = repeated;
    entry.debugFramebufferAddress = frameDebugger.viewedAddress;
    entry.debugFramebufferSelected = frameDebugger.viewFramebufferIndex >= 0;
}

// presentId names the last present stamped before this workload, not the one that will show it.
void RendererState::stampWorkload(Workload& workload, bool repeated) {
    ++workloadCounter;
    workload.workloadId = workloadCounter;
    workload.presentId = presentCounter;
    workload.paused = repeated;
    frameDebugger.stampWorkload(workload);
}

bool RendererState::uploadCPUDrawing(PresentEntry& entry, uint32_t address, uint32_t width, uint8_t siz) {
    Framebuffer* framebuffer = framebufferManager->find(address);
    RenderWorker* worker = setupRecord.framebufferGraphicsWorker;
    PresentQueue* presentQueue = setupRecord.presentQueue;
    if (framebuffer == nullptr || framebuffer->width != width || framebuffer->siz != siz || worker == nullptr) {
        return false;
    }
    bool readable = false;
    const uint64_t hash = framebufferManager->hashOf(*framebuffer, m_rdram, readable);
    // ramHash covers the RAM contents already accounted for, so an equal hash means there are no
    // new CPU pixels to upload.
    if (!readable || hash == framebuffer->ramHash) {
        return false;
    }
    // The CPU drew into a framebuffer the renderer drew: its pixels go into the target first.
    thread_local std::vector<Framebuffer*> changed;
    thread_local std::vector<uint32_t> discards;
    thread_local std::unordered_set<RenderTarget*> resized;
    // The containers live as long as the thread, so what the previous call left in them has to go
    // first.
    changed.assign(1, framebuffer);
    discards.clear();
    resized.clear();
    worker->commandList->begin();
    {
        // The lock covers the recording, which uses the present queue's storage pool, and is
        // released before the blocking wait below.
        std::lock_guard lock(presentQueue->operationsMutex);
        framebufferManager->uploadRAM(worker, changed, presentQueue->operationsStoragePool, m_rdram, false,
                                      entry.operations, discards, setupRecord.shaderLibrary);
        framebufferManager->performOperations(worker, &presentQueue->operationsStoragePool, nullptr,
                                              setupRecord.shaderLibrary, setupRecord.textureCache, entry.operations,
                                              *renderTargetManager, {}, 0, textureFrame, resized);
    }
    worker->commandList->end();
    worker->execute();
    worker->wait();
    // The new hash is stored only if the upload led with a WriteChanges operation; otherwise the
    // old hash stays and a later call tries again.
    if (!entry.operations.empty() && entry.operations.front().type() == FramebufferOperation::Type::WriteChanges) {
        framebuffer->ramHash = hash;
        return true;
    }
    entry.operations.clear();
    return false;
}

void RendererState::updateScreen(const VI& vi, bool fromSubmit) {
    WorkloadQueue* workloadQueue = setupRecord.workloadQueue;
    PresentQueue* presentQueue = setupRecord.presentQueue;
    if (workloadQueue == nullptr || presentQueue == nullptr) {
        return;  // not set up: nothing consumes entries
    }

    if (!fromSubmit && frameDebugger.paused) {
        // The held frame is drawn and shown again once nothing older is still on its way, with the
        // debugger's current view settings.
        if (setupRecord.userConfig != nullptr && setupRecord.userConfig->developerMode) {
            drawGameEditor(workloadQueue->workloads[workloadQueue->previousWriteIndex()]);
        }
        // The last workload and entry are restamped in place, so both queues must be done with
        // them before their ids change.
        workloadQueue->waitForWorkloadId(workloadCounter);
        presentQueue->waitForPresentId(presentCounter);
        workloadQueue->waitForIdle();
        presentQueue->waitForIdle();
        // The workload goes first: with the counters at 10 and 20 it gets id 11 and present 20,
        // then the entry gets id 21 and workload 11.
        stampWorkload(workloadQueue->workloads[workloadQueue->previousWriteIndex()], true);
        stampPresent(presentQueue->entries[presentQueue->previousWriteIndex()], true);
        workloadQueue->skipToLatest();
        presentQueue->skipToLatest();
        // The flag is read again because the hold may have ended during the waits; the call then
        // goes on to present normally.
        if (frameDebugger.paused) {
            return;
        }
    }

    // The mask wraps the cursor onto four entries, so cursor 6 fills entry 2. Until the cursor
    // advances, an early return just leaves the slot to be cleared and refilled by the next call.
    PresentEntry& entry = presentQueue->entries[presentQueue->writeCursor & 3];
    entry.ramImage.clear();
    entry.operations.clear();
    const bool presentEarly = setupRecord.enhancementConfig != nullptr &&
        setupRecord.enhancementConfig->presentationMode == EnhancementConfiguration::PresentationMode::PresentEarly;
    const std::array<uint32_t, 4> view = vi.viewRect();
    const uint8_t siz = vi.fbSiz();
    const bool visible = vi.isVisible();

    bool changed = false;
    if (!fromSubmit) {
        changed = vi.differs(lastVI);
        lastVI = vi;
        if (visible && changed) {
            viChangedTimer.logAndRestart();
            viHistory.pushSnapshot(vi, view[0]);
            // The added 1 counts the current VI: two unchanged ones followed by a change give an
            // interval of 3.
            viHistory.pushFrameInterval(viCountSinceFrame + 1);
            viCountSinceFrame = 0;
        } else if (visible) {
            ++viCountSinceFrame;
        }
        if (presentEarly) {
            return;  // frames are presented as they are submitted
        }
    }

    updateScreenTimer.start();
    bool uploaded = false;
    bool screenChanged = false;
    if (visible) {
        uploaded = uploadCPUDrawing(entry, vi.fbAddress(), view[0], siz);
    }
    // Pixels take two bytes at siz 2 and four at siz 3, hence the shift by siz - 1: 320 by 240
    // gives 153600 or 307200 bytes.
    if (visible && (siz == 2 || siz == 3)) {
        // The entry carries the picture in the console's byte order, as the present thread reads it.
        const uint64_t bytes = (static_cast<uint64_t>(view[0]) * view[1]) << (siz - 1);
        const ConsoleWords words = readConsoleWords(m_rdram, vi.fbAddress(), bytes, "scanned-out framebuffer");
        if (words.memory != nullptr) {
            entry.ramImage.resize(bytes);
            loadConsoleBytes(words, vi.fbAddress(), entry.ramImage.data(), bytes);
            const uint64_t hash = XXH3_64bits(entry.ramImage.data(), bytes);
            screenChanged = hash != screenHash;
            screenHash = hash;
        }
    }

    // A submitted frame gets past this test even when nothing differs, so it is always queued.
    if (!fromSubmit && !changed && !uploaded && !screenChanged) {
        updateScreenTimer.end();
        return;
    }
    entry.vi = vi;
    stampPresent(entry, false);
    presentQueue->advanceWriteCursor();
    // The unchanged-VI branch above has already counted this VI, so the interval is pushed without
    // adding 1.
    if (screenChanged && !fromSubmit && !changed && !uploaded) {
        // The game drew a new frame into the framebuffer already shown.
        viHistory.pushFrameInterval(viCountSinceFrame);
        viCountSinceFrame = 0;
    }
    updateScreenTimer.end();
}

} // namespace Vesmer
