#include "rsp/asp.h"

namespace fh::asp {

namespace {

constexpr uint32_t state_bytes = 32;
constexpr uint32_t history = state_scratch;             // four input samples
constexpr uint32_t fraction = state_scratch + 8;
constexpr uint32_t carry_length = state_scratch + 10;
constexpr uint32_t carry_block = state_scratch + 16;
constexpr uint32_t window_addresses = 0xFB0;
constexpr uint32_t tap_addresses = 0xFC0;
constexpr uint32_t state_address = 0xFD0;

// The data segment's lane vectors, read once per command.
struct Lanes {
    int16_t c5[8], d[8], x[8];
    int16_t c6_0, c6_2, c6_4;
    uint16_t gather[4][8];  // C7-C10
    bool plain_gather;      // C7-C10 pick output e from Sum(e)

    explicit Lanes(const Dmem& m) {
        for (int k = 0; k < 8; ++k) {
            const int16_t c4 = m.s16(c4_vector + 2 * k);
            c5[k] = m.s16(c5_vector + 2 * k);
            d[k] = sat16(static_cast<int32_t>(c4) - c5[k]);
            x[k] = sat16(static_cast<int32_t>(d[k]) - c5[k]);
        }
        c6_0 = m.s16(c6_vector);
        c6_2 = m.s16(c6_vector + 4);
        c6_4 = m.s16(c6_vector + 8);
        plain_gather = true;
        for (int g = 0; g < 4; ++g) {
            for (int e = 0; e < 8; ++e) {
                gather[g][e] = m.u16(c6_vector + 16 * (g + 1) + 2 * e);
                if (gather[g][e] != (g == e % 4 ? 1 : 0)) plain_gather = false;
            }
        }
    }
};

// Where the eight outputs of one group read their input and taps.
struct Group {
    int16_t integer[8];
    uint16_t frac[8];
    uint16_t window[8];
    uint16_t taps[8];
};

Group place(const Lanes& l, const int64_t acc[8], uint32_t window_base) {
    Group g;
    const int16_t base = static_cast<int16_t>(window_base - 8);
    for (int k = 0; k < 8; ++k) {
        const uint16_t c5u = static_cast<uint16_t>(l.c5[k]);
        g.integer[k] = sat16(acc[k] >> 16);
        g.frac[k] = clamp_low16(acc[k] + static_cast<int64_t>(c5u) * l.c6_0);
        g.window[k] = clamp_low16(static_cast<int64_t>(c5u) * base +
                                  static_cast<int64_t>(static_cast<uint16_t>(g.integer[k])) * l.c6_2);
        const uint32_t row = (static_cast<uint32_t>(g.frac[k]) * 64) >> 16;
        g.taps[k] = clamp_low16(static_cast<int64_t>(row) * l.c6_4 + static_cast<int64_t>(c5u) * filter_table);
    }
    return g;
}

// Positions of the group after `g`, from its lane 7.
void advance(const Lanes& l, const Group& g, uint32_t pitch, int64_t acc[8]) {
    for (int k = 0; k < 8; ++k) {
        acc[k] = static_cast<int64_t>(l.c5[k]) * g.frac[7] + static_cast<int64_t>(l.c5[k]) * g.integer[7] * 65536 +
                 static_cast<int64_t>(l.d[k]) * pitch;
    }
}

__m128i filter_group(const Dmem& m, const Lanes& l, const Group& g) {
    int16_t sums[8];
    for (int k = 0; k < 8; ++k) {
        int32_t p[4];
        for (int j = 0; j < 4; ++j) p[j] = rounded_product(m.s16(g.window[k] + 2 * j), m.s16(g.taps[k] + 2 * j));
        sums[k] = sat16(static_cast<int32_t>(sat16(p[0] + p[1])) + sat16(p[2] + p[3]));
    }
    alignas(16) int16_t out[8];
    for (int e = 0; e < 8; ++e) {
        if (l.plain_gather) {
            out[e] = sums[e];
            continue;
        }
        int64_t acc = 0;
        for (int c = 0; c < 4; ++c) acc += static_cast<int64_t>(l.gather[c][e]) * sums[c + 4 * (e / 4)];
        out[e] = static_cast<int16_t>(clamp_low16(acc));
    }
    return _mm_load_si128(reinterpret_cast<const __m128i*>(out));
}

}  // namespace

void resample(Task& t, uint32_t w0, uint32_t w1) {
    Dmem& d = t.dmem;
    const uint32_t flags = flags_of(w0);
    const uint32_t pitch = low16(w0);
    const uint32_t in_param = d.u16(param::in);
    const uint32_t out = d.u16(param::out);
    d.set_u32(state_address, segmented(t, w1));

    if (flags & flag_init) {
        d.set_u32(history, 0);
        d.set_u32(history + 4, 0);
        d.set_16(fraction, 0);
    } else {
        dma_read(t, d.u32(state_address), state_scratch, state_bytes);
    }

    // Unconsumed input of the previous piece goes in front of this one.
    uint32_t in = in_param;
    uint8_t bytes[16];
    if (flags & flag_loop) {
        d.read_bytes(carry_block, bytes, 16);
        d.write_bytes(in - 16, bytes, 16);
        in = (in - d.u16(carry_length)) & 0xFFFF;
    }
    d.read_bytes(history, bytes, 8);
    d.write_bytes(in - 8, bytes, 8);

    const Lanes lanes(d);
    int64_t acc[8];
    const uint32_t f0 = d.u16(fraction);
    for (int k = 0; k < 8; ++k)
        acc[k] = static_cast<int64_t>(lanes.c5[k]) * f0 + static_cast<int64_t>(lanes.x[k]) * pitch;

    Group g = place(lanes, acc, in);
    int32_t remaining = d.u16(param::count);
    for (uint32_t n = 0;; ++n) {
        for (int k = 0; k < 8; ++k) {
            d.set_16(window_addresses + 2 * k, g.window[k]);
            d.set_16(tap_addresses + 2 * k, g.taps[k]);
        }
        d.store8(out + 16 * n, filter_group(d, lanes, g));
        advance(lanes, g, pitch, acc);
        g = place(lanes, acc, in);
        remaining -= 16;
        if (remaining <= 0) break;
    }

    // Lane 0 of the group after the last is where the next piece starts.
    const uint32_t w = g.window[0];
    d.set_16(fraction, g.frac[0]);
    d.read_bytes(w, bytes, 8);
    d.write_bytes(history, bytes, 8);
    const uint32_t e = (w + 8 - in_param) & 15;
    d.set_16(carry_length, e == 0 ? 0 : 16 - e);
    d.read_bytes(w + 8 - e, bytes, 16);
    d.write_bytes(carry_block, bytes, 16);
    dma_write(t, state_scratch, d.u32(state_address), state_bytes);
}

}  // namespace fh::asp
