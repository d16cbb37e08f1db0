// Ground and platform queries: where the floor lies under a record, whether an
// actor stands on the ground or still rides its platform and how far that
// platform moved, the floor surface under it and the extremes of its triangle.
#include "actors/actors.h"
#include "characters/characters.h"
#include "characters/services.h"
#include "kernel/calls.h"
#include "kernel/world.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u16;
using kalvo::read_u32;
using kernel::call;
using namespace services;

constexpr uint32_t k_ride_below = 0x800A7FD4;
constexpr uint32_t k_ride_above = 0x800A7FD8;
constexpr uint32_t k_ground_tolerance = 0x800A8088;
constexpr uint32_t k_floor_tolerance = 0x800A808C;

constexpr uint32_t k_world = 0x800C2A80;
constexpr uint32_t k_relation_offset = 0x00;
constexpr uint32_t k_relation_yaw = 0x38;
constexpr uint32_t k_relation_size = 60;
constexpr uint32_t k_char_view = 0xA54;
constexpr uint32_t k_view_eye_height = 0x270;
constexpr uint16_t k_tri_has_level = 0x0001;
constexpr uint32_t k_surface_level = 0x20;
constexpr uint32_t k_behaviour_grounded = 0x40000;
constexpr uint32_t k_behaviour_airborne = 0x20000;

float x_of(uint8_t* rdram, uint32_t r) { return read_f32(rdram, r + rec::position); }
float y_of(uint8_t* rdram, uint32_t r) { return read_f32(rdram, r + rec::position + 4); }
float z_of(uint8_t* rdram, uint32_t r) { return read_f32(rdram, r + rec::position + 8); }

float floor_at(uint8_t* rdram, kalvo_context* ctx, uint32_t tri, float x, float z) {
    call(floor_height_at, rdram, ctx, {tri, bits(x), bits(z)});
    return ctx->f0.fl;
}

// The height of platform p's top at (x, z): class-2 actors by their shape,
// anything else its own y.
float platform_top(uint8_t* rdram, kalvo_context* ctx, uint32_t p, float x, float z) {
    if (!is_actor(rdram, p) || class_id(rdram, p) != 2) return y_of(rdram, p);
    uint32_t shape = read_u16(rdram, read_u32(rdram, p + rec::class_record) + cls::shape);
    if (shape == 0) {
        uint32_t tri = read_u32(rdram, p + rec::floor_tri);
        return tri == 0 ? y_of(rdram, p) : floor_at(rdram, ctx, tri, x, z);
    }
    if (shape == 1 || shape == 2) {
        call(coll_platform_top_at, rdram, ctx, {p, bits(x), bits(z)});
        return ctx->f0.fl;
    }
    return y_of(rdram, p);
}

float ground_height(uint8_t* rdram, kalvo_context* ctx, uint32_t r) {
    uint32_t tri = read_u32(rdram, r + rec::floor_tri);
    if (tri == 0) return y_of(rdram, r);
    float x = x_of(rdram, r), z = z_of(rdram, r);
    float h = floor_at(rdram, ctx, tri, x, z);
    uint32_t p = is_actor(rdram, r) ? read_u32(rdram, r + rec::platform) : 0;
    if (p == 0) return h;
    float top = platform_top(rdram, ctx, p, x, z);
    return top > h ? top : h;
}

// The actor's relation to its own snapshot: how far it moved and turned since.
// Writes the offset to `out` when it is not 0 and answers the yaw difference.
float own_motion(uint8_t* rdram, kalvo_context* ctx, uint32_t a, uint32_t out) {
    uint32_t frame = 0x18 + k_relation_size + 4;
    uint32_t rel = kalvo::open_frame(ctx, frame) + 0x18;
    call(actor_relation_compute, rdram, ctx, {a, a + rec::snapshot_behaviour, rel});
    if (out != 0) {
        for (uint32_t i = 0; i < 3; ++i)
            kalvo::write_u32(rdram, out + 4 * i, read_u32(rdram, rel + k_relation_offset + 4 * i));
    }
    float turn = read_f32(rdram, rel + k_relation_yaw);
    kalvo::close_frame(ctx, frame);
    return turn;
}

// The surface level under a record, or 0 without a level.
bool surface_level(uint8_t* rdram, kalvo_context* ctx, uint32_t r, float* level) {
    uint32_t tri = read_u32(rdram, r + rec::floor_tri);
    if (tri == 0 || (read_u16(rdram, tri + 2) & k_tri_has_level) == 0) return false;
    uint32_t s = call(world_surface_record, rdram, ctx, {k_world, tri});
    if (s == 0) return false;
    *level = read_f32(rdram, s + k_surface_level);
    return true;
}

float vertex_y(uint8_t* rdram, uint32_t tri, uint32_t i) { return read_f32(rdram, read_u32(rdram, tri + 4 + 4 * i) + 4); }
}  // namespace

// actor_ground_height 0x0022865C  a0=record -> f0=the ground under it: its floor,
// or for an actor the higher of its floor and its platform's top
void actor_ground_height(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_f32(ctx, ground_height(rdram, ctx, arg(ctx, 0)));
}

// actor_riding_platform 0x00228814  a0=actor -> v0=the platform it still rides, or 0.
// Platforms of another class than 2 are always ridden; class-2 platforms while
// the actor lies within the riding tolerances of their top, the platform's own
// vertical move since its snapshot counted in.
void actor_riding_platform(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = arg(ctx, 0);
    uint32_t p = is_actor(rdram, a) ? read_u32(rdram, a + rec::platform) : 0;
    if (p == 0 || class_id(rdram, p) != 2) return kalvo::set_result_u32(ctx, p);
    float top = platform_top(rdram, ctx, p, x_of(rdram, a), z_of(rdram, a));
    uint32_t frame = 0x18 + 16;
    uint32_t s = kalvo::open_frame(ctx, frame) + 0x18;
    call(actor_platform_shift, rdram, ctx, {p, s});
    float gap = (y_of(rdram, a) - top) + read_f32(rdram, s + 4);
    kalvo::close_frame(ctx, frame);
    bool rides = gap >= 0.0f ? gap <= read_f32(rdram, k_ride_above) : -gap <= read_f32(rdram, k_ride_below);
    kalvo::set_result_u32(ctx, rides ? p : 0);
}

// actor_platform 0x00229738  a0=record -> v0=an actor's platform, 0 for other kinds
void actor_platform(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t r = arg(ctx, 0);
    kalvo::set_result_u32(ctx, is_actor(rdram, r) ? read_u32(rdram, r + rec::platform) : 0);
}

// actor_on_ground 0x00229754  a0=record -> v0=1 when it stands on its ground
void actor_on_ground(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t r = arg(ctx, 0);
    if (is_actor(rdram, r)) {
        if ((read_u32(rdram, r + rec::flags) & rec::grounded) != 0) return kalvo::set_result_u32(ctx, 1);
        uint32_t b = read_u32(rdram, r + rec::behaviour_flags);
        if ((b & k_behaviour_grounded) != 0 && (b & k_behaviour_airborne) == 0) return kalvo::set_result_u32(ctx, 1);
    }
    float gap = y_of(rdram, r) - ground_height(rdram, ctx, r);
    kalvo::set_result_u32(ctx, gap <= read_f32(rdram, k_ground_tolerance) ? 1 : 0);
}

// actor_platform_top_at 0x002297F0  a0=platform a1=x a2=z (float bits) -> f0=its top there
void actor_platform_top_at(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_f32(ctx, platform_top(rdram, ctx, arg(ctx, 0), farg(ctx, 1), farg(ctx, 2)));
}

// actor_floor_height 0x00229894  a0=record a1=offset vector {x +0, z +8} or 0 -> f0=the
// floor's height under it (shifted by the offset), its own y without a floor
void actor_floor_height(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t r = arg(ctx, 0), offset = arg(ctx, 1);
    uint32_t tri = read_u32(rdram, r + rec::floor_tri);
    if (tri == 0) return kalvo::set_result_f32(ctx, y_of(rdram, r));
    float x = x_of(rdram, r), z = z_of(rdram, r);
    if (offset != 0) {
        x = x + read_f32(rdram, offset);
        z = z + read_f32(rdram, offset + 8);
    }
    kalvo::set_result_f32(ctx, floor_at(rdram, ctx, tri, x, z));
}

// actor_platform_shift 0x00229900  a0=actor a1=3-vector out -> v0=a1: how far the
// actor moved since its snapshot (zero for other kinds)
void actor_platform_shift(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = arg(ctx, 0), out = arg(ctx, 1);
    if (is_actor(rdram, a)) {
        own_motion(rdram, ctx, a, out);
    } else {
        for (uint32_t i = 0; i < 3; ++i) kalvo::write_f32(rdram, out + 4 * i, 0.0f);
    }
    kalvo::set_result_u32(ctx, out);
}

// actor_platform_turn 0x00229964  a0=actor -> f0=how far it turned since its snapshot
void actor_platform_turn(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = arg(ctx, 0);
    kalvo::set_result_f32(ctx, is_actor(rdram, a) ? own_motion(rdram, ctx, a, 0) : 0.0f);
}

// actor_near_floor 0x002299A0  a0=record -> v0=1 when it is within reach of its floor
void actor_near_floor(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t r = arg(ctx, 0);
    if (is_actor(rdram, r) && (read_u32(rdram, r + rec::flags) & rec::grounded) != 0)
        return kalvo::set_result_u32(ctx, 1);
    uint32_t tri = read_u32(rdram, r + rec::floor_tri);
    float h = tri == 0 ? y_of(rdram, r) : floor_at(rdram, ctx, tri, x_of(rdram, r), z_of(rdram, r));
    kalvo::set_result_u32(ctx, y_of(rdram, r) - h <= read_f32(rdram, k_floor_tolerance) ? 1 : 0);
}

// actor_surface_record 0x00229B94  a0=record -> v0=the surface_record of its floor, or 0
void actor_surface_record(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t tri = read_u32(rdram, arg(ctx, 0) + rec::floor_tri);
    kalvo::set_result_u32(ctx, tri == 0 ? 0 : call(world_surface_record, rdram, ctx, {k_world, tri}));
}

// actor_surface_param 0x00229BC4  a0=record -> f0=the surface level of its floor, or 0
void actor_surface_param(uint8_t* rdram, kalvo_context* ctx) {
    float level = 0.0f;
    kalvo::set_result_f32(ctx, surface_level(rdram, ctx, arg(ctx, 0), &level) ? level : 0.0f);
}

// actor_surface_param_view 0x00229C1C  a0=record -> f0=the surface level, less the
// eye height of the camera view of the character whose actor it is
void actor_surface_param_view(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t r = arg(ctx, 0);
    float level = 0.0f;
    if (!surface_level(rdram, ctx, r, &level)) return kalvo::set_result_f32(ctx, 0.0f);
    if (is_actor(rdram, r) && of_character(rdram, r)) {
        uint32_t owner = read_u32(rdram, r + rec::owner);
        uint32_t view = owner == 0 ? 0 : read_u32(rdram, owner + k_char_view);
        if (view != 0) level = level - read_f32(rdram, view + k_view_eye_height);
    }
    kalvo::set_result_f32(ctx, level);
}

// tri_max_vertex_above 0x00229CB8  a0=record -> f0=its floor triangle's highest vertex
// above it; 0 without a triangle
void tri_max_vertex_above(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t r = arg(ctx, 0), tri = read_u32(rdram, r + rec::floor_tri);
    if (tri == 0) return kalvo::set_result_f32(ctx, 0.0f);
    float m = vertex_y(rdram, tri, 0);
    for (uint32_t i = 1; i < 3; ++i) m = vertex_y(rdram, tri, i) > m ? vertex_y(rdram, tri, i) : m;
    kalvo::set_result_f32(ctx, m - y_of(rdram, r));
}

// tri_min_vertex_below 0x00229D00  a0=record -> f0=how far its floor triangle's lowest
// vertex lies below it; 0 without a triangle
void tri_min_vertex_below(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t r = arg(ctx, 0), tri = read_u32(rdram, r + rec::floor_tri);
    if (tri == 0) return kalvo::set_result_f32(ctx, 0.0f);
    float m = vertex_y(rdram, tri, 0);
    for (uint32_t i = 1; i < 3; ++i) m = vertex_y(rdram, tri, i) < m ? vertex_y(rdram, tri, i) : m;
    kalvo::set_result_f32(ctx, y_of(rdram, r) - m);
}

// actor_flag_0001 0x00229D48  a0=record -> v0=an actor's flag 0x1, 0 for other kinds
void actor_flag_0001(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t r = arg(ctx, 0);
    kalvo::set_result_u32(ctx, is_actor(rdram, r) ? read_u32(rdram, r + rec::flags) & rec::no_tilt : 0);
}

// actor_type_code 0x00229D6C  a0=record -> v0=an actor's type code; other kinds the
// level's id at their index (+2)
void actor_type_code(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t r = arg(ctx, 0);
    if (is_actor(rdram, r)) return kalvo::set_result_u32(ctx, read_u16(rdram, r + rec::type_code));
    kalvo::set_result_u32(ctx, call(world_id_at, rdram, ctx, {k_world, read_u16(rdram, r + 2)}));
}

}  // namespace game
