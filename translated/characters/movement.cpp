// A character's movement: on the ground relative to its heading, and freely in
// three dimensions along its aim. Speeds and dash speeds live in the character
// record; the pass's displacement is added to the target the collision move takes.
#include <bit>

#include "actors/actors.h"
#include "actors/character_record.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "level_flow/level_flow.h"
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
using kalvo::write_f32;
using kernel::arg;
using kernel::call;
namespace ch = character;

// Float arguments that travel in integer registers or in a call's argument list must go as raw
// bits; a plain conversion would turn 1.5f into 1 instead of 0x3FC00000.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
// The tuning constants are named by address and read from game memory at each use, so the k_, kg_
// and kf_ names handed to this are addresses, not values.
float k(uint8_t* rdram, uint32_t address) { return read_f32(rdram, address); }

// Character fields beyond the shared record names.
constexpr uint32_t k_side_input = 0xB00, k_forward_input = 0xB04, k_held = 0xB0C;
// The dash speeds persist between passes: k_dash_a acts along the forward axis, k_dash_b along the
// side axis, and each decays on its own.
constexpr uint32_t k_power_up = 0xACC, k_aim_mode = 0xC0C, k_dash_a = 0xB2C, k_dash_b = 0xB30;
constexpr uint32_t k_cooldown = 0xB34, k_target = 0xB40;
// Body actor fields.
constexpr uint32_t k_scaled = 0x38, k_scaled_base = 0x340, k_vertical_speed = 0x1C;

// The movement-parameter record.
constexpr uint32_t p_accel = 0x00, p_limit = 0x04, p_decel = 0x08;
// From offset 0x0C on, the record has two layouts: the ground move reads side values here, while
// the 3D move reads the p3_ fields at the same offsets. A record made for one move must not be
// passed to the other.
constexpr uint32_t p_side_accel = 0x0C, p_side_limit = 0x10, p_side_decel = 0x14;
constexpr uint32_t p_dash = 0x18, p_dash_decay = 0x1C;
constexpr uint32_t p3_dash = 0x0C, p3_dash_decay = 0x10, p3_rise = 0x14, p3_rise_limit = 0x18, p3_impulse = 0x1C;

// These masks test the pressed actions, and bit_jump also tests k_held, so both words must use the
// same bit positions.
constexpr uint32_t bit_side_a = 0x1, bit_side_b = 0x2, bit_back = 0x4, bit_ahead = 0x8, bit_jump = 0x10;
constexpr int32_t k_aim_still = 2;

// The two 0x08 offsets belong to different records: k_row_collision finds a pointer inside the
// state row, and k_collision_sink finds a float inside the record it points to.
constexpr uint32_t k_state_table = 0x800ADC38, k_row_size = 24, k_row_collision = 0x08, k_collision_sink = 0x08;

// player_move_ground's constants.
constexpr uint32_t kg_forward_factor = 0x800A8300, kg_side_factor = 0x800A8304, kg_over_forward = 0x800A8308;
constexpr uint32_t kg_forward_angle = 0x800A830C, kg_over_side = 0x800A8310, kg_side_angle = 0x800A8314;
constexpr uint32_t kg_back_dash = 0x800A8318, kg_dash_a_angle = 0x800A831C, kg_side_dash_a = 0x800A8320;
constexpr uint32_t kg_side_dash_b = 0x800A8324, kg_side_decay = 0x800A8328, kg_dash_b_angle = 0x800A832C;
constexpr uint32_t kg_cooldown = 0x800A8330;
// player_move_3d's constants.
constexpr uint32_t kf_over_forward = 0x800A8334, kf_over_side = 0x800A8338, kf_left_limit = 0x800A833C;
constexpr uint32_t kf_right_limit = 0x800A8340, kf_back_dash = 0x800A8344, kf_side_dash_a = 0x800A8348;
constexpr uint32_t kf_side_dash_b = 0x800A834C, kf_side_decay = 0x800A8350, kf_sink = 0x800A8354;
constexpr uint32_t kf_roll_side = 0x800A8358, kf_roll_turn = 0x800A835C, kf_roll = 0x800A8360;
constexpr uint32_t kf_cooldown = 0x800A8364;
constexpr float k_roll_fraction = 0.04f;

// The math routine takes its arguments in f12 and f14 and returns in f0, so the registers are set
// by hand and the result is read straight after the call.
float approach_zero(uint8_t* rdram, kalvo_context* ctx, float v, float step) {
    ctx->f12.fl = v;
    ctx->f14.fl = step;
    math_approach_zero(rdram, ctx);
    return ctx->f0.fl;
}
float accelerate(uint8_t* rdram, kalvo_context* ctx, float v, float accel, float limit) {
    ctx->f12.fl = v;
    ctx->f14.fl = accel;
    // The MIPS calling convention has only two float argument registers here, so the third float
    // goes as bits in r6, sign-extended as a 32-bit value is held in a 64-bit register.
    ctx->r6 = kernel::sign_extend(bits(limit));
    math_accelerate_clamped(rdram, ctx);
    return ctx->f0.fl;
}

// The dash cooldown: while it runs it falls by the frame-time factor and no
// dash may start this pass.
bool dash_allowed(uint8_t* rdram, uint32_t c) {
    const float cooldown = read_f32(rdram, c + k_cooldown);
    if (cooldown > 0.0f) {
        // The result may drop below zero, which counts as run out. With 0.5 left and a factor of 1
        // it becomes -0.5; this pass still refuses a dash and the next one allows it.
        write_f32(rdram, c + k_cooldown, cooldown - k(rdram, math_data::frame_time_factor));
        return false;
    }
    return true;
}

// A speed along one axis: braked past its limit, driven by the input, else
// decaying.
float drive(uint8_t* rdram, kalvo_context* ctx, float v, float limit, float over_brake, float input, bool may_accelerate,
            float accel, float decel) {
    // The limit test comes first, so input cannot hold a speed above the limit; after a drop in
    // the limit the speed is braked down instead of being cut at once.
    if ((v < 0.0f ? -v : v) > limit) return approach_zero(rdram, ctx, v, over_brake);
    // The input scales both the acceleration and the speed aimed for. Input -0.5 with limit 10
    // gives half the acceleration, reversed, and a limit of 5, passed as a positive size.
    if (input != 0.0f && may_accelerate) return accelerate(rdram, ctx, v, accel * input, (input < 0.0f ? -input : input) * limit);
    return approach_zero(rdram, ctx, v, decel);
}

// Starts at zero because push adds to it; walking and dash shares are summed here before anything
// reaches the target.
struct Flat {
    float x = 0.0f, z = 0.0f;
};
void push(uint8_t* rdram, kalvo_context* ctx, Flat& d, float speed, float angle) {
    // Angle 0 points along +z and a quarter turn along +x; a negative speed moves the opposite
    // way.
    d.x += speed * call_float(sinf, rdram, ctx, angle);
    d.z += speed * call_float(cosf, rdram, ctx, angle);
}

// Adds to the target instead of replacing it, so displacement already stored there is kept.
void add_to_target(uint8_t* rdram, uint32_t c, float x, float y, float z) {
    write_f32(rdram, c + k_target, read_f32(rdram, c + k_target) + x);
    write_f32(rdram, c + k_target + 4, read_f32(rdram, c + k_target + 4) + y);
    write_f32(rdram, c + k_target + 8, read_f32(rdram, c + k_target + 8) + z);
}
}  // namespace

// player_move_ground 0x00231D50  a0=character a1=body actor a2=movement parameters
void player_move_ground(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), b = arg(ctx, 1), p = arg(ctx, 2);
    // Leaves before any state changes: inside the window the speeds, the cooldown and the target
    // all stand still.
    if (call(levelflow_in_window, rdram, ctx, {}) != 0) return;
    // Call this once per pass, even when no dash is pressed, because the same call counts the
    // cooldown down.
    const bool allowed = dash_allowed(rdram, c);

    float forward_factor = k(rdram, kg_forward_factor), side_factor = k(rdram, kg_side_factor);
    if (call(actor_timer0_armed, rdram, ctx, {b}) != 0) {
        // While the timer is armed, the ratio replaces both constant factors: 50 over a base of
        // 100 halves both limits. Accelerations are untouched, so a character already faster is
        // slowed by the over-limit brake in drive.
        forward_factor = side_factor = read_f32(rdram, b + k_scaled) / read_f32(rdram, b + k_scaled_base);
    }
    float lf = read_f32(rdram, p + p_limit) * forward_factor, ls = read_f32(rdram, p + p_side_limit) * side_factor;
    if (read_f32(rdram, c + k_power_up) != 0.0f) {
        lf = lf * 2.0f;
        ls = ls * 2.0f;
    }
    const float h = read_f32(rdram, b + actor::heading);
    const float decel = read_f32(rdram, p + p_decel), side_decel = read_f32(rdram, p + p_side_decel);

    // In aim mode 2 the forward input is ignored, but the speed still decays or brakes; the side
    // axis below has no such condition.
    const float v = drive(rdram, ctx, read_f32(rdram, c + ch::forward_speed), lf, decel * k(rdram, kg_over_forward),
                          read_f32(rdram, c + k_forward_input),
                          kalvo::read_s32(rdram, c + k_aim_mode) != k_aim_still, read_f32(rdram, p + p_accel), decel);
    write_f32(rdram, c + ch::forward_speed, v);
    Flat d;
    push(rdram, ctx, d, v, h + k(rdram, kg_forward_angle));

    const float s = drive(rdram, ctx, read_f32(rdram, c + ch::side_speed), ls, side_decel * k(rdram, kg_over_side),
                          read_f32(rdram, c + k_side_input), true, read_f32(rdram, p + p_side_accel), side_decel);
    write_f32(rdram, c + ch::side_speed, s);
    push(rdram, ctx, d, s, h - k(rdram, kg_side_angle));

    // The walking displacement is limited before the dashes add to it.
    {
        // 0x18 bytes stay below the vector, which uses 12 of the remaining 16. The frame must be
        // closed again before the function returns.
        const uint32_t frame = 0x18 + 16;
        const uint32_t vec = kalvo::open_frame(ctx, frame) + 0x18;
        write_f32(rdram, vec, d.x);
        write_f32(rdram, vec + 4, 0.0f);
        write_f32(rdram, vec + 8, d.z);
        // The faster axis picks the limit, and a tie takes the forward one. With both limits 5 and
        // both speeds 5 at right angles, the sum of about 7.07 is cut to 5. Only the displacement
        // is shortened; the stored speeds keep their values.
        call(vec3_limit_length, rdram, ctx, {vec, bits((s < 0.0f ? -s : s) > (v < 0.0f ? -v : v) ? ls : lf)});
        d.x = read_f32(rdram, vec);
        d.z = read_f32(rdram, vec + 8);
        kalvo::close_frame(ctx, frame);
    }

    const uint32_t pressed = read_u32(rdram, c + ch::pressed_actions);
    const float dash = read_f32(rdram, p + p_dash), decay = read_f32(rdram, p + p_dash_decay);
    // One flag serves both axes, so a forward and a side dash begun together charge the cooldown
    // once.
    bool started = false;
    float a = read_f32(rdram, c + k_dash_a);
    // Ahead wins if both bits are set. A new dash replaces what is left of the old one; with no
    // dash allowed or pressed, the old speed keeps decaying.
    if (allowed && (pressed & bit_ahead) != 0) {
        a = dash;
        started = true;
    } else if (allowed && (pressed & bit_back) != 0) {
        a = -dash * k(rdram, kg_back_dash);
        started = true;
    } else {
        a = approach_zero(rdram, ctx, a, decay);
    }
    write_f32(rdram, c + k_dash_a, a);
    push(rdram, ctx, d, a, h + k(rdram, kg_dash_a_angle));

    float sb = read_f32(rdram, c + k_dash_b);
    // The two sides have separate strength factors, and the sign gives the direction; side A wins
    // over side B.
    if (allowed && (pressed & bit_side_a) != 0) {
        sb = dash * k(rdram, kg_side_dash_a);
        started = true;
    } else if (allowed && (pressed & bit_side_b) != 0) {
        sb = -dash * k(rdram, kg_side_dash_b);
        started = true;
    } else {
        sb = approach_zero(rdram, ctx, sb, decay * k(rdram, kg_side_decay));
    }
    write_f32(rdram, c + k_dash_b, sb);
    push(rdram, ctx, d, sb, h - k(rdram, kg_dash_b_angle));

    const float step = read_f32(rdram, c + ch::motion_scale);
    add_to_target(rdram, c, d.x * step, 0.0f * step, d.z * step);
    // A dash starts only with the cooldown at or below zero, so any overshoot carries over: -0.5
    // plus 30 gives 29.5.
    if (started) write_f32(rdram, c + k_cooldown, read_f32(rdram, c + k_cooldown) + k(rdram, kg_cooldown));
}

// player_move_3d 0x00232290  a0=character a1=body actor a2=movement parameters
void player_move_3d(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t c = arg(ctx, 0), b = arg(ctx, 1), p = arg(ctx, 2);
    if (call(levelflow_in_window, rdram, ctx, {}) != 0) return;
    const bool allowed = dash_allowed(rdram, c);
    // One limit and one acceleration serve both axes here, without the power-up doubling or the
    // length limit of the ground move.
    const float limit = read_f32(rdram, p + p_limit), accel = read_f32(rdram, p + p_accel);
    const float decel = read_f32(rdram, p + p_decel);

    const float v = drive(rdram, ctx, read_f32(rdram, c + ch::forward_speed), limit, decel * k(rdram, kf_over_forward),
                          read_f32(rdram, c + k_forward_input), true, accel, decel);
    write_f32(rdram, c + ch::forward_speed, v);

    float s = read_f32(rdram, c + ch::side_speed);
    const float i = read_f32(rdram, c + k_side_input);
    if ((s < 0.0f ? -s : s) > limit) {
        s = approach_zero(rdram, ctx, s, decel * k(rdram, kf_over_side));
    } else if (i != 0.0f) {
        // Written out instead of using drive because each side has its own limit factor: input
        // 0.5, limit 10 and a right factor of 0.8 aim for 4. The over-limit test above uses the
        // plain limit.
        const float side_limit = i >= 0.0f ? i * limit * k(rdram, kf_right_limit) : -i * limit * k(rdram, kf_left_limit);
        s = accelerate(rdram, ctx, s, accel * i, side_limit);
    } else {
        s = approach_zero(rdram, ctx, s, decel);
    }
    write_f32(rdram, c + ch::side_speed, s);

    const uint32_t pressed = read_u32(rdram, c + ch::pressed_actions);
    const float dash = read_f32(rdram, p + p3_dash), decay = read_f32(rdram, p + p3_dash_decay);
    bool started = false;
    float a = read_f32(rdram, c + k_dash_a);
    if (allowed && (pressed & bit_ahead) != 0) {
        a = dash;
        started = true;
    } else if (allowed && (pressed & bit_back) != 0) {
        a = -dash * k(rdram, kf_back_dash);
        started = true;
    } else {
        a = approach_zero(rdram, ctx, a, decay);
    }
    write_f32(rdram, c + k_dash_a, a);
    float sb = read_f32(rdram, c + k_dash_b);
    if (allowed && (pressed & bit_side_a) != 0) {
        sb = dash * k(rdram, kf_side_dash_a);
        started = true;
    } else if (allowed && (pressed & bit_side_b) != 0) {
        sb = -dash * k(rdram, kf_side_dash_b);
        started = true;
    } else {
        sb = approach_zero(rdram, ctx, sb, decay * k(rdram, kf_side_decay));
    }
    write_f32(rdram, c + k_dash_b, sb);

    // The vertical speed belongs to the body actor, not the character record, and is changed in
    // place rather than added to the target.
    const uint32_t vy_at = b + k_vertical_speed;
    // The jump impulse obeys the dash cooldown and also charges it.
    if (allowed && (pressed & bit_jump) != 0) {
        write_f32(rdram, vy_at, read_f32(rdram, vy_at) + read_f32(rdram, p + p3_impulse));
        started = true;
    }
    const float rise_limit = read_f32(rdram, p + p3_rise_limit);
    // Holding the button lifts regardless of the cooldown. The speed is read again after the
    // impulse, so an impulse that already reaches the rise limit gets no further lift in this
    // pass.
    if ((read_u32(rdram, c + k_held) & bit_jump) != 0 && read_f32(rdram, vy_at) < rise_limit)
        write_f32(rdram, vy_at, accelerate(rdram, ctx, read_f32(rdram, vy_at), read_f32(rdram, p + p3_rise), rise_limit));

    // Both local vectors turned by the body's aim.
    constexpr uint32_t frame = 0x18 + 16 + 64 + 4 * 12;
    const uint32_t sp = kalvo::open_frame(ctx, frame) + 0x18;
    // A 16-byte quaternion, a 64-byte matrix and four 12-byte vectors lie end to end, 128 bytes in
    // all; changing one means changing the frame size too.
    const uint32_t q = sp, m = sp + 16, u = m + 64, w = u + 12, ur = w + 12, wr = ur + 12;
    call(actor_aim_dir, rdram, ctx, {q, b});
    call(mtx_from_quat, rdram, ctx, {q, m});
    write_f32(rdram, u, 0.0f);
    write_f32(rdram, u + 4, 0.0f);
    // In body space forward is +z and sideways is +x, and each axis joins its driven speed with
    // its dash speed before the turn.
    write_f32(rdram, u + 8, v + a);
    write_f32(rdram, w, s + sb);
    write_f32(rdram, w + 4, 0.0f);
    write_f32(rdram, w + 8, 0.0f);
    call(mtx_mul_point, rdram, ctx, {m, u, ur});
    call(mtx_mul_point, rdram, ctx, {m, w, wr});
    // The results must be read out before the frame closes, since they live on its stack space.
    const float mx = read_f32(rdram, ur) + read_f32(rdram, wr), my = read_f32(rdram, ur + 4) + read_f32(rdram, wr + 4),
                mz = read_f32(rdram, ur + 8) + read_f32(rdram, wr + 8);
    kalvo::close_frame(ctx, frame);
    const float step = read_f32(rdram, c + ch::motion_scale);
    add_to_target(rdram, c, mx * step, my * step, mz * step);

    // Moving while sinking makes the character sink faster, at the state's rate.
    const float vy = read_f32(rdram, vy_at);
    // The speed was read after the jump and lift, so a character they have turned upward skips
    // this.
    if (vy < 0.0f) {
        const uint32_t row = k_state_table + k_row_size * static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, c + ch::state)));
        const float rate = read_f32(rdram, read_u32(rdram, row + k_row_collision) + k_collision_sink);
        const float length = call_float(sqrtf, rdram, ctx, mx * mx + my * my + mz * mz);
        // The extra sink grows with the distance moved: length 5, limit 10, factor 1, rate 0.2 and
        // step 1 take 0.1 off, so -1 becomes -1.1. The length is taken before the motion scale,
        // which is applied here once.
        write_f32(rdram, vy_at, vy - length / (limit * k(rdram, kf_sink)) * rate * step);
    }

    // The roll follows the driven side speed and the turn; the side dash is left out, so a dash
    // alone does not tilt the view.
    const float roll = k(rdram, kf_roll) * (k(rdram, kf_roll_side) * s + k(rdram, kf_roll_turn) * read_f32(rdram, c + ch::turn));
    // The roll is passed by address and updated in place, easing toward the new value by the
    // fraction 0.04.
    call(math_approach_ratio, rdram, ctx, {c + ch::view_roll, bits(roll), bits(k_roll_fraction)});
    if (started) write_f32(rdram, c + k_cooldown, read_f32(rdram, c + k_cooldown) + k(rdram, kf_cooldown));
}

}  // namespace game
