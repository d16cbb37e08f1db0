// Rail turrets: stationary shooters that track a target inside a range and cone,
// turn (within a swivel limit of their home yaw) and tilt the barrel toward it,
// slide along a straight rail from their home point, attack inside a closer range
// and cone, and are destroyed once: drops, world bit, triggers, and no further
// messages.
#include <cmath>

#include "actors/actors.h"
#include "actors/moving_kinds.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/world.h"
#include "math/math.h"
#include "sdk/sdk.h"
#include "world/animation/animation.h"
#include "world/collision/collision.h"

namespace game {

namespace {
using collision::call_float;
using collision::fbits;
using collision::read_vec;
using collision::Vec3;
using collision::write_vec;
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::call;
using kernel::call_stacked;
namespace ac = actor;
namespace bh = behaviour;
namespace lk = level_kind;
namespace tr = turret;

float cf(uint8_t* rdram, uint32_t c, uint32_t offset) { return c == 0 ? 0.0f : read_f32(rdram, c + offset); }
uint32_t class_of(uint8_t* rdram, uint32_t a) { return read_u32(rdram, a + ac::class_record); }

float approach(uint8_t* rdram, kalvo_context* ctx, float value, float target, float step) {
    ctx->f12.fl = value;
    ctx->f14.fl = target;
    ctx->r6 = kernel::sign_extend(fbits(step));
    math_approach(rdram, ctx);
    return ctx->f0.fl;
}

void set_state(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t b, int32_t state) {
    call(actor_set_state, rdram, ctx, {a, b, static_cast<uint32_t>(state)});
}

float height(uint8_t* rdram, kalvo_context* ctx, uint32_t a) {
    call(actor_height, rdram, ctx, {a});
    return ctx->f0.fl;
}

// The model matrix from the orientation with the body quaternion, the scale and
// the limited position, rows 1 and 2 swapped.
void build_matrix(uint8_t* rdram, kalvo_context* ctx, uint32_t a, float s, float c) {
    constexpr uint32_t frame = 0x10 + 16 * 3;
    const uint32_t sp = kalvo::open_frame(ctx, frame), qb = sp + 0x10, q1 = qb + 16, q = q1 + 16;
    write_f32(rdram, qb, 0.0f);
    write_f32(rdram, qb + 4, s);
    write_f32(rdram, qb + 8, 0.0f);
    write_f32(rdram, qb + 12, c);
    call(quat_mul, rdram, ctx, {q1, a + ac::extra_rotation, qb});
    call(quat_mul, rdram, ctx, {q, q1, a + ac::body_tilt});
    const uint32_t m = a + ac::world_matrix;
    call(mtx_from_quat, rdram, ctx, {q, m});
    call(mtx_scale_axes, rdram, ctx,
         {m, read_u32(rdram, a + ac::scale), read_u32(rdram, a + ac::scale + 4), read_u32(rdram, a + ac::scale + 8)});
    call(vec3_clamp_length, rdram, ctx, {a + ac::position, fbits(20000.0f)});
    call(mtx_add_translation, rdram, ctx,
         {m, read_u32(rdram, a + ac::position), read_u32(rdram, a + ac::position + 4),
          read_u32(rdram, a + ac::position + 8)});
    call(mtx_swap_rows_yz, rdram, ctx, {m});
    kalvo::close_frame(ctx, frame);
}
}  // namespace

// turret_transform 0x0024B070  a0=turret a1=behaviour: the whole body turns by the
// yaw, or, with a swivel node, stays at the home yaw
void turret_transform(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t c = class_of(rdram, a);
    const bool body_turns = c == 0 || read_s32(rdram, c + tr::swivel_node) == -1;
    if (body_turns) {
        const float h = read_f32(rdram, tr::half_yaw) * read_f32(rdram, a + ac::heading);
        const float s = call_float(sinf, rdram, ctx, h), co = call_float(cosf, rdram, ctx, h);
        build_matrix(rdram, ctx, a, s, co);
    } else {
        const float home = read_f32(rdram, b + tr::home_yaw);
        const float s = call_float(sinf, rdram, ctx, read_f32(rdram, tr::half_home_sin) * home);
        const float co = call_float(cosf, rdram, ctx, read_f32(rdram, tr::half_home_cos) * home);
        build_matrix(rdram, ctx, a, s, co);
    }
}

// turret_slide 0x0024B1C8  a0=turret a1=behaviour a2=rail mode a3=target or 0:
// the rail position and the wanted position on the rail
// A rail of length 0 has no rail position to follow: mode 2 then stays at 0
// rather than dividing by the length.
void turret_slide(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5), mode = U32(ctx->r6), target = U32(ctx->r7);
    const uint32_t c = class_of(rdram, a);
    const float H = cf(rdram, c, tr::rail_rise), L = cf(rdram, c, tr::rail_length);
    const float heading = cf(rdram, c, tr::rail_heading);
    const float r = (L == 0.0f && H == 0.0f) ? 0.0f : cf(rdram, c, tr::rail_rate) / std::sqrt(L * L + H * H);
    float t = read_f32(rdram, b + tr::rail), v = read_f32(rdram, b + tr::rail_speed);
    const Vec3 home = read_vec(rdram, b + tr::home);
    const float patrol_end = read_f32(rdram, tr::patrol_end);
    bool patrol_out = false;
    if (mode == 1) {
        const bool back = read_u8(rdram, b + tr::direction) == 1;
        v = approach(rdram, ctx, v, back ? -r : r, 0.25f);
        t += v;
        if (!back) {
            patrol_out = true;
            if (t > patrol_end) {
                v = 0.0f;
                write_u8(rdram, b + tr::direction, 1);
                t = patrol_end;
                patrol_out = false;
            }
        } else if (t < 0.0f) {
            v = 0.0f;
            write_u8(rdram, b + tr::direction, 0);
        }
    } else if (mode == 2 && target != 0) {
        float w = 0.0f;
        if (heading != 0.0f && L != 0.0f) {
            constexpr uint32_t frame = 0x10 + 64 + 32;
            const uint32_t sp = kalvo::open_frame(ctx, frame), m = sp + 0x10, in = m + 64, out = in + 16;
            const Vec3 p = read_vec(rdram, target + ac::position);
            write_vec(rdram, in, {p.x - home.x, p.y - home.y, p.z - home.z});
            call(mtx_rotate_y, rdram, ctx, {m, fbits(-heading)});
            call(mtx_mul_point, rdram, ctx, {m, in, out});
            w = read_f32(rdram, out + 8) / L;
            kalvo::close_frame(ctx, frame);
        }
        float change = w - t;
        if (change > r) change = r;
        if (change < -r) change = -r;
        v = approach(rdram, ctx, v, change, 0.25f);
        t += v;
    }
    const float upper = patrol_out ? patrol_end : read_f32(rdram, tr::rail_limit);
    if (t < 0.0f) t = 0.0f;
    if (t > upper) t = upper;
    write_f32(rdram, b + tr::rail, t);
    write_f32(rdram, b + tr::rail_speed, v);
    const float ex = L * call_float(sinf, rdram, ctx, heading), ez = L * call_float(cosf, rdram, ctx, heading);
    write_vec(rdram, b + bh::wanted, {home.x + ex * t, home.y + H * t, home.z + ez * t});
}

// turret_aim 0x0024B464  a0=turret a1=behaviour -> v0=1 when the target is inside
// the attack range and cone
void turret_aim(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t c = class_of(rdram, a);
    constexpr uint32_t frame = 0x18 + goal::record_size + 16 + 8;
    const uint32_t sp = kalvo::open_frame(ctx, frame), g = sp + 0x18, scratch = g + goal::record_size,
                   angle = scratch + 16;
    write_f32(rdram, angle, read_f32(rdram, a + ac::heading) - read_f32(rdram, b + tr::home_yaw));
    call(math_wrap_angle, rdram, ctx, {angle});
    const float d = read_f32(rdram, angle);
    call_stacked(actor_drive_movement, rdram, ctx, {a, b, g, 0, 1});
    const uint32_t target = read_u32(rdram, b + bh::target);
    const float yaw_delta = read_f32(rdram, g + goal::target + goal::yaw_delta);
    const float distance = read_f32(rdram, g + goal::target + goal::flat_distance);
    bool attack = false;
    float wanted_pitch = 0.0f, turn = -d;
    if (target != 0 && distance <= cf(rdram, c, tr::track_range) &&
        std::fabs(yaw_delta) < read_f32(rdram, tr::track_factor) * cf(rdram, c, tr::track_cone)) {
        attack = distance <= cf(rdram, c, tr::attack_range) &&
                 std::fabs(yaw_delta) < read_f32(rdram, tr::attack_factor) * cf(rdram, c, tr::attack_cone);
        const float k = read_f32(rdram, tr::limit_factor);
        Vec3 own = read_vec(rdram, a + ac::position), aim = read_vec(rdram, target + ac::position);
        own.y += height(rdram, ctx, a) * k;
        aim.y += height(rdram, ctx, target) * k;
        write_vec(rdram, scratch, {aim.x - own.x, aim.y - own.y, aim.z - own.z});
        call(vec3_pitch, rdram, ctx, {scratch});
        wanted_pitch = ctx->f0.fl;
        turn = yaw_delta;
        const float limit = cf(rdram, c, tr::swivel_limit);
        if (limit < read_f32(rdram, tr::free_swivel)) {
            const float m = limit * k;
            if (d + turn > m) turn = m - d;
            else if (d + turn < -m) turn = -m - d;
        }
        call(turret_slide, rdram, ctx, {a, b, c == 0 ? 0u : read_u8(rdram, c + tr::mode_tracking), target});
    } else {
        call(turret_slide, rdram, ctx, {a, b, c == 0 ? 0u : read_u8(rdram, c + tr::mode_otherwise), target});
    }
    const float rate = cf(rdram, c, tr::turn_rate);
    call(actor_turn_toward, rdram, ctx, {a, b, fbits(rate), fbits(turn)});
    write_f32(rdram, b + tr::pitch, approach(rdram, ctx, read_f32(rdram, b + tr::pitch), wanted_pitch, rate));
    kalvo::close_frame(ctx, frame);
    kalvo::set_result_u32(ctx, attack ? 1 : 0);
}

// turret_init 0x0024B720  a0=turret a1=behaviour
void turret_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t c = class_of(rdram, a);
    write_u32(rdram, b + bh::state_table, tr::state_table);
    write_u32(rdram, b + bh::think_hook, 0x0024B82C);
    write_u32(rdram, b + bh::message_hook, 0x0024BAD8);
    write_u32(rdram, b + bh::transform_hook, 0x0024B070);
    write_u32(rdram, b + bh::node_hook, 0x0024BA50);
    write_f32(rdram, b + tr::pitch, 0.0f);
    write_f32(rdram, b + tr::rail_speed, 0.0f);
    write_f32(rdram, b + tr::rail, cf(rdram, c, tr::rail_start));
    const uint32_t flags = lk::class_word(rdram, a, lk::class_flags);
    if ((flags & tr::inactive) != 0) lk::change_flags(rdram, a, 0, ac::active | ac::state_changed);
    if ((flags & tr::dormant) != 0) {
        lk::change_flags(rdram, a, 0, ac::state_changed);
        set_state(rdram, ctx, a, b, tr::state_dormant);
    } else
        set_state(rdram, ctx, a, b, tr::state_waking);
    write_u8(rdram, b + tr::direction, 0);
    if (read_u32(rdram, tr::world_word) == 0) call(anim_hold_last_frame, rdram, ctx, {a + ac::current_anim});
}

// turret_think 0x0024B82C  a0=turret a1=behaviour: the row's per-frame hook
void turret_think(uint8_t* rdram, kalvo_context* ctx) { lk::run_row_frame_hook(rdram, ctx); }

// turret_anim_id 0x0024B860  a0=turret -> v0=the kind's animation
void turret_anim_id(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t id = lk::class_word(rdram, U32(ctx->r4), tr::anim);
    kalvo::set_result_u32(ctx, id == 0 ? tr::default_anim : id);
}

// func_0024B87C  a0=turret a1=behaviour: back to tracking once played through
void func_0024B87C(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    if (read_u8(rdram, b + bh::play_count) != 0) set_state(rdram, ctx, a, b, tr::state_tracking);
}

// func_0024B8A4  a0=turret a1=behaviour: tracking; attacks when aimed
void func_0024B8A4(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    if (call(turret_aim, rdram, ctx, {a, b}) != 0) set_state(rdram, ctx, a, b, tr::state_attacking);
}

// func_0024B8E8  a0=turret a1=behaviour: attacking; tracks again when not aimed
void func_0024B8E8(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    if (call(turret_aim, rdram, ctx, {a, b}) == 0) set_state(rdram, ctx, a, b, tr::state_tracking);
}

// func_0024B92C  a0=turret a1=behaviour: destroyed, once: drops, no more messages,
// the world bit and the triggers
void func_0024B92C(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    call(actor_spawn_drops_once, rdram, ctx, {a, b + bh::flags, tr::drops_spawned, lk::class_word(rdram, a, tr::drop_mask)});
    write_u32(rdram, b + bh::message_hook, 0);
    lk::set_world_bit(rdram, ctx, a, 1);
    call(trig_fire_for_actor, rdram, ctx, {a, 1, a});
}

// turret_wake 0x0024B990  a0=turret: woken while its world bit is clear
void turret_wake(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4);
    if (!lk::world_bit(rdram, ctx, a)) lk::change_flags(rdram, a, ac::active | ac::state_changed, 0);
}

// func_0024B9D8  a0=turret a1=behaviour: a dormant turret wakes while its world
// bit is clear
void func_0024B9D8(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    if (lk::world_bit(rdram, ctx, a) || kalvo::read_s8(rdram, b + bh::state) != tr::state_dormant) return;
    call(turret_wake, rdram, ctx, {a});
    set_state(rdram, ctx, a, b, tr::state_waking);
}

// turret_node_hook 0x0024BA50  a0=node matrix a1=node-walk record: the barrel tilts
// by the pitch, the swivel node turns by the yaw from home (pitch first)
void turret_node_hook(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t m = U32(ctx->r4), walk = U32(ctx->r5);
    const uint32_t a = read_u32(rdram, walk), c = class_of(rdram, a), b = a + ac::behaviour;
    if (c == 0) return;
    const int32_t node = read_s32(rdram, walk + 0x7C);
    if (node == read_s32(rdram, c + tr::barrel_node)) call(mtx_post_rotate_x, rdram, ctx, {m, read_u32(rdram, b + tr::pitch)});
    if (node == read_s32(rdram, c + tr::swivel_node))
        call(mtx_post_rotate_z, rdram, ctx,
             {m, fbits(read_f32(rdram, b + tr::home_yaw) - read_f32(rdram, a + ac::heading))});
}

// turret_on_message 0x0024BAD8  a0=turret a1=behaviour a2=message: its damage taken;
// destroyed at 0
void turret_on_message(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5), msg = U32(ctx->r6);
    const uint16_t h = read_u16(rdram, b + bh::health);
    const int32_t damage = read_s32(rdram, msg + 4);
    const uint16_t left = static_cast<int64_t>(h) - damage < 0 ? 0 : static_cast<uint16_t>(h - static_cast<uint16_t>(damage));
    write_u16(rdram, b + bh::health, left);
    if (left == 0) set_state(rdram, ctx, a, b, tr::state_destroyed);
}

}  // namespace game
