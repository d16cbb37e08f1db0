#include "rsp/asp.h"

namespace fh::asp {

namespace {

constexpr uint32_t state_bytes = 80;

// One side's envelope: the volume Eh used for mixing and the fraction El below
// it, per lane of a block.
struct Envelope {
    int16_t high[8];
    uint16_t low[8];
};

void set_lane(Envelope& e, int k, int64_t acc) {
    e.high[k] = sat16(acc >> 16);
    e.low[k] = clamp_low16(acc);
}

// The envelope's starting lanes from the volume v and the rate R: the products of
// C5 and C11 spread v towards v·R across the block.
void start_envelope(Envelope& e, int16_t v, int32_t rate, const int16_t c5[8], const uint16_t c11[8]) {
    const int64_t q = static_cast<int64_t>(v) * rate;
    const int16_t dh = sat16(static_cast<int32_t>(sat16(q >> 16)) - v);
    const uint16_t dl = clamp_low16(q);
    for (int k = 0; k < 8; ++k) {
        const int64_t acc = ((static_cast<int64_t>(dl) * c11[k]) >> 16) + static_cast<int64_t>(dh) * c11[k] +
                            static_cast<int64_t>(c5[k]) * v * 65536;
        set_lane(e, k, acc);
    }
}

// One multiplication by the 32-bit rate (high half signed, low half unsigned):
//   ((El·Rl) >> 16) + Eh·Rl + El·Rh + Eh·Rh·65536,
// which is the whole 32-bit envelope times the whole rate, shifted down 16.
void step_envelope(Envelope& e, int16_t rate_high, uint16_t rate_low) {
    const int64_t rate = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(rate_high)) << 16) | rate_low);
    for (int k = 0; k < 8; ++k) {
        const int64_t envelope = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(e.high[k])) << 16) | e.low[k]);
        set_lane(e, k, (envelope * rate) >> 16);
    }
}

// A rising envelope stops at its target from below (compared unsigned), a
// falling one from above (signed). Only the volume half is clamped.
void clamp_envelope(Envelope& e, int16_t rate_high, int16_t target) {
    for (int k = 0; k < 8; ++k) {
        if (rate_high > 0) {
            if (static_cast<uint16_t>(e.high[k]) >= static_cast<uint16_t>(target)) e.high[k] = target;
        } else if (e.high[k] < target) {
            e.high[k] = target;
        }
    }
}

__m128i lanes_of(const int16_t v[8]) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v)); }

}  // namespace

void envelope_mix(Task& t, uint32_t w0, uint32_t w1) {
    Dmem& d = t.dmem;
    const uint32_t flags = flags_of(w0);
    const bool aux = flags & flag_aux;
    const uint32_t state = segmented(t, w1);

    // P: left target, left rate high/low, right target, right rate high/low, dry
    // gain, wet gain.
    int16_t p[8];
    Envelope env[2];
    if (flags & flag_init) {
        for (int i = 0; i < 8; ++i) p[i] = d.s16(param::target_left + 2 * i);
        int16_t c5[8];
        uint16_t c11[8];
        for (int k = 0; k < 8; ++k) {
            c5[k] = d.s16(c5_vector + 2 * k);
            c11[k] = d.u16(c11_vector + 2 * k);
        }
        const int16_t volume[2] = {d.s16(param::vol_left), d.s16(param::vol_right)};
        for (int s = 0; s < 2; ++s) {
            const int32_t rate = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(p[3 * s + 1])) << 16) |
                                                      static_cast<uint16_t>(p[3 * s + 2]));
            start_envelope(env[s], volume[s], rate, c5, c11);
            clamp_envelope(env[s], p[3 * s + 1], p[3 * s]);
        }
    } else {
        dma_read(t, state, state_scratch, state_bytes);
        for (int s = 0; s < 2; ++s) {
            for (int k = 0; k < 8; ++k) {
                env[s].high[k] = d.s16(state_scratch + 32 * s + 2 * k);
                env[s].low[k] = d.u16(state_scratch + 32 * s + 16 + 2 * k);
            }
        }
        for (int i = 0; i < 8; ++i) p[i] = d.s16(state_scratch + 64 + 2 * i);
    }

    uint32_t in = d.u16(param::in);
    uint32_t dry[2] = {d.u16(param::out), d.u16(param::dry_right)};
    uint32_t wet[2] = {discard_area, discard_area};
    if (aux) {
        wet[0] = d.u16(param::wet_left);
        wet[1] = d.u16(param::wet_right);
    }
    const __m128i weight = _mm_set1_epi16(d.s16(c0_vector + 12));
    const __m128i dry_gain = _mm_set1_epi16(p[6]);
    const __m128i wet_gain = _mm_set1_epi16(p[7]);

    auto mix_block = [&] {
        const __m128i x = d.load8(in);
        __m128i mixed[2][2];
        for (int s = 0; s < 2; ++s) {
            const __m128i volume = lanes_of(env[s].high);
            mixed[s][0] = weighted_mix(d.load8(dry[s]), x, weight, rounded_products(volume, dry_gain));
            mixed[s][1] = weighted_mix(d.load8(wet[s]), x, weight, rounded_products(volume, wet_gain));
        }
        d.store8(dry[0], mixed[0][0]);
        d.store8(dry[1], mixed[1][0]);
        d.store8(wet[0], mixed[0][1]);
        d.store8(wet[1], mixed[1][1]);
        in += 16;
        dry[0] += 16;
        dry[1] += 16;
        if (aux) {
            wet[0] += 16;
            wet[1] += 16;
        }
    };

    int32_t remaining = d.u16(param::count);
    if (flags & flag_init) {
        mix_block();
        remaining -= 16;
    }
    for (;;) {
        for (int s = 0; s < 2; ++s) {
            step_envelope(env[s], p[3 * s + 1], static_cast<uint16_t>(p[3 * s + 2]));
            clamp_envelope(env[s], p[3 * s + 1], p[3 * s]);
        }
        mix_block();
        if (remaining < 17) break;
        remaining -= 16;
    }

    for (int s = 0; s < 2; ++s) {
        for (int k = 0; k < 8; ++k) {
            d.set_16(state_scratch + 32 * s + 2 * k, static_cast<uint16_t>(env[s].high[k]));
            d.set_16(state_scratch + 32 * s + 16 + 2 * k, env[s].low[k]);
        }
    }
    for (int i = 0; i < 8; ++i) d.set_16(state_scratch + 64 + 2 * i, static_cast<uint16_t>(p[i]));
    dma_write(t, state_scratch, state, state_bytes);
}

}  // namespace fh::asp
