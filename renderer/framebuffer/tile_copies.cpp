// Which TMEM words came from which framebuffer area, and the ids of the copies made of them.
#include <algorithm>

#include "framebuffer/framebuffer_manager.h"

namespace Vesmer {

namespace {

// Maps texture loads to areas of framebuffers and remembers which TMEM words those loads filled.
// computeTileCopyRegion turns a load's addresses into a pixel rectangle, addTileCopyRegions lists
// its words, and findTileCopyRegion later looks up the copy that can serve a tile.
// discardTileCopyRegions has to cut older entries before new ones are added over the same words,
// because the lookup stops at the first entry with an area. Entries name their copies by id, and
// acquireTileCopyId hands out the ids from m_tileCopies.
constexpr uint32_t TMEMWords = 512;
constexpr uint32_t HighHalf = 256;  // first word of the upper half, where split loads put their second half
constexpr uint8_t Siz16 = 2;
constexpr uint8_t Siz32 = 3;
constexpr uint8_t FmtRGBA = 0;
constexpr uint8_t FmtDepth = 5;

// Adds in 64 bits, so a value near the top ends at 0xFFFFFFE0, the largest multiple of 32 that
// fits, instead of wrapping to 0.
uint32_t roundUp32(uint32_t value) {
    return static_cast<uint32_t>(std::min<uint64_t>((uint64_t{value} + 31) & ~uint64_t{31}, 0xFFFFFFE0u));
}

// Depth images hold 16-bit values that read the same as 16-bit RGBA.
bool sameFormat16(uint8_t a, uint8_t b) {
    const auto normal = [](uint8_t fmt) { return fmt == FmtDepth ? FmtRGBA : fmt; };
    return normal(a) == normal(b);
}

} // namespace

// Turns the bytes from start up to end into a pixel rectangle of the image. A zero width takes the
// rest of the row, and zero rows are counted from the bytes. On false, region is left as it was.
// With 640-byte rows of 16-bit pixels, a start 1300 bytes into the image is row 2, byte 20, so
// left is 10.
bool FramebufferManager::computeTileCopyRegion(const Framebuffer& framebuffer, uint32_t start, uint32_t end,
                                               uint32_t width, uint32_t rows, TileCopyRegion& region) const {
    const uint64_t rowBytes = framebuffer.imageRowBytes(framebuffer.width);
    // Codes 1, 2 and 3 give 1, 2 and 4 bytes. Code 0 gives 0 and must be turned away before it is
    // used as a divisor.
    const uint32_t bytesPerPixel = (1u << std::min<uint32_t>(framebuffer.siz, 3)) >> 1;
    // 4-bit pixels are no whole bytes, and a zero-width image has no rows to find.
    if (framebuffer.siz == 0 || framebuffer.siz > 3 || rowBytes == 0 || rowBytes > UINT32_MAX) {
        return false;
    }
    uint64_t a = start;
    if (a < framebuffer.addressStart) {
        // Moved down by whole rows, counted by division: a far address must not loop.
        const uint64_t above = framebuffer.addressStart - a;
        // Whole rows keep the column: with 640-byte rows and a start 700 bytes below the image,
        // two rows are added and the range begins at byte 580 of the first row.
        a += ((above + rowBytes - 1) / rowBytes) * rowBytes;
    }
    if (a >= framebuffer.addressEnd || end <= a) {
        return false;
    }
    const uint64_t offset = a - framebuffer.addressStart;
    if (offset % bytesPerPixel != 0) {
        return false;
    }
    const uint64_t endOffset = std::min<uint64_t>(framebuffer.addressEnd, end) - framebuffer.addressStart;
    const uint64_t rowsToEnd = (endOffset + rowBytes - 1) / rowBytes;
    const uint64_t top = offset / rowBytes;
    const uint64_t x = offset % rowBytes;
    const uint64_t left = x / bytesPerPixel;
    uint64_t right = width != 0 ? left + width : (rowBytes - x) / bytesPerPixel + x / bytesPerPixel;
    uint64_t bottom = 0;
    if (rows != 0) {
        bottom = top + rows;
    } else {
        const uint64_t bytes = end - a;
        // Less than a row counts as one, and a partial row after whole ones is dropped: 1500 bytes
        // at 640 a row make 2 rows.
        const uint64_t spanned = bytes < rowBytes ? 1 : bytes / rowBytes;
        // A load over several rows is only a rectangle of the image when it starts at a row.
        if (x != 0 && spanned > 1) {
            return false;
        }
        bottom = top + spanned;
    }
    right = std::min<uint64_t>(right, framebuffer.width);
    bottom = std::min({bottom, uint64_t{framebuffer.height}, rowsToEnd});
    if (bottom <= top || right <= left) {
        return false;
    }
    region.address = framebuffer.addressStart;
    region.siz = framebuffer.siz;
    region.fmt = framebuffer.fmt;
    region.left = static_cast<uint32_t>(left);
    region.top = static_cast<uint32_t>(top);
    region.right = static_cast<uint32_t>(right);
    region.bottom = static_cast<uint32_t>(bottom);
    // A width given by the load is kept even when the rectangle was cropped to the image, since
    // findTileCopyRegion compares it with the tile's line width.
    region.lineWidth = width != 0 ? width : static_cast<uint32_t>(right - left);
    region.ditherPattern = framebuffer.dominantDitherPattern();
    return true;
}

// Takes over a copy of the same rounded size that no load has claimed this frame, or makes a new
// entry. A request for 100 by 30 rounds to 128 by 32 and can reuse what 120 by 20 left behind. New
// ids follow the largest in the map, so they start at 1 and 0 stays free to mean none.
uint64_t FramebufferManager::acquireTileCopyId(uint32_t width, uint32_t height) {
    const uint32_t roundedWidth = roundUp32(width);
    const uint32_t roundedHeight = roundUp32(height);
    uint64_t largest = 0;
    for (auto& [id, copy] : m_tileCopies) {
        largest = std::max(largest, id);
        // A copy never prepared on this manager has no texture yet; it counts at the size it
        // was asked for, or a manager that never prepares would take a new id per load forever.
        const bool prepared = copy.texture != nullptr;
        const uint32_t allocatedWidth = prepared ? copy.textureWidth : roundUp32(copy.width);
        const uint32_t allocatedHeight = prepared ? copy.textureHeight : roundUp32(copy.height);
        if (copy.usedFrame != m_frameIndex && allocatedWidth == roundedWidth && allocatedHeight == roundedHeight) {
            copy.width = width;
            copy.height = height;
            // The stamp keeps a second load of this frame from getting the same id and overwriting
            // this copy.
            copy.usedFrame = m_frameIndex;
            return id;
        }
    }
    const uint64_t id = largest + 1;
    TileCopy& copy = m_tileCopies[id];
    copy.id = id;
    copy.width = width;
    copy.height = height;
    copy.usedFrame = m_frameIndex;
    return id;
}

// Lists the words a load filled, as entries with no area and id 0 that the caller can complete
// through the pointers in added. Those pointers hold only until m_tmemRegions next changes. With
// mask 255, word 250 and count 10 give the ranges 250 to 256 and 0 to 4; a split load adds 506 to
// 512 and 256 to 260.
void FramebufferManager::addTileCopyRegions(uint32_t address, uint32_t word, uint32_t count, uint32_t mask,
                                            bool split, bool overlapsDrawnArea, std::vector<TMEMRegion*>* added) {
    if (added != nullptr) {
        added->clear();
    }
    if (count == 0) {
        return;
    }
    const uint32_t size = (mask & (TMEMWords - 1)) + 1;
    const uint32_t first = word & (size - 1);
    count = std::min(count, size);
    // A load past the end of its half continues at the half's start, as TMEM addressing wraps;
    // unwrapped, such a range would reach words no later load discards.
    const uint32_t head = std::min(count, size - first);
    const uint32_t tail = count - head;
    const size_t before = m_tmemRegions.size();
    const uint32_t halves = split ? 2 : 1;
    TileCopyRegion empty;
    empty.address = address;
    for (uint32_t half = 0; half < halves; ++half) {
        const uint32_t base = half * HighHalf;
        m_tmemRegions.push_back({base + first, base + first + head, empty, 0, overlapsDrawnArea});
        if (tail != 0) {
            m_tmemRegions.push_back({base, base + tail, empty, 0, overlapsDrawnArea});
        }
    }
    // Collected after the last push_back, because growing the list can move its entries.
    if (added != nullptr) {
        for (size_t i = before; i < m_tmemRegions.size(); ++i) {
            added->push_back(&m_tmemRegions[i]);
        }
    }
}

// Removes the words a new load overwrites, wrapping as addTileCopyRegions does. With a mask of 255
// the loop visits both halves, with 511 it runs once.
void FramebufferManager::discardTileCopyRegions(uint32_t word, uint32_t count, uint32_t mask) {
    const uint32_t size = (mask & (TMEMWords - 1)) + 1;
    const uint32_t s = word & (size - 1);
    const uint64_t e = uint64_t{s} + count;
    // A split load writes the same words of every half; each half's regions are cut alike.
    for (uint32_t base = 0; base < TMEMWords; base += size) {
        if (e > size) {
            discardRange(base + s, base + size);
            // The wrapped part stops at s, as the words from there on are already gone.
            const uint32_t wrapped = std::min<uint64_t>(count - (size - s), s);
            discardRange(base, base + wrapped);
        } else {
            discardRange(base + s, base + static_cast<uint32_t>(e));
        }
    }
}

// Takes the words from s up to e out of the entries they touch. What remains of a cut entry loses
// its area, so a partly overwritten load no longer serves a copy, but it keeps overlapsDrawnArea.
// Empty entries are erased after the loop, which keeps the indices valid.
void FramebufferManager::discardRange(uint32_t s, uint32_t e) {
    if (e <= s) {
        return;
    }
    bool removed = false;
    // Indices, not iterators: the range covering a whole discard appends its far part.
    for (size_t i = 0; i < m_tmemRegions.size(); ++i) {
        TMEMRegion& r = m_tmemRegions[i];
        const uint32_t g = r.start;
        const uint32_t f = r.end;
        if (!(g < e && f > s)) {
            continue;
        }
        if (g >= s && f <= e) {
            r.end = r.start;
            removed = true;
        } else if (g <= s && f < e) {
            r.region = {};
            r.end = s;
            removed = removed || r.end <= r.start;
        } else if (g > s && f > e) {
            r.region = {};
            r.start = e;
        } else {
            r.region = {};
            if (f > e) {
                // Cutting 20 to 30 out of 0 to 100 leaves 0 to 20 and appends 30 to 100. The
                // push_back may move the list, so r must not be used after it.
                TMEMRegion far = r;
                far.start = e;
                m_tmemRegions.push_back(far);
            }
            TMEMRegion& near = m_tmemRegions[i];
            near.end = s;
            removed = removed || near.end <= near.start;
        }
    }
    if (removed) {
        std::erase_if(m_tmemRegions, [](const TMEMRegion& r) { return r.end <= r.start; });
    }
}

// Finds the copy that can stand in for a tile starting at this word, and checks that its line
// width and pixel size can be read as the tile's. An id of 0 means no match, though
// overlapsDrawnArea may still be set.
TileCopyMatch FramebufferManager::findTileCopyRegion(uint32_t word, uint32_t lineWidth, uint8_t siz,
                                                     uint8_t fmt) const {
    TileCopyMatch match;
    const bool rgba32 = siz == Siz32 && fmt == FmtRGBA;
    if (rgba32) {
        word &= 0xFF;
    }
    const TMEMRegion* used = nullptr;
    for (const TMEMRegion& r : m_tmemRegions) {
        if (word < r.start || word >= r.end) {
            continue;
        }
        match.overlapsDrawnArea = match.overlapsDrawnArea || r.overlapsDrawnArea;
        const TileCopyRegion& area = r.region;
        if (area.bottom > area.top && area.right > area.left) {
            used = &r;
            break;
        }
    }
    if (used == nullptr || siz > 3) {
        return match;
    }
    const TileCopyRegion& area = used->region;
    uint32_t width = area.right - area.left;
    const uint32_t rows = area.bottom - area.top;
    bool reinterpret = false;
    if (area.siz == Siz16 && siz == Siz16) {
        reinterpret = !sameFormat16(area.fmt, fmt);
    } else {
        reinterpret = area.siz == 1 || area.fmt != fmt;
    }
    if (area.lineWidth == lineWidth && area.siz == siz) {
        // Read as drawn.
    } else if (area.siz > siz && area.siz <= 3 && area.lineWidth < lineWidth) {
        const uint32_t d = area.siz - siz;
        // A 16-bit copy with a line of 64 fits an 8-bit tile with a line of 128, and each of its
        // pixels becomes two texels. The branch below handles the reverse and halves the width.
        if ((area.lineWidth << d) != lineWidth) {
            return match;
        }
        width <<= d;
        reinterpret = true;
    } else if (area.siz < siz && area.lineWidth > lineWidth) {
        const uint32_t d = siz - area.siz;
        if ((lineWidth << d) != area.lineWidth) {
            return match;
        }
        width >>= d;
        reinterpret = true;
    } else {
        return match;
    }
    if (rgba32) {
        // 32-bit texels keep their halves 256 words apart; both must come from this copy.
        const bool upper = std::any_of(m_tmemRegions.begin(), m_tmemRegions.end(), [&](const TMEMRegion& r) {
            // An upper half that was cut since the load has other bounds and fails here.
            return r.tileCopyId == used->tileCopyId && r.start == used->start + HighHalf &&
                   r.end == used->end + HighHalf;
        });
        if (!upper) {
            return match;
        }
    }
    match.id = used->tileCopyId;
    match.width = width;
    match.rows = rows;
    match.lineWidth = lineWidth;
    match.siz = area.siz;
    match.fmt = area.fmt;
    match.reinterpret = reinterpret;
    return match;
}

FramebufferOperation FramebufferManager::makeTileCopyOperation(uint64_t id, const TileCopyRegion& region) {
    return {FramebufferOperation::CreateTileCopy{region.address, id, region}};
}

FramebufferOperation FramebufferManager::makeReinterpretOperation(uint64_t srcId, uint8_t srcSiz, uint8_t srcFmt,
                                                                  uint64_t dstId, uint8_t dstSiz, uint8_t dstFmt,
                                                                  bool ulScaleS, bool ulScaleT,
                                                                  const uint32_t (&texelShift)[2],
                                                                  const uint32_t (&texelMask)[2],
                                                                  uint64_t tlutHash, uint32_t tlutFormat) {
    FramebufferOperation::ReinterpretTile step;
    step.srcTileCopyId = srcId;
    step.srcSiz = srcSiz;
    step.srcFmt = srcFmt;
    step.dstTileCopyId = dstId;
    step.dstSiz = dstSiz;
    step.dstFmt = dstFmt;
    step.ulScaleS = ulScaleS ? 1 : 0;
    step.ulScaleT = ulScaleT ? 1 : 0;
    step.texelShift[0] = texelShift[0];
    step.texelShift[1] = texelShift[1];
    step.texelMask[0] = texelMask[0];
    step.texelMask[1] = texelMask[1];
    step.tlutHash = tlutHash;
    step.tlutFormat = tlutFormat;
    return {step};
}

// Both go together: ids start again at 1 once the map is empty, so an entry kept in the list could
// name an unrelated new copy.
void FramebufferManager::destroyTileCopies() {
    m_tmemRegions.clear();
    m_tileCopies.clear();
}

const TileCopy* FramebufferManager::findTileCopy(uint64_t id) const {
    const auto found = m_tileCopies.find(id);
    return found != m_tileCopies.end() ? &found->second : nullptr;
}

// Adds an entry for an unknown id, unlike findTileCopy, which answers null.
TileCopy& FramebufferManager::tileCopy(uint64_t id) {
    TileCopy& copy = m_tileCopies[id];
    copy.id = id;
    return copy;
}

} // namespace Vesmer
