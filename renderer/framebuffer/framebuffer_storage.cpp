/*
 * Keeps the bookkeeping of pooled decode images and of console memory copied per frame. The pool
 * only flips inUse here, so textures survive release and reset for a later acquire. Snapshots are
 * appended to one byte vector and located by offset, because growing that vector moves its bytes.
 */
#include "framebuffer/framebuffer_storage.h"

#include <cstring>

#include "app/rdram_view.h"
#include "framebuffer/console_words.h"
#include "shaders/descriptor_sets.h"

namespace Vesmer {

FramebufferStorage::FramebufferStorage() = default;

// Descriptor sets refer to the textures. The explicit order holds even if the fields are
// rearranged.
FramebufferStorage::~FramebufferStorage() {
    computeSet.reset();
    drawSet.reset();
    maskTexture.reset();
    changeTexture.reset();
}

FramebufferStoragePool::~FramebufferStoragePool() = default;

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
        // Half again as much, and never below the need: 5 bytes give 2 * 3 + 1 = 7.
        m_bytes.resize(m_usedBytes / 2 * 3 + (m_usedBytes % 2));
    }
    // A range of no bytes (a framebuffer of no size) copies nothing: the storage may not exist yet.
    if (words.size != 0) {
        std::memcpy(m_bytes.data() + position, words.memory, words.size);
    }
    m_entries.push_back({pairIndex, address, position, length});
    return true;
}

const RDRAMSnapshots::Entry* RDRAMSnapshots::find(uint32_t pairIndex, uint32_t address) const {
    const Entry* found = nullptr;
    // Later matches overwrite earlier ones, so the newest wins. The pointer is good until the next
    // add or reset.
    for (const Entry& entry : m_entries) {
        if (entry.address == address && entry.pairIndex <= pairIndex) {
            found = &entry;
        }
    }
    return found;
}

ConsoleWords RDRAMSnapshots::words(const Entry& entry) const {
    // Widened to 64 bits so the end cannot wrap: address 0x102 with length 5 gives 0x100 to 0x108,
    // 8 bytes.
    const uint64_t first = entry.address & ~uint64_t(3);
    const uint64_t end = (uint64_t(entry.address) + entry.length + 3) & ~uint64_t(3);
    return {data(entry), first, end - first};
}

} // namespace Vesmer
