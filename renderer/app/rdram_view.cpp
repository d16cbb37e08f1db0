/*
 * Gives bounds-checked access to the console memory that starts at m_base. The typed reads pass
 * through copyOut to read, and writeWord passes through write, so each range is tested with
 * contains before a byte is touched. A range outside the memory gives nullptr or false and goes to
 * refuse, which counts it.
 */
#include "app/rdram_view.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace Vesmer {

bool RDRAMView::containsPointer(const void* pointer, uint64_t length, uint64_t* offset) const {
    // Compared as integers: the pointer may come from console data and point
    // anywhere, and relational comparison of unrelated pointers is not defined.
    const uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    const uintptr_t start = reinterpret_cast<uintptr_t>(m_base);
    if (m_base == nullptr || address < start) {
        return false;
    }
    // Cannot wrap, because addresses below start were rejected above.
    const uint64_t relative = static_cast<uint64_t>(address - start);
    if (!contains(relative, length)) {
        return false;
    }
    if (offset != nullptr) {
        *offset = relative;
    }
    return true;
}

void RDRAMView::refuse(uint64_t offset, uint64_t length, const char* access, const char* what) const {
    // fetch_add returns the count before the addition, so only the first refusal sees 0 and
    // prints. Relaxed order is enough, as the counter guards no other data.
    if (m_refusals.fetch_add(1, std::memory_order_relaxed) == 0) {
        std::fprintf(stderr,
                     "[vesmer] Refused a %s of %" PRIu64 " bytes at console offset 0x%" PRIX64
                     " (%s): it lies outside the %" PRIu64 "-byte console memory; later refusals are not reported.\n",
                     access, length, offset, what, m_size);
    }
}

const uint8_t* RDRAMView::read(uint64_t offset, uint64_t length, const char* what) const {
    if (!contains(offset, length)) {
        refuse(offset, length, "read", what);
        return nullptr;
    }
    return m_base + offset;
}

uint8_t* RDRAMView::write(uint64_t offset, uint64_t length, const char* what) const {
    if (!contains(offset, length)) {
        refuse(offset, length, "write", what);
        return nullptr;
    }
    return m_base + offset;
}

bool RDRAMView::readWord(uint64_t offset, uint32_t& value, const char* what) const {
    return copyOut(offset, &value, 4, what);
}

bool RDRAMView::readHalf(uint64_t offset, uint16_t& value, const char* what) const {
    // Words are kept in host byte order, so on a little-endian host the halves of each word are
    // swapped: with the word 0x11223344 at offset 0, the half at 0 is read from 2 and gives
    // 0x1122. A refusal reports the adjusted offset.
    return copyOut(offset ^ 2, &value, 2, what);
}

bool RDRAMView::readByte(uint64_t offset, uint8_t& value, const char* what) const {
    // By the same rule byte 0 of that word is read from offset 3 and gives 0x11; byte 5 is read
    // from 6.
    return copyOut(offset ^ 3, &value, 1, what);
}

bool RDRAMView::copyOut(uint64_t offset, void* destination, uint64_t length, const char* what) const {
    const uint8_t* source = read(offset, length, what);
    if (source == nullptr) {
        return false;
    }
    // Reached only for a range inside the memory; after a refusal the caller's value keeps what it
    // held.
    std::memcpy(destination, source, length);
    return true;
}

bool RDRAMView::writeWord(uint64_t offset, uint32_t value, const char* what) const {
    uint8_t* target = write(offset, 4, what);
    if (target == nullptr) {
        return false;
    }
    std::memcpy(target, &value, 4);
    return true;
}

} // namespace Vesmer
