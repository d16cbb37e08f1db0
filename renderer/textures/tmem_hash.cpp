#include "textures/tmem_hash.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

// Inlined, so the one-shot hash of the gathered spans is specialised here. On x86-64 the
// library's AVX2 stripe functions are compiled too (for that target alone), so the long inputs
// take them where the CPU has AVX2; the build's baseline is SSE2.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TMEM_HASH_AVX2 1
#define XXH_DISPATCH_AVX2 1
#define XXH_TARGET_AVX2 __attribute__((__target__("avx2")))
#include <immintrin.h>
#else
#define TMEM_HASH_AVX2 0
#endif
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "display_list/rdp_records.h"

// The pieces' one-pass hash follows the long-input loop of these library versions (its stripe,
// block and secret offsets); another version streams the pieces through a state instead.
#if XXH_VERSION_NUMBER >= 800 && XXH_VERSION_NUMBER <= 801
#define TMEM_HASH_LONG_PIECES 1
#else
#define TMEM_HASH_LONG_PIECES 0
#endif

namespace Vesmer {

namespace {

std::atomic<bool> g_wideVectors{true};

// A run of the bytes to hash, where it lies.
struct Piece {
    const uint8_t *data;
    size_t length;
};

#if TMEM_HASH_LONG_PIECES
using AccumulateStripe = void (*)(void *, const void *, const void *);
using ScrambleAccumulators = void (*)(void *, const void *);

// XXH3-64 (seed 0, the default secret) of the pieces joined, for more than 240 bytes: the
// library's long-input loop with the given stripe functions, each stripe read in place when one
// piece holds it whole and gathered otherwise. Inlined into each target's caller, so that the
// stripe functions inline for that target.
[[gnu::always_inline]] inline uint64_t hashPiecesWith(const Piece *pieces, uint32_t count, size_t total,
    AccumulateStripe accumulate, ScrambleAccumulators scramble) {
    constexpr size_t stripeBytes = XXH_STRIPE_LEN;
    constexpr size_t secretSize = sizeof(XXH3_kSecret);
    constexpr size_t stripesPerBlock = (secretSize - stripeBytes) / XXH_SECRET_CONSUME_RATE;
    const uint8_t *const secret = XXH3_kSecret;
    XXH_ALIGN(XXH_ACC_ALIGN) xxh_u64 acc[XXH_ACC_NB] = XXH3_INIT_ACC;

    // Every stripe that ends before the final byte, in blocks of stripesPerBlock with a scramble
    // after each whole block.
    const size_t stripes = (total - 1) / stripeBytes;
    uint32_t piece = 0;
    size_t offset = 0; // within the piece
    alignas(64) uint8_t gathered[stripeBytes];
    for (size_t done = 0; done < stripes;) {
        const size_t inBlock = done % stripesPerBlock;
        const size_t whole = (pieces[piece].length - offset) / stripeBytes;
        if (whole > 0) {
            const size_t run = std::min({whole, stripesPerBlock - inBlock, stripes - done});
            XXH3_accumulate(acc, pieces[piece].data + offset, secret + inBlock * XXH_SECRET_CONSUME_RATE, run,
                accumulate);
            offset += run * stripeBytes;
            done += run;
        } else {
            size_t filled = 0;
            while (filled < stripeBytes) {
                const size_t take = std::min(stripeBytes - filled, pieces[piece].length - offset);
                std::memcpy(gathered + filled, pieces[piece].data + offset, take);
                filled += take;
                offset += take;
                if (offset == pieces[piece].length) {
                    piece++;
                    offset = 0;
                }
            }
            accumulate(acc, gathered, secret + inBlock * XXH_SECRET_CONSUME_RATE);
            done++;
        }
        if (piece < count && offset == pieces[piece].length) {
            piece++;
            offset = 0;
        }
        if (done % stripesPerBlock == 0) {
            scramble(acc, secret + secretSize - stripeBytes);
        }
    }

    // The last stripe: the final 64 bytes, which may overlap the stripes before.
    const uint8_t *last;
    const Piece &tail = pieces[count - 1];
    if (tail.length >= stripeBytes) {
        last = tail.data + tail.length - stripeBytes;
    } else {
        size_t need = stripeBytes;
        for (uint32_t i = count; need > 0;) {
            i--;
            const size_t take = std::min(need, pieces[i].length);
            std::memcpy(gathered + need - take, pieces[i].data + pieces[i].length - take, take);
            need -= take;
        }
        last = gathered;
    }
    accumulate(acc, last, secret + secretSize - stripeBytes - XXH_SECRET_LASTACC_START);
    return XXH3_mergeAccs(acc, secret + XXH_SECRET_MERGEACCS_START, xxh_u64(total) * XXH_PRIME64_1);
}

uint64_t hashPiecesBaseline(const Piece *pieces, uint32_t count, size_t total) {
    return hashPiecesWith(pieces, count, total, XXH3_accumulate_512, XXH3_scrambleAcc);
}

#if TMEM_HASH_AVX2
XXH_TARGET_AVX2 uint64_t hashPiecesAVX2(const Piece *pieces, uint32_t count, size_t total) {
    const uint64_t hash = hashPiecesWith(pieces, count, total, XXH3_accumulate_512_avx2, XXH3_scrambleAcc_avx2);
    // The compiler leaves the vector registers' upper halves dirty here; the SSE code that runs
    // next anywhere in the program would pay for every instruction until they are cleared.
    _mm256_zeroupper();
    return hash;
}
#endif

uint64_t hashLongPieces(const Piece *pieces, uint32_t count, size_t total) {
#if TMEM_HASH_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && g_wideVectors.load(std::memory_order_relaxed)) {
        return hashPiecesAVX2(pieces, count, total);
    }
#endif
    return hashPiecesBaseline(pieces, count, total);
}
#endif

// Collects the hashed spans and digests them as one byte string, as XXH3-64 of their
// concatenation. Short spans (rows, palette entries) gather in the buffer; a long span is kept
// as a pointer into TMEM rather than copied. At the end the pieces (runs of the buffer and the
// long spans, in order) are hashed in one pass that reads each 64-byte stripe where it lies, as
// the one-shot hash would over the joined bytes: no copy and none of the streaming state's
// buffering. Inputs with more pieces or more short bytes than that holds stream through a
// state instead, which gives the same digest.
class SpanHasher {
public:
    void add(const uint8_t *data, uint32_t length) {
        if (m_streaming) {
            stream(data, length);
            return;
        }
        // Room for the buffer's open piece, this span and a last run of the buffer after it.
        if (length >= DirectSpan && m_pieceCount + 3 <= MaxPieces) {
            closeBufferPiece();
            m_pieces[m_pieceCount++] = {data, length};
            m_total += length;
            return;
        }
        if (m_size + length > sizeof(m_buffer)) {
            startStreaming();
            stream(data, length);
            return;
        }
        std::memcpy(m_buffer + m_size, data, length);
        m_size += length;
        m_total += length;
    }

    uint64_t digest() {
        if (m_streaming) {
            XXH3_64bits_update(&m_state, m_buffer, m_size);
            return XXH3_64bits_digest(&m_state);
        }
        // A long span is at least DirectSpan bytes: a short input is all in the buffer.
        static_assert(DirectSpan > XXH3_MIDSIZE_MAX);
        if (m_total <= XXH3_MIDSIZE_MAX) {
            return XXH3_64bits(m_buffer, m_size);
        }
        closeBufferPiece();
#if TMEM_HASH_LONG_PIECES
        return hashLongPieces(m_pieces, m_pieceCount, m_total);
#else
        startStreaming();
        return XXH3_64bits_digest(&m_state);
#endif
    }

private:
    // Spans this long cost more to copy than to read where they lie.
    static constexpr uint32_t DirectSpan = 1024;
    static constexpr uint32_t MaxPieces = 8;

    // The buffered bytes since the last piece become a piece of their own.
    void closeBufferPiece() {
        if (m_size > m_pieceStart) {
            m_pieces[m_pieceCount++] = {m_buffer + m_pieceStart, m_size - m_pieceStart};
            m_pieceStart = m_size;
        }
    }

    // Feeds what is gathered so far into the streaming state; later spans go there too.
    void startStreaming() {
        closeBufferPiece();
        XXH3_INITSTATE(&m_state);
        XXH3_64bits_reset(&m_state);
        for (uint32_t i = 0; i < m_pieceCount; i++) {
            XXH3_64bits_update(&m_state, m_pieces[i].data, m_pieces[i].length);
        }
        m_streaming = true;
        m_size = 0;
        m_pieceStart = 0;
    }

    void stream(const uint8_t *data, uint32_t length) {
        if (length >= DirectSpan) {
            XXH3_64bits_update(&m_state, m_buffer, m_size);
            m_size = 0;
            XXH3_64bits_update(&m_state, data, length);
            return;
        }
        while (length > 0) {
            if (m_size == sizeof(m_buffer)) {
                XXH3_64bits_update(&m_state, m_buffer, m_size);
                m_size = 0;
            }
            uint32_t take = std::min<uint32_t>(length, sizeof(m_buffer) - m_size);
            std::memcpy(m_buffer + m_size, data, take);
            m_size += take;
            data += take;
            length -= take;
        }
    }

    Piece m_pieces[MaxPieces];
    uint32_t m_pieceCount = 0;
    uint32_t m_pieceStart = 0; // where the buffer's open piece begins
    size_t m_total = 0;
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

void allowTMEMHashWideVectors(bool allowed) {
    g_wideVectors.store(allowed, std::memory_order_relaxed);
}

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
