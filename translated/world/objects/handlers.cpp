// What an object's contacts do: each kind of contact the last move recorded in
// the current collision query chooses a row of the object's outcome table,
// fires it at the contact (event, spawn, sound) and decides whether the object
// goes back to the pool. And the trail: silent copies left along each step.
#include "actors/actors.h"
#include "characters/characters.h"
#include "math/math.h"
#include "rendering/camera.h"
#include "world/collision/collision.h"
#include "world/collision/move.h"
#include "world/objects/objects.h"

namespace game {

namespace {
using camera::bits;
using camera::call;
using camera::call_f0;
using camera::call_v0;
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using namespace objects;
namespace q = collision::query;

constexpr uint32_t k_trail_spacing = 0x800A9278;
// How far a push moves an object out of the record it hit.
constexpr float k_push_distance = 1.024f;
constexpr uint32_t k_crossing_row = 2;
constexpr uint32_t k_every_hit_row = 5;
constexpr uint32_t k_trail_flags = 0x10E001;
constexpr uint32_t k_part_byte = 0x7A;
constexpr uint32_t k_wall_edge = 0xA8;
constexpr uint32_t k_crossing_position = 0xC4;
constexpr uint32_t k_plane_position = 0xB4;
constexpr int32_t k_mode_crossing = -5, k_mode_floor = -3, k_mode_upper = -2, k_mode_record = -8, k_mode_trail = -1;
// Definitions whose marks take the hit actor as their target only when it was
// really hit (a part, or close to a character's line of sight).
constexpr uint16_t k_mark_a = 2050, k_mark_b = 2056, k_mark_c = 2095;
constexpr uint16_t k_follow_0080 = 2064, k_follow_0200 = 2068;
constexpr uint32_t k_near_band = 0x800A9120;
constexpr uint32_t k_view_cone = 0x800A9124;
constexpr uint32_t k_view_direction = 0x140;
constexpr uint32_t k_view_width = 0x58;

uint32_t current_query(uint8_t* rdram) { return read_u32(rdram, collision::current_query); }
uint32_t definition_flags(uint8_t* rdram, uint32_t o) {
    return read_u32(rdram, read_u32(rdram, o + obj::definition) + def::flags);
}
void release(uint8_t* rdram, kalvo_context* ctx, uint32_t o, uint32_t list) {
    call(rdram, ctx, obj_release, {object_manager, o, list});
}
uint32_t row_of_material(uint8_t* rdram, kalvo_context* ctx, kalvo_func material, uint32_t tri) {
    return call_v0(rdram, ctx, obj_row_from_material, {call_v0(rdram, ctx, material, {tri})});
}

// Fires a row at a level contact: the event from the object, the spawn through
// the spawner at the contact, the sound there.
void fire_at_contact(uint8_t* rdram, kalvo_context* ctx, uint32_t o, uint32_t row, uint32_t position, uint32_t tri,
                     int32_t mode) {
    OutcomeRow r = outcome_row(rdram, o, row);
    if (r.event != no_outcome) send_event(rdram, ctx, o, o, r.event, position, r.arg_1, r.arg_2);
    if (r.spawn != no_outcome)
        spawn_request(rdram, ctx, o, r.spawn, spawn_direction(rdram, o), position, tri, static_cast<uint32_t>(mode),
                      contact_spawn_flags(rdram, o), 0);
    if (r.sound != no_outcome) play_sound_at(rdram, ctx, r.sound, position);
}

// The sender of a record hit's event: the object for a broadcast, else the hit
// record, so that the event reaches that record alone.
uint32_t sender_of(uint8_t* rdram, uint16_t event, uint32_t o, uint32_t record) {
    return (event_flags(rdram, event) & outcome::event_broadcast) != 0 ? o : record;
}

// Fires a row at a record hit; the spawn from the object with this mode and flag.
void fire_at_record(uint8_t* rdram, kalvo_context* ctx, uint32_t o, const OutcomeRow& r, uint32_t position,
                    int32_t mode, uint32_t extra, bool with_spawn) {
    if (with_spawn && r.spawn != no_outcome)
        call(rdram, ctx, obj_spawn_from_object, {o, r.spawn, static_cast<uint32_t>(mode), extra});
    if (r.sound != no_outcome) play_sound_at(rdram, ctx, r.sound, position);
}

void send_record_event(uint8_t* rdram, kalvo_context* ctx, uint32_t o, const OutcomeRow& r, uint32_t record,
                       uint32_t position) {
    if (r.event != no_outcome)
        send_event(rdram, ctx, sender_of(rdram, r.event, o, record), o, r.event, position, r.arg_1, r.arg_2);
}

// Push and keep-mode hits: out of the record along the hit normal, then the
// record's tier row.
void record_contact(uint8_t* rdram, kalvo_context* ctx, bool keep_mode) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0), list = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t query = current_query(rdram), record = read_u32(rdram, query + q::hit);
    if (record == 0) return;  // nothing was hit
    uint32_t sp = kalvo::open_frame(ctx, 0x20);
    uint32_t normal = sp + 0x10;
    collision::copy_words(rdram, normal, query + q::plane_normal, 3);
    call(rdram, ctx, vec3_normalize, {normal});
    for (uint32_t i = 0; i < 12; i += 4)
        write_f32(rdram, o + obj::position + i,
                  read_f32(rdram, o + obj::position + i) + read_f32(rdram, normal + i) * k_push_distance);
    OutcomeRow r = outcome_row(rdram, o, call_v0(rdram, ctx, actor_tier_of, {record}));
    send_record_event(rdram, ctx, o, r, record, query + q::position);
    int32_t mode = keep_mode ? read_s8(rdram, o + obj::mode) : k_mode_record;
    fire_at_record(rdram, ctx, o, r, query + q::position, mode, 1, true);
    kalvo::close_frame(ctx, 0x20);
    if (read_u8(rdram, o + obj::wall_response) == 1) release(rdram, ctx, o, list);
}

// Whether a mark that hit a character's body (no part) counts as a hit: near
// the character's height band and within its view's cone.
bool seen_by_character(uint8_t* rdram, kalvo_context* ctx, uint32_t o, uint32_t record) {
    if ((read_u32(rdram, record + actor::flags) & actor::of_character) == 0) return false;
    uint32_t c = owner_character_of(rdram, record);
    uint32_t view = read_u32(rdram, c + character::camera);
    if (view == 0) return false;
    float factor = call_f0(rdram, ctx, actor_speed_factor, {c});
    float dy = read_f32(rdram, o + obj::position + 4) - (read_f32(rdram, c + obj::position + 4) + factor);
    bool near = (dy < 0 ? -dy : dy) < read_f32(rdram, k_near_band) * factor;
    uint32_t sp = kalvo::open_frame(ctx, 0x30);
    uint32_t v = sp + 0x10, w = sp + 0x20;
    collision::copy_words(rdram, v, view + k_view_direction, 3);
    call(rdram, ctx, vec3_normalize, {v});
    for (uint32_t i = 0; i < 12; i += 4)
        write_f32(rdram, w + i, read_f32(rdram, c + obj::position + i) - read_f32(rdram, o + obj::position + i));
    call(rdram, ctx, vec3_normalize, {w});
    float cosine = 0.0f;
    for (uint32_t i = 0; i < 12; i += 4) cosine += read_f32(rdram, v + i) * read_f32(rdram, w + i);
    kalvo::close_frame(ctx, 0x30);
    float limit = read_f32(rdram, view + k_view_width) * read_f32(rdram, k_view_cone);
    return near && -limit <= cosine && cosine <= limit;
}
}  // namespace

// obj_hit_level_crossing 0x00250A18  a0=object a1=its category list
// The object is now on the other side of the level surface.
void obj_hit_level_crossing(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0), list = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t query = current_query(rdram);
    write_u32(rdram, o + obj::flags, read_u32(rdram, o + obj::flags) ^ flag::crossed);
    bool never_grounded = (read_u32(rdram, o + obj::coll_flags) & coll_flag::never_grounded) != 0;
    fire_at_contact(rdram, ctx, o, k_crossing_row, query + k_crossing_position,
                    never_grounded ? 0 : read_u32(rdram, query + q::crossing), k_mode_crossing);
    if (definition_flags(rdram, o) & def_flag::release_on_crossing) release(rdram, ctx, o, list);
}

// obj_hit_wall 0x002507AC  a0=object a1=its category list
// Definitions that fire on their first wall only go back at the second, silently.
void obj_hit_wall(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0), list = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t query = current_query(rdram);
    bool again = (read_u32(rdram, o + obj::flags) & flag::touched_wall) != 0 &&
                 (definition_flags(rdram, o) & def_flag::first_wall_only) != 0;
    if (!again) {
        uint32_t row = row_of_material(rdram, ctx, tri_wall_material, read_u32(rdram, o + obj::floor_tri));
        fire_at_contact(rdram, ctx, o, row, query + q::wall_position, read_u32(rdram, query + q::wall_tri),
                        read_s32(rdram, query + k_wall_edge));
    }
    if (read_u8(rdram, o + obj::wall_response) == 1) release(rdram, ctx, o, list);
}

// obj_hit_floor 0x00250C50  a0=object a1=its category list
// A floor that counts as a wall fires the wall material's row.
void obj_hit_floor(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0), list = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t query = current_query(rdram), tri = read_u32(rdram, o + obj::floor_tri);
    bool wall = call_v0(rdram, ctx, floor_wall_faces, {tri}) != 0;
    uint32_t row = row_of_material(rdram, ctx, wall ? tri_wall_material : tri_floor_material, tri);
    fire_at_contact(rdram, ctx, o, row, query + k_plane_position, read_u32(rdram, query + q::plane_tri), k_mode_floor);
    if (read_u8(rdram, o + obj::floor_response) == 1) release(rdram, ctx, o, list);
}

// obj_hit_upper_plane 0x00250EBC  a0=object a1=its category list
void obj_hit_upper_plane(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0), list = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t query = current_query(rdram);
    uint32_t row = row_of_material(rdram, ctx, tri_wall_material, read_u32(rdram, o + obj::floor_tri));
    fire_at_contact(rdram, ctx, o, row, query + k_plane_position, read_u32(rdram, query + q::plane_tri), k_mode_upper);
    if (read_u8(rdram, o + obj::floor_response) == 1) release(rdram, ctx, o, list);
}

// obj_hit_record 0x00251100  a0=object a1=its category list
// The row of the part hit, or of the record's tier for a contact; an actor's
// hit hook hears of it first. An attached object never goes back here.
void obj_hit_record(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0), list = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t query = current_query(rdram), record = read_u32(rdram, query + q::hit);
    if (record == 0) return;  // nothing was hit
    if (read_u32(rdram, o + obj::floor_tri) == 0)
        write_u32(rdram, o + obj::floor_tri, read_u32(rdram, record + obj::floor_tri));
    int32_t node = read_s32(rdram, query + q::node);
    uint32_t row = node != -1 ? read_u8(rdram, query + k_part_byte) : call_v0(rdram, ctx, actor_tier_of, {record});
    OutcomeRow r = outcome_row(rdram, o, row);
    bool with_spawn = true;
    if (read_u8(rdram, record) == actor::type_actor) {
        uint32_t hook = read_u32(rdram, record + actor::behaviour + behaviour::hit_hook);
        if (hook != 0) call(rdram, ctx, kalvo::get_function(hook), {record, record + actor::behaviour, o});
        if (r.spawn == k_mark_a || r.spawn == k_mark_b || r.spawn == k_mark_c) {
            bool hit = node >= 0 || seen_by_character(rdram, ctx, o, record);
            write_u32(rdram, o + obj::target, hit ? record : 0);
            with_spawn = hit;
        } else if ((r.spawn == k_follow_0080 && call_v0(rdram, ctx, class_flags_0080, {record}) != 0) ||
                   (r.spawn == k_follow_0200 && call_v0(rdram, ctx, class_flags_0200, {record}) != 0)) {
            write_u32(rdram, o + obj::target, record);
        }
    }
    send_record_event(rdram, ctx, o, r, record, query + q::position);
    if (row != k_every_hit_row) {
        OutcomeRow every = outcome_row(rdram, o, k_every_hit_row);
        if (every.event != no_outcome && (event_flags(rdram, every.event) & outcome::event_every_hit) != 0)
            send_record_event(rdram, ctx, o, every, record, query + q::position);
    }
    fire_at_record(rdram, ctx, o, r, query + q::position, k_mode_record, 0, with_spawn);
    if ((read_u32(rdram, o + obj::flags) & flag::attached) != 0) return;
    bool by_event = r.event != no_outcome && (event_flags(rdram, r.event) & outcome::event_release) != 0;
    if (read_u8(rdram, o + obj::actor_response) == 1 || by_event) release(rdram, ctx, o, list);
}

// obj_hit_record_push 0x00251544  a0=object a1=its category list
// Scenery that pushes the object back out.
void obj_hit_record_push(uint8_t* rdram, kalvo_context* ctx) { record_contact(rdram, ctx, false); }

// obj_hit_record_keep_mode 0x00251700  a0=object a1=its category list
// As the push, the spawn keeping the object's own orientation mode.
void obj_hit_record_keep_mode(uint8_t* rdram, kalvo_context* ctx) { record_contact(rdram, ctx, true); }

// obj_emit_trail 0x00253710  a0=object
// Silent, motionless copies without trails of their own, evenly along the step.
void obj_emit_trail(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0);
    uint32_t d = read_u32(rdram, o + obj::definition);
    int8_t n = read_s8(rdram, read_u32(rdram, d + def::behaviour) + beh::trail);
    if (n <= 0) return;
    uint32_t sp = kalvo::open_frame(ctx, 0x20);
    uint32_t point = sp + 0x10;
    uint16_t id = read_u16(rdram, o + obj::kind);
    float spacing = static_cast<float>(n) + read_f32(rdram, k_trail_spacing);
    for (int32_t k = 1; k <= n; ++k) {
        float t = static_cast<float>(k) / spacing;
        for (uint32_t i = 0; i < 12; i += 4) {
            float from = read_f32(rdram, o + obj::update_start + i);
            write_f32(rdram, point + i, from + (read_f32(rdram, o + obj::position + i) - from) * t);
        }
        spawn_request(rdram, ctx, o, id, o + obj::velocity, point, read_u32(rdram, o + obj::floor_tri),
                      static_cast<uint32_t>(k_mode_trail), k_trail_flags, 0);
    }
    kalvo::close_frame(ctx, 0x20);
}

}  // namespace game
