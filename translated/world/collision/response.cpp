// The collision hooks answer every hit through these two routines: one decides
// whether the current step meets a plane before anything found so far in the
// pass and writes the contact and the response the response type asks for; the
// other turns an upright cylinder into the tangent plane where the step enters it.
#include "math/math.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"
#include "world/collision/move.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using namespace collision;
namespace r = move_request;

constexpr uint32_t k_min_fraction = 0x800A9D88;
constexpr uint32_t k_bounce_restitution = 0x800A9D8C;
constexpr uint32_t k_short_step = 0x800A9D90;
constexpr uint32_t k_short_plan_step = 0x800A9D94;
constexpr uint32_t k_cylinder_unit = 0x800A9DE0;
// Per response index 1-4: the unit normal's length, the velocity's base and the
// remainder's base (0 where the response has none).
struct ResponseConstants {
    uint32_t unit, velocity_base, remainder_base;
};
constexpr ResponseConstants k_responses[5] = {
    {0, 0, 0},
    {0x800A9DC0, 0x800A9DC4, 0x800A9DC8},
    {0x800A9DB4, 0x800A9DB8, 0x800A9DBC},
    {0x800A9DCC, 0, 0x800A9DD0},
    {0x800A9DD4, 0x800A9DD8, 0x800A9DDC},
};
// How far a sliding mover is pushed off the plane it slides along, and the blend
// between the plain and the speed-keeping slide.
constexpr float push_off = 0.2048f;
constexpr float slide_blend = 0.25f;

enum class VectorOp { project, reflect, keep_speed };

// One of the game's vector routines on scratch words of the frame at `sp`:
// v and the unit normal u in, the result out.
Vec3 vector_op(uint8_t* rdram, kalvo_context* ctx, uint32_t sp, VectorOp op, Vec3 v, Vec3 u, float e = 0.0f) {
    const uint32_t out = sp + 0x10, vin = sp + 0x1C, uin = sp + 0x28;
    write_vec(rdram, vin, v);
    write_vec(rdram, uin, u);
    ctx->r4 = static_cast<int32_t>(out);
    ctx->r5 = static_cast<int32_t>(vin);
    ctx->r6 = static_cast<int32_t>(uin);
    switch (op) {
    case VectorOp::project: vec3_project_plane(rdram, ctx); break;
    case VectorOp::reflect:
        ctx->r7 = static_cast<int32_t>(fbits(e));
        vec3_reflect(rdram, ctx);
        break;
    case VectorOp::keep_speed: vec3_slide_keep_speed(rdram, ctx); break;
    }
    return read_vec(rdram, out);
}

Vec3 scaled(Vec3 v, float k) { return {v.x * k, v.y * k, v.z * k}; }
Vec3 plus(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 blend(Vec3 a, Vec3 b) { return {a.x + (b.x - a.x) * slide_blend, a.y + (b.y - a.y) * slide_blend,
                                     a.z + (b.z - a.z) * slide_blend}; }

}  // namespace

// func_00277AA8 0x00277AA8  a0=move_request a1=plane normal a2=point on the plane
// a3=one-sided sp+0x10=response type sp+0x14=friction (float bits) sp+0x18=allow behind
// -> v0=1 when the hit was taken (the move_request updated), 0 when not
void func_00277AA8(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t mr = kalvo::arg_u32(rdram, ctx, 0);
    const Vec3 n = read_vec(rdram, kalvo::arg_u32(rdram, ctx, 1)), p = read_vec(rdram, kalvo::arg_u32(rdram, ctx, 2));
    const bool one_sided = kalvo::arg_u32(rdram, ctx, 3) != 0;
    int32_t type = kalvo::arg_s32(rdram, ctx, 4);
    const float friction = arg_float(rdram, ctx, 5);
    const bool allow_behind = kalvo::arg_u32(rdram, ctx, 6) != 0;
    if (type == 0) return kalvo::set_result_u32(ctx, 0);

    // The plane that deflected the preceding pass is not met again.
    if (read_u32(rdram, mr + r::prev_kind) == 1) {
        const Vec3 prev = read_vec(rdram, mr + r::prev_contact);
        if (prev.x == n.x && prev.y == n.y && prev.z == n.z) return kalvo::set_result_u32(ctx, 0);
    }
    const Vec3 m = read_vec(rdram, mr + r::step);
    const float d = n.x * m.x + n.y * m.y + n.z * m.z;
    if (d == 0.0f || (one_sided && d > 0.0f)) return kalvo::set_result_u32(ctx, 0);
    const uint32_t mov = read_u32(rdram, mr + r::mover);
    const Vec3 x = read_vec(rdram, mov + mover::position);
    float t = (n.x * (p.x - x.x) + n.y * (p.y - x.y) + n.z * (p.z - x.z)) / d;
    if (!(t < read_f32(rdram, mr + r::fraction))) return kalvo::set_result_u32(ctx, 0);
    if (t < 0.0f && !allow_behind) return kalvo::set_result_u32(ctx, 0);

    const float lowest = read_f32(rdram, k_min_fraction);
    if (t < lowest) t = lowest;
    write_vec(rdram, read_u32(rdram, current_query) + query::plane_normal, n);
    write_f32(rdram, mr + r::fraction, t);
    const Vec3 target = read_vec(rdram, mr + r::target);
    const Vec3 contact{x.x + (target.x - x.x) * t, x.y + (target.y - x.y) * t, x.z + (target.z - x.z) * t};
    write_vec(rdram, mr + r::contact, contact);

    const uint32_t cls = read_u32(rdram, mr + r::coll_class);
    const float e = read_f32(rdram, cls + coll_class::restitution);
    if (type == 6) type = read_u32(rdram, mr + r::grounded) ? 2 : 3;
    int index;
    if (type == 3) {
        if (e >= read_f32(rdram, k_bounce_restitution)) index = 2;
        else if (m.x * m.x + m.y * m.y + m.z * m.z < read_f32(rdram, k_short_step))
            index = m.x * m.x + m.z * m.z < read_f32(rdram, k_short_plan_step) ? 0 : 1;
        else index = 2;
    } else {
        index = type - 1;
    }
    // Types past 7 (or negative) record the hit and leave the response unwritten.
    if (index < 0 || index > 6 || index == 5) return kalvo::set_result_u32(ctx, 1);

    const bool physics = read_u32(rdram, mr + r::physics) != 0;
    const bool slide = read_u32(rdram, mr + r::more_hits) != 0;
    const Vec3 v = read_vec(rdram, mov + mover::velocity);
    if (index == 0) {
        write_u32(rdram, mr + r::this_kind, 0);
        if (physics) write_vec(rdram, mr + r::velocity, {0.0f, 0.0f, 0.0f});
        write_u32(rdram, mr + r::code, 2);
        return kalvo::set_result_u32(ctx, 1);
    }
    if (index == 6) {
        write_u32(rdram, mr + r::this_kind, 0);
        if (physics) write_vec(rdram, mr + r::velocity, v);
        write_vec(rdram, mr + r::slide_target, target);
        write_u32(rdram, mr + r::code, 1);
        return kalvo::set_result_u32(ctx, 1);
    }

    const ResponseConstants& k = k_responses[index];
    const float length = call_float(sqrtf, rdram, ctx, n.x * n.x + n.y * n.y + n.z * n.z);
    const Vec3 u = scaled(n, read_f32(rdram, k.unit) / length);
    const float c = read_f32(rdram, k.remainder_base);
    const Vec3 rest = scaled(m, c - t);
    const float velocity_factor = k.velocity_base ? read_f32(rdram, k.velocity_base) - friction : 0.0f;
    const float rest_factor = c - friction;
    const uint32_t sp = kalvo::open_frame(ctx, 0x38);
    Vec3 velocity{}, along{};
    switch (index) {
    case 1:
        velocity = scaled(vector_op(rdram, ctx, sp, VectorOp::project, v, u), velocity_factor);
        along = plus(scaled(vector_op(rdram, ctx, sp, VectorOp::project, rest, u), rest_factor), scaled(u, push_off));
        break;
    case 2:
        velocity = scaled(vector_op(rdram, ctx, sp, VectorOp::reflect, v, u, e), velocity_factor);
        along = scaled(vector_op(rdram, ctx, sp, VectorOp::reflect, rest, u, e), rest_factor);
        break;
    case 3:
        velocity = vector_op(rdram, ctx, sp, VectorOp::keep_speed, v, u);
        along = plus(vector_op(rdram, ctx, sp, VectorOp::keep_speed, rest, u), scaled(u, push_off));
        break;
    default: {  // 4
        const Vec3 a = vector_op(rdram, ctx, sp, VectorOp::project, v, u);
        const Vec3 b = vector_op(rdram, ctx, sp, VectorOp::keep_speed, v, u);
        velocity = scaled(blend(a, b), velocity_factor);
        const Vec3 ra = vector_op(rdram, ctx, sp, VectorOp::project, rest, u);
        const Vec3 rb = vector_op(rdram, ctx, sp, VectorOp::keep_speed, rest, u);
        along = plus(scaled(blend(ra, rb), rest_factor), scaled(u, push_off));
        break;
    }
    }
    kalvo::close_frame(ctx, 0x38);
    const bool plane_contact = index != 2;
    write_u32(rdram, mr + r::this_kind, plane_contact ? 1 : 0);
    if (plane_contact) write_vec(rdram, mr + r::this_contact, n);
    if (physics) write_vec(rdram, mr + r::velocity, velocity);
    if (slide) write_vec(rdram, mr + r::slide_target, plus(contact, along));
    write_u32(rdram, mr + r::code, slide ? 3 : 2);
    kalvo::set_result_u32(ctx, 1);
}

// coll_cylinder_response 0x0027831C  a0=move_request a1=centre a2=radius (float bits)
// a3=height check sp+0x10=top sp+0x14=bottom sp+0x18=front only sp+0x1C=response type
// sp+0x20=friction sp+0x24=allow behind -> v0=1 on a hit taken
void coll_cylinder_response(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t mr = kalvo::arg_u32(rdram, ctx, 0), centre = kalvo::arg_u32(rdram, ctx, 1);
    const float radius = arg_float(rdram, ctx, 2);
    const bool height_check = kalvo::arg_u32(rdram, ctx, 3) != 0;
    const float top = arg_float(rdram, ctx, 4), bottom = arg_float(rdram, ctx, 5);
    const bool front_only = kalvo::arg_u32(rdram, ctx, 6) != 0;
    const uint32_t type = kalvo::arg_u32(rdram, ctx, 7), friction = kalvo::arg_u32(rdram, ctx, 8),
                   allow_behind = kalvo::arg_u32(rdram, ctx, 9);
    const Vec3 c = read_vec(rdram, centre);

    if (read_u32(rdram, mr + r::prev_kind) == 2 && read_f32(rdram, mr + r::prev_radius) == radius) {
        const Vec3 prev = read_vec(rdram, mr + r::prev_contact);
        if (prev.x == c.x && prev.y == c.y && prev.z == c.z) return kalvo::set_result_u32(ctx, 0);
    }
    const Vec3 x = read_vec(rdram, read_u32(rdram, mr + r::mover) + mover::position);
    const Vec3 m = read_vec(rdram, mr + r::step);
    const float dx = c.x - x.x, dz = c.z - x.z;
    if (front_only && dx * m.x + dz * m.z < 0.0f) return kalvo::set_result_u32(ctx, 0);
    const float len = call_float(sqrtf, rdram, ctx, m.x * m.x + m.z * m.z);
    if (len == 0.0f) return kalvo::set_result_u32(ctx, 0);
    const float s = read_f32(rdram, k_cylinder_unit) / len;
    const float ux = m.x * s, uz = m.z * s;
    const float along = dx * ux + dz * uz;
    const float qx = dx - along * ux, qz = dz - along * uz;
    const float h2 = radius * radius - (qx * qx + qz * qz);
    if (!(h2 > 0.0f)) return kalvo::set_result_u32(ctx, 0);
    const float t = (along - call_float(sqrtf, rdram, ctx, h2)) * s;
    if (t < 0.0f && allow_behind == 0) return kalvo::set_result_u32(ctx, 0);
    if (!(t < read_f32(rdram, mr + r::fraction))) return kalvo::set_result_u32(ctx, 0);
    const Vec3 target = read_vec(rdram, mr + r::target);
    const Vec3 q{x.x + (target.x - x.x) * t, x.y + (target.y - x.y) * t, x.z + (target.z - x.z) * t};
    if (height_check && !(bottom <= q.y && q.y <= top)) return kalvo::set_result_u32(ctx, 0);

    // The tangent plane at the entry point, answered as any plane.
    const uint32_t sp = kalvo::open_frame(ctx, 0x38);
    const uint32_t normal = sp + 0x20, point = sp + 0x2C;
    write_vec(rdram, normal, {q.x - c.x, 0.0f, q.z - c.z});
    write_vec(rdram, point, q);
    ctx->r4 = static_cast<int32_t>(mr);
    ctx->r5 = static_cast<int32_t>(normal);
    ctx->r6 = static_cast<int32_t>(point);
    ctx->r7 = 0;
    write_u32(rdram, sp + 0x10, type);
    write_u32(rdram, sp + 0x14, friction);
    write_u32(rdram, sp + 0x18, 1);
    func_00277AA8(rdram, ctx);
    kalvo::close_frame(ctx, 0x38);
    if (ctx->r2 == 0) return;
    write_u32(rdram, mr + r::this_kind, 2);
    write_vec(rdram, mr + r::this_contact, c);
    write_f32(rdram, mr + r::this_radius, radius);
    kalvo::set_result_u32(ctx, 1);
}

}  // namespace game
