// The vector forms of the signal-processing commands (resample, envelope mix,
// ADPCM decode, pole filter, mix) against slow references kept here: one lane
// and one sample at a time, every product in 64 bits, every DMEM byte through
// its own wrapped address. Both run from the same random DMEM image and state
// records, with parameters that lean towards the game's layout (so the fast
// paths run) but also wander off it (odd and wrapping buffers, overlaps, other
// lane vectors, extreme rates and gains); afterwards every DMEM byte and every
// state byte must agree. Tables kept from one trial to the next exercise what
// the commands keep from one command to the next.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

#include "kalvo/runtime.h"
#include "rsp/asp.h"
#include "support/console_memory.h"

namespace fh_test {
namespace {

// randomize() places a record at most 0x78 + 0x7F = 0xF7 bytes in, which DMA rounds down to 0xF0.
// The longest record, 80 bytes, then ends at 0x140, inside the 0x200 bytes that are compared.
// Larger offsets or records need a larger area.
constexpr uint32_t state_area = 0x80060000;  // state records live in the first 0x200 bytes
constexpr uint32_t state_area_bytes = 0x200;

using DmemImage = std::array<uint8_t, 4096>;

int16_t sat(int64_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }
// The low 16 bits of an accumulator, clamped by whether the whole value fits in 32 bits:
// 0x12345678 gives 0x5678, but 0x80000000 gives 0xFFFF. It clamps in exactly the cases where sat(v
// >> 16) does, so the two halves stay consistent.
uint16_t low_half(int64_t v) { return v < INT32_MIN ? 0 : v > INT32_MAX ? 0xFFFF : static_cast<uint16_t>(v); }
// A product of two fractions with 15 fractional bits, rounded: 0x4000 · 0x4000 gives 0x2000. Two
// factors of -32768 would give 32768, which the cast would wrap to -32768, so that pair is
// answered first.
int16_t rounded(int16_t a, int16_t b) {
    if (a == INT16_MIN && b == INT16_MIN) return 32767;
    return static_cast<int16_t>((2 * static_cast<int64_t>(a) * b + 0x8000) >> 16);
}

// DMEM and console memory as the commands see them, one byte at a time.
class Machine {
public:
    // Borrows both memories, so two Machines on the same array see each other's writes.
    Machine(uint8_t* dmem, uint8_t* rdram) : m_dmem(dmem), m_rdram(rdram) {}

    // Each 32-bit word is kept in reversed byte order, hence the ^ 3. Wrapping each byte address
    // on its own lets a 16-bit read at 0xFFF take its high byte there and its low byte from 0x000.
    uint8_t u8(uint32_t a) const { return m_dmem[(a & 0xFFF) ^ 3]; }
    void set_u8(uint32_t a, uint8_t v) { m_dmem[(a & 0xFFF) ^ 3] = v; }
    int16_t s16(uint32_t a) const { return static_cast<int16_t>((u8(a) << 8) | u8(a + 1)); }
    uint16_t u16(uint32_t a) const { return static_cast<uint16_t>(s16(a)); }
    void set_16(uint32_t a, int64_t v) {
        set_u8(a, static_cast<uint8_t>(v >> 8));
        set_u8(a + 1, static_cast<uint8_t>(v));
    }
    uint32_t u32(uint32_t a) const { return (static_cast<uint32_t>(u16(a)) << 16) | u16(a + 2); }
    void set_32(uint32_t a, uint32_t v) {
        set_16(a, v >> 16);
        set_16(a + 2, v & 0xFFFF);
    }
    // Reads all n bytes before writing any.
    void copy(uint32_t from, uint32_t to, uint32_t n) {
        // The temporary matters when the ranges overlap: copying byte by byte would read back
        // bytes it had just written.
        std::vector<uint8_t> b(n);
        for (uint32_t i = 0; i < n; ++i) b[i] = u8(from + i);
        for (uint32_t i = 0; i < n; ++i) set_u8(to + i, b[i]);
    }

    // The top byte of w1 is used whole as the table index, without a limit, so large segment
    // numbers read DMEM past the table: 128 reads the word at 0x520.
    uint32_t segmented(uint32_t w1) const { return u32(0x320 + 4 * (w1 >> 24)) + (w1 & 0xFFFFFF); }
    void dma_in(uint32_t console, uint32_t at, uint32_t n) {
        // Only the start is rounded, down to 8 bytes and within 24 bits; n is used as it is. So
        // 0x00070005 transfers from 0x00070000.
        const uint32_t physical = console & 0xFFFFF8;
        for (uint32_t i = 0; i < n; ++i) set_u8(at + i, kalvo::read_u8(m_rdram, 0x80000000u | (physical + i)));
    }
    void dma_out(uint32_t at, uint32_t console, uint32_t n) {
        const uint32_t physical = console & 0xFFFFF8;
        for (uint32_t i = 0; i < n; ++i) kalvo::write_u8(m_rdram, 0x80000000u | (physical + i), u8(at + i));
    }

private:
    uint8_t* m_dmem;
    uint8_t* m_rdram;
};

// Eight lanes each track a position in the input with a 16-bit fraction. The whole part selects
// four neighbouring samples, the top six bits of the fraction select a row of four filter taps,
// and their products make one output sample. Flag 1 starts afresh; flag 2 puts input carried over
// from the command before in front of the new input.
void reference_resample(Machine& m, uint32_t w0, uint32_t w1) {
    const uint32_t flags = (w0 >> 16) & 0xFF;
    const int64_t pitch = w0 & 0xFFFF;
    const uint32_t in_param = m.u16(0x360);
    const uint32_t out = m.u16(0x362);
    int32_t remaining = m.u16(0x364);
    // The address is parked in DMEM and read back for the final DMA, so an output buffer that runs
    // over 0xFD0 changes where the state is saved. Keeping it in a local would lose that.
    m.set_32(0xFD0, m.segmented(w1));
    if (flags & 1) {
        // A fresh start clears the four history samples and the fraction, but not the carry-over
        // length at 0xF9A.
        m.set_32(0xF90, 0);
        m.set_32(0xF94, 0);
        m.set_16(0xF98, 0);
    } else {
        m.dma_in(m.u32(0xFD0), 0xF90, 32);
    }
    uint32_t in = in_param;
    if (flags & 2) {
        // The 16 saved bytes go directly before the input, and reading starts as many bytes early
        // as 0xF9A says: a length of 10 skips the first 6 of them.
        m.copy(0xFA0, in - 16, 16);
        in = (in - m.u16(0xF9A)) & 0xFFFF;
    }
    // The four history samples go just ahead of the first input sample, which is why the window
    // base further down is in - 8.
    m.copy(0xF90, in - 8, 8);

    int64_t c5[8], d[8], x[8];
    for (int k = 0; k < 8; ++k) {
        c5[k] = m.s16(0x50 + 2 * k);
        // With C4 = k + 2 and C5 = 1, d is k + 1 and x is k. The first group therefore starts at
        // the saved fraction itself, and later groups start one pitch step after lane 7 of the
        // group before.
        d[k] = sat(m.s16(0x40 + 2 * k) - c5[k]);
        x[k] = sat(d[k] - c5[k]);
    }
    const int64_t c6_0 = m.s16(0x60), c6_2 = m.s16(0x64), c6_4 = m.s16(0x68);
    int64_t pick[4][8];  // C7-C10, read once like the other lane vectors
    for (int c = 0; c < 4; ++c)
        for (int e = 0; e < 8; ++e) pick[c][e] = m.u16(0x70 + 16 * c + 2 * e);
    const int64_t base = static_cast<int16_t>(in - 8);
    int64_t acc[8];
    const int64_t f0 = m.u16(0xF98);
    // The pitch is a fraction of 65536 per output sample. With 0x8000 and no saved fraction, lane
    // 3 stands at 0x18000: whole part 1, fraction 0x8000.
    for (int k = 0; k < 8; ++k) acc[k] = c5[k] * f0 + x[k] * pitch;

    int16_t integer[8];
    uint16_t frac[8], window[8], taps[8];
    // Turns positions into addresses. With the usual C6, a whole part of 1 moves the window 2
    // bytes, and a fraction of 0x8000 picks row 32 of the table: 32 · 8 + 0xC0 = 0x1C0.
    auto place = [&] {
        for (int k = 0; k < 8; ++k) {
            const int64_t c5u = static_cast<uint16_t>(c5[k]);
            integer[k] = sat(acc[k] >> 16);
            frac[k] = low_half(acc[k] + c5u * c6_0);
            window[k] = low_half(c5u * base + static_cast<uint16_t>(integer[k]) * c6_2);
            taps[k] = low_half(static_cast<int64_t>(frac[k] >> 10) * c6_4 + c5u * 0xC0);
        }
    };
    place();
    for (uint32_t group = 0;; ++group) {
        int16_t sums[8];
        for (int k = 0; k < 8; ++k) {
            // The addresses must reach the scratch area before any sample is read, because a
            // wandering window may lie over that area and has to see them.
            m.set_16(0xFB0 + 2 * k, window[k]);
            m.set_16(0xFC0 + 2 * k, taps[k]);
        }
        for (int k = 0; k < 8; ++k) {
            int16_t p[4];
            for (int j = 0; j < 4; ++j) p[j] = rounded(m.s16(window[k] + 2 * j), m.s16(taps[k] + 2 * j));
            // The pairs are clamped before their sum is. Products 30000, 30000, -30000, -30000
            // give 32767 - 32768 = -1, where a single clamp at the end would give 0.
            sums[k] = sat(sat(p[0] + p[1]) + sat(p[2] + p[3]));
        }
        for (int e = 0; e < 8; ++e) {
            int64_t sum = 0;
            // In the usual layout C7-C10 pick lane e unchanged. Other values blend the four sums
            // of the same half. All eight sums exist before the first store, so in-place output
            // affects later groups but not this one.
            for (int c = 0; c < 4; ++c) sum += pick[c][e] * sums[c + 4 * (e / 4)];
            m.set_16(out + 16 * group + 2 * e, low_half(sum));
        }
        for (int k = 0; k < 8; ++k) acc[k] = c5[k] * frac[7] + c5[k] * integer[7] * 65536 + d[k] * pitch;
        place();
        remaining -= 16;
        // The check comes after the work, so a count of 0 still produces one group of 16 bytes.
        if (remaining <= 0) break;
    }
    // The positions were already advanced, so lane 0 describes the next output sample. Its
    // fraction and its four-sample window are what the next command needs to go on.
    m.set_16(0xF98, frac[0]);
    m.copy(window[0], 0xF90, 8);
    // Finds how far the next unread input lies into a 16-byte block counted from the input start.
    // If it is 6 bytes in, the length saved is 10, and the whole block goes to 0xFA0.
    const uint32_t e = (window[0] + 8 - in_param) & 15;
    m.set_16(0xF9A, e == 0 ? 0 : 16 - e);
    m.copy(window[0] + 8 - e, 0xFA0, 16);
    m.dma_out(0xF90, m.u32(0xFD0), 32);
}

// Ramps a left and a right volume in eight lanes each, held as 16.16 numbers split into high and
// low. Each block adds the input to four outputs, weighted by volume and gain. The saved record
// holds both envelopes in its first 64 bytes, then p: target, rate high and rate low for each
// side, then the dry and wet gains.
void reference_envelope_mix(Machine& m, uint32_t w0, uint32_t w1) {
    const uint32_t flags = (w0 >> 16) & 0xFF;
    const bool aux = flags & 8;
    const uint32_t state = m.segmented(w1);
    int16_t p[8], high[2][8];
    uint16_t low[2][8];
    auto clamp = [&](int s) {
        for (int k = 0; k < 8; ++k) {
            const int16_t target = p[3 * s];
            // The high half of the rate picks the direction, so 1.0 counts as rising and anything
            // below it as falling. The rising test compares unsigned, the falling one signed, and
            // the low half of the volume is left alone.
            if (p[3 * s + 1] > 0) {
                if (static_cast<uint16_t>(high[s][k]) >= static_cast<uint16_t>(target)) high[s][k] = target;
            } else if (high[s][k] < target) {
                high[s][k] = target;
            }
        }
    };
    if (flags & 1) {
        for (int i = 0; i < 8; ++i) p[i] = m.s16(0x370 + 2 * i);
        for (int s = 0; s < 2; ++s) {
            const int64_t v = m.s16(s == 0 ? 0x366 : 0x368);
            const int64_t rate = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(p[3 * s + 1])) << 16) |
                                                      static_cast<uint16_t>(p[3 * s + 2]));
            // q is the volume one block later, and dh:dl the change from v. Lane k adds C11[k] /
            // 65536 of it: from 0x1000 at rate 2.0 with C11 steps of 0x2000, the lanes start at
            // 0x1000, 0x1200, 0x1400 and so on.
            const int64_t q = v * rate;
            const int64_t dh = sat(sat(q >> 16) - v);
            const int64_t dl = low_half(q);
            for (int k = 0; k < 8; ++k) {
                const int64_t c11 = m.u16(0xB0 + 2 * k);
                const int64_t acc = ((dl * c11) >> 16) + dh * c11 + m.s16(0x50 + 2 * k) * v * 65536;
                high[s][k] = sat(acc >> 16);
                low[s][k] = low_half(acc);
            }
            clamp(s);
        }
    } else {
        m.dma_in(state, 0xF90, 80);
        for (int s = 0; s < 2; ++s) {
            for (int k = 0; k < 8; ++k) {
                high[s][k] = m.s16(0xF90 + 32 * s + 2 * k);
                low[s][k] = m.u16(0xFA0 + 32 * s + 2 * k);
            }
        }
        for (int i = 0; i < 8; ++i) p[i] = m.s16(0xFD0 + 2 * i);
    }
    uint32_t in = m.u16(0x360);
    // Without flag 8 both wet outputs go to 0xFE0, just past the 80-byte record, and stay there
    // from block to block.
    uint32_t out[4] = {m.u16(0x362), m.u16(0x36A), aux ? m.u16(0x36C) : 0xFE0u, aux ? m.u16(0x36E) : 0xFE0u};
    const int64_t weight = m.s16(0x00C);
    auto block = [&] {
        int16_t x[8], o[4][8];
        // Input and all four outputs are read before anything is stored. If two outputs share a
        // buffer, the later store therefore replaces the earlier one instead of adding to it.
        for (int k = 0; k < 8; ++k) x[k] = m.s16(in + 2 * k);
        for (int b = 0; b < 4; ++b)
            for (int k = 0; k < 8; ++k) o[b][k] = m.s16(out[b] + 2 * k);
        for (int b = 0; b < 4; ++b) {  // dry left, dry right, wet left, wet right
            const int side = b % 2;
            const int16_t gain = p[b < 2 ? 6 : 7];
            for (int k = 0; k < 8; ++k) {
                const int64_t g = rounded(high[side][k], gain);
                m.set_16(out[b] + 2 * k, sat((2 * o[b][k] * weight + 0x8000 + 2 * x[k] * g) >> 16));
            }
        }
        in += 16;
        out[0] += 16;
        out[1] += 16;
        if (aux) {
            out[2] += 16;
            out[3] += 16;
        }
    };
    int32_t count = m.u16(0x364);
    // After init the lanes already hold the first block's volumes, so one block is mixed before
    // the first step. The loop below still runs at least once, so a count of 0 gives two blocks
    // with init and one without.
    if (flags & 1) {
        block();
        count -= 16;
    }
    for (;;) {
        for (int s = 0; s < 2; ++s) {
            const int64_t rh = p[3 * s + 1], rl = static_cast<uint16_t>(p[3 * s + 2]);
            for (int k = 0; k < 8; ++k) {
                const int64_t eh = high[s][k], el = low[s][k];
                // A 16.16 by 16.16 product built from its four parts. The lowest part is shifted
                // before it is added, which drops its fraction; adding first and shifting later
                // could give another low half.
                const int64_t acc = ((el * rl) >> 16) + eh * rl + el * rh + eh * rh * 65536;
                high[s][k] = sat(acc >> 16);
                low[s][k] = low_half(acc);
            }
            clamp(s);
        }
        block();
        // The count still includes the block just mixed, so another follows only when at least 17
        // bytes were left.
        if (count < 17) break;
        count -= 16;
    }
    for (int s = 0; s < 2; ++s) {
        for (int k = 0; k < 8; ++k) {
            m.set_16(0xF90 + 32 * s + 2 * k, high[s][k]);
            m.set_16(0xFA0 + 32 * s + 2 * k, low[s][k]);
        }
    }
    for (int i = 0; i < 8; ++i) m.set_16(0xFD0 + 2 * i, p[i]);
    m.dma_out(0xF90, state, 80);
}

// Keeps the low 32 bits and lets the value wrap, unlike sat: 0x80000000 becomes -0x80000000.
int64_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// Decodes 9-byte frames into 16 samples each, in two halves of eight. The first 32 bytes of the
// output hold the 16 samples before the data, taken from zeros, the loop address or the state
// record, and decoded frames follow them.
void reference_adpcm(Machine& m, uint32_t w0, uint32_t w1) {
    const uint32_t flags = (w0 >> 16) & 0xFF;
    const uint32_t in = m.u16(0x360), out = m.u16(0x362);
    const uint32_t state = m.segmented(w1);
    for (uint32_t i = 0; i < 32; ++i) m.set_u8(out + i, 0);
    if (!(flags & 1)) m.dma_in((flags & 2) ? m.u32(0x370) : state, out, 32);
    int64_t x2 = m.s16(out + 28), x1 = m.s16(out + 30);
    // The data segment's constants are read once, like the other commands' lane vectors.
    const int64_t weight = m.s16(0x00A), multiplier = m.s16(0x008);
    int64_t masks[4], mults[4];
    for (int i = 0; i < 4; ++i) {
        masks[i] = m.u16(0x30 + 2 * i);
        mults[i] = m.u16(0x38 + 2 * i);
    }
    // If the count is 0 no frame is decoded, and the history block itself is saved as the new
    // state.
    uint32_t last = out;
    int32_t remaining = m.u16(0x364);
    // The count is in output bytes and a started frame is decoded whole: 33 gives two frames.
    for (uint32_t k = 0; remaining > 0; ++k, remaining -= 32) {
        const uint32_t frame = in + 9 * k;
        const uint32_t scale = m.u8(frame) >> 4, predictor = m.u8(frame) & 15;
        int64_t a[8], b[8];
        for (int i = 0; i < 8; ++i) {
            // The coefficients are read again for each frame. Predictors 8 to 15 lie at 0x5C0 and
            // up, in the sample area, where an earlier frame's output may have changed them.
            a[i] = m.s16(0x4C0 + 32 * predictor + 2 * i);
            b[i] = m.s16(0x4D0 + 32 * predictor + 2 * i);
        }
        int16_t y[16];
        for (int h = 0; h < 2; ++h) {
            int64_t r[8];
            for (int e = 0; e < 8; ++e) {
                const uint32_t at = frame + 1 + 4 * h + 2 * (e / 4);
                const uint32_t pair = (m.u8(at) << 8) | m.u8(at + 1);
                // Mask and multiplier bring each nibble to the top of 16 bits: in the pair 0x1234
                // the second one gives 0x0200 · 0x10 = 0x2000.
                const int64_t value = static_cast<int16_t>((pair & masks[e % 4]) * mults[e % 4]);
                // A nibble n at scale s becomes n · 2^s: for n = 1 and s = 3, (0x1000 · 0x80) >>
                // 16 = 8. From 12 up the value is used unshifted, so higher scales add nothing.
                r[e] = scale < 12 ? (value * (0x8000 >> (11 - scale))) >> 16 : value;
            }
            for (int i = 0; i < 8; ++i) {
                // Each sample depends on the last two samples before this half and on the
                // residuals so far, not on its neighbours' results. That is what lets eight be
                // worked out together.
                int64_t acc = a[i] * x2 + b[i] * x1 + weight * r[i];
                for (int j = 0; j < i; ++j) acc += b[i - 1 - j] * r[j];
                // The sum wraps at 32 bits first and only the scaled result saturates; the order
                // shows with extreme coefficients. A weight of 0x0800 and a multiplier of 0x0020
                // multiply to 0x10000, so a lone residual comes out unchanged.
                y[8 * h + i] = sat((wrap32(acc) * multiplier) >> 16);
            }
            x2 = y[8 * h + 6];
            x1 = y[8 * h + 7];
        }
        last = out + 32 + 32 * k;
        // Stored once both halves are done, so output written over the input can alter later
        // frames but not the one being decoded.
        for (int i = 0; i < 16; ++i) m.set_16(last + 2 * i, y[i]);
    }
    m.dma_out(last, state, 32);
}

void reference_pole(Machine& m, uint32_t w0, uint32_t w1) {
    int32_t remaining = m.u16(0x364);
    // An empty command leaves before the state transfers and before the coefficients in DMEM are
    // rescaled.
    if (remaining == 0) return;
    const uint32_t in = m.u16(0x360), out = m.u16(0x362);
    const int64_t gain = static_cast<int16_t>(w0 & 0xFFFF);
    const uint32_t state = m.segmented(w1);
    if (!((w0 >> 16) & 1)) m.dma_in(state, 0xF90, 8);
    // With flag 1 nothing was loaded, so the history is whatever these two halfwords already hold.
    int64_t p1 = m.s16(0xF94), p2 = m.s16(0xF96);
    int64_t a[8], b[8], scaled[8];
    const int64_t u = (4 * static_cast<uint16_t>(gain)) & 0xFFFF;
    for (int i = 0; i < 8; ++i) {
        a[i] = m.s16(0x4C0 + 2 * i);
        b[i] = m.s16(0x4D0 + 2 * i);
        scaled[i] = (b[i] * u) >> 16;
        // The scaled row replaces the original in DMEM, so a second pole filter command without a
        // new codebook starts from scaled values. The unscaled copy in b is still needed for p2.
        m.set_16(0x4D0 + 2 * i, scaled[i]);
    }
    uint32_t last = out;
    for (uint32_t k = 0; remaining > 0; ++k, remaining -= 16) {
        int64_t x[8];
        for (int j = 0; j < 8; ++j) x[j] = m.s16(in + 16 * k + 2 * j);
        int16_t y[8];
        for (int i = 0; i < 8; ++i) {
            int64_t acc = a[i] * p1 + b[i] * p2 + gain * x[i];
            for (int j = 0; j < i; ++j) acc += scaled[i - 1 - j] * x[j];
            // Multiplying by 4 before the shift makes the result acc >> 14, so a gain of 0x4000
            // passes the input through at full size. The sum wraps before that and the result
            // saturates after.
            y[i] = sat((wrap32(acc) * 4) >> 16);
        }
        last = out + 16 * k;
        for (int i = 0; i < 8; ++i) m.set_16(last + 2 * i, y[i]);
        p1 = y[6];
        p2 = y[7];
    }
    // The last four samples are saved; a later command reads the final two back as p1 and p2.
    m.dma_out(last + 8, state, 8);
}

void reference_mix(Machine& m, uint32_t w0, uint32_t w1) {
    const uint32_t in = (w1 >> 16) + 0x5C0, io = (w1 & 0xFFFF) + 0x5C0;
    const int64_t k = m.s16(0x00C), gain = static_cast<int16_t>(w0 & 0xFFFF);
    // Rounds up to blocks of 32 bytes: 33 gives two, 0 gives none.
    const uint32_t blocks = (m.u16(0x364) + 31u) / 32;
    for (uint32_t b = 0; b < blocks; ++b) {
        int64_t d[16], s[16];
        // Both sides of a block are read before the store, which decides the result when source
        // and target overlap.
        for (int i = 0; i < 16; ++i) {
            d[i] = m.s16(io + 32 * b + 2 * i);
            s[i] = m.s16(in + 32 * b + 2 * i);
        }
        for (int i = 0; i < 16; ++i) m.set_16(io + 32 * b + 2 * i, sat((2 * d[i] * k + 0x8000 + 2 * s[i] * gain) >> 16));
    }
}

// Builds a random machine state, runs the vector command and its reference from that same state,
// and compares the results. A test calls trials(), whose body adjusts the random image and ends in
// run_both().
class EquivalenceTest : public ConsoleMemoryTest {
protected:
    using Command = void (*)(fh::asp::Task&, uint32_t, uint32_t);
    using Reference = void (*)(Machine&, uint32_t, uint32_t);

    // The seed is fixed and each test gets a new fixture, so a failing trial number comes back on
    // the next run. Adding or removing a draw changes the trials after it.
    std::mt19937 rng{20240611};
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng() % n); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    int16_t any16() { return static_cast<int16_t>(rng()); }
    // A 16-bit value that is often one of the edges.
    int16_t edgy16() {
        static constexpr int16_t edges[] = {INT16_MIN, INT16_MIN + 1, -1, 0, 1, 0x4000, INT16_MAX};
        return chance(30) ? edges[below(7)] : any16();
    }

    Machine dmem() { return Machine(image.data(), rdram); }

    // Random DMEM (now and then all edge values) with the segment table's entry
    // for the state record pointing into the state area.
    void randomize(uint32_t& w1) {
        for (uint8_t& b : image) b = static_cast<uint8_t>(rng());
        if (chance(25)) {  // samples at the edges, where saturation and wrapping show
            Machine m = dmem();
            for (uint32_t a = 0; a < 4096; a += 2) m.set_16(a, edgy16());
        }
        for (uint32_t i = 0; i < state_area_bytes; ++i) kalvo::write_u8(rdram, state_area + i, static_cast<uint8_t>(rng()));
        const uint32_t segment = below(16);
        Machine m = dmem();
        // Written after the random fill, which would otherwise overwrite it. The other segment
        // entries stay random.
        m.set_32(0x320 + 4 * segment, (state_area & 0xFFFFFF) + 8 * below(16));
        w1 = (segment << 24) | below(0x80);
    }

    // Sets a buffer address (DMEM, not an offset): mostly word-aligned inside the
    // sample area, sometimes anywhere.
    uint32_t buffer_address() {
        // These starts leave at least 0x200 bytes before 0xF80, the highest being 0xD7C. The
        // second kind of odd address, 0xFEA to 0x1000, makes buffers cross the end of DMEM.
        if (chance(80)) return 0x5C0 + 4 * below((0xF80 - 0x5C0 - 0x200) / 4);
        return chance(50) ? below(0x10000) : 0x1000 - 2 * below(12);
    }

    void run_both(Command command, Reference reference, uint32_t w0, uint32_t w1) {
        std::vector<uint8_t> state_before(state_area_bytes);
        for (uint32_t i = 0; i < state_area_bytes; ++i) state_before[i] = kalvo::read_u8(rdram, state_area + i);
        // The command works on a copy, so the image is still untouched when the reference starts
        // from it.
        DmemImage fast = image;
        fh::asp::Task t{rdram, fh::asp::Dmem(fast.data())};
        command(t, w0, w1);
        std::vector<uint8_t> state_fast(state_area_bytes);
        for (uint32_t i = 0; i < state_area_bytes; ++i) {
            state_fast[i] = kalvo::read_u8(rdram, state_area + i);
            // Puts the old state back once the command's result is noted, since both runs share
            // console memory and the reference must load the same record.
            kalvo::write_u8(rdram, state_area + i, state_before[i]);
        }
        // The reference writes into the image itself, which from here on holds the expected DMEM.
        Machine slow = dmem();
        reference(slow, w0, w1);
        for (uint32_t a = 0; a < 4096; ++a)
            ASSERT_EQ(fast[a ^ 3], image[a ^ 3]) << "DMEM " << std::hex << a;
        for (uint32_t i = 0; i < state_area_bytes; ++i)
            ASSERT_EQ(state_fast[i], kalvo::read_u8(rdram, state_area + i)) << "state byte " << std::hex << i;
    }

    // Runs `body` on `count` trials, each on freshly randomized DMEM; stops at
    // the first trial that fails.
    template <class Body>
    void trials(int count, Body body) {
        // An ASSERT in run_both() leaves only that function, so the loop has to ask whether one
        // failed.
        for (int trial = 0; trial < count && !HasFatalFailure(); ++trial) {
            SCOPED_TRACE(trial);
            uint32_t w1;
            randomize(w1);
            Machine m = dmem();
            body(m, w1, trial);
        }
    }

    // Often the bytes the trial before had from `first` (as the game keeps its
    // tables loaded from command to command); `kept` then takes this trial's.
    void keep_often(Machine& m, std::vector<uint8_t>& kept, uint32_t first, int trial) {
        if (trial > 0 && chance(40)) {
            for (uint32_t i = 0; i < kept.size(); ++i) m.set_u8(first + i, kept[i]);
        }
        // Taken before the command runs, so what is kept is the table as input. It may last over
        // several trials while everything around it changes.
        for (uint32_t i = 0; i < kept.size(); ++i) kept[i] = m.u8(first + i);
    }

    DmemImage image{};
};

TEST_F(EquivalenceTest, ResampleMatchesTheSampleBySampleReference) {
    std::vector<uint8_t> table(0x200);
    trials(400, [&](Machine& m, uint32_t w1, int trial) {
        // Lane vectors: the game's layout, or that with a few changes, or random.
        const int layout = static_cast<int>(below(3));
        for (int k = 0; k < 8; ++k) {
            m.set_16(0x40 + 2 * k, k + 2);
            m.set_16(0x50 + 2 * k, 1);
            for (int c = 0; c < 4; ++c) m.set_16(0x70 + 16 * c + 2 * k, c == k % 4 ? 1 : 0);
        }
        static constexpr int16_t c6[8] = {0, 0, 2, 0, 8, 0, 0, 0};  // fraction offset, sample and row bytes
        for (int e = 0; e < 8; ++e) m.set_16(0x60 + 2 * e, c6[e]);
        // Layout 0 stays as it is, 1 gets one to three changes, and 2 is overwritten with random
        // values below.
        for (uint32_t changes = layout == 1 ? 1 + below(3) : 0; changes > 0; --changes) {
            switch (below(5)) {
                case 0: m.set_16(0x40 + 2 * below(8), edgy16()); break;           // C4: far lane offsets
                case 1: m.set_16(0x50 + 2 * below(8), 1 + below(3)); break;       // C5
                // Picks elements 0, 2 or 4, the ones the reference reads from C6.
                case 2: m.set_16(0x60 + 2 * (2 * below(3)), edgy16()); break;     // C6
                case 3: m.set_16(0x70 + 16 * below(4) + 2 * below(8), below(8)); break;  // C7-C10
                default: m.set_16(0x60, static_cast<int16_t>(below(0x10000))); break;
            }
        }
        if (layout == 2) {
            for (uint32_t a = 0x40; a < 0xB0; a += 2) m.set_16(a, edgy16());
        }
        if (chance(50)) {  // a smooth filter table, no -32768 in it
            for (uint32_t a = 0xC0; a < 0x2C0; a += 2) m.set_16(a, static_cast<int16_t>(below(0x8000)) - 0x3FFF);
        }
        keep_often(m, table, 0xC0, trial);
        const uint32_t in = buffer_address(), out = buffer_address();
        m.set_16(0x360, in);
        m.set_16(0x362, chance(10) ? in : out);  // in place now and then
        m.set_16(0x364, chance(5) ? below(0x10000) : below(700));
        // This counts when flag 1 is set; without it the state load replaces 0xF9A.
        if (chance(70)) m.set_16(0xF9A, 2 * below(8));  // a carry-over length the game would leave
        const uint32_t pitch = chance(70) ? 0x4000 + below(0x10000 - 0x4000) : below(0x10000);
        run_both(fh::asp::resample, reference_resample, (5u << 24) | (below(4) << 16) | pitch, w1);
    });
}

TEST_F(EquivalenceTest, EnvelopeMixMatchesTheSampleBySampleReference) {
    trials(600, [&](Machine& m, uint32_t w1, int) {
        if (chance(70)) {  // the game's C5 and C11
            for (int k = 0; k < 8; ++k) {
                m.set_16(0x50 + 2 * k, 1);
                m.set_16(0xB0 + 2 * k, 0x2000 * k);
            }
        }
        if (chance(70)) m.set_16(0x00C, chance(40) ? 0x7FFF : chance(50) ? INT16_MIN : edgy16());  // K
        // Rates below 1, between 1 and 2, and any; both in the parameter block
        // (init) and in the state record's parameters.
        auto rate = [&](int16_t& high, int16_t& low) {
            const uint32_t kind = below(3);
            high = kind == 0 ? 0 : kind == 1 ? 1 : edgy16();
            low = chance(20) ? 0 : any16();
        };
        // Rounds the address as the DMA does, so the rates written here land in the record that
        // the command will load. The parameters start 64 bytes into it.
        const uint32_t record = 0x80000000u | (m.segmented(w1) & 0xFFFFF8);
        // Byte offsets of the left and right rates, the same in the parameter block and in the
        // record's copy of it.
        for (uint32_t at : {2u, 8u}) {
            int16_t high, low;
            rate(high, low);
            m.set_16(0x370 + at, high);
            m.set_16(0x370 + at + 2, low);
            rate(high, low);
            kalvo::write_u16(rdram, record + 64 + at, static_cast<uint16_t>(high));
            kalvo::write_u16(rdram, record + 64 + at + 2, static_cast<uint16_t>(low));
        }
        for (uint32_t at : {0x366u, 0x368u, 0x370u, 0x376u, 0x37Cu, 0x37Eu}) m.set_16(at, edgy16());
        if (chance(15)) m.set_16(chance(50) ? 0x37C : 0x37E, INT16_MIN);  // a gain that needs the exact product
        m.set_16(0x360, buffer_address());
        m.set_16(0x362, buffer_address());
        m.set_16(0x36A, buffer_address());
        m.set_16(0x36C, buffer_address());
        m.set_16(0x36E, buffer_address());
        if (chance(10)) m.set_16(0x36A, m.u16(0x362));  // both sides into one buffer
        m.set_16(0x364, chance(5) ? below(0x10000) : below(600));
        // Bits 1 and 8 are the ones the reference acts on; the other two check that the command
        // ignores them as well.
        uint32_t flags = below(16);
        if (chance(10)) {
            // Every factor at its edge: K -32768, samples -32768, full volume
            // against a gain of -32768 (or the other way round).
            const bool negative_gain = chance(50);
            m.set_16(0x00C, INT16_MIN);
            m.set_16(0x37C, negative_gain ? INT16_MIN : 0x7FFF);
            m.set_16(0x37E, negative_gain ? INT16_MIN : 0x7FFF);
            for (uint32_t at : {0x366u, 0x368u, 0x370u, 0x376u}) m.set_16(at, negative_gain ? 0x7FFF : INT16_MIN);  // volumes, targets
            for (uint32_t at : {0x372u, 0x378u}) m.set_32(at, 0x10000);  // rate 1.0
            for (uint32_t at : {0x360u, 0x362u, 0x36Au, 0x36Cu, 0x36Eu})
                for (uint32_t i = 0; i < m.u16(0x364) + 32u; i += 2) m.set_16(m.u16(at) + i, INT16_MIN);
            // Init is forced because only then do the volumes, targets, rates and gains come from
            // DMEM and not from the state record.
            flags |= 1;
        }
        run_both(fh::asp::envelope_mix, reference_envelope_mix, (3u << 24) | (flags << 16), w1);
    });
}

TEST_F(EquivalenceTest, AdpcmDecodeMatchesTheSampleBySampleReference) {
    std::vector<uint8_t> codebook(0x200);
    trials(400, [&](Machine& m, uint32_t w1, int trial) {
        keep_often(m, codebook, 0x4C0, trial);  // with other constants around it
        if (chance(70)) {  // the game's masks and multipliers, residual weight and scale
            static constexpr uint16_t masks[8] = {0xF000, 0x0F00, 0x00F0, 0x000F, 0x0001, 0x0010, 0x0100, 0x1000};
            for (int i = 0; i < 8; ++i) m.set_16(0x30 + 2 * i, masks[i]);
            // Half the time these are the values that cancel out to a scale of 1; otherwise the
            // wrapped sum and the saturation are tried with others.
            m.set_16(0x008, chance(50) ? 0x0020 : edgy16());
            m.set_16(0x00A, chance(50) ? 0x0800 : edgy16());
        }
        m.set_16(0x360, buffer_address());
        if (chance(50)) {  // frames naming the first eight predictors, as the game's do
            // Clears the top bit of the predictor nibble in every ninth byte, where the frame
            // headers are, so the coefficients come from the table below 0x5C0. The input address
            // must be set before this.
            for (uint32_t a = 0; a < 0x400; a += 9) m.set_u8(m.u16(0x360) + a, m.u8(m.u16(0x360) + a) & 0xF7);
        }
        m.set_16(0x362, chance(10) ? m.u16(0x360) : buffer_address());
        m.set_16(0x364, chance(5) ? below(0x10000) : below(600));
        // Keeps most loop addresses inside the state area, so that a load through flag 2 reads
        // random bytes set up for this trial.
        if (chance(70)) m.set_32(0x370, (state_area & 0xFFFFFF) + 8 * below(16));
        run_both(fh::asp::adpcm_decode, reference_adpcm, (1u << 24) | (below(4) << 16), w1);
    });
}

TEST_F(EquivalenceTest, PoleFilterMatchesTheSampleBySampleReference) {
    trials(300, [&](Machine& m, uint32_t w1, int) {
        m.set_16(0x360, buffer_address());
        m.set_16(0x362, chance(10) ? m.u16(0x360) : buffer_address());
        m.set_16(0x364, chance(5) ? below(0x10000) : below(400));
        // Coefficients and history stay as randomize() left them, so sums that pass 32 bits come
        // up without special setup.
        run_both(fh::asp::pole_filter, reference_pole, (14u << 24) | (below(2) << 16) | static_cast<uint16_t>(edgy16()), w1);
    });
}

TEST_F(EquivalenceTest, MixMatchesTheSampleBySampleReference) {
    trials(300, [&](Machine& m, uint32_t, int) {
        // K and the gain: the game's, -32768 (where one sum leaves 32 bits) or any.
        if (chance(70)) m.set_16(0x00C, chance(40) ? 0x7FFF : chance(50) ? INT16_MIN : edgy16());
        // A gain of -32768 meets K and samples of -32768 often enough to reach the doubled sum
        // 2^32, which 32-bit arithmetic cannot hold.
        const int16_t gain = chance(30) ? INT16_MIN : edgy16();
        m.set_16(0x364, chance(5) ? below(0x10000) : below(600));
        // Offsets from the buffer base, mostly 16-byte aligned as the game's are.
        auto offset = [&] { return chance(80) ? 16 * below(0x90) : below(0x10000); };
        // Mix uses no state record, so w1 carries the two buffer offsets instead; the state
        // comparison then checks that console memory was left alone.
        run_both(fh::asp::mix, reference_mix, (12u << 24) | static_cast<uint16_t>(gain), (offset() << 16) | offset());
    });
}

}  // namespace
}  // namespace fh_test
