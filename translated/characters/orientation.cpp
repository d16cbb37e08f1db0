// Orientations the actor, prop and object code share, as quaternions {x, y, z, w}:
// the tilt that lays a record onto the slope of its floor triangle, and the aim
// that turns a projectile from its start point toward the nearest character.
#include <cmath>

#include "actors/actors.h"
#include "characters/characters.h"
#include "characters/services.h"
#include "kernel/calls.h"
#include "math/math.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"

namespace game {

namespace {
using collision::call_float;
using collision::read_vec;
using collision::Vec3;
using collision::write_vec;
using kalvo::read_f32;
using kalvo::read_s8;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kernel::call;
using namespace services;

constexpr uint32_t k_tilt_identity_w = 0x800A8010;
constexpr uint32_t k_up_general = 0x800A8008;
constexpr uint32_t k_half_general = 0x800A800C;
constexpr uint32_t k_up_character = 0x800A7FDC;
constexpr uint32_t k_sin_limit = 0x800A7FE0;
constexpr uint32_t k_sin_beyond = 0x800A7FE4;
constexpr uint32_t k_sin_factor = 0x800A7FE8;
constexpr uint32_t k_cos_limit = 0x800A7FEC;
constexpr uint32_t k_cos_beyond = 0x800A7FF0;
constexpr uint32_t k_cos_factor = 0x800A7FF4;
constexpr uint32_t k_slope_limit = 0x800A7FF8;
constexpr uint32_t k_slope_beyond = 0x800A7FFC;
constexpr uint32_t k_slope_factor = 0x800A8000;
constexpr uint32_t k_slope_half = 0x800A8004;

constexpr uint32_t k_special_yaw_offset = 0x800A7FAC;
constexpr uint32_t k_special_yaw_addend = 0x800A7FB0;
constexpr uint32_t k_special_half = 0x800A7FB4;
constexpr uint32_t k_special_fraction = 0x800A7FB8;
constexpr uint32_t k_special_pitch = 0x800A7FBC;
constexpr uint32_t k_forward_actor = 0x800A7FC0;
constexpr uint32_t k_forward_other = 0x800A7FC4;
constexpr uint32_t k_aim_identity_w = 0x800A7FC8;
constexpr uint32_t k_aim_fraction = 0x800A7FCC;
constexpr uint32_t k_aim_half = 0x800A7FD0;
constexpr uint32_t k_character_pool = 0x800CBE48;

constexpr uint8_t k_special_kind = 12;
constexpr int8_t k_special_state = 16;

void write_quat(uint8_t* rdram, uint32_t q, float x, float y, float z, float w) {
    write_f32(rdram, q, x);
    write_f32(rdram, q + 4, y);
    write_f32(rdram, q + 8, z);
    write_f32(rdram, q + 12, w);
}
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The rotation from direction u to direction v: about their normalised cross
// product by arccos(u . v) times the half-angle factor. `scratch` holds 32 bytes.
void rotation_between(uint8_t* rdram, kalvo_context* ctx, uint32_t out, uint32_t u, uint32_t v, float half_factor,
                      uint32_t scratch) {
    call(vec3_cross, rdram, ctx, {scratch, u, v});
    call(vec3_normalize, rdram, ctx, {scratch});
    Vec3 axis = read_vec(rdram, scratch);
    float angle = call_float(math_acosf, rdram, ctx, dot(read_vec(rdram, u), read_vec(rdram, v)));
    float half = angle * half_factor;
    float s = call_float(sinf, rdram, ctx, half);
    write_quat(rdram, out, axis.x * s, axis.y * s, axis.z * s, call_float(cosf, rdram, ctx, half));
}

// A character's tilt: the slope's tilt, limited, blended with a pitch along the
// character's heading.
void character_tilt(uint8_t* rdram, kalvo_context* ctx, uint32_t out, uint32_t r, uint32_t tri, uint32_t sp) {
    uint32_t n = sp, up = sp + 12, axis = sp + 24, q1 = sp + 48, q2 = sp + 64;
    call(tri_unit_normal, rdram, ctx, {n, tri});
    write_vec(rdram, up, {0.0f, read_f32(rdram, k_up_character), 0.0f});
    call(vec3_cross, rdram, ctx, {axis, up, n});
    call(vec3_normalize, rdram, ctx, {axis});
    Vec3 ax = read_vec(rdram, axis);
    float angle = call_float(math_acosf, rdram, ctx, dot(read_vec(rdram, n), read_vec(rdram, up)));
    float a = angle <= read_f32(rdram, k_sin_limit) ? angle * read_f32(rdram, k_sin_factor) : read_f32(rdram, k_sin_beyond);
    float b = angle <= read_f32(rdram, k_cos_limit) ? angle * read_f32(rdram, k_cos_factor) : read_f32(rdram, k_cos_beyond);
    float sa = call_float(sinf, rdram, ctx, a);
    write_quat(rdram, q1, ax.x * sa, ax.y * sa, ax.z * sa, call_float(cosf, rdram, ctx, b));

    // A character's actor without an owner takes its own heading.
    uint32_t owner = read_u32(rdram, r + rec::owner);
    float h = read_f32(rdram, (owner != 0 ? owner : r) + rec::yaw);
    float sh = call_float(sinf, rdram, ctx, h), ch = call_float(cosf, rdram, ctx, h);
    Vec3 p = read_vec(rdram, r + rec::position);
    kernel::call_stacked(tri_slope_angle, rdram, ctx, {tri, bits(p.x), bits(p.z), bits(p.x - sh), bits(p.z - ch)});
    float slope = ctx->f0.fl;
    slope = slope <= read_f32(rdram, k_slope_limit) ? slope * read_f32(rdram, k_slope_factor)
                                                     : read_f32(rdram, k_slope_beyond);
    float weight = read_f32(rdram, k_slope_half);
    float half = slope * weight;
    float s = call_float(sinf, rdram, ctx, half);
    write_quat(rdram, q2, ch * s, 0.0f, -sh * s, call_float(cosf, rdram, ctx, half));
    call(quat_interp, rdram, ctx, {out, bits(weight), q2, q1});
}

// The point of a character aimed at: a fraction of its height above its body.
Vec3 aim_point(uint8_t* rdram, kalvo_context* ctx, uint32_t c, float fraction) {
    Vec3 p = read_vec(rdram, c + rec::position);
    call(actor_height, rdram, ctx, {c});
    return {p.x, p.y + read_f32(rdram, c + rec::body_offset) + ctx->f0.fl * fraction, p.z};
}

uint32_t nearest_character(uint8_t* rdram, kalvo_context* ctx, uint32_t point) {
    return call(player_find_nearest, rdram, ctx, {k_character_pool, point});
}
}  // namespace

// actor_tilt_to_floor 0x00228958  a0=result quaternion a1=record -> v0=a0
// Upright without a floor triangle, for a fixed actor and for a character on a
// steep face.
void actor_tilt_to_floor(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = arg(ctx, 0), r = arg(ctx, 1);
    uint32_t tri = read_u32(rdram, r + rec::floor_tri);
    bool actor = is_actor(rdram, r);
    float identity_w = read_f32(rdram, k_tilt_identity_w);
    if (tri == 0 || (actor && (read_u32(rdram, r + rec::flags) & rec::no_tilt) != 0)) {
        write_quat(rdram, out, 0.0f, 0.0f, 0.0f, identity_w);
        return kalvo::set_result_u32(ctx, out);
    }
    constexpr uint32_t frame = 0x18 + 80 + 16 + 32;
    uint32_t sp = kalvo::open_frame(ctx, frame) + 0x18, q = sp + 80, scratch = q + 16;
    if (!(actor && of_character(rdram, r))) {
        uint32_t n = sp, up = sp + 12;
        call(tri_unit_normal, rdram, ctx, {n, tri});
        write_vec(rdram, up, {0.0f, read_f32(rdram, k_up_general), 0.0f});
        rotation_between(rdram, ctx, q, up, n, read_f32(rdram, k_half_general), scratch);
    } else if (call(floor_wall_faces, rdram, ctx, {tri}) != 0) {
        write_quat(rdram, q, 0.0f, 0.0f, 0.0f, identity_w);
    } else {
        character_tilt(rdram, ctx, q, r, tri, sp);
    }
    collision::copy_words(rdram, out, q, 4);
    kalvo::close_frame(ctx, frame);
    kalvo::set_result_u32(ctx, out);
}

// actor_tilt_to_floor_call 0x0022AB28  a0=result quaternion a1=record -> v0=a0
void actor_tilt_to_floor_call(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = arg(ctx, 0);
    call(actor_tilt_to_floor, rdram, ctx, {out, arg(ctx, 1)});
    kalvo::set_result_u32(ctx, out);
}

// proj_aim_at_nearest_char 0x00228238  a0=result quaternion a1=shooter or 0
// a2, a3, sp+0x10=start point x, y, z (float bits) -> v0=a0
// Turns the shooter's forward vector toward its target, or toward the nearest
// character; with no character in the pool the result is the identity, also
// for the special aim of the kind-12 shooters in state 16.
void proj_aim_at_nearest_char(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = arg(ctx, 0), shooter = arg(ctx, 1);
    Vec3 start{farg(ctx, 2), farg(ctx, 3), collision::arg_float(rdram, ctx, 4)};
    constexpr uint32_t frame = 0x18 + 12 + 4 + 16 * 3 + 64 + 12 * 3 + 4 + 32;
    uint32_t sp = kalvo::open_frame(ctx, frame) + 0x18;
    uint32_t point = sp, qa = sp + 16, qb = qa + 16, qs = qb + 16, m = qs + 16, f = m + 64, d = f + 12,
             local = d + 12, scratch = local + 16;
    write_vec(rdram, point, start);
    float identity_w = read_f32(rdram, k_aim_identity_w);
    bool actor = shooter != 0 && is_actor(rdram, shooter);
    auto finish = [&](uint32_t q) {
        collision::copy_words(rdram, out, q, 4);
        kalvo::close_frame(ctx, frame);
        kalvo::set_result_u32(ctx, out);
    };
    auto identity = [&] {
        write_quat(rdram, qa, 0.0f, 0.0f, 0.0f, identity_w);
        finish(qa);
    };

    if (actor && read_u8(rdram, shooter + rec::kind_bytes) == k_special_kind &&
        read_s8(rdram, shooter + rec::state) == k_special_state) {
        float half = read_f32(rdram, k_special_half);
        float a = (read_f32(rdram, k_special_yaw_offset) - read_f32(rdram, shooter + rec::aim_angle) +
                   read_f32(rdram, shooter + rec::yaw) + read_f32(rdram, k_special_yaw_addend)) *
                  half;
        write_quat(rdram, qa, 0.0f, call_float(sinf, rdram, ctx, a), 0.0f, call_float(cosf, rdram, ctx, a));
        uint32_t c = nearest_character(rdram, ctx, point);
        if (c == 0) return identity();
        Vec3 t = aim_point(rdram, ctx, c, read_f32(rdram, k_special_fraction));
        Vec3 dv{t.x - start.x, t.y - start.y, t.z - start.z};
        float length = std::sqrt(dot(dv, dv));
        // A target at the start point has no direction: it is aimed at level.
        float up = length > 0.0f ? dv.y / length : 0.0f;
        float b = (call_float(math_acosf, rdram, ctx, up) - read_f32(rdram, k_special_pitch)) * half;
        write_quat(rdram, qb, call_float(sinf, rdram, ctx, b), 0.0f, 0.0f, call_float(cosf, rdram, ctx, b));
        call(quat_mul, rdram, ctx, {qs, qb, qa});
        return finish(qs);
    }

    uint32_t target = 0;
    if (actor) {
        call(actor_aim_dir, rdram, ctx, {qs, shooter});
        call(mtx_from_quat, rdram, ctx, {qs, m});
        write_vec(rdram, local, {0.0f, 0.0f, read_f32(rdram, k_forward_actor)});
        call(mtx_mul_point, rdram, ctx, {m, local, f});
        target = read_u32(rdram, shooter + rec::aim_target);
    } else {
        write_vec(rdram, f, {0.0f, 0.0f, read_f32(rdram, k_forward_other)});
    }
    if (target == 0) target = nearest_character(rdram, ctx, point);
    if (target == 0) return identity();
    Vec3 t = aim_point(rdram, ctx, target, read_f32(rdram, k_aim_fraction));
    write_vec(rdram, d, {t.x - start.x, t.y - start.y, t.z - start.z});
    call(vec3_normalize, rdram, ctx, {d});
    rotation_between(rdram, ctx, qa, f, d, read_f32(rdram, k_aim_half), scratch);
    if (!actor) return finish(qa);
    call(quat_mul, rdram, ctx, {qb, qs, qa});
    finish(qb);
}

}  // namespace game
