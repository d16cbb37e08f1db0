#include "rsp/asp.h"

namespace fh::asp {

namespace {

__m128i shift_up(__m128i v, int lanes) {
    switch (lanes) {
        case 0: return v;
        case 1: return _mm_slli_si128(v, 2);
        case 2: return _mm_slli_si128(v, 4);
        case 3: return _mm_slli_si128(v, 6);
        case 4: return _mm_slli_si128(v, 8);
        case 5: return _mm_slli_si128(v, 10);
        case 6: return _mm_slli_si128(v, 12);
        case 7: return _mm_slli_si128(v, 14);
        default: return _mm_setzero_si128();
    }
}

}  // namespace

FilterMatrix::FilterMatrix(__m128i a, __m128i b, __m128i input_taps, int16_t input_weight) {
    // Column j: the taps moved up j+1 lanes, the input's own weight on lane j.
    const __m128i weight = _mm_cvtsi32_si128(static_cast<uint16_t>(input_weight));
    __m128i col[8];
    for (int j = 0; j < 8; ++j) col[j] = _mm_or_si128(shift_up(input_taps, j + 1), shift_up(weight, j));
    m_lo[0] = _mm_unpacklo_epi16(a, b);
    m_hi[0] = _mm_unpackhi_epi16(a, b);
    for (int m = 0; m < 4; ++m) {
        m_lo[m + 1] = _mm_unpacklo_epi16(col[2 * m], col[2 * m + 1]);
        m_hi[m + 1] = _mm_unpackhi_epi16(col[2 * m], col[2 * m + 1]);
    }
}

__m128i FilterMatrix::run(int16_t y6, int16_t y7, __m128i x, int32_t multiplier) const {
    const __m128i history = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(y6) |
                                                                (static_cast<uint32_t>(static_cast<uint16_t>(y7)) << 16)));
    __m128i s_lo = _mm_madd_epi16(m_lo[0], history);
    __m128i s_hi = _mm_madd_epi16(m_hi[0], history);
    const __m128i pairs[4] = {_mm_shuffle_epi32(x, 0x00), _mm_shuffle_epi32(x, 0x55), _mm_shuffle_epi32(x, 0xAA),
                              _mm_shuffle_epi32(x, 0xFF)};
    for (int m = 0; m < 4; ++m) {
        s_lo = _mm_add_epi32(s_lo, _mm_madd_epi16(m_lo[m + 1], pairs[m]));
        s_hi = _mm_add_epi32(s_hi, _mm_madd_epi16(m_hi[m + 1], pairs[m]));
    }
    // A multiplier of 2^p scales by an arithmetic shift: (sum · 2^p) >> 16 is
    // sum >> (16 - p) exactly.
    if (multiplier > 0 && (multiplier & (multiplier - 1)) == 0 && multiplier <= 0x4000) {
        const __m128i shift = _mm_cvtsi32_si128(16 - __builtin_ctz(static_cast<uint32_t>(multiplier)));
        return _mm_packs_epi32(_mm_sra_epi32(s_lo, shift), _mm_sra_epi32(s_hi, shift));
    }
    alignas(16) int32_t sums[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), s_lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(sums + 4), s_hi);
    alignas(16) int16_t y[8];
    for (int i = 0; i < 8; ++i) y[i] = sat16((static_cast<int64_t>(sums[i]) * multiplier) >> 16);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(y));
}

}  // namespace fh::asp
