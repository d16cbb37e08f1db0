#include <algorithm>

#include "rsp/asp.h"

namespace fh::asp {

namespace {

constexpr uint32_t state_bytes = 80;
constexpr uint32_t saved_params = state_scratch + 64;

// Every lane of a block does the same work, so the whole command keeps its
// vectors in the word layout's lane order (element k in lane k xor 1): buffers,
// envelopes and the data-segment vectors are loaded and stored without swaps.

// How one side's envelope step is done, from the rate's high half.
enum class RateKind { below_one, below_two, other };

// One side's envelope: the volume Eh used for mixing and the fraction El below
// it, per lane of a block; the rate R = Rh·65536 + Rl and the target.
struct Side {
    __m128i high;
    __m128i low;
    int16_t rate_high;
    uint16_t rate_low;
    int16_t target;
    RateKind kind;
};

// Eh·Rl + ((El·Rl) >> 16) as a 32-bit value in halves (q_high, q_low); it always
// fits, since |Eh·Rl| < 2^31 - 2^16.
[[gnu::always_inline]] inline void low_rate_part(const Side& s, __m128i& q_high, __m128i& q_low) {
    const __m128i rl = _mm_set1_epi16(static_cast<int16_t>(s.rate_low));
    const __m128i bias = _mm_set1_epi16(INT16_MIN);
    const __m128i lo = _mm_mullo_epi16(s.high, rl);
    // Eh signed times Rl unsigned: the unsigned product's high half less Rl where Eh < 0.
    const __m128i hi = _mm_sub_epi16(_mm_mulhi_epu16(s.high, rl), _mm_and_si128(_mm_srai_epi16(s.high, 15), rl));
    const __m128i carry_in = _mm_mulhi_epu16(s.low, rl);
    q_low = _mm_add_epi16(lo, carry_in);
    const __m128i carry = _mm_cmplt_epi16(_mm_xor_si128(q_low, bias), _mm_xor_si128(carry_in, bias));
    q_high = _mm_sub_epi16(hi, carry);
}

// The exact step for any rate, one lane at a time: the whole 32-bit envelope
// times the whole rate, shifted down 16 and held to 32 bits.
[[gnu::noinline]] void step_any_rate(Side& s) {
    alignas(16) int16_t high[8];
    alignas(16) uint16_t low[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(high), s.high);
    _mm_store_si128(reinterpret_cast<__m128i*>(low), s.low);
    const int64_t rate =
        static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(s.rate_high)) << 16) | s.rate_low);
    for (int k = 0; k < 8; ++k) {
        const int64_t envelope = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(high[k])) << 16) | low[k]);
        const int64_t acc = (envelope * rate) >> 16;
        high[k] = sat16(acc >> 16);
        low[k] = clamp_low16(acc);
    }
    s.high = _mm_load_si128(reinterpret_cast<const __m128i*>(high));
    s.low = _mm_load_si128(reinterpret_cast<const __m128i*>(low));
}

// One multiplication by the rate,
//   ((El·Rl) >> 16) + Eh·Rl + El·Rh + Eh·Rh·65536 = (E·R) >> 16,
// followed by the clamp. For Rh = 0 the sum is the low-rate part alone and always
// fits; for Rh = 1 it is E plus that part, held to 32 bits (0x7FFFFFFF above,
// 0x80000000 below). A rising envelope (Rh > 0) stops at its target from below,
// compared unsigned; a falling one from above, signed. Only Eh is clamped.
[[gnu::always_inline]] inline void step(Side& s) {
    switch (s.kind) {
        case RateKind::below_one: low_rate_part(s, s.high, s.low); break;
        case RateKind::below_two: {
            __m128i q_high, q_low;
            low_rate_part(s, q_high, q_low);
            const __m128i bias = _mm_set1_epi16(INT16_MIN);
            const __m128i low = _mm_add_epi16(s.low, q_low);
            const __m128i carry = _mm_cmplt_epi16(_mm_xor_si128(low, bias), _mm_xor_si128(s.low, bias));
            const __m128i high = _mm_sub_epi16(_mm_add_epi16(s.high, q_high), carry);
            // Only two high halves of one sign can leave 16 bits; the result then
            // shows the other sign.
            const __m128i over =
                _mm_srai_epi16(_mm_andnot_si128(_mm_xor_si128(s.high, q_high), _mm_xor_si128(high, s.high)), 15);
            const __m128i sign = _mm_srai_epi16(s.high, 15);
            const __m128i held_high = _mm_xor_si128(sign, _mm_set1_epi16(0x7FFF));
            const __m128i held_low = _mm_xor_si128(sign, _mm_set1_epi16(-1));
            s.high = _mm_or_si128(_mm_andnot_si128(over, high), _mm_and_si128(over, held_high));
            s.low = _mm_or_si128(_mm_andnot_si128(over, low), _mm_and_si128(over, held_low));
            break;
        }
        case RateKind::other: step_any_rate(s); break;
    }
}

[[gnu::always_inline]] inline void clamp(Side& s) {
    const __m128i target = _mm_set1_epi16(s.target);
    if (s.rate_high > 0) {
        const __m128i bias = _mm_set1_epi16(INT16_MIN);
        s.high = _mm_xor_si128(_mm_min_epi16(_mm_xor_si128(s.high, bias), _mm_xor_si128(target, bias)), bias);
    } else {
        s.high = _mm_max_epi16(s.high, target);
    }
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
    s.target = target;
    s.rate_high = rate_high;
    s.rate_low = static_cast<uint16_t>(rate_low);
    s.kind = rate_high == 0 ? RateKind::below_one : rate_high == 1 ? RateKind::below_two : RateKind::other;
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

struct Buffers {
    uint32_t in;
    uint32_t dry[2];
    uint32_t wet[2];
    uint32_t wet_step;  // 16 with aux, else 0: the discard area does not advance
    bool aux;
};

struct Weights {
    __m128i k;
    __m128i dry_gain;
    __m128i wet_gain;
};

// Narrow: K and both gains differ from -32768, so the 16-bit shortcuts are exact.
template <bool Narrow>
struct Mixer {
    [[gnu::always_inline]] static __m128i gain(__m128i volume, __m128i g) {
        return Narrow ? rounded_products_narrow(volume, g) : rounded_products(volume, g);
    }
    [[gnu::always_inline]] static __m128i mix(__m128i o, __m128i x, __m128i k, __m128i g) {
        return Narrow ? weighted_mix_narrow(o, x, k, g) : weighted_mix(o, x, k, g);
    }

    // One block into all four outputs: every load before the first store, the
    // stores in the order dry left, dry right, wet left, wet right. Without aux
    // both wet outputs land on the discard area and the right one stays there.
    template <class Access>
    [[gnu::always_inline]] static void block(const Access& a, Buffers& b, const Side env[2], const Weights& w) {
        const __m128i x = a.load(b.in);
        const __m128i dry0 = a.load(b.dry[0]), dry1 = a.load(b.dry[1]);
        const __m128i wet0 = b.aux ? a.load(b.wet[0]) : _mm_setzero_si128();
        const __m128i wet1 = a.load(b.wet[1]);
        const __m128i out_dry0 = mix(dry0, x, w.k, gain(env[0].high, w.dry_gain));
        const __m128i out_dry1 = mix(dry1, x, w.k, gain(env[1].high, w.dry_gain));
        const __m128i out_wet1 = mix(wet1, x, w.k, gain(env[1].high, w.wet_gain));
        a.store(b.dry[0], out_dry0);
        a.store(b.dry[1], out_dry1);
        if (b.aux) a.store(b.wet[0], mix(wet0, x, w.k, gain(env[0].high, w.wet_gain)));
        a.store(b.wet[1], out_wet1);
        b.in += 16;
        b.dry[0] += 16;
        b.dry[1] += 16;
        b.wet[0] += b.wet_step;
        b.wet[1] += b.wet_step;
    }

    template <class Access>
    static void run(const Access& a, Buffers b, Side sides[2], const Weights& weights, bool init, int32_t remaining) {
        // Local copies stay in registers through the loop.
        Side env[2] = {sides[0], sides[1]};
        const Weights w = weights;
        if (init) {
            block(a, b, env, w);
            remaining -= 16;
        }
        for (;;) {
            step(env[0]);
            clamp(env[0]);
            step(env[1]);
            clamp(env[1]);
            block(a, b, env, w);
            if (remaining < 17) break;
            remaining -= 16;
        }
        sides[0] = env[0];
        sides[1] = env[1];
    }
};

template <bool Narrow>
void mix_all(Dmem& d, const Buffers& b, Side env[2], const Weights& w, bool init, int32_t count) {
    const uint32_t blocks = std::max<uint32_t>(init ? 2 : 1, (static_cast<uint32_t>(count) + 15) / 16);
    const uint32_t span = 16 * blocks;
    bool words = Dmem::whole_words(b.in, span) && Dmem::whole_words(b.dry[0], span) && Dmem::whole_words(b.dry[1], span);
    for (int s = 0; s < 2; ++s) words = words && Dmem::whole_words(b.wet[s], b.aux ? span : 16);
    if (words) {
        Buffers at = b;
        at.in = Dmem::offset(b.in);
        for (int s = 0; s < 2; ++s) {
            at.dry[s] = Dmem::offset(b.dry[s]);
            at.wet[s] = Dmem::offset(b.wet[s]);
        }
        Mixer<Narrow>::run(WordAccess{d.raw()}, at, env, w, init, count);
    } else {
        Mixer<Narrow>::run(WrappingAccess{&d}, b, env, w, init, count);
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
    int16_t p[8];
    Side env[2];
    if (init) {
        for (int i = 0; i < 8; ++i) p[i] = d.s16(param::target_left + 2 * i);
        const int16_t volume[2] = {d.s16(param::vol_left), d.s16(param::vol_right)};
        for (int s = 0; s < 2; ++s) {
            set_rate(env[s], p[3 * s], p[3 * s + 1], p[3 * s + 2]);
            start(env[s], d, volume[s]);
            clamp(env[s]);
        }
    } else {
        dma_read(t, state, state_scratch, state_bytes);
        for (int i = 0; i < 8; ++i) p[i] = d.s16(saved_params + 2 * i);
        for (int s = 0; s < 2; ++s) {
            set_rate(env[s], p[3 * s], p[3 * s + 1], p[3 * s + 2]);
            env[s].high = d.load_raw(state_scratch + 32 * s);
            env[s].low = d.load_raw(state_scratch + 32 * s + 16);
        }
    }

    Buffers b;
    b.aux = flags & flag_aux;
    b.in = d.u16(param::in);
    b.dry[0] = d.u16(param::out);
    b.dry[1] = d.u16(param::dry_right);
    b.wet[0] = b.aux ? d.u16(param::wet_left) : discard_area;
    b.wet[1] = b.aux ? d.u16(param::wet_right) : discard_area;
    b.wet_step = b.aux ? 16 : 0;
    const int16_t k = d.s16(c0_vector + 12);
    const Weights w{_mm_set1_epi16(k), _mm_set1_epi16(p[6]), _mm_set1_epi16(p[7])};
    const int32_t count = d.u16(param::count);
    if (k != INT16_MIN && p[6] != INT16_MIN && p[7] != INT16_MIN) {
        mix_all<true>(d, b, env, w, init, count);
    } else {
        mix_all<false>(d, b, env, w, init, count);
    }

    for (int s = 0; s < 2; ++s) {
        d.store_raw(state_scratch + 32 * s, env[s].high);
        d.store_raw(state_scratch + 32 * s + 16, env[s].low);
    }
    for (int i = 0; i < 8; ++i) d.set_16(saved_params + 2 * i, static_cast<uint16_t>(p[i]));
    dma_write(t, state_scratch, state, state_bytes);
}

}  // namespace fh::asp
