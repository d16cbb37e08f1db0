// Flight: the state handlers the armed kinds' tables name while they fly (the
// movement mode 1): one frame of flight control toward the route goal with the
// body banked and pitched by the motion, the choice of the next action in the
// air, the end of a flight on arrival or on a collision, and the levelling out
// once the actor no longer flies. The transform hook turns the body by the two
// tilts written here.
#include <cmath>

#include "actors/fighter_kit.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::call;
using namespace fighter_kit;
namespace ac = actor;
namespace bh = behaviour;
namespace fl = flyer;
namespace gl = goal;

constexpr uint32_t k_goal_at = 0x20, k_relation_at = k_goal_at + gl::record_size;
constexpr uint32_t k_frame = k_relation_at + relation::size + 4;
constexpr uint32_t k_hook_moved = 0x00248AD4;

float approach(uint8_t* rdram, kalvo_context* ctx, float value, float target, float step) {
    ctx->f12.fl = value;
    ctx->f14.fl = target;
    ctx->r6 = kernel::sign_extend(bits(step));
    math_approach(rdram, ctx);
    return ctx->f0.fl;
}
float clamp_high_first(float v, float lo, float hi) {
    if (v > hi) return hi;
    if (v < lo) return lo;
    return v;
}
bool flying(uint8_t* rdram, uint32_t b) { return mode(rdram, b) == fl::mode_flying; }
// The drive and relation of every flying frame, into the frame's records.
void sense(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t g, uint32_t rel) {
    drive(rdram, ctx, a, b, g, 1, 1);
    call(actor_relation_compute, rdram, ctx, {a, b, rel});
}
// An action chosen for the frame, entered so that its row starts anew.
bool enter_action(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t g) {
    const int32_t action = static_cast<int32_t>(call(actor_pick_weighted_action, rdram, ctx, {a, b, g}));
    if (action == 0) return false;
    set_state(rdram, ctx, a, b, action);
    write_u8(rdram, b + bh::entered_state, 0xFF);
    return true;
}
void draw_offset(uint8_t* rdram, kalvo_context* ctx, uint32_t b, const uint32_t bounds[6]) {
    for (uint32_t i = 0; i < 3; ++i)
        write_f32(rdram, b + bh::goal_offset + 4 * i,
                  rand_range(rdram, ctx, kf(rdram, bounds[2 * i]), kf(rdram, bounds[2 * i + 1])));
}
}  // namespace

// func_002486D8 0x002486D8  a0=actor a1=behaviour: on-enter, no route offset
void func_002486D8(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, b + bh::goal_offset + i, 0.0f);
    set_actor_flags(rdram, a, 0, ac::root_motion);
}

// func_002486FC 0x002486FC  a0=actor a1=behaviour: on-enter, the flight speed
void func_002486FC(uint8_t* rdram, kalvo_context* ctx) {
    write_f32(rdram, U32(ctx->r5) + bh::speed, kf(rdram, 0x800A8CE0));
}

// func_0024870C 0x0024870C  a0=actor a1=behaviour: turn to the target, act once facing it
void func_0024870C(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t sp = kalvo::open_frame(ctx, k_frame), g = sp + k_goal_at, rel = sp + k_relation_at;
    sense(rdram, ctx, a, b, g, rel);
    call(actor_turn_rate_for_type, rdram, ctx, {a, b});
    const float delta = read_f32(rdram, g + gl::target + gl::yaw_delta);
    turn(rdram, ctx, a, b, ctx->f0.fl, delta);
    call(actor_rate_for_type, rdram, ctx, {a});
    if (std::fabs(delta) <= ctx->f0.fl && !enter_action(rdram, ctx, a, b, g)) set_state(rdram, ctx, a, b, 11);
    kalvo::close_frame(ctx, k_frame);
}

// flyer_fly 0x00248808  a0=actor a1=behaviour a2=goal record a3=relation record
void flyer_fly(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5), g = U32(ctx->r6), rel = U32(ctx->r7);
    const float route_delta = read_f32(rdram, g + gl::route + gl::yaw_delta);
    if (flying(rdram, b)) {
        float vy = read_f32(rdram, a + ac::velocity + 4);
        const float pitch = clamp_high_first(-vy * kf(rdram, 0x800A8CE8), kf(rdram, 0x800A8CF0), kf(rdram, 0x800A8CEC));
        write_f32(rdram, b + fl::pitch, approach(rdram, ctx, read_f32(rdram, b + fl::pitch), pitch, 0.0872665f));
        const float bank =
            clamp_high_first(route_delta * kf(rdram, 0x800A8CF4), kf(rdram, 0x800A8CFC), kf(rdram, 0x800A8CF8));
        write_f32(rdram, b + fl::bank, approach(rdram, ctx, read_f32(rdram, b + fl::bank), bank, 0.174533f));
        ctx->f12.fl = vy;
        ctx->f14.fl = read_f32(rdram, g + gl::route + gl::offset + 4);
        ctx->r6 = kernel::sign_extend(bits(read_f32(rdram, rel + relation::distance) * kf(rdram, 0x800A8D00)));
        math_accelerate_clamped(rdram, ctx);
        vy = clamp_high_first(ctx->f0.fl, kf(rdram, 0x800A8D08), kf(rdram, 0x800A8D04));
        write_f32(rdram, a + ac::velocity + 4, vy);
    }
    turn(rdram, ctx, a, b, 0.20944f, route_delta);
    const uint32_t companion = read_u32(rdram, g + gl::route + gl::actor);
    if (read_s32(rdram, g + gl::route + gl::kind) == gl::companion && companion != 0 &&
        read_f32(rdram, b + fl::companion_timer) > kf(rdram, 0x800A8D0C) &&
        mode(rdram, b) != read_s8(rdram, companion + ac::behaviour + bh::movement_mode))
        write_f32(rdram, b + fl::companion_timer, rand_range(rdram, ctx, 0.0f, kf(rdram, 0x800A8D0C)));
}

// func_002489F8 0x002489F8  a0=actor a1=behaviour: on-enter, a random route offset
void func_002489F8(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = U32(ctx->r5);
    write_u32(rdram, b + bh::after_move_hook, k_hook_moved);
    static constexpr uint32_t bounds[6] = {0x800A8D10, 0x800A8D14, 0x800A8D10, 0x800A8D14, 0x800A8D10, 0x800A8D14};
    draw_offset(rdram, ctx, b, bounds);
}

// func_00248A74 0x00248A74  a0=actor a1=behaviour: levels the body out off the flight mode
void func_00248A74(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = U32(ctx->r5);
    if (flying(rdram, b)) return;
    for (uint32_t field : {fl::bank, fl::pitch}) {
        ctx->f12.fl = read_f32(rdram, b + field);
        ctx->f14.fl = kf(rdram, 0x800A8D18);
        math_approach_zero(rdram, ctx);
        write_f32(rdram, b + field, ctx->f0.fl);
    }
}

// flyer_on_moved 0x00248AD4  a0=actor a1=behaviour: a flight into something ends it
void flyer_on_moved(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    if (flying(rdram, b) && read_u32(rdram, default_query) != 0 && state(rdram, b) == 4)
        set_state(rdram, ctx, a, b, 7);
}

// func_00248B38 0x00248B38  a0=actor a1=behaviour: fly and act
void func_00248B38(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t sp = kalvo::open_frame(ctx, k_frame), g = sp + k_goal_at, rel = sp + k_relation_at;
    sense(rdram, ctx, a, b, g, rel);
    call(flyer_fly, rdram, ctx, {a, b, g, rel});
    enter_action(rdram, ctx, a, b, g);
    kalvo::close_frame(ctx, k_frame);
}

// func_00248BD4 0x00248BD4  a0=actor a1=behaviour: on-enter; the state byte reads 7
// while the row it was entered with stays in force
void func_00248BD4(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t b = U32(ctx->r5);
    write_u8(rdram, b + bh::state, 7);
    write_u32(rdram, b + bh::after_move_hook, k_hook_moved);
    static constexpr uint32_t bounds[6] = {0x800A8D1C, 0x800A8D20, 0x800A8D24, 0x800A8D28, 0x800A8D2C, 0x800A8D30};
    draw_offset(rdram, ctx, b, bounds);
}

// func_00248C50 0x00248C50  a0=actor a1=behaviour: fly until arrival or time out
void func_00248C50(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t sp = kalvo::open_frame(ctx, k_frame), g = sp + k_goal_at, rel = sp + k_relation_at;
    sense(rdram, ctx, a, b, g, rel);
    call(flyer_fly, rdram, ctx, {a, b, g, rel});
    if (read_f32(rdram, g + gl::route + gl::distance) <= kf(rdram, 0x800A8D34) ||
        read_f32(rdram, b + bh::state_time) > kf(rdram, 0x800A8D38))
        set_state(rdram, ctx, a, b, 4);
    kalvo::close_frame(ctx, k_frame);
}

}  // namespace game
