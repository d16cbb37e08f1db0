#include <optional>

#include "rsp/asp.h"

namespace fh::asp {

namespace {

constexpr uint32_t frame_bytes = 9;
constexpr uint32_t state_bytes = 32;

}  // namespace

void adpcm_decode(Task& t, uint32_t w0, uint32_t w1) {
    Dmem& d = t.dmem;
    const uint32_t flags = flags_of(w0);
    const uint32_t in = d.u16(param::in);
    const uint32_t out = d.u16(param::out);
    const uint32_t state = segmented(t, w1);

    d.store8(out, _mm_setzero_si128());
    d.store8(out + 16, _mm_setzero_si128());
    if (!(flags & flag_init)) dma_read(t, (flags & flag_loop) ? d.u32(param::loop_address) : state, out, state_bytes);
    int16_t x2 = d.s16(out + 28);
    int16_t x1 = d.s16(out + 30);

    // The data segment's masks and multipliers move code e mod 4 of a byte pair
    // to bits 12-15; C0[5] weighs the residual, C0[4] scales the sum.
    alignas(16) int16_t mask_lanes[8], mult_lanes[8];
    for (int e = 0; e < 8; ++e) {
        mask_lanes[e] = d.s16(adpcm_masks + 2 * (e % 4));
        mult_lanes[e] = d.s16(adpcm_shifts + 2 * (e % 4));
    }
    const __m128i masks = _mm_load_si128(reinterpret_cast<const __m128i*>(mask_lanes));
    const __m128i mults = _mm_load_si128(reinterpret_cast<const __m128i*>(mult_lanes));
    const int16_t residual_weight = d.s16(c0_vector + 10);
    const int32_t output_scale = d.s16(c0_vector + 8);

    std::optional<FilterMatrix> matrices[16];
    uint32_t last = out;
    int32_t remaining = d.u16(param::count);
    for (uint32_t k = 0; remaining > 0; ++k, remaining -= 32) {
        const uint32_t frame = in + frame_bytes * k;
        const uint8_t header = d.u8(frame);
        const uint32_t scale = header >> 4;
        // The codebook does not change during the command: one matrix per predictor.
        const uint32_t index = header & 0xF;
        if (!matrices[index]) {
            const uint32_t row = codebook + 32 * index;
            const __m128i b = d.load8(row + 16);
            matrices[index].emplace(d.load8(row), b, b, residual_weight);
        }
        const FilterMatrix& predictor = *matrices[index];
        const uint32_t to = out + 32 + 32 * k;
        for (uint32_t h = 0; h < 2; ++h) {
            const uint32_t p = frame + 1 + 4 * h;
            const int16_t pair0 = static_cast<int16_t>((d.u8(p) << 8) | d.u8(p + 1));
            const int16_t pair1 = static_cast<int16_t>((d.u8(p + 2) << 8) | d.u8(p + 3));
            const __m128i pairs = _mm_unpacklo_epi64(_mm_set1_epi16(pair0), _mm_set1_epi16(pair1));
            __m128i r = _mm_mullo_epi16(_mm_and_si128(pairs, masks), mults);
            if (scale < 12) r = _mm_sra_epi16(r, _mm_cvtsi32_si128(static_cast<int>(12 - scale)));
            const __m128i y = predictor.run(x2, x1, r, output_scale);
            d.store8(to + 16 * h, y);
            x2 = static_cast<int16_t>(_mm_extract_epi16(y, 6));
            x1 = static_cast<int16_t>(_mm_extract_epi16(y, 7));
        }
        last = to;
    }
    dma_write(t, last, state, state_bytes);
}

}  // namespace fh::asp
