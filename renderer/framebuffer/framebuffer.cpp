/*
 * Computes image sizes and row addresses and keeps a framebuffer's small bookkeeping: last write,
 * change flags and dither counts. imageBytes is the base of the address arithmetic. Both it and
 * rowAddress saturate to UINT64_MAX instead of wrapping, so that an impossible size never looks
 * like a small valid one.
 */
#include "framebuffer/framebuffer.h"

#include "shaders/descriptor_sets.h"

namespace Vesmer {

uint64_t imageBytes(uint64_t width, uint64_t rows, uint32_t siz) {
    if (siz > 3) {
        return 0;
    }
    // Widths come from 32-bit values, so the shifted width fits; the product may not.
    uint64_t bytes = 0;
    // A row of 320 16-bit pixels gives (320 << 2) >> 1 = 640 bytes. For 4-bit pixels an odd width
    // rounds down: 5 pixels give 2 bytes.
    return __builtin_mul_overflow(rows, (width << siz) >> 1, &bytes) ? UINT64_MAX : bytes;
}

// The special members are defined here because the header only forward-declares the descriptor set
// types that the unique pointers must be able to delete.
FramebufferChangeRecord::FramebufferChangeRecord() = default;
FramebufferChangeRecord::~FramebufferChangeRecord() = default;
FramebufferChangeRecord::FramebufferChangeRecord(FramebufferChangeRecord&&) noexcept = default;
FramebufferChangeRecord& FramebufferChangeRecord::operator=(FramebufferChangeRecord&&) noexcept = default;

FramebufferReadback::FramebufferReadback() = default;
FramebufferReadback::~FramebufferReadback() = default;
FramebufferReadback::FramebufferReadback(FramebufferReadback&&) noexcept = default;
FramebufferReadback& FramebufferReadback::operator=(FramebufferReadback&&) noexcept = default;

FramebufferChanges::FramebufferChanges() = default;
FramebufferChanges::~FramebufferChanges() = default;

RenderFormat FramebufferChanges::bufferViewFormat(uint32_t siz) {
    switch (siz) {
    case 0:
    case 1:
        return RenderFormat::R8_UINT;
    case 2:
        return RenderFormat::R16_UINT;
    case 3:
        return RenderFormat::R32_UINT;
    default:
        return RenderFormat::UNKNOWN;
    }
}

void FramebufferChanges::reset() {
    if (recordCount > 1) {
        // Swapping instead of erasing keeps the buffers of both records for reuse. With three
        // records, records[2] becomes records[0] and the other two wait as spares.
        std::swap(records[0], records[recordCount - 1]);
        recordCount = 1;
    }
    readbackCount = 0;
    readbackCursor = 0;
}

Framebuffer::Framebuffer() = default;

Framebuffer::~Framebuffer() = default;

uint64_t Framebuffer::rowAddress(uint64_t row, uint64_t rowWidth) const {
    const uint64_t offset = imageBytes(rowWidth, row, siz);
    return offset > UINT64_MAX - addressStart ? UINT64_MAX : addressStart + offset;
}

void Framebuffer::resetLastWrite() {
    lastWriteUsage = UsageNone;
    writtenArea.reset();
}

void Framebuffer::clearChangeFlags() {
    widthChanged = false;
    sizChanged = false;
    overwritten = false;
}

void Framebuffer::addDitherCounts(const uint32_t counts[4]) {
    for (uint32_t i = 0; i < 4; i++) {
        ditherCounts[i] += counts[i];
    }
}

uint32_t Framebuffer::dominantDitherPattern() const {
    uint32_t best = 0;
    for (uint32_t i = 1; i < 4; i++) {
        if (ditherCounts[i] > ditherCounts[best]) {
            best = i;
        }
    }
    return best;
}

} // namespace Vesmer
