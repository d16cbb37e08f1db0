/*
 * Draws the workloads of one match state for a display frame. processWorkload takes the target
 * lock, runs the interpolation uploads the frame needs and passes each slot to processSlot, which
 * goes over the framebuffer pairs three times: to size targets, to gather draws and to record
 * commands. Each pass calls resolvePairTargets again, because target sizes and framebuffers change
 * between passes. The list of uploaders in the per-thread scratch is started by processWorkload,
 * extended by applyTileRecords and read when commands are recorded, so these steps must keep their
 * order and stay on one thread. Each slot's commands are executed and waited for before the next
 * slot begins.
 */
#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "workload/queue_shared_state.h"
#include "workload/workload_rendering.h"
#include "common/render_worker.h"
#include "common/timeline.h"
#include "textures/texture_cache.h"

namespace Vesmer {

namespace {

// Passed wherever a colour image passes its colorSiz, so an image used both ways can be looked up
// at the same address, width and pixel size.
constexpr uint8_t DepthPixelSize = 2;  // depth images are 16-bit
// Takes the place of a colour image's colorFmt, both when depth rows are loaded from RAM and when
// a depth write is recorded.
constexpr uint8_t DepthFormatCode = 5;

// As a plain function it can serve as the unique_ptr's deleter, so code that sees
// WorkloadRendering merely declared can still own one; the delete is compiled here, where the type
// is complete.
void destroyWorkloadRendering(WorkloadRendering* rendering) {
    delete rendering;
}

// Whether the frame debugger flagged any workload of the match state.
bool anyDebuggerStateFlag(const FrameMatcher& matcher, const Workload* workloads) {
    // The mask keeps the index within the queue's four workloads: slot 6 reads workloads[2].
    return std::any_of(matcher.slots.begin(), matcher.slots.end(),
                       [&](uint32_t slot) { return workloads[slot & 3].debuggerState != 0; });
}

// Applies no scale, so the area must already be in target pixels, as writtenArea is: processSlot
// scales each drawn area before merging it.
RenderRect targetRectOf(const SubpixelRect& area) {
    return {area.left(false), area.top(false), area.right(true), area.bottom(true)};
}

// The vertex pass may already have run at submission (rendering to RAM does it) with the game's
// own view-projections; positions drawn with other ones (the free camera, a narrowed projection,
// interpolated transforms) need every vertex processed again.
void rewindProcessedVertices(Workload& workload) {
    // Setting back the used count is enough to have the vertices processed again. The buffers and
    // their capacity stay, and the world-space and tested-face outputs keep their counts.
    for (const OutputBufferIndex output : {ProcessedPositionsOutput, ProcessedTexcoordsOutput, ProcessedColorsOutput}) {
        workload.outputBuffers[output].used = 0;
    }
}

// One pass's scratch, kept across frames so that a steady frame allocates nothing.
struct PairScratch {
    std::vector<WorkloadQueue::PairTargets> targets;
    std::vector<std::pair<RenderTarget*, RenderTarget*>> colorDepth;  // depth sized to colour
    // A set, because several pairs can resize the same target while its framebuffers need
    // destroying just once.
    std::unordered_set<RenderTarget*> resized;
    // Lives for a whole frame, across its slots; the other lists are refilled per slot or per
    // pair.
    std::vector<BufferUploader*> uploaders;
    std::vector<RenderTextureBarrier> barriers;
};

// Clears nothing: whoever starts a new use of a list empties it first. Callers on the same thread
// get the same object, which is how applyTileRecords adds to the uploaders that processSlot passes
// on.
PairScratch& pairScratch() {
    thread_local PairScratch scratch;
    return scratch;
}

} // namespace

// The shared depth target may be null here, since processSlot creates it on the first drawn pair
// that has no depth framebuffer.
WorkloadRendering::~WorkloadRendering() {
    if (sharedDepthTarget != nullptr) {
        sharedDepthTarget->releaseTextures();
    }
}

// Builds everything up front except the shared depth target, whose size is not known until a pair
// needs it.
std::unique_ptr<WorkloadRendering, void (*)(WorkloadRendering*)> createWorkloadRendering(
    const WorkloadQueue::Context& context) {
    std::unique_ptr<WorkloadRendering, void (*)(WorkloadRendering*)> rendering(new WorkloadRendering(),
                                                                              destroyWorkloadRendering);
    rendering->drawDataSets = std::make_unique<DrawDataDescriptorSets>(context.device);
    rendering->workloadSet = std::make_unique<WorkloadDescriptorSet>(context.device);
    rendering->framebufferRenderer = std::make_unique<FramebufferRenderer>(context.worker, context.shaderLibrary);
    rendering->renderFramebufferManager = std::make_unique<RenderFramebufferManager>(context.device);
    rendering->projectionUploader.setup(context.device);
    rendering->transformUploader.setup(context.device);
    rendering->tileUploader.setup(context.device);
    return rendering;
}

FramebufferRenderer* WorkloadQueue::framebufferRenderer() const {
    return m_rendering != nullptr ? m_rendering->framebufferRenderer.get() : nullptr;
}

// Unlike the two accessors beside it this needs m_rendering to exist. The mask folds the index
// onto the two match states, so 2 gives entry 0 and 3 gives entry 1.
FrameMatcher& WorkloadQueue::matcher(int index) const {
    return m_rendering->matchers[index & 1];
}

// Null until a pair without depth has been drawn, and again after resetMultisamplingResources, so
// callers must test it and not keep the pointer.
RenderTarget* WorkloadQueue::sharedDepthTarget() const {
    return m_rendering != nullptr ? m_rendering->sharedDepthTarget.get() : nullptr;
}

// Takes no lock itself, unlike resetMultisamplingResources, so keeping it apart from a frame being
// processed is up to the caller.
void WorkloadQueue::resetRenderingTargets() {
    m_rendering->renderFramebufferManager->reset();
}

// Drops what depends on the sample count. The framebuffers go before the depth target they were
// built on, and processSlot makes a new shared depth target with the current multisampling when a
// pair next needs one.
void WorkloadQueue::resetMultisamplingResources() {
    std::lock_guard processing(processingMutex);
    m_rendering->renderFramebufferManager->reset();
    if (m_rendering->sharedDepthTarget != nullptr) {
        m_rendering->sharedDepthTarget->releaseTextures();
        m_rendering->sharedDepthTarget.reset();
    }
    m_rendering->framebufferRenderer->releaseDummyTargets();
}

// Finds the framebuffers and render targets of a pair by address, width and pixel size, and works
// out the size they need without resizing them; the first pass of processSlot does that. It also
// stores the scale and misalignment on the targets. False means the pair drew nothing, and targets
// is then left in its default state with no pointers from an earlier pair.
bool WorkloadQueue::resolvePairTargets(Workload& workload, uint32_t pairIndex, const FrameParameters& parameters,
                                       RenderTarget* overrideTarget, uint32_t interpolationTargetCount,
                                       PairTargets& targets) {
    targets = PairTargets();
    const FramebufferPair& pair = workload.framebufferPairs[pairIndex];
    RenderTargetScale scale{parameters.resolutionScaleX, parameters.resolutionScaleY};
    uint32_t downsample = parameters.downsampleMultiplier;
    if (pair.drawColorArea.isEmpty()) {
        return false;
    }
    const uint32_t width = pair.colorWidth;
    // A colour image states a width but no height, so the lowest drawn row supplies it. The floor
    // of 0 keeps a negative edge from turning into a huge unsigned height.
    const uint32_t height = static_cast<uint32_t>(std::max(pair.drawColorArea.bottom(true), 0));
    // A high-resolution frame (more than the console's 359 rows) renders at half the multiplier.
    if (height > 359 && scale.y >= 2.0f) {
        // For example, 480 rows at scale 4 with a downsample of 4 render at scale 2 with a
        // downsample of 2. The lower bounds matter for small values: a horizontal scale of 1.5
        // would fall to 0.75, and a downsample of 1 to 0.
        scale.x = std::max(scale.x / 2.0f, 1.0f);
        scale.y = std::max(scale.y / 2.0f, 1.0f);
        downsample = std::max(downsample / 2, 1u);
    }

    QueueSharedState& shared = *context.sharedState;
    const bool depthThroughColor = (pair.pairFlags & 1) != 0;
    uint32_t depthAddress = 0;
    // When no draw uses depth, the depth framebuffer stays null and processSlot attaches the
    // shared depth target instead.
    if (pair.depthRead || pair.depthWrite || depthThroughColor) {
        // A pair that fills the next pair's depth image names it by its colour address, so that
        // address is used and the pair's own depth address is ignored.
        depthAddress = depthThroughColor ? pair.colorAddress : pair.depthAddress;
        targets.depthFramebuffer = &shared.framebufferManager.get(depthAddress, DepthPixelSize, width, height);
        targets.depthFramebuffer->usedAsDepth = true;
    }
    if (!depthThroughColor) {
        targets.colorFramebuffer = &shared.framebufferManager.get(pair.colorAddress, pair.colorSiz, width, height);
        targets.colorKey = {pair.colorAddress, width, pair.colorSiz, RenderTarget::UsageColor};
        targets.colorTarget = &shared.renderTargetManager.get(targets.colorKey);
        // While the override is set, this colour key leads to the interpolation target instead of
        // its usual one. The count goes into the framebuffer key so that framebuffers cached for
        // the two are not confused.
        if (overrideTarget != nullptr && targets.colorTarget == overrideTarget) {
            targets.discriminator = interpolationTargetCount;
        }
    }

    scale = RenderTarget::computeEvenWidthScale(width, scale);
    const RenderTargetSize size = RenderTarget::computeScaledSize(width, height, scale);
    targets.targetWidth = size.width;
    targets.targetHeight = size.height;
    targets.misalignment = size.misalignment;
    if (targets.depthFramebuffer != nullptr) {
        targets.depthKey = {depthAddress, width, DepthPixelSize, RenderTarget::UsageDepth};
        targets.depthTarget = &shared.renderTargetManager.get(targets.depthKey);
        targets.depthTarget->resolutionScale = scale;
        // Colour and depth are attached together, so the larger size wins: a computed 640x480 with
        // a depth target already at 640x960 gives 640x960.
        targets.targetWidth = std::max(targets.targetWidth, targets.depthTarget->width);
        targets.targetHeight = std::max(targets.targetHeight, targets.depthTarget->height);
    }

    // One of the two is always set: the colour target is skipped only for a pair that fills depth
    // through colour, and that pair has resolved its depth target above.
    RenderTarget* main = targets.colorTarget != nullptr ? targets.colorTarget : targets.depthTarget;
    main->resolutionScale = scale;
    main->downsampleMultiplier = downsample;
    main->misalignX = size.misalignment;
    // The rest of one scaled pixel: a scale of 4 with a misalignment of 1 gives 3. Zero is handled
    // apart, as the subtraction would give 4 instead of 0.
    main->invMisalignX =
        size.misalignment == 0 ? 0 : static_cast<uint32_t>(std::lround(scale.y)) - size.misalignment;
    targets.scale = scale;
    targets.drawn = true;
    return true;
}

void WorkloadQueue::processWorkload(const FrameParameters& parameters, const DisplayFrame& frame) {
    QueueSharedState& shared = *context.sharedState;
    WorkloadRendering& rendering = *m_rendering;
    RenderWorker* worker = context.worker;
    // Held until the last slot has been executed and waited for, so other holders of this mutex do
    // not meet targets that are being resized or are half drawn.
    const std::unique_lock access = timelineLock(TimelineKind::TargetAccessWait, shared.targetAccessMutex);
    const RenderMultisampling multisampling = shared.renderTargetManager.multisampling();
    rendererTimer.start();

    FrameMatcher& current = rendering.matchers[currentMatchState];
    FrameMatcher& previous = rendering.matchers[previousMatchState];
    FrameUploadContext upload;
    upload.worker = worker;
    upload.workloads = workloads;
    upload.current = &current;
    // Null tells the uploaders that there is no matched earlier state to interpolate from. The
    // projection pass can still run then, for an aspect change, a debugger flag or a view
    // override.
    upload.interpolationState = previous.matched ? &previous : nullptr;
    upload.currentWeight = frame.weightEnd;
    upload.previousWeight = frame.weightStart;
    upload.horizontalFactor = parameters.aspectFactor;

    PairScratch& scratch = pairScratch();
    // Emptied once per frame and not per slot, since the uploads added below serve each slot of
    // the match state.
    scratch.uploaders.clear();
    if (frame.matchedUpload && context.uploaders[1] != nullptr) {
        scratch.uploaders.push_back(context.uploaders[1]);
    }
    // A view override is applied by the projection pass, so it runs for one too.
    const bool projections = std::fabs(parameters.aspectFactor - 1.0f) > 1e-6f || previous.matched ||
                             anyDebuggerStateFlag(current, workloads) || current.hasViewOverride(workloads);
    if (projections) {
        rendering.projectionUploader.interpolate(upload);
        rendering.projectionUploader.upload(upload);
        for (const uint32_t slot : current.slots) {
            rewindProcessedVertices(workloads[slot & 3]);
        }
        scratch.uploaders.push_back(rendering.projectionUploader.uploader());
    }
    if (previous.matched) {
        rendering.transformUploader.interpolate(upload);
        rendering.transformUploader.upload(upload);
        scratch.uploaders.push_back(rendering.transformUploader.uploader());
    }
    if (frame.tilesMatched) {
        rendering.tileUploader.interpolate(upload);
        rendering.tileUploader.upload(upload);
        scratch.uploaders.push_back(rendering.tileUploader.uploader());
    }
    shared.framebufferManager.resetFrameState();

    // At one sample the presentable framebuffer is drawn straight into the interpolation target.
    const bool overriding =
        frame.interpolationTarget != nullptr && multisampling.sampleCount < 2 && !frame.earlyKey.isEmpty();
    if (overriding) {
        shared.renderTargetManager.setOverride(frame.earlyKey, frame.interpolationTarget);
    }
    for (const uint32_t slot : current.slots) {
        processSlot(workloads[slot & 3], parameters, frame, overriding ? frame.interpolationTarget : nullptr);
    }
    // The override lasts for this frame's slots. Left in place, later lookups of the key would
    // still reach this frame's interpolation target.
    if (overriding) {
        shared.renderTargetManager.removeOverride(frame.earlyKey);
    }
    rendering.framebufferRenderer->advanceFrameCounter();
    rendererTimer.end();
    rendererTimer.log();
    rendererTimer.reset();
}

// Records one workload into a single command list, executes it and waits. The next slot therefore
// starts from finished targets and may reuse the scratch lists and the storage pool.
void WorkloadQueue::processSlot(Workload& workload, const FrameParameters& parameters, const DisplayFrame& frame,
                                RenderTarget* overrideTarget) {
    QueueSharedState& shared = *context.sharedState;
    WorkloadRendering& rendering = *m_rendering;
    RenderWorker* worker = context.worker;
    const ShaderLibrary* library = context.shaderLibrary;
    FramebufferManager& framebuffers = shared.framebufferManager;
    RenderTargetManager& targetManager = shared.renderTargetManager;
    const RenderMultisampling multisampling = targetManager.multisampling();
    PairScratch& scratch = pairScratch();
    const bool previousMatched = rendering.matchers[previousMatchState].matched;
    const FramebufferRenderer::PairParams defaults;

    rendering.drawDataSets->update(worker, workload, frame.weightStart, frame.weightEnd);
    // recordUploads below is given this set under the same condition; the two tests must agree, or
    // it would bind a set not updated for this workload.
    if (previousMatched) {
        rendering.workloadSet->update(worker, workload, frame.weightEnd, frame.weightStart);
    }
    const uint32_t pairCount = std::min<uint32_t>(workload.framebufferPairCount,
                                                  static_cast<uint32_t>(workload.framebufferPairs.size()));
    // The selection is the index of the last pair to draw, hence the + 1: a selection of 2 draws
    // pairs 0 to 2, and a selection past the end draws them all.
    const uint32_t pairLimit = workload.debuggerSelection[1] < 0
        ? pairCount
        : std::min(pairCount, static_cast<uint32_t>(workload.debuggerSelection[1]) + 1);
    // Kept in 64 bits so that adding 1 to the largest 32-bit selection cannot overflow. A
    // selection of 0 gives a limit of one draw.
    const int64_t drawLimit = workload.debuggerSelection[3] < 0 ? int64_t{workload.drawCallCount}
                                                                 : int64_t{workload.debuggerSelection[3]} + 1;
    auto resolve = [&](uint32_t p, PairTargets& targets) {
        return resolvePairTargets(workload, p, parameters, overrideTarget, frame.interpolationTargetCount, targets);
    };
    auto depthOf = [&](const PairTargets& targets) {
        return targets.depthFramebuffer != nullptr ? targets.depthTarget : rendering.sharedDepthTarget.get();
    };

    // First pass: size every target and note the ones that grew, whose GPU framebuffers go.
    scratch.colorDepth.clear();
    scratch.resized.clear();
    PairTargets targets;
    for (uint32_t p = 0; p < pairLimit; ++p) {
        const FramebufferPair& pair = workload.framebufferPairs[p];
        if (resolve(p, targets)) {
            if (targets.colorFramebuffer != nullptr) {
                targets.colorFramebuffer->changes.reset();
            }
            if (targets.depthFramebuffer != nullptr) {
                targets.depthFramebuffer->changes.reset();
            }
            if (targets.colorTarget != nullptr &&
                targets.colorTarget->resize(worker, targets.targetWidth, targets.targetHeight)) {
                scratch.resized.insert(targets.colorTarget);
                // With no rows counted as loaded, refreshTarget copies the image from RAM from row
                // 0 again, unless the pair starts with a clear.
                targets.colorFramebuffer->loadedRows = 0;
            }
            if (targets.depthFramebuffer == nullptr) {
                std::unique_ptr<RenderTarget>& sharedDepth = rendering.sharedDepthTarget;
                if (sharedDepth == nullptr) {
                    sharedDepth =
                        std::make_unique<RenderTarget>(0, RenderTarget::UsageDepth, multisampling, targetManager.usesHDR());
                    // A newly made target is not added to the resized set, because no framebuffer
                    // can have been built on it yet.
                    sharedDepth->setupDepth(worker, targets.targetWidth, targets.targetHeight);
                } else if (!sharedDepth->isEmpty() &&
                           sharedDepth->resize(worker, targets.targetWidth, targets.targetHeight)) {
                    scratch.resized.insert(sharedDepth.get());
                }
                if (targets.colorTarget != nullptr) {
                    scratch.colorDepth.emplace_back(targets.colorTarget, sharedDepth.get());
                }
            } else {
                if (targets.colorTarget != nullptr) {
                    scratch.colorDepth.emplace_back(targets.colorTarget, targets.depthTarget);
                }
                if (targets.depthTarget->resize(worker, targets.targetWidth, targets.targetHeight)) {
                    scratch.resized.insert(targets.depthTarget);
                    targets.depthFramebuffer->loadedRows = 0;
                }
            }
        }
        const RenderTargetScale scale{parameters.resolutionScaleX, parameters.resolutionScaleY};
        // Outside the test above, so the operations of a pair that drew nothing are prepared too.
        // The resized set is passed along so that targets resized here lose their framebuffers as
        // well.
        framebuffers.prepareOperations(worker, pair.startOperations, scale, targetManager, scratch.resized);
        framebuffers.prepareOperations(worker, pair.endOperations, scale, targetManager, scratch.resized);
    }
    // A colour target can grow for a later pair after its depth target was sized, so depth is
    // matched once all pairs are seen. If pair 0 draws colour A at 640x480 with depth D, and pair
    // 1 draws A at 640x960 without depth, D still has to grow to 960 rows here.
    for (const auto& [color, depth] : scratch.colorDepth) {
        if (depth->resize(worker, color->width, color->height)) {
            scratch.resized.insert(depth);
        }
    }
    // Must come before the second pass fetches framebuffers, or it could be handed cached ones
    // built on textures that the resize replaced.
    for (RenderTarget* target : scratch.resized) {
        rendering.renderFramebufferManager->destroyAllWith(target);
    }

    // Held until the GPU has finished, since the recorded draws use the cache's textures up to
    // that point; the decrement at the end must stay behind the wait.
    if (context.textureCache != nullptr) {
        context.textureCache->incrementLock();
    }
    rendering.framebufferRenderer->copyTextureCacheState(context.textureCache);
    // Framebuffer pointers from the first pass must not be used beyond this point, as theirs may
    // be among those destroyed. The later passes resolve each pair anew.
    for (uint32_t p = 0; p < pairLimit; ++p) {
        framebuffers.destroyFramebuffers(workload.framebufferPairs[p].discardedFramebuffers);
    }
    // The storages handed out for the previous slot are free again, because that slot ended by
    // waiting for the GPU.
    rendering.storagePool.reset();
    framebuffers.resetDescriptorSetCursor();
    rendering.framebufferRenderer->resetPairs(worker, ubershadersVisible, workload.extendedScale, multisampling);

    // Second pass: the pairs' draws, within the debugger's draw limit over all pairs before.
    const bool ubershadersOnlyNow = ubershadersOnly;
    int64_t drawsBefore = 0;
    for (uint32_t p = 0; p < pairLimit; ++p) {
        const FramebufferPair& pair = workload.framebufferPairs[p];
        if (resolve(p, targets)) {
            RenderTarget* depth = depthOf(targets);
            // The shared depth target belongs to no image in RAM, so address and width 0 stand for
            // it in the key.
            const RenderFramebufferKey key{targets.colorKey,
                                           targets.depthFramebuffer != nullptr
                                               ? targets.depthKey
                                               : RenderTargetKey{0, 0, DepthPixelSize, RenderTarget::UsageDepth},
                                           targets.discriminator};
            FramebufferRenderer::PairParams params = defaults;
            params.worker = worker;
            params.framebufferEntry = &rendering.renderFramebufferManager->get(key, targets.colorTarget, depth);
            params.workload = &workload;
            params.pairIndex = p;
            params.nativeWidth = pair.colorWidth;
            params.targetWidth = targets.targetWidth;
            params.targetHeight = targets.targetHeight;
            params.shaderCache = context.shaderCache;
            params.resolutionScale = targets.scale;
            params.sourceAspect = parameters.consoleAspect;
            params.targetAspect = parameters.aspectRatio;
            params.originBlend = parameters.extAspectExpansion;
            params.horizontalMisalignment =
                targets.colorTarget != nullptr ? static_cast<float>(targets.colorTarget->misalignX) : 0.0f;
            params.frameCounter = workload.frameCounter;
            params.frameDuration = frame.frameDuration;
            // Read once before the loop, so that a change of the setting midway cannot split the
            // pairs of one slot between two modes.
            params.ubershadersOnly = ubershadersOnlyNow;
            params.fixRectangleEdges = parameters.fixRectLRWithScissor;
            params.postBlendNoise = parameters.postBlendNoise;
            params.postBlendNoiseNegative = parameters.postBlendNoiseNegative;
            params.presetScene = frameRecords[currentMatchState].presetScene;
            // What is left of the limit for this pair. With a limit of 10 and pairs of 6, 8 and 5
            // draws, the pairs get 6, 4 and, as 10 - 14 is negative, 0.
            params.drawLimit = static_cast<int32_t>(
                std::clamp<int64_t>(std::min<int64_t>(pair.drawCount, drawLimit - drawsBefore), 0, INT32_MAX));
            rendering.framebufferRenderer->addFramebufferPair(params);
        }
        // Counts pairs that resolved to nothing too, because the debugger's draw number runs over
        // the whole workload.
        drawsBefore += pair.drawCount;
    }
    // Has to run before recordUploads, since it may add its uploader to the list passed there.
    applyTileRecords(workload);

    // Held to the end of the function, through recording, execution and the wait, because the
    // worker has one command list for whoever takes this mutex.
    const std::unique_lock workerLock = timelineLock(TimelineKind::WorkerWait, workerMutex);
    RenderCommandList* list = worker->commandList.get();
    list->begin();
    rendering.framebufferRenderer->uploadParams(worker, &workload);
    rendering.framebufferRenderer->recordUploads(worker, scratch.uploaders, rendering.drawDataSets.get(),
                                                 previousMatched ? rendering.workloadSet.get() : nullptr);

    // Third pass: bring each target up to date with what else wrote its image, then draw.
    const RDRAMSnapshots* snapshots = &workload.rdramSnapshots;
    for (uint32_t p = 0; p < pairLimit; ++p) {
        const FramebufferPair& pair = workload.framebufferPairs[p];
        framebuffers.recordOperations(worker, &workload.fbStorage, snapshots, library, context.textureCache,
                                      pair.startOperations, targetManager, p, workload.frameCounter);
        if (resolve(p, targets)) {
            Framebuffer* colorFramebuffer = targets.colorFramebuffer;
            Framebuffer* depthFramebuffer = targets.depthFramebuffer;
            bool depthFromRAM = false;
            bool depthWasColor = false;
            if (depthFramebuffer != nullptr) {
                // Has to be read before refreshTarget, which resets the record of the last write.
                depthWasColor = depthFramebuffer->lastWriteUsage == Framebuffer::UsageColor;
                // Without a colour framebuffer the pair's colour image is itself the depth image,
                // so its clear is noted in colorCleared.
                const bool cleared = colorFramebuffer != nullptr ? pair.depthCleared : pair.colorCleared;
                depthFromRAM = refreshTarget(workload, p, *depthFramebuffer, *targets.depthTarget,
                                             Framebuffer::UsageDepth, DepthFormatCode, cleared);
            }
            if (colorFramebuffer != nullptr) {
                refreshTarget(workload, p, *colorFramebuffer, *targets.colorTarget, Framebuffer::UsageColor,
                              pair.colorFmt, pair.colorCleared);
            }
            rendering.framebufferRenderer->recordFramebufferPair(worker, p);

            scratch.barriers.clear();
            RenderTarget* main = targets.colorTarget != nullptr ? targets.colorTarget : depthOf(targets);
            if (main != nullptr && main->texture != nullptr) {
                scratch.barriers.push_back({main->texture.get(), RenderTextureLayout::SHADER_READ});
            }
            // Tests for a colour target because, without one, main is already the depth target and
            // its texture would be listed twice.
            if (targets.colorTarget != nullptr && depthOf(targets) != nullptr &&
                depthOf(targets)->texture != nullptr) {
                scratch.barriers.push_back({depthOf(targets)->texture.get(), RenderTextureLayout::SHADER_READ});
            }
            if (!scratch.barriers.empty()) {
                list->barriers(RenderBarrierStage::GRAPHICS_AND_COMPUTE, nullptr, 0, scratch.barriers.data(),
                               static_cast<uint32_t>(scratch.barriers.size()));
            }

            // Multisampled, the presentable pair is drawn normally and resolved into the target.
            if (static_cast<int32_t>(p) == frame.earlyPairIndex && multisampling.sampleCount > 1 &&
                frame.interpolationTarget != nullptr && targets.colorTarget != nullptr) {
                frame.interpolationTarget->resize(worker, targets.colorTarget->width, targets.colorTarget->height);
                frame.interpolationTarget->resolveFromTarget(worker, targets.colorTarget, library);
            }

            // Taken once per pair, so the colour and depth images it wrote carry the same number
            // and neither counts as newer than the other.
            const uint64_t modification = framebuffers.nextModificationIndex();
            if (colorFramebuffer != nullptr) {
                colorFramebuffer->writtenArea.merge(pair.drawColorArea.scaled(targets.scale.x, targets.scale.y));
                colorFramebuffer->lastWriteUsage = Framebuffer::UsageColor;
                colorFramebuffer->fmt = pair.colorFmt;
                colorFramebuffer->modificationIndex = modification;
            }
            if (depthFramebuffer != nullptr) {
                // Without a colour framebuffer the whole drawn area went into the depth image;
                // otherwise the area of the depth-writing draws is what counts. If it stays null,
                // the depth framebuffer keeps its earlier last-write record.
                SubpixelRect depthArea;
                if (colorFramebuffer == nullptr) {
                    depthArea = pair.drawColorArea;
                } else if (depthFromRAM || depthWasColor || pair.depthWrite) {
                    depthArea = pair.drawDepthArea;
                }
                if (!depthArea.isNull()) {
                    depthFramebuffer->writtenArea.merge(depthArea.scaled(targets.scale.x, targets.scale.y));
                    depthFramebuffer->lastWriteUsage = Framebuffer::UsageDepth;
                    depthFramebuffer->fmt = DepthFormatCode;
                    depthFramebuffer->modificationIndex = modification;
                }
            }
        }
        // Runs after the write records above are updated, so these operations see this pair's
        // drawing as the latest. It also runs for a pair that drew nothing.
        framebuffers.recordOperations(worker, &workload.fbStorage, snapshots, library, context.textureCache,
                                      pair.endOperations, targetManager, p, workload.frameCounter);
    }
    list->end();
    // The list reads buffers that the uploaders may still be filling, so their copies have to
    // finish before it is executed.
    rendering.framebufferRenderer->waitForUploaders();
    worker->execute();
    worker->wait();
    if (context.textureCache != nullptr) {
        context.textureCache->decrementLock();
    }
}

// Completes the GPU tile records with the current tile copies and texture slots, then submits the
// whole list again from element 0. The two lists are parallel, so the shorter one bounds the
// count. Without an uploader the records are still updated in memory, but nothing is sent from
// here.
void WorkloadQueue::applyTileRecords(Workload& workload) {
    const size_t tileCount = std::min(workload.drawTiles.size(), workload.gpuTiles.size());
    if (tileCount == 0) {
        return;
    }
    // The tiles' GPU records name this queue's tile copies and the cache's slots as they are now.
    m_rendering->framebufferRenderer->applyTileCopyScales(workload.drawTiles.data(), tileCount,
                                                          workload.gpuTiles.data(),
                                                          context.sharedState->framebufferManager,
                                                          context.textureCache, workload.frameCounter);
    BufferUploader* uploader = context.uploaders[2];
    if (uploader == nullptr) {
        return;
    }
    // The job points into the workload, so gpuTiles must not be resized until waitForUploaders has
    // returned.
    thread_local std::vector<BufferUploadJob> jobs(1);
    BufferUploadJob& job = jobs[0];
    job.source = workload.gpuTiles.data();
    job.first = 0;
    job.count = tileCount;
    job.stride = sizeof(GPUTile);
    job.usage = RenderBufferFlag::STORAGE;
    job.destination = &workload.drawDataBuffers[GPUTilesBuffer];
    uploader->submit(context.worker, jobs);
    std::vector<BufferUploader*>& uploaders = pairScratch().uploaders;
    // This runs once per slot while the list lasts the whole frame, so a second slot would
    // otherwise add the same uploader again.
    if (std::find(uploaders.begin(), uploaders.end(), uploader) == uploaders.end()) {
        uploaders.push_back(uploader);
    }
}

// Brings a target up to date before drawing: a whole clear ends the work at once; otherwise it
// first converts what was last drawn as the other kind of image, then loads the rows not yet taken
// from RAM. The answer is true only when rows were copied from RAM, not after a clear or a
// conversion alone.
bool WorkloadQueue::refreshTarget(Workload& workload, uint32_t pairIndex, Framebuffer& framebuffer,
                                  RenderTarget& target, uint32_t usage, uint8_t fmt, bool cleared) {
    QueueSharedState& shared = *context.sharedState;
    RenderWorker* worker = context.worker;
    const ShaderLibrary* library = context.shaderLibrary;
    if (cleared) {
        // A whole clear: nothing of the image before it survives, in RAM or in a target.
        framebuffer.resetLastWrite();
        if (usage == Framebuffer::UsageDepth) {
            target.clearDepthTarget(worker);
        } else {
            target.clearColorTarget(worker);
        }
        framebuffer.loadedRows = 0;
        return false;
    }
    if (framebuffer.isLastWriteDifferent(usage)) {
        // Last drawn as the other kind of image: reinterpret what that target holds.
        const RenderTargetKey sourceKey{framebuffer.addressStart, framebuffer.width, framebuffer.siz,
                                        framebuffer.lastWriteUsage};
        // The lookup can return a target that has never been drawn to, hence the test for an empty
        // one before copying.
        RenderTarget& source = shared.renderTargetManager.get(sourceKey);
        if (!source.isEmpty() && !framebuffer.writtenArea.isNull()) {
            target.copyFromTarget(worker, &source, targetRectOf(framebuffer.writtenArea), library);
        }
        // Done even when there was nothing to copy, so the next refresh does not try the same
        // conversion again.
        framebuffer.resetLastWrite();
    }
    if (framebuffer.height <= framebuffer.loadedRows) {
        return false;
    }
    // Rows are loaded from the top down and each just once. A framebuffer that grew from 200 to
    // 240 rows loads 40 rows starting at row 200, which leaves the drawing above them untouched.
    const uint32_t firstRow = framebuffer.loadedRows;
    const uint32_t rows = framebuffer.height - firstRow;
    FramebufferStorage* storage =
        framebuffer.copyRAMToStorage(worker, &workload.rdramSnapshots, &m_rendering->storagePool, usage, fmt,
                                     pairIndex, firstRow, rows, library);
    // Counted as loaded even if no storage came back, so later pairs do not ask for the same rows
    // again.
    framebuffer.loadedRows = framebuffer.height;
    if (storage == nullptr) {
        return false;
    }
    // Comes after the conversion above, so the newly loaded rows from RAM end up on top where the
    // two overlap.
    target.copyFromRAM(worker, storage, framebuffer.width, rows, firstRow, library);
    return true;
}

} // namespace Vesmer
