/*
 * Owns the GPU images behind one console framebuffer and records the passes that fill, clear,
 * convert, resolve and shrink them. setup replaces the main texture and first drops all that was
 * derived from it, so framebuffers and descriptor sets made on first use fit the current texture.
 * A pass gathers its layout transitions in one list, records them, and then draws three vertices
 * without a vertex buffer, or clears, resolves or dispatches. Copies and clears call markModified;
 * resolveTarget does its work only while modified is set, and downsampleTarget runs it first to
 * read up-to-date pixels.
 */
#include "framebuffer/render_target.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <xxhash.h>

#include "framebuffer/framebuffer_storage.h"
#include "common/render_worker.h"
#include "shaders/descriptor_sets.h"
#include "shaders/shader_interfaces.h"
#include "shaders/shader_library.h"
#include "shaders/target_formats.h"

namespace Vesmer {

namespace {

// All transitions of one operation go into one barrier call, built in a vector of the calling
// thread that keeps its capacity: the display-list and workload threads record on different
// targets at once.
std::vector<RenderTextureBarrier>& textureBarriers() {
    // One list per thread, emptied on each call: record it before calling anything else that asks
    // for it. Entries left by a pass that returned early are dropped by the next call.
    thread_local std::vector<RenderTextureBarrier> barriers;
    barriers.clear();
    return barriers;
}

void recordBarriers(RenderWorker* worker, RenderBarrierStages stages, const std::vector<RenderTextureBarrier>& list) {
    worker->commandList->barriers(stages, nullptr, 0, list.data(), static_cast<uint32_t>(list.size()));
}

// round(value) clamped to 1..MaxSize; NaN counts as 1.
uint32_t roundedSide(float value) {
    // NaN fails both range comparisons, so without its own test it would reach lroundf, whose
    // result for it is unspecified.
    if (std::isnan(value) || value < 1.0f) {
        return 1;
    }
    // Caught before rounding, because a huge or infinite value may not fit the long that lroundf
    // returns.
    if (value >= static_cast<float>(RenderTarget::MaxSize)) {
        return RenderTarget::MaxSize;
    }
    return static_cast<uint32_t>(std::clamp<long>(lroundf(value), 1, RenderTarget::MaxSize));
}

void setFullTriangleState(RenderCommandList* list, float x, float y, float width, float height) {
    const RenderViewport viewport = {x, y, width, height, 0.0f, 1.0f};
    list->setViewports(&viewport, 1);
    // The scissor is widened to whole pixels so that a fractional viewport loses no edge pixel: x
    // 10.5 with width 100 gives 10 to 111.
    const RenderRect scissor = {static_cast<int32_t>(std::floor(x)), static_cast<int32_t>(std::floor(y)),
                                static_cast<int32_t>(std::ceil(x + width)), static_cast<int32_t>(std::ceil(y + height))};
    list->setScissors(&scissor, 1);
}

// A framebuffer over one colour attachment and an optional depth attachment; none without
// the colour texture.
std::unique_ptr<RenderFramebuffer> framebufferOf(RenderDevice* device, const RenderTexture* color,
                                                 const RenderTexture* depth) {
    // A depth target passes its dummy image as colour, so a dummy that could not be made also
    // yields no framebuffer, and the depth passes stop at their null check.
    if (color == nullptr) {
        return nullptr;
    }
    const RenderTexture* attachments[] = {color};
    RenderFramebufferDesc desc;
    desc.colorAttachments = attachments;
    desc.colorAttachmentsCount = 1;
    desc.depthAttachment = depth;
    return device->createFramebuffer(desc);
}

} // namespace

uint64_t RenderTargetKey::hash() const {
    const uint32_t words[4] = {address, width, siz, usage};
    return XXH3_64bits(words, sizeof(words));
}

// Stores settings only. Textures come with setupColor, setupDepth or resize, which apply the
// sampling and HDR choice given here.
RenderTarget::RenderTarget(uint32_t address, uint32_t usage, const RenderMultisampling& multisampling, bool usesHDR)
    : address(address), usage(usage), multisampling(multisampling), usesHDR(usesHDR) {}

RenderTarget::~RenderTarget() {
    releaseTextures();
}

// Runs at destruction and at the start of each setup. After it the target has no size, so the next
// resize with a larger request builds it anew.
void RenderTarget::releaseTextures() {
    // Sets and framebuffers refer to the textures, so they go first.
    writeBackSet.reset();
    downsampleSet.reset();
    resolveSourceSet.reset();
    tileCopySourceSet.reset();
    copySourceSet.reset();
    resolvedFramebuffer.reset();
    framebuffer.reset();
    dummyTexture.reset();
    downsampledTexture.reset();
    // The factor describes the texture just dropped; downsampleTarget compares it to decide
    // whether an existing image can be kept.
    downsampledFactor = 0;
    // Views are made from the textures and therefore go before them.
    resolvedTextureView.reset();
    textureView.reset();
    resolvedTexture.reset();
    texture.reset();
    width = 0;
    height = 0;
}

// FramebufferStoragePool::acquire takes its colour change texture's format from here too, so
// decoded RAM pixels and colour targets agree for the same HDR choice.
RenderFormat RenderTarget::colorBufferFormat(bool usesHDR) {
    return targetColorFormat(usesHDR);
}

RenderFormat RenderTarget::depthBufferFormat() {
    return targetDepthFormat();
}

// Grows each side on its own and never shrinks: 640x480 asked for 320x960 becomes 640x960. True
// means that setup ran and the old contents are gone, even if the new texture could not be made.
bool RenderTarget::resize(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight) {
    if (width >= newWidth && height >= newHeight) {
        return false;
    }
    const uint32_t grownWidth = std::max(width, newWidth);
    const uint32_t grownHeight = std::max(height, newHeight);
    setup(worker, grownWidth, grownHeight, usage == UsageDepth);
    return true;
}

void RenderTarget::setupColor(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight) {
    setup(worker, newWidth, newHeight, false);
}

void RenderTarget::setupDepth(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight) {
    setup(worker, newWidth, newHeight, true);
}

// Releasing first means that a refused size or a failed creation leaves an empty target rather
// than one with the old image.
void RenderTarget::setup(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight, bool depth) {
    releaseTextures();
    m_device = worker->device;
    // Set before the size check. The copy passes later compare this format to tell a depth target
    // from a colour one.
    format = depth ? depthBufferFormat() : colorBufferFormat(usesHDR);
    if (newWidth == 0 || newHeight == 0 || newWidth > MaxSize || newHeight > MaxSize) {
        std::fprintf(stderr, "[vesmer] A render target of %ux%u cannot be made; the image at 0x%08X is not drawn.\n",
                     newWidth, newHeight, address);
        return;
    }
    // The same values that clearColorTarget and clearDepthTarget use. Keep them equal: a driver
    // can profit from a clear value given at creation only when the clear matches it.
    const RenderClearValue clearValue = depth ? RenderClearValue::Depth(1.0f, format)
                                              : RenderClearValue::Color({0.0f, 0.0f, 0.0f, 1.0f}, format);
    RenderTextureDesc desc = depth ? RenderTextureDesc::DepthTarget(newWidth, newHeight, format, multisampling,
                                                                    &clearValue)
                                   : RenderTextureDesc::ColorTarget(newWidth, newHeight, format, multisampling,
                                                                    &clearValue);
    desc.committed = true;
    // Tells RenderFramebufferManager that its framebuffers are out of date, even if the new
    // texture gets the old one's address.
    textureRevision++;
    texture = m_device->createTexture(desc);
    if (texture == nullptr) {
        std::fprintf(stderr, "[vesmer] The render target of %ux%u for 0x%08X could not be created; it is not drawn.\n",
                     newWidth, newHeight, address);
        return;
    }
    // The size is recorded only once the texture exists, so width and height stay 0 after a
    // failure.
    width = newWidth;
    height = newHeight;
    textureView = texture->createTextureView(RenderTextureViewDesc::Texture2D(format));
    texture->setName((depth ? "Render Target Depth #" : "Render Target Color #") + std::to_string(address));
    // A multisampled colour image gets a single-sample twin from the same description. Depth and
    // single-sample targets have none, which makes resolveTarget return at once for them.
    if (!depth && multisampling.sampleCount >= 2) {
        desc.multisampling = RenderMultisampling();
        resolvedTexture = m_device->createTexture(desc);
        if (resolvedTexture != nullptr) {
            resolvedTextureView = resolvedTexture->createTextureView(RenderTextureViewDesc::Texture2D(format));
            resolvedTexture->setName("Render Target Color Resolved #" + std::to_string(address));
        }
    }
}

void RenderTarget::setupColorFramebuffer() {
    if (framebuffer == nullptr) {
        framebuffer = framebufferOf(m_device, texture.get(), nullptr);
    }
}

void RenderTarget::setupResolvedFramebuffer() {
    if (resolvedFramebuffer == nullptr) {
        resolvedFramebuffer = framebufferOf(m_device, resolvedTexture.get(), nullptr);
    }
}

// Makes the colour image that accompanies a depth texture, because framebufferOf refuses to work
// without colour. It takes the size and sample count of the depth texture, as attachments of one
// framebuffer have to match. No clear value is given, since the clears here leave it alone.
void RenderTarget::setupDummy() {
    if (dummyTexture != nullptr || texture == nullptr) {
        return;
    }
    RenderTextureDesc desc =
        RenderTextureDesc::ColorTarget(width, height, colorBufferFormat(usesHDR), multisampling, nullptr);
    desc.committed = true;
    dummyTexture = m_device->createTexture(desc);
    if (dummyTexture != nullptr) {
        dummyTexture->setName("Render Target Dummy");
    }
}

void RenderTarget::setupDepthFramebuffer() {
    // The dummy comes first because the framebuffer attaches it.
    setupDummy();
    if (framebuffer == nullptr && texture != nullptr) {
        framebuffer = framebufferOf(m_device, dummyTexture.get(), texture.get());
    }
}

// Draws a storage entry's decoded pixels into this target at its resolution scale. rowWidth,
// rowCount and firstRow are in unscaled pixels and rows. Nothing is recorded if the target is
// empty or a pipeline or framebuffer is unavailable.
void RenderTarget::copyFromRAM(RenderWorker* worker, FramebufferStorage* storage, uint32_t rowWidth, uint32_t rowCount,
                               uint32_t firstRow, const ShaderLibrary* library) {
    if (isEmpty() || storage == nullptr || rowWidth == 0 || rowCount == 0) {
        return;
    }
    const bool depth = format == depthBufferFormat();
    const FixedPipeline& member = depth ? library->fbChangesDrawDepth : library->fbChangesDrawColor;
    std::vector<RenderTextureBarrier>& barriers = textureBarriers();
    if (depth) {
        setupDepthFramebuffer();
        barriers.push_back({texture.get(), RenderTextureLayout::DEPTH_WRITE});
        barriers.push_back({dummyTexture.get(), RenderTextureLayout::COLOR_WRITE});
    } else {
        setupColorFramebuffer();
        barriers.push_back({texture.get(), RenderTextureLayout::COLOR_WRITE});
    }
    // Tested before the barriers are recorded, so an early return leaves the command list and the
    // layouts as they were. It also covers a missing dummy, whose null pointer may already be in
    // the list.
    if (framebuffer == nullptr || member.pipeline == nullptr) {
        return;
    }
    // The storage's draw set was written with SHADER_READ for both textures, so they must be in
    // that layout when the draw samples them.
    barriers.push_back({storage->changeTexture.get(), RenderTextureLayout::SHADER_READ});
    barriers.push_back({storage->maskTexture.get(), RenderTextureLayout::SHADER_READ});
    RenderCommandList* list = worker->commandList.get();
    recordBarriers(worker, RenderBarrierStage::GRAPHICS, barriers);
    list->setFramebuffer(framebuffer.get());

    // The image keeps the smaller factor on both axes and is centred along the other.
    const float sx = resolutionScale.x;
    const float sy = resolutionScale.y;
    const float w = static_cast<float>(rowWidth);
    const float r = static_cast<float>(rowCount);
    const float y0 = static_cast<float>(firstRow);
    // With 320 pixels, sx 4 and sy 3, the target row is 1280 wide and the image 960, so it starts
    // at (1280 - 960) / 2 = 160.
    if (sx > sy) {
        setFullTriangleState(list, (w * sx - w * sy) / 2.0f, y0 * sy, w * sy, r * sy);
    } else {
        // With 240 rows, sx 2 and sy 3, the rows span 720 pixels and the image 480, so it moves
        // down by 120. Equal factors give no offset.
        setFullTriangleState(list, 0.0f, y0 * sy + (r * sy - r * sx) / 2.0f, w * sx, r * sx);
    }
    list->setPipeline(member.pipeline.get());
    list->setGraphicsPipelineLayout(member.pipelineLayout.get());
    const FbChangesDrawCommonCB constants = {{rowWidth, rowCount}};
    list->setGraphicsPushConstants(0, &constants);
    list->setGraphicsDescriptorSet(storage->drawSet->get(), 0);
    list->setVertexBuffers(0, nullptr, 0, nullptr, 0);
    list->drawInstanced(3, 1, 0, 0);
    markModified();
}

// Converts between depth and colour by drawing the source into this target. Two targets of the
// same kind are left untouched, as is a depth target whose source has a colour format other than
// the one this target's usesHDR selects.
void RenderTarget::copyFromTarget(RenderWorker* worker, RenderTarget* source, const RenderRect& rect,
                                  const ShaderLibrary* library) {
    if (isEmpty() || source == nullptr || source->isEmpty()) {
        return;
    }
    // A shader reads a multisampled texture through a different input type, so the pipeline
    // depends on the source's sample count, not on this target's.
    const bool multisampledSource = source->multisampling.sampleCount >= 2;
    const FixedPipeline* member = nullptr;
    std::vector<RenderTextureBarrier>& barriers = textureBarriers();
    if (format != depthBufferFormat() && source->format == depthBufferFormat()) {
        member = multisampledSource ? &library->copyDepthToColorMS : &library->copyDepthToColor;
        setupColorFramebuffer();
        barriers.push_back({texture.get(), RenderTextureLayout::COLOR_WRITE});
    } else if (format == depthBufferFormat() && source->format == colorBufferFormat(usesHDR)) {
        member = multisampledSource ? &library->copyColorToDepthMS : &library->copyColorToDepth;
        setupDepthFramebuffer();
        barriers.push_back({texture.get(), RenderTextureLayout::DEPTH_WRITE});
        barriers.push_back({dummyTexture.get(), RenderTextureLayout::COLOR_WRITE});
    } else {
        return;
    }
    if (framebuffer == nullptr || member->pipeline == nullptr) {
        return;
    }
    // The set is kept on the source, whose texture it binds, and releaseTextures drops it together
    // with that texture. Later copies from the same source reuse it.
    if (source->copySourceSet == nullptr) {
        auto set = std::make_unique<RenderTargetCopyDescriptorSet>(source->m_device);
        if (!set->isCreated()) {
            return;
        }
        set->get()->setTexture(set->gInput, source->texture.get(), RenderTextureLayout::SHADER_READ,
                               source->textureView.get());
        source->copySourceSet = std::move(set);
    }
    barriers.push_back({source->texture.get(), RenderTextureLayout::SHADER_READ});
    RenderCommandList* list = worker->commandList.get();
    recordBarriers(worker, RenderBarrierStage::GRAPHICS, barriers);
    list->setFramebuffer(framebuffer.get());
    // The rectangle is in this target's pixels and serves as viewport and scissor alike, so pixels
    // outside it keep their contents.
    const RenderViewport viewport = {static_cast<float>(rect.left), static_cast<float>(rect.top),
                                     static_cast<float>(rect.right - rect.left),
                                     static_cast<float>(rect.bottom - rect.top), 0.0f, 1.0f};
    list->setViewports(&viewport, 1);
    list->setScissors(&rect, 1);
    list->setPipeline(member->pipeline.get());
    list->setGraphicsPipelineLayout(member->pipelineLayout.get());
    list->setGraphicsDescriptorSet(source->copySourceSet->get(), 0);
    const RenderTargetCopyCB constants = {usesHDR ? 1u : 0u};
    list->setGraphicsPushConstants(0, &constants);
    list->setVertexBuffers(0, nullptr, 0, nullptr, 0);
    list->drawInstanced(3, 1, 0, 0);
    markModified();
}

void RenderTarget::clearColorTarget(RenderWorker* worker) {
    setupColorFramebuffer();
    // An empty target has no texture and so gets no framebuffer, which makes a separate emptiness
    // test unnecessary.
    if (framebuffer == nullptr) {
        return;
    }
    std::vector<RenderTextureBarrier>& barriers = textureBarriers();
    barriers.push_back({texture.get(), RenderTextureLayout::COLOR_WRITE});
    recordBarriers(worker, RenderBarrierStage::GRAPHICS, barriers);
    worker->commandList->setFramebuffer(framebuffer.get());
    worker->commandList->clearColor(0, {0.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
    markModified();
}

void RenderTarget::clearDepthTarget(RenderWorker* worker) {
    setupDepthFramebuffer();
    if (framebuffer == nullptr) {
        return;
    }
    std::vector<RenderTextureBarrier>& barriers = textureBarriers();
    barriers.push_back({texture.get(), RenderTextureLayout::DEPTH_WRITE});
    // The dummy is attached too, so it has to be in a writable layout although only depth is
    // cleared.
    barriers.push_back({dummyTexture.get(), RenderTextureLayout::COLOR_WRITE});
    recordBarriers(worker, RenderBarrierStage::GRAPHICS, barriers);
    worker->commandList->setFramebuffer(framebuffer.get());
    worker->commandList->clearDepth(true, 1.0f, nullptr, 0);
    markModified();
}

// Brings the single-sample image up to date with the multisampled one, either by the device's
// resolve command or by a draw that samples the main texture. The two ways need different layouts
// and barrier stages, so each branch builds its own list.
void RenderTarget::resolveTarget(RenderWorker* worker, const ShaderLibrary* library) {
    if (!modified || resolvedTexture == nullptr) {
        return;
    }
    std::vector<RenderTextureBarrier>& barriers = textureBarriers();
    if (library->hardwareResolve) {
        barriers.push_back({texture.get(), RenderTextureLayout::RESOLVE_SOURCE});
        barriers.push_back({resolvedTexture.get(), RenderTextureLayout::RESOLVE_DEST});
        recordBarriers(worker, RenderBarrierStage::COPY, barriers);
        worker->commandList->resolveTexture(resolvedTexture.get(), texture.get());
    } else {
        barriers.push_back({texture.get(), RenderTextureLayout::SHADER_READ});
        barriers.push_back({resolvedTexture.get(), RenderTextureLayout::COLOR_WRITE});
        recordBarriers(worker, RenderBarrierStage::GRAPHICS, barriers);
        // Made on first use and shared with resolveFromTarget when this target is the source
        // there, since both read the same main texture.
        if (resolveSourceSet == nullptr) {
            auto set = std::make_unique<TextureCopyDescriptorSet>(m_device);
            if (set->isCreated()) {
                set->get()->setTexture(set->gInput, texture.get(), RenderTextureLayout::SHADER_READ,
                                       textureView.get());
                resolveSourceSet = std::move(set);
            }
        }
        if (resolveSourceSet != nullptr) {
            drawShaderResolve(worker, resolveSourceSet->get(), 0, 0, width, height, library);
        }
    }
    // Further calls cost nothing until modified is set again.
    modified = false;
}

// Draws through the given set into the resolved texture if there is one, else into the main
// texture. The caller must already have recorded the barriers for source and destination. The same
// rectangle places the viewport and selects the texels, so pixels map one to one without scaling.
void RenderTarget::drawShaderResolve(RenderWorker* worker, RenderDescriptorSet* set, uint32_t x, uint32_t y,
                                     uint32_t w, uint32_t h, const ShaderLibrary* library) {
    RenderFramebuffer* target = nullptr;
    if (resolvedTexture != nullptr) {
        setupResolvedFramebuffer();
        target = resolvedFramebuffer.get();
    } else {
        setupColorFramebuffer();
        target = framebuffer.get();
    }
    const FixedPipeline& member = library->textureResolve;
    if (target == nullptr || member.pipeline == nullptr) {
        return;
    }
    RenderCommandList* list = worker->commandList.get();
    list->setFramebuffer(target);
    list->setPipeline(member.pipeline.get());
    list->setGraphicsPipelineLayout(member.pipelineLayout.get());
    list->setVertexBuffers(0, nullptr, 0, nullptr, 0);
    setFullTriangleState(list, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                         static_cast<float>(h));
    list->setGraphicsDescriptorSet(set, 0);
    // The first texel and the texels per viewport side.
    const float constants[4] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                                static_cast<float>(h)};
    list->setGraphicsPushConstants(0, constants);
    list->drawInstanced(3, 1, 0, 0);
}

void RenderTarget::resolveFromTarget(RenderWorker* worker, RenderTarget* source, const ShaderLibrary* library) {
    if (isEmpty() || source == nullptr || source->isEmpty()) {
        return;
    }
    // Only the overlap is copied: a 1280x960 source into a 1280x720 target gives 1280x720. Both
    // sides start at the top left corner.
    const uint32_t w = std::min(source->width, width);
    const uint32_t h = std::min(source->height, height);
    std::vector<RenderTextureBarrier>& barriers = textureBarriers();
    if (library->hardwareResolve) {
        barriers.push_back({source->texture.get(), RenderTextureLayout::RESOLVE_SOURCE});
        barriers.push_back({texture.get(), RenderTextureLayout::RESOLVE_DEST});
        recordBarriers(worker, RenderBarrierStage::COPY, barriers);
        const RenderRect rect = {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
        worker->commandList->resolveTextureRegion(texture.get(), 0, 0, source->texture.get(), &rect);
    } else {
        barriers.push_back({source->texture.get(), RenderTextureLayout::SHADER_READ});
        barriers.push_back({texture.get(), RenderTextureLayout::COLOR_WRITE});
        recordBarriers(worker, RenderBarrierStage::GRAPHICS, barriers);
        if (source->resolveSourceSet == nullptr) {
            auto set = std::make_unique<TextureCopyDescriptorSet>(source->m_device);
            if (set->isCreated()) {
                set->get()->setTexture(set->gInput, source->texture.get(), RenderTextureLayout::SHADER_READ,
                                       source->textureView.get());
                source->resolveSourceSet = std::move(set);
            }
        }
        if (source->resolveSourceSet != nullptr) {
            drawShaderResolve(worker, source->resolveSourceSet->get(), 0, 0, w, h, library);
        }
    }
    // The pixels now follow the source's layout, so its scale and misalignment come along; a later
    // downsampleTarget uses the multiplier and invMisalignX taken here.
    resolutionScale = source->resolutionScale;
    downsampleMultiplier = source->downsampleMultiplier;
    misalignX = source->misalignX;
    invMisalignX = source->invMisalignX;
}

// Shrinks the image by a whole factor with a compute box filter. The output and its descriptor set
// are kept between calls and remade when the factor changes; a new main texture drops them through
// releaseTextures, so the size needs no test here.
void RenderTarget::downsampleTarget(RenderWorker* worker, const ShaderLibrary* library) {
    if (isEmpty()) {
        return;
    }
    // A factor of 0 would divide by zero; it means no reduction.
    const uint32_t factor = std::max(downsampleMultiplier, 1u);
    // Must come before this method takes the barrier list, because resolveTarget empties and fills
    // the same list of this thread.
    resolveTarget(worker, library);
    if (downsampledTexture != nullptr && downsampledFactor != factor) {
        // The set binds the old output, so it goes before the texture.
        downsampleSet.reset();
        downsampledTexture.reset();
        downsampledFactor = 0;
    }
    // Division drops the remainder, 1283 / 4 = 320, and a factor larger than the side still leaves
    // one pixel.
    const uint32_t downWidth = factor > width ? 1 : width / factor;
    const uint32_t downHeight = factor > height ? 1 : height / factor;
    if (downsampledTexture == nullptr) {
        downsampleSet.reset();
        downsampledTexture = m_device->createTexture(
            RenderTextureDesc::Texture2D(downWidth, downHeight, 1, colorBufferFormat(usesHDR),
                                         RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS));
        if (downsampledTexture == nullptr) {
            std::fprintf(stderr, "[vesmer] The downsampled image of 0x%08X could not be created.\n", address);
            return;
        }
        downsampledTexture->setName("Render Target Downsampled");
        downsampledFactor = factor;
    }
    if (downsampleSet == nullptr) {
        auto set = std::make_unique<BoxFilterDescriptorSet>(m_device);
        if (!set->isCreated()) {
            return;
        }
        set->get()->setTexture(set->gInput, getResolvedTexture(), RenderTextureLayout::SHADER_READ,
                               getResolvedTextureView());
        set->get()->setTexture(set->gOutput, downsampledTexture.get(), RenderTextureLayout::GENERAL);
        downsampleSet = std::move(set);
    }
    const FixedPipeline& member = library->boxFilter;
    if (member.pipeline == nullptr) {
        return;
    }
    std::vector<RenderTextureBarrier>& barriers = textureBarriers();
    // These layouts repeat the ones written into the set: the input is sampled, the output is
    // written as a storage image.
    barriers.push_back({getResolvedTexture(), RenderTextureLayout::SHADER_READ});
    barriers.push_back({downsampledTexture.get(), RenderTextureLayout::GENERAL});
    recordBarriers(worker, RenderBarrierStage::COMPUTE, barriers);
    RenderCommandList* list = worker->commandList.get();
    list->setPipeline(member.pipeline.get());
    list->setComputePipelineLayout(member.pipelineLayout.get());
    // The filter gets the full size, the factor for both axes and the horizontal misalignment that
    // shifts its grid.
    const uint32_t constants[6] = {width, height, factor, factor, invMisalignX, 0};
    list->setComputePushConstants(0, constants);
    list->setComputeDescriptorSet(downsampleSet->get(), 0);
    // One group per 8 output pixels on each axis, rounded up so the last partial block is covered:
    // 320 gives 40 groups, 321 gives 41.
    const uint32_t groupsX = factor > width ? 1 : (downWidth + 7) / 8;
    const uint32_t groupsY = factor > height ? 1 : (downHeight + 7) / 8;
    list->dispatch(groupsX, groupsY, 1);
}

// Scales and rounds each side separately, with at least one pixel per side. It also returns how
// far the centring offset falls short of a multiple of the rounded vertical factor.
RenderTargetSize RenderTarget::computeScaledSize(uint32_t width, uint32_t height, RenderTargetScale scale) {
    RenderTargetSize size;
    const float w = static_cast<float>(width);
    size.width = roundedSide(w * scale.x);
    size.height = roundedSide(static_cast<float>(height) * scale.y);
    // The width at the vertical factor: centring by half the difference should land on whole
    // steps of that factor.
    const uint32_t reference = roundedSide(w * scale.y);
    // roundedSide never returns 0, so the remainders below are defined.
    const uint32_t grid = roundedSide(scale.y);
    // The larger width minus the smaller, since an unsigned difference would wrap the other way
    // round.
    const uint32_t half = (size.width > reference ? size.width - reference : reference - size.width) / 2;
    // Width 320 at scale 4 by 3 gives 1280 against 960, half the difference is 160, and 160 % 3 =
    // 1 leaves 2 to reach 162. The outer remainder turns a full step into 0 when half is already a
    // multiple.
    size.misalignment = (grid - half % grid) % grid;
    return size;
}

// Adjusts the horizontal factor so that the scaled width is even; the vertical factor is
// unchanged. A width of 0 returns early, as it would be the divisor below.
RenderTargetScale RenderTarget::computeEvenWidthScale(uint32_t width, RenderTargetScale scale) {
    if (width == 0) {
        return scale;
    }
    // Width 320 at 1.3333 rounds to 427, becomes 428, and the factor returned is 428 / 320 =
    // 1.3375.
    uint32_t scaled = roundedSide(scale.x * static_cast<float>(width));
    if ((scaled & 1) != 0) {
        scaled++;
    }
    scale.x = static_cast<float>(scaled) / static_cast<float>(width);
    return scale;
}

} // namespace Vesmer
