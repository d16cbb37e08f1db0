#include <algorithm>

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
// A count of at most 65535 bytes makes at most this many groups of eight outputs.
constexpr uint32_t max_groups = 4096;

// The data segment's lane vectors, read once per command.
struct Lanes {
    int16_t c5[8], d[8], x[8];
    int16_t c6_0, c6_2, c6_4;
    uint16_t gather[4][8];  // C7-C10
    bool plain_gather;      // C7-C10 pick output e from Sum(e)
    bool unit_c5;           // C5 is 1 in every lane

    explicit Lanes(const Dmem& m) {
        unit_c5 = true;
        for (int k = 0; k < 8; ++k) {
            const int16_t c4 = m.s16(c4_vector + 2 * k);
            c5[k] = m.s16(c5_vector + 2 * k);
            d[k] = sat16(static_cast<int32_t>(c4) - c5[k]);
            x[k] = sat16(static_cast<int32_t>(d[k]) - c5[k]);
            unit_c5 = unit_c5 && c5[k] == 1;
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

// Where the eight outputs of one group read their input and taps, by lane.
struct Position {
    int16_t integer[8];
    uint16_t frac[8];
    uint16_t window[8];
    uint16_t taps[8];
};

Position place(const Lanes& l, const int64_t acc[8], uint32_t window_base) {
    Position g;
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
void advance(const Lanes& l, const Position& g, uint32_t pitch, int64_t acc[8]) {
    for (int k = 0; k < 8; ++k) {
        acc[k] = static_cast<int64_t>(l.c5[k]) * g.frac[7] + static_cast<int64_t>(l.c5[k]) * g.integer[7] * 65536 +
                 static_cast<int64_t>(l.d[k]) * pitch;
    }
}

// A group's window and tap addresses in the word layout's lane order (lane k
// holds output k xor 1), the order the filter works and stores in.
struct Group {
    alignas(16) uint16_t window[8];
    alignas(16) uint16_t taps[8];
};

Group in_word_order(const Position& p) {
    Group g;
    for (int k = 0; k < 8; ++k) {
        g.window[k ^ 1] = p.window[k];
        g.taps[k ^ 1] = p.taps[k];
    }
    return g;
}

// With C5 all 1 a lane's position is that of lane 7 of the group before, P, plus
// a per-lane offset: X(k)·pitch for the first group (P being the starting
// fraction) and D(k)·pitch after it. While P plus every offset (and C6(0)) stays
// within 32 bits nothing saturates or clamps, and eight lanes are placed at once.
class UnitPlacer {
public:
    UnitPlacer(const Lanes& l, uint32_t pitch, uint32_t in) : m_lanes(l) {
        for (int k = 0; k < 8; ++k) {
            m_offsets[0][k] = static_cast<int64_t>(l.x[k]) * pitch;
            m_offsets[1][k] = static_cast<int64_t>(l.d[k]) * pitch;
        }
        for (int n = 0; n < 2; ++n) {
            const int64_t* o = m_offsets[n];
            m_low[n] = *std::min_element(o, o + 8) + std::min<int64_t>(0, l.c6_0);
            m_high[n] = *std::max_element(o, o + 8) + std::max<int64_t>(0, l.c6_0);
            m_vectors[n][0] = _mm_setr_epi32(static_cast<int32_t>(o[1]), static_cast<int32_t>(o[0]),
                                             static_cast<int32_t>(o[3]), static_cast<int32_t>(o[2]));
            m_vectors[n][1] = _mm_setr_epi32(static_cast<int32_t>(o[5]), static_cast<int32_t>(o[4]),
                                             static_cast<int32_t>(o[7]), static_cast<int32_t>(o[6]));
        }
        m_base = _mm_set1_epi16(static_cast<int16_t>(in - 8));
        m_fraction_offset = _mm_set1_epi16(l.c6_0);
        m_sample_bytes = _mm_set1_epi16(l.c6_2);
        m_row_bytes = _mm_set1_epi16(l.c6_4);
    }

    // Group `first ? 0 : later` at lane-7 position p; the next group's p.
    int64_t place(int64_t p, bool first, uint32_t in, Group& g) const {
        const int n = first ? 0 : 1;
        if (p + m_low[n] >= INT32_MIN && p + m_high[n] <= INT32_MAX) {
            const __m128i at = _mm_set1_epi32(static_cast<int32_t>(p));
            const __m128i a0 = _mm_add_epi32(at, m_vectors[n][0]);
            const __m128i a1 = _mm_add_epi32(at, m_vectors[n][1]);
            const __m128i integer = _mm_packs_epi32(_mm_srai_epi32(a0, 16), _mm_srai_epi32(a1, 16));
            const __m128i low = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a0, 16), 16),
                                                _mm_srai_epi32(_mm_slli_epi32(a1, 16), 16));
            const __m128i frac = _mm_add_epi16(low, m_fraction_offset);
            const __m128i window = _mm_add_epi16(m_base, _mm_mullo_epi16(integer, m_sample_bytes));
            const __m128i taps = _mm_add_epi16(_mm_set1_epi16(filter_table),
                                               _mm_mullo_epi16(_mm_srli_epi16(frac, 10), m_row_bytes));
            _mm_store_si128(reinterpret_cast<__m128i*>(g.window), window);
            _mm_store_si128(reinterpret_cast<__m128i*>(g.taps), taps);
        } else {
            g = in_word_order(exact(p, first, in));
        }
        const int64_t a7 = p + m_offsets[n][7];
        return static_cast<int64_t>(sat16(a7 >> 16)) * 65536 + clamp_low16(a7 + m_lanes.c6_0);
    }

    Position exact(int64_t p, bool first, uint32_t in) const {
        int64_t acc[8];
        for (int k = 0; k < 8; ++k) acc[k] = p + m_offsets[first ? 0 : 1][k];
        return asp::place(m_lanes, acc, in);
    }

private:
    const Lanes& m_lanes;
    int64_t m_offsets[2][8];
    int64_t m_low[2], m_high[2];
    __m128i m_vectors[2][2];
    __m128i m_base, m_fraction_offset, m_sample_bytes, m_row_bytes;
};

// Places groups 0 .. count-1 into `groups`; returns the position of the group
// after the last, where the next piece starts.
Position place_all(const Lanes& l, uint32_t f0, uint32_t pitch, uint32_t in, uint32_t count, Group* groups) {
    if (l.unit_c5) {
        const UnitPlacer placer(l, pitch, in);
        int64_t p = f0;
        for (uint32_t n = 0; n < count; ++n) p = placer.place(p, n == 0, in, groups[n]);
        return placer.exact(p, false, in);
    }
    int64_t acc[8];
    for (int k = 0; k < 8; ++k) acc[k] = static_cast<int64_t>(l.c5[k]) * f0 + static_cast<int64_t>(l.x[k]) * pitch;
    for (uint32_t n = 0; n < count; ++n) {
        const Position g = place(l, acc, in);
        groups[n] = in_word_order(g);
        advance(l, g, pitch, acc);
    }
    return place(l, acc, in);
}

// The lowest and highest address and the or of all, over one kind of address of
// every group; all taken as signed 16-bit values.
struct Extent {
    int low, high;
    bool even;
    bool linear_run() const { return even && low >= 0 && high <= static_cast<int>(dmem_bytes) - 8; }
};

void extents(const Group* groups, uint32_t count, Extent& windows, Extent& taps) {
    __m128i w_low = _mm_set1_epi16(INT16_MAX), w_high = _mm_set1_epi16(INT16_MIN), w_or = _mm_setzero_si128();
    __m128i t_low = w_low, t_high = w_high, t_or = w_or;
    for (uint32_t n = 0; n < count; ++n) {
        const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(groups[n].window));
        const __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(groups[n].taps));
        w_low = _mm_min_epi16(w_low, w);
        w_high = _mm_max_epi16(w_high, w);
        w_or = _mm_or_si128(w_or, w);
        t_low = _mm_min_epi16(t_low, t);
        t_high = _mm_max_epi16(t_high, t);
        t_or = _mm_or_si128(t_or, t);
    }
    auto fold = [](__m128i low, __m128i high, __m128i any) {
        alignas(16) int16_t l[8], h[8], o[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(l), low);
        _mm_store_si128(reinterpret_cast<__m128i*>(h), high);
        _mm_store_si128(reinterpret_cast<__m128i*>(o), any);
        Extent e{*std::min_element(l, l + 8), *std::max_element(h, h + 8), true};
        for (int16_t v : o) e.even = e.even && (v & 1) == 0;
        return e;
    };
    windows = fold(w_low, w_high, w_or);
    taps = fold(t_low, t_high, t_or);
}

// DMEM's 16-bit values at the even addresses of one range, copied in plain order
// once per command so a group's windows and taps load whole. Only used while
// nothing the command writes falls inside the range.
class LinearRun {
public:
    bool fill(const Dmem& m, uint32_t first, uint32_t bytes) {
        if ((first & 3) != 0 || bytes == 0 || first + bytes > dmem_bytes) return false;
        m_first = first;
        m_bytes = std::min((bytes + 15) & ~15u, dmem_bytes - first);
        for (uint32_t i = 0; i + 16 <= m_bytes; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(m_values + (first + i) / 2), m.load8(first + i));
        for (uint32_t i = m_bytes & ~15u; i < m_bytes; i += 2) m_values[(first + i) / 2] = m.s16(first + i);
        return true;
    }
    // Four values from `address`, an even address within the range.
    __m128i four(uint32_t address) const {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(reinterpret_cast<const uint8_t*>(m_values) + address));
    }
    bool overlaps(uint32_t first, uint32_t bytes) const { return first < m_first + m_bytes && m_first < first + bytes; }

private:
    uint32_t m_first = 0;
    uint32_t m_bytes = 0;
    // Indexed by DMEM address / 2 for one subtraction less per window.
    alignas(16) int16_t m_values[dmem_bytes / 2];
};

// Lanes k of eight rows of four values (in the low halves) become four vectors,
// value j of every lane in vector j.
[[gnu::always_inline]] inline void transpose(const __m128i r[8], __m128i out[4]) {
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
[[gnu::always_inline]] inline __m128i tap_sums(const __m128i s[4], const __m128i t[4]) {
    const __m128i p0 = rounded_products(s[0], t[0]);
    const __m128i p1 = rounded_products(s[1], t[1]);
    const __m128i p2 = rounded_products(s[2], t[2]);
    const __m128i p3 = rounded_products(s[3], t[3]);
    return _mm_adds_epi16(_mm_adds_epi16(p0, p1), _mm_adds_epi16(p2, p3));
}

// C7-C10 other than the plain pick: each output a weighted sum of its half's
// four sums (`sums` and the result in the word layout's lane order).
__m128i gather(const Lanes& l, __m128i sums_in_word_order) {
    alignas(16) int16_t sums[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), Dmem::swap_pairs(sums_in_word_order));
    alignas(16) int16_t out[8];
    for (int e = 0; e < 8; ++e) {
        int64_t acc = 0;
        for (int c = 0; c < 4; ++c) acc += static_cast<int64_t>(l.gather[c][e]) * sums[c + 4 * (e / 4)];
        out[e] = static_cast<int16_t>(clamp_low16(acc));
    }
    return Dmem::swap_pairs(_mm_load_si128(reinterpret_cast<const __m128i*>(out)));
}

__m128i filter_linear(const Group& g, const LinearRun& window, const LinearRun& taps) {
    __m128i rows[8], s[4], t[4];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) rows[k] = window.four(g.window[k]);
    transpose(rows, s);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) rows[k] = taps.four(g.taps[k]);
    transpose(rows, t);
    return tap_sums(s, t);
}

// Reads DMEM as it stands, for windows or taps that wrap, sit at odd addresses
// or may be overwritten by the command's own outputs.
__m128i filter_exact(const Dmem& m, const Group& g) {
    alignas(16) int16_t sv[4][8], tv[4][8];
    for (int k = 0; k < 8; ++k) {
        for (int j = 0; j < 4; ++j) {
            sv[j][k] = m.s16(g.window[k] + 2 * j);
            tv[j][k] = m.s16(g.taps[k] + 2 * j);
        }
    }
    __m128i s[4], t[4];
    for (int j = 0; j < 4; ++j) {
        s[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(sv[j]));
        t[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(tv[j]));
    }
    return tap_sums(s, t);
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

    // All positions first: the groups' windows and taps tell which DMEM the
    // filter reads, so it can be read whole while nothing written in the loop
    // (outputs, window and tap addresses) lands in it.
    const Lanes lanes(d);
    const int32_t count = d.u16(param::count);
    const uint32_t groups = count <= 16 ? 1 : (static_cast<uint32_t>(count) + 15) / 16;
    static Group placed[max_groups];
    const Position next = place_all(lanes, d.u16(fraction), pitch, in, groups, placed);

    Extent windows, taps;
    extents(placed, groups, windows, taps);
    static LinearRun window_run, tap_run;
    bool linear = windows.linear_run() && taps.linear_run() &&
                  window_run.fill(d, windows.low & ~3u, windows.high + 8 - (windows.low & ~3u)) &&
                  tap_run.fill(d, taps.low & ~3u, taps.high + 8 - (taps.low & ~3u));
    const uint32_t out_first = out & dmem_mask;
    const uint32_t out_bytes = 16 * groups;
    for (const LinearRun* run : {&window_run, &tap_run}) {
        if (!linear) break;
        linear = !run->overlaps(window_addresses, 32) && !run->overlaps(out_first, out_bytes) &&
                 (out_first + out_bytes <= dmem_bytes || !run->overlaps(0, out_first + out_bytes - dmem_bytes));
    }

    const bool whole_words = Dmem::whole_words(out, out_bytes);
    for (uint32_t n = 0; n < groups; ++n) {
        const Group& g = placed[n];
        if (!linear || n + 1 == groups) {
            d.store_raw(window_addresses, _mm_load_si128(reinterpret_cast<const __m128i*>(g.window)));
            d.store_raw(tap_addresses, _mm_load_si128(reinterpret_cast<const __m128i*>(g.taps)));
        }
        __m128i y = linear ? filter_linear(g, window_run, tap_run) : filter_exact(d, g);
        if (!lanes.plain_gather) y = gather(lanes, y);
        if (whole_words) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d.raw() + out_first + 16 * n), y);
        } else {
            d.store_raw(out + 16 * n, y);
        }
    }

    // Lane 0 of the group after the last is where the next piece starts.
    const uint32_t w = next.window[0];
    d.set_16(fraction, next.frac[0]);
    d.read_bytes(w, bytes, 8);
    d.write_bytes(history, bytes, 8);
    const uint32_t e = (w + 8 - in_param) & 15;
    d.set_16(carry_length, e == 0 ? 0 : 16 - e);
    d.read_bytes(w + 8 - e, bytes, 16);
    d.write_bytes(carry_block, bytes, 16);
    dma_write(t, state_scratch, d.u32(state_address), state_bytes);
}

}  // namespace fh::asp
