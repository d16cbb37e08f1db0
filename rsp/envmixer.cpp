#include <algorithm>

#include "rsp/asp.h"

namespace fh::asp {

namespace {

constexpr uint32_t state_bytes = 80;
constexpr uint32_t saved_params = state_scratch + 64;

// Every lane of a block does the same work, so the whole command keeps its
// vectors in the word layout's lane order (element k in lane k xor 1): buffers,
// envelopes and the data-segment vectors are loaded and stored without swaps.

// One side's envelope: the volume Eh used for mixing and the fraction El below
// it, per lane of a block; the rate R = Rh·65536 + Rl and the target.
struct Side {
    __m128i high;
    __m128i low;
    __m128i rate_low_lanes;  // Rl in every lane
    __m128i whole;           // every bit set when Rh = 1, else 0: E itself joins the product
    // The clamp as one signed minimum: a rising envelope (Rh > 0) stops at its
    // target from below, compared unsigned (both sides xor 0x8000); a falling
    // one from above, signed (both sides complemented, so the maximum becomes a
    // minimum).
    __m128i clamp_flip;
    __m128i flipped_target;
    __m128i rate;           // R in every 32-bit lane
    __m128i rate_negative;  // every bit set when R < 0
    int16_t rate_high;
    uint16_t rate_low;
    bool by_vector;  // Rh is 0 or 1
};

// Eh·Rl + ((El·Rl) >> 16) as a 32-bit value in halves (q_high, q_low); it always
// fits, since |Eh·Rl| < 2^31 - 2^16.
[[gnu::always_inline]] inline void low_rate_part(__m128i high, __m128i low, __m128i rl, __m128i& q_high,
                                                 __m128i& q_low) {
    const __m128i bias = _mm_set1_epi16(INT16_MIN);
    const __m128i lo = _mm_mullo_epi16(high, rl);
    // Eh signed times Rl unsigned: the unsigned product's high half less Rl where Eh < 0.
    const __m128i hi = _mm_sub_epi16(_mm_mulhi_epu16(high, rl), _mm_and_si128(_mm_srai_epi16(high, 15), rl));
    const __m128i carry_in = _mm_mulhi_epu16(low, rl);
    q_low = _mm_add_epi16(lo, carry_in);
    const __m128i carry = _mm_cmplt_epi16(_mm_xor_si128(q_low, bias), _mm_xor_si128(carry_in, bias));
    q_high = _mm_sub_epi16(hi, carry);
}

// The exact step for any rate: the whole 32-bit envelope E times the whole rate
// R as a 64-bit product P, and (E·R) >> 16 held to 32 bits, that is Eh =
// sat16(P >> 32) and El = bits 16-31 of P, 0xFFFF above the 32-bit range and 0
// below it. Four lanes at a time: the unsigned products of the 32-bit halves,
// made signed in their high words (less R where E < 0, less E where R < 0), the
// high words exact since |P| < 2^62.
[[gnu::always_inline]] inline void step_any_rate(const Side& s, __m128i& high, __m128i& low) {
    const __m128i low_words = _mm_set_epi32(0, -1, 0, -1);
    const __m128i lanes[2] = {_mm_unpacklo_epi16(low, high), _mm_unpackhi_epi16(low, high)};
    __m128i top[2], held[2];
    for (int h = 0; h < 2; ++h) {
        const __m128i e = lanes[h];
        const __m128i even = _mm_mul_epu32(e, s.rate);                      // lanes 0 and 2
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(e, 32), s.rate);  // lanes 1 and 3
        __m128i p_high = _mm_or_si128(_mm_srli_epi64(even, 32), _mm_andnot_si128(low_words, odd));
        p_high = _mm_sub_epi32(p_high, _mm_and_si128(_mm_srai_epi32(e, 31), s.rate));
        p_high = _mm_sub_epi32(p_high, _mm_and_si128(e, s.rate_negative));
        const __m128i p_low = _mm_or_si128(_mm_and_si128(even, low_words), _mm_slli_epi64(odd, 32));
        const __m128i over = _mm_cmpgt_epi32(p_high, _mm_set1_epi32(INT16_MAX));
        const __m128i under = _mm_cmplt_epi32(p_high, _mm_set1_epi32(INT16_MIN));
        // Bits 16-31 of P, sign-extended so that the pack below keeps them.
        const __m128i middle = _mm_srai_epi32(p_low, 16);
        top[h] = p_high;
        held[h] = _mm_or_si128(_mm_andnot_si128(_mm_or_si128(over, under), middle), over);
    }
    high = _mm_packs_epi32(top[0], top[1]);
    low = _mm_packs_epi32(held[0], held[1]);
}

void clamp(const Side& s, __m128i& high) {
    high = _mm_xor_si128(_mm_min_epi16(_mm_xor_si128(high, s.clamp_flip), s.flipped_target), s.clamp_flip);
}

// One multiplication by the rate,
//   ((El·Rl) >> 16) + Eh·Rl + El·Rh + Eh·Rh·65536 = (E·R) >> 16,
// followed by the clamp. For Rh = 0 or 1 that is Rh·E plus the low-rate part,
// held to 32 bits (0x7FFFFFFF above, 0x80000000 below); other rates take the
// lane-by-lane step. Only Eh is clamped.
template <bool ByVector>
[[gnu::always_inline]] inline void step(const Side& s, __m128i& high, __m128i& low) {
    if (ByVector) {
        __m128i q_high, q_low;
        low_rate_part(high, low, s.rate_low_lanes, q_high, q_low);
        const __m128i bias = _mm_set1_epi16(INT16_MIN);
        const __m128i e_high = _mm_and_si128(high, s.whole), e_low = _mm_and_si128(low, s.whole);
        const __m128i sum_low = _mm_add_epi16(e_low, q_low);
        const __m128i carry = _mm_cmplt_epi16(_mm_xor_si128(sum_low, bias), _mm_xor_si128(e_low, bias));
        const __m128i sum_high = _mm_sub_epi16(_mm_add_epi16(e_high, q_high), carry);
        // Only two high halves of one sign can leave 16 bits; the result then
        // shows the other sign. That takes a volume near full scale, so it is
        // checked for before it is mended.
        const __m128i over =
            _mm_srai_epi16(_mm_andnot_si128(_mm_xor_si128(e_high, q_high), _mm_xor_si128(sum_high, e_high)), 15);
        if (_mm_movemask_epi8(over) != 0) {
            const __m128i sign = _mm_srai_epi16(e_high, 15);
            const __m128i held_high = _mm_xor_si128(sign, _mm_set1_epi16(0x7FFF));
            const __m128i held_low = _mm_xor_si128(sign, _mm_set1_epi16(-1));
            high = _mm_or_si128(_mm_andnot_si128(over, sum_high), _mm_and_si128(over, held_high));
            low = _mm_or_si128(_mm_andnot_si128(over, sum_low), _mm_and_si128(over, held_low));
        } else {
            high = sum_high;
            low = sum_low;
        }
    } else if (s.by_vector) {
        step<true>(s, high, low);
        return;
    } else {
        step_any_rate(s, high, low);
    }
    clamp(s, high);
}

// The envelope's starting lanes from the volume v and the rate R: the products of
// C5 and C11 spread v towards v·R across the block.
void start(Side& s, const Dmem& d, int16_t v) {
    alignas(16) int16_t c5[8], high[8];
    alignas(16) uint16_t c11[8], low[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(c5), d.load_raw(c5_vector));
    _mm_store_si128(reinterpret_cast<__m128i*>(c11), d.load_raw(c11_vector));
    const int32_t rate = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(s.rate_high)) << 16) | s.rate_low);
    const int64_t q = static_cast<int64_t>(v) * rate;
    const int16_t dh = sat16(static_cast<int32_t>(sat16(q >> 16)) - v);
    const uint16_t dl = clamp_low16(q);
    for (int k = 0; k < 8; ++k) {
        const int64_t acc = ((static_cast<int64_t>(dl) * c11[k]) >> 16) + static_cast<int64_t>(dh) * c11[k] +
                            static_cast<int64_t>(c5[k]) * v * 65536;
        high[k] = sat16(acc >> 16);
        low[k] = clamp_low16(acc);
    }
    s.high = _mm_load_si128(reinterpret_cast<const __m128i*>(high));
    s.low = _mm_load_si128(reinterpret_cast<const __m128i*>(low));
}

void set_rate(Side& s, int16_t target, int16_t rate_high, int16_t rate_low) {
    s.rate_high = rate_high;
    s.rate_low = static_cast<uint16_t>(rate_low);
    s.by_vector = rate_high == 0 || rate_high == 1;
    s.rate_low_lanes = _mm_set1_epi16(rate_low);
    const int32_t rate = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(rate_high)) << 16) |
                                              static_cast<uint16_t>(rate_low));
    s.rate = _mm_set1_epi32(rate);
    s.rate_negative = _mm_set1_epi32(rate < 0 ? -1 : 0);
    s.whole = _mm_set1_epi16(rate_high == 1 ? -1 : 0);
    s.clamp_flip = _mm_set1_epi16(rate_high > 0 ? INT16_MIN : -1);
    s.flipped_target = _mm_xor_si128(_mm_set1_epi16(target), s.clamp_flip);
}

// Block access when every buffer of the command lies in whole words without
// wrapping: plain vector loads and stores.
struct WordAccess {
    uint8_t* bytes;
    __m128i load(uint32_t a) const { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + a)); }
    void store(uint32_t a, __m128i v) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + a), v); }
};
// Any other buffer: each block wraps and splits as DMEM does.
struct WrappingAccess {
    Dmem* d;
    __m128i load(uint32_t a) const { return d->load_raw(a); }
    void store(uint32_t a, __m128i v) const { d->store_raw(a, v); }
};

// The four outputs of a block: dry left, dry right, wet left, wet right.
struct Buffers {
    uint32_t in;
    uint32_t out[4];
    uint32_t wet_step;  // 16 with aux, else 0: the discard area does not advance
    bool aux;
};

// The command works in chunks of blocks: first both envelopes through the chunk,
// leaving each block's weights, then the mixing of the chunk.
constexpr uint32_t chunk_blocks = 32;

// K and an output's gain (the rounded product of the side's volume and the dry
// or wet gain) interleaved for the multiply-add, lanes 0-3 then 4-7, for the
// four outputs of a block. Blocks whose volumes did not change share them.
struct BlockWeights {
    __m128i pair[4][2];
};

// Both sides through `blocks` blocks: each block's weights into `weights` (at
// most one entry per block) and a pointer to them into `per_block`. Narrow:
// neither gain is -32768, so the 16-bit rounded product is exact. ByVector:
// both sides step by vector.
template <bool Narrow, bool ByVector>
void run_envelopes(Side env[2], bool step_first, uint32_t blocks, __m128i k, __m128i dry_gain, __m128i wet_gain,
                   BlockWeights* weights, const BlockWeights** per_block) {
    __m128i high[2] = {env[0].high, env[1].high}, low[2] = {env[0].low, env[1].low};
    __m128i weighted[2] = {high[0], high[1]};  // the volumes the current entry was made from
    // A step is a function of the envelope alone (the rate and target hold for the
    // command), so an envelope a step left as it was stays so: at its target, or
    // at a rate that no longer moves it. Its steps stop there.
    bool settled[2] = {false, false};
    BlockWeights* current = weights;
    for (uint32_t n = 0; n < blocks; ++n) {
        if (n > 0 || step_first) {
            for (int s = 0; s < 2; ++s) {
                if (settled[s]) continue;
                const __m128i was_high = high[s], was_low = low[s];
                step<ByVector>(env[s], high[s], low[s]);
                settled[s] = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(high[s], was_high),
                                                             _mm_cmpeq_epi16(low[s], was_low))) == 0xFFFF;
            }
        }
        // A volume at its target stays there block after block, and so do its weights.
        const bool moved[2] = {_mm_movemask_epi8(_mm_cmpeq_epi16(high[0], weighted[0])) != 0xFFFF,
                               _mm_movemask_epi8(_mm_cmpeq_epi16(high[1], weighted[1])) != 0xFFFF};
        if (n == 0 || moved[0] || moved[1]) {
            BlockWeights* next = n == 0 ? weights : current + 1;
            for (int s = 0; s < 2; ++s) {
                if (n > 0 && !moved[s]) {
                    next->pair[s][0] = current->pair[s][0];
                    next->pair[s][1] = current->pair[s][1];
                    next->pair[2 + s][0] = current->pair[2 + s][0];
                    next->pair[2 + s][1] = current->pair[2 + s][1];
                    continue;
                }
                const __m128i dry = Narrow ? rounded_products_narrow(high[s], dry_gain) : rounded_products(high[s], dry_gain);
                const __m128i wet = Narrow ? rounded_products_narrow(high[s], wet_gain) : rounded_products(high[s], wet_gain);
                next->pair[s][0] = _mm_unpacklo_epi16(k, dry);
                next->pair[s][1] = _mm_unpackhi_epi16(k, dry);
                next->pair[2 + s][0] = _mm_unpacklo_epi16(k, wet);
                next->pair[2 + s][1] = _mm_unpackhi_epi16(k, wet);
                weighted[s] = high[s];
            }
            current = next;
        }
        per_block[n] = current;
    }
    for (int s = 0; s < 2; ++s) {
        env[s].high = high[s];
        env[s].low = low[s];
    }
}

// Every load of a block before its first store, the stores in the order dry
// left, dry right, wet left, wet right. Without aux both wet outputs land on the
// discard area and the right one stays there. A rounded product never reaches
// -32768, so o·K + x·g stays below 2^31 whatever K is.
template <class Access>
void run_mix(const Access& a, Buffers& b, const BlockWeights* const* per_block, uint32_t blocks) {
    uint32_t in = b.in, out0 = b.out[0], out1 = b.out[1], out2 = b.out[2], out3 = b.out[3];
    const uint32_t wet_step = b.wet_step;
    for (uint32_t n = 0; n < blocks; ++n) {
        const __m128i x = a.load(in);
        const __m128i o0 = a.load(out0), o1 = a.load(out1);
        const __m128i o2 = b.aux ? a.load(out2) : _mm_setzero_si128();
        const __m128i o3 = a.load(out3);
        const BlockWeights& g = *per_block[n];
        const __m128i y0 = weighted_mix_pairs<true>(o0, x, g.pair[0][0], g.pair[0][1]);
        const __m128i y1 = weighted_mix_pairs<true>(o1, x, g.pair[1][0], g.pair[1][1]);
        const __m128i y3 = weighted_mix_pairs<true>(o3, x, g.pair[3][0], g.pair[3][1]);
        a.store(out0, y0);
        a.store(out1, y1);
        if (b.aux) a.store(out2, weighted_mix_pairs<true>(o2, x, g.pair[2][0], g.pair[2][1]));
        a.store(out3, y3);
        in += 16;
        out0 += 16;
        out1 += 16;
        out2 += wet_step;
        out3 += wet_step;
    }
    b.in = in;
    b.out[0] = out0;
    b.out[1] = out1;
    b.out[2] = out2;
    b.out[3] = out3;
}

template <bool Narrow, class Access>
void run_chunks(const Access& a, Buffers b, Side env[2], __m128i k, const __m128i gains[2], bool init, uint32_t blocks) {
    alignas(16) static BlockWeights weights[chunk_blocks];
    static const BlockWeights* per_block[chunk_blocks];
    const bool by_vector = env[0].by_vector && env[1].by_vector;
    for (uint32_t done = 0; done < blocks; done += chunk_blocks) {
        const uint32_t n = std::min(chunk_blocks, blocks - done);
        // With init the first block mixes with the starting envelope.
        const bool step_first = done > 0 || !init;
        if (by_vector) {
            run_envelopes<Narrow, true>(env, step_first, n, k, gains[0], gains[1], weights, per_block);
        } else {
            run_envelopes<Narrow, false>(env, step_first, n, k, gains[0], gains[1], weights, per_block);
        }
        run_mix(a, b, per_block, n);
    }
}

template <bool Narrow>
void mix_all(Dmem& d, const Buffers& b, Side env[2], __m128i k, const __m128i gains[2], bool init, int32_t count) {
    const uint32_t blocks = std::max<uint32_t>(init ? 2 : 1, (static_cast<uint32_t>(count) + 15) / 16);
    const uint32_t span = 16 * blocks;
    bool words = Dmem::whole_words(b.in, span);
    for (int o = 0; o < 4; ++o) words = words && Dmem::whole_words(b.out[o], o < 2 || b.aux ? span : 16);
    if (words) {
        Buffers at = b;
        at.in = Dmem::offset(b.in);
        for (int o = 0; o < 4; ++o) at.out[o] = Dmem::offset(b.out[o]);
        run_chunks<Narrow>(WordAccess{d.raw()}, at, env, k, gains, init, blocks);
    } else {
        run_chunks<Narrow>(WrappingAccess{&d}, b, env, k, gains, init, blocks);
    }
}

}  // namespace

void envelope_mix(Task& t, uint32_t w0, uint32_t w1) {
    Dmem& d = t.dmem;
    const uint32_t flags = flags_of(w0);
    const bool init = flags & flag_init;
    const uint32_t state = segmented(t, w1);

    // P: left target, left rate high/low, right target, right rate high/low, dry
    // gain, wet gain.
    alignas(16) int16_t p[8];
    Side env[2];
    if (init) {
        _mm_store_si128(reinterpret_cast<__m128i*>(p), d.load8(param::target_left));
        const int16_t volume[2] = {d.s16(param::vol_left), d.s16(param::vol_right)};
        for (int s = 0; s < 2; ++s) {
            set_rate(env[s], p[3 * s], p[3 * s + 1], p[3 * s + 2]);
            start(env[s], d, volume[s]);
            clamp(env[s], env[s].high);
        }
    } else {
        dma_read(t, state, state_scratch, state_bytes);
        _mm_store_si128(reinterpret_cast<__m128i*>(p), d.load8(saved_params));
        for (int s = 0; s < 2; ++s) {
            set_rate(env[s], p[3 * s], p[3 * s + 1], p[3 * s + 2]);
            env[s].high = d.load_raw(state_scratch + 32 * s);
            env[s].low = d.load_raw(state_scratch + 32 * s + 16);
        }
    }

    Buffers b;
    b.aux = flags & flag_aux;
    b.in = d.u16(param::in);
    b.out[0] = d.u16(param::out);
    b.out[1] = d.u16(param::dry_right);
    b.out[2] = b.aux ? d.u16(param::wet_left) : discard_area;
    b.out[3] = b.aux ? d.u16(param::wet_right) : discard_area;
    b.wet_step = b.aux ? 16 : 0;
    const int16_t k = d.s16(c0_vector + 12);
    const __m128i gains[2] = {_mm_set1_epi16(p[6]), _mm_set1_epi16(p[7])};
    const int32_t count = d.u16(param::count);
    if (p[6] != INT16_MIN && p[7] != INT16_MIN) {
        mix_all<true>(d, b, env, _mm_set1_epi16(k), gains, init, count);
    } else {
        mix_all<false>(d, b, env, _mm_set1_epi16(k), gains, init, count);
    }

    for (int s = 0; s < 2; ++s) {
        d.store_raw(state_scratch + 32 * s, env[s].high);
        d.store_raw(state_scratch + 32 * s + 16, env[s].low);
    }
    d.store8(saved_params, _mm_load_si128(reinterpret_cast<const __m128i*>(p)));
    dma_write(t, state_scratch, state, state_bytes);
}

}  // namespace fh::asp
