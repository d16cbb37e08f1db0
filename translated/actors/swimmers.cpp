// Swimmers: actors that move in three dimensions inside a liquid, keeping a
// cruising height between the floor and the surface, circling their route-goal
// actor, dashing at it and biting it on contact, and pulsing in size while
// agitated. Their state handlers share one steering step: vertical speed toward
// the route point, a turn toward it and a pitch that follows the climb.
#include <cmath>

#include "actors/actors.h"
#include "actors/moving_kinds.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "math/math.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"

namespace game {

namespace {
using collision::call_float;
using collision::fbits;
using collision::read_vec;
using collision::Vec3;
using collision::write_vec;
using kalvo::read_f32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::call;
using kernel::call_stacked;
namespace ac = actor;
namespace bh = behaviour;
namespace lk = level_kind;
namespace sw = swimmer;

constexpr uint32_t k_frame_time = 0x800AB698;
constexpr uint32_t k_vspeed = ac::velocity + 4;
float K(uint8_t* rdram, uint32_t at) { return read_f32(rdram, at); }

float approach(uint8_t* rdram, kalvo_context* ctx, float value, float target, float step) {
    ctx->f12.fl = value;
    ctx->f14.fl = target;
    ctx->r6 = kernel::sign_extend(fbits(step));
    math_approach(rdram, ctx);
    return ctx->f0.fl;
}
float draw(uint8_t* rdram, kalvo_context* ctx, float low, float high) {
    ctx->f12.fl = low;
    ctx->f14.fl = high;
    rand_float_range(rdram, ctx);
    return ctx->f0.fl;
}
void set_state(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, int32_t state) {
    call(actor_set_state, rdram, ctx, {a, b, static_cast<uint32_t>(state)});
}
void approach_field(uint8_t* rdram, kalvo_context* ctx, uint32_t at, float target, float step) {
    write_f32(rdram, at, approach(rdram, ctx, read_f32(rdram, at), target, step));
}
uint8_t mode_of(uint8_t* rdram, uint32_t a) {
    const uint32_t c = read_u32(rdram, a + ac::class_record);
    return c == 0 ? 0 : read_u8(rdram, c + sw::mode);
}

// The steering step: vertical speed toward the route point's height, limited to
// [low, high], and the turn toward it at the swimmer's turn rate.
void steer(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t g, uint32_t rel, float low, float high) {
    ctx->f12.fl = read_f32(rdram, a + k_vspeed);
    ctx->f14.fl = read_f32(rdram, g + goal::route + goal::offset + 4);
    ctx->r6 = kernel::sign_extend(fbits(2.0f * read_f32(rdram, rel + relation::distance)));
    math_accelerate_clamped(rdram, ctx);
    float v = ctx->f0.fl;
    if (v > high) v = high;
    else if (v < low) v = low;
    write_f32(rdram, a + k_vspeed, v);
    call(actor_turn_toward, rdram, ctx,
         {a, b, read_u32(rdram, b + sw::turn_rate), read_u32(rdram, g + goal::route + goal::yaw_delta)});
}

// Drive and relation into a frame of the caller's, then the steering step.
struct Frame {
    uint32_t size, g, rel;
};
Frame open(kalvo_context* ctx) {
    constexpr uint32_t size = 0x18 + goal::record_size + relation::size + 4;
    const uint32_t sp = kalvo::open_frame(ctx, size);
    return {size, sp + 0x18, sp + 0x18 + goal::record_size};
}
void drive(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, const Frame& f) {
    call_stacked(actor_drive_movement, rdram, ctx, {a, b, f.g, 1, 1});
    call(actor_relation_compute, rdram, ctx, {a, b, f.rel});
}

// The waits of states 4 and 11: slow down, stop climbing, and turn away (7)
// once the wait is over.
void slow_wait(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t factor, bool mark) {
    approach_field(rdram, ctx, b + bh::anim_speed_factor, K(rdram, factor), 0.2f);
    approach_field(rdram, ctx, a + k_vspeed, 0.0f, 1.024f);
    if (read_f32(rdram, b + sw::wait) <= read_f32(rdram, b + bh::state_time)) {
        if (mark) lk::change_flags(rdram, a, sw::bitten, 0);
        set_state(rdram, ctx, a, b, sw::state_turn_away);
    }
}
}  // namespace

// swimmer_body_step 0x00248D08  a0=swimmer a1=behaviour: pitch, size and the
// random route offset
void swimmer_body_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    float wanted = -read_f32(rdram, a + k_vspeed) * K(rdram, 0x800A8D40);
    const float lo = K(rdram, 0x800A8D48), hi = K(rdram, 0x800A8D44);
    if (wanted < lo) wanted = lo;
    if (wanted > hi) wanted = hi;
    approach_field(rdram, ctx, b + sw::pitch, wanted, 0.0698132f);
    if (read_u16(rdram, b + bh::health) != 0) {
        if (read_s8(rdram, b + bh::state) == sw::state_agitated) {
            const float c = call_float(cosf, rdram, ctx, read_f32(rdram, b + bh::state_time) * K(rdram, 0x800A8D4C));
            const float m = read_f32(rdram, b + sw::base_scale);
            const float s = m + (K(rdram, 0x800A8D58) + c) * K(rdram, 0x800A8D54) * (K(rdram, 0x800A8D50) * m - m);
            const float step = K(rdram, 0x800A8D60);
            approach_field(rdram, ctx, a + ac::scale, 2.0f * K(rdram, 0x800A8D5C) * s, step);
            approach_field(rdram, ctx, a + ac::scale + 4, 2.0f * K(rdram, 0x800A8D50) * s, step);
            approach_field(rdram, ctx, a + ac::scale + 8, 2.0f * K(rdram, 0x800A8D50) * s, step);
        } else {
            const float m = read_f32(rdram, b + sw::base_scale), step = K(rdram, 0x800A8D64);
            for (uint32_t i = 0; i < 3; ++i) approach_field(rdram, ctx, a + ac::scale + 4 * i, m, step);
        }
    }
    const float timer = read_f32(rdram, b + sw::offset_timer) - K(rdram, k_frame_time);
    write_f32(rdram, b + sw::offset_timer, timer);
    if (timer <= 0.0f) {
        write_f32(rdram, b + sw::offset_timer, draw(rdram, ctx, K(rdram, 0x800A8D68), K(rdram, 0x800A8D6C)));
        for (uint32_t i = 0; i < 3; ++i)
            write_f32(rdram, b + sw::route_offset + 4 * i, draw(rdram, ctx, K(rdram, 0x800A8D70), K(rdram, 0x800A8D74)));
    }
}

// swimmer_swim 0x00248F30  a0=swimmer a1=behaviour: the cruising step
void swimmer_swim(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const Frame f = open(ctx);
    drive(rdram, ctx, a, b, f);
    const int32_t kind = kalvo::read_s32(rdram, f.g + goal::route + goal::kind);
    const uint32_t other = read_u32(rdram, f.g + goal::route + goal::actor);
    const float t = read_f32(rdram, b + bh::state_time);
    float anim = 0.0f, rate = 0.0f;
    if (kind == goal::companion && other != 0 && read_s8(rdram, other + ac::behaviour + bh::state) == sw::state_turn_away) {
        anim = K(rdram, 0x800A8D78);
        rate = K(rdram, 0x800A8D7C);
    } else if (kind != 0) {
        const float k = K(rdram, 0x800A8D8C);
        anim = (call_float(cosf, rdram, ctx, t * K(rdram, 0x800A8D88)) + k) * K(rdram, 0x800A8D90) + k;
        rate = (call_float(cosf, rdram, ctx, 2.0f * t * K(rdram, 0x800A8D94)) + k) * K(rdram, 0x800A8D98) +
               K(rdram, 0x800A8D94);
    } else {
        anim = K(rdram, 0x800A8D80);
        rate = K(rdram, 0x800A8D84);
    }
    const float step = K(rdram, 0x800A8D9C);
    approach_field(rdram, ctx, b + sw::turn_rate, rate, step);
    approach_field(rdram, ctx, b + bh::anim_speed_factor, anim, step);
    call(actor_floor_height, rdram, ctx, {a, 0});
    const float lo = ctx->f0.fl;
    call(actor_surface_param, rdram, ctx, {a});
    const float hi = ctx->f0.fl;
    const float amp = K(rdram, 0x800A8DA4);
    float h = read_f32(rdram, b + sw::cruise_height) + amp * call_float(cosf, rdram, ctx, t * K(rdram, 0x800A8DA0));
    if (lo > h) h += amp;
    if (hi < h) h -= amp;
    if (h < lo) h = lo;
    else if (h > hi) h = hi;
    approach_field(rdram, ctx, b + sw::home + 4, h, 5.12f);
    steer(rdram, ctx, a, b, f.g, f.rel, K(rdram, 0x800A8DAC), K(rdram, 0x800A8DA8));
    if (t > K(rdram, 0x800A8DB0) && kind == goal::other) {
        const float distance = read_f32(rdram, f.g + goal::route + goal::distance);
        const float yaw = read_f32(rdram, f.g + goal::route + goal::yaw_delta);
        if (mode_of(rdram, a) == 5) {
            const uint32_t c = read_u32(rdram, a + ac::class_record);
            if (c != 0 && distance < read_f32(rdram, c + sw::attack_distance)) set_state(rdram, ctx, a, b, sw::state_dash);
        } else if (distance < K(rdram, 0x800A8DB4) &&
                   (yaw < 0.0f ? -yaw < K(rdram, 0x800A8DB8) : yaw < K(rdram, 0x800A8DBC))) {
            set_state(rdram, ctx, a, b, sw::state_turn_away);
        }
    }
    kalvo::close_frame(ctx, f.size);
}

// swimmer_pick_home 0x0024928C  a0=swimmer a1=behaviour: a home point around the
// route-goal actor, then the temperament's state
void swimmer_pick_home(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t r = read_u32(rdram, b + bh::route_goal);
    const uint8_t mode = mode_of(rdram, a);
    if (r != 0 && mode != 5) {
        const float radius = draw(rdram, ctx, K(rdram, 0x800A8DC0), K(rdram, 0x800A8DC4)) + K(rdram, 0x800A8DCC);
        const float angle = read_f32(rdram, r + ac::heading) + K(rdram, 0x800A8DD4) +
                            draw(rdram, ctx, K(rdram, 0x800A8DC8), K(rdram, 0x800A8DD0));
        const Vec3 p = read_vec(rdram, r + ac::position);
        write_f32(rdram, b + sw::home, p.x + radius * call_float(sinf, rdram, ctx, angle));
        const float height = K(rdram, 0x800A8DE0) * (p.y + read_f32(rdram, b + sw::home + 4)) +
                             draw(rdram, ctx, K(rdram, 0x800A8DD8), K(rdram, 0x800A8DDC));
        write_f32(rdram, b + sw::cruise_height, height);
        write_f32(rdram, b + sw::home + 8, p.z + radius * call_float(cosf, rdram, ctx, angle));
    }
    const int8_t previous = read_s8(rdram, b + bh::previous_state);
    if (mode == 4 && previous != sw::state_agitated) set_state(rdram, ctx, a, b, sw::state_agitated);
    if (mode == 3 && previous != sw::state_home) set_state(rdram, ctx, a, b, sw::state_home);
}

// swimmer_on_moved 0x002493EC  a0=swimmer a1=behaviour: back home when the move was
// stopped; a bite for the route-goal actor touched while dashing
void swimmer_on_moved(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    if (read_u32(rdram, sw::query_result) != 0) collision::copy_words(rdram, b + sw::home, b + sw::start, 3);
    const uint32_t hit = read_u32(rdram, sw::query_hit);
    if (hit == 0 || read_s8(rdram, b + bh::state) != sw::state_dash || hit != read_u32(rdram, b + bh::route_goal))
        return;
    constexpr uint32_t size = 0x18 + actor_message::size + 4;
    const uint32_t sp = kalvo::open_frame(ctx, size), msg = sp + 0x18;
    call_stacked(actor_msg_init, rdram, ctx, {msg, a, 2, fbits(25.6f), actor_message::kind_damage, 0});
    call(actor_deliver_message, rdram, ctx, {hit, hit + ac::behaviour, msg, 0});
    kalvo::close_frame(ctx, size);
    set_state(rdram, ctx, a, b, sw::state_turn_away);
}

// func_002494AC  a0=swimmer a1=behaviour: on entering a cruise, the kind's hooks
// and a fresh start
void func_002494AC(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    write_u32(rdram, b + bh::after_move_hook, 0x002493EC);
    write_f32(rdram, b + bh::state_time, draw(rdram, ctx, 0.0f, K(rdram, 0x800A8DE4)));
    write_f32(rdram, b + sw::pitch, 0.0f);
    write_f32(rdram, b + sw::turn_rate, K(rdram, 0x800A8DE8));
    write_f32(rdram, b + sw::offset_timer, 0.0f);
    write_f32(rdram, b + sw::base_scale, read_f32(rdram, a + ac::scale));
}

// func_00249520  a0=swimmer a1=behaviour: swimming to the route point; rests (4)
// near it or after a while
void func_00249520(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const float step = K(rdram, 0x800A8DEC);
    approach_field(rdram, ctx, b + sw::turn_rate, K(rdram, 0x800A8DF0), step);
    approach_field(rdram, ctx, b + bh::anim_speed_factor, K(rdram, 0x800A8DF4), step);
    const Frame f = open(ctx);
    drive(rdram, ctx, a, b, f);
    steer(rdram, ctx, a, b, f.g, f.rel, K(rdram, 0x800A8DFC), K(rdram, 0x800A8DF8));
    const float t = read_f32(rdram, b + bh::state_time);
    if (t > K(rdram, 0x800A8E00) &&
        (read_f32(rdram, f.g + goal::route + goal::flat_distance) < K(rdram, 0x800A8E04) || t > K(rdram, 0x800A8E08)))
        set_state(rdram, ctx, a, b, sw::state_rest);
    kalvo::close_frame(ctx, f.size);
}

// func_00249684  a0=swimmer a1=behaviour: a random wait
void func_00249684(uint8_t* rdram, kalvo_context* ctx) {
    write_f32(rdram, U32(ctx->r5) + sw::wait, draw(rdram, ctx, 0.0f, K(rdram, 0x800A8E0C)));
}

// func_002496B8  a0=swimmer a1=behaviour: resting, then turning away
void func_002496B8(uint8_t* rdram, kalvo_context* ctx) {
    slow_wait(rdram, ctx, U32(ctx->r4), U32(ctx->r5), 0x800A8E10, false);
}

// func_00249740  a0=swimmer a1=behaviour: the kind's flag cleared, a random wait
void func_00249740(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    lk::change_flags(rdram, a, 0, sw::bitten);
    write_f32(rdram, b + sw::wait, draw(rdram, ctx, K(rdram, 0x800A8E14), K(rdram, 0x800A8E18)));
}

// func_0024978C  a0=swimmer a1=behaviour: waiting, then the kind's flag set and
// turning away
void func_0024978C(uint8_t* rdram, kalvo_context* ctx) {
    slow_wait(rdram, ctx, U32(ctx->r4), U32(ctx->r5), 0x800A8E1C, true);
}

// func_00249824  a0=swimmer a1=behaviour: straight at the route point (no side
// offset), fast
void func_00249824(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    write_f32(rdram, b + sw::route_offset, 0.0f);
    write_f32(rdram, b + sw::route_offset + 8, 0.0f);
    approach_field(rdram, ctx, b + bh::anim_speed_factor, K(rdram, 0x800A8E20), 0.2f);
    approach_field(rdram, ctx, b + sw::turn_rate, K(rdram, 0x800A8E24), 0.5f);
    const Frame f = open(ctx);
    drive(rdram, ctx, a, b, f);
    steer(rdram, ctx, a, b, f.g, f.rel, K(rdram, 0x800A8E2C), K(rdram, 0x800A8E28));
    kalvo::close_frame(ctx, f.size);
}

// swimmer_steer_step 0x00249928  a0=swimmer a1=behaviour a2=goal record a3=relation
// record: the shared steering step with its own limits
void swimmer_steer_step(uint8_t* rdram, kalvo_context* ctx) {
    steer(rdram, ctx, U32(ctx->r4), U32(ctx->r5), U32(ctx->r6), U32(ctx->r7), K(rdram, 0x800A8E34), K(rdram, 0x800A8E30));
}

}  // namespace game
