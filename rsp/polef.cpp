#include "rsp/asp.h"

namespace fh::asp {

namespace {

constexpr uint32_t row_a = codebook;
constexpr uint32_t row_b = codebook + 16;
constexpr uint32_t state_bytes = 8;
// The final scaling factor belongs to the command, not to the data segment.
constexpr int32_t output_scale = 4;

}  // namespace

void pole_filter(Task& t, uint32_t w0, uint32_t w1) {
    Dmem& d = t.dmem;
    int32_t remaining = d.u16(param::count);
    if (remaining == 0) return;
    const uint32_t in = d.u16(param::in);
    const uint32_t out = d.u16(param::out);
    const int16_t gain = static_cast<int16_t>(low16(w0));
    const uint32_t state = segmented(t, w1);

    // With init the state record is not read: the previous outputs are whatever
    // the state scratch holds from earlier commands (or tasks).
    if (!(flags_of(w0) & flag_init)) dma_read(t, state, state_scratch, state_bytes);
    // The outputs 6 and 7 before the first block (at +4 and +6) into lanes 6 and 7.
    __m128i before = _mm_shuffle_epi32(d.load8(state_scratch), 0x55);

    // Row B scaled by 4·gain taken as unsigned 16 bits, written back over row B:
    // a second filter without a new codebook load uses the scaled row.
    const __m128i a = d.load8(row_a);
    const __m128i b = d.load8(row_b);
    const uint16_t u = static_cast<uint16_t>(4 * static_cast<uint32_t>(static_cast<uint16_t>(gain)));
    const __m128i scaled = _mm_sub_epi16(_mm_mulhi_epu16(b, _mm_set1_epi16(static_cast<int16_t>(u))),
                                         _mm_and_si128(_mm_srai_epi16(b, 15), _mm_set1_epi16(static_cast<int16_t>(u))));
    d.store8(row_b, scaled);
    const FilterMatrix filter(a, b, scaled, gain, output_scale);

    uint32_t last = out;
    for (uint32_t k = 0; remaining > 0; ++k, remaining -= 16) {
        before = filter.run(before, d.load8(in + 16 * k));
        last = out + 16 * k;
        d.store8(last, before);
    }
    dma_write(t, last + 8, state, state_bytes);
}

}  // namespace fh::asp
