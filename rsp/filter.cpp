/*
 * Lays out filter coefficients as interleaved 16-bit pairs, and scales eight 32-bit sums by a
 * 16.16 multiplier into saturated 16-bit lanes.
 */
#include "rsp/asp.h"

namespace fh::asp {

FilterMatrix::FilterMatrix(__m128i a, __m128i b, __m128i input_taps, int16_t input_weight, int32_t multiplier)
    : m_multiplier(multiplier) {
    // Column j: the taps moved up j+1 lanes, the input's own weight on lane j;
    // so each column is the one before moved up a lane.
    __m128i col[8];
    // The unsigned cast keeps a negative weight from sign-extending into lane 1, where the OR
    // would corrupt the first tap.
    col[0] = _mm_or_si128(_mm_slli_si128(input_taps, 2), _mm_cvtsi32_si128(static_cast<uint16_t>(input_weight)));
    col[1] = _mm_slli_si128(col[0], 2);
    col[2] = _mm_slli_si128(col[1], 2);
    col[3] = _mm_slli_si128(col[2], 2);
    col[4] = _mm_slli_si128(col[3], 2);
    col[5] = _mm_slli_si128(col[4], 2);
    col[6] = _mm_slli_si128(col[5], 2);
    col[7] = _mm_slli_si128(col[6], 2);
    // Entry 0 pairs a with b, entry m+1 columns 2m and 2m+1; lo holds lanes 0-3, hi lanes 4-7.
    m_lo[0] = _mm_unpacklo_epi16(a, b);
    m_hi[0] = _mm_unpackhi_epi16(a, b);
    for (int m = 0; m < 4; ++m) {
        m_lo[m + 1] = _mm_unpacklo_epi16(col[2 * m], col[2 * m + 1]);
        m_hi[m + 1] = _mm_unpackhi_epi16(col[2 * m], col[2 * m + 1]);
    }
    // For a power of two the multiply and >> 16 become one shift: 4 gives 16 - 2 = 14.
    m_by_shift = multiplier > 0 && (multiplier & (multiplier - 1)) == 0 && multiplier <= 0x4000;
    m_shift = _mm_cvtsi32_si128(m_by_shift ? 16 - __builtin_ctz(static_cast<uint32_t>(multiplier)) : 0);
}

__m128i FilterMatrix::scale(__m128i s_lo, __m128i s_hi) const {
    alignas(16) int32_t sums[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), s_lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(sums + 4), s_hi);
    alignas(16) int16_t y[8];
    // The product needs 64 bits, since a full 32-bit sum times the multiplier can overflow 32.
    for (int i = 0; i < 8; ++i) y[i] = sat16((static_cast<int64_t>(sums[i]) * m_multiplier) >> 16);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(y));
}

}  // namespace fh::asp
