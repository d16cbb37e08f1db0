// Steps the behaviour families share: the easing calls, the state change, and a
// flying actor's lean, bank and climb.
#include <bit>

#include "actors/actor_record.h"
#include "actors/actors.h"
#include "kernel/calls.h"
#include "level_flow/behaviours.h"
#include "math/math.h"

namespace game::beh {

namespace {
using kalvo::read_f32;
using kalvo::write_f32;
using kernel::call;

constexpr float lean_rate = 0.0872665f;  // 5 degrees per frame-time unit
constexpr float bank_rate = 0.1745329f;  // 10 degrees
constexpr uint16_t type_no_lean = 1018;

// The lower bound is tested first, so a value below `low` gets `low` even if the bounds are
// crossed; a NaN fails both tests and passes through.
float clamp(float v, float low, float high) {
    if (v < low) return low;
    if (v > high) return high;
    return v;
}
}  // namespace

float approach(uint8_t* rdram, kalvo_context* ctx, float value, float target, float step) {
    ctx->f12.fl = value;
    ctx->f14.fl = target;
    // The third float travels as raw bits in integer register r6, because the MIPS calling
    // convention puts only the first two floats in f12 and f14.
    ctx->r6 = kernel::sign_extend(std::bit_cast<uint32_t>(step));
    math_approach(rdram, ctx);
    return ctx->f0.fl;
}

float approach_zero(uint8_t* rdram, kalvo_context* ctx, float value, float step) {
    ctx->f12.fl = value;
    ctx->f14.fl = step;
    math_approach_zero(rdram, ctx);
    return ctx->f0.fl;
}

void set_state(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, int32_t state, bool afresh) {
    // The byte has to change before the call, since actor_set_state works on the same record.
    if (afresh) kalvo::write_u8(rdram, b + behaviour::entered_state, 0xFF);
    call(actor_set_state, rdram, ctx, {a, b, static_cast<uint32_t>(state)});
}

void fly(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t steer, uint32_t relation,
         const FlightData& d) {
    const uint32_t vy_at = a + actor::velocity + 4;
    if (type_code(rdram, a) != type_no_lean) {
        const float vy = read_f32(rdram, vy_at);
        // The product is clamped after the sign is applied, so the bounds limit the signed lean:
        // with sign -1, speed 2 and scale 0.1 the wanted lean is -0.2.
        const float lean = clamp(d.lean_sign * vy * read_f32(rdram, d.lean_scale), read_f32(rdram, d.lean_low),
                                 read_f32(rdram, d.lean_high));
        write_f32(rdram, b + beh::lean, approach(rdram, ctx, read_f32(rdram, b + beh::lean), lean, lean_rate));
        const float bank = clamp(read_f32(rdram, steer + steer_yaw) * read_f32(rdram, d.bank_scale),
                                 read_f32(rdram, d.bank_low), read_f32(rdram, d.bank_high));
        write_f32(rdram, b + beh::bank, approach(rdram, ctx, read_f32(rdram, b + beh::bank), bank, bank_rate));
    }
    // The argument registers are loaded only now because both easing calls above use f12, f14 and
    // r6 too.
    ctx->f12.fl = read_f32(rdram, vy_at);
    ctx->f14.fl = read_f32(rdram, steer + steer_offset + 4);
    // The limit grows with distance: at distance 50 and scale 0.1 it is 5, at distance 0 it is 0.
    const float limit = read_f32(rdram, relation + relation_distance) * read_f32(rdram, d.climb_scale);
    ctx->r6 = kernel::sign_extend(std::bit_cast<uint32_t>(limit));
    math_accelerate_clamped(rdram, ctx);
    write_f32(rdram, vy_at, clamp(ctx->f0.fl, read_f32(rdram, d.speed_low), read_f32(rdram, d.speed_high)));
}

bool has_form(uint8_t* rdram, uint32_t b, uint8_t form) { return kalvo::read_u8(rdram, b + behaviour::mode) == form; }

uint16_t type_code(uint8_t* rdram, uint32_t a) { return kalvo::read_u16(rdram, a + actor::type_code); }

}  // namespace game::beh
