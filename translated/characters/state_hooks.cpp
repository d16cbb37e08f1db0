// The per-frame hooks of the water and climbing states: wading (8/9) and swimming
// (10/11) with their view bob and step sounds, diving (12/13), climbing a wall,
// the arc of a launch surface, and the three knock-down timeouts. The state
// table's rows name them by console address.
#include "actors/actor_record.h"
#include "actors/character_record.h"
#include "audio/audio.h"
#include "characters/characters.h"
#include "characters/steering.h"
#include "kernel/calls.h"
#include "kernel/world.h"
#include "math/data.h"
#include "math/math.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"

namespace game {

namespace {
using collision::call_float;
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::write_s16;
namespace ch = character;

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
float k(uint8_t* rdram, uint32_t address) { return read_f32(rdram, address); }
float factor(uint8_t* rdram) { return k(rdram, math_data::frame_time_factor); }

// The vertical speed and the animation-done flag are offsets into the body; the other offsets of
// this group are taken from the character. Mixing the two bases reads an unrelated field.
constexpr uint32_t k_vertical_speed = 0x1C, k_anim_done = 0x102, k_timer_flags = 0x338;
constexpr uint32_t k_side_input = 0xB00, k_forward_input = 0xB04, k_wall_phase = 0xB38;
constexpr uint32_t k_target = 0xB40, k_arc_time = 0xC18, k_arc_surface = 0xC1C, k_arc_start = 0xC20;
constexpr uint32_t timer_knockdown_pending = 0x8;

constexpr uint32_t k_on_foot = 0x800ADBD8, k_free = 0x800ADBFC, k_step_sound = 0x22;

constexpr uint32_t bh_submerged = 0x80, bh_in_water = 0x200, bh_wall = 0x800, bh_surfaced = 0x60000;
constexpr uint32_t bh_diving = 0x80000000;
constexpr uint32_t surface_no_lower_limit = 0x2000000;

constexpr int16_t st_stand = 2, st_walk = 3, st_jump = 4, st_wade = 8, st_wade_moving = 9, st_swim = 10;
constexpr int16_t st_swim_moving = 11, st_dive = 12, st_dive_moving = 13;
constexpr int32_t anim_held = 4420, anim_forward = 2210, anim_back = 2215, anim_still = 20;
constexpr int32_t anim_climb = 2630, anim_hang = 2620;
constexpr uint32_t cue_back_on_feet = 13;
constexpr int32_t k_seconds = 15;  // frame-time units per second of play

uint32_t behaviour_word(uint8_t* rdram, uint32_t body) { return read_u32(rdram, body + actor::behaviour); }
void enter(uint8_t* rdram, kalvo_context* ctx, uint32_t c, uint32_t a1, int16_t s) {
    call(player_set_state, rdram, ctx, {c, a1, static_cast<uint32_t>(static_cast<int32_t>(s))});
}
void ease(uint8_t* rdram, kalvo_context* ctx, uint32_t field, float target, float fraction) {
    call(math_approach_ratio, rdram, ctx, {field, bits(target), bits(fraction)});
}
float sine(uint8_t* rdram, kalvo_context* ctx, float x) { return call_float(sinf, rdram, ctx, x); }
float cosine(uint8_t* rdram, kalvo_context* ctx, float x) { return call_float(cosf, rdram, ctx, x); }
// The pair of a state: the moving one while the movement amount is non-zero,
// written straight into the state (no enter hook, the time in state runs on).
void pick_pair(uint8_t* rdram, uint32_t c, int16_t still, int16_t moving) {
    write_s16(rdram, c + ch::state, read_f32(rdram, c + ch::move_amount) != 0.0f ? moving : still);
}

// The water animation by forward speed, unless the held animation still plays.
void water_anim(uint8_t* rdram, uint32_t c, uint32_t body, uint32_t k_forward, uint32_t k_back) {
    if (kalvo::read_s32(rdram, c + ch::anim_id) == anim_held && read_s16(rdram, body + k_anim_done) == 0) return;
    const float v = read_f32(rdram, c + ch::forward_speed);
    const int32_t a = v >= k(rdram, k_forward) ? anim_forward : v <= k(rdram, k_back) ? anim_back : anim_still;
    write_u32(rdram, c + ch::anim_id, static_cast<uint32_t>(a));
}

// The step sound timer; true when it passed its limit this frame.
bool step_due(uint8_t* rdram, uint32_t c, uint32_t k_speed, uint32_t k_interval) {
    // The timer also runs on while the character is too slow to step, so the first step after a
    // pause can fall due at once. It is not reset here: the caller restarts it when it plays the
    // sound.
    const float t = read_f32(rdram, c + ch::step_timer) + factor(rdram);
    write_f32(rdram, c + ch::step_timer, t);
    return read_f32(rdram, c + ch::move_amount) > k(rdram, k_speed) && t > k(rdram, k_interval);
}
void play_step(uint8_t* rdram, kalvo_context* ctx, uint32_t body, uint32_t record) {
    const uint32_t id = static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, record + k_step_sound)));
    kernel::call_stacked(snd_play, rdram, ctx,
                         {id, read_u32(rdram, body + actor::position), read_u32(rdram, body + actor::position + 4),
                          read_u32(rdram, body + actor::position + 8), 0, 0});
}

// math_accelerate_clamped(speed, acceleration, limit) and math_approach_zero(value, step).
float accelerate(uint8_t* rdram, kalvo_context* ctx, float speed, float acceleration, float limit) {
    // Under the MIPS o32 convention two leading floats go in f12 and f14, and a third argument in
    // r6, here as the float's bits.
    ctx->f12.fl = speed;
    ctx->f14.fl = acceleration;
    ctx->r6 = kernel::sign_extend(bits(limit));
    math_accelerate_clamped(rdram, ctx);
    return ctx->f0.fl;
}
float toward_zero(uint8_t* rdram, kalvo_context* ctx, float value, float step) {
    ctx->f12.fl = value;
    ctx->f14.fl = step;
    math_approach_zero(rdram, ctx);
    return ctx->f0.fl;
}

// The states 8/9 hook's constants.
constexpr steering::Constants k_wade_steer = steering::from(0x800A8480);
constexpr uint32_t k_wade_look = 0x800A84A8, k_wade_swim_limit = 0x800A84AC, k_wade_depth = 0x800A84B0;
constexpr uint32_t k_wade_bob = 0x800A84B4, k_wade_freq = 0x800A84B8;  // three frequencies
constexpr uint32_t k_wade_jump = 0x800A84C4, k_wade_forward = 0x800A84C8, k_wade_back = 0x800A84CC;
constexpr uint32_t k_wade_step_speed = 0x800A84D0, k_wade_step_interval = 0x800A84D4;
// The states 10/11 hook's.
constexpr steering::Constants k_swim_steer = steering::from(0x800A84D8);
constexpr uint32_t k_swim_freq = 0x800A8500, k_swim_bob = 0x800A850C;
constexpr uint32_t k_swim_forward = 0x800A8510, k_swim_back = 0x800A8514;
constexpr uint32_t k_swim_step_speed = 0x800A8518, k_swim_step_interval = 0x800A851C, k_swim_step_random = 0x800A8520;
// The states 12/13 hook's.
constexpr steering::Constants k_dive_steer = steering::from(0x800A8524);

// The wall hook's constants, K50..KD8 at 0x800A8550..0x800A85D8.
constexpr uint32_t kw(uint32_t low) { return 0x800A8500 + low; }
constexpr uint32_t k_arc_height = 0x800A85DC;

void timeout(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0);
    // Counts down by frame time. With 1.5 left and a factor of 1, the first frame stores 0.5 and
    // returns; the second reaches -0.5, which becomes 0 before the character stands up.
    const float t = read_f32(rdram, c + ch::knockdown_timer) - factor(rdram);
    write_f32(rdram, c + ch::knockdown_timer, t);
    if (t > 0.0f) return;
    write_f32(rdram, c + ch::knockdown_timer, 0.0f);
    enter(rdram, ctx, c, c, st_stand);
    call(cue_voice_event, rdram, ctx, {c, cue_back_on_feet, 0xFFFFFFFF, 1});
    // The flags are read again after the two calls, so a change made there is kept and only the
    // pending bit is cleared.
    write_u32(rdram, c + k_timer_flags, read_u32(rdram, c + k_timer_flags) & ~timer_knockdown_pending);
}
}  // namespace

// player_hook_states_8_9 0x0023386C  a0=character a1=body
void player_hook_states_8_9(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), body = arg(ctx, 1);
    pick_pair(rdram, c, st_wade, st_wade_moving);
    ease(rdram, ctx, c + ch::view_roll, 0.0f, 0.25f);
    steering::steer(rdram, ctx, c, body, k_wade_steer, steering::on_foot_block);
    call(player_move_ground, rdram, ctx, {c, body, k_on_foot});
    const uint32_t bw = behaviour_word(rdram, body);
    if ((bw & bh_in_water) == 0) return enter(rdram, ctx, c, body, st_walk);
    // Swimming starts from here only with forward input above zero and the scaled view pitch under
    // the limit; a character standing still or backing up goes on wading at whatever pitch. The
    // return skips the bob, jump and sound for this frame.
    if (k(rdram, k_wade_swim_limit) > read_f32(rdram, c + ch::view_pitch) * k(rdram, k_wade_look) &&
        read_f32(rdram, c + k_forward_input) > 0.0f)
        return enter(rdram, ctx, c, body, st_swim_moving);
    if ((bw & bh_surfaced) == 0) {
        // With neither surfaced bit set, the ease below governs the height; the vertical speed is
        // cleared on each such frame so that it cannot build up against it.
        write_f32(rdram, body + k_vertical_speed, 0.0f);
        ctx->r4 = kernel::sign_extend(body);
        actor_surface_param(rdram, ctx);
        // The resting height is the surface value less the depth constant times the speed factor:
        // with a value of 100, a constant of 20 and a factor of 1.5 it is 100 - 30 = 70.
        const float rest = ctx->f0.fl - k(rdram, k_wade_depth) * read_f32(rdram, c + ch::speed_factor);
        ease(rdram, ctx, body + actor::position + 4, rest, 0.5f);
        // The eased height is copied into the target's height, so that the target and the body
        // agree; an old target height would otherwise remain.
        write_u32(rdram, c + k_target + 4, read_u32(rdram, body + actor::position + 4));
    }
    // Three sines of the time in state drive three adjacent view fields, each with its own
    // frequency constant. Since the pair switch leaves that time alone, the bob runs through a
    // change between still and moving without a jump.
    const float t = read_f32(rdram, c + ch::state_time), amplitude = k(rdram, k_wade_bob);
    for (uint32_t i = 0; i < 3; ++i)
        write_f32(rdram, c + ch::bob_pitch + 4 * i, amplitude * sine(rdram, ctx, k(rdram, k_wade_freq + 4 * i) * t));
    if (call(player_try_jump, rdram, ctx, {c, body}) != 0) {
        // A non-zero result ends the hook whatever state it led to, but the wading launch speed is
        // set only in multiplayer and only if the state really became the jump.
        if (read_u8(rdram, match::multiplayer) != 0 && read_s16(rdram, c + ch::state) == st_jump)
            write_f32(rdram, body + k_vertical_speed, k(rdram, k_wade_jump));
        return;
    }
    water_anim(rdram, c, body, k_wade_forward, k_wade_back);
    if (step_due(rdram, c, k_wade_step_speed, k_wade_step_interval)) {
        write_f32(rdram, c + ch::step_timer, 0.0f);
        play_step(rdram, ctx, body, k_on_foot);
    }
}

// player_hook_states_10_11 0x00233D78  a0=character a1=body
void player_hook_states_10_11(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), body = arg(ctx, 1);
    pick_pair(rdram, c, st_swim, st_swim_moving);
    steering::steer(rdram, ctx, c, body, k_swim_steer, steering::free_block);
    const float t = read_f32(rdram, c + ch::state_time), amplitude = k(rdram, k_swim_bob);
    for (uint32_t i = 0; i < 3; ++i)
        write_f32(rdram, c + ch::bob_pitch + 4 * i,
                  2.0f * sine(rdram, ctx, k(rdram, k_swim_freq + 4 * i) * t) * amplitude);
    call(player_move_3d, rdram, ctx, {c, body, k_free});
    const uint32_t bw = behaviour_word(rdram, body);
    if ((bw & bh_submerged) == 0) {
        // The surfaced bits win over the in-water bit: flags of 0x20200 lead to standing, 0x200
        // alone to wading, and neither to walking.
        enter(rdram, ctx, c, body, (bw & bh_surfaced) != 0 ? st_stand : (bw & bh_in_water) != 0 ? st_wade_moving : st_walk);
        call(cue_voice_event_138_139, rdram, ctx, {c, 0});
    }
    water_anim(rdram, c, body, k_swim_forward, k_swim_back);
    if (step_due(rdram, c, k_swim_step_speed, k_swim_step_interval)) {
        // A random restart, so that the strokes do not fall into step.
        write_f32(rdram, c + ch::step_timer, call_float(rand_float_scaled, rdram, ctx, k(rdram, k_swim_step_random)));
        play_step(rdram, ctx, body, k_free);
    }
}

// player_hook_states_12_13 0x002341A8  a0=character a1=body
void player_hook_states_12_13(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), body = arg(ctx, 1);
    pick_pair(rdram, c, st_dive, st_dive_moving);
    steering::steer(rdram, ctx, c, body, k_dive_steer, steering::free_block);
    call(player_move_3d, rdram, ctx, {c, body, k_free});
    // The diving flag is the sign bit; once the move leaves it clear, the state becomes walking,
    // not swimming.
    if ((behaviour_word(rdram, body) & bh_diving) == 0) enter(rdram, ctx, c, body, st_walk);
}

// player_hook_wall_move 0x00234424  a0=character a1=body
void player_hook_wall_move(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), body = arg(ctx, 1);
    const uint32_t tri = read_u32(rdram, body + actor::floor_tri);
    // Both conditions must hold to stay on the wall. The pitch is zeroed on the way out, because
    // the climbing tilt could otherwise carry over into standing.
    if (call(floor_wall_faces, rdram, ctx, {tri}) == 0 || (behaviour_word(rdram, body) & bh_wall) == 0) {
        write_f32(rdram, c + ch::view_pitch, 0.0f);
        enter(rdram, ctx, c, body, st_stand);
        call(player_mark_attached_actors, rdram, ctx, {c});
        return;
    }
    const uint32_t surf = call(world_surface_record, rdram, ctx, {world::record, tri});
    // A triangle without a surface record counts as having a lower limit. The null test comes
    // first, so the flag word is read only from a real record.
    const bool lower_limit = surf == 0 || (read_u32(rdram, surf + 0x44) & surface_no_lower_limit) == 0;

    // Face the wall.
    ctx->r4 = kernel::sign_extend(tri);
    tri_wall_yaw(rdram, ctx);
    const float wall = ctx->f0.fl, heading = read_f32(rdram, body + actor::heading);
    ctx->f12.fl = heading;
    ctx->f14.fl = wall;
    math_angle_diff(rdram, ctx);
    // Subtracting the difference keeps the target on the near side of the angle wrap. With a
    // heading of 6.2, a wall at 0.1 and a difference of -0.18, the target is 6.38, not a swing
    // back through almost a full turn.
    ease(rdram, ctx, body + actor::heading, heading - ctx->f0.fl, 0.9f);
    const float turn = read_f32(rdram, c + ch::turn);
    ease(rdram, ctx, c + ch::view_heading, turn * k(rdram, 0x800A854C), 0.25f);

    // Pitch: the look input, less the turn, bent down near the top and up near the bottom.
    float p = -read_f32(rdram, c + ch::look) * k(rdram, kw(0x50));
    p = p > 0.0f ? p * k(rdram, kw(0x58)) : p * k(rdram, kw(0x54));
    // q serves mainly as a side test. At zero or above, the term is the turn times kw(0x64); below
    // zero it is -q times kw(0x60), so kw(0x5C) affects the size only on that side.
    const float q = k(rdram, kw(0x5C)) * turn;
    const float turn_term = q >= 0.0f ? turn * k(rdram, kw(0x64)) : -q * k(rdram, kw(0x60));
    float a = p - turn_term + k(rdram, kw(0x68));
    ctx->r4 = kernel::sign_extend(body);
    tri_max_vertex_above(rdram, ctx);
    float h = ctx->f0.fl;
    // The bend applies once the distance up to the highest vertex is within kw(0x6C); distances
    // below zero count as 0. One minus cosine is 0 at an angle of 0 and flat there, so the bend
    // can set in without a jerk.
    if (h <= k(rdram, kw(0x6C))) {
        const float x = k(rdram, kw(0x74)) - k(rdram, kw(0x70)) * (h > 0.0f ? h : 0.0f);
        a -= k(rdram, kw(0x68)) * k(rdram, kw(0x7C)) * (1.0f - cosine(rdram, ctx, k(rdram, kw(0x78)) * x));
    }
    // The same bend is worked out for the lowest vertex, but skipped where the surface has no
    // lower limit, so the pitch does not react to an edge there.
    if (lower_limit) {
        ctx->r4 = kernel::sign_extend(body);
        tri_min_vertex_below(rdram, ctx);
        h = ctx->f0.fl;
        if (h <= k(rdram, kw(0x80))) {
            const float x = k(rdram, kw(0x88)) - k(rdram, kw(0x84)) * (h > 0.0f ? h : 0.0f);
            a -= k(rdram, kw(0x94)) * k(rdram, kw(0x90)) * (1.0f - cosine(rdram, ctx, k(rdram, kw(0x8C)) * x));
        }
    }
    if (a < k(rdram, kw(0x98))) a = k(rdram, kw(0x98));
    ease(rdram, ctx, c + ch::view_pitch, k(rdram, kw(0x9C)) * a, 0.5f);

    if (call(player_try_jump, rdram, ctx, {c, body}) != 0) {
        // Off the wall: a push away from it, the view's offset taken into the heading.
        const float angle = read_f32(rdram, body + actor::heading) + k(rdram, kw(0xA0));
        const float push = k(rdram, kw(0xA4));
        // The push adds to the velocity the jump left, sine into x and cosine into z. Its angle
        // comes from the heading before the view offset is folded in below.
        write_f32(rdram, body + actor::velocity, read_f32(rdram, body + actor::velocity) + push * sine(rdram, ctx, angle));
        write_f32(rdram, body + actor::velocity + 8,
                  read_f32(rdram, body + actor::velocity + 8) + push * cosine(rdram, ctx, angle));
        // Moving the offset into the heading and clearing it leaves their sum unchanged: a heading
        // of 1.0 with an offset of 0.2 becomes 1.2 and 0.
        write_f32(rdram, body + actor::heading,
                  read_f32(rdram, body + actor::heading) + read_f32(rdram, c + ch::view_heading));
        write_f32(rdram, c + ch::view_heading, 0.0f);
        call(player_mark_attached_actors, rdram, ctx, {c});
        return;
    }

    // Climb.
    float t = read_f32(rdram, c + ch::state_time);
    const float up = read_f32(rdram, c + k_forward_input), side = read_f32(rdram, c + k_side_input);
    if (up > 0.0f) {
        // The speed read here is still the one stored by an earlier frame, as the new one is
        // written further down. The phase's sign picks the side of the sway.
        const float sway = read_f32(rdram, c + k_wall_phase) * read_f32(rdram, c + ch::forward_speed) *
                           sine(rdram, ctx, k(rdram, kw(0xA8)) * t);
        ease(rdram, ctx, c + ch::view_roll, sway, 0.25f);
    } else {
        ease(rdram, ctx, c + ch::view_roll, 0.0f, 0.9f);
    }
    const float before = read_f32(rdram, c + ch::forward_speed);
    // Input scales both the acceleration and the top speed, so half input gives half of each. Zero
    // or backward input only brakes the speed toward zero.
    float v = up > 0.0f ? accelerate(rdram, ctx, before, k(rdram, kw(0xAC)) * up, up * k(rdram, kw(0xB4)))
                        : toward_zero(rdram, ctx, before, k(rdram, kw(0xB8)));
    float s = read_f32(rdram, c + ch::side_speed);
    if (side != 0.0f) {
        const float limit = side < 0.0f ? -side * k(rdram, kw(0xC0)) : side * k(rdram, kw(0xC4));
        s = accelerate(rdram, ctx, s, k(rdram, kw(0xBC)) * side, limit);
    } else {
        s = toward_zero(rdram, ctx, s, k(rdram, kw(0xC8)));
    }
    if (v != 0.0f || s != 0.0f) {
        // The time in state acts as a stride clock. Past the period it loses one period, not its
        // whole value, so the overshoot carries over: with a period of 10, 10.4 becomes 0.4. The
        // phase flips too, so the next stride sways the other way.
        if (t > k(rdram, kw(0xCC))) {
            t -= k(rdram, kw(0xCC));
            v *= k(rdram, kw(0xD0));
            s *= k(rdram, kw(0xD0));
            write_f32(rdram, c + k_wall_phase, -read_f32(rdram, c + k_wall_phase));
        }
        write_f32(rdram, c + ch::forward_speed, v);
        write_f32(rdram, c + ch::side_speed, s);
        write_f32(rdram, c + ch::state_time, t);
    } else {
        write_f32(rdram, c + ch::forward_speed, v);
        write_f32(rdram, c + ch::side_speed, s);
        write_f32(rdram, c + ch::state_time, 0.0f);
        // Testing the speed from before this frame makes the flip happen once, on the frame the
        // climb comes to rest, and not on every idle frame after it.
        if (before != 0.0f) write_f32(rdram, c + k_wall_phase, -read_f32(rdram, c + k_wall_phase));
        call(player_sway_stand, rdram, ctx, {c, body});
    }
    const float hd = read_f32(rdram, body + actor::heading);
    // Sideways and forward speeds each have their own direction, turned from the heading by a
    // constant. They move the target's x and z; its height is not written in this hook.
    const float h1 = hd - k(rdram, kw(0xD4)), h2 = hd + k(rdram, kw(0xD8));
    const float step = read_f32(rdram, c + ch::motion_scale);
    const float s1 = sine(rdram, ctx, h1), s2 = sine(rdram, ctx, h2), c1 = cosine(rdram, ctx, h1), c2 = cosine(rdram, ctx, h2);
    write_f32(rdram, c + k_target, read_f32(rdram, c + k_target) + s1 * s * step + s2 * v * step);
    write_f32(rdram, c + k_target + 8, read_f32(rdram, c + k_target + 8) + c1 * s * step + c2 * v * step);
    write_u32(rdram, c + ch::anim_id, static_cast<uint32_t>(v > 0.0f ? anim_climb : anim_hang));
}

// player_hook_arc 0x00234AD0  a0=character
// The flight from the take-off point to the surface's landing point, its length
// the surface's byte +0x5E in seconds of play.
void player_hook_arc(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0);
    const uint32_t r = read_u32(rdram, c + k_arc_surface);
    const float t = read_f32(rdram, c + k_arc_time) + factor(rdram);
    write_f32(rdram, c + k_arc_time, t);
    // A byte of 2 gives a flight of 30 units. A byte of 0 gives 0, so a time at or above zero
    // fails the test below and the division by d is not reached.
    const float d = static_cast<float>(read_u8(rdram, r + 0x5E) * k_seconds);
    if (d > t) {
        const float u = t / d;
        const float x0 = read_f32(rdram, c + k_arc_start), y0 = read_f32(rdram, c + k_arc_start + 4);
        const float z0 = read_f32(rdram, c + k_arc_start + 8);
        write_f32(rdram, c + k_target, x0 + u * (read_f32(rdram, r + 0x34) - x0));
        write_f32(rdram, c + k_target + 8, z0 + u * (read_f32(rdram, r + 0x3C) - z0));
        // The straight line from start to landing gets a hump of u - u * u, which is 0 at both
        // ends and largest halfway. At time 15 of 30, u is 0.5 and the hump 0.25, to be scaled by
        // the constant and the surface's value at +0x40.
        write_f32(rdram, c + k_target + 4,
                  y0 + u * (read_f32(rdram, r + 0x38) - y0) + k(rdram, k_arc_height) * (u - u * u) * read_f32(rdram, r + 0x40));
        return;
    }
    enter(rdram, ctx, c, c, st_stand);
}

// player_hook_timeout_a 0x00234C40, player_hook_timeout_b 0x00234D38 and
// player_hook_timeout_c 0x00234E30  a0=character: three registered copies of one
// routine, the knock-down's way back to standing.
void player_hook_timeout_a(uint8_t* rdram, kalvo_context* ctx) { timeout(rdram, ctx); }
void player_hook_timeout_b(uint8_t* rdram, kalvo_context* ctx) { timeout(rdram, ctx); }
void player_hook_timeout_c(uint8_t* rdram, kalvo_context* ctx) { timeout(rdram, ctx); }

}  // namespace game
