/*
 * Runs the thread that turns queued workloads into display frames, and a second one that gives the
 * GPU small compute dispatches while idle work is switched on. A taken slot first waits for its
 * present entry and its upload, then goes through settings, frame matching and a frame plan to a
 * loop that draws the planned frames. Two match states swap roles as current and previous, and the
 * shared frame counters pace the drawing against the present thread. Counters are touched under
 * frameCounterMutex and interpolation targets under renderTargetMutex; the counter waits also end
 * once running turns false.
 */
#include <algorithm>

#include "workload/present_queue.h"
#include "workload/queue_shared_state.h"
#include "common/threads.h"
#include "workload/workload_queue.h"
#include "workload/workload_rendering.h"
#include "workload/frame_matcher.h"
#include "common/render_worker.h"
#include "common/timeline.h"
#include "shaders/shader_library.h"

namespace Vesmer {

// The order matters: both loops test running and use context, and the workload thread draws with
// m_rendering, so all three are set before either thread exists. With running still false, the
// loops would end at once.
void WorkloadQueue::start(const Context& newContext) {
    context = newContext;
    m_rendering = createWorkloadRendering(context);
    running = true;
    m_workloadThread = std::make_unique<std::thread>(&WorkloadQueue::threadLoop, this);
    m_idleThread = std::make_unique<std::thread>(&WorkloadQueue::idleThreadLoop, this);
}

void WorkloadQueue::threadLoop() {
    setCurrentThreadName("Vesmer Workload");
    FrameParameters parameters;
    // Lives as long as the thread, so the pacing state carries over from one workload to the next.
    DisplayFrameSchedule schedule;
    while (running) {
        const int slot = takeNextSlot();
        if (slot < 0) {
            continue;
        }
        // Held through the waits and the whole drawing of the slot, so whoever else takes this
        // mutex finds no workload half processed.
        std::lock_guard processing(processingMutex);
        // Not before the present entry that was the newest at submission has been presented.
        if (context.presentQueue != nullptr) {
            context.presentQueue->waitForPresentId(workloads[slot].presentId, &running);
        }
        // The present wait is given running so that it can end at shutdown; its return alone does
        // not mean that the entry was presented.
        if (!running) {
            return;
        }
        // The slot's buffers may still be receiving the graphics thread's upload: nothing here
        // writes their shared staging or draws from them before it is done.
        if (context.uploadWorker != nullptr) {
            context.uploadWorker->waitForSubmission(workloads[slot].graphicsSubmission);
        }
        renderWorkload(static_cast<uint32_t>(slot), schedule, parameters);
    }
}

void WorkloadQueue::renderWorkload(uint32_t slot, DisplayFrameSchedule& schedule, FrameParameters& parameters) {
    Workload& workload = workloads[slot];
    QueueSharedState& shared = *context.sharedState;
    WorkloadRendering& rendering = *m_rendering;
    const uint64_t startTime = context.clock();
    auto elapsedMicroseconds = [&] { return static_cast<int64_t>((context.clock() - startTime) / 1000); };
    workloadTimer.start();
    parameters = updateFrameParameters();

    // A paused workload drawn again keeps matching against the frame before it.
    const FrameMatcher& shownMatcher = rendering.matchers[currentMatchState];
    // If the same paused slot flipped the states again, its own matcher would become the previous
    // one and the slot would be matched against itself.
    const bool keepMatchers =
        workload.paused && (shownMatcher.slots.empty() || shownMatcher.slots.front() == slot);
    if (!keepMatchers) {
        previousMatchState = currentMatchState;
        currentMatchState ^= 1;
    }
    FrameMatcher& current = rendering.matchers[currentMatchState];
    current.collect(workloads, &slot, 1);

    // The latest drawn pair whose image the last present showed may be presented early.
    RenderTargetKey earlyKey;
    int32_t earlyPairIndex = -1;
    uint32_t sampleCount = 1;
    {
        std::lock_guard targets(shared.renderTargetMutex);
        sampleCount = shared.renderTargetManager.multisampling().sampleCount;
        shared.presentableFramebuffers.clear();
        shared.drawnFramebuffers.clear();
        // Walks from the last pair to the first, so the first hit on a colour address is its
        // latest drawing; earlier pairs on that address are passed over, even if they would allow
        // an early present. A count of zero skips the loop.
        for (uint32_t i = workload.framebufferPairCount; i-- > 0;) {
            const FramebufferPair& pair = workload.framebufferPairs[i];
            if (pair.drawColorArea.isEmpty() || shared.drawnFramebuffers.count(pair.colorAddress) != 0) {
                continue;
            }
            const bool early = pair.allowsEarlyPresent();
            if (early) {
                shared.presentableFramebuffers.push_back(pair.colorAddress);
            }
            shared.drawnFramebuffers.insert(pair.colorAddress);
            if (early && earlyKey.isEmpty()) {
                const Framebuffer* framebuffer = shared.framebufferManager.find(pair.colorAddress);
                if (framebuffer != nullptr && framebuffer->presentTaken) {
                    earlyKey = {pair.colorAddress, pair.colorWidth, pair.colorSiz, RenderTarget::UsageColor};
                    earlyPairIndex = static_cast<int32_t>(i);
                }
            }
        }
    }

    const uint32_t gameRate = workload.gameFrameRate;
    const uint32_t targetRate = parameters.targetRate;
    bool matchedUpload = false;
    bool tilesMatched = false;
    // With a target rate of 0 nothing is matched, and both flags reach the display frames as
    // false.
    if (targetRate != 0) {
        matchingTimer.start();
        current.match(context.worker, workloads, rendering.matchers[previousMatchState], context.uploaders[1],
                      matchedUpload, tilesMatched);
        matchingTimer.end();
        matchingTimer.log();
        matchingTimer.reset();
    }
    const DisplayFrameSchedule::Plan plan =
        schedule.plan(gameRate, targetRate, !workload.paused && earlyPairIndex >= 0);

    // Hand-off counters: a workload of a new present entry starts the other set; otherwise an
    // interpolating one waits until the present thread has shown what the last one rendered.
    shared.gameFrameRate = gameRate;
    // previousCounters gets a meaning only when this is true; it then names the set that the last
    // present entry's workloads filled, which waitForShownTarget reads.
    const bool newPresent = workload.presentId != lastPresentId;
    uint32_t previousCounters = 0;
    {
        std::unique_lock counters(shared.frameCounterMutex);
        if (newPresent) {
            previousCounters = shared.frameCountersIndex;
            shared.frameCountersIndex ^= 1;
            lastPresentId = workload.presentId;
        } else if (plan.interpolating) {
            const FrameCounters& shown = shared.frameCounters[shared.frameCountersIndex];
            // The wait gives up the mutex, so the present thread can raise presentedCount
            // meanwhile. A set with nothing presented yet passes at once.
            timelineWait(TimelineKind::ShownWait, shared.frameCounterCondition, counters, [&] {
                return shown.presentedCount == 0 || shown.presentedCount >= shown.renderedCount || !running;
            });
        }
        shared.frameCounters[shared.frameCountersIndex] = {0, 0, plan.frames, false};
    }

    const uint32_t needed = DisplayFrameSchedule::targetsNeeded(plan, sampleCount);
    {
        std::lock_guard targets(shared.renderTargetMutex);
        // The pool only grows here. Later frames borrow raw pointers from it, which stay valid
        // when the vector reallocates because each target has its own allocation.
        while (shared.interpolationTargets.size() < needed) {
            shared.interpolationTargets.push_back(std::make_unique<RenderTarget>(
                earlyKey.address, RenderTarget::UsageColor, RenderMultisampling(),
                shared.renderTargetManager.usesHDR()));
        }
    }

    // Frames that would not be done within the game frame are left out.
    const int64_t gameFrameMicros = gameRate != 0 ? 1000000 / gameRate : 0;
    // At a game rate of 30 the game frame is 33333 µs; with 3333 µs already spent, 30000 remain,
    // and a plan of two frames gives each a budget of 15000. The division relies on plan.frames
    // being at least 1.
    const int64_t elapsedStart = elapsedMicroseconds();
    const int64_t remaining = gameFrameMicros - elapsedStart;
    const int64_t budget = remaining / plan.frames;
    int64_t processingSum = 0;
    uint32_t renderedFrames = 0;
    uint32_t targetsUsed = 0;
    bool skippedFrames = false;
    bool stopEarly = false;
    for (uint32_t i = 0; i < plan.frames && !stopEarly && running; ++i) {
        const int64_t frameStart = elapsedMicroseconds();
        // Frame 0 is never skipped, and the renderedFrames test keeps the average below from
        // dividing by zero. A skipped frame still moves the schedule on by one, so later weights
        // stay in step.
        if (i >= 1 && renderedFrames != 0 &&
            DisplayFrameSchedule::shouldSkip(i, gameFrameMicros, frameStart - elapsedStart, budget,
                                             processingSum / renderedFrames, remaining)) {
            schedule.passFrames(1);
            skippedFrames = true;
            continue;
        }
        const DisplayFrameSchedule::Weights weights =
            schedule.nextWeights(plan, workload.paused, workload.debuggerWeight);

        DisplayFrame frame;
        frame.weightEnd = weights.end;
        frame.weightStart = weights.start;
        frame.frameDuration = plan.frameDuration;
        frame.earlyKey = earlyKey;
        frame.earlyPairIndex = earlyPairIndex;
        frame.matchedUpload = matchedUpload;
        frame.tilesMatched = tilesMatched;
        bool intoTarget = DisplayFrameSchedule::usesInterpolationTarget(i, plan.interpolating, sampleCount);
        if (intoTarget) {
            {
                std::lock_guard targets(shared.renderTargetMutex);
                intoTarget = targetsUsed < shared.interpolationTargets.size();
                if (intoTarget) {
                    frame.interpolationTarget = shared.interpolationTargets[targetsUsed].get();
                }
            }
            // targetsUsed is still the zero-based index of this frame's target here; it is raised
            // afterwards to become the count. The target may hold an image from the previous
            // present entry that has not been shown, and drawing now would overwrite it.
            if (intoTarget && newPresent && waitForShownTarget(previousCounters, targetsUsed)) {
                schedule.dropOneFrame = true;
            }
            if (intoTarget) {
                ++targetsUsed;
                frame.interpolationTargetCount = targetsUsed;
            }
        }
        {
            const TimelineScope span(TimelineKind::DisplayFrame, static_cast<uint32_t>(workload.workloadId));
            processWorkload(parameters, frame);
        }
        // The id goes out after the first frame, without waiting for the interpolated ones.
        if (i == 0) {
            publishCompletedId(workload.workloadId);
        }
        if (plan.interpolating && intoTarget) {
            // A newer workload waiting ends this one's frames: the display catches up with it.
            const uint32_t framesLeft = plan.frames - (i + 1);
            // In a plan of four frames, a newer slot found after i = 1 leaves two frames, which
            // are passed to the schedule in one go. On the last frame nothing is left, so
            // stopEarly stays false.
            stopEarly = framesLeft > 0 && hasQueuedSlot();
            {
                std::lock_guard counters(shared.frameCounterMutex);
                FrameCounters& current = shared.frameCounters[shared.frameCountersIndex];
                current.framesCut = stopEarly;
                ++current.renderedCount;
                if (stopEarly) {
                    schedule.passFrames(framesLeft);
                }
            }
            shared.frameCounterCondition.notify_all();
        }
        // The sum includes any wait for a shown target, since frameStart is taken before it; the
        // average used for skipping therefore rises with such waits.
        processingSum += elapsedMicroseconds() - frameStart;
        ++renderedFrames;
    }
    // Each drawn interpolation frame writes framesCut anew from stopEarly, so skipped frames are
    // reported only after the loop, when nothing can clear the flag again.
    if (skippedFrames && !stopEarly) {
        {
            std::lock_guard counters(shared.frameCounterMutex);
            shared.frameCounters[shared.frameCountersIndex].framesCut = true;
        }
        shared.frameCounterCondition.notify_all();
    }

    finishConfiguration();
    // A paused workload keeps its slot so that it can be drawn again.
    if (!workload.paused) {
        releaseSlot();
    }
    workloadTimer.end();
    workloadTimer.log();
    workloadTimer.reset();
}

// Waits until the previous set's image in this target has been shown, and returns true if the
// display was late. With three frames rendered and one presented, target 0 is free, target 1 waits
// for presentedCount to reach 2, and target 3 was never filled, so it returns at once.
bool WorkloadQueue::waitForShownTarget(uint32_t previousIndex, uint32_t target) {
    QueueSharedState& shared = *context.sharedState;
    std::unique_lock counters(shared.frameCounterMutex);
    const FrameCounters& previous = shared.frameCounters[previousIndex];
    if (target >= previous.renderedCount || previous.presentedCount > target) {
        return false;
    }
    ++shownTargetWaits;
    // The display shows its frames at its own pace: a wait for a frame it is due to show later is
    // no sign that it falls behind the game, and drops nothing. Only a frame whose present is
    // overdue (or a display that does not pace) makes the next workload drop one.
    const bool displayBehind = shared.nextPresentDue == 0 || context.clock() >= shared.nextPresentDue;
    timelineWait(TimelineKind::ShownWait, shared.frameCounterCondition, counters,
                 [&] { return previous.presentedCount > target || !running; });
    return displayBehind;
}

// Computes the parameters for one workload under the shared mutex and publishes scale and target
// rate for other threads. A reset request is taken in the same locked section, so the reset goes
// with the settings read here.
FrameParameters WorkloadQueue::updateFrameParameters() {
    QueueSharedState& shared = *context.sharedState;
    std::unique_lock lock(shared.mutex);
    const bool resetTargets = shared.takeRenderTargetResetRequest();
    const FrameParameters parameters =
        computeFrameParameters(shared.userConfig, shared.enhancementConfig, shared.emulatorConfig,
                               shared.swapChainWidth, shared.swapChainHeight, shared.displayRefreshRate);
    shared.resolutionScale.x = parameters.resolutionScaleX;
    shared.resolutionScale.y = parameters.resolutionScaleY;
    shared.targetRate = parameters.targetRate;
    if (resetTargets) {
        // Not while a rendered frame is still to be shown; the present thread takes `mutex` before
        // it marks frames presented, so the wait must not hold it.
        lock.unlock();
        {
            std::unique_lock counters(shared.frameCounterMutex);
            const FrameCounters& shown = shared.frameCounters[shared.frameCountersIndex];
            // Unlike the wait before drawing, this one makes no exception for a set with nothing
            // presented: every rendered frame must have been shown before its target goes. Equal
            // counts, such as 0 and 0, pass at once.
            timelineWait(TimelineKind::ShownWait, shared.frameCounterCondition, counters,
                         [&] { return shown.presentedCount >= shown.renderedCount || !running; });
        }
        lock.lock();
        // Taken after the shared mutex, and held over both resets so that no other holder sees
        // only one of them done.
        std::lock_guard targets(shared.renderTargetMutex);
        resetRenderingTargets();
        shared.resetRenderTargetsLocked();
    }
    if (shared.userConfigChanged) {
        {
            // The flag is changed under the mutex that the idle thread's wait uses; otherwise the
            // change could fall between its test and its sleep, and the wake-up would be lost.
            std::lock_guard idle(idleMutex);
            idleWorkActive = shared.userConfig.idleWorkActive;
        }
        idleCondition.notify_all();
    }
    return parameters;
}

void WorkloadQueue::finishConfiguration() {
    context.sharedState->finishUserConfigurationHandOff();
}

// Sleeps while idle work is off, and otherwise submits one dispatch about every millisecond.
// Clearing running does not wake the condition by itself; a notify must follow.
void WorkloadQueue::idleThreadLoop() {
    setCurrentThreadName("Vesmer Idle");
    while (running) {
        {
            std::unique_lock idle(idleMutex);
            idleCondition.wait(idle, [&] { return idleWorkActive || !running; });
        }
        if (!running) {
            break;
        }
        // Only tries the lock: if the worker is busy, this round is left out instead of queueing
        // behind real work.
        std::unique_lock worker(workerMutex, std::try_to_lock);
        const FixedPipeline& idleCompute = context.shaderLibrary->idleCompute;
        if (worker.owns_lock() && idleCompute.pipeline != nullptr && context.worker->isValid()) {
            RenderCommandList* list = context.worker->commandList.get();
            list->begin();
            list->setPipeline(idleCompute.pipeline.get());
            list->setComputePipelineLayout(idleCompute.pipelineLayout.get());
            list->dispatch(1, 1, 1);
            list->end();
            context.worker->execute();
            // The command list is recorded again by the next user of the worker, so the GPU must
            // be done with it before the lock is given up.
            context.worker->wait();
        }
        // Unlocks before the sleep; at the end of the scope the mutex would stay held through it
        // and shut out the rendering.
        worker = {};
        sleepMilliseconds(1);
    }
}

} // namespace Vesmer
