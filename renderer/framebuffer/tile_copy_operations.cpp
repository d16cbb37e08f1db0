// The GPU side of tile copies: the textures they copy into, the target work before a copy, and
// the batches of copies and reinterpretations recorded after a list's other steps.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "framebuffer/framebuffer_manager.h"
#include "framebuffer/render_target_manager.h"
#include "common/render_worker.h"
#include "shaders/descriptor_sets.h"
#include "shaders/shader_interfaces.h"
#include "shaders/shader_library.h"
#include "textures/texture_cache.h"

namespace Vesmer {

namespace {

// Works in two passes over a list of operations. prepareOperations sizes the tile copy textures
// and the render targets they read, and recordOperations then records the commands; it skips
// copies that have no texture, so preparation has to come first. While recording, copies and
// reinterpretations are only queued in a per-thread list, and two batches at the end record them
// with shared barriers, copies before the reinterpretations that may read them. A copy marked
// invalid is kept out of the queue.
constexpr uint32_t MaxCopySize = 16384;
constexpr uint32_t TLUTDummyTexels = 4;

// One queued copy of a target area into a tile copy.
struct TileCopyDraw {
    // The pointers are borrowed: texture and framebuffer belong to the TileCopy, the source and
    // its set to the render target. They have to stay alive until the batch is recorded.
    RenderTexture* source = nullptr;
    RenderTexture* texture = nullptr;
    RenderFramebuffer* framebuffer = nullptr;
    RenderDescriptorSet* sourceSet = nullptr;
    float rect[4] = {};  // left, top, width, height in target pixels
};

// One queued reinterpretation of a tile copy into another.
struct ReinterpretDispatch {
    RenderTexture* source = nullptr;
    RenderTexture* destination = nullptr;
    FbReinterpretCB constants{};
    RenderDescriptorSet* set = nullptr;
};

// Per thread, so that the display-list manager and the queue manager record at once; the lists
// keep their capacity.
struct QueuedTileWork {
    std::vector<TileCopyDraw> copies;
    // Keeping each once gives the batch a single barrier per source, however many copies read it.
    std::vector<RenderTexture*> sources;  // resolved source textures, each once
    std::vector<ReinterpretDispatch> reinterpretations;
    std::vector<RenderTextureBarrier> barriers;
};

QueuedTileWork& queuedTileWork() {
    thread_local QueuedTileWork work;
    return work;
}

// Scales a console extent to target pixels; NaN and out-of-range products saturate.
uint32_t scaledExtent(uint32_t value, float scale, uint32_t low) {
    // The low bound is 1 for sizes, so that a tiny area keeps a pixel, and 0 for positions. A
    // value of 320 at a scale of 2.5 gives 800.
    const float product = static_cast<float>(value) * scale;
    // Written as a negated comparison, because an ordered comparison with NaN is false and NaN
    // then lands here.
    if (!(product >= static_cast<float>(low))) {
        return low;
    }
    // Tested before the rounding, since lroundf gives no dependable result for a product too large
    // for its return type.
    if (product >= static_cast<float>(MaxCopySize)) {
        return MaxCopySize;
    }
    return std::clamp(static_cast<uint32_t>(std::lroundf(product)), low, MaxCopySize);
}

// The sizes passed in are already limited to MaxCopySize, so the sum can't overflow.
uint32_t roundUp32(uint32_t value) { return (value + 31) & ~31u; }

RenderRect writtenRect(const SubpixelRect& area) {
    return {area.left(false), area.top(false), area.right(true), area.bottom(true)};
}

} // namespace

FramebufferManager::FramebufferManager() = default;
FramebufferManager::~FramebufferManager() = default;

// Prepares the steps in list order. A reinterpretation takes its size from its source copy, so the
// step that creates the source must stand before it or have been prepared earlier. Write steps
// need nothing here. Targets that had to be resized are added to resizedTargets for the caller.
void FramebufferManager::prepareOperations(RenderWorker* worker, const std::vector<FramebufferOperation>& operations,
                                           RenderTargetScale resolutionScale, RenderTargetManager& targetManager,
                                           std::unordered_set<RenderTarget*>& resizedTargets) {
    for (const FramebufferOperation& operation : operations) {
        if (const auto* reinterpret = std::get_if<FramebufferOperation::ReinterpretTile>(&operation.step)) {
            prepareReinterpret(worker, *reinterpret, targetManager.usesHDR());
        } else if (const auto* copy = std::get_if<FramebufferOperation::CreateTileCopy>(&operation.step)) {
            prepareTileCopy(worker, *copy, resolutionScale, targetManager, resizedTargets);
        }
    }
}

// Write steps are recorded at once. A tile copy also records the work on its target at once but
// queues its draw, and a reinterpretation queues its dispatch, so the queued work comes after all
// write steps of the list, wherever they stood in it.
void FramebufferManager::recordOperations(RenderWorker* worker, FramebufferStoragePool* storagePool,
                                          const RDRAMSnapshots* snapshots, const ShaderLibrary* library,
                                          TextureCache* textureCache,
                                          const std::vector<FramebufferOperation>& operations,
                                          RenderTargetManager& targetManager, uint32_t pairIndex,
                                          uint64_t textureCacheFrame) {
    QueuedTileWork& work = queuedTileWork();
    work.copies.clear();
    work.sources.clear();
    work.reinterpretations.clear();
    const bool usesHDR = library != nullptr && library->usesHDR;
    for (const FramebufferOperation& operation : operations) {
        if (const auto* write = std::get_if<FramebufferOperation::WriteChanges>(&operation.step)) {
            writeChanges(worker, storagePool, *write, targetManager, library);
        } else if (const auto* copy = std::get_if<FramebufferOperation::CreateTileCopy>(&operation.step)) {
            recordTileCopy(worker, *copy, snapshots, library, targetManager, pairIndex);
        } else if (const auto* reinterpret = std::get_if<FramebufferOperation::ReinterpretTile>(&operation.step)) {
            recordReinterpret(worker, *reinterpret, textureCache, textureCacheFrame, usesHDR);
        }
    }
    // Copies go first: a reinterpretation may read a texture that this batch fills.
    if (!work.copies.empty()) {
        recordTileCopyBatch(worker, library);
    }
    if (!work.reinterpretations.empty()) {
        recordReinterpretBatch(worker, library);
    }
}

// Gives the copy a texture of at least its width and height. A larger one is kept, a smaller one
// replaced, and false means that none could be created. The rounding matches acquireTileCopyId,
// which compares sizes in multiples of 32: 800 by 603 is allocated as 800 by 608.
bool FramebufferManager::ensureTileCopyTexture(RenderWorker* worker, TileCopy& copy, bool usesHDR) {
    if (copy.texture != nullptr && (copy.textureWidth < copy.width || copy.textureHeight < copy.height)) {
        // The framebuffer refers to the texture, so it goes first; prepareTileCopy makes a new
        // one.
        copy.framebuffer.reset();
        copy.texture.reset();
    }
    if (copy.texture == nullptr) {
        copy.textureWidth = roundUp32(copy.width);
        copy.textureHeight = roundUp32(copy.height);
        copy.texture = worker->device->createTexture(RenderTextureDesc::Texture2D(
            copy.textureWidth, copy.textureHeight, 1, RenderTarget::colorBufferFormat(usesHDR),
            RenderTextureFlag::RENDER_TARGET | RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS));
        if (copy.texture == nullptr) {
            std::fprintf(stderr, "[vesmer] The %ux%u texture of tile copy %llu could not be created.\n",
                         copy.textureWidth, copy.textureHeight, static_cast<unsigned long long>(copy.id));
            copy.textureWidth = 0;
            copy.textureHeight = 0;
            return false;
        }
        copy.texture->setName("Tile Copy #" + std::to_string(copy.id));
    }
    return true;
}

// Readies the copy's own texture and framebuffer, then the targets it will read. The area is
// scaled from console to target pixels, and an empty one still gets one pixel each way. If the
// source framebuffer, the texture or the attachment is missing, the copy is marked invalid and
// recordTileCopy skips it.
void FramebufferManager::prepareTileCopy(RenderWorker* worker, const FramebufferOperation::CreateTileCopy& operation,
                                         RenderTargetScale scale, RenderTargetManager& targetManager,
                                         std::unordered_set<RenderTarget*>& resizedTargets) {
    TileCopy& copy = tileCopy(operation.tileCopyId);
    Framebuffer* framebuffer = find(operation.address);
    if (framebuffer == nullptr) {
        copy.invalid = true;
        return;
    }
    const TileCopyRegion& region = operation.region;
    copy.address = operation.address;
    copy.width = scaledExtent(region.right > region.left ? region.right - region.left : 0, scale.x, 1);
    copy.height = scaledExtent(region.bottom > region.top ? region.bottom - region.top : 0, scale.y, 1);
    copy.left = scaledExtent(region.left, scale.x, 0);
    copy.top = scaledExtent(region.top, scale.y, 0);
    copy.ulScaleS = true;
    // Ids are recycled, and this one may last have been a reinterpretation's destination with
    // shifts and masks of its own.
    copy.texelShift[0] = copy.texelShift[1] = 0;
    copy.texelMask[0] = copy.texelMask[1] = 0xFFFFFFFFu;
    // The copy's position in the target, which prepareReinterpret hands on to copies made from
    // this one.
    copy.ditherOffset[0] = copy.left;
    copy.ditherOffset[1] = copy.top;
    copy.ditherPattern = region.ditherPattern;
    // Cleared on each preparation, so that recordTileCopy restores a target only when this pass
    // resized it.
    copy.colorTargetResized = false;
    copy.depthTargetResized = false;
    copy.invalid = false;

    // A copy that has nothing to copy into is never recorded or sampled.
    if (!ensureTileCopyTexture(worker, copy, targetManager.usesHDR())) {
        copy.invalid = true;
        return;
    }
    // Kept as long as the texture is; ensureTileCopyTexture drops both together.
    if (copy.framebuffer == nullptr) {
        const RenderTexture* attachment = copy.texture.get();
        RenderFramebufferDesc desc;
        desc.colorAttachments = &attachment;
        desc.colorAttachmentsCount = 1;
        copy.framebuffer = worker->device->createFramebuffer(desc);
        if (copy.framebuffer == nullptr) {
            std::fprintf(stderr, "[vesmer] The framebuffer of tile copy %llu could not be created.\n",
                         static_cast<unsigned long long>(copy.id));
            copy.invalid = true;
            return;
        }
    }

    // The target holds the whole framebuffer image, so its size comes from that and not from the
    // copied area.
    const RenderTargetSize size = RenderTarget::computeScaledSize(framebuffer->width, framebuffer->height, scale);
    RenderTarget& color = targetManager.get(
        {framebuffer->addressStart, framebuffer->width, framebuffer->siz, RenderTarget::UsageColor});
    if (color.resize(worker, size.width, size.height)) {
        color.resolutionScale = scale;
        resizedTargets.insert(&color);
        copy.colorTargetResized = true;
    }
    if (framebuffer->usedAsDepth) {
        RenderTarget& depth = targetManager.get(
            {framebuffer->addressStart, framebuffer->width, framebuffer->siz, RenderTarget::UsageDepth});
        if (depth.resize(worker, size.width, size.height)) {
            depth.resolutionScale = scale;
            resizedTargets.insert(&depth);
            copy.depthTargetResized = true;
        }
    }
}

// Brings the colour target up to date, resolves it and queues the draw. The order matters: a
// resized target is refilled first, then depth values are taken over if depth was written last,
// and only then is the target resolved, as the draw samples the resolved texture. When something
// it needs is missing, it returns without queueing, and the copy's texture keeps what it held.
void FramebufferManager::recordTileCopy(RenderWorker* worker, const FramebufferOperation::CreateTileCopy& operation,
                                        const RDRAMSnapshots* snapshots, const ShaderLibrary* library,
                                        RenderTargetManager& targetManager, uint32_t pairIndex) {
    const auto found = m_tileCopies.find(operation.tileCopyId);
    Framebuffer* framebuffer = find(operation.address);
    if (found == m_tileCopies.end() || found->second.invalid || found->second.texture == nullptr ||
        framebuffer == nullptr || library == nullptr) {
        return;
    }
    TileCopy& copy = found->second;
    RenderTarget& color = targetManager.get(
        {framebuffer->addressStart, framebuffer->width, framebuffer->siz, RenderTarget::UsageColor});
    if (color.isEmpty()) {
        return;
    }
    // A target made anew for the copy holds nothing yet: the image comes back from RAM.
    const auto restore = [&](RenderTarget& target, uint32_t usage, uint32_t fmt) {
        // The clear comes first, so the target has defined contents even when there are no
        // snapshots or no storage to copy from.
        if (usage == RenderTarget::UsageDepth) {
            target.clearDepthTarget(worker);
        } else {
            target.clearColorTarget(worker);
        }
        FramebufferStorage* storage = snapshots == nullptr
            ? nullptr
            : framebuffer->copyRAMToStorage(worker, snapshots, &m_storagePool, usage, fmt, pairIndex, 0,
                                            framebuffer->height, library);
        if (storage != nullptr) {
            target.copyFromRAM(worker, storage, framebuffer->width, framebuffer->height, 0, library);
        }
    };
    if (copy.colorTargetResized) {
        restore(color, RenderTarget::UsageColor, framebuffer->fmt);
    }
    if (framebuffer->lastWriteUsage == Framebuffer::UsageDepth) {
        // Last drawn as depth: the colour target takes the depth values, which the copy reads.
        RenderTarget& depth = targetManager.get(
            {framebuffer->addressStart, framebuffer->width, framebuffer->siz, RenderTarget::UsageDepth});
        // The depth target has to be restored before its values move to the colour target; 5 is
        // the depth format code.
        if (copy.depthTargetResized && !depth.isEmpty()) {
            restore(depth, RenderTarget::UsageDepth, 5);
        }
        if (!depth.isEmpty() && !framebuffer->writtenArea.isNull()) {
            color.copyFromTarget(worker, &depth, writtenRect(framebuffer->writtenArea), library);
        }
        framebuffer->resetLastWrite();
    }
    color.resolveTarget(worker, library);

    // Made with the first copy from this target and then kept with it. If creation fails the
    // pointer stays null, so a later copy tries again.
    if (color.tileCopySourceSet == nullptr) {
        auto set = std::make_unique<TextureCopyDescriptorSet>(worker->device);
        if (!set->isCreated()) {
            return;
        }
        set->get()->setTexture(set->gInput, color.getResolvedTexture(), RenderTextureLayout::SHADER_READ,
                               color.getResolvedTextureView());
        color.tileCopySourceSet = std::move(set);
    }
    // The copied area ends at the target's edge; an area wholly outside it copies nothing.
    if (copy.left >= color.width || copy.top >= color.height) {
        return;
    }
    // Cropped, not scaled: left 700 and width 200 in an 800-pixel target copy 100 pixels. The
    // check above keeps the unsigned subtraction from wrapping.
    const uint32_t width = std::min(copy.left + copy.width, color.width) - copy.left;
    const uint32_t height = std::min(copy.top + copy.height, color.height) - copy.top;
    QueuedTileWork& work = queuedTileWork();
    RenderTexture* source = color.getResolvedTexture();
    if (std::find(work.sources.begin(), work.sources.end(), source) == work.sources.end()) {
        work.sources.push_back(source);
    }
    TileCopyDraw& draw = work.copies.emplace_back();
    draw.source = source;
    draw.texture = copy.texture.get();
    draw.framebuffer = copy.framebuffer.get();
    draw.sourceSet = color.tileCopySourceSet->get();
    draw.rect[0] = static_cast<float>(copy.left);
    draw.rect[1] = static_cast<float>(copy.top);
    draw.rect[2] = static_cast<float>(width);
    draw.rect[3] = static_cast<float>(height);
}

// Records one draw per queued copy, each into its own framebuffer. Without the pipeline nothing is
// recorded. The textures change layout in one call before the first draw and one after the last,
// so the draws in between need no barriers of their own.
void FramebufferManager::recordTileCopyBatch(RenderWorker* worker, const ShaderLibrary* library) {
    QueuedTileWork& work = queuedTileWork();
    RenderCommandList* list = worker->commandList.get();
    const FixedPipeline& member = library->textureCopy;
    if (member.pipeline == nullptr) {
        return;
    }
    work.barriers.clear();
    for (const TileCopyDraw& draw : work.copies) {
        work.barriers.push_back({draw.texture, RenderTextureLayout::COLOR_WRITE});
    }
    for (RenderTexture* source : work.sources) {
        work.barriers.push_back({source, RenderTextureLayout::SHADER_READ});
    }
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, work.barriers.data(),
                   static_cast<uint32_t>(work.barriers.size()));
    list->setPipeline(member.pipeline.get());
    list->setGraphicsPipelineLayout(member.pipelineLayout.get());
    // No vertex buffer is bound, so the vertex shader has to produce the three vertices of each
    // draw itself.
    list->setVertexBuffers(0, nullptr, 0, nullptr, 0);
    const RenderDescriptorSet* boundSet = nullptr;
    for (const TileCopyDraw& draw : work.copies) {
        list->setFramebuffer(draw.framebuffer);
        // The copy fills its texture from the origin; where the area lay in the target goes to the
        // shader in the push constants.
        const RenderViewport viewport{0.0f, 0.0f, draw.rect[2], draw.rect[3], 0.0f, 1.0f};
        list->setViewports(&viewport, 1);
        const RenderRect scissor{0, 0, static_cast<int32_t>(std::lroundf(draw.rect[2])),
                                 static_cast<int32_t>(std::lroundf(draw.rect[3]))};
        list->setScissors(&scissor, 1);
        if (draw.sourceSet != boundSet) {
            list->setGraphicsDescriptorSet(draw.sourceSet, 0);
            boundSet = draw.sourceSet;
        }
        const TextureCopyCB constants{{draw.rect[0], draw.rect[1]}, {draw.rect[2], draw.rect[3]}};
        list->setGraphicsPushConstants(0, &constants);
        list->drawInstanced(3, 1, 0, 0);
    }
    work.barriers.clear();
    for (const TileCopyDraw& draw : work.copies) {
        work.barriers.push_back({draw.texture, RenderTextureLayout::SHADER_READ});
    }
    // Compute is included because the reinterpretation batch may read these textures next.
    list->barriers(RenderBarrierStage::GRAPHICS_AND_COMPUTE, nullptr, 0, work.barriers.data(),
                   static_cast<uint32_t>(work.barriers.size()));
}

// Sizes the destination from the source, whose texture must exist already. From 16-bit to 8-bit
// pixels d is -1, so a width of 100 becomes 200 and sampleScale 0.5; from 8-bit to 16-bit d is 1,
// so 200 becomes 100 and sampleScale 2. The height carries over.
void FramebufferManager::prepareReinterpret(RenderWorker* worker, const FramebufferOperation::ReinterpretTile& operation,
                                            bool usesHDR) {
    TileCopy& source = tileCopy(operation.srcTileCopyId);
    if (source.texture == nullptr) {
        source.invalid = true;
        return;
    }
    // Pixel size codes are 0 to 3; anything wider only saturates the width.
    const int32_t d = std::clamp(int32_t{operation.dstSiz} - int32_t{operation.srcSiz}, -31, 31);
    // Held in 64 bits, so a shift by up to 31 can't push bits out.
    uint64_t width = source.width;
    float sampleScale = 1.0f;
    if (d > 0) {
        width >>= d;
        sampleScale = std::ldexp(1.0f, d);
    } else if (d < 0) {
        width <<= -d;
        sampleScale = std::ldexp(1.0f, d);
    }
    // This may add an entry while source is still used below, so the container has to keep
    // references valid on insertion.
    TileCopy& destination = tileCopy(operation.dstTileCopyId);
    destination.ulScaleS = operation.ulScaleS != 0;
    destination.texelShift[0] = operation.texelShift[0];
    destination.texelShift[1] = operation.texelShift[1];
    destination.texelMask[0] = operation.texelMask[0];
    destination.texelMask[1] = operation.texelMask[1];
    // A narrow source can shift down to 0; the clamp keeps one pixel.
    destination.width = static_cast<uint32_t>(std::clamp<uint64_t>(width, 1, MaxCopySize));
    destination.height = std::clamp<uint32_t>(source.height, 1, MaxCopySize);
    destination.sampleScale = sampleScale;
    destination.ditherOffset[0] = source.ditherOffset[0];
    destination.ditherOffset[1] = source.ditherOffset[1];
    destination.ditherPattern = source.ditherPattern;
    source.invalid = false;
    // The destination holds only what this reinterpretation writes: without a texture nothing
    // may sample it.
    destination.invalid = !ensureTileCopyTexture(worker, destination, usesHDR);
}

// Fills the constants and a descriptor set for one dispatch and queues it. Both copies must be
// valid and have textures. The set takes the source and a palette as inputs and the destination as
// output; if not even the dummy palette exists, nothing is queued.
void FramebufferManager::recordReinterpret(RenderWorker* worker, const FramebufferOperation::ReinterpretTile& operation,
                                           TextureCache* textureCache, uint64_t textureCacheFrame, bool usesHDR) {
    const auto source = m_tileCopies.find(operation.srcTileCopyId);
    const auto destination = m_tileCopies.find(operation.dstTileCopyId);
    if (source == m_tileCopies.end() || source->second.invalid || source->second.texture == nullptr ||
        destination == m_tileCopies.end() || destination->second.invalid || destination->second.texture == nullptr) {
        return;
    }
    const TileCopy& src = source->second;
    const TileCopy& dst = destination->second;
    ReinterpretDispatch dispatch;
    dispatch.source = src.texture.get();
    dispatch.destination = dst.texture.get();
    FbReinterpretCB& c = dispatch.constants;
    c.resolution[0] = dst.width;
    c.resolution[1] = dst.height;
    c.sampleScale = dst.sampleScale;
    c.srcSiz = operation.srcSiz;
    c.srcFmt = operation.srcFmt;
    c.dstSiz = operation.dstSiz;
    c.dstFmt = operation.dstFmt;
    // Moved up by one, so that 0 can mean no palette: format 0 is passed as 1.
    c.tlutFormat = operation.tlutHash != 0 ? operation.tlutFormat + 1 : 0;
    c.ditherPattern = dst.ditherPattern;
    c.ditherRandomSeed = static_cast<uint32_t>(operation.dstTileCopyId) + static_cast<uint32_t>(m_modificationCounter);
    c.ditherOffset[0] = dst.ditherOffset[0];
    c.ditherOffset[1] = dst.ditherOffset[1];
    c.usesHDR = usesHDR ? 1 : 0;

    // Each dispatch takes a set of its own, since the batch binds them all later; a new one is
    // created only when the cursor has passed those made before.
    if (m_descriptorSetCursor >= m_reinterpretSets.size()) {
        auto set = std::make_unique<FbReinterpretDescriptorSet>(worker->device);
        if (!set->isCreated()) {
            return;
        }
        m_reinterpretSets.push_back(std::move(set));
    }
    FbReinterpretDescriptorSet& set = *m_reinterpretSets[m_descriptorSetCursor++];
    set.get()->setTexture(set.gInputColor, dispatch.source, RenderTextureLayout::SHADER_READ);
    set.get()->setTexture(set.gOutput, dispatch.destination, RenderTextureLayout::GENERAL);

    const RenderTexture* palette = nullptr;
    uint32_t slot = 0;
    if (operation.tlutHash != 0 && textureCache != nullptr &&
        textureCache->lookupTextureIndex(operation.tlutHash, textureCacheFrame, slot)) {
        const Texture* texture = textureCache->getTexture(slot);
        palette = texture != nullptr ? texture->tmem.get() : nullptr;
    }
    // The palette slot gets a texture in any case, also for steps that use no palette.
    if (palette == nullptr) {
        if (m_tlutDummy == nullptr) {
            RenderTextureDesc desc;
            desc.dimension = RenderTextureDimension::TEXTURE_1D;
            desc.width = TLUTDummyTexels;
            desc.height = 1;
            desc.format = RenderFormat::R8_UINT;
            m_tlutDummy = worker->device->createTexture(desc);
            if (m_tlutDummy != nullptr) {
                m_tlutDummy->setName("Tile Reinterpretation Palette Dummy");
            }
        }
        // The dummy's move to a readable layout is recorded once, on its first use.
        if (m_tlutDummy != nullptr && !m_tlutDummyReady) {
            const RenderTextureBarrier barrier{m_tlutDummy.get(), RenderTextureLayout::SHADER_READ};
            worker->commandList->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, &barrier, 1);
            m_tlutDummyReady = true;
        }
        palette = m_tlutDummy.get();
    }
    if (palette == nullptr) {
        return;
    }
    set.get()->setTexture(set.gInputTLUT, palette, RenderTextureLayout::SHADER_READ);
    dispatch.set = set.get();
    queuedTileWork().reinterpretations.push_back(dispatch);
}

// Runs the queued dispatches between two barrier calls: destinations are opened for writing first
// and made readable for graphics and compute afterwards. The sources get no barrier here; both
// batches leave the textures they write in SHADER_READ, the layout in which the sets expect a
// source.
void FramebufferManager::recordReinterpretBatch(RenderWorker* worker, const ShaderLibrary* library) {
    QueuedTileWork& work = queuedTileWork();
    RenderCommandList* list = worker->commandList.get();
    const FixedPipeline& member = library->fbReinterpret;
    if (member.pipeline == nullptr) {
        return;
    }
    work.barriers.clear();
    for (const ReinterpretDispatch& dispatch : work.reinterpretations) {
        work.barriers.push_back({dispatch.destination, RenderTextureLayout::GENERAL});
    }
    list->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, work.barriers.data(),
                   static_cast<uint32_t>(work.barriers.size()));
    list->setPipeline(member.pipeline.get());
    list->setComputePipelineLayout(member.pipelineLayout.get());
    for (const ReinterpretDispatch& dispatch : work.reinterpretations) {
        list->setComputeDescriptorSet(dispatch.set, 0);
        list->setComputePushConstants(0, &dispatch.constants);
        // One group for 8 by 8 pixels, rounded up so that the edges are covered: 100 by 30 pixels
        // take 13 by 4 groups.
        list->dispatch((dispatch.constants.resolution[0] + 7) / 8, (dispatch.constants.resolution[1] + 7) / 8, 1);
    }
    work.barriers.clear();
    for (const ReinterpretDispatch& dispatch : work.reinterpretations) {
        work.barriers.push_back({dispatch.destination, RenderTextureLayout::SHADER_READ});
    }
    list->barriers(RenderBarrierStage::GRAPHICS_AND_COMPUTE, nullptr, 0, work.barriers.data(),
                   static_cast<uint32_t>(work.barriers.size()));
}

} // namespace Vesmer
