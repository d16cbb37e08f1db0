// Inside the audio microcode: the data-memory layout it relies on, the accessors
// that keep every DMEM address within its 4096 bytes, DMA, segmented addresses,
// the signal processor's arithmetic rules, and the command handlers.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace fh::asp {

// ---- DMEM layout -------------------------------------------------------------------------
inline constexpr uint32_t dmem_bytes = 4096;
inline constexpr uint32_t dmem_mask = dmem_bytes - 1;

inline constexpr uint32_t c0_vector = 0x000;        // elements 4, 5 ADPCM, 6 the mix weight K
inline constexpr uint32_t jump_table = 0x010;
inline constexpr uint32_t adpcm_masks = 0x030;      // M0-M3
inline constexpr uint32_t adpcm_shifts = 0x038;     // S0-S3
inline constexpr uint32_t c4_vector = 0x040;
inline constexpr uint32_t c5_vector = 0x050;
inline constexpr uint32_t c6_vector = 0x060;        // C6-C10, 16 bytes apart
inline constexpr uint32_t c11_vector = 0x0B0;
inline constexpr uint32_t filter_table = 0x0C0;
inline constexpr uint32_t segment_table = 0x320;
inline constexpr uint32_t command_block = 0x380;
inline constexpr uint32_t command_block_bytes = 320;
inline constexpr uint32_t codebook = 0x4C0;
inline constexpr uint32_t buffer_base = 0x5C0;      // every buffer offset counts from here
inline constexpr uint32_t state_scratch = 0xF90;
inline constexpr uint32_t discard_area = 0xFE0;
inline constexpr uint32_t task_data_ptr = 0xFF0;    // task record +0x30
inline constexpr uint32_t task_data_size = 0xFF4;   // task record +0x34

// The parameter block the set-buffers, set-volume and set-loop commands fill.
namespace param {
inline constexpr uint32_t in = 0x360;
inline constexpr uint32_t out = 0x362;
inline constexpr uint32_t count = 0x364;
inline constexpr uint32_t vol_left = 0x366;
inline constexpr uint32_t vol_right = 0x368;
inline constexpr uint32_t dry_right = 0x36A;
inline constexpr uint32_t wet_left = 0x36C;
inline constexpr uint32_t wet_right = 0x36E;
inline constexpr uint32_t target_left = 0x370;   // shares its bytes with the loop address
inline constexpr uint32_t rate_left = 0x372;     // high half at 0x372, low half at 0x374
inline constexpr uint32_t loop_address = 0x370;
inline constexpr uint32_t target_right = 0x376;
inline constexpr uint32_t rate_right = 0x378;
inline constexpr uint32_t dry_gain = 0x37C;
inline constexpr uint32_t wet_gain = 0x37E;
}  // namespace param

// Command flag bits (bits 16-23 of w0).
inline constexpr uint32_t flag_init = 0x01;
inline constexpr uint32_t flag_loop = 0x02;  // also "left" (set volume) and "carry-over" (resample)
inline constexpr uint32_t flag_volume = 0x04;
inline constexpr uint32_t flag_aux = 0x08;

inline uint32_t flags_of(uint32_t w0) { return (w0 >> 16) & 0xFF; }
inline uint32_t low16(uint32_t w) { return w & 0xFFFF; }
inline uint32_t high16(uint32_t w) { return w >> 16; }
// A command's buffer offset as a DMEM address.
inline uint32_t buffer_at(uint32_t offset) { return (offset + buffer_base) & dmem_mask; }

// ---- DMEM access -------------------------------------------------------------------------
// DMEM keeps the console's word layout: byte A at A xor 3, the half-word at an
// even A at A xor 2. Every address is taken modulo 4096; a half-word at an odd
// address is made of its two bytes, as the signal processor's scalar loads do.
class Dmem {
public:
    explicit Dmem(uint8_t* bytes) : m_bytes(bytes) {}

    uint8_t* raw() const { return m_bytes; }

    uint8_t u8(uint32_t a) const { return m_bytes[(a & dmem_mask) ^ 3]; }
    void set_u8(uint32_t a, uint8_t v) { m_bytes[(a & dmem_mask) ^ 3] = v; }

    int16_t s16(uint32_t a) const {
        a &= dmem_mask;
        if ((a & 1) == 0) {
            int16_t v;
            std::memcpy(&v, m_bytes + (a ^ 2), 2);
            return v;
        }
        return static_cast<int16_t>((u8(a) << 8) | u8(a + 1));
    }
    uint16_t u16(uint32_t a) const { return static_cast<uint16_t>(s16(a)); }
    void set_16(uint32_t a, uint32_t v) {
        a &= dmem_mask;
        if ((a & 1) == 0) {
            const uint16_t h = static_cast<uint16_t>(v);
            std::memcpy(m_bytes + (a ^ 2), &h, 2);
            return;
        }
        set_u8(a, static_cast<uint8_t>(v >> 8));
        set_u8(a + 1, static_cast<uint8_t>(v));
    }

    uint32_t u32(uint32_t a) const {
        a &= dmem_mask;
        if ((a & 3) == 0) {
            uint32_t v;
            std::memcpy(&v, m_bytes + a, 4);
            return v;
        }
        return (static_cast<uint32_t>(u16(a)) << 16) | u16(a + 2);
    }
    void set_u32(uint32_t a, uint32_t v) {
        a &= dmem_mask;
        if ((a & 3) == 0) {
            std::memcpy(m_bytes + a, &v, 4);
            return;
        }
        set_16(a, v >> 16);
        set_16(a + 2, v);
    }

    // Eight consecutive 16-bit values from `a`, element 0 in lane 0.
    __m128i load8(uint32_t a) const {
        a &= dmem_mask;
        if ((a & 3) == 0 && a <= dmem_bytes - 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_bytes + a));
            return swap_pairs(v);
        }
        alignas(16) int16_t lanes[8];
        for (uint32_t i = 0; i < 8; ++i) lanes[i] = s16(a + 2 * i);
        return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
    }
    void store8(uint32_t a, __m128i v) {
        a &= dmem_mask;
        if ((a & 3) == 0 && a <= dmem_bytes - 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(m_bytes + a), swap_pairs(v));
            return;
        }
        alignas(16) int16_t lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
        for (uint32_t i = 0; i < 8; ++i) set_16(a + 2 * i, static_cast<uint16_t>(lanes[i]));
    }

    // The same eight values in the word layout's own lane order: element k in
    // lane k xor 1. Commands whose lanes all do the same work run in this order
    // and skip the swaps.
    __m128i load_raw(uint32_t a) const {
        a &= dmem_mask;
        if ((a & 3) == 0 && a <= dmem_bytes - 16) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_bytes + a));
        return swap_pairs(load8(a));
    }
    void store_raw(uint32_t a, __m128i v) {
        a &= dmem_mask;
        if ((a & 3) == 0 && a <= dmem_bytes - 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(m_bytes + a), v);
            return;
        }
        store8(a, swap_pairs(v));
    }
    // True when `bytes` from `a` are whole words that do not wrap: there the raw
    // accessors are plain vector loads and stores at offset(a).
    static bool whole_words(uint32_t a, uint32_t bytes) {
        a &= dmem_mask;
        return (a & 3) == 0 && bytes <= dmem_bytes - a;
    }
    static uint32_t offset(uint32_t a) { return a & dmem_mask; }

    // Copies n bytes (at most 16) within DMEM, all read before any is written,
    // each address wrapping on its own.
    void copy(uint32_t from, uint32_t to, uint32_t n) {
        from &= dmem_mask;
        to &= dmem_mask;
        if (((from | to | n) & 3) == 0 && n <= dmem_bytes - from && n <= dmem_bytes - to) {
            // Whole words keep their layout.
            if (n == 16) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(m_bytes + to),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_bytes + from)));
            } else {
                std::memmove(m_bytes + to, m_bytes + from, n);
            }
            return;
        }
        uint8_t b[16];
        for (uint32_t i = 0; i < n; ++i) b[i] = u8(from + i);
        for (uint32_t i = 0; i < n; ++i) set_u8(to + i, b[i]);
    }

    // Within each 32-bit host word the two half-words sit swapped.
    static __m128i swap_pairs(__m128i v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1); }

private:
    uint8_t* m_bytes;
};

// ---- signal-processor arithmetic ---------------------------------------------------------
inline int16_t sat16(int64_t v) {
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return static_cast<int16_t>(v);
}
// The low half of a wide accumulator as the vector unit hands it out: 0 below the
// signed 32-bit range, 0xFFFF above it, else the low 16 bits.
inline uint16_t clamp_low16(int64_t acc) {
    if (acc < INT32_MIN) return 0;
    if (acc > INT32_MAX) return 0xFFFF;
    return static_cast<uint16_t>(acc);
}
// The rounded fractional product (2ab + 0x8000) >> 16; -32768 squared gives 32767.
inline int16_t rounded_product(int16_t a, int16_t b) {
    const int64_t p = (2 * static_cast<int64_t>(a) * b + 0x8000) >> 16;
    return p > 32767 ? static_cast<int16_t>(32767) : static_cast<int16_t>(p);
}

// ---- one task ----------------------------------------------------------------------------
// What every handler works on. `entry` is the handler entry of the running
// command; `dma_return` is the working value the register dump shows as r31:
// where the last transfer returned to (the entry of the command that made it, or
// the fetch loop's entry for a block of the list).
struct Task {
    uint8_t* rdram;
    Dmem dmem;
    uint32_t entry = 0;
    uint32_t dma_return = 0;
};

// dma.cpp
// Console addresses are reduced to 8-byte-aligned 24-bit physical addresses; n
// bytes are copied exactly (no rounding of the length), DMEM addresses wrapping.
void dma_read(Task& t, uint32_t console, uint32_t dmem_address, uint32_t n);
void dma_write(Task& t, uint32_t dmem_address, uint32_t console, uint32_t n);
// Segment base (table entry for bits 24-31, modulo DMEM) plus the 24-bit offset.
uint32_t segmented(const Task& t, uint32_t w1);

// Handler entries of the jump table (its values, low 12 bits with 0x1000 added).
namespace entry {
inline constexpr uint32_t adpcm = 0x1470;
inline constexpr uint32_t clear = 0x11DC;
inline constexpr uint32_t envmix = 0x1B38;
inline constexpr uint32_t load_buffer = 0x1214;
inline constexpr uint32_t resample = 0x187C;
inline constexpr uint32_t save_buffer = 0x1254;
inline constexpr uint32_t set_segment = 0x12D0;
inline constexpr uint32_t set_buffers = 0x12EC;
inline constexpr uint32_t set_volume = 0x1328;
inline constexpr uint32_t dmem_move = 0x140C;
inline constexpr uint32_t load_codebook = 0x1294;
inline constexpr uint32_t mix = 0x1E24;
inline constexpr uint32_t interleave = 0x138C;
inline constexpr uint32_t pole_filter = 0x170C;
inline constexpr uint32_t set_loop = 0x144C;
inline constexpr uint32_t fetch_next = 0x1130;      // next command without the block check
inline constexpr uint32_t fetch_reset_segment = 0x10C0;
}  // namespace entry

// buffers.cpp: parameter, data-movement and mixing commands.
void set_segment(Task& t, uint32_t w0, uint32_t w1);
void set_buffers(Task& t, uint32_t w0, uint32_t w1);
void set_volume(Task& t, uint32_t w0, uint32_t w1);
void set_loop(Task& t, uint32_t w0, uint32_t w1);
void load_buffer(Task& t, uint32_t w0, uint32_t w1);
void save_buffer(Task& t, uint32_t w0, uint32_t w1);
void load_codebook(Task& t, uint32_t w0, uint32_t w1);
void clear_buffer(Task& t, uint32_t w0, uint32_t w1);
void dmem_move(Task& t, uint32_t w0, uint32_t w1);
void mix(Task& t, uint32_t w0, uint32_t w1);
void interleave(Task& t, uint32_t w0, uint32_t w1);
// adpcm.cpp, resample.cpp, envmixer.cpp, polef.cpp
void adpcm_decode(Task& t, uint32_t w0, uint32_t w1);
void resample(Task& t, uint32_t w0, uint32_t w1);
void envelope_mix(Task& t, uint32_t w0, uint32_t w1);
void pole_filter(Task& t, uint32_t w0, uint32_t w1);

}  // namespace fh::asp

namespace fh::asp {

// One block of the weighted mix that the mixer and the envelope mixer share:
// per lane, (2·o·k + 0x8000 + 2·x·g) >> 16 computed exactly and saturated.
// The pair sums are those of (o·k + x·g + 0x4000) >> 15; the one sum that leaves
// 32 bits (all four factors -32768, +2^31) shows as INT32_MIN and saturates high.
// Narrow: k is not -32768, so no sum can leave 32 bits. The weights come
// interleaved as (k, g) pairs, lanes 0-3 then 4-7.
template <bool Narrow>
inline __m128i weighted_mix_pairs(__m128i o, __m128i x, __m128i kg_lo, __m128i kg_hi) {
    const __m128i round = _mm_set1_epi32(0x4000);
    auto half = [&](__m128i sum) {
        const __m128i r = _mm_srai_epi32(_mm_add_epi32(sum, round), 15);
        if (Narrow) return r;
        const __m128i mask = _mm_cmpeq_epi32(sum, _mm_set1_epi32(INT32_MIN));
        return _mm_or_si128(_mm_andnot_si128(mask, r), _mm_and_si128(mask, _mm_set1_epi32(65536)));
    };
    return _mm_packs_epi32(half(_mm_madd_epi16(_mm_unpacklo_epi16(o, x), kg_lo)),
                           half(_mm_madd_epi16(_mm_unpackhi_epi16(o, x), kg_hi)));
}
inline __m128i weighted_mix(__m128i o, __m128i x, __m128i k, __m128i g) {
    return weighted_mix_pairs<false>(o, x, _mm_unpacklo_epi16(k, g), _mm_unpackhi_epi16(k, g));
}

}  // namespace fh::asp

namespace fh::asp {

// filter.cpp: the eight-sample recursion that ADPCM decoding and the pole filter
// share. Output i of a block of eight inputs x is
//   (A(i)·p2 + B(i)·p1 + sum over j < i of T(i-1-j)·x(j) + w·x(i)) · multiplier >> 16,
// the sum of 16-by-16-bit products wrapping at 32 bits, the scaled result exact
// and saturated; p2 and p1 are the outputs 6 and 7 of the block before.
class FilterMatrix {
public:
    FilterMatrix() = default;  // room for one; only the other constructor makes it usable
    FilterMatrix(__m128i a, __m128i b, __m128i input_taps, int16_t input_weight, int32_t multiplier);
    // One block; `before` holds p2 and p1 in lanes 6 and 7.
    __m128i run(__m128i before, __m128i x) const {
        const __m128i history = _mm_shuffle_epi32(before, 0xFF);
        __m128i s_lo = _mm_madd_epi16(m_lo[0], history);
        __m128i s_hi = _mm_madd_epi16(m_hi[0], history);
        const __m128i x01 = _mm_shuffle_epi32(x, 0x00), x23 = _mm_shuffle_epi32(x, 0x55);
        const __m128i x45 = _mm_shuffle_epi32(x, 0xAA), x67 = _mm_shuffle_epi32(x, 0xFF);
        s_lo = _mm_add_epi32(_mm_add_epi32(s_lo, _mm_madd_epi16(m_lo[1], x01)),
                             _mm_add_epi32(_mm_madd_epi16(m_lo[2], x23), _mm_madd_epi16(m_lo[3], x45)));
        s_hi = _mm_add_epi32(_mm_add_epi32(s_hi, _mm_madd_epi16(m_hi[1], x01)),
                             _mm_add_epi32(_mm_madd_epi16(m_hi[2], x23), _mm_madd_epi16(m_hi[3], x45)));
        s_lo = _mm_add_epi32(s_lo, _mm_madd_epi16(m_lo[4], x67));
        s_hi = _mm_add_epi32(s_hi, _mm_madd_epi16(m_hi[4], x67));
        if (m_by_shift) return _mm_packs_epi32(_mm_sra_epi32(s_lo, m_shift), _mm_sra_epi32(s_hi, m_shift));
        return scale(s_lo, s_hi);
    }

private:
    __m128i scale(__m128i s_lo, __m128i s_hi) const;

    // Columns in pairs, interleaved for the paired multiply-add: (A, B) against
    // (y6, y7), then (col 2m, col 2m+1) against (x 2m, x 2m+1); col j holds the
    // input taps moved up j+1 lanes and w on lane j.
    __m128i m_lo[5];  // lanes 0-3
    __m128i m_hi[5];  // lanes 4-7
    int32_t m_multiplier;
    // A multiplier of 2^p scales by an arithmetic shift: (sum · 2^p) >> 16 is
    // sum >> (16 - p) exactly.
    bool m_by_shift;
    __m128i m_shift;
};

}  // namespace fh::asp

namespace fh::asp {

// Eight rounded fractional products at once (see rounded_product).
inline __m128i rounded_products(__m128i a, __m128i b) {
    const __m128i lo = _mm_mullo_epi16(a, b);
    const __m128i hi = _mm_mulhi_epi16(a, b);
    const __m128i round = _mm_set1_epi32(0x4000);
    const __m128i p0 = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), round), 15);
    const __m128i p1 = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), round), 15);
    return _mm_packs_epi32(p0, p1);  // only -32768 squared reaches 32768, which saturates
}

// rounded_products for a b without -32768 in any lane, in 16-bit steps: with the
// product's high half h and low half l, the result is 2h plus the rounded top two
// bits of l.
inline __m128i rounded_products_narrow(__m128i a, __m128i b) {
    const __m128i lo = _mm_mullo_epi16(a, b);
    const __m128i hi = _mm_mulhi_epi16(a, b);
    return _mm_add_epi16(_mm_add_epi16(hi, hi), _mm_avg_epu16(_mm_srli_epi16(lo, 14), _mm_setzero_si128()));
}

}  // namespace fh::asp
