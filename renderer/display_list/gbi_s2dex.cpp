// The S2DEX families' own commands: backgrounds, object texture loads, the object
// render mode and the guarded texture rectangle. A background does not fit in
// TMEM, so the console's microcode draws it as horizontal strips, loading the
// image rows each strip needs (wrapping at the image's bottom and right edge)
// before one texture rectangle per strip. The handlers issue that same sequence
// of loads and rectangles; a background whose pixels have a replacement texture
// or lie in a tracked framebuffer is loaded and drawn whole instead, inside a
// draw range.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/configuration.h"
#include "display_list/gbi.h"
#include "display_list/rdp.h"
#include "display_list/renderer_state.h"
#include "display_list/rsp.h"

namespace Vesmer {

namespace {

// A background record as the console lays it out (fields at console offsets).
struct Background {
    uint16_t imageX = 0;  // 10.5
    uint16_t imageW = 0;  // 10.2
    int16_t frameX = 0;   // 10.2
    uint16_t frameW = 0;
    uint16_t imageY = 0;
    uint16_t imageH = 0;
    int16_t frameY = 0;
    uint16_t frameH = 0;
    uint32_t imagePtr = 0;
    uint16_t imageLoad = 0;
    uint8_t imageFmt = 0;
    uint8_t imageSiz = 0;
    uint16_t imagePal = 0;  // the low byte is the tile palette
    uint16_t imageFlip = 0;
    uint16_t scaleW = 0;  // 5.10; the copy form keeps its rows per load in scaleH
    uint16_t scaleH = 0;
    int32_t imageYOrigin = 0;  // 10.5
};

// Fields of a console record copied as it lay in memory (host word order), by
// their console offsets.
struct ConsoleFields {
    const uint8_t* bytes;

    uint16_t half(uint32_t offset) const {
        uint16_t value;
        std::memcpy(&value, bytes + (offset ^ 2), 2);
        return value;
    }
    uint32_t word(uint32_t offset) const {
        uint32_t value;
        std::memcpy(&value, bytes + offset, 4);
        return value;
    }
    uint8_t byte(uint32_t offset) const { return bytes[offset ^ 3]; }
};

bool readBackground(RendererState& state, uint32_t segmented, Background& out) {
    const uint8_t* bytes = state.fromRDRAM(state.rsp->resolveAddress8(segmented), 36, "background");
    if (bytes == nullptr) {
        return false;
    }
    const ConsoleFields record{bytes};
    const auto half = [&](uint32_t offset) { return record.half(offset); };
    const auto word = [&](uint32_t offset) { return record.word(offset); };
    out.imageX = half(0);
    out.imageW = half(2);
    out.frameX = static_cast<int16_t>(half(4));
    out.frameW = half(6);
    out.imageY = half(8);
    out.imageH = half(10);
    out.frameY = static_cast<int16_t>(half(12));
    out.frameH = half(14);
    out.imagePtr = word(16);
    out.imageLoad = half(20);
    out.imageFmt = record.byte(22);
    out.imageSiz = record.byte(23) & 3;
    out.imagePal = half(24);
    out.imageFlip = half(26);
    out.scaleW = half(28);
    out.scaleH = half(30);
    out.imageYOrigin = static_cast<int32_t>(word(32));
    return true;
}

// Backgrounds the handlers cannot draw are named once; later ones only count.
void refuseBackground(const char* why) {
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true)) {
        std::fprintf(stderr, "[vesmer] An S2DEX background %s; it is not drawn (later ones are not reported).\n",
                     why);
    }
}

bool fastPathEnabled(const RendererState& state) {
    return state.setupRecord.enhancementConfig == nullptr || state.setupRecord.enhancementConfig->framebufferFastPath;
}

bool fixBilerpMismatch(const RendererState& state) {
    return state.setupRecord.enhancementConfig == nullptr ||
           state.setupRecord.enhancementConfig->s2dexFixBilerpMismatch;
}

int16_t wrap16(int64_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

int64_t floorDivide(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

uint16_t u16(int64_t value) { return static_cast<uint16_t>(value); }

// Address arithmetic wraps at 32 bits, as the microcode's registers do.
uint32_t times(int64_t a, int64_t b) { return static_cast<uint32_t>(a * b); }

// Draws the whole background as one load and one rectangle, with the tile's
// hash standing in for hashing its TMEM.
void drawWhole(RendererState& state, uint64_t hash, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt,
               int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t s, int16_t t, int16_t dsdx,
               int16_t dtdy) {
    RDP& rdp = *state.rdp;
    rdp.setTileHash(0, hash);
    rdp.loadTile(7, uls, ult, lrs, lrt);
    rdp.textureRectangle(ulx, uly, lrx, lry, 0, s, t, dsdx, dtdy, false);
    rdp.clearTileHash(0);
    state.endDrawRange();
}

// The fast path of both forms: whole when a replacement or a framebuffer can
// serve the tile; then the range stays open for the strips otherwise.
bool tryWhole(RendererState& state, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, const Background& bg,
              uint64_t& hash) {
    RDP& rdp = *state.rdp;
    const bool replaced =
        rdp.hashRDRAMTile(7, uls, ult, lrs, lrt, bg.imageSiz, bg.imageFmt, bg.imageLoad, bg.imagePal, hash);
    if (replaced) {
        state.beginDrawRange(hash);
        return true;
    }
    const bool inFramebuffer = rdp.checkFramebufferTile(7, uls, ult, lrs, lrt);
    state.beginDrawRange(hash);
    return inFramebuffer;
}

// The strips of a one-cycle background: where the next image rows come from,
// and how many remain before the image's bottom.
class BackgroundStrips {
public:
    BackgroundStrips(RendererState& state, uint32_t base, uint32_t cur, int32_t remaining, int32_t rowBytes,
                     int32_t xBytes, int32_t imageRows, uint16_t line, int32_t bil, int32_t hwrap, uint8_t size)
        : m_state(state), m_base(base), m_rowStart(base + static_cast<uint16_t>(xBytes)), m_cur(cur),
          m_remaining(remaining), m_rowBytes(rowBytes), m_xBytes(xBytes), m_imageRows(imageRows), m_line(line),
          m_bil(bil), m_hwrap(hwrap), m_size(size) {}

    uint32_t rowStart() const { return m_rowStart; }
    void setCursor(uint32_t cur, int32_t remaining) {
        m_cur = cur;
        m_remaining = remaining;
    }
    uint32_t cursor() const { return m_cur; }
    int32_t remaining() const { return m_remaining; }

    // Passes n image rows without loading them.
    void skip(int32_t n) {
        m_remaining -= n;
        if (m_remaining < 1) {
            m_cur = m_rowStart - times(m_remaining, m_rowBytes);
            m_remaining += m_imageRows;
        } else {
            m_cur += times(n, m_rowBytes);
        }
    }

    // Loads the next n rows (and the extra row bilinear filtering reads),
    // wrapping at the bottom of the image and, when the strip crosses it, at
    // its right edge.
    void loadWrapped(int32_t n) {
        const int32_t l = m_remaining;
        const int32_t avail = l - m_hwrap;
        const int32_t need = n + m_bil;
        if (avail >= need) {
            loadStrip(m_cur, need, m_line);
            m_cur += times(n, m_rowBytes);
            m_remaining -= n;
            return;
        }
        const int32_t over = need - l;
        const int32_t odd = l & 1;
        const uint32_t highByte = m_base & 0xFF000000u;
        const uint32_t start = odd ? (((m_rowStart - m_rowBytes) & 0xFFFFFFu) | highByte) : m_rowStart;
        if (over > 0) {
            loadRows(start, over + odd, u16(int64_t(m_line) * (l - odd)), m_line);
        }
        if (m_hwrap) {
            const int32_t o2 = avail & 1;
            const int32_t a = (m_rowBytes - m_xBytes) >> 3;
            const int64_t b = int64_t(m_line) * (avail - o2);
            loadRows(o2 ? (((m_base - m_rowBytes) & 0xFFFFFFu) | highByte) : m_base, o2 ? 2 : 1,
                     u16(a + b), static_cast<int32_t>(m_line) - a);
            const uint32_t v = m_cur + times(m_rowBytes, avail);
            loadRows(o2 ? v - m_rowBytes : v, o2 ? 2 : 1, u16(b), a);
        }
        if (avail <= 0) {
            m_state.rdp->setTile(7, 0, m_size, m_line, 0, 0, 0, 0, 0, 0, 0, 0);
        } else {
            loadRows(m_cur, avail, 0, m_line);
        }
        m_remaining -= n;
        if (m_remaining <= 0) {
            m_remaining = m_imageRows + l - n;
            m_cur = m_rowStart + times(m_rowBytes, int64_t(n) - l);
        } else {
            m_cur += times(n, m_rowBytes);
        }
    }

private:
    void loadRows(uint32_t address, int32_t rows, uint16_t tmem, int32_t loadLine) {
        m_state.rdp->setTile(7, 0, m_size, m_line, tmem, 0, 0, 0, 0, 0, 0, 0);
        loadStrip(address, rows, loadLine);
    }

    void loadStrip(uint32_t address, int32_t rows, int32_t loadLine) {
        RDP& rdp = *m_state.rdp;
        rdp.setTextureImage(0, m_size, static_cast<uint16_t>(m_rowBytes / 2), address);
        rdp.loadTile(7, 0, 0, u16(loadLine * 16 - 16), m_size == 3 ? 0 : u16(rows * 4 - 1));
    }

    RendererState& m_state;
    uint32_t m_base;
    uint32_t m_rowStart;
    uint32_t m_cur;
    int32_t m_remaining;
    int32_t m_rowBytes;
    int32_t m_xBytes;
    int32_t m_imageRows;
    uint16_t m_line;
    int32_t m_bil;
    int32_t m_hwrap;
    uint8_t m_size;
};

void loadObjectTexture(RendererState& state) {
    RSP& rsp = *state.rsp;
    const ConsoleFields record{rsp.objectBuffer};
    const auto half = [&](uint32_t offset) { return record.half(offset); };
    const auto word = [&](uint32_t offset) { return record.word(offset); };
    const uint32_t type = word(0);
    const uint32_t flag = word(16);
    const uint32_t mask = word(20);
    // The status index reaches past the four status words: such a record has
    // nothing to test and is loaded every time.
    const uint32_t status = (half(14) >> 2) & 0x3F;
    if (status < 4) {
        uint32_t& current = rsp.objectStatus[status];
        if ((current & mask) == flag) {
            return;
        }
        current = (flag & mask) | (current & ~mask);
    }
    const uint32_t size = half(10);
    RDP& rdp = *state.rdp;
    rdp.setTextureImage(0, 2, static_cast<uint16_t>(size + 1), rsp.resolveSegmentAddress(word(4)));
    const uint32_t sizeMask = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(type >> 16)));
    const uint32_t t = half(8) | ((type << 8) & 0xFF0000u) | (((size + 1) & sizeMask) << 7);
    rdp.setTile(7, static_cast<uint8_t>((t >> 21) & 7), static_cast<uint8_t>((t >> 19) & 3),
                static_cast<uint16_t>((t >> 9) & 0x1FF), static_cast<uint16_t>(t & 0x1FF), 0, 0, 0, 0, 0, 0, 0);
    const uint32_t m = ((size << 14) & 0xFFC000u) | half(12);
    const uint16_t lrs = static_cast<uint16_t>((m >> 12) & 0xFFF);
    const uint16_t fourth = static_cast<uint16_t>(m & 0xFFF);
    switch (type & 0x3F) {
    case 0x30:
        rdp.loadTLUT(7, 0, 0, lrs, 0);
        break;
    case 0x34:
        rdp.loadTile(7, 0, 0, lrs, fourth);
        break;
    case 0x33:
        rdp.loadBlock(7, 0, 0, lrs, fourth);
        break;
    default:
        break;
    }
}

// The texture rectangle of the S2DEX families runs only when its half-word
// command follows, so a stray one cannot take unrelated commands as its own.
void guardedTextureRectangle(RendererState& state, const uint8_t*& cursor, uint8_t halfOpcode) {
    const uint8_t* next = offsetCursor(cursor, 8);
    if (state.rdram().containsPointer(next, 8) && (commandWord(next, 0) >> 24) == halfOpcode) {
        gbiTextureRectangle(state, cursor);
    }
}

} // namespace

void gbiBackgroundCopy(RendererState& state, const uint8_t*& cursor) {
    Background bg;
    if (!readBackground(state, commandWord(cursor, 1), bg)) {
        return;
    }
    RDP& rdp = *state.rdp;
    const int32_t w = bg.imageW;
    const int32_t h = bg.imageH;
    const uint8_t pal = static_cast<uint8_t>(bg.imagePal & 0xFF);
    state.rsp->setTextureImage(bg.imageFmt, bg.imageSiz, static_cast<uint16_t>(w >> 2), bg.imagePtr);
    const uint16_t line = static_cast<uint16_t>(w >> (bg.imageSiz + 2 - (bg.imageSiz == 3 ? 1 : 0)));
    rdp.setTile(7, bg.imageFmt, bg.imageSiz, line, 0, pal, 0, 0, 0, 0, 0, 0);
    rdp.setTile(0, bg.imageFmt, bg.imageSiz, line, 0, pal, 0, 0, 0, 0, 0, 0);
    const int32_t frameRight = bg.frameX + bg.frameW - 4;
    if (fastPathEnabled(state)) {
        uint64_t hash = 0;
        // An image narrower or lower than one pixel has an inverted tile: no
        // hash, and no framebuffer can serve it.
        if (w < 4 || h < 4) {
            state.beginDrawRange(hash);
        } else if (tryWhole(state, 0, 0, u16(w - 4), u16(h - 4), bg, hash)) {
            rdp.setTileSize(0, 0, 0, u16(w - 4), u16(h - 4));
            drawWhole(state, hash, 0, 0, u16(w - 4), u16(h - 4), bg.frameX, bg.frameY, frameRight,
                      bg.frameY + bg.frameH - 4, 0, 0, 4096, 1024);
            return;
        }
    }
    // Colour-indexed images load half the rows per strip.
    const int32_t rows = bg.imageFmt == 2 ? bg.scaleH >> 1 : bg.scaleH;
    if (rows == 0) {
        refuseBackground("loads no rows per strip");
    } else {
        rdp.setTileSize(0, 0, 0, u16(w - 4), u16(rows - 4));
        for (int32_t i = 0; i < h / rows; ++i) {
            const int32_t y = rows * i;
            rdp.loadTile(7, 0, u16(y), u16(w - 4), u16(y + rows - 4));
            rdp.textureRectangle(bg.frameX, bg.frameY + y, frameRight, bg.frameY + y + rows - 4, 0, 0, 0, 4096,
                                 1024, false);
        }
    }
    state.endDrawRange();
}

void gbiBackground1Cycle(RendererState& state, const uint8_t*& cursor) {
    Background bg;
    if (!readBackground(state, commandWord(cursor, 1), bg)) {
        return;
    }
    RDP& rdp = *state.rdp;
    RSP& rsp = *state.rsp;
    const int64_t sW = bg.scaleW == 0 ? 1 : bg.scaleW;
    const int64_t sH = bg.scaleH == 0 ? 1 : bg.scaleH;
    const int64_t W = bg.imageW;
    const int64_t H = bg.imageH;
    if (W == 0 || H == 0) {
        // Nothing to draw, and the wrap of an image column would never end.
        refuseBackground("has an image without width or height");
        return;
    }

    // The image's extent on screen, and what of the frame the scissor lets through.
    const int64_t covW = ((W * 1024 / sW) - 1) & ~int64_t(3);
    const int64_t covH = ((H * 1024 / sH) - 1) & ~int64_t(3);
    const int64_t excess = std::max<int64_t>(bg.frameW - covW, 0);
    const bool flip = (bg.imageFlip & 1) != 0;
    const int64_t x0 = wrap16(bg.frameX + (flip ? excess : 0));
    const SubpixelRect& scissor = rdp.scissor();
    const int64_t clipL = std::max<int64_t>(int64_t(scissor.ulx) - x0, 0);
    const int64_t clipR = std::max<int64_t>(bg.frameW - excess + x0 - scissor.lrx, 0);
    const int64_t visW = wrap16(bg.frameW - excess - clipL - clipR);
    if (visW < 1) {
        return;
    }
    const int64_t hFull = std::min<int64_t>(bg.frameH, covH);
    const int64_t clipT = std::max<int64_t>(int64_t(scissor.uly) - bg.frameY, 0);
    const int64_t clipB = std::max<int64_t>(bg.frameY + hFull - scissor.lry, 0);
    const int64_t visH = wrap16(hFull - clipT - clipB);
    if (visH < 1) {
        return;
    }

    // The first image texel, wrapped into the image.
    int64_t ix = bg.imageX + ((sW * (flip ? clipR : clipL)) >> 7);
    int64_t iy = bg.imageY + ((clipT * sH) >> 7);
    int64_t yo = bg.imageYOrigin;
    if (ix >= W * 8) {
        const int64_t turns = ix / (W * 8);
        ix -= turns * W * 8;
        iy += 32 * turns;
        yo += 32 * turns;
    }
    if (iy >= H * 8) {
        const int64_t turns = iy / (H * 8);
        iy -= turns * H * 8;
        yo -= turns * H * 8;
    }

    const int64_t sx0 = x0 + clipL;
    const int64_t sx1 = sx0 + visW;
    const int64_t sy0 = bg.frameY + clipT;
    const bool bilinearObjects = (rsp.objRenderMode & 8) != 0;
    const int32_t bil =
        bilinearObjects && ((rdp.otherModeHigh & 0x3000) == 0x2000 || !fixBilerpMismatch(state)) ? 1 : 0;
    const int64_t span = ((sW * visW) << 9) >> 16;
    const int32_t hwrap = (ix + span + 32 * bil >= W * 8) ? 1 : 0;

    // TMEM rows per load for the strip's width.
    const uint8_t siz = bg.imageSiz;
    int64_t limit;
    int64_t tmemRows;
    if (siz == 3) {
        limit = 10240;
        tmemRows = 480;
    } else {
        limit = std::min<int64_t>(bg.frameW * sW / 128 + 32 * bil, W * 8);
        tmemRows = bg.imageFmt == 2 ? 256 : 512;
    }
    const int64_t per = 512 >> siz;
    const uint16_t line = static_cast<uint16_t>((limit + per - 1) / per + 1);
    const int64_t rowsPerLoad = wrap16(tmemRows / line - bil);
    const int64_t S = (rowsPerLoad << 20) / sH;
    if (S <= 0) {
        refuseBackground("is too wide for a strip of TMEM");
        return;
    }

    // Where the strips start in the image: its row, and the fraction of a row.
    int64_t P = floorDivide((iy - yo) * 32, sH) * 1024;
    const int64_t U = floorDivide(P, S);
    P -= (S * U) & ~int64_t(0x3FF);
    const int64_t e = sH * (P >> 10);
    const int16_t tFrac = static_cast<int16_t>((e >> 5) & 0x1F);
    const int64_t rowSkip = e >> 10;
    const int32_t imageRows = static_cast<int32_t>(H >> 2);
    int32_t first = wrap16(rowsPerLoad * U + static_cast<uint16_t>(yo >> 5) + rowSkip);
    if (first < 0) {
        first += imageRows;
    }
    if (first >= imageRows) {
        first -= imageRows;
    }

    const uint32_t base = rsp.resolveSegmentAddress(bg.imagePtr);
    const int32_t rowBytes = wrap16(((W * 8) / per) * 8);
    const int32_t xBytes = wrap16((ix / per) * 8);
    const uint8_t size = siz == 3 ? 3 : 2;
    BackgroundStrips strips(state, base, 0, imageRows - first, rowBytes, xBytes, imageRows, line, bil, hwrap, size);
    const uint32_t firstRowAddress = strips.rowStart() + times(first, rowBytes);
    strips.setCursor(firstRowAddress, imageRows - first);
    rdp.setTile(7, 0, size, line, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp.setTile(0, bg.imageFmt, siz, line, 0, static_cast<uint8_t>(bg.imagePal & 0xFF), 1, 1, 15, 15, 0, 0);
    const int64_t s0 = flip ? -((ix & (per - 1)) + span) : (ix & (per - 1));
    const int16_t sStart = static_cast<int16_t>(s0);
    const int16_t dsdx = static_cast<int16_t>(sW);
    const int16_t dtdy = static_cast<int16_t>(sH);

    if (fastPathEnabled(state)) {
        rdp.setTextureImage(0, size, static_cast<uint16_t>(rowBytes / 2), firstRowAddress);
        rdp.setTileSize(0, u16(s0), u16(tFrac), u16(W + s0), u16(H + tFrac));
        uint64_t hash = 0;
        if (tryWhole(state, u16(s0), u16(tFrac), u16(W + s0), u16(H + tFrac), bg, hash)) {
            const int64_t y = sy0 & ~int64_t(3);
            drawWhole(state, hash, u16(s0), u16(tFrac), u16(W + s0), u16(H + tFrac), static_cast<int32_t>(sx0),
                      static_cast<int32_t>(y), static_cast<int32_t>(sx1), static_cast<int32_t>(y + visH), sStart,
                      tFrac, dsdx, dtdy);
            return;
        }
    }

    rdp.setTileSize(0, 0, 0, 0, 0);
    int64_t rows = visH >> 2;
    if (rows != 0) {
        int64_t y = sy0 >> 2;
        const int64_t firstRows = rowsPerLoad - rowSkip;
        const int64_t a3 = ((S * U) & 0x3FF) + S;
        int64_t acc = a3 - P;
        // Whole screen rows the strip reaches. Kept wide: with 16 bits a huge step
        // could wrap to 0 for ever.
        int64_t n = acc >> 10;
        bool done = false;
        const auto rectangle = [&](int64_t top, int64_t bottom, int16_t t) {
            rdp.textureRectangle(static_cast<int32_t>(sx0), static_cast<int32_t>(top << 2), static_cast<int32_t>(sx1),
                                 static_cast<int32_t>(bottom << 2), 0, sStart, t, dsdx, dtdy, false);
        };
        if (n > 0) {
            // The first strip starts inside a load: it takes the rows left of it.
            const int64_t left = rows - n;
            int64_t load = firstRows;
            if (left < 0) {
                load = std::min<int64_t>(rowsPerLoad, wrap16(firstRows + ((left * sH) >> 10) + 1));
                n = rows;
            }
            strips.loadWrapped(static_cast<int32_t>(load));
            rectangle(y, y + n, tFrac);
            if (left < 1) {
                done = true;
            } else {
                acc = a3 & 0x3FF;
                y += n;
                rows = left;
            }
        } else {
            strips.skip(static_cast<int32_t>(firstRows));
        }
        while (!done) {
            acc += S;
            n = acc >> 10;
            int64_t left = rows;
            if (n > 0) {
                left = rows - n;
                int64_t load = rowsPerLoad;
                if (left < 0) {
                    load = std::min<int64_t>(rowsPerLoad, wrap16(((left * sH) >> 10) + rowsPerLoad + 1));
                    n = rows;
                }
                strips.loadWrapped(static_cast<int32_t>(load));
                rectangle(y, y + n, 0);
                acc &= 0x3FF;
                y += n;
            } else {
                // A strip that covers no whole screen row passes its image rows.
                strips.skip(static_cast<int32_t>(rowsPerLoad));
            }
            if (left < 1) {
                break;
            }
            rows = left;
        }
    }
    state.endDrawRange();
}

void gbiObjectLoadTexture(RendererState& state, const uint8_t*& cursor) {
    RSP& rsp = *state.rsp;
    const uint32_t count = (extractW0(cursor, 0, 8) + 1) & 0xFF;
    const uint32_t address = rsp.resolveAddress8(commandWord(cursor, 1)) & 0xFFFFF8u;
    if (count == 0 || !state.rdram().copyOut(address, rsp.objectBuffer, count, "object texture")) {
        return;
    }
    loadObjectTexture(state);
}

void gbiObjectRenderMode(RendererState& state, const uint8_t*& cursor) {
    state.rsp->setObjRenderMode(commandWord(cursor, 1));
}

void gbiMoveWordS2DEX(RendererState& state, const uint8_t*& cursor) {
    if (extractW0(cursor, 0, 8) != 8) {
        gbiMoveWord(state, cursor);
    }
}

void gbiMoveWordS2DEX2(RendererState& state, const uint8_t*& cursor) {
    if (extractW0(cursor, 16, 8) != 8) {
        gbiMoveWordF3DEX2(state, cursor);
    }
}

void gbiTextureRectangleS2DEX(RendererState& state, const uint8_t*& cursor) {
    guardedTextureRectangle(state, cursor, 0xB4);
}

void gbiTextureRectangleS2DEX2(RendererState& state, const uint8_t*& cursor) {
    guardedTextureRectangle(state, cursor, 0xE1);
}

void gbiResetS2DEX(RendererState& state) { state.rsp->objRenderMode = 0; }

void gbiResetS2DEX2(RendererState& state) {
    RSP& rsp = *state.rsp;
    rsp.objRenderMode = 0;
    std::memset(rsp.objectBuffer, 0, sizeof(rsp.objectBuffer));
    std::memset(rsp.objectStatus, 0, sizeof(rsp.objectStatus));
}

} // namespace Vesmer
