// Routines beside the animation callbacks: the look-at step that shares a head
// turn over a run of the actor's joints, the sensor for a living player within
// a range, the goal at a record's own position, and effects started by a mask.
#include <bit>
#include <cmath>

#include "actors/actors.h"
#include "actors/ai.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world_blocks.h"
#include "math/math.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using ai::Vec3;
using collision::call_float;
using collision::fbits;
using collision::read_vec;
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_f32;
using kernel::call;
using kernel::call_stacked;
namespace ac = actor;
namespace bh = behaviour;

// Game data: the look data's loader descriptor, the eye-height fraction, the yaw
// and pitch limits, the approach ratio, the bounds of the effects' parameter.
constexpr uint32_t k_look_label = 0x800A8A68;
constexpr uint32_t k_eye_fraction = 0x800A8A7C;
constexpr uint32_t k_yaw_low = 0x800A8A80, k_yaw_high = 0x800A8A84;
constexpr uint32_t k_pitch_low_2003 = 0x800A8A88, k_pitch_high_2003 = 0x800A8A8C;
constexpr uint32_t k_pitch_low = 0x800A8A90, k_pitch_high = 0x800A8A94;
constexpr uint32_t k_approach = 0x800A8A98;
constexpr uint32_t k_effect_low = 0x800A8A5C, k_effect_high = 0x800A8A60;
constexpr uint32_t k_yaw_lower = 0x800A89F0, k_yaw_upper = 0x800A89EC;
// The point the actors in state 13 look at.
constexpr uint32_t alert_point = 0x800AF380;
constexpr uint32_t char_pool = 0x800CBE48;

// Look data: entry 0 of its offset block, the two joint indices and the count.
constexpr uint32_t k_first_joint = 0x18, k_last_joint = 0x19, k_joint_count = 0x1A;
constexpr uint32_t k_row_looks = 0x2;
constexpr int8_t k_state_alerted = 13;
constexpr uint16_t k_type_2003 = 2003;
constexpr uint32_t k_owner_character = 0x1CC, k_char_state = 0xAAC;

float clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Moves the per-joint angle at `field` so that the whole turn (n times it)
// approaches the target at the game's ratio.
void approach(uint8_t* rdram, kalvo_context* ctx, uint32_t field, float n, float target) {
    constexpr uint32_t frame = 0x18 + 8;
    const uint32_t v = kalvo::open_frame(ctx, frame) + 0x18;
    write_f32(rdram, v, n * read_f32(rdram, field));
    call(math_approach_ratio, rdram, ctx, {v, fbits(target), fbits(read_f32(rdram, k_approach))});
    write_f32(rdram, field, read_f32(rdram, v) / n);
    kalvo::close_frame(ctx, frame);
}

Vec3 eye_of(uint8_t* rdram, kalvo_context* ctx, uint32_t r) {
    const Vec3 p = read_vec(rdram, r + ac::position);
    call(actor_height, rdram, ctx, {r});
    return {p.x, p.y + ctx->f0.fl * read_f32(rdram, k_eye_fraction), p.z};
}
}  // namespace

// actor_update_look_angles 0x002439E0  a0=actor a1=behaviour
// Look data whose offset block holds no entry is left alone, as one without
// joints.
void actor_update_look_angles(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t data = call_stacked(
        res_get, rdram, ctx,
        {0, read_u32(rdram, a + ac::anim_table), read_u32(rdram, a + ac::anim_table_size), a, 0, 0, k_look_label, 1});
    if (data == 0) return;
    const uint32_t e = world::block_count(rdram, data) == 0 ? 0 : world::block_entry(rdram, data, 0);
    const int8_t n = e == 0 ? 0 : read_s8(rdram, e + k_joint_count);
    if (e != 0 && read_s8(rdram, e + k_last_joint) != -1 && read_s8(rdram, e + k_first_joint) != -1 && n != 0) {
        const uint32_t target = read_u32(rdram, b + bh::target);
        const int8_t state = read_s8(rdram, b + bh::state);
        float yaw = 0.0f, pitch = 0.0f;
        if ((read_u32(rdram, b + bh::row_flags) & k_row_looks) != 0 && read_u16(rdram, b + bh::health) != 0 &&
            (target != 0 || state == k_state_alerted)) {
            const Vec3 p = eye_of(rdram, ctx, a);
            const Vec3 t = state == k_state_alerted ? read_vec(rdram, alert_point) : eye_of(rdram, ctx, target);
            const bool free_head = read_u16(rdram, a + ac::type_code) == k_type_2003;
            yaw = -ai::yaw_delta(rdram, ctx, a, t, k_yaw_lower, k_yaw_upper);
            if (!free_head) yaw = clamp(yaw, read_f32(rdram, k_yaw_low), read_f32(rdram, k_yaw_high));
            constexpr uint32_t frame = 0x18 + 16;
            const uint32_t v = kalvo::open_frame(ctx, frame) + 0x18;
            collision::write_vec(rdram, v, {t.x - p.x, t.y - p.y, t.z - p.z});
            call(vec3_pitch, rdram, ctx, {v});
            pitch = ctx->f0.fl;
            kalvo::close_frame(ctx, frame);
            pitch = free_head ? clamp(pitch, read_f32(rdram, k_pitch_low_2003), read_f32(rdram, k_pitch_high_2003))
                              : clamp(pitch, read_f32(rdram, k_pitch_low), read_f32(rdram, k_pitch_high));
        }
        const float joints = static_cast<float>(n);
        approach(rdram, ctx, b + bh::look_yaw, joints, yaw);
        approach(rdram, ctx, b + bh::look_pitch, joints, pitch);
    }
    call(res_release, rdram, ctx, {0, data});
}

// actor_find_player_in_range 0x0024244C  a0=actor a1=range -> v0=the nearest living
// character within the range, or 0
// A NaN or a distance no unsigned word holds is never in range.
void actor_find_player_in_range(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), range = U32(ctx->r5);
    const Vec3 p = read_vec(rdram, a + ac::position);
    const uint32_t excluded =
        (read_u32(rdram, a + ac::flags) & ac::of_character) != 0 ? read_u32(rdram, a + k_owner_character) : 0;
    const uint32_t c =
        call_stacked(player_find_nearest_alive, rdram, ctx, {char_pool, fbits(p.x), fbits(p.y), fbits(p.z), excluded});
    if (c == 0 || read_s16(rdram, c + k_char_state) == 1) return kalvo::set_result_u32(ctx, 0);
    const Vec3 cp = read_vec(rdram, c + ac::position);
    call(actor_dist2_to_target, rdram, ctx, {a, fbits(cp.x), fbits(cp.y), fbits(cp.z)});
    const float d = call_float(sqrtf, rdram, ctx, ctx->f0.fl);
    kalvo::set_result_u32(ctx, ai::within(d, range) ? c : 0);
}

// goal_fill_at_position 0x00242540  a0=record a2=goal to fill -> v0=2
void goal_fill_at_position(uint8_t* rdram, kalvo_context* ctx) {
    const Vec3 p = read_vec(rdram, U32(ctx->r4) + ac::position);
    ai::fill_goal(rdram, U32(ctx->r6), goal::home, 0, 0.0f, p, p);
    kalvo::set_result_u32(ctx, goal::home);
}

// actor_spawn_probe_effects 0x002425F0  a0=actor a2=mask a3=rows {mask, effect record}
// ended by mask 0 -> v0=0
// A table that does not end within 256 rows ends there.
void actor_spawn_probe_effects(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), mask = U32(ctx->r6), rows = U32(ctx->r7);
    const Vec3 p = read_vec(rdram, a + ac::position);
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t row_mask = read_u32(rdram, rows + 8 * i);
        if (row_mask == 0) break;
        if ((row_mask & mask) == 0) continue;
        const uint32_t record = read_u32(rdram, rows + 8 * i + 4);
        ctx->f12.fl = read_f32(rdram, k_effect_low);
        ctx->f14.fl = read_f32(rdram, k_effect_high);
        rand_float_range(rdram, ctx);
        const float r = ctx->f0.fl;
        call_stacked(fx_spawn_at_probe_hit, rdram, ctx, {record, fbits(p.x), fbits(p.y), fbits(p.z), record, fbits(r)});
    }
    kalvo::set_result_u32(ctx, 0);
}

}  // namespace game
