/*
 * Shows finished frames on the swap chain from a thread of its own. The thread takes entries from
 * a ring of four slots, waits for the workload each entry belongs to, then either skips the entry
 * or draws and presents it, and finally gives the slot back. One entry can yield several presents
 * when interpolated frames were rendered for it. The frame counters in the shared state, guarded
 * by frameCounterMutex, keep this thread and the workload in step: it waits on renderedCount and
 * reports through presentedCount. A failed acquire or present only marks the swap chain invalid,
 * and the next entry resizes it.
 */
#include "workload/present_queue.h"

#include <algorithm>
#include <array>

#include "common/application_window.h"
#include "workload/queue_shared_state.h"
#include "common/threads.h"
#include "workload/vi_renderer.h"
#include "workload/workload_queue.h"
#include "common/subpixel_rect.h"
#include "common/timeline.h"
#include "framebuffer/console_words.h"
#include "common/render_worker.h"
#include "inspector/inspector.h"

namespace Vesmer {

namespace {

constexpr uint32_t NvidiaVendorId = 0x10DE;

// Takes the render targets from the workload thread, recording the wait when it held them.
void lockTargetAccess(std::unique_lock<std::mutex>& access) {
    // Trying first keeps an uncontended lock out of the timeline, so a recorded span means that
    // another thread really held the targets.
    if (!access.try_lock()) {
        const TimelineScope wait(TimelineKind::TargetAccessWait);
        access.lock();
    }
}

void textureBarrier(RenderCommandList* list, uint32_t stages, RenderTexture* texture, RenderTextureLayout layout) {
    RenderTextureBarrier barrier;
    barrier.texture = texture;
    barrier.layout = layout;
    list->barriers(static_cast<RenderBarrierStages>(stages), nullptr, 0, &barrier, 1);
}

} // namespace

PresentQueue::PresentQueue() : QueueRing(0, TimelineKind::PresentSlotWait, TimelineKind::PresentIdWait) { reset(); }

PresentQueue::~PresentQueue() {
    // The thread uses nearly all members, so it has to be joined before any of them is destroyed.
    stopThread();
    // The rest goes in reverse declaration order: the timer, the inspector, the VI renderer, the
    // semaphores, the swap-chain framebuffers, the pools, the RAM framebuffer and the entries.
}

void PresentQueue::reset() { resetRing(0); }

// The thread reads the context, the VI renderer and the running flag as soon as it starts, so all
// three are set before it is created. The pointers in the context are used until stopThread has
// joined.
void PresentQueue::start(const Context& newContext) {
    context = newContext;
    viRenderer = std::make_unique<VIRenderer>();
    running = true;
    m_thread = std::make_unique<std::thread>([this] { threadLoop(); });
}

void PresentQueue::stop() { stopThread(); }

// Stops the ring, wakes the places where the thread may sleep, then joins it. The null checks let
// it run again from the destructor after stop(), or without start() ever having been called.
void PresentQueue::stopThread() {
    stopRing();
    // Waits of this thread on the frame counters and on the workload queue's ids look at our
    // running flag too; wake them.
    if (context.sharedState != nullptr) {
        // Holding the mutex closes the gap between a waiter testing its condition and falling
        // asleep; a notification sent in that gap would be lost.
        std::lock_guard lock(context.sharedState->frameCounterMutex);
        context.sharedState->frameCounterCondition.notify_all();
    }
    if (context.workloadQueue != nullptr) {
        context.workloadQueue->wakeIdWaiters();
    }
    if (m_thread != nullptr && m_thread->joinable()) {
        m_thread->join();
    }
    m_thread.reset();
    // Repeated after the join: from here on the thread publishes no more ids, so whoever still
    // waits for one has to look at the state again.
    wakeIdWaiters();
}

// Used for a skipped entry: counts all its frames as presented, so nobody keeps waiting for frames
// that will not be shown. The lowest bit of the index selects one of two counter sets.
void PresentQueue::markFramesPresented() {
    QueueSharedState& shared = *context.sharedState;
    std::lock_guard lock(shared.frameCounterMutex);
    FrameCounters& counters = shared.frameCounters[shared.frameCountersIndex & 1];
    counters.presentedCount = counters.frameCount;
    shared.frameCounterCondition.notify_all();
}

bool PresentQueue::usesPresentWait(const RenderDeviceCapabilities& capabilities,
                                   const RenderDeviceDescription& description, int graphicsAPI,
                                   uint32_t displayCount) {
    if (!capabilities.presentWait) {
        return false;
    }
    // All three conditions must hold to turn the wait off. The same vendor and API with a single
    // display still uses it.
    return !(graphicsAPI == 1 && description.vendorId == NvidiaVendorId && displayCount >= 2);
}

void PresentQueue::resizeSwapChain(bool& swapChainValid) {
    RenderWorker* worker = context.worker;
    // Nothing may still use the old swap-chain textures.
    worker->commandList->begin();
    // An empty list is submitted and waited for, which brings the worker to rest before the
    // textures are replaced.
    worker->commandList->end();
    worker->execute();
    worker->wait();
    swapChainValid = context.swapChain->resize();
    // These refer to the old textures. presentFrame builds new ones when it finds the list empty.
    swapChainFramebuffers.clear();
    usePresentWait = usesPresentWait(context.device->getCapabilities(), context.device->getDescription(),
                                     context.graphicsAPI, context.displayCount);
    if (swapChainValid) {
        const uint32_t width = context.swapChain->getWidth();
        const uint32_t height = context.swapChain->getHeight();
        QueueSharedState& shared = *context.sharedState;
        std::lock_guard lock(shared.mutex);
        // The change flag is raised only for a real difference: a swap chain recreated at 1280x720
        // after 1280x720 leaves it alone.
        if (shared.swapChainWidth != width || shared.swapChainHeight != height) {
            shared.swapChainWidth = width;
            shared.swapChainHeight = height;
            shared.swapChainSizeChanged = true;
        }
    }
}

// Publishes the lower of the window's and the swap chain's refresh rates. The window is asked
// again on each call; the swap chain is asked only when displayTiming is set, and its rate is kept
// in lastSwapChainRate for later calls.
void PresentQueue::updateRefreshRate(bool displayTiming, uint32_t& lastSwapChainRate) {
    // lastSwapChainRate 0 stands for no value, which counts as the largest rate.
    const auto smaller = [](uint32_t windowRate, uint32_t swapChainRate) {
        // A zero on either side yields the other rate: 60 and 0 give 60, 144 and 60 give 60. Two
        // zeros give 0.
        if (swapChainRate == 0) return windowRate;
        if (windowRate == 0) return swapChainRate;
        return std::min(windowRate, swapChainRate);
    };
    QueueSharedState& shared = *context.sharedState;
    uint32_t windowRate = 0;
    if (context.window != nullptr) {
        context.window->detectRefreshRate();
        windowRate = context.window->refreshRate();
        std::lock_guard lock(shared.mutex);
        shared.displayRefreshRate = smaller(windowRate, lastSwapChainRate);
    }
    if (displayTiming) {
        const uint32_t rate = context.swapChain->getRefreshRate();
        if (rate != lastSwapChainRate) {
            lastSwapChainRate = rate;
            std::lock_guard lock(shared.mutex);
            shared.displayRefreshRate = smaller(windowRate, rate);
        }
    }
}

// A paused entry keeps both its operations and its slot. Otherwise the storage behind a leading
// WriteChanges goes back to the pool before the operations that name it are cleared, and the slot
// is released last, because the entry may be refilled after that.
void PresentQueue::finishEntry(PresentEntry& entry) {
    if (entry.paused) {
        return;
    }
    if (!entry.operations.empty()) {
        std::lock_guard lock(operationsMutex);
        const FramebufferOperation& first = entry.operations.front();
        if (first.type() == FramebufferOperation::Type::WriteChanges) {
            operationsStoragePool.release(std::get<FramebufferOperation::WriteChanges>(first.step).storageId);
        }
        entry.operations.clear();
    }
    releaseSlot();
}

void PresentQueue::threadLoop() {
    setCurrentThreadName("Vesmer Present");
    RenderDevice* device = context.device;
    acquireSemaphore = device->createCommandSemaphore();
    drawSemaphore = device->createCommandSemaphore();
    usePresentWait = usesPresentWait(device->getCapabilities(), device->getDescription(), context.graphicsAPI,
                                     context.displayCount);
    const bool displayTiming = device->getCapabilities().displayTiming;
    bool swapChainValid = !context.swapChain->needsResize();
    uint32_t lastSwapChainRate = 0;

    while (running) {
        int index = -1;
        bool newerQueued = false;
        {
            std::unique_lock lock(cursorMutex);
            cursorCondition.wait(lock, [&] { return readCursor != writeCursor || !running; });
            if (!running) {
                break;
            }
            index = readCursor;
            // The cursor wraps from 3 to 0. If slot 3 was taken and writeCursor is 1, the new
            // readCursor 0 differs from it, so a newer entry is already waiting and this one can
            // be dropped.
            readCursor = (readCursor + 1) & 3;
            newerQueued = writeCursor != readCursor;
        }

        // Held until the end of this pass, so whoever takes this mutex finds no entry half
        // processed. cursorMutex is already free, and producers are not blocked by the drawing.
        std::lock_guard present(processingMutex);
        PresentEntry& entry = entries[index];
        bool rateCheck = false;
        // An invalid swap chain is tried again with each entry until a resize succeeds.
        if (context.swapChain->needsResize() || !swapChainValid) {
            resizeSwapChain(swapChainValid);
            rateCheck = true;
        } else if (context.window != nullptr) {
            // A window moved to another display may have a different refresh rate, even though the
            // swap chain itself needs no resize.
            rateCheck = context.window->detectWindowMoved();
        }
        if (rateCheck) {
            updateRefreshRate(false, lastSwapChainRate);
        }
        if (displayTiming) {
            updateRefreshRate(true, lastSwapChainRate);
        }

        const bool skip = newerQueued || context.swapChain->isEmpty();
        if (context.workloadQueue != nullptr) {
            // A skipped entry waits as well, so its id is not published ahead of its workload. The
            // wait also ends when running is cleared, hence the test that follows.
            context.workloadQueue->waitForId(entry.workloadId, &running);
        }
        if (!running) {
            break;
        }
        if (skip) {
            // The counters are settled before the id is published, so a thread woken by the id
            // finds them up to date.
            markFramesPresented();
            publishCompletedId(entry);
        } else {
            presentFrame(entry, swapChainValid);
        }
        finishEntry(entry);
    }

    // The swap chain may not be torn down with a texture it handed out still unsignalled: take
    // one more and wait on it.
    RenderSwapChain* swapChain = context.swapChain;
    uint32_t textureIndex = 0;
    // acquireTexture will signal acquireSemaphore, and the submission below consumes that signal.
    // No semaphore is signalled in turn, since this texture is not presented.
    if (!swapChain->isEmpty() && acquireSemaphore != nullptr &&
        swapChain->acquireTexture(acquireSemaphore.get(), &textureIndex)) {
        RenderWorker* worker = context.worker;
        RenderCommandList* list = worker->commandList.get();
        list->begin();
        textureBarrier(list, RenderBarrierStage::NONE, swapChain->getTexture(textureIndex),
                       RenderTextureLayout::COLOR_WRITE);
        list->end();
        RenderCommandSemaphore* wait = acquireSemaphore.get();
        worker->commandQueue->executeCommandLists(&list, 1, &wait, 1, nullptr, 0, worker->commandFence.get());
        worker->wait();
    }
}

// Picks the picture for the entry, then draws and presents one or more frames of it. The swap
// chain's state is passed back through swapChainValid.
void PresentQueue::presentFrame(PresentEntry& entry, bool& swapChainValid) {
    QueueSharedState& shared = *context.sharedState;
    RenderWorker* worker = context.worker;
    const ShaderLibrary* library = context.shaderLibrary;
    RenderSwapChain* swapChain = context.swapChain;

    ResolutionScale resolutionScale;
    EnhancementConfiguration::PresentationMode presentationMode;
    UserConfiguration::Filtering filtering;
    uint32_t targetRate = 0;
    {
        // The settings are copied once, so all frames of this entry use the same values and the
        // lock is not held while drawing.
        std::lock_guard lock(shared.mutex);
        resolutionScale = shared.resolutionScale;
        presentationMode = shared.enhancementConfig.presentationMode;
        filtering = shared.userConfig.filtering;
        targetRate = shared.targetRate;
    }
    const uint32_t gameFrameRate = shared.gameFrameRate.load();
    const uint32_t sampleCount = shared.renderTargetManager.multisampling().sampleCount;
    uint32_t countersIndex = 0;
    {
        std::lock_guard lock(shared.frameCounterMutex);
        // The set is chosen once: the workload may move the index on while this entry's frames are
        // still being shown.
        countersIndex = shared.frameCountersIndex & 1;
    }

    if (!entry.operations.empty()) {
        // Runs before any framebuffer is looked up, so the choice below sees the result. The mutex
        // stays held until the GPU is done, because the operations use storage from the pool it
        // guards.
        std::lock_guard lock(operationsMutex);
        worker->commandList->begin();
        shared.framebufferManager.recordOperations(worker, &operationsStoragePool, nullptr, library, nullptr,
                                                   entry.operations, shared.renderTargetManager, 0, 0);
        worker->commandList->end();
        worker->execute();
        worker->wait();
    }

    RenderTarget* source = nullptr;
    uint32_t frames = 1;
    // Created unlocked. Only the paths that read a target the workload may be using take it, and
    // it is given up after the first frame is drawn.
    std::unique_lock targetAccess(shared.targetAccessMutex, std::defer_lock);
    const VI& vi = entry.vi;

    if (vi.isVisible()) {
        Framebuffer* viFramebuffer = nullptr;
        Framebuffer* candidate = nullptr;
        const bool fromRAM = presentFromRAM.load();
        if (!fromRAM) {
            viFramebuffer = shared.framebufferManager.find(vi.fbAddress());
            Framebuffer* debugFramebuffer =
                entry.debugFramebufferSelected ? shared.framebufferManager.find(entry.debugFramebufferAddress) : nullptr;
            // The framebuffer selected for debugging wins; if it cannot be found, the VI's own is
            // shown.
            candidate = debugFramebuffer != nullptr ? debugFramebuffer : viFramebuffer;
        }
        const std::array<uint32_t, 4> viewRect = vi.viewRect();
        if (fromRAM || candidate == nullptr) {
            // Never drawn by the renderer: show the console memory's picture.
            ramFramebuffer.addressStart = vi.fbAddress();
            ramFramebuffer.siz = vi.fbSiz();
            ramFramebuffer.width = viewRect[0];
            ramFramebuffer.height = viewRect[1];
            // With 640 bytes per row and 240 rows the range ends 153600 bytes after its start.
            ramFramebuffer.addressEnd =
                ramFramebuffer.addressStart + static_cast<uint32_t>(ramFramebuffer.imageRowBytes(viewRect[0]) * viewRect[1]);
            lockTargetAccess(targetAccess);
            RenderTargetKey key{vi.fbAddress(), viewRect[0], vi.fbSiz(), Framebuffer::UsageColor};
            RenderTarget& target = shared.renderTargetManager.get(key, true);
            target.resize(worker, viewRect[0], viewRect[1]);
            // The memory picture is shown at its own size. A multiplier of 1 also sends it down
            // the resolve path, not the downsample path, when it is drawn.
            target.resolutionScale = RenderTargetScale{};
            target.downsampleMultiplier = 1;
            ramFramebuffer.ramChangedBytes = 0;
            worker->commandList->begin();
            // If the upload below is left out, the target shows the clear color and not an older
            // picture.
            target.clearColorTarget(worker);
            const uint64_t bytes = imageBytes(viewRect[0], viewRect[1], vi.fbSiz());
            // The upload needs an image that is not empty, a snapshot long enough to hold it and a
            // start address on a word boundary.
            if (bytes != 0 && bytes <= entry.ramImage.size() && ramFramebuffer.addressStart % 4 == 0) {
                // The image is in console byte order; the storage upload reads console words.
                std::vector<uint8_t> words((bytes + 3) & ~uint64_t{3});
                for (uint64_t i = 0; i < bytes; ++i) {
                    // Reverses the bytes inside each word: 0 goes to 3, 1 to 2, and 4 to 7.
                    words[i ^ 3] = entry.ramImage[i];
                }
                ConsoleWords source{words.data(), ramFramebuffer.addressStart, words.size()};
                FramebufferStorage* storage =
                    ramFramebuffer.copyBytesToStorage(worker, &ramStoragePool, Framebuffer::UsageColor, 0, source,
                                                      0, viewRect[1], library);
                if (storage != nullptr) {
                    target.copyFromRAM(worker, storage, viewRect[0], viewRect[1], 0, library);
                }
            }
            worker->commandList->end();
            worker->execute();
            worker->wait();
            // The pool is reset only after the wait, since the GPU reads from its storage until
            // then.
            ramStoragePool.reset();
            if (!entry.paused && vi.differs(viHistory.current().vi)) {
                viHistory.pushSnapshot(vi, viewRect[0]);
            }
            source = target.isEmpty() ? nullptr : &target;
        } else {
            Framebuffer* shown = nullptr;
            // A framebuffer chosen for debugging must be shown as it is, so matching against the
            // history is turned off for it.
            const bool skipBuffering = presentationMode == EnhancementConfiguration::PresentationMode::SkipBuffering &&
                                       !entry.debugFramebufferSelected;
            uint32_t frameCount = 1;
            {
                std::lock_guard lock(shared.frameCounterMutex);
                // A count of zero still has to show one frame.
                frameCount = std::max(1u, shared.frameCounters[countersIndex].frameCount);
            }
            for (uint32_t address : shared.presentableFramebuffers) {
                Framebuffer* framebuffer = shared.framebufferManager.find(address);
                if (framebuffer == nullptr) {
                    continue;
                }
                // Cleared on every framebuffer in the list, also after a match has been found,
                // which is why the loop goes on and does not break. The first match in list order
                // is the one shown.
                framebuffer->presentTaken = false;
                if (shown != nullptr) {
                    continue;
                }
                bool matches = framebuffer == candidate;
                if (!matches && skipBuffering) {
                    // Finds a framebuffer that was displayed before with the same geometry, even
                    // though the VI does not point at it now. If the screen alternates between A
                    // and B, and this entry names A while the list holds B, then B matches through
                    // its earlier snapshot.
                    for (const VIHistory::Entry& snapshot : viHistory.entries) {
                        if (framebuffer->addressStart == snapshot.vi.fbAddress() &&
                            framebuffer->width == snapshot.viewWidth && framebuffer->siz == snapshot.vi.fbSiz() &&
                            snapshot.vi.sameGeometry(vi)) {
                            matches = true;
                            break;
                        }
                    }
                }
                if (matches) {
                    shown = framebuffer;
                }
            }
            if (shown != nullptr) {
                // Remembered beyond this entry: when a later VI points at this framebuffer without
                // it being listed again, the branch below finds the flag set.
                shown->presentTaken = true;
                frames = frameCount;
            } else {
                shown = candidate;
                if (shown->presentTaken) {
                    frames = frameCount;
                } else {
                    // The candidate was neither listed nor shown early, so its target is read
                    // directly, as a single frame, with the workload kept away from it.
                    lockTargetAccess(targetAccess);
                    frames = 1;
                }
            }
            RenderTargetKey key{shown->addressStart, shown->width, shown->siz, Framebuffer::UsageColor};
            RenderTarget& target = shared.renderTargetManager.get(key, true);
            if (!target.isEmpty()) {
                source = &target;
                // The last write went through another usage at the same address, so the color
                // target is out of date there. The written area is copied over from that usage's
                // target before anything is shown.
                if (shown->isLastWriteDifferent(Framebuffer::UsageColor) && !shown->writtenArea.isNull()) {
                    RenderTargetKey depthKey = key;
                    depthKey.usage = shown->lastWriteUsage;
                    RenderTarget& depthTarget = shared.renderTargetManager.get(depthKey, true);
                    if (!depthTarget.isEmpty()) {
                        const SubpixelRect& area = shown->writtenArea;
                        const RenderRect rect{area.left(false), area.top(false), area.right(true), area.bottom(true)};
                        RenderWorkerExecution execution(worker);
                        target.copyFromTarget(worker, &depthTarget, rect, library);
                    }
                }
            }
            if (!entry.paused && vi.differs(viHistory.current().vi)) {
                // The width is stored because the history match above compares it with the
                // framebuffer's width. The view width stands in when the VI has no framebuffer.
                viHistory.pushSnapshot(vi, viFramebuffer != nullptr ? viFramebuffer->width : viewRect[0]);
            }
        }
    }

    // Empty on the first frame and after each resize.
    if (swapChainFramebuffers.empty()) {
        for (uint32_t i = 0; i < swapChain->getTextureCount(); ++i) {
            const RenderTexture* attachment = swapChain->getTexture(i);
            RenderFramebufferDesc desc;
            desc.colorAttachments = &attachment;
            desc.colorAttachmentsCount = 1;
            swapChainFramebuffers.push_back(context.device->createFramebuffer(desc));
        }
    }

    bool endedEarly = false;
    for (uint32_t i = 0; i < frames; ++i) {
        RenderTarget* frameSource = source;
        bool storeCount = false;
        uint32_t newPresentedCount = 0;
        if (i > 0 || (frames >= 2 && sampleCount >= 2)) {
            // Without multisampling frame 0 is the source itself and the interpolated targets
            // start at frame 1, so frame 2 uses target 1. With multisampling and several frames,
            // each frame i uses target i, frame 0 included.
            const uint32_t k = sampleCount < 2 ? i - 1 : i;
            std::unique_lock lock(shared.frameCounterMutex);
            FrameCounters& counters = shared.frameCounters[countersIndex];
            timelineWait(TimelineKind::RenderedWait, shared.frameCounterCondition, lock, [&] {
                return counters.renderedCount > k || counters.framesCut || !running;
            });
            // Tested again because the wait also ends on a cut or a stop. The presented count is
            // then set to the full count, so the workload does not wait for frames that will never
            // be shown.
            if (counters.renderedCount <= k) {
                // The workload stopped before rendering this frame (or we stop): show nothing more.
                frames = std::min(i + 1, k);
                storeCount = true;
                newPresentedCount = counters.frameCount;
                endedEarly = true;
            } else {
                storeCount = true;
                // Worked out here but stored only after the draw has finished, so the target is
                // not reported as presented while the GPU still reads it.
                newPresentedCount = counters.presentedCount + 1;
                // With no usable target the frame stays null and only the black clear is shown.
                frameSource = k < shared.interpolationTargets.size() ? shared.interpolationTargets[k].get() : nullptr;
                if (frameSource != nullptr && frameSource->isEmpty()) {
                    frameSource = nullptr;
                }
            }
        } else if (frames == 1) {
            std::lock_guard lock(shared.frameCounterMutex);
            storeCount = true;
            // A single frame settles the whole count at once.
            newPresentedCount = shared.frameCounters[countersIndex].frameCount;
        }

        bool acquired = false;
        uint32_t textureIndex = 0;
        TimelineScope drawSpan(TimelineKind::PresentDraw, static_cast<uint32_t>(entry.presentId));
        // When nothing can be acquired, the counters and the id below still advance, so a lost
        // swap chain does not stall the workload.
        if (!endedEarly && swapChainValid) {
            swapChainValid = swapChain->acquireTexture(acquireSemaphore.get(), &textureIndex);
            acquired = swapChainValid;
        }
        if (acquired) {
            RenderCommandList* list = worker->commandList.get();
            RenderTexture* swapTexture = swapChain->getTexture(textureIndex);
            list->begin();
            textureBarrier(list, RenderBarrierStage::GRAPHICS, swapTexture, RenderTextureLayout::COLOR_WRITE);
            list->setFramebuffer(swapChainFramebuffers[textureIndex].get());
            list->clearColor(0, RenderColor{0.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
            if (frameSource != nullptr) {
                RenderTexture* texture = nullptr;
                uint32_t width = frameSource->width;
                uint32_t height = frameSource->height;
                if (frameSource->downsampleMultiplier < 2) {
                    frameSource->resolveTarget(worker, library);
                    texture = frameSource->getResolvedTexture();
                } else {
                    frameSource->downsampleTarget(worker, library);
                    texture = frameSource->downsampledTexture.get();
                    // The downsampled texture is smaller than the target: a width of 1280 with a
                    // multiplier of 2 becomes 640.
                    width /= frameSource->downsampleMultiplier;
                    height /= frameSource->downsampleMultiplier;
                }
                if (texture != nullptr) {
                    textureBarrier(list, RenderBarrierStage::GRAPHICS, texture, RenderTextureLayout::SHADER_READ);
                    // Set again because the resolve or downsample was recorded on the same worker
                    // and may have left another framebuffer bound.
                    list->setFramebuffer(swapChainFramebuffers[textureIndex].get());
                    VIRenderer::RenderParams params;
                    params.device = context.device;
                    params.commandList = list;
                    params.texture = texture;
                    params.swapChain = swapChain;
                    params.shaderLibrary = library;
                    params.resolutionScale = {frameSource->resolutionScale.x, frameSource->resolutionScale.y, 1.0f, 1.0f};
                    params.downsampleMultiplier = frameSource->downsampleMultiplier;
                    params.textureWidth = width;
                    params.textureHeight = height;
                    params.filtering = filtering;
                    params.vi = vi;
                    viRenderer->render(params);
                }
            }
            // The inspector draws after the picture and so on top of it. The lock lasts to the end
            // of this block, past the GPU wait, so the inspector cannot be swapped out while its
            // commands run.
            std::lock_guard inspectorLock(inspectorMutex);
            if (inspector != nullptr) {
                inspector->draw(list);
            }
            textureBarrier(list, RenderBarrierStage::NONE, swapTexture, RenderTextureLayout::PRESENT);
            list->end();
            RenderCommandSemaphore* wait = acquireSemaphore.get();
            RenderCommandSemaphore* signal = drawSemaphore.get();
            worker->commandQueue->executeCommandLists(&list, 1, &wait, 1, &signal, 1, worker->commandFence.get());
            // The command list, the fence and acquireSemaphore are used again for the next frame,
            // so this one must be finished first.
            worker->wait();
        }
        // Ended by hand so that the pacing sleep and the present are not counted as drawing.
        drawSpan.end();
        // The first frame has been drawn, and later ones read interpolation targets, so the
        // workload may have its targets back.
        if (i == 0 && targetAccess.owns_lock()) {
            targetAccess.unlock();
        }
        if (storeCount) {
            std::lock_guard lock(shared.frameCounterMutex);
            shared.frameCounters[countersIndex].presentedCount = newPresentedCount;
            shared.frameCounterCondition.notify_all();
        }
        if (i == 0) {
            // Published after the first frame and before the pacing sleep, so waiters are not held
            // up by the remaining frames.
            publishCompletedId(entry);
        }
        if (acquired) {
            const uint64_t deadline = pacer.deadline(targetRate, gameFrameRate);
            // A deadline of 0 means no pacing, and the frame is presented without a sleep.
            if (deadline != 0) {
                const uint64_t sleepBegin = Timeline::recording() ? steadyNanoseconds() : 0;
                context.sleepUntil(deadline);
                if (sleepBegin != 0) {
                    // The span's id tells how late the sleep ended, in microseconds.
                    const uint64_t end = steadyNanoseconds();
                    // Waking at 1250000 ns for a deadline of 1000000 ns gives 250. Waking early
                    // gives 0 and avoids an unsigned wraparound.
                    const uint64_t late = end > deadline ? (end - deadline) / 1000 : 0;
                    Timeline::record(TimelineKind::PacingSleep, sleepBegin, end,
                                     static_cast<uint32_t>(std::min<uint64_t>(late, UINT32_MAX)));
                }
            }
            if (usePresentWait) {
                const TimelineScope wait(TimelineKind::SwapChainWait);
                swapChain->wait();
            }
            // Read after both waits, so the pacer works with the time at which the frame is really
            // handed over.
            lastPresentTime = context.clock();
            pacer.presented(lastPresentTime, deadline);
            {
                std::lock_guard lock(shared.frameCounterMutex);
                // The pacer already knows about this frame, so the same call now returns the
                // deadline of the next one.
                shared.nextPresentDue = pacer.deadline(targetRate, gameFrameRate);
            }
            RenderCommandSemaphore* wait = drawSemaphore.get();
            {
                const TimelineScope present(TimelineKind::Present, static_cast<uint32_t>(entry.presentId));
                // Waits on drawSemaphore, which the submission above signalled. On failure the
                // remaining frames of this entry are not acquired, and the next entry starts with
                // a resize.
                swapChainValid = swapChain->present(textureIndex, &wait, 1);
            }
            presentTimer.logAndRestart();
        }
        if (endedEarly) {
            break;
        }
    }
    if (targetAccess.owns_lock()) {
        targetAccess.unlock();
    }
}

} // namespace Vesmer
