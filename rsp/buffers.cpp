/*
 * Handles the commands that set parameters and move, clear, blend or interleave sample buffers in
 * DMEM. The setters only store operands in the segment table and parameter area; later commands
 * read them back, so a list must set buffers, count and segments before the commands that use
 * them. Parameters persist from one command to the next until overwritten.
 */
#include "rsp/asp.h"

namespace fh::asp {

void set_segment(Task& t, uint32_t, uint32_t w1) {
    // The top byte of w1 picks the entry and the low 24 bits become its base: 0x02123450 stores
    // 0x123450 in entry 2, after which segmented() turns 0x02000010 into 0x123460.
    t.dmem.set_u32(segment_table + 4 * (w1 >> 24), w1 & 0x00FFFFFF);
}

void set_buffers(Task& t, uint32_t w0, uint32_t w1) {
    if (flags_of(w0) & flag_aux) {
        t.dmem.set_16(param::dry_right, low16(w0) + buffer_base);
        t.dmem.set_16(param::wet_left, high16(w1) + buffer_base);
        t.dmem.set_16(param::wet_right, low16(w1) + buffer_base);
        return;
    }
    t.dmem.set_16(param::in, low16(w0) + buffer_base);
    t.dmem.set_16(param::out, high16(w1) + buffer_base);
    // A byte length rather than an address, so it takes no buffer_base.
    t.dmem.set_16(param::count, low16(w1));
}

void set_volume(Task& t, uint32_t w0, uint32_t w1) {
    const uint32_t flags = flags_of(w0);
    if (flags & flag_aux) {
        t.dmem.set_16(param::dry_gain, low16(w0));
        t.dmem.set_16(param::wet_gain, low16(w1));
    } else if (flags & flag_volume) {
        // Here flag_loop selects the left side; w1 is ignored.
        t.dmem.set_16((flags & flag_loop) ? param::vol_left : param::vol_right, low16(w0));
    } else if (flags & flag_loop) {
        // The left target and rate overwrite the loop address's bytes.
        t.dmem.set_16(param::target_left, low16(w0));
        // The rate's high half comes first, because envelope_mix loads target, rate high and rate
        // low as consecutive 16-bit elements.
        t.dmem.set_16(param::rate_left, high16(w1));
        t.dmem.set_16(param::rate_left + 2, low16(w1));
    } else {
        t.dmem.set_16(param::target_right, low16(w0));
        t.dmem.set_u32(param::rate_right, w1);
    }
}

// The segment is resolved now, so a later set_segment does not move the stored address.
void set_loop(Task& t, uint32_t, uint32_t w1) { t.dmem.set_u32(param::loop_address, segmented(t, w1)); }

void load_buffer(Task& t, uint32_t, uint32_t w1) {
    const uint32_t count = t.dmem.u16(param::count);
    // The transfer drops the low three bits of the console address but keeps the count exact to
    // the byte.
    if (count != 0) dma_read(t, segmented(t, w1), t.dmem.u16(param::in), count);
}

void save_buffer(Task& t, uint32_t, uint32_t w1) {
    const uint32_t count = t.dmem.u16(param::count);
    if (count != 0) dma_write(t, t.dmem.u16(param::out), segmented(t, w1), count);
}

void load_codebook(Task& t, uint32_t w0, uint32_t w1) {
    // The length comes from the command itself, not from param::count.
    if (low16(w0) != 0) dma_read(t, segmented(t, w1), codebook, low16(w0));
}

void clear_buffer(Task& t, uint32_t w0, uint32_t w1) {
    const uint32_t to = buffer_at(low16(w0));
    // Rounds up to whole blocks: 20 bytes clear 32, and 0 clears nothing.
    const uint32_t blocks = (low16(w1) + 15) / 16;
    for (uint32_t k = 0; k < blocks; ++k) t.dmem.store8(to + 16 * k, _mm_setzero_si128());
}

// A forward copy in 16-byte blocks: each block is read whole before it is
// written, so a destination above an overlapping source repeats earlier blocks.
void dmem_move(Task& t, uint32_t w0, uint32_t w1) {
    const uint32_t from = buffer_at(low16(w0));
    const uint32_t to = buffer_at(high16(w1));
    const uint32_t blocks = (low16(w1) + 15) / 16;
    for (uint32_t k = 0; k < blocks; ++k) t.dmem.store8(to + 16 * k, t.dmem.load8(from + 16 * k));
}

void mix(Task& t, uint32_t w0, uint32_t w1) {
    const uint32_t in = buffer_at(high16(w1));
    const uint32_t io = buffer_at(low16(w1));
    const __m128i k = _mm_set1_epi16(t.dmem.s16(c0_vector + 12));
    const __m128i gain = _mm_set1_epi16(static_cast<int16_t>(low16(w0)));
    // Rounds up to 32 bytes, so a count of 40 mixes 64.
    const uint32_t blocks = (t.dmem.u16(param::count) + 31) / 32;
    for (uint32_t b = 0; b < blocks; ++b) {
        // The whole block is read before any of it is written.
        const uint32_t at = io + 32 * b;
        const __m128i o0 = t.dmem.load8(at), o1 = t.dmem.load8(at + 16);
        const __m128i x0 = t.dmem.load8(in + 32 * b), x1 = t.dmem.load8(in + 32 * b + 16);
        t.dmem.store8(at, weighted_mix(o0, x0, k, gain));
        t.dmem.store8(at + 16, weighted_mix(o1, x1, k, gain));
    }
}

void interleave(Task& t, uint32_t, uint32_t w1) {
    const uint32_t left = buffer_at(high16(w1));
    const uint32_t right = buffer_at(low16(w1));
    const uint32_t out = t.dmem.u16(param::out);
    // The count covers one input channel; the output takes twice as many bytes.
    const uint32_t blocks = (t.dmem.u16(param::count) + 15) / 16;
    for (uint32_t k = 0; k < blocks; ++k) {
        const __m128i l = t.dmem.load8(left + 16 * k);
        const __m128i r = t.dmem.load8(right + 16 * k);
        t.dmem.store8(out + 32 * k, _mm_unpacklo_epi16(l, r));
        t.dmem.store8(out + 32 * k + 16, _mm_unpackhi_epi16(l, r));
    }
}

}  // namespace fh::asp
