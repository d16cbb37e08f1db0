#include "framebuffer/framebuffer_storage.h"

#include <cstdio>
#include <cstring>

#include "app/rdram_view.h"
#include "framebuffer/render_target.h"
#include "framebuffer/render_worker.h"
#include "shaders/descriptor_sets.h"

namespace Vesmer {

FramebufferStorage::FramebufferStorage() = default;

FramebufferStorage::~FramebufferStorage() {
    computeSet.reset();
    drawSet.reset();
    maskTexture.reset();
    changeTexture.reset();
}

FramebufferStoragePool::~FramebufferStoragePool() = default;

FramebufferStorage* FramebufferStoragePool::acquire(RenderWorker* worker, bool depth, uint32_t width, uint32_t height,
                                                    bool usesHDR) {
    if (width == 0 || height == 0 || width > MaxSize || height > MaxSize) {
        return nullptr;
    }
    const uint32_t kind = depth ? FramebufferStorage::KindDepth : FramebufferStorage::KindColor;
    const uint32_t roundedWidth = roundSize(width);
    const uint32_t roundedHeight = roundSize(height);
    for (auto& [id, storage] : m_entries) {
        if (!storage->inUse && storage->kind == kind && storage->width == roundedWidth &&
            storage->height == roundedHeight) {
            storage->inUse = true;
            return storage.get();
        }
    }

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
    RenderDescriptorSet* drawSet = storage->drawSet->get();
    drawSet->setTexture(storage->drawSet->gColor, storage->changeTexture.get(), RenderTextureLayout::SHADER_READ);
    drawSet->setTexture(storage->drawSet->gDepth, storage->changeTexture.get(), RenderTextureLayout::SHADER_READ);
    drawSet->setTexture(storage->drawSet->gBoolean, storage->maskTexture.get(), RenderTextureLayout::SHADER_READ);
    RenderDescriptorSet* computeSet = storage->computeSet->get();
    computeSet->setTexture(storage->computeSet->gOutputChangeColor, storage->changeTexture.get(),
                           RenderTextureLayout::GENERAL);
    computeSet->setTexture(storage->computeSet->gOutputChangeDepth, storage->changeTexture.get(),
                           RenderTextureLayout::GENERAL);
    computeSet->setTexture(storage->computeSet->gOutputChangeBoolean, storage->maskTexture.get(),
                           RenderTextureLayout::GENERAL);

    storage->id = m_nextId++;
    storage->inUse = true;
    FramebufferStorage* result = storage.get();
    m_entries.emplace(result->id, std::move(storage));
    return result;
}

FramebufferStorage* FramebufferStoragePool::find(uint64_t id) const {
    const auto found = m_entries.find(id);
    return found != m_entries.end() ? found->second.get() : nullptr;
}

void FramebufferStoragePool::release(uint64_t id) {
    if (FramebufferStorage* storage = find(id)) {
        storage->inUse = false;
    }
}

void FramebufferStoragePool::reset() {
    for (auto& [id, storage] : m_entries) {
        storage->inUse = false;
    }
}

void RDRAMSnapshots::reset() {
    m_usedBytes = 0;
    m_entries.clear();
}

bool RDRAMSnapshots::add(uint32_t pairIndex, uint32_t address, const RDRAMView& rdram, uint64_t length) {
    const ConsoleWords words = readConsoleWords(rdram, address, length, "a framebuffer snapshot");
    if (words.memory == nullptr) {
        return false;
    }
    const uint64_t position = m_usedBytes;
    m_usedBytes += words.size;
    if (m_bytes.size() < m_usedBytes) {
        m_bytes.resize(m_usedBytes / 2 * 3 + (m_usedBytes % 2));
    }
    std::memcpy(m_bytes.data() + position, words.memory, words.size);
    m_entries.push_back({pairIndex, address, position, length});
    return true;
}

const RDRAMSnapshots::Entry* RDRAMSnapshots::find(uint32_t pairIndex, uint32_t address) const {
    const Entry* found = nullptr;
    for (const Entry& entry : m_entries) {
        if (entry.address == address && entry.pairIndex <= pairIndex) {
            found = &entry;
        }
    }
    return found;
}

ConsoleWords RDRAMSnapshots::words(const Entry& entry) const {
    const uint64_t first = entry.address & ~uint64_t(3);
    const uint64_t end = (uint64_t(entry.address) + entry.length + 3) & ~uint64_t(3);
    return {data(entry), first, end - first};
}

} // namespace Vesmer
