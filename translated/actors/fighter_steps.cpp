// The fighter kind's per-frame state hooks: approach and choose an action, aim
// and count bursts, fire, walk a path, face the alert, take cover, carry and
// drop, rise to a goal's height, squash and remove the body, look out; and the
// two animation callbacks that pick from the path's masks and from the last hit.
#include <cmath>

#include "actors/ai.h"
#include "actors/fighter_kit.h"
#include "characters/characters.h"
#include "level_flow/level_flow.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::call;
using kernel::call_stacked;
using namespace fighter_kit;
namespace ac = actor;
namespace bh = behaviour;
namespace fg = fighter;
namespace gl = goal;

// Per-frame hooks that steer a fighter and choose its next state. Most open a frame on the console
// stack, let drive fill a goal record there, turn by the target's or the route's yaw difference,
// and then decide from distance, timer or play count. fighter_combat_step is the hub that picks
// actions and route states, and other steps lead back to it through engage or request state 11.
// The aim and fire steps share the connected flag, and every frame opened has to be closed on each
// way out. Two further hooks steer nothing and return an animation id.
constexpr uint32_t k_class_fighter = 1, k_class_boss = 12;
// A goal record and a relation record on the console stack, above the
// argument slots of the calls made meanwhile.
constexpr uint32_t k_goal_at = 0x20, k_relation_at = k_goal_at + gl::record_size;
// Covers the argument slots and both records. open_frame and close_frame must be given this same
// size, or the console stack pointer would not come back to where it was.
constexpr uint32_t k_frame = k_relation_at + relation::size + 4;

// The target and route parts of a goal record share one layout, so the same field offsets serve
// both.
float target_delta(uint8_t* rdram, uint32_t g) { return read_f32(rdram, g + gl::target + gl::yaw_delta); }
float route_delta(uint8_t* rdram, uint32_t g) { return read_f32(rdram, g + gl::route + gl::yaw_delta); }
float route_distance(uint8_t* rdram, uint32_t g) { return read_f32(rdram, g + gl::route + gl::distance); }
int32_t route_kind(uint8_t* rdram, uint32_t g) { return read_s32(rdram, g + gl::route + gl::kind); }
float route_offset_y(uint8_t* rdram, uint32_t g) { return read_f32(rdram, g + gl::route + gl::offset + 4); }
int16_t anim_id(uint8_t* rdram, uint32_t b) { return read_s16(rdram, b + bh::row_anim); }

// Upper limit first: a value above it takes it, else one below the lower limit
// takes that.
float clamp_high_first(float v, float lo, float hi) {
    // The order matters only if the limits cross: with lo 8 and hi 3, a value of 5 gives 3 but a
    // value of 2 gives 8.
    if (v > hi) return hi;
    if (v < lo) return lo;
    return v;
}
float approach(uint8_t* rdram, kalvo_context* ctx, float value, float target, float step) {
    // The first two floats go in f12 and f14, the third as raw bits in r6, sign-extended as a
    // 32-bit value is held in a wider register. The result has to be taken from f0 before another
    // call overwrites it.
    ctx->f12.fl = value;
    ctx->f14.fl = target;
    ctx->r6 = kernel::sign_extend(bits(step));
    math_approach(rdram, ctx);
    return ctx->f0.fl;
}
float accelerate(uint8_t* rdram, kalvo_context* ctx, float speed, float acceleration, float limit) {
    // Passes its floats as approach does, with the limit as the third one in r6.
    ctx->f12.fl = speed;
    ctx->f14.fl = acceleration;
    ctx->r6 = kernel::sign_extend(bits(limit));
    math_accelerate_clamped(rdram, ctx);
    return ctx->f0.fl;
}
void side_step(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b) {
    call(actor_random_side_step, rdram, ctx, {a, b});
}
// The signed turn toward the alert point.
float alert_delta(uint8_t* rdram, kalvo_context* ctx, uint32_t a) {
    // The point's three floats are passed as raw words after the actor, and the angle comes back
    // in f0.
    call(actor_yaw_delta_to_point, rdram, ctx,
         {a, read_u32(rdram, alert_point), read_u32(rdram, alert_point + 4), read_u32(rdram, alert_point + 8)});
    return ctx->f0.fl;
}
// The engaging hook by type and class: the pursuer's step, the fight, or state 11.
void engage(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b) {
    // The type is tested before the class, so a type 2004 actor pursues whatever its class.
    // Classes other than 1 and 12 fall through with no effect, as does an actor without a class
    // record, whose id of -1 matches neither constant.
    if (type_code(rdram, a) == 2004) {
        call(beh_pursue_step, rdram, ctx, {a, b});
        return;
    }
    const int32_t id = class_id(rdram, a);
    if (id == k_class_fighter) call(fighter_combat_step, rdram, ctx, {a, b});
    else if (id == k_class_boss) set_state(rdram, ctx, a, b, 11);
}

// The bits of a mode mask word that belong to movement mode m; none outside 0..2.
uint32_t mode_bits(int32_t m) {
    // Five bits for each mode: 0x1F shifted left by 5 is 0x3E0, and by 10 is 0x7C00. Bit 15
    // belongs to no mode.
    switch (m) {
        case 0: return 0x1F;
        case 1: return 0x3E0;
        case 2: return 0x7C00;
        default: return 0;
    }
}
uint16_t class_u16(uint8_t* rdram, uint32_t a, uint32_t field) {
    // The 0 for an actor without a class record makes every mask test on it fail.
    const uint32_t c = read_u32(rdram, a + ac::class_record);
    return c == 0 ? 0 : read_u16(rdram, c + field);
}
}  // namespace

// fighter_combat_step 0x00245510  a0=actor a1=behaviour
void fighter_combat_step(uint8_t* rdram, kalvo_context* ctx) {
    // Works in three stages: turn and set the vertical speed, try to pick an action, and only if
    // none was picked choose a state from the route.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t sp = kalvo::open_frame(ctx, k_frame), g = sp + k_goal_at, rel = sp + k_relation_at;
    set_actor_flags(rdram, a, ac::root_motion, 0);
    drive(rdram, ctx, a, b, g, 1, 1);
    call(actor_relation_compute, rdram, ctx, {a, b, rel});
    // This distance comes from the relation record, not from the route, and serves only to scale
    // the vertical limit in mode 2.
    const float full = read_f32(rdram, rel + relation::distance);
    const int32_t kind = route_kind(rdram, g);

    // Mode 2 also steers in height. Near the route point it stops turning, where a small move
    // would swing the heading widely.
    if (mode(rdram, b) == 2) {
        if (route_distance(rdram, g) > kf(rdram, 0x800A8B14))
            turn(rdram, ctx, a, b, turn_rate(rdram, a, b, 0x800A8B18, 0x800A8B1C, 0x800A8B20), route_delta(rdram, g));
        // A provisional choice: the action pick or the route stage below may request another state
        // in the same call.
        set_state(rdram, ctx, a, b, kind == gl::path ? 3 : 4);
        // The route's height offset acts as the acceleration, and the limit grows with the
        // distance, so the actor climbs or sinks faster when far away. The result is then held
        // between two fixed speeds.
        float vy = accelerate(rdram, ctx, read_f32(rdram, a + ac::velocity + 4), route_offset_y(rdram, g),
                              kf(rdram, 0x800A8B24) * full);
        vy = clamp_high_first(vy, kf(rdram, 0x800A8B2C), kf(rdram, 0x800A8B28));
        write_f32(rdram, a + ac::velocity + 4, vy);
        // The tilt follows the negated vertical speed, so rising and sinking lean opposite ways.
        // It moves toward the wanted angle by a step of 0.06981317, which is 4 degrees in radians,
        // per call.
        const float w = clamp_high_first(-vy * kf(rdram, 0x800A8B30), kf(rdram, 0x800A8B38), kf(rdram, 0x800A8B34));
        write_f32(rdram, b + fg::tilt_x, approach(rdram, ctx, read_f32(rdram, b + fg::tilt_x), w, 0.06981317f));
    } else if (read_u32(rdram, b + bh::row_flags) & fg::row_face_target) {
        turn(rdram, ctx, a, b, turn_rate(rdram, a, b, 0x800A8B54, 0x800A8B58, 0x800A8B5C), target_delta(rdram, g));
    } else {
        // The two factors below are independent and multiply together when the actor is both close
        // to the route point and in state 3.
        float rate = turn_rate(rdram, a, b, 0x800A8B3C, 0x800A8B40, 0x800A8B44);
        if (route_distance(rdram, g) < kf(rdram, 0x800A8B48)) rate = rate * kf(rdram, 0x800A8B4C);
        if (state(rdram, b) == 3) rate = rate * kf(rdram, 0x800A8B50);
        turn(rdram, ctx, a, b, rate, route_delta(rdram, g));
    }

    const float facing = kf(rdram, type_code(rdram, a) == 1009 ? 0x800A8B64 : 0x800A8B60);
    // An action needs a target actor and a facing error within the limit on either side. Type 1009
    // has a limit of its own.
    if (read_u32(rdram, g + gl::target + gl::actor) != 0 && std::fabs(target_delta(rdram, g)) <= facing) {
        const int32_t action = static_cast<int32_t>(call(actor_pick_weighted_action, rdram, ctx, {a, b, g}));
        if (action != 0) {
            // Action 18 with 12 in slot 0 is swallowed: no state is set, yet the call still ends
            // here, skipping the route stage and the side step.
            if (!(slot(rdram, b, 0) == 12 && action == 18)) set_state(rdram, ctx, a, b, action);
            return kalvo::close_frame(ctx, k_frame);
        }
    }

    // Path and cover goals share one arrival distance and other goals use another. A row that
    // faces its target gets a longer reach on top.
    float reach = kf(rdram, kind == gl::path || kind == gl::cover ? 0x800A8B68 : 0x800A8B6C);
    if (read_u32(rdram, b + bh::row_flags) & fg::row_face_target) reach = reach + kf(rdram, 0x800A8B70);
    // State 6 is left to finish its animation before the route may choose again. The side step at
    // the end still runs meanwhile.
    if (!(state(rdram, b) == 6 && !played_through(rdram, b))) {
        if (route_distance(rdram, g) <= reach) {
            if (kind == gl::path) {
                // A follower that answers no waypoint walks on as past a plain one.
                const uint32_t w = call(path_waypoint_point, rdram, ctx, {b + bh::path});
                // Bit 0 of the halfword at +0x14 marks a waypoint to stop at, which leads to state
                // 12. Without it the path moves on to the next waypoint and the state stays as it
                // is.
                if (w == 0 || (read_u16(rdram, w + 0x14) & 0x1) == 0) {
                    call(path_waypoint_advance, rdram, ctx, {b + bh::path, a});
                    return kalvo::close_frame(ctx, k_frame);
                }
                set_state(rdram, ctx, a, b, 12);
            } else {
                // On arrival a cover goal leads to state 14 and the remaining kinds to state 11.
                set_state(rdram, ctx, a, b, kind == gl::cover ? 14 : 11);
            }
        } else if (kind == gl::path) {
            set_state(rdram, ctx, a, b, 3);
        } else {
            const float y = route_delta(rdram, g);
            // Left and right turns have separate limits. A difference of -2 is compared as 2 with
            // the first, a difference of +2 with the second; beyond the limit the actor goes to
            // state 6, otherwise to state 4.
            const bool spin = y < 0.0f ? -y > kf(rdram, 0x800A8B74) : y > kf(rdram, 0x800A8B78);
            set_state(rdram, ctx, a, b, spin ? 6 : 4);
        }
    }
    side_step(rdram, ctx, a, b);
    kalvo::close_frame(ctx, k_frame);
}

// fighter_path_anim 0x002459E8  a0=actor a1=behaviour -> v0=an animation id, 0 none
// A follower that answers no waypoint picks nothing.
void fighter_path_anim(uint8_t* rdram, kalvo_context* ctx) {
    // Up to two candidates are drawn, one for each mask of the waypoint, and one of them is
    // returned. A mode outside 0 to 2 or two empty masks give 0.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t w = call(path_waypoint_point, rdram, ctx, {b + bh::path});
    if (w == 0) return kalvo::set_result_u32(ctx, 0);
    // One table for each movement mode, indexed by the mode, which is why the range test has to
    // come before the lookups.
    static constexpr uint32_t first[3] = {0x800AE570, 0x800AE5A0, 0x800AE5D0};
    static constexpr uint32_t second[3] = {0x800AE600, 0x800AE630, 0x800AE660};
    const int8_t m = mode(rdram, b);
    const uint16_t mask_a = read_u16(rdram, w + 0x16);
    // Read as signed, so a mask with its top bit set is passed on sign-extended: 0x8000 arrives as
    // 0xFFFF8000, while the first mask would arrive as 0x00008000.
    const int16_t mask_b = read_s16(rdram, w + 0x18);
    bool has_a = false, has_b = false;
    int32_t pick_a = -1, pick_b = -1;
    if (m >= 0 && m <= 2) {
        if (mask_a != 0) {
            has_a = true;
            pick_a = static_cast<int32_t>(call(actor_pick_anim_from_table, rdram, ctx, {a, b, first[m], mask_a}));
        }
        if (mask_b != 0) {
            has_b = true;
            pick_b = static_cast<int32_t>(
                call(actor_pick_anim_from_table, rdram, ctx, {a, b, second[m], static_cast<uint32_t>(mask_b)}));
        }
    }
    int32_t id = 0;
    // A random number is drawn only when both masks are set. Remainders 0 to 500 take the second
    // pick, which is 501 cases in 1000.
    if (has_a && has_b) id = call(rand_next, rdram, ctx, {}) % 1000 < 501 ? pick_b : pick_a;
    else if (has_a) id = pick_a;
    else if (has_b) id = pick_b;
    kalvo::set_result_s32(ctx, id);
}

// fighter_aim_step 0x00245BDC  a0=actor a1=behaviour
void fighter_aim_step(uint8_t* rdram, kalvo_context* ctx) {
    // Turns first, then takes one of three ways: a reaction to a connected hit, the end of a
    // counted burst, or the end of an ordinary animation.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t sp = kalvo::open_frame(ctx, k_frame), g = sp + k_goal_at;
    drive(rdram, ctx, a, b, g, 0, 1);
    const int8_t s0 = slot(rdram, b, 0);
    const int8_t st = state(rdram, b);
    // In state 15 with 11 or 12 in slot 0, the aim is held a fixed angle off the target, and the
    // difference is wrapped again after the subtraction. With 12 in any other state, or type 1018
    // in state 15, the actor does not turn here at all.
    if ((s0 == 11 || s0 == 12) && st == 15) {
        const float y = ai::wrap_angle(rdram, ctx, target_delta(rdram, g) - kf(rdram, 0x800A8B7C));
        turn(rdram, ctx, a, b, turn_rate(rdram, a, b, 0x800A8B80, 0x800A8B84, 0x800A8B88), y);
    } else if (!(s0 == 12 || (type_code(rdram, a) == 1018 && st == 15))) {
        turn(rdram, ctx, a, b, turn_rate(rdram, a, b, 0x800A8B8C, 0x800A8B90, 0x800A8B94), target_delta(rdram, g));
    }

    bool reacted = false;
    if ((read_u32(rdram, b + bh::flags) & fg::connected) && call(beh_mode_slot_enabled, rdram, ctx, {a, b}) != 0) {
        // State 20 is marked as already entered by copying the state byte after the change, and
        // the animation speed is then taken from the new row by hand. The row pointer must
        // therefore be read after set_state, and it may be 0.
        set_state(rdram, ctx, a, b, 20);
        set_behaviour_flags(rdram, b, fg::connected, 0);
        write_u8(rdram, b + bh::entered_state, read_u8(rdram, b + bh::state));
        const uint32_t row = read_u32(rdram, b + bh::state_row);
        if (row != 0) write_u32(rdram, b + bh::row_anim_speed, read_u32(rdram, row + state_row::speed));
        // Keeps the branches below from replacing state 20 in the same call.
        reacted = true;
    }
    const int16_t id = anim_id(rdram, b);
    // For these animation ids the play count is the number of bursts so far. The wanted number is
    // worked out anew on each call, so for type 2003 it is a fresh random draw every time.
    if (!reacted && id >= 4500 && id <= 4554) {
        int32_t bursts;
        if (type_code(rdram, a) == 2003) {
            bursts = TRUNC_W_S(rand_range(rdram, ctx, kf(rdram, 0x800A8B98), kf(rdram, 0x800A8B9C)));
        } else {
            const float skill = static_cast<float>(read_u8(rdram, b + bh::skill));
            bursts = TRUNC_W_S(kf(rdram, 0x800A8BA8) + kf(rdram, 0x800A8BA4) * (kf(rdram, 0x800A8BA0) * skill));
        }
        // The wanted number was cut toward zero, so 3.9 counts as 3 and the third play-through
        // ends the burst. A value of 0 or less ends it at once.
        if (bursts <= static_cast<int32_t>(read_u8(rdram, b + bh::play_count))) set_state(rdram, ctx, a, b, 11);
    } else if (!reacted && played_through(rdram, b)) {
        if (s0 == 12 && (read_u32(rdram, b + fg::special) & fg::special_8)) {
            set_state(rdram, ctx, a, b, 48);
        } else {
            const uint32_t c = read_u32(rdram, a + ac::class_record);
            // Close means that the class has the flag, the target is nearer than the class's reach
            // and slot 0 is not 2. Testing the record for 0 first protects the two reads that
            // follow.
            const bool near = c != 0 && (read_u32(rdram, c + fg::class_flags) & fg::class_no_action_15) &&
                              read_f32(rdram, g + gl::target + gl::distance) < read_f32(rdram, c + fg::class_reach_18) &&
                              s0 != 2;
            // Sets or clears the flag each time, so an old answer does not survive, and does so
            // before engage, which may act on it.
            set_behaviour_flags(rdram, b, near ? fg::close_ready : 0, near ? 0 : fg::close_ready);
            engage(rdram, ctx, a, b);
        }
    }
    side_step(rdram, ctx, a, b);
    kalvo::close_frame(ctx, k_frame);
}

// fighter_fire_step 0x00245FA4  a0=actor a1=behaviour
void fighter_fire_step(uint8_t* rdram, kalvo_context* ctx) {
    // Repeats the firing animation while step_timer lasts. The timer is the field
    // fighter_arm_step_timer fills on entry.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t sp = kalvo::open_frame(ctx, k_frame), g = sp + k_goal_at;
    drive(rdram, ctx, a, b, g, 0, 1);
    // Turns at twice the rate the constants give.
    turn(rdram, ctx, a, b, 2.0f * turn_rate(rdram, a, b, 0x800A8BAC, 0x800A8BB0, 0x800A8BB4), target_delta(rdram, g));
    const int16_t id = anim_id(rdram, b);
    // While one of these animations is current the flag is set again on every call, so the test
    // below sees it even after an earlier repeat cleared it.
    if (id >= 4400 && id <= 4554) set_behaviour_flags(rdram, b, fg::connected, 0);
    const float timer = read_f32(rdram, b + fg::step_timer) - ft(rdram);
    write_f32(rdram, b + fg::step_timer, timer);
    if (played_through(rdram, b)) {
        // At the end of an animation there are three ways on. Without the flag the actor goes to
        // state 11, with it and no time left to state 21, and with it and time left the state
        // stays.
        const bool fired = (read_u32(rdram, b + bh::flags) & fg::connected) != 0;
        if (!fired || timer <= 0.0f) {
            set_state(rdram, ctx, a, b, fired ? 21 : 11);
            set_actor_flags(rdram, a, ac::root_motion, 0);
        } else {
            set_behaviour_flags(rdram, b, 0, fg::connected);
            // For the repeat, entered_state is overwritten with 0xFF, so it no longer records the
            // current state as entered.
            write_u8(rdram, b + bh::entered_state, 0xFF);
        }
    }
    // Read from the record again instead of from the local, because the state change above may
    // have given the timer a new value.
    if (read_f32(rdram, b + fg::step_timer) > kf(rdram, 0x800A8BB8)) side_step(rdram, ctx, a, b);
    kalvo::close_frame(ctx, k_frame);
}

namespace {
// One stage of the hit-animation choice: the mode's chooser when its field of
// the mask word is set, then a variant of the id; -1 when there is none.
int32_t hit_stage(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, uint32_t mask_field,
                  const kalvo_func choosers[3]) {
    // The mode is checked before it is used as an index into the choosers. The variant only
    // answers whether the id can be used; the id itself is returned.
    const int8_t m = mode(rdram, b);
    if (m < 0 || m > 2 || (class_u16(rdram, a, mask_field) & mode_bits(m)) == 0) return -1;
    const int32_t id = static_cast<int32_t>(call(choosers[m], rdram, ctx, {a, b}));
    const int32_t variant =
        static_cast<int32_t>(call(actor_choose_anim_variant, rdram, ctx, {a, static_cast<uint32_t>(id), 0xFFFFFFFFu}));
    return variant == -1 ? -1 : id;
}
}  // namespace

// fighter_hit_anim 0x00246108  a0=actor a1=behaviour -> v0=a hit-reaction animation id, -1 none
void fighter_hit_anim(uint8_t* rdram, kalvo_context* ctx) {
    // Tries the strongest requested reaction first and steps down when a stage gives -1: heavy or
    // blast, then hard, then the base choice. Other classes get 0, not -1, and keep their damage
    // flags.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const int32_t cls = class_id(rdram, a);
    if (cls != k_class_fighter && cls != k_class_boss) return kalvo::set_result_u32(ctx, 0);
    static constexpr kalvo_func heavy[3] = {func_002435A8, func_002435F0, func_00243638};
    static constexpr kalvo_func hard[3] = {func_002434D0, func_00243518, func_00243560};
    static constexpr kalvo_func base[3] = {func_00243320, func_00243368, func_002433B0};
    static constexpr kalvo_func alternate[3] = {func_002433F8, func_00243440, func_00243488};
    uint32_t request = read_u32(rdram, b + bh::flags) & fg::damage_kinds;
    int32_t id = -1;
    if (request & (fg::kind_heavy | fg::kind_blast)) {
        id = hit_stage(rdram, ctx, a, b, fg::class_mask_heavy, heavy);
        // Replacing the request makes the next stage run even if hard was not asked for. A heavy
        // hit with neither mask set ends as knock with a base animation.
        if (id == -1) request = fg::kind_hard;
    }
    if (id == -1 && (request & fg::kind_hard)) {
        id = hit_stage(rdram, ctx, a, b, fg::class_mask_hard, hard);
        if (id == -1) request = fg::kind_knock;
    }
    if (id == -1) {
        const int8_t m = mode(rdram, b);
        if (m >= 0 && m <= 2) {
            const bool field = (class_u16(rdram, a, fg::class_mask_hit) & mode_bits(m)) != 0;
            // Each mode has its own block of hit animations. In mode 1 it is 2100 to 2124, and a
            // hit that lands while one of these is current takes the alternate chooser if the
            // class mask allows it.
            const int32_t first = 2000 + 100 * m, current = anim_id(rdram, b);
            const bool in_hit = current >= first && current <= first + 24;
            id = static_cast<int32_t>(call(field && in_hit ? alternate[m] : base[m], rdram, ctx, {a, b}));
        }
    }
    // Writes back the kind that was actually used, replacing all damage bits, so later readers of
    // the flags see the lowered kind.
    set_behaviour_flags(rdram, b, request, fg::damage_kinds);
    kalvo::set_result_s32(ctx, id);
}

// fighter_corpse_step 0x0024655C  a0=actor a1=behaviour
// The squash compounds: each frame scales the scale already squashed.
void fighter_corpse_step(uint8_t* rdram, kalvo_context* ctx) {
    // Clears the highlight and stops the sound on each call, then flattens the body. Once the time
    // limit is passed it also retires the actor.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    write_f32(rdram, b + 0xBC, 0.0f);
    kalvo::write_u16(rdram, a + ac::attach_mask,
                     read_u16(rdram, a + ac::attach_mask) & static_cast<uint16_t>(~fg::highlight));
    call(actor_stop_attached_sound, rdram, ctx, {a, b});
    const float time = read_f32(rdram, b + bh::state_time);
    float f;
    if (time > kf(rdram, 0x800A8BBC)) {
        f = kf(rdram, 0x800A8BC0);
        // Retiring goes step by step. The active flag goes in any case, state_changed only if the
        // class does not keep its state, and the pool and voice slot are released only if the
        // actor has them.
        set_actor_flags(rdram, a, 0, ac::active);
        if (class_id(rdram, a) == static_cast<int32_t>(k_class_boss) && read_s32(rdram, level_number) == 500)
            call(actor_level_end_check_class12, rdram, ctx, {});
        if ((class_u32(rdram, a, fg::class_flags) & fg::class_keep_state) == 0)
            set_actor_flags(rdram, a, 0, ac::state_changed);
        if (read_u32(rdram, a + ac::flags) & ac::pooled) call(actor_return_to_pool, rdram, ctx, {a});
        if (read_u32(rdram, a + ac::voice_slot) != 0) call(cue_voice_slot_release, rdram, ctx, {a});
    } else {
        // Before the limit the factor grows with the time in the state, so the squash starts
        // gently.
        f = time * kf(rdram, 0x800A8BC4);
    }
    const float one = kf(rdram, 0x800A8BC8);
    // Width and depth grow while height shrinks. With f at 0.1, a scale of 1 becomes 1.1 and 0.9
    // in the first frame, then 1.21 and 0.81 in the next.
    write_f32(rdram, a + ac::scale, read_f32(rdram, a + ac::scale) * (one + f));
    write_f32(rdram, a + ac::scale + 4, read_f32(rdram, a + ac::scale + 4) * (one - f));
    write_f32(rdram, a + ac::scale + 8, read_f32(rdram, a + ac::scale + 8) * (one + f));
}

// fighter_patrol_step 0x00247414  a0=actor a1=behaviour
void fighter_patrol_step(uint8_t* rdram, kalvo_context* ctx) {
    // Faces the target until the animation has played through. The path is advanced before the
    // state change, so state 11 starts with the next waypoint.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t sp = kalvo::open_frame(ctx, k_frame), g = sp + k_goal_at;
    drive(rdram, ctx, a, b, g, 0, 1);
    turn(rdram, ctx, a, b, turn_rate(rdram, a, b, 0x800A8C04, 0x800A8C08, 0x800A8C0C), target_delta(rdram, g));
    if (played_through(rdram, b)) {
        call(path_waypoint_advance, rdram, ctx, {b + bh::path, a});
        set_state(rdram, ctx, a, b, 11);
    }
    kalvo::close_frame(ctx, k_frame);
}

// fighter_face_alert 0x002474C8  a0=actor a1=behaviour
void fighter_face_alert(uint8_t* rdram, kalvo_context* ctx) {
    // Faces the alert point for five play-throughs before engaging. For a class that engage
    // ignores, the actor keeps turning.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const float delta = alert_delta(rdram, ctx, a);
    turn(rdram, ctx, a, b, turn_rate(rdram, a, b, 0x800A8C10, 0x800A8C14, 0x800A8C18), delta);
    if (read_u8(rdram, b + bh::play_count) >= 5) engage(rdram, ctx, a, b);
}

// fighter_engage 0x002475D4  a0=actor a1=behaviour
void fighter_engage(uint8_t* rdram, kalvo_context* ctx) { engage(rdram, ctx, U32(ctx->r4), U32(ctx->r5)); }

// fighter_cover_step 0x0024763C  a0=actor a1=behaviour
void fighter_cover_step(uint8_t* rdram, kalvo_context* ctx) {
    // The time in the state counts as quiet time: a nonzero answer from the threat test sets it
    // back to 0, so the actor leaves cover only after a full stretch without one.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    set_actor_flags(rdram, a, ac::root_motion, 0);
    const int32_t id = anim_id(rdram, b);
    // Three groups of five ids, 8300 to 8304, 8310 to 8314 and 8320 to 8324. Any other animation
    // just plays through and leads to state 11.
    const bool cover = (id >= 8300 && id <= 8304) || (id >= 8310 && id <= 8314) || (id >= 8320 && id <= 8324);
    if (cover) {
        // The angle 0.2617994 is 15 degrees in radians, passed as raw float bits.
        if (call(actor_threat_side, rdram, ctx, {a, b, read_u32(rdram, b + bh::target), bits(0.2617994f)}) != 0)
            write_f32(rdram, b + bh::state_time, 0.0f);
        else if (read_f32(rdram, b + bh::state_time) > kf(rdram, 0x800A8C1C))
            set_state(rdram, ctx, a, b, 11);
    } else if (played_through(rdram, b)) {
        set_state(rdram, ctx, a, b, 11);
    }
}

// fighter_carry_drop_step 0x00247874  a0=actor a1=behaviour
void fighter_carry_drop_step(uint8_t* rdram, kalvo_context* ctx) {
    // Animation 10000 throws the carried object partway through and keeps turning toward the
    // target. Any other animation is simply waited out.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    if (anim_id(rdram, b) == 10000) {
        const uint32_t object = read_u32(rdram, b + fg::carried);
        const float frames = static_cast<float>(read_s16(rdram, a + ac::current_anim + 8));
        // The animation's position is compared with a fraction of its length. Were the fraction
        // 0.5, a 40-frame animation would release from position 20 on.
        if (object != 0 && read_f32(rdram, a + ac::current_anim) >= kf(rdram, 0x800A8C3C) * frames) {
            set_state(rdram, ctx, object, object + ac::behaviour, carry::thrown);
            // Clearing the reference keeps the next frame from throwing the same object again.
            write_u32(rdram, b + fg::carried, 0);
        }
        const uint32_t sp = kalvo::open_frame(ctx, k_frame), g = sp + k_goal_at;
        drive(rdram, ctx, a, b, g, 0, 1);
        turn(rdram, ctx, a, b,
             turn_rate(rdram, a, b, 0x800A8C40, 0x800A8C44, 0x800A8C48) * kf(rdram, 0x800A8C4C),
             target_delta(rdram, g));
        kalvo::close_frame(ctx, k_frame);
    }
    if (played_through(rdram, b)) set_state(rdram, ctx, a, b, 11);
}

// fighter_rise_step 0x00247AB8  a0=actor a1=behaviour
void fighter_rise_step(uint8_t* rdram, kalvo_context* ctx) {
    // In state 47 the squash runs first and the rise carries on in the same call, so the body
    // flattens while still moving.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    if (state(rdram, b) == 47) call(fighter_corpse_step, rdram, ctx, {a, b});
    const uint32_t sp = kalvo::open_frame(ctx, k_frame), g = sp + k_goal_at;
    drive(rdram, ctx, a, b, g, 1, 0);
    // Here step_timer counts upward as the phase of the bobbing, not down to an end.
    const float phase = read_f32(rdram, b + fg::step_timer) + kf(rdram, 0x800A8C50) * ft(rdram);
    write_f32(rdram, b + fg::step_timer, phase);
    const float bob = collision::call_float(sinf, rdram, ctx, kf(rdram, 0x800A8C54) * phase);
    // The wanted speed is the height still to go plus a constant and a sine term. The actual speed
    // approaches it by a step of 10.24 per call and is then limited.
    const float wanted = bob * kf(rdram, 0x800A8C58) + kf(rdram, 0x800A8C5C) + route_offset_y(rdram, g);
    float vy = approach(rdram, ctx, read_f32(rdram, a + ac::velocity + 4), wanted, 10.24f);
    vy = clamp_high_first(vy, kf(rdram, 0x800A8C64), kf(rdram, 0x800A8C60));
    write_f32(rdram, a + ac::velocity + 4, vy);
    // Looks one move ahead: at height 95 with speed 8 and a goal at 100, the sum of 103 counts as
    // arrived. The speed then becomes the route's height offset, and state 47 is not requested
    // again if it is already current.
    if (read_f32(rdram, a + ac::position + 4) + vy >= read_f32(rdram, g + gl::route + gl::point + 4)) {
        write_f32(rdram, a + ac::velocity + 4, route_offset_y(rdram, g));
        if (state(rdram, b) != 47) set_state(rdram, ctx, a, b, 47);
    }
    kalvo::close_frame(ctx, k_frame);
}

// fighter_lookout_step 0x00248140  a0=actor a1=behaviour
void fighter_lookout_step(uint8_t* rdram, kalvo_context* ctx) {
    // Alternates between waiting, with a random timer, and state 49, which turns toward the target
    // for one animation and then returns to state 48.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t sp = kalvo::open_frame(ctx, k_frame), g = sp + k_goal_at;
    drive(rdram, ctx, a, b, g, 1, 1);
    const uint32_t target = read_u32(rdram, g + gl::target + gl::actor);
    if (state(rdram, b) == 49) {
        // Without a target the actor does not turn, but the animation still has to end.
        if (target != 0) turn(rdram, ctx, a, b, 0.13f, target_delta(rdram, g));
        if (played_through(rdram, b)) set_state(rdram, ctx, a, b, 48);
        return kalvo::close_frame(ctx, k_frame);
    }
    const float timer = read_f32(rdram, b + fg::lookout_timer);
    if (timer > 0.0f) {
        const float left = timer - ft(rdram);
        write_f32(rdram, b + fg::lookout_timer, left);
        if (left <= 0.0f) {
            // Set again before the target is looked at, so the next look comes whether or not
            // there is a target now.
            write_f32(rdram, b + fg::lookout_timer, rand_range(rdram, ctx, 0.0f, kf(rdram, 0x800A8CB0)));
            if (target != 0) {
                // The reach is handed on as the raw word of the class record, 0 without one. The
                // angle 1.9198622 is 110 degrees in radians.
                const uint32_t reach = class_u32(rdram, a, fg::class_reach_18);
                const bool seen =
                    call(actor_in_aim_cone, rdram, ctx, {a, target, reach, bits(1.9198622f)}) != 0;
                // A target inside the cone leads to state 18, one outside it to state 49 to turn
                // toward it.
                set_state(rdram, ctx, a, b, seen ? 18 : 49);
            }
        }
    }
    kalvo::close_frame(ctx, k_frame);
}

// fighter_alert_step 0x002483D8  a0=actor a1=behaviour
void fighter_alert_step(uint8_t* rdram, kalvo_context* ctx) {
    alert_step(rdram, ctx, U32(ctx->r4), U32(ctx->r5), 0x800A8CB4);
}

// fighter_chase_turn 0x002484E4  a0=actor a1=behaviour
void fighter_chase_turn(uint8_t* rdram, kalvo_context* ctx) {
    // Drives and turns only; the hook requests no state itself, so the change has to come from
    // elsewhere.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t sp = kalvo::open_frame(ctx, k_frame), g = sp + k_goal_at;
    drive(rdram, ctx, a, b, g, 0, 1);
    turn(rdram, ctx, a, b, turn_rate(rdram, a, b, 0x800A8CB8, 0x800A8CBC, 0x800A8CC0), target_delta(rdram, g));
    kalvo::close_frame(ctx, k_frame);
}

// fighter_face_alert_turn 0x00248574  a0=actor a1=behaviour
void fighter_face_alert_turn(uint8_t* rdram, kalvo_context* ctx) {
    // The turn of fighter_face_alert with its own rates and without counting play-throughs or
    // engaging.
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const float delta = alert_delta(rdram, ctx, a);
    turn(rdram, ctx, a, b, turn_rate(rdram, a, b, 0x800A8CC4, 0x800A8CC8, 0x800A8CCC), delta);
}

}  // namespace game
