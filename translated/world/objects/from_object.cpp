// Objects that make objects: the spawn request built from an existing object and
// from what its last move hit, the rows of its outcome table (event, spawn,
// sound), whether it is under a level surface, and the rotation its orientation
// mode stands for.
#include "actors/actors.h"
#include "audio/audio.h"
#include "characters/characters.h"
#include "kernel/world.h"
#include "math/math.h"
#include "rendering/camera.h"
#include "rendering/data.h"
#include "world/collision/collision.h"
#include "world/objects/objects.h"
#include "world/world.h"

namespace game {

namespace {
using camera::bits;
using camera::call;
using camera::call_f0;
using camera::call_v0;
using kalvo::read_f32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_u32;
using namespace objects;
namespace rd = rendering_data;

constexpr uint32_t k_on_floor_height = 0x800A9154;
// The default query's slots the contact spawners read.
constexpr uint32_t k_scenery_hit_tri = 0x800EA560;
constexpr uint32_t k_scenery_hit_position = 0x800EA564;
constexpr uint32_t k_scenery_hit_edge = 0x800EA570;
constexpr uint32_t k_triangle_hit_tri = 0x800EA578;
constexpr uint32_t k_triangle_hit_position = 0x800EA57C;
constexpr uint32_t k_landing_tri = 0x800EA588;
constexpr uint32_t k_landing_position = 0x800EA58C;
constexpr uint32_t k_query_velocity = 0x800EA59C;

constexpr uint32_t k_inherited_flags = 0x100002;
constexpr uint32_t k_expiry_row = 10, k_expiry_row_submerged = 12;
constexpr uint32_t k_frame_row = 11, k_frame_row_submerged = 13;

float f(uint8_t* rdram, uint32_t a) { return read_f32(rdram, a); }

// A contact spawner: the object's request at one of the default query's contacts.
void spawn_at(uint8_t* rdram, kalvo_context* ctx, uint32_t position, uint32_t tri, uint32_t mode) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0), id = kalvo::arg_u32(rdram, ctx, 1);
    kalvo::set_result_u32(ctx, spawn_request(rdram, ctx, o, id, spawn_direction(rdram, o), position, tri, mode,
                                             contact_spawn_flags(rdram, o), 0));
}

uint32_t submerged(uint8_t* rdram, kalvo_context* ctx, uint32_t o) {
    uint32_t t = read_u32(rdram, o + obj::floor_tri);
    uint32_t crossed = (read_u32(rdram, o + obj::flags) & flag::crossed) != 0 ? 1 : 0;
    if (t == 0) return crossed;
    if ((read_u16(rdram, t + collision::tri::flags) & collision::tri::has_level) == 0) return 0;
    uint32_t s = call_v0(rdram, ctx, world_surface_record, {rd::world_record, t});
    if (s == 0) return crossed;
    if (read_u32(rdram, s + collision::surface::flags) & 0x1000000) return 0;
    return f(rdram, s + collision::surface::level_height) > f(rdram, o + obj::position + 4) ? 1 : 0;
}

// Fires one outcome row of the object's definition at its own position: event
// (from the object itself), then spawn, then sound.
void fire_row(uint8_t* rdram, kalvo_context* ctx, uint32_t o, uint32_t row) {
    OutcomeRow r = outcome_row(rdram, o, row);
    kalvo::open_frame(ctx, 0x28);
    if (r.event != no_outcome) send_event(rdram, ctx, o, o, r.event, o + obj::position, r.arg_1, r.arg_2);
    if (r.spawn != no_outcome)
        call(rdram, ctx, obj_spawn_from_object,
             {o, r.spawn, static_cast<uint32_t>(static_cast<int32_t>(read_s8(rdram, o + obj::mode))), 1});
    if (r.sound != no_outcome) play_sound_at(rdram, ctx, r.sound, o + obj::position);
    kalvo::close_frame(ctx, 0x28);
}
}  // namespace

namespace objects {

OutcomeRow outcome_row(uint8_t* rdram, uint32_t o, uint32_t row) {
    uint32_t table = read_u32(rdram, read_u32(rdram, o + obj::definition) + def::outcomes);
    // A definition without outcomes, or a row past the table's 14 (a material
    // code or part byte of the data that no row stands for), fires nothing.
    if (table == 0 || row >= outcome::rows) return {};
    return {read_u16(rdram, table + outcome::events + 2 * row), read_u16(rdram, table + outcome::spawns + 2 * row),
            read_u16(rdram, table + outcome::sounds + 2 * row), read_u32(rdram, table + 8 * row),
            read_u32(rdram, table + 8 * row + 4)};
}

uint32_t contact_spawn_flags(uint8_t* rdram, uint32_t o) {
    return (read_u32(rdram, o + obj::flags) & k_inherited_flags) | 1;
}

uint32_t event_flags(uint8_t* rdram, uint16_t event) { return read_u32(rdram, outcome::event_table + 8u * event); }

void send_event(uint8_t* rdram, kalvo_context* ctx, uint32_t sender, uint32_t o, uint16_t event, uint32_t position,
                uint32_t arg_1, uint32_t arg_2) {
    kalvo::open_frame(ctx, 0x28);
    call(rdram, ctx, actor_broadcast_event,
         {sender, o, event, 0xFFFFFFFFu, read_u32(rdram, position), read_u32(rdram, position + 4),
          read_u32(rdram, position + 8), arg_1, arg_2});
    kalvo::close_frame(ctx, 0x28);
}

void play_sound_at(uint8_t* rdram, kalvo_context* ctx, uint16_t sound, uint32_t position) {
    kalvo::open_frame(ctx, 0x18);
    call(rdram, ctx, snd_play,
         {static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(sound))), read_u32(rdram, position),
          read_u32(rdram, position + 4), read_u32(rdram, position + 8), 0, 0});
    kalvo::close_frame(ctx, 0x18);
}

uint32_t spawn_direction(uint8_t* rdram, uint32_t o) {
    uint32_t d = read_u32(rdram, o + obj::definition);
    return (read_u32(rdram, d + def::flags) & def_flag::query_direction) != 0 ? k_query_velocity : o + obj::velocity;
}

uint32_t spawn_request(uint8_t* rdram, kalvo_context* ctx, uint32_t o, uint32_t id, uint32_t direction,
                       uint32_t position, uint32_t tri, uint32_t mode, uint32_t flags, uint32_t word_4c) {
    uint32_t sp = kalvo::open_frame(ctx, params::size);
    collision::copy_words(rdram, sp + params::velocity, direction, 3);
    call(rdram, ctx, quat_from_direction, {sp + params::quat, sp + params::velocity});
    collision::copy_words(rdram, sp + params::position, position, 3);
    write_u32(rdram, sp + params::target, read_u32(rdram, o + obj::target));
    write_u32(rdram, sp + params::id, id);
    write_u32(rdram, sp + params::floor_tri, tri);
    write_u32(rdram, sp + params::mode, mode);
    write_u32(rdram, sp + params::flags, flags);
    write_u32(rdram, sp + params::word_4c, word_4c);
    uint32_t made = call_v0(rdram, ctx, obj_spawn_from_params,
                            {object_manager, o, read_u32(rdram, o + obj::source), read_u32(rdram, o + obj::counted)});
    kalvo::close_frame(ctx, params::size);
    return made;
}

}  // namespace objects

// obj_spawn_from_object 0x0024E608  a0=source object a1=definition id a2=proposed mode
// a3=extra object flags -> v0=objects made
// A sprite turned about a point off its centre spawns from that point, moved
// there with collision when it stands on a triangle.
void obj_spawn_from_object(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0), id = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t mode = kalvo::arg_u32(rdram, ctx, 2), extra = kalvo::arg_u32(rdram, ctx, 3);
    uint32_t sp = kalvo::open_frame(ctx, 0x1B8);
    uint32_t m = sp + 0x20, offset = sp + 0x60, turned = sp + 0x70, place = sp + 0x80, tri = sp + 0x8C;
    uint32_t query = sp + 0x90;
    uint32_t d = read_u32(rdram, o + obj::definition);
    float ox = f(rdram, o + obj::angles), oy = f(rdram, o + obj::angles + 4);
    collision::copy_words(rdram, place, o + obj::position, 3);
    write_u32(rdram, tri, read_u32(rdram, o + obj::floor_tri));
    if (read_u32(rdram, d + def::model) == 0 && (ox != 0.0f || oy != 0.0f)) {
        collision::write_vec(rdram, offset, {-ox, -oy, 0.0f});
        call(rdram, ctx, mtx_rotate_z, {m, read_u32(rdram, o + obj::angles + 8)});
        call(rdram, ctx, mtx_mul_point, {m, offset, turned});
        uint32_t orient = call_v0(rdram, ctx, obj_orient_matrix, {o, 0});
        if (orient != 0) {
            collision::copy_words(rdram, offset, turned, 3);
            call(rdram, ctx, mtx_mul_point, {orient, offset, turned});
        }
        for (uint32_t i = 0; i < 12; i += 4)
            kalvo::write_f32(rdram, place + i, f(rdram, o + obj::position + i) + f(rdram, turned + i));
        write_u32(rdram, collision::current_query, query);
        if (read_u32(rdram, tri) != 0) {
            call(rdram, ctx, actor_move_with_query,
                 {o, read_u32(rdram, place), read_u32(rdram, place + 4), read_u32(rdram, place + 8), place, tri, 0, 0});
        }
        write_u32(rdram, collision::current_query, collision::default_query);
    }
    uint32_t flags = (read_u32(rdram, o + obj::flags) & k_inherited_flags) | extra;
    uint32_t made = spawn_request(rdram, ctx, o, id, spawn_direction(rdram, o), place, read_u32(rdram, tri), mode,
                                  flags, read_u32(rdram, o + obj::word_1f0));
    kalvo::close_frame(ctx, 0x1B8);
    kalvo::set_result_u32(ctx, made);
}

// obj_orient_matrix 0x002518BC  a0=object a1=camera view or 0 -> v0=its orientation
// matrix (4 x 4 floats), or 0 for no rotation
// Computed matrices are built in one scratch matrix the next call overwrites.
// An edge mode without a floor triangle has no edge to follow: no rotation.
void obj_orient_matrix(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0), view = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t sp = kalvo::open_frame(ctx, 0x60);
    uint32_t quat = sp + 0x10, tilt = sp + 0x20;
    uint32_t t = read_u32(rdram, o + obj::floor_tri);
    uint32_t result = 0;
    auto mode = read_s8(rdram, o + obj::mode);
    bool tilted = false;
    switch (mode) {
    case 0:
    case 1:
    case 2:
        if (t != 0) {
            float heading = call_f0(rdram, ctx, tri_edge_heading, {t, static_cast<uint32_t>(mode)});
            call(rdram, ctx, mtx_rotate_y, {orient_scratch, bits(heading)});
            result = orient_scratch;
        }
        break;
    case -1:
    case -4:
        result = view != 0 ? view + view::rotation : 0;
        break;
    case -2:
        call(rdram, ctx, tri_upper_tilt_quat, {quat, t});
        tilted = true;
        break;
    case -3: {
        float floor = call_f0(rdram, ctx, floor_height_at,
                              {t, read_u32(rdram, o + obj::position), read_u32(rdram, o + obj::position + 8)});
        if (f(rdram, o + obj::position + 4) - floor <= f(rdram, k_on_floor_height)) {
            call(rdram, ctx, tri_tilt_quat, {quat, t});
            tilted = true;
        } else {
            result = quarter_turn;
        }
        break;
    }
    case -5:
        result = quarter_turn;
        break;
    case -6:
        result = view != 0 ? view + view::yaw_rotation : 0;
        break;
    case -8:
        call(rdram, ctx, mtx_basis_from_dir, {orient_scratch, o + obj::heading});
        result = orient_scratch;
        break;
    default:
        break;
    }
    if (tilted) {
        call(rdram, ctx, mtx_from_quat, {quat, tilt});
        call(rdram, ctx, mtx_mul_affine, {orient_scratch, quarter_turn, tilt});
        result = orient_scratch;
    }
    kalvo::close_frame(ctx, 0x60);
    kalvo::set_result_u32(ctx, result);
}

// obj_spawn_at_scenery_hit 0x00256828  a0=object a1=definition id -> v0=objects made
// At the scenery hit, its edge code as the proposed mode.
void obj_spawn_at_scenery_hit(uint8_t* rdram, kalvo_context* ctx) {
    spawn_at(rdram, ctx, k_scenery_hit_position, read_u32(rdram, k_scenery_hit_tri), read_u32(rdram, k_scenery_hit_edge));
}

// obj_spawn_at_triangle_hit 0x00256958  a0=object a1=definition id -> v0=objects made
void obj_spawn_at_triangle_hit(uint8_t* rdram, kalvo_context* ctx) {
    spawn_at(rdram, ctx, k_triangle_hit_position, read_u32(rdram, k_triangle_hit_tri), static_cast<uint32_t>(-3));
}

// obj_spawn_at_triangle_hit_wall 0x00256A88  a0=object a1=definition id -> v0=objects made
void obj_spawn_at_triangle_hit_wall(uint8_t* rdram, kalvo_context* ctx) {
    spawn_at(rdram, ctx, k_triangle_hit_position, read_u32(rdram, k_triangle_hit_tri), static_cast<uint32_t>(-2));
}

// obj_spawn_at_landing_hit 0x00256BB8  a0=object a1=definition id -> v0=objects made
// An object that never grounds passes no floor triangle.
void obj_spawn_at_landing_hit(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0);
    bool never_grounded = (read_u32(rdram, o + obj::coll_flags) & coll_flag::never_grounded) != 0;
    spawn_at(rdram, ctx, k_landing_position, never_grounded ? 0 : read_u32(rdram, k_landing_tri),
             static_cast<uint32_t>(-5));
}

// obj_fire_expiry_outcome_alt 0x0025704C  a0=object; obj_fire_expiry_outcome at the
// address a handler table reaches
void obj_fire_expiry_outcome_alt(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0);
    fire_row(rdram, ctx, o, submerged(rdram, ctx, o) ? k_expiry_row_submerged : k_expiry_row);
}

// obj_emit_each_frame 0x00257154  a0=object: the per-frame outcome row
void obj_emit_each_frame(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0);
    fire_row(rdram, ctx, o, submerged(rdram, ctx, o) ? k_frame_row_submerged : k_frame_row);
}

// obj_fire_expiry_outcome 0x0025725C  a0=object: the expiry row, its under-level twin when submerged
void obj_fire_expiry_outcome(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0);
    fire_row(rdram, ctx, o, submerged(rdram, ctx, o) ? k_expiry_row_submerged : k_expiry_row);
}

// obj_submerged 0x00257364  a0=object -> v0=1 below the level of its floor's surface
// (without a floor, or a surface record, the surface-crossing flag decides)
void obj_submerged(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, submerged(rdram, ctx, kalvo::arg_u32(rdram, ctx, 0)));
}

}  // namespace game
