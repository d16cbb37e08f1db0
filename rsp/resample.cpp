#include <algorithm>
#include <vector>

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

// A run of DMEM's 16-bit values at even addresses from `first` in plain order,
// copied once per command so a group's windows and taps load whole. Only used
// while nothing the command writes falls inside it.
class LinearRun {
public:
    static constexpr uint32_t capacity = 1024;

    bool fill(const Dmem& m, uint32_t first, uint32_t bytes) {
        if ((first & 3) != 0 || bytes == 0 || first + bytes > dmem_bytes || bytes > 2 * capacity) return false;
        m_first = first;
        m_bytes = (bytes + 15) & ~15u;
        if (first + m_bytes > dmem_bytes) m_bytes = dmem_bytes - first;
        for (uint32_t i = 0; i + 16 <= m_bytes; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(m_values + i / 2), m.load8(first + i));
        for (uint32_t i = m_bytes & ~15u; i < m_bytes; i += 2) m_values[i / 2] = m.s16(first + i);
        return true;
    }
    bool holds(uint32_t address) const {
        return (address & 1) == 0 && address >= m_first && address + 8 <= m_first + m_bytes;
    }
    // Four values from `address`, which `holds`.
    __m128i four(uint32_t address) const {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(m_values + (address - m_first) / 2));
    }
    bool overlaps(uint32_t first, uint32_t bytes) const { return first < m_first + m_bytes && m_first < first + bytes; }

private:
    uint32_t m_first = 0;
    uint32_t m_bytes = 0;
    alignas(16) int16_t m_values[capacity + 8];
};

// Lanes k of eight rows of four values (in the low halves) become four vectors,
// value j of every lane in vector j.
void transpose(const __m128i r[8], __m128i out[4]) {
    const __m128i t0 = _mm_unpacklo_epi16(r[0], r[1]);
    const __m128i t1 = _mm_unpacklo_epi16(r[2], r[3]);
    const __m128i t2 = _mm_unpacklo_epi16(r[4], r[5]);
    const __m128i t3 = _mm_unpacklo_epi16(r[6], r[7]);
    const __m128i u0 = _mm_unpacklo_epi32(t0, t1);
    const __m128i u1 = _mm_unpackhi_epi32(t0, t1);
    const __m128i u2 = _mm_unpacklo_epi32(t2, t3);
    const __m128i u3 = _mm_unpackhi_epi32(t2, t3);
    out[0] = _mm_unpacklo_epi64(u0, u2);
    out[1] = _mm_unpackhi_epi64(u0, u2);
    out[2] = _mm_unpacklo_epi64(u1, u3);
    out[3] = _mm_unpackhi_epi64(u1, u3);
}

// Eight per-lane sums sat(sat(p0 + p1) + sat(p2 + p3)), the products rounded.
__m128i tap_sums(const __m128i s[4], const __m128i t[4]) {
    const __m128i p0 = rounded_products(s[0], t[0]);
    const __m128i p1 = rounded_products(s[1], t[1]);
    const __m128i p2 = rounded_products(s[2], t[2]);
    const __m128i p3 = rounded_products(s[3], t[3]);
    return _mm_adds_epi16(_mm_adds_epi16(p0, p1), _mm_adds_epi16(p2, p3));
}

__m128i gather(const Lanes& l, __m128i sum_lanes) {
    if (l.plain_gather) return sum_lanes;
    alignas(16) int16_t sums[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), sum_lanes);
    alignas(16) int16_t out[8];
    for (int e = 0; e < 8; ++e) {
        int64_t acc = 0;
        for (int c = 0; c < 4; ++c) acc += static_cast<int64_t>(l.gather[c][e]) * sums[c + 4 * (e / 4)];
        out[e] = static_cast<int16_t>(clamp_low16(acc));
    }
    return _mm_load_si128(reinterpret_cast<const __m128i*>(out));
}

__m128i filter_group(const Dmem& m, const Lanes& l, const Group& g, const LinearRun* window, const LinearRun* taps) {
    __m128i rows[8], s[4], t[4];
    bool fast = window != nullptr;
    for (int k = 0; fast && k < 8; ++k) fast = window->holds(g.window[k]) && taps->holds(g.taps[k]);
    if (fast) {
        for (int k = 0; k < 8; ++k) rows[k] = window->four(g.window[k]);
        transpose(rows, s);
        for (int k = 0; k < 8; ++k) rows[k] = taps->four(g.taps[k]);
        transpose(rows, t);
    } else {
        alignas(16) int16_t sv[4][8], tv[4][8];
        for (int k = 0; k < 8; ++k) {
            for (int j = 0; j < 4; ++j) {
                sv[j][k] = m.s16(g.window[k] + 2 * j);
                tv[j][k] = m.s16(g.taps[k] + 2 * j);
            }
        }
        for (int j = 0; j < 4; ++j) {
            s[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(sv[j]));
            t[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(tv[j]));
        }
    }
    return gather(l, tap_sums(s, t));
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

    // All positions first: the groups' windows and taps tell which DMEM the
    // filter reads, so it can be read whole while nothing written in the loop
    // (outputs, window and tap addresses) lands in it.
    const int32_t count = d.u16(param::count);
    const uint32_t groups = count <= 16 ? 1 : (static_cast<uint32_t>(count) + 15) / 16;
    static std::vector<Group> placed;
    placed.resize(groups + 1);
    placed[0] = place(lanes, acc, in);
    for (uint32_t n = 1; n <= groups; ++n) {
        advance(lanes, placed[n - 1], pitch, acc);
        placed[n] = place(lanes, acc, in);
    }
    uint32_t w_low = 0xFFFF, w_high = 0, t_low = 0xFFFF, t_high = 0;
    for (uint32_t n = 0; n < groups; ++n) {
        for (int k = 0; k < 8; ++k) {
            w_low = std::min<uint32_t>(w_low, placed[n].window[k] & dmem_mask);
            w_high = std::max<uint32_t>(w_high, placed[n].window[k] & dmem_mask);
            t_low = std::min<uint32_t>(t_low, placed[n].taps[k] & dmem_mask);
            t_high = std::max<uint32_t>(t_high, placed[n].taps[k] & dmem_mask);
        }
    }
    static LinearRun window_run, tap_run;
    bool linear = window_run.fill(d, w_low & ~3u, w_high + 8 - (w_low & ~3u)) &&
                  tap_run.fill(d, t_low & ~3u, t_high + 8 - (t_low & ~3u));
    const uint32_t out_first = out & dmem_mask;
    const uint32_t out_bytes = 16 * groups;
    for (const LinearRun* run : {&window_run, &tap_run}) {
        if (!linear) break;
        linear = !run->overlaps(window_addresses, 32) && !run->overlaps(out_first, out_bytes) &&
                 (out_first + out_bytes <= dmem_bytes || !run->overlaps(0, out_first + out_bytes - dmem_bytes));
    }

    for (uint32_t n = 0; n < groups; ++n) {
        const Group& g = placed[n];
        if (!linear || n + 1 == groups) {
            for (int k = 0; k < 8; ++k) {
                d.set_16(window_addresses + 2 * k, g.window[k]);
                d.set_16(tap_addresses + 2 * k, g.taps[k]);
            }
        }
        d.store8(out + 16 * n, filter_group(d, lanes, g, linear ? &window_run : nullptr, &tap_run));
    }
    const Group& g = placed[groups];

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
