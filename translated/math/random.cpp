// The game's two random streams: one linear congruential step per call,
// state = state * 0xA84A5B53 + 0x58348C2D (mod 2^32). The main stream feeds
// everything but rand_next_alt, which alone advances the second.
#include "math/data.h"
#include "math/math.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_f64;
using kalvo::read_u32;
using kalvo::write_u32;

constexpr uint32_t k_seed = 0xE3F635E3u;
constexpr uint32_t k_multiplier = 0xA84A5B53u;
constexpr uint32_t k_increment = 0x58348C2Du;
constexpr uint32_t k_scaled_correction = 0x800A7A78;  // double
constexpr uint32_t k_scaled_factor = 0x800A7A80;
constexpr uint32_t k_range_step = 0x800A7ACC;
constexpr uint32_t k_range_base = 0x800A7AD0;
}  // namespace

// math_nop 0x002154C4
void math_nop(uint8_t*, kalvo_context*) {}

// rand_seed 0x002154CC  sets both streams to the seed
void rand_seed(uint8_t* rdram, kalvo_context*) {
    write_u32(rdram, math_data::rand_state, k_seed);
    write_u32(rdram, math_data::rand_state_alt, k_seed);
}

// rand_next 0x002154EC  -> v0=next value of the main stream, 0 to 0x7FFFFFFF
// The output is the new state with its halves swapped and bit 31 cleared.
void rand_next(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t s = read_u32(rdram, math_data::rand_state) * k_multiplier + k_increment;
    write_u32(rdram, math_data::rand_state, s);
    kalvo::set_result_u32(ctx, ((s << 16) | (s >> 16)) & 0x7FFFFFFFu);
}

// rand_next_alt 0x00215534  -> v0=next value of the second stream, 0 to 0x7FFFFFFF
void rand_next_alt(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t s = read_u32(rdram, math_data::rand_state_alt) * k_multiplier + k_increment;
    write_u32(rdram, math_data::rand_state_alt, s);
    kalvo::set_result_u32(ctx, ((s << 16) | (s >> 16)) & 0x7FFFFFFFu);
}

// rand_float_scaled 0x0021557C  f12=scale -> f0=(r * scale) * factor, r the 15 bits below the state's top bit
void rand_float_scaled(uint8_t* rdram, kalvo_context* ctx) {
    float scale = ctx->f12.fl;
    uint32_t s = read_u32(rdram, math_data::rand_state) * k_multiplier + k_increment;
    write_u32(rdram, math_data::rand_state, s);
    uint32_t r = (s >> 16) & 0x7FFFu;
    double d = CVT_D_W(r);
    // The unsigned-conversion fix-up of the compiled code; a 15-bit sample never needs it.
    if (S32(r) < 0) d += read_f64(rdram, k_scaled_correction);
    float f = static_cast<float>(d);
    ctx->f0.fl = f * scale * read_f32(rdram, k_scaled_factor);
}

// rand_float_range 0x00215A90  f12=first bound f14=second bound -> f0=random blend of the two
// The weight t comes from (rand_next's value mod 10000); the result is
// first * t + (base - t) * second.
void rand_float_range(uint8_t* rdram, kalvo_context* ctx) {
    float first = ctx->f12.fl, second = ctx->f14.fl;
    uint32_t s = read_u32(rdram, math_data::rand_state) * k_multiplier + k_increment;
    uint32_t v = ((s << 16) | (s >> 16)) & 0x7FFFFFFFu;
    float t = CVT_S_W(v % 10000u) * read_f32(rdram, k_range_step);
    ctx->f0.fl = first * t + (read_f32(rdram, k_range_base) - t) * second;
    write_u32(rdram, math_data::rand_state, s);
}

}  // namespace game
