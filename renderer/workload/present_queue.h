#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "workload/queue_ring.h"
#include "common/timing.h"
#include "common/vi.h"
#include "workload/frame_schedule.h"
#include "framebuffer/framebuffer.h"
#include "framebuffer/framebuffer_operation.h"
#include "framebuffer/framebuffer_storage.h"
#include "rhi/render_interface.h"

namespace Vesmer {

class ApplicationWindow;
class Inspector;
class ShaderLibrary;
class VIRenderer;
class WorkloadQueue;
struct QueueSharedState;
struct RenderWorker;

// One screen update: the VI registers of the moment and what the present thread needs to show
// the image they scan out.
struct PresentEntry {
    VI vi;
    // The scanned-out framebuffer's bytes (console byte order), taken when the renderer did not
    // draw it or when every entry is shown from RAM.
    std::vector<uint8_t> ramImage;
    // CPU writes into drawn framebuffers, performed before presenting; a first write of changes
    // keeps its storage image reserved in the queue's second pool until the entry is done.
    std::vector<FramebufferOperation> operations;
    uint32_t debugFramebufferAddress = 0;
    bool debugFramebufferSelected = false;
    bool paused = false;  // pushed again while the frame debugger is paused: shown, slot kept
    uint64_t presentId = 0;
    uint64_t workloadId = 0;  // the newest workload submitted before the entry
};

// The queue of screen updates towards the "Vesmer Present" thread, which owns the use of the swap
// chain. The graphics thread fills the entry at the write cursor and advances it; the thread
// resizes the swap chain when needed, waits for the workload the entry names, shows the entry (or
// skips it when a newer one is queued or the window has no area) and publishes its id, for which
// the workload thread waits.
//
// Lock order: processingMutex (the present mutex), then the shared state's mutex; processingMutex,
// then operationsMutex; processingMutex, then cursorMutex (release only).
class PresentQueue : public QueueRing {
public:
    // What start copies.
    struct Context {
        ApplicationWindow* window = nullptr;  // none: the refresh rate comes from the swap chain alone
        RenderDevice* device = nullptr;
        RenderSwapChain* swapChain = nullptr;
        RenderWorker* worker = nullptr;  // "Present Graphics"
        WorkloadQueue* workloadQueue = nullptr;
        QueueSharedState* sharedState = nullptr;
        const ShaderLibrary* shaderLibrary = nullptr;
        int graphicsAPI = 4;  // 0 D3D12, 1 Vulkan; 4 until started
        uint32_t displayCount = 1;  // monitors on the desktop
        // Steady-clock nanoseconds, and the pacing sleep until a deadline on that clock.
        uint64_t (*clock)() = steadyNanoseconds;
        void (*sleepUntil)(uint64_t deadline) = preciseSleep;
    };

    Context context;
    PresentEntry entries[4];

    std::recursive_mutex inspectorMutex;  // guards inspector
    std::mutex operationsMutex;           // guards the second storage pool and the reserved images
    Framebuffer ramFramebuffer;
    FramebufferStoragePool ramStoragePool;        // RAM image uploads, reset after each use
    FramebufferStoragePool operationsStoragePool;  // the storage images of the entries' operations
    // Every entry is shown from its RAM image (and the interpreter takes one for every update).
    std::atomic<bool> presentFromRAM{false};
    std::vector<std::unique_ptr<RenderFramebuffer>> swapChainFramebuffers;
    std::unique_ptr<RenderCommandSemaphore> acquireSemaphore;
    std::unique_ptr<RenderCommandSemaphore> drawSemaphore;
    std::unique_ptr<VIRenderer> viRenderer;
    std::unique_ptr<Inspector> inspector;
    SampleTimer presentTimer{120};
    uint64_t lastPresentTime = 0;  // clock reading just before the last present
    PresentPacer pacer;
    VIHistory viHistory;
    bool usePresentWait = false;

    PresentQueue();
    // Stops the thread wherever it waits, joins it and releases the id waiters.
    ~PresentQueue();

    // The cursors and the completed id to 0. Not while the thread runs.
    void reset();
    // Copies the context, makes the VI renderer and starts the thread. A thread that cannot start
    // raises the standard library's system error.
    void start(const Context& newContext);
    // Stops the thread and joins it; the destructor does it too.
    void stop();

    // Returns once the entry with this id was presented, or this queue stops, or the caller's own
    // queue (`callerRunning`, when given) stops.
    void waitForPresentId(uint64_t id, const std::atomic<bool>* callerRunning = nullptr) {
        waitForId(id, callerRunning);
    }
    using QueueRing::publishCompletedId;
    void publishCompletedId(const PresentEntry& entry) { QueueRing::publishCompletedId(entry.presentId); }
    // The current frame counters count every display frame of their workload as presented.
    void markFramesPresented();
    // Whether the swap chain's wait paces presents: when the device can, except on Vulkan with an
    // NVIDIA device on a desktop of two or more monitors.
    static bool usesPresentWait(const RenderDeviceCapabilities& capabilities, const RenderDeviceDescription& description,
                                int graphicsAPI, uint32_t displayCount);
    // Shows one entry: one or more swap-chain presents. Clears swapChainValid when an acquire or
    // present fails.
    void presentFrame(PresentEntry& entry, bool& swapChainValid);

private:
    void threadLoop();
    void resizeSwapChain(bool& swapChainValid);
    void updateRefreshRate(bool displayTiming, uint32_t& lastSwapChainRate);
    void finishEntry(PresentEntry& entry);
    void stopThread();

    std::unique_ptr<std::thread> m_thread;
};

} // namespace Vesmer
