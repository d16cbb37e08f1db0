// The per-frame hooks of the on-foot states (standing, walking, the jump's lift
// and the fall) and the first-person view's sway at rest and bob while walking.
// The state table's rows name the hooks by console address.
#include <bit>

#include "actors/actor_record.h"
#include "actors/character_record.h"
#include "characters/characters.h"
#include "characters/steering.h"
#include "kernel/calls.h"
#include "math/math.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"

namespace game {

namespace {
using collision::call_float;
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
namespace ch = character;

// call passes its arguments as 32-bit words, so a float has to travel as its bit pattern; a plain
// cast would turn 0.25 into 0.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
// Tuning numbers are read from game memory at each use, so the hooks follow whatever value is
// stored at the address.
float k(uint8_t* rdram, uint32_t address) { return read_f32(rdram, address); }

constexpr uint32_t k_control_lock = 0x158C, k_pitch_input = 0xAFC, k_side_input = 0xB00, k_forward_input = 0xB04;
constexpr uint32_t k_held = 0xB0C, k_aim_mode = 0xC0C, k_zoom = 0xC10;
constexpr uint32_t k_view_b64 = 0xB64, k_view_b6c = 0xB6C, k_view_b70 = 0xB70, k_view_b74 = 0xB74;
constexpr uint32_t k_bob_x = 0xB78, k_bob_y = 0xB7C, k_bob_z = 0xB80, k_bob_amplitude = 0xB94, k_bob_frequency = 0xB98;
// k_scaled divided by k_scaled_base is the body's size ratio, used only while actor_timer0_armed
// reports its timer.
constexpr uint32_t k_vertical_speed = 0x1C, k_anim_done = 0x102, k_scaled = 0x38, k_scaled_base = 0x340;
constexpr uint32_t k_class_jump = 0x20, k_class_eye = 0x30;
// Both masked bits are compared: 0x2000 alone counts as a wall, while 0x6000 does not, because
// 0x4000 must be clear.
constexpr uint32_t k_surface_wall = 0x50, wall_mask = 0x6000, wall_bits = 0x2000;
constexpr int16_t human_clamped = 2;
constexpr int32_t k_aim_still = 2;
constexpr uint32_t bh_flying = 0x3000, bit_jump = 0x10;

// Row addresses handed to player_move_ground to choose the set of movement values; the jump and
// the fall use the on-foot row too.
constexpr uint32_t k_on_foot = 0x800ADB54, k_flying = 0x800ADB9C;

constexpr int16_t st_stand = 2, st_walk = 3, st_air = 5;
constexpr int32_t anim_idle_a = 4400, anim_idle_b = 4405, anim_flying = 2600, anim_turn_left = 2910;
constexpr int32_t anim_turn_right = 2900, anim_still = 1, anim_fly_back = 2615, anim_fly = 2610;
constexpr int32_t anim_walk = 2010, anim_walk_back = 2015, anim_landing = 2040;

// The turn and pitch constants of each hook.
constexpr steering::Constants k_standing = steering::from(0x800A83F0);
constexpr steering::Constants k_walking = steering::from(0x800A8420);
constexpr steering::Constants k_falling = steering::from(0x800A8450);

// Takes the address of the field, not its value, since the field is changed in place and no result
// is used here.
void ease(uint8_t* rdram, kalvo_context* ctx, uint32_t field, float target, float fraction) {
    call(math_approach_ratio, rdram, ctx, {field, bits(target), bits(fraction)});
}
// math_approach_zero works on a value in f12 with its step in f14 and answers in f0, so the field
// is loaded and stored here. f0, f12 and f14 are overwritten.
void toward_zero(uint8_t* rdram, kalvo_context* ctx, uint32_t field, float step) {
    ctx->f12.fl = read_f32(rdram, field);
    ctx->f14.fl = step;
    math_approach_zero(rdram, ctx);
    write_f32(rdram, field, ctx->f0.fl);
}
void set_anim(uint8_t* rdram, uint32_t c, int32_t id) { write_u32(rdram, c + ch::anim_id, static_cast<uint32_t>(id)); }
uint32_t behaviour_word(uint8_t* rdram, uint32_t body) { return read_u32(rdram, body + actor::behaviour); }

void enter(uint8_t* rdram, kalvo_context* ctx, uint32_t c, uint32_t body, int16_t s) {
    call(player_set_state, rdram, ctx, {c, body, static_cast<uint32_t>(static_cast<int32_t>(s))});
}

// The view height over the feet: the class's eye height, scaled while the body's
// size-change timer runs.
struct Scales {
    // These are addresses of floats, not the floats themselves. The first of each pair is the size
    // used when the timer is not armed, the second a factor that applies in either case; each pair
    // has one entry for a body with a class record and one for a body without.
    uint32_t with_class, class_factor, without_class, bare_factor;
};
// With a class the result is eye height * class_factor * s, without one it is bare_factor * s. An
// armed timer replaces only s, by the size ratio, so a body at half size has s = 0.5 whichever
// class it has.
float view_height(uint8_t* rdram, kalvo_context* ctx, uint32_t body, const Scales& k_) {
    const uint32_t cls = read_u32(rdram, body + actor::class_record);
    float s;
    if (call(actor_timer0_armed, rdram, ctx, {body}) != 0) {
        s = read_f32(rdram, body + k_scaled) / read_f32(rdram, body + k_scaled_base);
    } else {
        s = cls != 0 ? k(rdram, k_.with_class) : k(rdram, k_.without_class);
    }
    return cls != 0 ? read_f32(rdram, cls + k_class_eye) * k(rdram, k_.class_factor) * s : k(rdram, k_.bare_factor) * s;
}
float timer0_scale(uint8_t* rdram, kalvo_context* ctx, uint32_t body, uint32_t otherwise) {
    if (call(actor_timer0_armed, rdram, ctx, {body}) != 0)
        return read_f32(rdram, body + k_scaled) / read_f32(rdram, body + k_scaled_base);
    return k(rdram, otherwise);
}
}  // namespace

// Turns the heading and pitches the view for one frame. The block is six floats: +0 scales the
// turn and +4 its easing, +8 and +12 multiply into the pitch easing, +16 and +20 scale the pitch
// target by direction. A nonzero control lock leaves heading and pitch untouched.
void steering::steer(uint8_t* rdram, kalvo_context* ctx, uint32_t c, uint32_t body, const Constants& s, uint32_t block) {
    if (read_u32(rdram, c + k_control_lock) != 0) return;
    // One rate serves both turn and pitch, so zoom alters the two together.
    const float r = k(rdram, s.rate) - read_f32(rdram, c + k_zoom) * k(rdram, s.zoom_slow);
    const uint32_t surf = call(actor_surface_record, rdram, ctx, {body});
    const bool on_wall = surf != 0 && (read_u32(rdram, surf + k_surface_wall) & wall_mask) == wall_bits;
    const float turn_factor = k(rdram, block);
    // On a wall, or with a turn factor of 0, only the heading is skipped; the pitch below still
    // runs.
    if (!on_wall && turn_factor != 0.0f) {
        const float h = read_f32(rdram, body + actor::heading);
        // The target is an offset from the present heading, so held input keeps moving it ahead
        // and no input gives the heading itself as target.
        const float target = h + read_f32(rdram, c + ch::turn) * turn_factor * k(rdram, s.turn_a) * k(rdram, s.turn_b);
        ease(rdram, ctx, body + actor::heading, target, r * k(rdram, block + 4));
    }
    const float p = -read_f32(rdram, c + k_pitch_input) * k(rdram, s.pitch_scale);
    // The sign of p picks both the limit and the block's factor, and 0 takes the upper pair.
    // Without input the target is 0, so the view eases back to level.
    const float target = p * (p >= 0.0f ? k(rdram, s.up) : k(rdram, s.down)) *
                         (p >= 0.0f ? k(rdram, block + 20) : k(rdram, block + 16)) * k(rdram, s.pitch_final);
    ease(rdram, ctx, c + ch::view_pitch, target, k(rdram, block + 8) * k(rdram, block + 12) * r);
    // The clamp comes after the easing so that the stored pitch ends the frame within low and
    // high; other control kinds are not limited here.
    if (read_s16(rdram, c + ch::control_kind) == human_clamped) {
        const float v = read_f32(rdram, c + ch::view_pitch), low = k(rdram, s.low), high = k(rdram, s.high);
        write_f32(rdram, c + ch::view_pitch, v < low ? low : v > high ? high : v);
    }
}

// player_sway_stand 0x002328B0  a0=character a1=body
void player_sway_stand(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), body = arg(ctx, 1);
    ease(rdram, ctx, c + ch::view_roll, 0.0f, 0.25f);
    ease(rdram, ctx, c + k_view_b64, 0.0f, 0.5f);
    // These fields shrink by a fixed step, unlike the eased ones above. The walking sway leaves
    // out k_view_b74 here because it gives that field a target of its own.
    for (uint32_t f : {k_view_b6c, k_view_b70, k_view_b74}) toward_zero(rdram, ctx, c + f, k(rdram, 0x800A8368));
    float freq = read_f32(rdram, c + k_bob_frequency), amp = read_f32(rdram, c + k_bob_amplitude);
    if (freq > k(rdram, 0x800A836C)) freq = k(rdram, 0x800A836C);
    if (amp > k(rdram, 0x800A8370)) amp = k(rdram, 0x800A8370);
    // The capped values must be stored before toward_zero, which reads the fields from memory.
    write_f32(rdram, c + k_bob_frequency, freq);
    write_f32(rdram, c + k_bob_amplitude, amp);
    toward_zero(rdram, ctx, c + k_bob_frequency, k(rdram, 0x800A8374));
    toward_zero(rdram, ctx, c + k_bob_amplitude, k(rdram, 0x800A8378));
    // Under the threshold both are zeroed together. The phase is then 0 and the amplitude removes
    // both sway terms, leaving the view's target at plain eye height.
    if (read_f32(rdram, c + k_bob_amplitude) < k(rdram, 0x800A837C)) {
        write_f32(rdram, c + k_bob_frequency, 0.0f);
        write_f32(rdram, c + k_bob_amplitude, 0.0f);
    }
    // Read again because the local copy predates the fade and the cut-off.
    amp = read_f32(rdram, c + k_bob_amplitude);
    const float phi = k(rdram, 0x800A8380) * read_f32(rdram, c + k_bob_frequency) * read_f32(rdram, c + ch::state_time);
    const float y0 = view_height(rdram, ctx, body, {0x800A8384, 0x800A8388, 0x800A838C, 0x800A8390});
    const float fraction = k(rdram, 0x800A8398);
    ease(rdram, ctx, c + k_bob_y, y0 + amp * call_float(sinf, rdram, ctx, phi) * k(rdram, 0x800A8394), fraction);
    const float q = call_float(cosf, rdram, ctx, phi) * k(rdram, 0x800A839C) * amp;
    // x and z share q and one angle, so the sway runs back and forth along a single horizontal
    // line tied to the heading.
    const float h = read_f32(rdram, body + actor::heading) + k(rdram, 0x800A83A0);
    ease(rdram, ctx, c + k_bob_x, -call_float(sinf, rdram, ctx, h) * q, fraction);
    ease(rdram, ctx, c + k_bob_z, -call_float(cosf, rdram, ctx, h) * q, fraction);
}

// player_sway_walk 0x00232B0C  a0=character a1=body
void player_sway_walk(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), body = arg(ctx, 1);
    ease(rdram, ctx, c + ch::view_roll, 0.0f, 0.25f);
    ease(rdram, ctx, c + k_view_b64, 0.0f, 0.5f);
    for (uint32_t f : {k_view_b6c, k_view_b70}) toward_zero(rdram, ctx, c + f, k(rdram, 0x800A83A4));
    const float v = read_f32(rdram, c + ch::forward_speed);
    // Backward speed is made positive and has its own gain. Only forward speed counts: a pure
    // sidestep gives a = 0, hence no bob.
    float a = v < 0.0f ? -v * k(rdram, 0x800A83A8) : v * k(rdram, 0x800A83AC);
    if (a < 0.0f) a = 0.0f;
    if (a > k(rdram, 0x800A83B0)) a = k(rdram, 0x800A83B0);
    // The phase grows with state time multiplied by the speed value, so a higher speed gives
    // quicker steps.
    const float phi = -(read_f32(rdram, c + ch::state_time) * read_f32(rdram, c + ch::speed_value) * k(rdram, 0x800A83B4)) *
                      k(rdram, 0x800A83B8);
    const float y0 = view_height(rdram, ctx, body, {0x800A83BC, 0x800A83C0, 0x800A83C4, 0x800A83C8});
    const bool scaled = call(actor_timer0_armed, rdram, ctx, {body}) != 0;
    const float s1 = timer0_scale(rdram, ctx, body, 0x800A83CC);
    const float sn = call_float(sinf, rdram, ctx, phi);
    const float bounce = k(rdram, 0x800A83D0) * s1 * sn;
    float factor;
    // The factor flips sign with the sine, so while scaled their product with the depth is never
    // negative and the view dips on both halves of the cycle. With s1 = 0.5, depth 1 and sine -1,
    // the factor is -0.5 and the term is +0.5, the same as for sine +1.
    if (bounce >= 0.0f) {
        factor = scaled ? s1 : k(rdram, 0x800A83D8);
    } else {
        factor = scaled ? -s1 : -k(rdram, 0x800A83D4);
    }
    const float fraction = k(rdram, 0x800A83DC);
    ease(rdram, ctx, c + k_bob_y, y0 - k(rdram, 0x800A83D0) * factor * sn * a, fraction);
    const float q = call_float(cosf, rdram, ctx, phi) * k(rdram, 0x800A83E4) * a * timer0_scale(rdram, ctx, body, 0x800A83E0);
    const float h = read_f32(rdram, body + actor::heading) - k(rdram, 0x800A83E8);
    ease(rdram, ctx, c + k_bob_x, -call_float(sinf, rdram, ctx, h) * q, fraction);
    ease(rdram, ctx, c + k_bob_z, -call_float(cosf, rdram, ctx, h) * q, fraction);
    // Follows the same q as the sideways bob, negated, so the two stay in step.
    ease(rdram, ctx, c + k_view_b74, -k(rdram, 0x800A83EC) * q, 0.25f);
}

// player_state_stand 0x00232E74  a0=character a1=body
void player_state_stand(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), body = arg(ctx, 1);
    call(player_sway_stand, rdram, ctx, {c, body});
    // Must be taken before steer, as t below is the turn made in this frame and chooses the
    // turning animation.
    const float before = read_f32(rdram, body + actor::heading);
    steering::steer(rdram, ctx, c, body, k_standing, steering::on_foot_block);
    const float t = read_f32(rdram, body + actor::heading) - before;
    // A started jump ends the hook, so the standing animation does not overwrite what the jump
    // set.
    if (call(player_try_jump, rdram, ctx, {c, body}) != 0) return;
    // -0 counts as no input, as the comparison with 0 has it.
    if (read_f32(rdram, c + k_side_input) != 0.0f ||
        (kalvo::read_s32(rdram, c + k_aim_mode) != k_aim_still && read_f32(rdram, c + k_forward_input) != 0.0f)) {
        // In aim mode 2 forward input does not start a walk, but side input still does. The hook
        // goes on after the change, so the animation is still chosen below.
        enter(rdram, ctx, c, body, st_walk);
    }
    const int32_t anim = kalvo::read_s32(rdram, c + ch::anim_id);
    // An idle animation is left to play until its done field is nonzero.
    if ((anim == anim_idle_a || anim == anim_idle_b) && read_s16(rdram, body + k_anim_done) == 0) return;
    int32_t next = anim_still;
    // Flying outranks turning, and a turn between the two thresholds counts as still.
    if ((behaviour_word(rdram, body) & bh_flying) != 0) {
        next = anim_flying;
    } else if (t > k(rdram, 0x800A8418)) {
        next = anim_turn_left;
    } else if (t < k(rdram, 0x800A841C)) {
        next = anim_turn_right;
    }
    set_anim(rdram, c, next);
}

// player_state_walk 0x0023318C  a0=character a1=body
void player_state_walk(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), body = arg(ctx, 1);
    call(player_sway_walk, rdram, ctx, {c, body});
    ease(rdram, ctx, c + ch::view_roll, 0.0f, 0.25f);
    steering::steer(rdram, ctx, c, body, k_walking, steering::on_foot_block);
    // Read once before moving, so the movement row and the animation agree within the frame.
    const bool flying = (behaviour_word(rdram, body) & bh_flying) != 0;
    call(player_move_ground, rdram, ctx, {c, body, flying ? k_flying : k_on_foot});
    if (call(player_try_jump, rdram, ctx, {c, body}) != 0) return;
    // Read after player_move_ground, so that the state and animation rest on the speeds as they
    // stand after the move.
    const float v = read_f32(rdram, c + ch::forward_speed), s = read_f32(rdram, c + ch::side_speed);
    if (v == 0.0f && s == 0.0f) enter(rdram, ctx, c, body, st_stand);
    int32_t next;
    if (flying) {
        // The sideways walk applies only when side speed is strictly larger. Forward -3 with side
        // 4 gives 2010; forward -4 with side 4 is a tie and gives 2015.
        next = v < 0.0f ? anim_fly_back : anim_fly;
    } else if ((s < 0.0f ? -s : s) > (v < 0.0f ? -v : v)) {
        next = anim_walk;
    } else {
        next = v < 0.0f ? anim_walk_back : anim_walk;
    }
    set_anim(rdram, c, next);
}

// player_state_air 0x002335FC  a0=character a1=body
void player_state_air(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), body = arg(ctx, 1);
    ease(rdram, ctx, c + ch::view_roll, 0.0f, 0.25f);
    steering::steer(rdram, ctx, c, body, k_falling, steering::on_foot_block);
    call(player_move_ground, rdram, ctx, {c, body, k_on_foot});
    call(player_check_land, rdram, ctx, {c, body});
    // While the body rises there is no search for ground, so the landing animation waits for the
    // descent.
    if (read_f32(rdram, body + k_vertical_speed) > 0.0f) return;
    // Registers are filled by hand because the height comes back as a float in f0.
    ctx->r4 = kernel::sign_extend(body);
    ctx->r5 = 0;
    actor_ground_height(rdram, ctx);
    const float g = ctx->f0.fl;
    // Each sign of g has its own limit, and a negative g is compared by its size.
    if ((g < 0.0f && -g < k(rdram, 0x800A8478)) || (g >= 0.0f && g < k(rdram, 0x800A847C)))
        set_anim(rdram, c, anim_landing);
}

// player_state_jump 0x002334F8  a0=character a1=body
// The lift lasts while the jump is held, up to its time; then the fall.
void player_state_jump(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), body = arg(ctx, 1);
    if ((read_u32(rdram, c + k_held) & bit_jump) != 0 && read_f32(rdram, c + ch::state_time) < k(rdram, 0x800A8448)) {
        const uint32_t cls = read_u32(rdram, body + actor::class_record);
        // Written anew each frame of the lift, so the rise does not fade until the button is let
        // go or the time runs out. A short press therefore gives a lower jump.
        write_f32(rdram, body + k_vertical_speed, k(rdram, 0x800A844C) * read_f32(rdram, cls + k_class_jump));
    } else {
        enter(rdram, ctx, c, body, st_air);
    }
    // Runs in both cases, so steering and movement go on during the lift, and the frame that ends
    // it already gets the fall's handling.
    call(player_state_air, rdram, ctx, {c, body});
}

}  // namespace game
