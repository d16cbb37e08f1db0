#include "textures/tmem_hash.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Inlined, so the one-shot hash of the gathered spans is specialised here.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "display_list/rdp_records.h"

namespace Vesmer {

namespace {

// Collects the hashed spans and digests them as one byte string. Short spans (rows, palette
// entries) gather in the buffer and go through the one-shot XXH3 (faster than feeding a state
// span by span); a long span streams through a state straight from TMEM rather than being
// copied, which gives the same digest.
class SpanHasher {
public:
    void add(const uint8_t *data, uint32_t length) {
        if (length >= DirectSpan) {
            flush();
            XXH3_64bits_update(&m_state, data, length);
            return;
        }
        while (length > 0) {
            if (m_size == sizeof(m_buffer)) {
                flush();
            }
            uint32_t take = std::min<uint32_t>(length, sizeof(m_buffer) - m_size);
            std::memcpy(m_buffer + m_size, data, take);
            m_size += take;
            data += take;
            length -= take;
        }
    }

    uint64_t digest() {
        if (!m_streaming) {
            return XXH3_64bits(m_buffer, m_size);
        }
        XXH3_64bits_update(&m_state, m_buffer, m_size);
        return XXH3_64bits_digest(&m_state);
    }

private:
    // Spans this long cost more to copy than to feed the state directly.
    static constexpr uint32_t DirectSpan = 1024;

    void flush() {
        if (!m_streaming) {
            XXH3_INITSTATE(&m_state);
            XXH3_64bits_reset(&m_state);
            m_streaming = true;
        }
        XXH3_64bits_update(&m_state, m_buffer, m_size);
        m_size = 0;
    }

    uint8_t m_buffer[8192];
    uint32_t m_size = 0;
    bool m_streaming = false;
    XXH3_state_t m_state;
};

class TileHasher {
public:
    TileHasher(const uint8_t *tmem, const TileDescriptor &tile, uint32_t tlut, uint32_t version)
        : m_tmem(tmem), m_version(version), m_fourBit(tile.siz == 0),
          m_markPalette(version >= 5 && tlut != 0) {
        bool rgba32 = tile.fmt == 0 && tile.siz == 3;
        m_window = (rgba32 || (tlut != 0 && version >= 3)) ? 2048 : TMEMBytes;
    }

    uint32_t window() const { return m_window; }
    const uint64_t *paletteUse() const { return m_paletteUse; }
    SpanHasher &hasher() { return m_hasher; }

    // One span of texels; address lies inside the window, base is 0 or 2048.
    void row(uint32_t address, uint32_t base, uint32_t length, bool odd) {
        if (uint64_t(address) + length > m_window) {
            uint32_t first = m_window - address;
            texels(base | address, first);
            length = std::min(address, length - first);
            address = 0;
        }
        if (odd && m_version >= 4) {
            // An odd row's 64-bit words are stored with their 32-bit halves swapped; the words
            // it covers whole are hashed as stored, the partial last one half by half.
            uint32_t whole = length & ~7u;
            texels(base | address, whole);
            address += whole;
            uint32_t rest = length - whole;
            if (rest > 4) {
                texels(base | address, rest - 4);
                texels(base | (address + 4), 4);
            } else if (rest >= 1) {
                texels(base | (address + 4), rest);
            }
        } else {
            texels(base | address, length);
        }
    }

    // Bytes of the TMEM image as they are stored; nothing outside the image is read, whatever
    // the tile asks for.
    void bytes(uint32_t offset, uint32_t length) {
        if (offset >= TMEMBytes) {
            return;
        }
        m_hasher.add(m_tmem + offset, std::min(length, TMEMBytes - offset));
    }

private:
    void texels(uint32_t offset, uint32_t length) {
        if (offset >= TMEMBytes || length == 0) {
            return;
        }
        length = std::min(length, TMEMBytes - offset);
        const uint8_t *data = m_tmem + offset;
        m_hasher.add(data, length);
        if (!m_markPalette) {
            return;
        }
        if (m_fourBit) {
            for (uint32_t i = 0; i < length; i++) {
                m_paletteUse[0] |= (uint64_t(1) << (data[i] >> 4)) | (uint64_t(1) << (data[i] & 0xF));
            }
        } else {
            for (uint32_t i = 0; i < length; i++) {
                m_paletteUse[data[i] >> 6] |= uint64_t(1) << (data[i] & 63);
            }
        }
    }

    const uint8_t *m_tmem;
    uint32_t m_version;
    bool m_fourBit;
    bool m_markPalette;
    uint32_t m_window = TMEMBytes;
    uint64_t m_paletteUse[4] = {};
    SpanHasher m_hasher;
};

} // namespace

uint32_t countTrailingZeros(uint64_t value) {
    return uint32_t(std::countr_zero(value));
}

uint64_t hashTMEMTile(const uint8_t *tmem, const TileDescriptor &tile, uint32_t width, uint32_t height,
    uint32_t tlut, uint32_t version) {
    TileHasher hasher(tmem, tile, tlut, version);
    const bool rgba32 = tile.fmt == 0 && tile.siz == 3;
    const uint32_t mask = hasher.window() - 1;
    const uint32_t texelWidth = width & 0xFFFF;
    // The size code is at most 3 in a tile that set-tile wrote; a larger one shifts by its low bits.
    const uint32_t shift = rgba32 ? 2 : (tile.siz & 3);
    const uint32_t rowBytes = std::max<uint32_t>((texelWidth << shift) / 2, 1);
    const uint32_t stride = uint32_t(tile.line) * 8;
    const uint32_t address = (uint32_t(tile.tmem) * 8) & mask;
    const uint32_t rows = height & 0xFFFF;

    // 1. Texels.
    if (version < 2 || stride <= rowBytes) {
        // 32-bit arithmetic as the hashes of existing packs were made; a height of 0 gives
        // rowBytes - stride, wrapped, and the span is then bounded by the window.
        uint32_t length = rowBytes + stride * (rows - 1);
        hasher.row(address, 0, length, false);
        if (rgba32) {
            hasher.row(address, 2048, length, false);
        }
    } else if (rows > 0) {
        for (uint32_t base : {0u, 2048u}) {
            if (base != 0 && !rgba32) {
                break;
            }
            for (uint32_t r = 0; r < rows; r++) {
                hasher.row((address + r * stride) & mask, base, rowBytes, (r & 1) != 0);
            }
        }
    }

    // 2. Palette.
    if (tlut != 0) {
        const bool fourBit = tile.siz == 0;
        const uint32_t paletteBase = fourBit ? (uint32_t(tile.palette & 0xF) * 128 + 2048) : 2048;
        const uint64_t *use = hasher.paletteUse();
        if (version < 5) {
            hasher.bytes(paletteBase, fourBit ? 128 : 2048);
        } else if (fourBit && use[0] == 0xFFFF) {
            hasher.bytes(paletteBase, 128);
        } else {
            const uint32_t groups = fourBit ? 1 : 4;
            for (uint32_t g = 0; g < groups; g++) {
                const uint32_t groupBase = paletteBase + g * 512;
                if (use[g] == ~uint64_t(0)) {
                    hasher.bytes(groupBase, 512);
                    continue;
                }
                for (uint64_t bits = use[g]; bits != 0; bits &= bits - 1) {
                    hasher.bytes(groupBase + countTrailingZeros(bits) * 8, 8);
                }
            }
        }
    }

    // 3. Parameters, little-endian.
    const uint8_t parameters[12] = {
        uint8_t(width), uint8_t(width >> 8),
        uint8_t(height), uint8_t(height >> 8),
        uint8_t(tlut), uint8_t(tlut >> 8), uint8_t(tlut >> 16), uint8_t(tlut >> 24),
        uint8_t(tile.line), uint8_t(tile.line >> 8),
        tile.siz, tile.fmt,
    };
    hasher.hasher().add(parameters, sizeof(parameters));
    return hasher.hasher().digest();
}

} // namespace Vesmer
