// The direction an actor aims in, as an orientation quaternion, and the aim
// assist that bends it toward the actor nearest the aim line inside a cone.
// A human player aims with the camera, a turret-like actor (class 4) with its
// pitch and heading, every other actor with its heading and body tilt.
#include <bit>

#include "actors/actors.h"
#include "actors/drawing_records.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "kernel/world_blocks.h"
#include "math/math.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"

namespace game {

namespace {
using collision::call_float;
using collision::fbits;
using collision::read_vec;
using collision::reg;
using collision::Vec3;
using collision::write_vec;
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_u32;
using kalvo::write_f32;
using kernel::call;
namespace ac = actor;
namespace bh = behaviour;
namespace wr = world::wr;

constexpr uint32_t k_player_half_angle = 0x800A7BA8;
constexpr uint32_t k_no_view_w = 0x800A7BAC;
constexpr uint32_t k_turret_factor = 0x800A7BB0;
constexpr uint32_t k_turret_heading = 0x800A7BB4;
constexpr uint32_t k_heading_offset = 0x800A7BB8;
constexpr uint32_t k_heading_factor = 0x800A7BBC;
constexpr uint32_t k_forward = 0x800A7BC0;
constexpr uint32_t k_cone_factor = 0x800A7BC4;
constexpr uint32_t k_height_fraction = 0x800A7BC8;
constexpr uint32_t k_falloff_factor = 0x800A7BCC;
constexpr uint32_t k_falloff_offset = 0x800A7BD0;
constexpr uint32_t k_turn_factor = 0x800A7BD4;
constexpr uint32_t k_no_target_w = 0x800A7BD8;

constexpr uint32_t k_pitch = 0x154;       // behaviour record, class 4
constexpr uint32_t k_char_human = 0xA48;  // s16, 1 for a human player
constexpr uint32_t k_char_view = 0xA54;
constexpr uint32_t k_view_quat = 0x14C;
constexpr int32_t k_turret_class = 4;

void write_quat(uint8_t* rdram, uint32_t q, float x, float y, float z, float w) {
    write_f32(rdram, q, x);
    write_f32(rdram, q + 4, y);
    write_f32(rdram, q + 8, z);
    write_f32(rdram, q + 12, w);
}
void copy_quat(uint8_t* rdram, uint32_t to, uint32_t from) { collision::copy_words(rdram, to, from, 4); }

// The half-turn about one axis: (sin h, 0, 0, cos h) about x, (0, sin h, 0, cos h) about y.
void turn_x(uint8_t* rdram, kalvo_context* ctx, uint32_t q, float h) {
    write_quat(rdram, q, call_float(sinf, rdram, ctx, h), 0.0f, 0.0f, call_float(cosf, rdram, ctx, h));
}
void turn_y(uint8_t* rdram, kalvo_context* ctx, uint32_t q, float h) {
    write_quat(rdram, q, 0.0f, call_float(sinf, rdram, ctx, h), 0.0f, call_float(cosf, rdram, ctx, h));
}

// The correction quaternion, when the caller asked for it.
void put_correction(uint8_t* rdram, uint32_t to, uint32_t from) {
    if (to != 0) copy_quat(rdram, to, from);
}
}  // namespace

// actor_aim_dir 0x00217BB0  a0=result quaternion a1=actor -> v0=a0
// A character's actor without an owner aims like any other actor.
void actor_aim_dir(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = reg(ctx, 0), a = reg(ctx, 1);
    uint32_t character = read_u32(rdram, a + ac::flags) & ac::of_character;
    uint32_t owner = read_u32(rdram, a + ac::behaviour + bh::owner);
    constexpr uint32_t frame = 0x18 + 32;
    uint32_t y = kalvo::open_frame(ctx, frame) + 0x18, p = y + 16;
    if (character != 0 && owner != 0 && read_s16(rdram, owner + k_char_human) == 1) {
        uint32_t view = read_u32(rdram, owner + k_char_view);
        if (view == 0) {
            write_quat(rdram, out, 0.0f, 0.0f, 0.0f, read_f32(rdram, k_no_view_w));
        } else {
            turn_y(rdram, ctx, y, read_f32(rdram, k_player_half_angle));
            call(quat_mul, rdram, ctx, {out, y, view + k_view_quat});
        }
    } else if (character == 0 && actor_class_id(rdram, a) == k_turret_class) {
        float factor = read_f32(rdram, k_turret_factor);
        turn_x(rdram, ctx, p, read_f32(rdram, a + ac::behaviour + k_pitch) * factor);
        turn_y(rdram, ctx, y, (read_f32(rdram, a + ac::heading) + read_f32(rdram, k_turret_heading)) * factor);
        call(quat_mul, rdram, ctx, {out, p, y});
    } else {
        float h = (read_f32(rdram, a + ac::heading) + read_f32(rdram, k_heading_offset)) * read_f32(rdram, k_heading_factor);
        turn_y(rdram, ctx, y, h);
        call(quat_mul, rdram, ctx, {out, y, a + ac::body_tilt});
    }
    kalvo::close_frame(ctx, frame);
    kalvo::set_result_u32(ctx, out);
}

// actor_aim_assist 0x00217DA4  a0=result quaternion a1=aiming actor a2, a3,
// sp+0x10=eye (float bits) sp+0x14=correction quaternion or 0 sp+0x18=cone angle
// -> v0=a0
// The aim turns toward the actor whose aim point lies nearest the aim line
// inside the cone (the first of equals in list order), the more the nearer it
// already lies. Fixed actors and actors without health are never chosen; empty
// slots of the actor list are passed over.
void actor_aim_assist(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = reg(ctx, 0), a = reg(ctx, 1);
    Vec3 eye{std::bit_cast<float>(reg(ctx, 2)), std::bit_cast<float>(reg(ctx, 3)), collision::arg_float(rdram, ctx, 4)};
    uint32_t correction = kalvo::arg_u32(rdram, ctx, 5);
    float cone = collision::arg_float(rdram, ctx, 6);
    constexpr uint32_t frame = 0x18 + 16 + 16 + 64 + 4 * 12;
    uint32_t sp = kalvo::open_frame(ctx, frame);
    uint32_t aim = sp + 0x18, turn = aim + 16, m = turn + 16, axis = m + 64, f = axis + 12, d = f + 12, best_d = d + 12;
    call(actor_aim_dir, rdram, ctx, {aim, a});
    float forward = read_f32(rdram, k_forward);
    if (cone == 0.0f) {
        copy_quat(rdram, out, aim);
        write_quat(rdram, turn, 0.0f, 0.0f, 0.0f, forward);
        put_correction(rdram, correction, turn);
        kalvo::close_frame(ctx, frame);
        return kalvo::set_result_u32(ctx, out);
    }
    call(mtx_from_quat, rdram, ctx, {aim, m});
    write_vec(rdram, axis, {0.0f, 0.0f, forward});
    call(mtx_mul_point, rdram, ctx, {m, axis, f});
    Vec3 fv = read_vec(rdram, f);
    float best = call_float(cosf, rdram, ctx, cone * read_f32(rdram, k_cone_factor));

    uint32_t w = world::record, kept = 0;
    uint32_t n = world::list_count(rdram, w, wr::update_count, wr::update_capacity);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t t = read_u32(rdram, w + wr::update_list + 4 * i);
        if (t == 0 || t == a || (read_u32(rdram, t + ac::flags) & ac::fixed) != 0 ||
            read_s16(rdram, t + ac::behaviour + bh::health) == 0)
            continue;
        Vec3 p = read_vec(rdram, t + ac::position);
        call(actor_height, rdram, ctx, {t});
        float y = p.y + read_f32(rdram, t + ac::lift) + ctx->f0.fl * read_f32(rdram, k_height_fraction);
        write_vec(rdram, d, {p.x - eye.x, y - eye.y, p.z - eye.z});
        call(vec3_normalize, rdram, ctx, {d});
        Vec3 dv = read_vec(rdram, d);
        float c = dv.x * fv.x + dv.y * fv.y + dv.z * fv.z;
        if (c > best) {
            best = c;
            write_vec(rdram, best_d, dv);
            kept = t;
        }
    }
    if (kept == 0) {
        copy_quat(rdram, out, aim);
        write_quat(rdram, turn, 0.0f, 0.0f, 0.0f, read_f32(rdram, k_no_target_w));
        put_correction(rdram, correction, turn);
        kalvo::close_frame(ctx, frame);
        return kalvo::set_result_u32(ctx, out);
    }
    call(vec3_cross, rdram, ctx, {axis, f, best_d});
    call(vec3_normalize, rdram, ctx, {axis});
    float angle = call_float(math_acosf, rdram, ctx, best);
    float s = call_float(sqrtf, rdram, ctx,
                         read_f32(rdram, k_falloff_offset) - angle / (cone * read_f32(rdram, k_falloff_factor)));
    s = call_float(sqrtf, rdram, ctx, s);
    float half = angle * s * read_f32(rdram, k_turn_factor);
    float sn = call_float(sinf, rdram, ctx, half);
    Vec3 ax = read_vec(rdram, axis);
    write_quat(rdram, turn, ax.x * sn, ax.y * sn, ax.z * sn, call_float(cosf, rdram, ctx, half));
    call(quat_mul, rdram, ctx, {out, turn, aim});
    put_correction(rdram, correction, turn);
    kalvo::close_frame(ctx, frame);
    kalvo::set_result_u32(ctx, out);
}

}  // namespace game
