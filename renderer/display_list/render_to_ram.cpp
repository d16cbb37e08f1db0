// Render to RAM: the frame's framebuffer pairs drawn by the state's own renderer on the
// "Framebuffer Graphics" worker and written back into console memory before the game learns that
// the frame is done. Pairs that read what an earlier pair drew from console memory start a new
// batch, so the earlier pair's pixels are in RAM when the later pair's textures are taken.
#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "common/configuration.h"
#include "workload/workload.h"
#include "display_list/renderer_state.h"
#include "framebuffer/buffer_uploader.h"
#include "workload/draw_data_descriptor_sets.h"
#include "framebuffer/framebuffer_manager.h"
#include "workload/framebuffer_renderer.h"
#include "framebuffer/render_framebuffer_manager.h"
#include "framebuffer/render_target_manager.h"
#include "common/render_worker.h"
#include "textures/texture_cache.h"

namespace Vesmer {

namespace {

constexpr uint8_t DepthPixelSize = 2;  // depth images are 16-bit
// Passed as the format when a depth image is loaded or read back, where a colour image passes its
// pair's colorFmt.
constexpr uint8_t DepthFormatCode = 5;

// Where one pair is drawn: its framebuffers, their targets, the target size and the rows of its
// drawn areas.
struct RenderTargetPlan {
    Framebuffer* colorFramebuffer = nullptr;
    // Null, like depthTarget, when the pair neither reads nor writes depth; the dummy depth target
    // then takes its place.
    Framebuffer* depthFramebuffer = nullptr;
    RenderTarget* colorTarget = nullptr;
    RenderTarget* depthTarget = nullptr;
    // At least the current size of each target involved, so resizing to it does not ask for less
    // than a target already has.
    uint32_t width = 0;
    uint32_t height = 0;
    // Bottom rows are exclusive. The depth rows stay 0 to 0 when the pair has no drawn depth area.
    uint32_t colorTop = 0;
    uint32_t colorBottom = 0;
    uint32_t depthTop = 0;
    uint32_t depthBottom = 0;
};

// The frame's scratch, kept across frames on the thread that submits.
struct RenderToRAMScratch {
    // Targets whose images were made again since the last resizeTargets call, which empties the
    // set.
    std::unordered_set<RenderTarget*> resized;
    std::vector<std::pair<RenderTarget*, RenderTarget*>> colorDepth;
    std::vector<BufferUploader*> uploaders;
    // Indexed by the pair's place in the frame, not in the batch; UINT32_MAX marks a pair that is
    // not drawn.
    std::vector<uint32_t> positions;  // per pair: its position in the renderer's batch
    // First pair not yet submitted, which is where the next batch starts.
    uint32_t nextPair = 0;
    uint32_t uploadedTiles = 0;  // GPU tile records already handed to the tile uploader
    bool firstBatch = true;
};

// There is one instance per thread and its contents outlive the frame, so renderFrameToRAM resets
// the cursors and lists before the first batch uses them.
RenderToRAMScratch& renderToRAMScratch() {
    thread_local RenderToRAMScratch scratch;
    return scratch;
}

// Clamps edges above or left of the image: -3 gives 0, where a bare cast would wrap to 4294967293
// and ask for an enormous framebuffer.
uint32_t rowOf(int32_t edge) {
    return static_cast<uint32_t>(std::max(edge, 0));
}

// The targets of pair i at console resolution; false when the pair drew no colour.
bool resolvePairTargets(RendererState& state, Workload& workload, uint32_t pairIndex, RenderTargetPlan& plan) {
    // Callers reuse one plan across their loops; without the reset a pair with no depth would keep
    // the previous pair's depth pointers.
    plan = RenderTargetPlan();
    const FramebufferPair& pair = workload.framebufferPairs[pairIndex];
    if (pair.drawColorArea.isEmpty()) {
        return false;
    }
    const uint32_t colorHeight = rowOf(pair.drawColorArea.bottom(true));
    uint32_t colorWidth = pair.colorWidth;
    // A draw of at most one row claims only the pixels up to its right edge: with colorWidth 320
    // and a right edge of 64 the framebuffer is asked for with width 64.
    if (colorHeight <= 1) {
        colorWidth = std::min(colorWidth, rowOf(pair.drawColorArea.right(true)));
    }
    FramebufferManager& framebuffers = *state.framebufferManager;
    plan.colorFramebuffer = &framebuffers.get(pair.colorAddress, pair.colorSiz, colorWidth, colorHeight);
    plan.colorTop = rowOf(pair.drawColorArea.top(false));
    plan.colorBottom = colorHeight;
    if (pair.depthRead || pair.depthWrite) {
        plan.depthFramebuffer = &framebuffers.get(pair.depthAddress, DepthPixelSize, pair.colorWidth, colorHeight);
        plan.depthFramebuffer->usedAsDepth = true;
        if (!pair.drawDepthArea.isEmpty()) {
            plan.depthTop = rowOf(pair.drawDepthArea.top(false));
            plan.depthBottom = rowOf(pair.drawDepthArea.bottom(true));
        }
    }
    RenderTargetManager& targets = *state.renderTargetManager;
    const Framebuffer& color = *plan.colorFramebuffer;
    // The key takes the width of the framebuffer that was returned, not the one requested.
    // refreshTarget builds its key from the same fields, so both reach the same image's targets.
    plan.colorTarget = &targets.get({pair.colorAddress, color.width, pair.colorSiz, RenderTarget::UsageColor});
    plan.width = std::max(color.width, plan.colorTarget->width);
    plan.height = std::max(colorHeight, plan.colorTarget->height);
    if (plan.depthFramebuffer != nullptr) {
        plan.depthTarget = &targets.get(
            {pair.depthAddress, plan.depthFramebuffer->width, DepthPixelSize, RenderTarget::UsageDepth});
        // Colour and depth are attached to one GPU framebuffer, so the plan's size has to cover
        // both.
        plan.width = std::max(plan.width, plan.depthTarget->width);
        plan.height = std::max(plan.height, plan.depthTarget->height);
    }
    return true;
}

// Grows each pair's depth target to its colour target (apply), then drops the GPU framebuffers of
// every target that was made again.
void resizeTargets(RendererState& state, RenderToRAMScratch& scratch, bool apply) {
    RenderWorker* worker = state.setupRecord.framebufferGraphicsWorker;
    if (apply) {
        // A colour target can grow after its depth target was sized. If pair 0 uses colour A with
        // depth D at 200 rows and pair 1 then grows A to 240 with another depth image, D is
        // brought to 240 here.
        for (const auto& [color, depth] : scratch.colorDepth) {
            if (depth->resize(worker, color->width, color->height)) {
                scratch.resized.insert(depth);
            }
        }
    }
    // Cached GPU framebuffers still refer to the replaced images, so they must go before a pair
    // asks for its entry.
    for (RenderTarget* target : scratch.resized) {
        state.renderFramebufferManager->destroyAllWith(target);
    }
    scratch.resized.clear();
}

// Brings a target up to date before the pair draws into it: cleared when its image was reset or
// never loaded, reinterpreted from the image's other target, and given the rows of console
// memory it does not hold yet. True when the target's pixels came from somewhere.
bool refreshTarget(RendererState& state, Workload& workload, uint32_t pairIndex, Framebuffer& framebuffer,
                          RenderTarget& target, uint32_t usage, uint8_t fmt, bool reset) {
    RenderWorker* worker = state.setupRecord.framebufferGraphicsWorker;
    const ShaderLibrary* library = state.setupRecord.shaderLibrary;
    bool copied = false;
    // A reset takes precedence over reinterpretation: forgetting the last write keeps the old
    // pixels from being carried into the new use.
    if (reset) {
        framebuffer.resetLastWrite();
    } else if (framebuffer.isLastWriteDifferent(usage)) {
        RenderTarget& source = state.renderTargetManager->get(
            {framebuffer.addressStart, framebuffer.width, framebuffer.siz, framebuffer.lastWriteUsage});
        // With no source image or nothing written, copied stays false and the target can still be
        // cleared below.
        if (!source.isEmpty() && !framebuffer.writtenArea.isNull()) {
            const SubpixelRect& area = framebuffer.writtenArea;
            target.copyFromTarget(worker, &source, {area.left(false), area.top(false), area.right(true), area.bottom(true)},
                                  library);
            copied = true;
        }
        framebuffer.resetLastWrite();
    }
    // A target just filled by reinterpretation is not cleared, as that would erase the copy. A
    // reset clears it even if rows were loaded, and zeroes loadedRows so that every row is loaded
    // again.
    if ((!copied && framebuffer.loadedRows == 0) || reset) {
        if (usage == Framebuffer::UsageDepth) {
            target.clearDepthTarget(worker);
        } else {
            target.clearColorTarget(worker);
        }
        framebuffer.loadedRows = 0;
    }
    // Only rows added since the last load are fetched: with loadedRows 200 and height 240, 40 rows
    // are copied starting at row 200. Reloading the first 200 would overwrite what was drawn
    // there.
    if (framebuffer.loadedRows < framebuffer.height) {
        const uint32_t firstRow = framebuffer.loadedRows;
        const uint32_t rows = framebuffer.height - firstRow;
        FramebufferStorage* storage = framebuffer.copyRAMToStorage(worker, &workload.rdramSnapshots,
                                                                   state.framebufferStoragePool.get(), usage, fmt,
                                                                   pairIndex, firstRow, rows, library);
        // Advanced even when no storage comes back, so later pairs do not ask for the same rows
        // again.
        framebuffer.loadedRows = framebuffer.height;
        if (storage != nullptr) {
            target.copyFromRAM(worker, storage, framebuffer.width, rows, firstRow, library);
            copied = true;
        }
    }
    return copied;
}

// Renders pairs [next, end) in one batch and writes them back into console memory.
void submitFramebufferPair(RendererState& state, Workload& workload, uint32_t end, uint32_t tileCursor) {
    RenderToRAMScratch& scratch = renderToRAMScratch();
    const RendererSetup& setup = state.setupRecord;
    RenderWorker* worker = setup.framebufferGraphicsWorker;
    const ShaderLibrary* library = setup.shaderLibrary;
    TextureCache* textureCache = setup.textureCache;
    FramebufferManager& framebuffers = *state.framebufferManager;
    RenderTargetManager& targetManager = *state.renderTargetManager;
    FramebufferRenderer& renderer = *state.framebufferRenderer;
    const uint32_t next = scratch.nextPair;
    RenderTargetPlan plan;

    // Preparing the operations can make targets again, so it is done for the whole batch before
    // any GPU framebuffer is fetched; an entry fetched earlier could refer to a destroyed image.
    for (uint32_t p = next; p < end; ++p) {
        const FramebufferPair& pair = workload.framebufferPairs[p];
        framebuffers.prepareOperations(worker, pair.startOperations, {}, targetManager, scratch.resized);
        framebuffers.prepareOperations(worker, pair.endOperations, {}, targetManager, scratch.resized);
    }
    resizeTargets(state, scratch, !scratch.resized.empty());

    const bool ditherNoise = setup.emulatorConfig == nullptr || setup.emulatorConfig->ditherNoise;
    const bool ditherNoiseNegative = setup.emulatorConfig != nullptr && setup.emulatorConfig->ditherNoiseNegative;
    scratch.positions.assign(end, UINT32_MAX);
    for (uint32_t p = next; p < end; ++p) {
        const FramebufferPair& pair = workload.framebufferPairs[p];
        if (!resolvePairTargets(state, workload, p, plan)) {
            continue;
        }
        // A pair without depth is still drawn with a depth attachment, the shared dummy.
        RenderTarget* depth = plan.depthTarget != nullptr ? plan.depthTarget : state.dummyDepthTarget.get();
        if (plan.colorTarget->isEmpty() || depth == nullptr || depth->isEmpty()) {
            // Reported once per thread to keep a failure that repeats each frame from flooding the
            // log. The skipped pair keeps UINT32_MAX, so it is neither drawn nor written back, but
            // its queued operations are still recorded.
            thread_local bool reported = false;
            if (!reported) {
                reported = true;
                std::fprintf(stderr,
                             "[vesmer] The render target of framebuffer 0x%08X could not be made; its pair is not "
                             "rendered to RAM.\n",
                             pair.colorAddress);
            }
            continue;
        }
        const RenderFramebufferKey key{
            {pair.colorAddress, plan.colorFramebuffer->width, pair.colorSiz, RenderTarget::UsageColor},
            plan.depthFramebuffer != nullptr
                ? RenderTargetKey{pair.depthAddress, plan.depthFramebuffer->width, DepthPixelSize, RenderTarget::UsageDepth}
                : RenderTargetKey{0, 0, DepthPixelSize, RenderTarget::UsageDepth},
            0};
        FramebufferRenderer::PairParams params;
        params.worker = worker;
        params.framebufferEntry = &state.renderFramebufferManager->get(key, plan.colorTarget, depth);
        params.workload = &workload;
        params.pairIndex = p;
        params.nativeWidth = pair.colorWidth;
        params.targetWidth = plan.width;
        params.targetHeight = plan.height;
        params.shaderCache = setup.shaderCache;
        params.frameCounter = workload.frameCounter;
        params.postBlendNoise = ditherNoise;
        params.postBlendNoiseNegative = ditherNoiseNegative;
        // Taken before the pair is added, so it is the index the pair is about to get. In a batch
        // of pairs 3 to 5 where pair 4 drew no colour, pair 3 gets 0 and pair 5 gets 1.
        scratch.positions[p] = renderer.pairCount();
        renderer.addFramebufferPair(params);
    }

    // The cache state is copied for the whole batch just below, so uploads under way have to
    // finish first.
    if (textureCache != nullptr) {
        textureCache->waitForUploads();
    }
    renderer.copyTextureCacheState(textureCache);
    scratch.uploaders.clear();
    const uint64_t tiles = std::min<uint64_t>(workload.gpuTiles.size(), tileCursor);
    if (tiles > scratch.uploadedTiles && setup.uploaders[2] != nullptr) {
        // The frame's draw-data upload also copies the GPU tile records, into the same staging
        // buffer, on its own thread: it must be done before they are rewritten and copied again,
        // or it could read them half-written and land its copy over the one made below.
        setup.uploaders[0]->wait();
        // The new tiles' GPU records name the copies and cache slots they sample.
        const size_t first = scratch.uploadedTiles;
        renderer.applyTileCopyScales(workload.drawTiles.data() + first, tiles - first, workload.gpuTiles.data() + first,
                                     framebuffers, textureCache, state.textureFrame);
        BufferUploadJob job;
        job.source = workload.gpuTiles.data();
        job.first = scratch.uploadedTiles;
        job.count = tiles;
        job.stride = sizeof(GPUTile);
        job.usage = RenderBufferFlag::STORAGE;
        job.destination = &workload.drawDataBuffers[GPUTilesBuffer];
        setup.uploaders[2]->submit(worker, {job});
        scratch.uploaders.push_back(setup.uploaders[2]);
        scratch.uploadedTiles = static_cast<uint32_t>(tiles);
    }
    DrawDataDescriptorSets* drawDataSets = nullptr;
    // The frame's draw data is shared by its batches, so its two uploaders and the descriptor sets
    // are passed only with the first one.
    if (scratch.firstBatch) {
        scratch.uploaders.push_back(setup.uploaders[0]);
        scratch.uploaders.push_back(setup.uploaders[1]);
        drawDataSets = state.drawDataDescriptorSets.get();
        scratch.firstBatch = false;
    }
    renderer.uploadParams(worker, &workload);
    renderer.recordUploads(worker, scratch.uploaders, drawDataSets, nullptr);

    const RDRAMSnapshots* snapshots = &workload.rdramSnapshots;
    // The CPU's writes queued on the pairs were uploaded into the workload's own storage.
    FramebufferStoragePool* pool = &workload.fbStorage;
    // Each pair is recorded as start operations, refresh, draw, readback, end operations. The
    // readback has to follow the draw, and the refresh must precede it or it would cover the new
    // pixels.
    for (uint32_t p = next; p < end; ++p) {
        const FramebufferPair& pair = workload.framebufferPairs[p];
        // Operations are recorded for pairs that draw nothing too, since other pairs may depend on
        // them.
        framebuffers.recordOperations(worker, pool, snapshots, library, textureCache, pair.startOperations,
                                      targetManager, p, state.textureFrame);
        if (scratch.positions[p] != UINT32_MAX && resolvePairTargets(state, workload, p, plan)) {
            Framebuffer& color = *plan.colorFramebuffer;
            refreshTarget(state, workload, p, color, *plan.colorTarget, Framebuffer::UsageColor, pair.colorFmt,
                          pair.colorChanged);
            bool depthWritten = pair.depthWrite;
            if (plan.depthFramebuffer != nullptr) {
                // The refresh stands on the left of the || so that it always runs; the other way
                // round, a pair that writes depth would skip loading its depth image. Loaded or
                // copied pixels count as a write, even if the pair only tests depth.
                depthWritten = refreshTarget(state, workload, p, *plan.depthFramebuffer, *plan.depthTarget,
                                             Framebuffer::UsageDepth, DepthFormatCode, pair.depthChanged) ||
                               depthWritten;
            }
            renderer.recordFramebufferPair(worker, scratch.positions[p]);
            // Colour and depth share one index, so both count as modified by the same draw.
            const uint64_t modification = framebuffers.nextModificationIndex();
            // The area accumulates over pairs; refreshTarget later copies this much if the image
            // is used the other way, as depth or as colour.
            color.writtenArea.merge(pair.drawColorArea);
            color.lastWriteUsage = Framebuffer::UsageColor;
            color.fmt = pair.colorFmt;
            color.modificationIndex = modification;
            if (plan.depthFramebuffer != nullptr && depthWritten) {
                Framebuffer& depthImage = *plan.depthFramebuffer;
                depthImage.writtenArea.merge(pair.drawDepthArea);
                depthImage.lastWriteUsage = Framebuffer::UsageDepth;
                depthImage.fmt = DepthFormatCode;
                depthImage.modificationIndex = modification;
            }
            // The drawn rows are capped to the framebuffer's height. The copy into RAM after the
            // wait must use the same range, because only these rows are read back.
            color.recordTargetReadback(worker, plan.colorTarget, color.width, plan.colorTop,
                                       std::min(color.height, plan.colorBottom), pair.colorFmt, 0, library);
            if (plan.depthFramebuffer != nullptr) {
                Framebuffer& depthImage = *plan.depthFramebuffer;
                depthImage.recordTargetReadback(worker, plan.depthTarget, depthImage.width, plan.depthTop,
                                                std::min(depthImage.height, plan.depthBottom), DepthFormatCode, 0,
                                                library);
            }
        }
        framebuffers.recordOperations(worker, pool, snapshots, library, textureCache, pair.endOperations,
                                      targetManager, p, state.textureFrame);
    }
    worker->commandList->end();
    // The recorded copies read staging data that the uploader threads fill, so those threads must
    // finish before the list is executed.
    renderer.waitForUploaders();
    worker->execute();
    // The readback memory holds the pixels only once the GPU is done.
    worker->wait();

    // RAM is written in draw order, so where two pairs overlap in console memory the later one's
    // pixels remain.
    for (uint32_t p = next; p < end; ++p) {
        if (scratch.positions[p] == UINT32_MAX || !resolvePairTargets(state, workload, p, plan)) {
            continue;
        }
        Framebuffer& color = *plan.colorFramebuffer;
        color.writeReadbackToRAM(state.rdram(), color.width, plan.colorTop, std::min(color.height, plan.colorBottom));
        if (plan.depthFramebuffer != nullptr) {
            Framebuffer& depthImage = *plan.depthFramebuffer;
            depthImage.writeReadbackToRAM(state.rdram(), depthImage.width, plan.depthTop,
                                          std::min(depthImage.height, plan.depthBottom));
        }
    }
    scratch.nextPair = end;
}

} // namespace

// Sizes the targets of the whole frame, then takes each pair's textures in order and submits a
// batch whenever a pair needs earlier results in RAM. Both cursors are references, so their
// progress carries back to the caller.
void RendererState::renderFrameToRAM(Workload& workload, uint32_t& loadCursor, uint32_t& tileCursor) {
    RenderToRAMScratch& scratch = renderToRAMScratch();
    RenderWorker* worker = setupRecord.framebufferGraphicsWorker;
    scratch.resized.clear();
    scratch.colorDepth.clear();
    scratch.nextPair = 0;
    scratch.firstBatch = true;
    // Tile records before the incoming cursor count as already handed over; only those added from
    // here on are uploaded by the batches.
    scratch.uploadedTiles = tileCursor;
    const uint32_t pairCount =
        std::min<uint32_t>(workload.framebufferPairCount, static_cast<uint32_t>(workload.framebufferPairs.size()));

    // Every pair's targets sized first, so that a target grows once per frame.
    RenderTargetPlan plan;
    for (uint32_t p = 0; p < pairCount; ++p) {
        if (!resolvePairTargets(*this, workload, p, plan)) {
            continue;
        }
        plan.colorFramebuffer->changes.reset();
        if (plan.colorTarget->resize(worker, plan.width, plan.height)) {
            scratch.resized.insert(plan.colorTarget);
            // The new image holds none of the old pixels, so refreshTarget has to load from row 0
            // again.
            plan.colorFramebuffer->loadedRows = 0;
        }
        RenderTarget* depth = plan.depthTarget;
        if (plan.depthFramebuffer == nullptr) {
            // Made for the first pair without depth and kept in the state. It takes the
            // multisampling and HDR settings of the real targets because it is attached beside
            // them.
            if (dummyDepthTarget == nullptr) {
                dummyDepthTarget = std::make_unique<RenderTarget>(0, RenderTarget::UsageDepth,
                                                                  renderTargetManager->multisampling(),
                                                                  renderTargetManager->usesHDR());
                dummyDepthTarget->setupDepth(worker, plan.width, plan.height);
            } else if (dummyDepthTarget->resize(worker, plan.width, plan.height)) {
                scratch.resized.insert(dummyDepthTarget.get());
            }
            depth = dummyDepthTarget.get();
        } else {
            plan.depthFramebuffer->changes.reset();
            if (plan.depthTarget->resize(worker, plan.width, plan.height)) {
                scratch.resized.insert(plan.depthTarget);
                plan.depthFramebuffer->loadedRows = 0;
            }
        }
        scratch.colorDepth.emplace_back(plan.colorTarget, depth);
    }
    // Runs after the loop because only then are the colour targets at their final size for the
    // frame.
    resizeTargets(*this, scratch, true);

    TextureCache* textureCache = setupRecord.textureCache;
    if (textureCache != nullptr) {
        textureCache->incrementLock();
    }
    const RenderMultisampling multisampling = renderTargetManager->multisampling();
    // Needed before each submit, which ends the command list. Resetting the storage pool here is
    // possible because the previous submit waited for the GPU to finish with it.
    const auto beginBatch = [&] {
        framebufferStoragePool->reset();
        worker->commandList->begin();
        framebufferManager->resetDescriptorSetCursor();
        framebufferRenderer->resetPairs(worker, false, workload.extendedScale, multisampling);
    };
    beginBatch();
    // With GPU copies a pair that reads what an earlier one drew from console memory starts a
    // batch; without them every pair may, so each does.
    const bool copyWithGPU = setupRecord.emulatorConfig == nullptr || setupRecord.emulatorConfig->framebufferCopyWithGPU;
    for (uint32_t p = 0; p < pairCount; ++p) {
        FramebufferPair& pair = workload.framebufferPairs[p];
        // Pair 0 has no earlier pair to wait for, so it needs no batch before it. These flags are
        // stored in the workload itself.
        if (p == 0 && !copyWithGPU) {
            pair.restoreNeeded = false;
        }
        if (p > 0 && !copyWithGPU) {
            pair.restoreNeeded = true;
        }
        // Submits the pairs before p, and must come before p's textures are taken. With the flag
        // set on pairs 2 and 5 of 7, the batches are 0 to 1, 2 to 4 and 5 to 6.
        if (pair.restoreNeeded) {
            submitFramebufferPair(*this, workload, p, tileCursor);
            beginBatch();
        }
        processPairTextures(workload, p, loadCursor, tileCursor);
    }
    // Submits what remains after the last split; with no pairs at all it still closes the command
    // list begun above.
    submitFramebufferPair(*this, workload, pairCount, tileCursor);
}

} // namespace Vesmer
