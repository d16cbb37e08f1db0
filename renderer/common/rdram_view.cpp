/*
 * Every access goes through read or write, which check the whole range before forming a host
 * pointer; the typed helpers build on them and copy with memcpy, so an offset need not be aligned
 * for the host.
 */
#include "common/rdram_view.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace Vesmer {

void RDRAMView::refuse(uint64_t offset, uint64_t length, const char* access, const char* what) const {
    // fetch_add returns the count before this refusal, so only one caller sees 0 and prints, even
    // when threads are refused together.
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
    // The swap comes before the range check: half word 0x100 is fetched from 0x102, and a refusal
    // reports 0x102.
    return copyOut(offset ^ 2, &value, 2, what);
}

bool RDRAMView::readByte(uint64_t offset, uint8_t& value, const char* what) const {
    // Within a word the bytes run backwards: console byte 0x101 is fetched from 0x102, and 0x100
    // from 0x103.
    return copyOut(offset ^ 3, &value, 1, what);
}

bool RDRAMView::copyOut(uint64_t offset, void* destination, uint64_t length, const char* what) const {
    const uint8_t* source = read(offset, length, what);
    if (source == nullptr) {
        return false;
    }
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
