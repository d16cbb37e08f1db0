#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "workload/frame_schedule.h"
#include "workload/queue_ring.h"
#include "common/timing.h"
#include "workload/workload.h"
#include "framebuffer/render_target.h"
#include "common/preset_scene.h"

namespace Vesmer {

class BufferUploader;
class FrameMatcher;
class FramebufferRenderer;
class PresentQueue;
class RenderFramebufferManager;
class ShaderCache;
class ShaderLibrary;
class TextureCache;
struct Framebuffer;
struct QueueSharedState;
struct RenderWorker;
struct WorkloadRendering;

// The ring of four workloads between the display-list interpreter and the GPU. The interpreter
// (the producer, on the graphics thread) fills the slot at the write cursor and advances it; the
// "Vesmer Workload" thread takes the workloads in order, waits until the present entry that was
// current at submission has been presented, renders each once or, when the display rate is above
// the game's, several times with interpolation weights, and hands the frames to the present
// thread through the shared frame counters. "Vesmer Idle" keeps the GPU busy with a tiny dispatch
// while the idle work is on and the workload worker is free.
//
// Lock order: processingMutex, then the shared state's mutex, then idleMutex; processingMutex,
// then renderTargetMutex; processingMutex, then cursorMutex or frameCounterMutex (never both).
// workerMutex is only try-locked by the idle thread.
class WorkloadQueue : public QueueRing {
public:
    // What start copies: the device, the workload worker, three of the application's buffer
    // uploaders (the second takes the frame matcher's uploads, the third the tile copies), the
    // present queue, the shared state, the caches and the shader library.
    struct Context {
        RenderDevice* device = nullptr;
        RenderWorker* worker = nullptr;
        // The graphics thread's worker, whose uploads into a slot may still run when the slot
        // arrives; none when nothing uploads on another worker.
        RenderWorker* uploadWorker = nullptr;
        BufferUploader* uploaders[3] = {};
        PresentQueue* presentQueue = nullptr;
        QueueSharedState* sharedState = nullptr;
        ShaderCache* shaderCache = nullptr;
        TextureCache* textureCache = nullptr;
        const ShaderLibrary* shaderLibrary = nullptr;
        int graphicsAPI = 4;  // 0 D3D12, 1 Vulkan; 4 until started
        // Steady-clock nanoseconds against which display frames are budgeted.
        uint64_t (*clock)() = steadyNanoseconds;
    };

    // What one framebuffer pair is drawn into at the frame's scale.
    struct PairTargets {
        Framebuffer* colorFramebuffer = nullptr;
        RenderTarget* colorTarget = nullptr;  // none for a pair that writes depth through its colour image
        Framebuffer* depthFramebuffer = nullptr;
        RenderTarget* depthTarget = nullptr;
        RenderTargetKey colorKey;
        RenderTargetKey depthKey;
        uint32_t discriminator = 0;  // the interpolation-target count when drawing into one
        RenderTargetScale scale;
        uint32_t targetWidth = 0;
        uint32_t targetHeight = 0;
        uint32_t misalignment = 0;
        bool drawn = false;
    };

    // One display frame's inputs to processWorkload.
    struct DisplayFrame {
        float weightEnd = 1.0f;
        float weightStart = 0.0f;
        double frameDuration = 1.0 / 30.0;
        RenderTargetKey earlyKey;    // the framebuffer that may be presented early; empty for none
        int32_t earlyPairIndex = -1;  // the pair that drew it
        RenderTarget* interpolationTarget = nullptr;
        uint32_t interpolationTargetCount = 0;
        bool matchedUpload = false;
        bool tilesMatched = false;
    };

    // What the workload thread keeps per game frame, in two records used in alternate frames
    // (with the match states): the scene preset that every pair's draw parameters receive.
    // Nothing chooses a scene preset yet, so it keeps the constructor's values.
    struct FrameRecord {
        PresetScene presetScene;
    };

    Context context;
    Workload workloads[4];
    FrameRecord frameRecords[2];
    uint64_t lastPresentId = 0;  // of the last workload rendered

    bool idleWorkActive = false;
    std::mutex idleMutex;
    std::condition_variable idleCondition;
    std::mutex workerMutex;  // held while the workload worker records and executes

    // The frame debugger's switches, read once per workload.
    std::atomic<bool> ubershadersOnly{false};
    std::atomic<bool> ubershadersVisible{false};

    // How often the workload thread waited for the display to show an interpolation target
    // before drawing into it again (each wait makes the next workload drop one frame).
    std::atomic<uint64_t> shownTargetWaits{0};

    SampleTimer rendererTimer{120};
    SampleTimer matchingTimer{120};
    SampleTimer workloadTimer{120};
    int previousMatchState = 1;
    int currentMatchState = 0;

    // Makes the four workloads, resets them and the cursors. Creates no GPU object and no thread.
    WorkloadQueue();
    // Stops both threads (wherever they wait), releases the id waiters, then frees the rendering
    // pieces.
    ~WorkloadQueue();

    // Clears the workloads' frame state, the cursors and the ids. Not while the threads run.
    void reset();
    // Copies the context, makes the rendering pieces and starts both threads. A thread that
    // cannot start raises the standard library's system error.
    void start(const Context& newContext);
    // Stops both threads and joins them; the destructor does it too.
    void stop();

    void waitForWorkloadId(uint64_t id) { waitForId(id); }
    // The application, when the antialiasing setting changes (the threads idle).
    void resetMultisamplingResources();

    // One display frame of the current match state's workloads; returns once it ran on the GPU.
    void processWorkload(const FrameParameters& parameters, const DisplayFrame& frame);
    // The targets of one pair of the workload at the frame's scale; true when the pair is drawn.
    bool resolvePairTargets(Workload& workload, uint32_t pairIndex, const FrameParameters& parameters,
                            RenderTarget* overrideTarget, uint32_t interpolationTargetCount, PairTargets& targets);

    // The rendering pieces, once started.
    FramebufferRenderer* framebufferRenderer() const;
    FrameMatcher& matcher(int index) const;
    RenderTarget* sharedDepthTarget() const;

private:
    // workload_thread.cpp
    void threadLoop();
    void idleThreadLoop();
    void renderWorkload(uint32_t slot, DisplayFrameSchedule& schedule, FrameParameters& parameters);
    FrameParameters updateFrameParameters();
    void finishConfiguration();
    // Waits until the display has shown interpolation target `target` of the previous workload's
    // counters, when it still has to; true when the display was behind its pace, so that the next
    // workload drops a frame.
    bool waitForShownTarget(uint32_t previousIndex, uint32_t target);
    // workload_processing.cpp
    // Drops the GPU framebuffers of every target (the targets go next).
    void resetRenderingTargets();
    // The per-workload steps of processWorkload.
    void processSlot(Workload& workload, const FrameParameters& parameters, const DisplayFrame& frame,
                     RenderTarget* overrideTarget);
    // Fills the GPU records of the workload's tiles and hands them to the third uploader.
    void applyTileRecords(Workload& workload);
    // Brings a pair's target up to date before its draws: cleared, reinterpreted from the image's
    // other target, or given the rows the CPU wrote; true when RAM rows were drawn in.
    bool refreshTarget(Workload& workload, uint32_t pairIndex, Framebuffer& framebuffer, RenderTarget& target,
                       uint32_t usage, uint8_t fmt, bool cleared);

    std::unique_ptr<std::thread> m_workloadThread;
    std::unique_ptr<std::thread> m_idleThread;
    // Made by start in workload_processing.cpp, which also gives the deleter, so that a queue
    // that never starts (the interpreter's tests and fuzzing) needs none of the GPU pieces.
    std::unique_ptr<WorkloadRendering, void (*)(WorkloadRendering*)> m_rendering{nullptr, nullptr};
};

} // namespace Vesmer
