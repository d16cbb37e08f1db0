#include <xxhash.h>

#include <bit>

#include "app/configuration.h"
#include "app/present_queue.h"
#include "app/user_configuration.h"
#include "app/workload_queue.h"
#include "display_list/renderer_state.h"
#include "framebuffer/console_words.h"

namespace Vesmer {

void RendererState::stampPresent(PresentEntry& entry, bool repeated) {
    ++presentCounter;
    entry.presentId = presentCounter;
    entry.workloadId = workloadCounter;
    entry.paused = repeated;
    entry.debugFramebufferAddress = frameDebugger.viewedAddress;
    entry.debugFramebufferSelected = frameDebugger.viewFramebufferIndex >= 0;
}

void RendererState::stampWorkload(Workload& workload, bool repeated) {
    ++workloadCounter;
    workload.workloadId = workloadCounter;
    workload.presentId = presentCounter;
    workload.paused = repeated;
    workload.debuggerWeight = frameDebugger.interpolationWeight;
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
        workloadQueue->waitForWorkloadId(workloadCounter);
        presentQueue->waitForPresentId(presentCounter);
        workloadQueue->waitForIdle();
        presentQueue->waitForIdle();
        stampWorkload(workloadQueue->workloads[workloadQueue->previousWriteIndex()], true);
        stampPresent(presentQueue->entries[presentQueue->previousWriteIndex()], true);
        workloadQueue->skipToLatest();
        presentQueue->skipToLatest();
        if (frameDebugger.paused) {
            return;
        }
    }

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
    // CPU drawing into framebuffers the renderer drew comes with framebuffer tracking; until then
    // every scanned-out image is shown from console memory.
    const bool uploaded = false;
    bool screenChanged = false;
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

    if (!fromSubmit && !changed && !uploaded && !screenChanged) {
        updateScreenTimer.end();
        return;
    }
    entry.vi = vi;
    stampPresent(entry, false);
    presentQueue->advanceWriteCursor();
    if (screenChanged && !fromSubmit && !changed && !uploaded) {
        // The game drew a new frame into the framebuffer already shown.
        viHistory.pushFrameInterval(viCountSinceFrame);
        viCountSinceFrame = 0;
    }
    updateScreenTimer.end();
}

void RendererState::updateMultisampling() {
    const uint32_t samples = setupRecord.userConfig != nullptr ? setupRecord.userConfig->msaaSampleCount() : 1;
    sampleCountShift = static_cast<uint32_t>(std::countr_zero(std::bit_floor(samples == 0 ? 1u : samples)));
}

} // namespace Vesmer
