#include <algorithm>
#include <climits>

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
    alignas(16) int16_t c5[8], d[8], x[8];
    int16_t c6_0, c6_2, c6_4;
    alignas(16) uint16_t gather[4][8];  // C7-C10
    bool plain_gather;                  // C7-C10 pick output e from Sum(e)
    bool unit_c5;                       // C5 is 1 in every lane

    explicit Lanes(const Dmem& m) {
        const __m128i c5v = m.load8(c5_vector);
        const __m128i dv = _mm_subs_epi16(m.load8(c4_vector), c5v);
        _mm_store_si128(reinterpret_cast<__m128i*>(c5), c5v);
        _mm_store_si128(reinterpret_cast<__m128i*>(d), dv);
        _mm_store_si128(reinterpret_cast<__m128i*>(x), _mm_subs_epi16(dv, c5v));
        unit_c5 = _mm_movemask_epi8(_mm_cmpeq_epi16(c5v, _mm_set1_epi16(1))) == 0xFFFF;
        c6_0 = m.s16(c6_vector);
        c6_2 = m.s16(c6_vector + 4);
        c6_4 = m.s16(c6_vector + 8);
        // The plain pick: C(7+g) is 1 in lanes g and g+4, else 0.
        __m128i differ = _mm_setzero_si128();
        __m128i pick = _mm_setr_epi16(1, 0, 0, 0, 1, 0, 0, 0);
        for (int g = 0; g < 4; ++g, pick = _mm_slli_si128(pick, 2)) {
            const __m128i v = m.load8(c6_vector + 16 * (g + 1));
            _mm_store_si128(reinterpret_cast<__m128i*>(gather[g]), v);
            differ = _mm_or_si128(differ, _mm_xor_si128(v, pick));
        }
        plain_gather = _mm_movemask_epi8(_mm_cmpeq_epi16(differ, _mm_setzero_si128())) == 0xFFFF;
    }
};

// Where one output reads its input and taps.
struct Lane {
    int16_t integer;
    uint16_t frac;
    uint16_t window;
    uint16_t taps;
};

Lane place_lane(const Lanes& l, int k, int64_t acc, uint32_t window_base) {
    const int16_t base = static_cast<int16_t>(window_base - 8);
    const uint16_t c5u = static_cast<uint16_t>(l.c5[k]);
    Lane o;
    o.integer = sat16(acc >> 16);
    o.frac = clamp_low16(acc + static_cast<int64_t>(c5u) * l.c6_0);
    o.window = clamp_low16(static_cast<int64_t>(c5u) * base + static_cast<int64_t>(static_cast<uint16_t>(o.integer)) * l.c6_2);
    const uint32_t row = (static_cast<uint32_t>(o.frac) * 64) >> 16;
    o.taps = clamp_low16(static_cast<int64_t>(row) * l.c6_4 + static_cast<int64_t>(c5u) * filter_table);
    return o;
}

// The eight outputs of one group, by lane.
struct Position {
    Lane lane[8];
};

Position place(const Lanes& l, const int64_t acc[8], uint32_t window_base) {
    Position g;
    for (int k = 0; k < 8; ++k) g.lane[k] = place_lane(l, k, acc[k], window_base);
    return g;
}

// Positions of the group after `g`, from its lane 7.
void advance(const Lanes& l, const Position& g, uint32_t pitch, int64_t acc[8]) {
    for (int k = 0; k < 8; ++k) {
        acc[k] = static_cast<int64_t>(l.c5[k]) * g.lane[7].frac + static_cast<int64_t>(l.c5[k]) * g.lane[7].integer * 65536 +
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
        g.window[k ^ 1] = p.lane[k].window;
        g.taps[k ^ 1] = p.lane[k].taps;
    }
    return g;
}

// The lowest and the highest of eight signed 16-bit lanes.
int lowest_lane(__m128i v) {
    v = _mm_min_epi16(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_min_epi16(v, _mm_shuffle_epi32(v, 0xB1));
    v = _mm_min_epi16(v, _mm_shufflelo_epi16(v, 0xB1));
    return static_cast<int16_t>(_mm_cvtsi128_si32(v));
}
int highest_lane(__m128i v) {
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0xB1));
    v = _mm_max_epi16(v, _mm_shufflelo_epi16(v, 0xB1));
    return static_cast<int16_t>(_mm_cvtsi128_si32(v));
}

// The lowest and highest of each kind of address over every group, as signed
// 16-bit values, and whether all are even.
class Extents {
public:
    void add(__m128i window, __m128i taps) {
        m_low[0] = _mm_min_epi16(m_low[0], window);
        m_high[0] = _mm_max_epi16(m_high[0], window);
        m_low[1] = _mm_min_epi16(m_low[1], taps);
        m_high[1] = _mm_max_epi16(m_high[1], taps);
        m_any = _mm_or_si128(m_any, _mm_or_si128(window, taps));
    }
    void add(const Group& g) {
        add(_mm_load_si128(reinterpret_cast<const __m128i*>(g.window)),
            _mm_load_si128(reinterpret_cast<const __m128i*>(g.taps)));
    }
    // Kind 0 windows, 1 taps.
    int low(int kind) const { return lowest_lane(m_low[kind]); }
    int high(int kind) const { return highest_lane(m_high[kind]); }
    bool even() const { return (_mm_movemask_epi8(_mm_slli_epi16(m_any, 15)) & 0xAAAA) == 0; }

private:
    __m128i m_low[2] = {_mm_set1_epi16(INT16_MAX), _mm_set1_epi16(INT16_MAX)};
    __m128i m_high[2] = {_mm_set1_epi16(INT16_MIN), _mm_set1_epi16(INT16_MIN)};
    __m128i m_any = _mm_setzero_si128();
};

// With C5 all 1 a lane's position is that of lane 7 of the group before, P, plus
// a per-lane offset: X(k)·pitch for the first group (P being the starting
// fraction) and D(k)·pitch after it. While P plus every offset (and C6(0)) stays
// within 32 bits nothing saturates or clamps, and eight lanes are placed at once.
class UnitPlacer {
public:
    UnitPlacer(const Lanes& l, uint32_t pitch, uint32_t in) : m_lanes(l), m_in(in), m_pitch(pitch) {
        const __m128i p = _mm_set1_epi16(static_cast<int16_t>(pitch));
        const __m128i lanes[2] = {_mm_load_si128(reinterpret_cast<const __m128i*>(l.x)),
                                  _mm_load_si128(reinterpret_cast<const __m128i*>(l.d))};
        for (int n = 0; n < 2; ++n) {
            // Signed lanes times the unsigned pitch, as 32-bit values in the word
            // layout's lane order.
            const __m128i lo = _mm_mullo_epi16(lanes[n], p);
            const __m128i hi = _mm_sub_epi16(_mm_mulhi_epu16(lanes[n], p), _mm_and_si128(_mm_srai_epi16(lanes[n], 15), p));
            m_vectors[n][0] = _mm_shuffle_epi32(_mm_unpacklo_epi16(lo, hi), 0xB1);
            m_vectors[n][1] = _mm_shuffle_epi32(_mm_unpackhi_epi16(lo, hi), 0xB1);
            const int16_t* v = n == 0 ? l.x : l.d;
            m_low[n] = static_cast<int64_t>(lowest_lane(lanes[n])) * pitch + std::min<int64_t>(0, l.c6_0);
            m_high[n] = static_cast<int64_t>(highest_lane(lanes[n])) * pitch + std::max<int64_t>(0, l.c6_0);
            m_first_lane[n] = static_cast<int64_t>(v[0]) * pitch;
            m_last_lane[n] = static_cast<int64_t>(v[7]) * pitch;
        }
        m_base = _mm_set1_epi16(static_cast<int16_t>(in - 8));
        m_fraction_offset = _mm_set1_epi16(l.c6_0);
        m_sample_bytes = _mm_set1_epi16(l.c6_2);
        m_row_bytes = _mm_set1_epi16(l.c6_4);
    }

    // Places groups 0 .. count-1 from the starting fraction f0; returns lane 0 of
    // the group after the last.
    Lane place_all(int64_t f0, uint32_t count, Group* groups, Extents& extents) const {
        // Without a fraction offset lane 7 of a group is exactly where the next one
        // starts, so while nothing leaves 32 bits each group is the one before
        // moved by D(7)·pitch: a check of the first and last groups covers all.
        const int64_t p1 = f0 + m_last_lane[0];
        const int64_t p_last = p1 + static_cast<int64_t>(count - 1) * m_last_lane[1];
        if (m_lanes.c6_0 == 0 && fits(f0, 0) && (count == 1 || (fits(p1, 1) && fits(p_last - m_last_lane[1], 1)))) {
            place(at(f0, 0), groups[0], extents);
            // The positions as 16-bit integer and fraction halves, moved by the
            // step's halves with the fraction's carry.
            const Acc first = at(p1, 1);
            __m128i integer = integer_part(first), frac = low_part(first);
            const uint32_t step = static_cast<uint32_t>(m_last_lane[1]);
            const __m128i step_high = _mm_set1_epi16(static_cast<int16_t>(step >> 16));
            const __m128i step_low = _mm_set1_epi16(static_cast<int16_t>(step));
            const __m128i bias = _mm_set1_epi16(INT16_MIN);
            const __m128i biased_step_low = _mm_xor_si128(step_low, bias);
            for (uint32_t n = 1; n < count; ++n) {
                place(integer, frac, groups[n], extents);
                frac = _mm_add_epi16(frac, step_low);
                const __m128i carry = _mm_cmplt_epi16(_mm_xor_si128(frac, bias), biased_step_low);
                integer = _mm_sub_epi16(_mm_add_epi16(integer, step_high), carry);
            }
            return place_lane(m_lanes, 0, p_last + m_first_lane[1], m_in);
        }
        int64_t p = f0;
        for (uint32_t n = 0; n < count; ++n) {
            const int kind = n == 0 ? 0 : 1;
            if (fits(p, kind)) {
                place(at(p, kind), groups[n], extents);
            } else {
                int64_t acc[8];
                for (int k = 0; k < 8; ++k) acc[k] = p + (kind == 0 ? m_lanes.x[k] : m_lanes.d[k]) * m_pitch;
                groups[n] = in_word_order(asp::place(m_lanes, acc, m_in));
                extents.add(groups[n]);
            }
            const int64_t a7 = p + m_last_lane[kind];
            p = static_cast<int64_t>(sat16(a7 >> 16)) * 65536 + clamp_low16(a7 + m_lanes.c6_0);
        }
        return place_lane(m_lanes, 0, p + m_first_lane[1], m_in);
    }

private:
    struct Acc {
        __m128i a0, a1;  // lanes 1, 0, 3, 2 and 5, 4, 7, 6
    };

    bool fits(int64_t p, int kind) const { return p + m_low[kind] >= INT32_MIN && p + m_high[kind] <= INT32_MAX; }
    Acc at(int64_t p, int kind) const {
        const __m128i v = _mm_set1_epi32(static_cast<int32_t>(p));
        return {_mm_add_epi32(v, m_vectors[kind][0]), _mm_add_epi32(v, m_vectors[kind][1])};
    }

    // The high and the low halves of eight 32-bit positions.
    static __m128i integer_part(const Acc& acc) {
        return _mm_packs_epi32(_mm_srai_epi32(acc.a0, 16), _mm_srai_epi32(acc.a1, 16));
    }
    static __m128i low_part(const Acc& acc) {
        return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(acc.a0, 16), 16), _mm_srai_epi32(_mm_slli_epi32(acc.a1, 16), 16));
    }

    void place(const Acc& acc, Group& g, Extents& extents) const { place(integer_part(acc), low_part(acc), g, extents); }
    void place(__m128i integer, __m128i low, Group& g, Extents& extents) const {
        const __m128i frac = _mm_add_epi16(low, m_fraction_offset);
        const __m128i window = _mm_add_epi16(m_base, _mm_mullo_epi16(integer, m_sample_bytes));
        const __m128i taps =
            _mm_add_epi16(_mm_set1_epi16(filter_table), _mm_mullo_epi16(_mm_srli_epi16(frac, 10), m_row_bytes));
        _mm_store_si128(reinterpret_cast<__m128i*>(g.window), window);
        _mm_store_si128(reinterpret_cast<__m128i*>(g.taps), taps);
        extents.add(window, taps);
    }

    const Lanes& m_lanes;
    uint32_t m_in;
    int64_t m_pitch;
    __m128i m_vectors[2][2];  // X(k)·pitch, then D(k)·pitch, in 32 bits
    int64_t m_low[2], m_high[2];
    int64_t m_first_lane[2], m_last_lane[2];
    __m128i m_base, m_fraction_offset, m_sample_bytes, m_row_bytes;
};

// Places groups 0 .. count-1 into `groups`; returns lane 0 of the group after
// the last, where the next piece starts.
Lane place_all(const Lanes& l, uint32_t f0, uint32_t pitch, uint32_t in, uint32_t count, Group* groups,
               Extents& extents) {
    if (l.unit_c5) return UnitPlacer(l, pitch, in).place_all(f0, count, groups, extents);
    int64_t acc[8];
    for (int k = 0; k < 8; ++k) acc[k] = static_cast<int64_t>(l.c5[k]) * f0 + static_cast<int64_t>(l.x[k]) * pitch;
    for (uint32_t n = 0; n < count; ++n) {
        const Position g = place(l, acc, in);
        groups[n] = in_word_order(g);
        extents.add(groups[n]);
        advance(l, g, pitch, acc);
    }
    return place_lane(l, 0, acc[0], in);
}

// DMEM's 16-bit values at the even addresses of one range, copied in plain order
// once per command so a group's windows and taps load whole. Only used while
// nothing the command writes falls inside the range.
class LinearRun {
public:
    bool fill(const Dmem& m, uint32_t first, uint32_t bytes) {
        m_kept = false;
        if ((first & 3) != 0 || bytes == 0 || first + bytes > dmem_bytes) return false;
        m_first = first;
        m_bytes = std::min((bytes + 15) & ~15u, dmem_bytes - first);
        const __m128i lowest = _mm_set1_epi16(INT16_MIN);
        __m128i seen = _mm_setzero_si128();
        // Whole words from `first` up to the end of the range, which lies inside DMEM.
        const uint8_t* from = m.raw() + first;
        const uint8_t* const end = from + (m_bytes & ~15u);
        int16_t* to = m_values + first / 2;
        for (; from != end; from += 16, to += 8) {
            const __m128i v = Dmem::swap_pairs(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
            seen = _mm_or_si128(seen, _mm_cmpeq_epi16(v, lowest));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
        }
        m_has_lowest = _mm_movemask_epi8(seen) != 0;
        for (uint32_t i = m_bytes & ~15u; i < m_bytes; i += 2) {
            m_values[(first + i) / 2] = m.s16(first + i);
            m_has_lowest = m_has_lowest || m.s16(first + i) == INT16_MIN;
        }
        return true;
    }
    // Four values from `address`, an even address within the range, in the low
    // half; with `next`, those from there in the high half.
    __m128i four(uint32_t address) const { return _mm_loadl_epi64(at(address)); }
    __m128i eight(uint32_t address, uint32_t next) const {
        return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(four(address)), reinterpret_cast<const double*>(at(next))));
    }
    bool overlaps(uint32_t first, uint32_t bytes) const { return first < m_first + m_bytes && m_first < first + bytes; }
    // Whether -32768 is among the values (as a tap it needs the exact product).
    bool has_lowest() const { return m_has_lowest; }

    // fill, kept from the command before when the same range still holds the
    // same words: the filter table rarely changes between commands.
    bool refill(const Dmem& m, uint32_t first, uint32_t bytes) {
        if (first == m_first && ((bytes + 15) & ~15u) == m_bytes && (first & 3) == 0 && first + m_bytes <= dmem_bytes &&
            (m_bytes & 15) == 0 && m_kept) {
            __m128i same = _mm_set1_epi8(-1);
            for (uint32_t i = 0; i < m_bytes; i += 16) {
                const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.raw() + first + i));
                same = _mm_and_si128(same, _mm_cmpeq_epi8(now, _mm_load_si128(reinterpret_cast<const __m128i*>(m_words + i))));
            }
            if (_mm_movemask_epi8(same) == 0xFFFF) return true;
        }
        if (!fill(m, first, bytes)) return false;
        m_kept = (m_bytes & 15) == 0;
        if (m_kept) std::memcpy(m_words, m.raw() + first, m_bytes);
        return true;
    }

private:
    const __m128i* at(uint32_t address) const {
        return reinterpret_cast<const __m128i*>(reinterpret_cast<const uint8_t*>(m_values) + address);
    }

    uint32_t m_first = 0;
    uint32_t m_bytes = 0;
    bool m_has_lowest = false;
    // Indexed by DMEM address / 2 for one subtraction less per window.
    alignas(16) int16_t m_values[dmem_bytes / 2];
    // What refill keeps: the range's words as DMEM held them.
    bool m_kept = false;
    alignas(16) uint8_t m_words[dmem_bytes];
};

// Eight per-lane sums sat(sat(p0 + p1) + sat(p2 + p3)) of rounded products, from
// the samples s and taps t of lanes 2m and 2m+1 side by side in s[m] and t[m]:
// each pair sum is taken whole by a multiply-add by 1 and saturated by the pack.
// Narrow: no tap is -32768.
template <bool Narrow>
[[gnu::always_inline]] inline __m128i tap_sums(const __m128i s[4], const __m128i t[4]) {
    const __m128i ones = _mm_set1_epi16(1);
    __m128i pairs[4];
#pragma GCC unroll 4
    for (int m = 0; m < 4; ++m)
        pairs[m] = _mm_madd_epi16(Narrow ? rounded_products_narrow(s[m], t[m]) : rounded_products(s[m], t[m]), ones);
    const __m128i low = _mm_madd_epi16(_mm_packs_epi32(pairs[0], pairs[1]), ones);
    const __m128i high = _mm_madd_epi16(_mm_packs_epi32(pairs[2], pairs[3]), ones);
    return _mm_packs_epi32(low, high);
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

template <bool Narrow>
__m128i filter_linear(const Group& g, const LinearRun& window, const LinearRun& taps) {
    __m128i s[4], t[4];
#pragma GCC unroll 4
    for (int m = 0; m < 4; ++m) {
        s[m] = window.eight(g.window[2 * m], g.window[2 * m + 1]);
        t[m] = taps.eight(g.taps[2 * m], g.taps[2 * m + 1]);
    }
    return tap_sums<Narrow>(s, t);
}

// Reads DMEM as it stands, for windows or taps that wrap, sit at odd addresses
// or may be overwritten by the command's own outputs.
__m128i filter_exact(const Dmem& m, const Group& g) {
    alignas(16) int16_t sv[8][4], tv[8][4];
    for (int k = 0; k < 8; ++k) {
        for (int j = 0; j < 4; ++j) {
            sv[k][j] = m.s16(g.window[k] + 2 * j);
            tv[k][j] = m.s16(g.taps[k] + 2 * j);
        }
    }
    __m128i s[4], t[4];
    for (int n = 0; n < 4; ++n) {
        s[n] = _mm_load_si128(reinterpret_cast<const __m128i*>(sv[2 * n]));
        t[n] = _mm_load_si128(reinterpret_cast<const __m128i*>(tv[2 * n]));
    }
    return tap_sums<false>(s, t);
}

// Whether no group's outputs land on what a later group reads, of one kind
// (windows or taps): each output block is written after its own group read and
// before the later groups read, so only those reads could see it. For outputs
// that start on a word and do not wrap; true when the later groups' reads find in
// a copy taken before the command what DMEM holds when they read.
bool later_reads_clear(const Group* placed, uint32_t groups, uint32_t out_first, bool windows) {
    int later_low = INT_MAX, later_high = INT_MIN;  // [low, high) read by the groups after n
    for (uint32_t n = groups; n-- > 0;) {
        const int written = static_cast<int>(out_first + 16 * n);
        if (written < later_high && later_low < written + 16) return false;
        const __m128i at = _mm_load_si128(reinterpret_cast<const __m128i*>(windows ? placed[n].window : placed[n].taps));
        later_low = std::min(later_low, lowest_lane(at));
        later_high = std::max(later_high, highest_lane(at) + 8);
    }
    return true;
}

enum class Reads { exact, linear, linear_narrow };

template <Reads R>
void filter_all(Dmem& d, const Lanes& lanes, const Group* placed, uint32_t groups, uint32_t out,
                const LinearRun& window_run, const LinearRun& tap_run) {
    const bool whole_words = Dmem::whole_words(out, 16 * groups);
    for (uint32_t n = 0; n < groups; ++n) {
        const Group& g = placed[n];
        if (R == Reads::exact || n + 1 == groups) {
            d.store_raw(window_addresses, _mm_load_si128(reinterpret_cast<const __m128i*>(g.window)));
            d.store_raw(tap_addresses, _mm_load_si128(reinterpret_cast<const __m128i*>(g.taps)));
        }
        __m128i y = R == Reads::exact    ? filter_exact(d, g)
                    : R == Reads::linear ? filter_linear<false>(g, window_run, tap_run)
                                         : filter_linear<true>(g, window_run, tap_run);
        if (!lanes.plain_gather) y = gather(lanes, y);
        if (whole_words) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d.raw() + Dmem::offset(out) + 16 * n), y);
        } else {
            d.store_raw(out + 16 * n, y);
        }
    }
}

}  // namespace

void resample(Task& t, uint32_t w0, uint32_t w1) {
    Dmem& d = t.dmem;
    const uint32_t flags = flags_of(w0);
    const uint32_t pitch = low16(w0);
    const uint32_t in_param = d.u16(param::in);
    const uint32_t out = d.u16(param::out);
    // The count is read with the buffers, before the copies below can land on it.
    const int32_t count = d.u16(param::count);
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
    if (flags & flag_loop) {
        d.copy(carry_block, in - 16, 16);
        in = (in - d.u16(carry_length)) & 0xFFFF;
    }
    d.copy(history, in - 8, 8);

    // All positions first: the groups' windows and taps tell which DMEM the
    // filter reads, so it can be read whole while nothing written in the loop
    // (outputs, window and tap addresses) lands in it.
    const Lanes lanes(d);
    const uint32_t groups = count <= 16 ? 1 : (static_cast<uint32_t>(count) + 15) / 16;
    static Group placed[max_groups];
    Extents extents;
    const Lane next = place_all(lanes, d.u16(fraction), pitch, in, groups, placed, extents);

    static LinearRun window_run, tap_run;
    const int w_low = extents.low(0), w_high = extents.high(0), t_low = extents.low(1), t_high = extents.high(1);
    const int last = static_cast<int>(dmem_bytes) - 8;
    // Taps within the usual table are read as the whole table, the same range
    // every command, so its copy can be kept.
    const uint32_t table_end = filter_table + 64 * 8;
    const bool in_table = t_low >= static_cast<int>(filter_table) && t_high + 8 <= static_cast<int>(table_end);
    bool linear = extents.even() && w_low >= 0 && t_low >= 0 && w_high <= last && t_high <= last &&
                  window_run.fill(d, w_low & ~3u, w_high + 8 - (w_low & ~3u)) &&
                  (in_table ? tap_run.refill(d, filter_table, table_end - filter_table)
                            : tap_run.fill(d, t_low & ~3u, t_high + 8 - (t_low & ~3u)));
    const uint32_t out_first = out & dmem_mask;
    const uint32_t out_bytes = 16 * groups;
    // Outputs over the range a run copied are harmless when they land only on what
    // earlier groups read: the game resamples into the buffer just below its input,
    // and the last block written meets the first samples read.
    const bool plain_outputs = (out_first & 3) == 0 && out_first + out_bytes <= dmem_bytes;
    for (const LinearRun* run : {&window_run, &tap_run}) {
        if (!linear) break;
        linear = !run->overlaps(window_addresses, 32) &&
                 (out_first + out_bytes <= dmem_bytes || !run->overlaps(0, out_first + out_bytes - dmem_bytes)) &&
                 (!run->overlaps(out_first, out_bytes) ||
                  (plain_outputs && later_reads_clear(placed, groups, out_first, run == &window_run)));
    }
    if (!linear) {
        filter_all<Reads::exact>(d, lanes, placed, groups, out, window_run, tap_run);
    } else if (tap_run.has_lowest()) {
        filter_all<Reads::linear>(d, lanes, placed, groups, out, window_run, tap_run);
    } else {
        filter_all<Reads::linear_narrow>(d, lanes, placed, groups, out, window_run, tap_run);
    }

    // Lane 0 of the group after the last is where the next piece starts.
    d.set_16(fraction, next.frac);
    d.copy(next.window, history, 8);
    const uint32_t e = (next.window + 8 - in_param) & 15;
    d.set_16(carry_length, e == 0 ? 0 : 16 - e);
    d.copy(next.window + 8 - e, carry_block, 16);
    dma_write(t, state_scratch, d.u32(state_address), state_bytes);
}

}  // namespace fh::asp
