#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "common/configuration.h"
#include "common/user_configuration.h"
#include "framebuffer/framebuffer_manager.h"
#include "framebuffer/render_target_manager.h"

namespace Vesmer {

// The render scale of the current frame: x and y, then two unused words.
struct ResolutionScale {
    float x = 1.0f;
    float y = 1.0f;
    uint32_t reserved[2] = {0, 0};
};

// Frame hand-off counters between the workload and present threads; only used
// under QueueSharedState::frameCounterMutex.
struct FrameCounters {
    uint32_t presentedCount = 0;
    uint32_t renderedCount = 0;
    uint32_t frameCount = 0;
    bool framesCut = false;
};

// The one object through which the graphics thread, the workload thread and the
// present thread exchange configuration, window size and frame hand-off data.
//
// Lock order: mutex first, then renderTargetMutex, frameCounterMutex or
// targetAccessMutex. The workload thread releases mutex while it waits for
// presented frames.
struct QueueSharedState {
    // --- Published under mutex ---
    uint32_t swapChainWidth = 0;
    uint32_t swapChainHeight = 0;
    uint32_t displayRefreshRate = 0;  // Hz, 0 when unknown
    ResolutionScale resolutionScale;
    uint32_t targetRate = 0;  // display rate the present thread paces to; 0 follows the console
    UserConfiguration userConfig;
    EnhancementConfiguration enhancementConfig;
    EmulatorConfiguration emulatorConfig;
    bool swapChainSizeChanged = false;
    bool userConfigChanged = true;
    bool resetRenderTargets = true;
    bool userConfigApplied = false;
    std::mutex mutex;

    // --- Guarded by renderTargetMutex ---
    FramebufferManager framebufferManager;
    RenderTargetManager renderTargetManager;
    std::mutex renderTargetMutex;

    // Written by the workload thread, read by the present thread; 0 when unknown.
    std::atomic<uint32_t> gameFrameRate{0};

    // --- Guarded by renderTargetMutex ---
    std::vector<uint32_t> presentableFramebuffers;
    std::unordered_set<uint32_t> drawnFramebuffers;
    // One colour target per extra (interpolated) display frame.
    std::vector<std::unique_ptr<RenderTarget>> interpolationTargets;

    // --- Guarded by frameCounterMutex ---
    FrameCounters frameCounters[2];
    uint32_t frameCountersIndex = 0;
    // When the present thread, pacing the display, is due to show its next display frame
    // (steady-clock nanoseconds); 0 while it does not pace.
    uint64_t nextPresentDue = 0;
    std::mutex frameCounterMutex;
    std::condition_variable frameCounterCondition;

    // Held by the workload thread while it renders a frame and by the present
    // thread while it reads render targets.
    std::mutex targetAccessMutex;

    QueueSharedState() = default;
    // Interpolation targets go first: the render-target manager may still hold
    // overrides that point at them, and those own nothing.
    ~QueueSharedState();
    QueueSharedState(const QueueSharedState&) = delete;
    QueueSharedState& operator=(const QueueSharedState&) = delete;

    // Releases and destroys every interpolation target (under renderTargetMutex
    // while the queue threads run).
    void destroyInterpolationTargets();

    // Publishing, for the graphics thread and the game editor. Each copies the
    // record whole under mutex. A user configuration marks itself changed and not
    // yet applied; the workload thread applies it once at the start of its next
    // frame, however often it was published in between. A render-target reset
    // asked for by an earlier publication stays asked for until the workload
    // thread has done it, whatever later publications ask.
    void publishUserConfiguration(const UserConfiguration& config, bool resetTargets);
    void publishEnhancementConfiguration(const EnhancementConfiguration& config);
    void publishEmulatorConfiguration(const EmulatorConfiguration& config);

    // The workload thread's side of the hand-off.
    // With mutex held: whether the render targets must be reset before this frame
    // (the swap chain changed size or a reset was asked for); clears the size flag.
    bool takeRenderTargetResetRequest();
    // With mutex and renderTargetMutex held, once no shown frame still reads the
    // targets: destroys every render target, framebuffer and interpolation target
    // and clears the reset request.
    void resetRenderTargetsLocked();
    // After the frame; takes mutex. Marks a pending user configuration applied and
    // answers whether there was one.
    bool finishUserConfigurationHandOff();
};

} // namespace Vesmer
