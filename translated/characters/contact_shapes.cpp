// Contact shapes of class-2 actors, the platforms others stand on and bump into:
// a square on the floor, a cylinder or a box, built in world space as eight
// corners and tested against a moving actor by the move with collision. A hit
// on a top face lands the mover on the platform; a moving platform carries the
// actors standing on its top.
#include "characters/characters.h"
#include "characters/services.h"
#include "kernel/calls.h"
#include "math/math.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"
#include "world/world.h"

namespace game {

namespace {
using collision::read_vec;
using collision::Vec3;
using collision::write_vec;
using kalvo::read_f32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::call;
using kernel::call_stacked;
using namespace services;

constexpr uint32_t k_square_near = 0x800A8130;
constexpr uint32_t k_square_far = 0x800A8134;
constexpr uint32_t k_square_top = 0x800A8138;
constexpr uint32_t k_half_factor = 0x800A813C;
constexpr uint32_t k_yaw_half_angle = 0x800A8140;
constexpr uint32_t k_carry_lift = 0x800A8144;
constexpr uint32_t k_side_builders = 0x800AD9A0;
constexpr uint32_t k_passing_profile = 0x800EA618;
constexpr uint32_t k_query_pointer = 0x800EA264;

// The work record coll_move hands its hooks.
namespace work {
constexpr uint32_t mover = 0x00;
constexpr uint32_t profile = 0x04;
constexpr uint32_t out_position = 0x34;
constexpr uint32_t out_tri = 0x38;
constexpr uint32_t word_3c = 0x3C;
constexpr uint32_t word_40 = 0x40;
constexpr uint32_t out_kind = 0x44;
constexpr uint32_t hit_actor = 0x48;
constexpr uint32_t target = 0x4C;
constexpr uint32_t move_length = 0x5C;
}  // namespace work

constexpr uint32_t k_quad_normal = 0x30;
constexpr uint32_t k_box_size = 96;
constexpr uint32_t k_landed = 0x8000;
constexpr uint32_t k_character_landed = 0x10000;
constexpr uint32_t k_reaches_floor = 0x1;
constexpr uint32_t k_max_side_builders = 64;

uint32_t class_of(uint8_t* rdram, uint32_t r) { return read_u32(rdram, r + rec::class_record); }
uint32_t shape_of(uint8_t* rdram, uint32_t p) { return read_u16(rdram, class_of(rdram, p) + cls::shape); }
float y_of(uint8_t* rdram, uint32_t r) { return read_f32(rdram, r + rec::position + 4); }

float size_of(kalvo_func query, uint8_t* rdram, kalvo_context* ctx, uint32_t r) {
    call(query, rdram, ctx, {r});
    return ctx->f0.fl;
}

void corner(uint8_t* rdram, uint32_t box, uint32_t i, float x, float y, float z) { write_vec(rdram, box + 12 * i, {x, y, z}); }

// A frame of scratch records for one test: the box, two quads and a circle.
struct Scratch {
    uint32_t box, quad, quad2, circle, point, frame;
};
Scratch open_scratch(kalvo_context* ctx) {
    constexpr uint32_t size = 0x18 + k_box_size + 2 * 0x40 + 24 + 16;
    uint32_t sp = kalvo::open_frame(ctx, size) + 0x18;
    return {sp, sp + k_box_size, sp + k_box_size + 0x40, sp + k_box_size + 0x80, sp + k_box_size + 0x80 + 24, size};
}

// The segment of the move, from the mover's position to the target, crosses
// face F from its front; the crossing point is written to `point`.
bool segment_hits(uint8_t* rdram, kalvo_context* ctx, uint32_t w, uint32_t face, uint32_t point) {
    uint32_t from = read_u32(rdram, w + work::mover) + rec::position, to = w + work::target;
    if (call(coll_segment_crosses_plane, rdram, ctx, {face, from, to}) == 0) return false;
    return call(coll_segment_crosses_edge, rdram, ctx, {face, from, to, point}) != 0;
}

bool point_in_quad(uint8_t* rdram, kalvo_context* ctx, uint32_t quad, uint32_t point) {
    return call(coll_point_in_quad, rdram, ctx, {quad, read_u32(rdram, point), read_u32(rdram, point + 8)}) != 0;
}

// The moving record names the higher of its platform and P.
void keep_highest(uint8_t* rdram, uint32_t w, uint32_t p) {
    uint32_t m = read_u32(rdram, w + work::mover);
    uint32_t current = read_u32(rdram, m + rec::platform);
    if (current == 0 || y_of(rdram, current) < y_of(rdram, p)) write_u32(rdram, m + rec::platform, p);
}

void mark_ridden(uint8_t* rdram, uint32_t p, uint32_t rider) {
    uint32_t add = k_landed;
    if (is_actor(rdram, rider) && of_character(rdram, rider)) add |= k_character_landed;
    write_u32(rdram, p + rec::behaviour_flags, read_u32(rdram, p + rec::behaviour_flags) | add);
}

void stop_falling(uint8_t* rdram, uint32_t r) {
    if (read_f32(rdram, r + rec::velocity + 4) < 0.0f) write_f32(rdram, r + rec::velocity + 4, 0.0f);
}

bool same_surface(uint8_t* rdram, uint32_t a, uint32_t p) {
    uint32_t ta = read_u32(rdram, a + rec::floor_tri);
    if (ta == 0) return true;
    uint32_t tp = read_u32(rdram, p + rec::floor_tri);
    return tp != 0 && read_u16(rdram, ta) == read_u16(rdram, tp);
}

uint32_t surface_type(uint8_t* rdram, uint32_t w) {
    return static_cast<uint32_t>(static_cast<int32_t>(read_s8(rdram, read_u32(rdram, w + work::profile) + 4)));
}

uint32_t land(uint8_t* rdram, kalvo_context* ctx, uint32_t w, uint32_t p, uint32_t quad) {
    return call(coll_land_on_quad, rdram, ctx, {w, p, read_u32(rdram, w + work::mover), quad});
}

uint32_t test_square(uint8_t* rdram, kalvo_context* ctx, uint32_t w, uint32_t p) {
    uint32_t m = read_u32(rdram, w + work::mover);
    if (!same_surface(rdram, m, p)) return 0;
    Scratch s = open_scratch(ctx);
    call(coll_actor_box, rdram, ctx, {p, s.box, m});
    call(coll_quad_normal, rdram, ctx, {s.quad, s.box});
    keep_highest(rdram, w, p);
    uint32_t hit = segment_hits(rdram, ctx, w, s.quad, s.point) ? land(rdram, ctx, w, p, s.quad) : 0;
    kalvo::close_frame(ctx, s.frame);
    return hit;
}

// The top face: bookkeeping while the target lies over it, a landing when the
// move crosses it inside `inside`.
template <typename Inside>
uint32_t test_top(uint8_t* rdram, kalvo_context* ctx, uint32_t w, uint32_t p, const Scratch& s, Inside inside) {
    call(coll_quad_normal, rdram, ctx, {s.quad, s.box});
    if (point_in_quad(rdram, ctx, s.quad, w + work::target)) keep_highest(rdram, w, p);
    if (segment_hits(rdram, ctx, w, s.quad, s.point) && inside()) return land(rdram, ctx, w, p, s.quad);
    return 0;
}

uint32_t test_box(uint8_t* rdram, kalvo_context* ctx, uint32_t w, uint32_t p) {
    uint32_t m = read_u32(rdram, w + work::mover);
    Scratch s = open_scratch(ctx);
    call(coll_actor_box, rdram, ctx, {p, s.box, m});
    uint32_t hit = 0;
    // The game's data lists the side-face builders; a list without its end
    // stops after as many entries as a box could ever have faces many times over.
    for (uint32_t i = 0; i < k_max_side_builders; ++i) {
        uint32_t builder = read_u32(rdram, k_side_builders + 4 * i);
        if (builder == 0) break;
        call(kalvo::get_function(builder), rdram, ctx, {s.quad, s.box});
        if (!segment_hits(rdram, ctx, w, s.quad, s.point)) continue;
        Vec3 c = read_vec(rdram, s.point);
        if (call(coll_point_in_quad_3d, rdram, ctx, {s.quad, bits(c.x), bits(c.y), bits(c.z)}) == 0) continue;
        hit |= call_stacked(func_00277AA8, rdram, ctx,
                            {w, s.quad + k_quad_normal, s.quad, 1, surface_type(rdram, w), 0, 0});
    }
    hit |= test_top(rdram, ctx, w, p, s, [&] { return point_in_quad(rdram, ctx, s.quad, s.point); });
    kalvo::close_frame(ctx, s.frame);
    return hit;
}

uint32_t test_cylinder(uint8_t* rdram, kalvo_context* ctx, uint32_t w, uint32_t p) {
    uint32_t m = read_u32(rdram, w + work::mover), c = class_of(rdram, p);
    Scratch s = open_scratch(ctx);
    call(coll_actor_box, rdram, ctx, {p, s.box, m});
    float radius = read_f32(rdram, c + 0x1C) + size_of(actor_radius, rdram, ctx, m);
    call(coll_circle_set, rdram, ctx, {s.circle, p + rec::position, bits(radius)});
    float top = y_of(rdram, p) + read_f32(rdram, c + 0x24);
    float bottom = (read_u32(rdram, c + cls::flags) & k_reaches_floor) != 0
                       ? y_of(rdram, m)
                       : y_of(rdram, p) - size_of(actor_height, rdram, ctx, m);
    uint32_t hit = call_stacked(coll_cylinder_response, rdram, ctx,
                                {w, p + rec::position, bits(radius), 1, bits(top), bits(bottom), 1,
                                 surface_type(rdram, w), 0, 0});
    auto in_circle = [&] { return call(coll_circle_contains_xz, rdram, ctx, {s.circle, s.point}) != 0; };
    hit |= test_top(rdram, ctx, w, p, s, in_circle);
    call(coll_box_face_bottom, rdram, ctx, {s.quad, s.box});
    if (segment_hits(rdram, ctx, w, s.quad, s.point) && in_circle())
        hit |= call_stacked(func_00277AA8, rdram, ctx, {w, s.quad + k_quad_normal, s.quad, 1, 2, 0, 0});
    kalvo::close_frame(ctx, s.frame);
    return hit;
}
}  // namespace

// coll_actor_box 0x0022AE58  a0=class-2 platform a1=box out (eight corners) a2=mover or 0
// -> v0=a1. Shapes 1 and 2 grow by the mover's size and are carried into world
// space by the platform's pitch, yaw and orientations; the floor square stays
// level. A shape kind above 2 has no box: every corner is the platform's position.
void coll_actor_box(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t p = arg(ctx, 0), box = arg(ctx, 1), m = arg(ctx, 2), c = class_of(rdram, p);
    uint32_t shape = read_u16(rdram, c + cls::shape);
    Vec3 pos = read_vec(rdram, p + rec::position);
    if (shape == 0) {
        float x0 = pos.x + read_f32(rdram, k_square_near), x1 = pos.x + read_f32(rdram, k_square_far);
        float z0 = pos.z + read_f32(rdram, k_square_near), z1 = pos.z + read_f32(rdram, k_square_far);
        call(floor_height_at, rdram, ctx, {read_u32(rdram, p + rec::floor_tri), bits(pos.x), bits(pos.z)});
        float top = ctx->f0.fl + read_f32(rdram, k_square_top);
        float bottom = top - read_f32(rdram, k_square_far);
        for (uint32_t k = 0; k < 8; k += 4) {
            float y = k == 0 ? top : bottom;
            corner(rdram, box, k + 0, x0, y, z1);
            corner(rdram, box, k + 1, x1, y, z1);
            corner(rdram, box, k + 2, x1, y, z0);
            corner(rdram, box, k + 3, x0, y, z0);
        }
        return kalvo::set_result_u32(ctx, box);
    }
    if (shape > 2) {
        for (uint32_t k = 0; k < 8; ++k) write_vec(rdram, box + 12 * k, pos);
        return kalvo::set_result_u32(ctx, box);
    }
    float hx, hz, t = read_f32(rdram, c + 0x24), b = 0.0f;
    if (shape == 1) {
        hx = hz = read_f32(rdram, c + 0x1C) + (m != 0 ? size_of(actor_radius, rdram, ctx, m) : 0.0f);
    } else {
        float half = read_f32(rdram, k_half_factor);
        hx = read_f32(rdram, c + 0x20) * half;
        hz = read_f32(rdram, c + 0x28) * half;
        if (m != 0) {
            float r = size_of(actor_radius, rdram, ctx, m);
            if (is_actor(rdram, m) && of_character(rdram, m)) r = r * half;
            hx = hx + r;
            hz = hz + r;
            b = -size_of(actor_height, rdram, ctx, m);
        }
    }
    Vec3 centre = read_vec(rdram, c + 0x2C);
    for (uint32_t k = 0; k < 8; k += 4) {
        float y = centre.y + (k == 0 ? t : b);
        corner(rdram, box, k + 0, centre.x - hx, y, centre.z + hz);
        corner(rdram, box, k + 1, centre.x + hx, y, centre.z + hz);
        corner(rdram, box, k + 2, centre.x + hx, y, centre.z - hz);
        corner(rdram, box, k + 3, centre.x - hx, y, centre.z - hz);
    }
    constexpr uint32_t frame = 0x18 + 3 * 64 + 3 * 16;
    uint32_t r1 = kalvo::open_frame(ctx, frame) + 0x18, r2 = r1 + 64, tm = r2 + 64, qy = tm + 64, q1 = qy + 16,
             q = q1 + 16;
    call(mtx_rotate_x, rdram, ctx, {r1, read_u32(rdram, p + rec::pitch)});
    float yaw = read_f32(rdram, p + rec::yaw) * read_f32(rdram, k_yaw_half_angle);
    float sy = collision::call_float(sinf, rdram, ctx, yaw), cy = collision::call_float(cosf, rdram, ctx, yaw);
    write_f32(rdram, qy, 0.0f);
    write_f32(rdram, qy + 4, sy);
    write_f32(rdram, qy + 8, 0.0f);
    write_f32(rdram, qy + 12, cy);
    call(quat_mul, rdram, ctx, {q1, p + rec::quat_a, qy});
    call(quat_mul, rdram, ctx, {q, q1, p + rec::quat_b});
    call(mtx_from_quat, rdram, ctx, {q, r2});
    call(mtx_mul_affine, rdram, ctx, {tm, r1, r2});
    call(mtx_add_translation, rdram, ctx, {tm, bits(pos.x), bits(pos.y), bits(pos.z)});
    call(mtx_mul_points, rdram, ctx, {tm, box, box, 8});
    kalvo::close_frame(ctx, frame);
    if ((read_u32(rdram, c + cls::flags) & k_reaches_floor) != 0) {
        float floor = size_of(actor_floor_height, rdram, ctx, p);
        for (uint32_t k = 4; k < 8; ++k) write_f32(rdram, box + 12 * k + 4, floor);
    }
    kalvo::set_result_u32(ctx, box);
}

// coll_actor_contact 0x0022B1CC  a0=work record of the moving platform a1=another actor
// A platform moving up by L carries an actor whose feet lie between its top and
// top + L (the floor square also one below its top) onto the top. Shape kinds
// above 2 have no shape and carry nothing.
void coll_actor_contact(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), a = arg(ctx, 1), p = read_u32(rdram, w + work::mover);
    uint32_t shape = shape_of(rdram, p);
    if (shape > 2) return;
    if (shape == 0 && !same_surface(rdram, a, p)) return;
    Scratch s = open_scratch(ctx);
    call(coll_actor_box, rdram, ctx, {p, s.box, a});
    float length = read_f32(rdram, w + work::move_length);
    if (length > 0.0f) {
        call(coll_quad_normal, rdram, ctx, {s.quad, s.box});
        if (shape == 0 || point_in_quad(rdram, ctx, s.quad, a + rec::position)) {
            call(coll_quad_height_at, rdram, ctx,
                 {s.quad, read_u32(rdram, a + rec::position), read_u32(rdram, a + rec::position + 8)});
            float top = ctx->f0.fl, y = y_of(rdram, a);
            if ((top <= y || shape == 0) && y <= top + length) {
                write_f32(rdram, a + rec::position + 4, top + read_f32(rdram, k_carry_lift));
                write_u32(rdram, a + rec::platform, p);
                stop_falling(rdram, a);
                mark_ridden(rdram, p, a);
            }
        }
    }
    kalvo::close_frame(ctx, s.frame);
}

// coll_test_platform_square 0x0022B348  a0=work record a1=platform -> v0=1 on a landing
void coll_test_platform_square(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, test_square(rdram, ctx, arg(ctx, 0), arg(ctx, 1)));
}

// coll_test_platform_box 0x0022B4E0  a0=work record a1=platform -> v0=non-zero on any hit
void coll_test_platform_box(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, test_box(rdram, ctx, arg(ctx, 0), arg(ctx, 1)));
}

// coll_test_platform_cylinder 0x0022B794  a0=work record a1=platform -> v0=non-zero on any hit
void coll_test_platform_cylinder(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, test_cylinder(rdram, ctx, arg(ctx, 0), arg(ctx, 1)));
}

// coll_platform_top_at 0x0022BAAC  a0=platform a1=x a2=z (float bits) -> f0=its top there
void coll_platform_top_at(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t p = arg(ctx, 0), x = arg(ctx, 1), z = arg(ctx, 2);
    Scratch s = open_scratch(ctx);
    call(coll_actor_box, rdram, ctx, {p, s.box, 0});
    call(coll_quad_normal, rdram, ctx, {s.quad, s.box});
    call(coll_quad_height_at, rdram, ctx, {s.quad, x, z});
    kalvo::close_frame(ctx, s.frame);
}

// coll_test_actor_shape 0x0022BB0C  a0=work record a1=class-2 platform
// A hit fills the work record's results from the current query record and names
// the platform; the passing profile and profiles of surface type 0 meet nothing.
void coll_test_actor_shape(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), p = arg(ctx, 1), profile = read_u32(rdram, w + work::profile);
    if (profile == k_passing_profile || read_s8(rdram, profile + 4) == 0) return;
    uint32_t hit = 0;
    switch (shape_of(rdram, p)) {
        case 0: hit = test_square(rdram, ctx, w, p); break;
        case 1: hit = test_cylinder(rdram, ctx, w, p); break;
        case 2: hit = test_box(rdram, ctx, w, p); break;
        default: return;
    }
    if (hit == 0) return;
    uint32_t q = read_u32(rdram, k_query_pointer);
    write_u32(rdram, w + work::out_position, q + 0x8C);
    write_u32(rdram, w + work::out_tri, q + 0x88);
    write_u32(rdram, w + work::out_kind, q + 0x84);
    write_u32(rdram, w + work::word_3c, 0);
    write_u32(rdram, w + work::word_40, 0);
    write_u32(rdram, w + work::hit_actor, p);
}

// coll_land_on_quad 0x0022BBFC  a0=work record a1=platform a2=mover a3=top quad
// -> v0=1 when the mover lands on the platform
void coll_land_on_quad(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), p = arg(ctx, 1), m = arg(ctx, 2), quad = arg(ctx, 3);
    float pitch = read_f32(rdram, p + rec::pitch);
    float friction = collision::call_float(sinf, rdram, ctx, pitch) * collision::call_float(cosf, rdram, ctx, pitch);
    if (call_stacked(func_00277AA8, rdram, ctx, {w, quad + k_quad_normal, quad, 0, 2, bits(friction), 0}) == 0)
        return kalvo::set_result_u32(ctx, 0);
    mark_ridden(rdram, p, m);
    write_u32(rdram, m + rec::platform, p);
    stop_falling(rdram, m);
    kalvo::set_result_u32(ctx, 1);
}

// coll_contact_nop 0x0022BCE0
void coll_contact_nop(uint8_t*, kalvo_context*) {}

}  // namespace game
