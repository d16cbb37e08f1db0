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

#include "common/rdp_records.h"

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

// Spans this long cost more to copy than to read where they lie.
constexpr uint32_t LongSpan = 1024;
constexpr uint32_t StripeBytes = XXH_STRIPE_LEN;
// Width, height, tlut, tile line, siz and fmt, little-endian.
constexpr uint32_t ParameterBytes = 12;

void writeParameters(uint8_t *out, const TileDescriptor &tile, uint32_t width, uint32_t height, uint32_t tlut) {
    const uint8_t parameters[ParameterBytes] = {
        uint8_t(width), uint8_t(width >> 8),
        uint8_t(height), uint8_t(height >> 8),
        uint8_t(tlut), uint8_t(tlut >> 8), uint8_t(tlut >> 16), uint8_t(tlut >> 24),
        uint8_t(tile.line), uint8_t(tile.line >> 8),
        tile.siz, tile.fmt,
    };
    std::memcpy(out, parameters, ParameterBytes);
}

#if TMEM_HASH_LONG_PIECES
constexpr size_t SecretSize = sizeof(XXH3_kSecret);
constexpr size_t StripesPerBlock = (SecretSize - StripeBytes) / XXH_SECRET_CONSUME_RATE;

// The library's stripe and scramble steps over its accumulator array, for the build's baseline.
struct BaselineAccumulators {
    XXH_ALIGN(XXH_ACC_ALIGN) xxh_u64 acc[XXH_ACC_NB] = XXH3_INIT_ACC;

    void stripe(const uint8_t *input, const uint8_t *secret) { XXH3_accumulate_512(acc, input, secret); }
    void scramble(const uint8_t *secret) { XXH3_scrambleAcc(acc, secret); }
    uint64_t merge(size_t total) {
        return XXH3_mergeAccs(acc, XXH3_kSecret + XXH_SECRET_MERGEACCS_START, xxh_u64(total) * XXH_PRIME64_1);
    }
};

#if TMEM_HASH_AVX2
// The same steps with AVX2, as the library's AVX2 stripe and scramble functions compute them,
// the eight accumulators held in two registers from the first stripe to the last: taken through
// memory as the library's functions take them, they cost the walk below a load and a store, or
// two moves, every stripe.
struct WideAccumulators {
    __m256i acc[2];

    XXH_TARGET_AVX2 WideAccumulators() {
        static const xxh_u64 initial[XXH_ACC_NB] = XXH3_INIT_ACC;
        acc[0] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(initial));
        acc[1] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(initial) + 1);
    }
    XXH_TARGET_AVX2 void stripe(const uint8_t *input, const uint8_t *secret) {
        for (int i = 0; i < 2; i++) {
            const __m256i data = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(input) + i);
            const __m256i key = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(secret) + i);
            const __m256i dataKey = _mm256_xor_si256(data, key);
            // The low halves of data ^ key times their high halves, plus data with its halves swapped.
            const __m256i product = _mm256_mul_epu32(dataKey, _mm256_shuffle_epi32(dataKey, _MM_SHUFFLE(0, 3, 0, 1)));
            const __m256i swapped = _mm256_shuffle_epi32(data, _MM_SHUFFLE(1, 0, 3, 2));
            acc[i] = _mm256_add_epi64(product, _mm256_add_epi64(acc[i], swapped));
        }
    }
    XXH_TARGET_AVX2 void scramble(const uint8_t *secret) {
        const __m256i prime = _mm256_set1_epi32(int(XXH_PRIME32_1));
        for (int i = 0; i < 2; i++) {
            const __m256i key = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(secret) + i);
            const __m256i mixed = _mm256_xor_si256(_mm256_xor_si256(acc[i], _mm256_srli_epi64(acc[i], 47)), key);
            const __m256i low = _mm256_mul_epu32(mixed, prime);
            const __m256i high = _mm256_mul_epu32(_mm256_shuffle_epi32(mixed, _MM_SHUFFLE(0, 3, 0, 1)), prime);
            acc[i] = _mm256_add_epi64(low, _mm256_slli_epi64(high, 32));
        }
    }
    XXH_TARGET_AVX2 uint64_t merge(size_t total) {
        XXH_ALIGN(XXH_ACC_ALIGN) xxh_u64 lanes[XXH_ACC_NB];
        _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), acc[0]);
        _mm256_store_si256(reinterpret_cast<__m256i *>(lanes) + 1, acc[1]);
        return XXH3_mergeAccs(lanes, XXH3_kSecret + XXH_SECRET_MERGEACCS_START, xxh_u64(total) * XXH_PRIME64_1);
    }
};
#endif

// XXH3-64 (seed 0, the default secret) of the pieces joined, for more than 240 bytes: the
// library's long-input loop with the given accumulators' steps, each stripe read in place when
// one piece holds it whole and gathered otherwise. `lastStripe` is the joined bytes' final 64
// where they lie in one run, or null to gather them. Inlined into each target's caller, so that
// the steps inline for that target.
template <typename Accumulators>
[[gnu::always_inline]] inline uint64_t hashPiecesWith(const Piece *pieces, uint32_t count, size_t total,
    const uint8_t *lastStripe) {
    const uint8_t *const secret = XXH3_kSecret;
    Accumulators acc;

    // The last stripe: the final 64 bytes, which may overlap the stripes before. Gathered before
    // the loop, so that its copies have reached the cache when it is read whole: read straight
    // after them, the narrower stores would stall the wide loads.
    const uint8_t *last = lastStripe;
    alignas(64) uint8_t lastGathered[StripeBytes];
    const Piece &tail = pieces[count - 1];
    if (last == nullptr && tail.length >= StripeBytes) {
        last = tail.data + tail.length - StripeBytes;
    } else if (last == nullptr) {
        size_t need = StripeBytes;
        for (uint32_t i = count; need > 0;) {
            i--;
            const size_t take = std::min(need, pieces[i].length);
            std::memcpy(lastGathered + need - take, pieces[i].data + pieces[i].length - take, take);
            need -= take;
        }
        last = lastGathered;
    }

    // Every stripe that ends before the final byte, in blocks of StripesPerBlock with a scramble
    // after each whole block.
    const size_t stripes = (total - 1) / StripeBytes;
    uint32_t piece = 0;
    size_t offset = 0; // within the piece
    alignas(64) uint8_t gathered[StripeBytes];
    for (size_t done = 0; done < stripes;) {
        const size_t inBlock = done % StripesPerBlock;
        const size_t whole = (pieces[piece].length - offset) / StripeBytes;
        if (whole > 0) {
            const size_t run = std::min({whole, StripesPerBlock - inBlock, stripes - done});
            // TMEM is too small to need the library's prefetching.
            const uint8_t *const input = pieces[piece].data + offset;
            const uint8_t *const keys = secret + inBlock * XXH_SECRET_CONSUME_RATE;
#pragma GCC unroll 2
            for (size_t n = 0; n < run; n++) {
                acc.stripe(input + n * StripeBytes, keys + n * XXH_SECRET_CONSUME_RATE);
            }
            offset += run * StripeBytes;
            done += run;
        } else {
            size_t filled = 0;
            while (filled < StripeBytes) {
                const size_t take = std::min(StripeBytes - filled, pieces[piece].length - offset);
                std::memcpy(gathered + filled, pieces[piece].data + offset, take);
                filled += take;
                offset += take;
                if (offset == pieces[piece].length) {
                    piece++;
                    offset = 0;
                }
            }
            acc.stripe(gathered, secret + inBlock * XXH_SECRET_CONSUME_RATE);
            done++;
        }
        if (piece < count && offset == pieces[piece].length) {
            piece++;
            offset = 0;
        }
        if (done % StripesPerBlock == 0) {
            acc.scramble(secret + SecretSize - StripeBytes);
        }
    }

    acc.stripe(last, secret + SecretSize - StripeBytes - XXH_SECRET_LASTACC_START);
    return acc.merge(total);
}

uint64_t hashPiecesBaseline(const Piece *pieces, uint32_t count, size_t total, const uint8_t *lastStripe) {
    return hashPiecesWith<BaselineAccumulators>(pieces, count, total, lastStripe);
}

#if TMEM_HASH_AVX2
XXH_TARGET_AVX2 uint64_t hashPiecesAVX2(const Piece *pieces, uint32_t count, size_t total,
    const uint8_t *lastStripe) {
    const uint64_t hash = hashPiecesWith<WideAccumulators>(pieces, count, total, lastStripe);
    // The compiler leaves the vector registers' upper halves dirty here; the SSE code that runs
    // next anywhere in the program would pay for every instruction until they are cleared.
    _mm256_zeroupper();
    return hash;
}
#endif

uint64_t hashLongPieces(const Piece *pieces, uint32_t count, size_t total, const uint8_t *lastStripe) {
#if TMEM_HASH_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && g_wideVectors.load(std::memory_order_relaxed)) {
        return hashPiecesAVX2(pieces, count, total, lastStripe);
    }
#endif
    return hashPiecesBaseline(pieces, count, total, lastStripe);
}

// A span of at least LongSpan bytes where it lies, then the parameters: the parameters follow a
// copy of the span's last stripe, so the joined bytes' last stripe lies in one run.
uint64_t hashSpanAndParameters(const uint8_t *span, uint32_t length, const TileDescriptor &tile, uint32_t width,
    uint32_t height, uint32_t tlut) {
    alignas(64) uint8_t tail[StripeBytes + ParameterBytes];
    std::memcpy(tail, span + length - StripeBytes, StripeBytes);
    writeParameters(tail + StripeBytes, tile, width, height, tlut);
    const Piece pieces[2] = {{span, length}, {tail + StripeBytes, ParameterBytes}};
    return hashLongPieces(pieces, 2, size_t(length) + ParameterBytes, tail + ParameterBytes);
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
    // Inlined, so that the spans of a constant length (parameters, palette entries) are copied
    // without a call.
    [[gnu::always_inline]] void add(const uint8_t *data, uint32_t length) {
        if (m_streaming) {
            stream(data, length);
            return;
        }
        // Room for the buffer's open piece, this span and a last run of the buffer after it.
        if (length >= LongSpan && m_pieceCount + 3 <= MaxPieces) {
            addDirect(data, length);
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
        // A long span is at least LongSpan bytes: a short input is all in the buffer.
        static_assert(LongSpan > XXH3_MIDSIZE_MAX);
        if (m_total <= XXH3_MIDSIZE_MAX) {
            return XXH3_64bits(m_buffer, m_size);
        }
        closeBufferPiece();
#if TMEM_HASH_LONG_PIECES
        // A short last run of the buffer follows the copy of the long span before it, so the
        // final stripe lies in one run there too.
        const Piece &tail = m_pieces[m_pieceCount - 1];
        const uint8_t *lastStripe = nullptr;
        if (tail.length < StripeBytes && m_lookbehindEnd != 0 && tail.data == m_buffer + m_lookbehindEnd) {
            lastStripe = tail.data + tail.length - StripeBytes;
        }
        return hashLongPieces(m_pieces, m_pieceCount, m_total, lastStripe);
#else
        startStreaming();
        return XXH3_64bits_digest(&m_state);
#endif
    }

private:
    static constexpr uint32_t MaxPieces = 8;

    // A long span becomes a piece where it lies. Its last stripe is copied into the buffer (not
    // as bytes of any piece), so that a short run buffered after it ends a stripe that can be
    // read whole.
    void addDirect(const uint8_t *data, uint32_t length) {
        closeBufferPiece();
        m_pieces[m_pieceCount++] = {data, length};
        m_total += length;
        m_lookbehindEnd = 0;
        if (m_size + StripeBytes <= sizeof(m_buffer)) {
            std::memcpy(m_buffer + m_size, data + length - StripeBytes, StripeBytes);
            m_size += StripeBytes;
            m_pieceStart = m_size;
            m_lookbehindEnd = m_size;
        }
    }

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
        m_lookbehindEnd = 0;
    }

    void stream(const uint8_t *data, uint32_t length) {
        if (length >= LongSpan) {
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
    uint32_t m_lookbehindEnd = 0; // where the copy of the last long span's last stripe ends; 0: none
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
    const bool rgba32 = tile.fmt == 0 && tile.siz == 3;
    const uint32_t texelWidth = width & 0xFFFF;
    // The size code is at most 3 in a tile that set-tile wrote; a larger one shifts by its low bits.
    const uint32_t shift = rgba32 ? 2 : (tile.siz & 3);
    const uint32_t rowBytes = std::max<uint32_t>((texelWidth << shift) / 2, 1);
    const uint32_t stride = uint32_t(tile.line) * 8;
    const uint32_t rows = height & 0xFFFF;
    const bool oneSpan = version < 2 || stride <= rowBytes;
    // 32-bit arithmetic as the hashes of existing packs were made; a height of 0 gives
    // rowBytes - stride, wrapped, and the span is then bounded by the window.
    const uint32_t spanLength = rowBytes + stride * (rows - 1);

#if TMEM_HASH_LONG_PIECES
    // The usual texture, loaded whole: no palette, one long span of texels that does not wrap at
    // TMEM's end. Its bytes are the span where it lies and the parameters, as the collector below
    // would gather them, without the collector.
    if (oneSpan && tlut == 0 && !rgba32) {
        const uint32_t address = (uint32_t(tile.tmem) * 8) & (TMEMBytes - 1);
        if (spanLength >= LongSpan && uint64_t(address) + spanLength <= TMEMBytes) {
            return hashSpanAndParameters(tmem + address, spanLength, tile, width, height, tlut);
        }
    }
#endif

    TileHasher hasher(tmem, tile, tlut, version);
    const uint32_t mask = hasher.window() - 1;
    const uint32_t address = (uint32_t(tile.tmem) * 8) & mask;

    // 1. Texels.
    if (oneSpan) {
        hasher.row(address, 0, spanLength, false);
        if (rgba32) {
            hasher.row(address, 2048, spanLength, false);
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

    // 3. Parameters.
    uint8_t parameters[ParameterBytes];
    writeParameters(parameters, tile, width, height, tlut);
    hasher.hasher().add(parameters, sizeof(parameters));
    return hasher.hasher().digest();
}

} // namespace Vesmer
