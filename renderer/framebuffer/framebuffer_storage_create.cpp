// Making a storage entry creates GPU textures and descriptor sets; it lives apart
// from the pool's bookkeeping so that code which only holds a pool (the workload
// records, the display-list fuzzer) links without the render device.
#include "framebuffer/framebuffer_storage.h"

#include <cstdio>

#include "framebuffer/render_target.h"
#include "common/render_worker.h"
#include "shaders/descriptor_sets.h"

namespace Vesmer {

// Looks for a free entry first and creates one only when none fits. The caller gets a plain
// pointer; the pool keeps ownership, and the entry stays taken until release or reset.
FramebufferStorage* FramebufferStoragePool::acquire(RenderWorker* worker, bool depth, uint32_t width, uint32_t height,
                                                    bool usesHDR) {
    if (width == 0 || height == 0 || width > MaxSize || height > MaxSize) {
        return nullptr;
    }
    const uint32_t kind = depth ? FramebufferStorage::KindDepth : FramebufferStorage::KindColor;
    // Rounding lets nearby sizes share an entry: 320x237 becomes 320x256. MaxSize is itself a
    // multiple of 32, so a size that passed the check cannot round past it.
    const uint32_t roundedWidth = roundSize(width);
    const uint32_t roundedHeight = roundSize(height);
    for (auto& [id, storage] : m_entries) {
        if (!storage->inUse && storage->kind == kind && storage->width == roundedWidth &&
            storage->height == roundedHeight) {
            storage->inUse = true;
            return storage.get();
        }
    }

    // Held locally until everything has succeeded, so a failed return destroys the partial entry
    // and leaves the map and m_nextId untouched.
    auto storage = std::make_unique<FramebufferStorage>();
    storage->kind = kind;
    storage->width = roundedWidth;
    storage->height = roundedHeight;
    RenderDevice* device = worker->device;
    const RenderFormat changeFormat = depth ? RenderFormat::R32_FLOAT : RenderTarget::colorBufferFormat(usesHDR);
    const RenderTextureFlags flags = RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS;
    storage->changeTexture =
        device->createTexture(RenderTextureDesc::Texture2D(roundedWidth, roundedHeight, 1, changeFormat, flags));
    storage->maskTexture =
        device->createTexture(RenderTextureDesc::Texture2D(roundedWidth, roundedHeight, 1, RenderFormat::R8_UINT, flags));
    storage->drawSet = std::make_unique<FbChangesDrawDescriptorSet>(device);
    storage->computeSet = std::make_unique<FbChangesOutputDescriptorSet>(device);
    if (storage->changeTexture == nullptr || storage->maskTexture == nullptr || !storage->drawSet->isCreated() ||
        !storage->computeSet->isCreated()) {
        std::fprintf(stderr,
                     "[vesmer] The framebuffer storage of %ux%u could not be created; that RAM image is not drawn.\n",
                     roundedWidth, roundedHeight);
        return nullptr;
    }
    // Both sets are written once, since an entry's textures are never replaced. The layouts named
    // here are a promise: the textures must be in SHADER_READ when the RAM draw runs, which
    // copyFromRAM arranges with its barriers.
    RenderDescriptorSet* drawSet = storage->drawSet->get();
    drawSet->setTexture(storage->drawSet->gColor, storage->changeTexture.get(), RenderTextureLayout::SHADER_READ);
    drawSet->setTexture(storage->drawSet->gDepth, storage->changeTexture.get(), RenderTextureLayout::SHADER_READ);
    drawSet->setTexture(storage->drawSet->gBoolean, storage->maskTexture.get(), RenderTextureLayout::SHADER_READ);
    // The decoding pass writes through this set, so it names GENERAL for the same textures; they
    // have to be moved between the two layouts around each use.
    RenderDescriptorSet* computeSet = storage->computeSet->get();
    computeSet->setTexture(storage->computeSet->gOutputChangeColor, storage->changeTexture.get(),
                           RenderTextureLayout::GENERAL);
    computeSet->setTexture(storage->computeSet->gOutputChangeDepth, storage->changeTexture.get(),
                           RenderTextureLayout::GENERAL);
    computeSet->setTexture(storage->computeSet->gOutputChangeBoolean, storage->maskTexture.get(),
                           RenderTextureLayout::GENERAL);

    storage->id = m_nextId++;
    storage->inUse = true;
    // Taken before the move, which leaves the local pointer null. The object itself stays where it
    // is on the heap.
    FramebufferStorage* result = storage.get();
    m_entries.emplace(result->id, std::move(storage));
    return result;
}

} // namespace Vesmer
