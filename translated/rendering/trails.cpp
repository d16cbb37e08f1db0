// Trails: ribbons and tubes that follow world objects and actor nodes. Every
// trail is a chain of parts laid down at its owner's pose over time; each part
// lives for the descriptor's part life and then fades out of the chain. Keyed
// trails join the objects of one kind launched by one actor: each such object
// adds a part bound to itself. Everything lives in the effect system's record,
// in fixed pools of 32 trails and 96 parts.
#include "kernel/kernel.h"
#include "kernel/world_blocks.h"
#include "math/data.h"
#include "math/math.h"
#include "rendering/camera.h"
#include "rendering/data.h"
#include "rendering/rendering.h"
#include "rendering/trails.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using camera::call;
using camera::call_f0;
using camera::call_v0;
namespace rd = rendering_data;
using namespace trails;

// Game-data floats.
constexpr uint32_t k_tex_per_length = 0x800A9728;
constexpr uint32_t k_fade_step = 0x800A9744;
constexpr uint32_t k_fade_floor = 0x800A9748;
constexpr uint32_t k_gone_scale = 0x800A9778;  // and its second scale at +4
constexpr uint32_t k_last_part_scale = 0x800A9780;
constexpr uint32_t k_node_scale = 0x800A9788;
constexpr uint32_t k_object_scale = 0x800A978C;
constexpr uint32_t k_one_trail_scale = 0x800A979C;
// Words of the game data: the shape tables by index.
constexpr uint32_t k_shape_tables = 0x800B0E90;

// Frames: a float pose of 64 bytes.
constexpr uint32_t k_pose_frame = 0x40;

float f(uint8_t* rdram, uint32_t a) { return read_f32(rdram, a); }
uint32_t desc_of(uint8_t* rdram, uint32_t trail) { return read_u32(rdram, trail + tr::desc); }
uint32_t parity(uint8_t* rdram) { return read_u32(rdram, rd::dl_parity) & 1; }
uint32_t object_frame_matrix(uint8_t* rdram, uint32_t object) {
    return object + object_matrices + 64 * parity(rdram);
}

void lower_byte(uint8_t* rdram, uint32_t a) {
    uint8_t v = read_u8(rdram, a);
    if (v != 0) write_u8(rdram, a, static_cast<uint8_t>(v - 1));
}

// Lays down one part at the object's pose of this frame, scaled by the pair at
// `scale_at`, when the trail still has life.
void emit_at_object(uint8_t* rdram, kalvo_context* ctx, uint32_t system, uint32_t trail, uint32_t object,
                    uint32_t fixed, uint32_t scale_at) {
    if (!(f(rdram, trail + tr::life) > 0.0f)) return;
    uint32_t m = kalvo::open_frame(ctx, k_pose_frame);
    object_pose(rdram, ctx, fixed, read_u32(rdram, object + object_kind_record), scale_at, scale_at + 4, m);
    call(rdram, ctx, fx_emit_part, {system, trail, m});
    kalvo::close_frame(ctx, k_pose_frame);
}
}  // namespace

namespace trails {

void object_pose(uint8_t* rdram, kalvo_context* ctx, uint32_t fixed, uint32_t kind_record, uint32_t scale_at,
                 uint32_t second_scale_at, uint32_t out) {
    call(rdram, ctx, guMtxL2F, {out, fixed});
    float s = f(rdram, read_u32(rdram, kind_record + kind_second_scale) != 0 ? second_scale_at : scale_at);
    uint32_t b = camera::bits(s);
    call(rdram, ctx, mtx_scale_axes, {out, b, b, b});
    call(rdram, ctx, mtx_clamp, {out});
}

void pose_part(uint8_t* rdram, kalvo_context* ctx, uint32_t trail, uint32_t part, uint32_t m) {
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, part + pt::position + 4 * i, f(rdram, m + 0x30 + 4 * i));
    if (read_u32(rdram, trail + tr::flags) & camera_facing)
        call(rdram, ctx, mtx_get_scale, {m, part + pt::scale});
    else
        call(rdram, ctx, mtx_f2l, {m, pose_slot(part, parity(rdram))});
}

float link_to_previous(uint8_t* rdram, kalvo_context* ctx, uint32_t part) {
    uint32_t q = read_u32(rdram, part + list::prev);
    if (q == 0) return 0.0f;
    float d = call_f0(rdram, ctx, vec3_distance, {part + pt::position, q + pt::position});
    write_f32(rdram, q + pt::distance, d);
    return d;
}

void stretch_coords(uint8_t* rdram, uint32_t trail) {
    float length = f(rdram, trail + tr::length), before = 0.0f;
    uint32_t p = read_u32(rdram, trail + tr::parts + list::head);
    if (p == 0) return;
    write_f32(rdram, p + pt::coord, 0.0f);
    for (uint32_t q = read_u32(rdram, p + list::next); q != 0; p = q, q = read_u32(rdram, q + list::next)) {
        before += f(rdram, p + pt::distance);
        write_f32(rdram, q + pt::coord, before / length);
    }
}

}  // namespace trails

// fx_emit_part 0x002605F8  a0=system a1=trail a2=float pose (translation in row 3)
// -> v0=the new part, or 0 when no part is free
void fx_emit_part(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t system = kalvo::arg_u32(rdram, ctx, 0), trail = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t m = kalvo::arg_u32(rdram, ctx, 2);
    uint32_t part = call_v0(rdram, ctx, fx_part_take, {system, trail});
    if (part == 0) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    uint32_t desc = desc_of(rdram, trail);
    write_u32(rdram, trail + tr::idle_updates, 0);
    write_f32(rdram, part + pt::timer, f(rdram, desc + ds::part_life));
    write_u32(rdram, part + pt::bound, 0);
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, part + pt::position + 4 * i, f(rdram, m + 0x30 + 4 * i));
    // Laid down in both slots: the frame after this one draws the same pose.
    if (read_u32(rdram, trail + tr::flags) & camera_facing) {
        call(rdram, ctx, mtx_get_scale, {m, part + pt::scale});
    } else {
        call(rdram, ctx, mtx_f2l, {m, pose_slot(part, 0)});
        call(rdram, ctx, mtx_f2l, {m, pose_slot(part, 1)});
    }
    write_f32(rdram, part + pt::coord, 0.0f);
    write_f32(rdram, part + pt::distance, 0.0f);
    uint32_t q = read_u32(rdram, part + list::prev);
    float d = link_to_previous(rdram, ctx, part);
    write_f32(rdram, trail + tr::length, f(rdram, trail + tr::length) + d);
    if (read_u8(rdram, desc + ds::coord_mode) != 0) {
        if (q != 0)
            write_f32(rdram, trail + tr::tex_accumulator,
                      f(rdram, trail + tr::tex_accumulator) + d * f(rdram, k_tex_per_length));
        write_f32(rdram, part + pt::coord, f(rdram, trail + tr::tex_accumulator));
    } else if (f(rdram, trail + tr::length) > 0.0f) {
        stretch_coords(rdram, trail);
    }
    kalvo::set_result_u32(ctx, part);
}

// fx_update_one 0x00260BD4  a0=system a1=trail -> v0=1 keep, 0 finished
// Runs on the trail's own time: frame_time_factor holds the trail's scaled step
// while it updates, so everything it calls sees that time, and gets the frame's
// back at the end.
void fx_update_one(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t system = kalvo::arg_u32(rdram, ctx, 0), trail = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t flags = read_u32(rdram, trail + tr::flags);
    float saved = f(rdram, math_data::frame_time_factor);
    if (flags & object_trail) write_f32(rdram, math_data::frame_time_factor, saved * f(rdram, rd::object_time_scale));
    if (flags & actor_trail)
        write_f32(rdram, math_data::frame_time_factor, f(rdram, math_data::frame_time_factor) * f(rdram, rd::actor_time_scale));
    float dt = f(rdram, math_data::frame_time_factor);
    if (flags & keyed) {
        // A launcher that has added nothing for three updates has stopped: its
        // next object of this kind starts a trail of its own.
        uint32_t idle = read_u32(rdram, trail + tr::idle_updates) + 1;  // wraps as the console's add does
        write_u32(rdram, trail + tr::idle_updates, idle);
        if (S32(idle) >= 3) write_u32(rdram, trail + tr::owner, 0);
    }
    if (!(f(rdram, trail + tr::clock_gate) < 0.0f)) write_f32(rdram, trail + tr::clock, f(rdram, trail + tr::clock) + dt);
    float life = f(rdram, trail + tr::life) - dt;
    if (life < 0.0f) life = 0.0f;
    write_f32(rdram, trail + tr::life, life);
    for (uint32_t p = read_u32(rdram, trail + tr::parts + list::head); p != 0;) {
        uint32_t next = read_u32(rdram, p + list::next);
        float timer = f(rdram, p + pt::timer);
        if (life <= 0.0f && timer > 0.0f) timer = 0.0f;
        if (timer <= 0.0f) {
            // Fading parts drop by a fixed step a frame, whatever the trail's time.
            timer -= f(rdram, k_fade_step);
            write_f32(rdram, p + pt::timer, timer);
            if (timer < f(rdram, k_fade_floor)) call(rdram, ctx, fx_part_release, {system, trail, p});
        } else {
            timer -= dt;
            write_f32(rdram, p + pt::timer, timer < 0.0f ? 0.0f : timer);
        }
        p = next;
    }
    uint32_t owner = read_u32(rdram, trail + tr::owner);
    if ((flags & actor_trail) && owner != 0 && (read_u32(rdram, owner + actor_flags) & actor_posed) == 0)
        call(rdram, ctx, fx_detach, {trail});
    write_f32(rdram, math_data::frame_time_factor, saved);
    bool keep = read_u32(rdram, trail + tr::parts + list::count) != 0 ||
                (f(rdram, trail + tr::life) != 0.0f && read_u32(rdram, trail + tr::owner) != 0);
    kalvo::set_result_u32(ctx, keep ? 1 : 0);
}

// fx_update_for_owner 0x002619D8  a0=system a1=object that goes away
// Keyed trails keep the object's last pose in their bound parts; a trail the
// object owned gets a last part and is detached.
void fx_update_for_owner(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t system = kalvo::arg_u32(rdram, ctx, 0), object = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t kind_record = read_u32(rdram, object + object_kind_record);
    uint32_t fixed = object_frame_matrix(rdram, object);
    for (uint32_t t = read_u32(rdram, system + sys::active + list::head); t != 0;) {
        uint32_t next = read_u32(rdram, t + list::next);
        uint32_t flags = read_u32(rdram, t + tr::flags);
        if (flags & keyed) {
            for (uint32_t p = read_u32(rdram, t + tr::parts + list::head); p != 0; p = read_u32(rdram, p + list::next)) {
                if (read_u32(rdram, p + pt::bound) != object) continue;
                uint32_t m = kalvo::open_frame(ctx, k_pose_frame);
                object_pose(rdram, ctx, fixed, kind_record, k_gone_scale, k_gone_scale + 4, m);
                pose_part(rdram, ctx, t, p, m);
                kalvo::close_frame(ctx, k_pose_frame);
                write_f32(rdram, p + pt::timer, f(rdram, desc_of(rdram, t) + ds::part_life));
                write_u32(rdram, p + pt::bound, bound_gone);
            }
        } else if (read_u32(rdram, t + tr::owner) == object) {
            if (flags & object_trail) emit_at_object(rdram, ctx, system, t, object, fixed, k_last_part_scale);
            call(rdram, ctx, fx_detach, {t});
        }
        t = next;
    }
}

// fx_spawn_attached 0x00261C7C  a0=system a1=object a2=descriptor index
// An object of a keyed kind joins its launcher's trail of that kind when there is
// one. A descriptor index outside the level's block names no descriptor, so the
// object gets no trail.
void fx_spawn_attached(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t system = kalvo::arg_u32(rdram, ctx, 0), object = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t index = kalvo::arg_u32(rdram, ctx, 2);
    uint32_t block = read_u32(rdram, rd::world_record + world::wr::block_64);
    if (block == 0 || index >= world::block_count(rdram, block)) return;
    uint32_t kind_flags_word = read_u32(rdram, read_u32(rdram, object + object_kind_record) + kind_flags);
    bool keyed_kind = (kind_flags_word & kind_keyed) != 0;
    uint32_t launcher = read_u32(rdram, object + object_launcher);
    uint32_t kind = read_u16(rdram, object + object_kind);
    uint32_t trail = 0;
    if (keyed_kind) trail = call_v0(rdram, ctx, fx_find_keyed, {system, launcher, kind});
    if (trail == 0) {
        trail = call_v0(rdram, ctx, fx_pool_take, {system + sys::trail_pool});
        if (trail == 0) return;
        uint32_t desc = call_v0(rdram, ctx, world_block64_entry, {rd::world_record, index});
        write_u32(rdram, trail + tr::shape_a, read_u32(rdram, k_shape_tables + 4 * read_u8(rdram, desc + ds::shape_a)));
        write_u32(rdram, trail + tr::shape_b, read_u32(rdram, k_shape_tables + 4 * read_u8(rdram, desc + ds::shape_b)));
        call(rdram, ctx, fx_list_clear, {trail + tr::parts});
        uint32_t flags = object_trail | ((kind_flags_word & 0x80000000u) ? camera_facing : 0);
        if (keyed_kind) {
            flags |= keyed;
            write_u32(rdram, trail + tr::owner, launcher);
            write_u32(rdram, trail + tr::key, kind);
        } else {
            write_u32(rdram, trail + tr::owner, object);
            write_u32(rdram, trail + tr::key, 0xFFFFFFFFu);
        }
        write_u32(rdram, trail + tr::flags, flags);
        write_u32(rdram, trail + tr::desc, desc);
        write_f32(rdram, trail + tr::life, f(rdram, desc + ds::life));
        write_f32(rdram, trail + tr::tex_accumulator, 0.0f);
        write_f32(rdram, trail + tr::length, 0.0f);
        write_u32(rdram, trail + tr::idle_updates, 0);
        write_f32(rdram, trail + tr::clock_gate, 0.0f);
        write_f32(rdram, trail + tr::clock, 0.0f);
        auto texture = static_cast<int32_t>(kalvo::read_s16(rdram, desc + ds::texture));
        write_u32(rdram, trail + tr::texture_index, U32(texture));
        write_u32(rdram, trail + tr::random_image, 0xFFFFFFFFu);
        if (texture != -1) call(rdram, ctx, tex_level_entry, {trail + tr::texture_id, U32(texture)});
    }
    write_u8(rdram, object + object_trail_count, static_cast<uint8_t>(read_u8(rdram, object + object_trail_count) + 1));
    if (!keyed_kind) return;
    uint32_t m = kalvo::open_frame(ctx, k_pose_frame);
    call(rdram, ctx, mtx_identity, {m});
    uint32_t part = call_v0(rdram, ctx, fx_emit_part, {system, trail, m});
    kalvo::close_frame(ctx, k_pose_frame);
    // The part sits at the origin until the next draw poses it from the object.
    if (part != 0) write_u32(rdram, part + pt::bound, object);
}

// fx_system_init 0x00261E74  a0=system
// The vertex pool is left alone: the world pass starts its half every frame.
void fx_system_init(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t system = kalvo::arg_u32(rdram, ctx, 0);
    call(rdram, ctx, fx_pool_init, {system + sys::trail_pool, system + sys::trails, tr::size, sys::trail_count});
    call(rdram, ctx, fx_list_clear, {system + sys::part_free});
    for (uint32_t i = 0; i < sys::part_count; ++i)
        call(rdram, ctx, fx_list_append, {system + sys::part_free, system + sys::parts + pt::size * i});
}

// fx_system_update 0x00261EEC  a0=system
void fx_system_update(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t system = kalvo::arg_u32(rdram, ctx, 0);
    if (read_u32(rdram, rd::world_freeze) == 0) call(rdram, ctx, fx_update_all, {system});
}

// fx_part_take 0x00262090  a0=system a1=trail -> v0=a free part, now the trail's
// newest, or 0
void fx_part_take(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t system = kalvo::arg_u32(rdram, ctx, 0), trail = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t part = read_u32(rdram, system + sys::part_free + list::head);
    if (part != 0) {
        call(rdram, ctx, fx_list_remove, {system + sys::part_free, part});
        call(rdram, ctx, fx_list_append, {trail + tr::parts, part});
    }
    kalvo::set_result_u32(ctx, part);
}

// fx_part_release 0x002620DC  a0=system a1=trail a2=part
void fx_part_release(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t system = kalvo::arg_u32(rdram, ctx, 0), trail = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t part = kalvo::arg_u32(rdram, ctx, 2);
    write_f32(rdram, trail + tr::length, f(rdram, trail + tr::length) - f(rdram, part + pt::distance));
    call(rdram, ctx, fx_list_remove, {trail + tr::parts, part});
    call(rdram, ctx, fx_list_append, {system + sys::part_free, part});
}

// fx_stub 0x00262134  (no arguments)
void fx_stub(uint8_t*, kalvo_context*) {}

// fx_emit_from_node 0x0026213C  a0=system a1=actor a2=the actor's posed node matrices
void fx_emit_from_node(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t system = kalvo::arg_u32(rdram, ctx, 0), actor = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t nodes = kalvo::arg_u32(rdram, ctx, 2);
    for (uint32_t t = read_u32(rdram, system + sys::active + list::head); t != 0; t = read_u32(rdram, t + list::next)) {
        if (read_u32(rdram, t + tr::owner) != actor || !(f(rdram, t + tr::life) > 0.0f)) continue;
        uint32_t node = read_u32(rdram, desc_of(rdram, t) + ds::node);
        uint32_t m = kalvo::open_frame(ctx, k_pose_frame);
        call(rdram, ctx, mtx_copy, {m, nodes + 64 * node});
        uint32_t b = camera::bits(f(rdram, k_node_scale));
        call(rdram, ctx, mtx_scale_axes, {m, b, b, b});
        call(rdram, ctx, mtx_clamp, {m});
        call(rdram, ctx, fx_emit_part, {system, t, m});
        kalvo::close_frame(ctx, k_pose_frame);
    }
}

// fx_emit_from_object 0x0026220C  a0=system a1=object a2=its fixed-point matrix of this frame
void fx_emit_from_object(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t system = kalvo::arg_u32(rdram, ctx, 0), object = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t fixed = kalvo::arg_u32(rdram, ctx, 2);
    for (uint32_t t = read_u32(rdram, system + sys::active + list::head); t != 0; t = read_u32(rdram, t + list::next))
        if (read_u32(rdram, t + tr::owner) == object) emit_at_object(rdram, ctx, system, t, object, fixed, k_object_scale);
}

// fx_detach_owner 0x002622E8  a0=system a1=owner
void fx_detach_owner(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t system = kalvo::arg_u32(rdram, ctx, 0), owner = kalvo::arg_u32(rdram, ctx, 1);
    if (owner == 0) return;
    for (uint32_t t = read_u32(rdram, system + sys::active + list::head); t != 0; t = read_u32(rdram, t + list::next))
        if (read_u32(rdram, t + tr::owner) == owner) call(rdram, ctx, fx_detach, {t});
}

// fx_update_all 0x00262380  a0=system
// A trail that is done is detached and goes back to the pool.
void fx_update_all(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t system = kalvo::arg_u32(rdram, ctx, 0);
    for (uint32_t t = read_u32(rdram, system + sys::active + list::head); t != 0;) {
        uint32_t next = read_u32(rdram, t + list::next);
        if (call_v0(rdram, ctx, fx_update_one, {system, t}) == 0) {
            call(rdram, ctx, fx_detach, {t});
            call(rdram, ctx, fx_release, {system + sys::trail_pool, t});
        }
        t = next;
    }
}

// fx_resolve_texture 0x00262458  a0=system a1=trail
void fx_resolve_texture(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t trail = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t texture = read_u32(rdram, trail + tr::texture_index);
    if (texture != 0xFFFFFFFFu) call(rdram, ctx, tex_level_entry, {trail + tr::texture_id, texture});
}

// fx_detach 0x00262488  a0=trail
// The owner's attached-trail count goes down with it. A keyed trail's owner is
// the launcher, which counts no trails: its byte at the object count's offset is
// something else, so a keyed trail lowers nothing. The life is raised to the fade
// time, so a detached trail fades out as a whole.
void fx_detach(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t trail = kalvo::arg_u32(rdram, ctx, 0);
    uint32_t owner = read_u32(rdram, trail + tr::owner);
    uint32_t flags = read_u32(rdram, trail + tr::flags);
    if (owner != 0 && (flags & keyed) == 0) {
        if (flags & actor_trail) lower_byte(rdram, owner + actor_trail_count);
        if (flags & object_trail) lower_byte(rdram, owner + object_trail_count);
    }
    write_u32(rdram, trail + tr::owner, 0);
    float fade = f(rdram, desc_of(rdram, trail) + ds::fade_time);
    if (fade > f(rdram, trail + tr::life)) write_f32(rdram, trail + tr::life, fade);
}

// fx_emit_from_object_one 0x002627A4  a0=system a1=trail a2=object a3=its fixed-point matrix of this frame
void fx_emit_from_object_one(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t system = kalvo::arg_u32(rdram, ctx, 0), trail = kalvo::arg_u32(rdram, ctx, 1);
    emit_at_object(rdram, ctx, system, trail, kalvo::arg_u32(rdram, ctx, 2), kalvo::arg_u32(rdram, ctx, 3),
                   k_one_trail_scale);
}

// fx_find_keyed 0x00262850  a0=system a1=owner word a2=second key -> v0=the first
// active trail with both, or 0
void fx_find_keyed(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t system = kalvo::arg_u32(rdram, ctx, 0), owner = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t key = kalvo::arg_u32(rdram, ctx, 2);
    uint32_t t = read_u32(rdram, system + sys::active + list::head);
    while (t != 0 && (read_u32(rdram, t + tr::owner) != owner || read_u32(rdram, t + tr::key) != key))
        t = read_u32(rdram, t + list::next);
    kalvo::set_result_u32(ctx, t);
}

// fx_list_clear 0x002628E8  a0=list header
void fx_list_clear(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t l = kalvo::arg_u32(rdram, ctx, 0);
    for (uint32_t w = 0; w < 3; ++w) write_u32(rdram, l + 4 * w, 0);
}

// fx_list_prepend 0x002628F8  a0=list header a1=node
void fx_list_prepend(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t l = kalvo::arg_u32(rdram, ctx, 0), node = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t head = read_u32(rdram, l + list::head);
    write_u32(rdram, node + list::prev, 0);
    write_u32(rdram, node + list::next, head);
    if (head != 0) write_u32(rdram, head + list::prev, node);
    else write_u32(rdram, l + list::tail, node);
    write_u32(rdram, l + list::head, node);
    write_u32(rdram, l + list::count, read_u32(rdram, l + list::count) + 1);
}

// fx_list_append 0x00262940  a0=list header a1=node
void fx_list_append(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t l = kalvo::arg_u32(rdram, ctx, 0), node = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t tail = read_u32(rdram, l + list::tail);
    write_u32(rdram, node + list::prev, tail);
    write_u32(rdram, node + list::next, 0);
    if (tail != 0) write_u32(rdram, tail + list::next, node);
    else write_u32(rdram, l + list::head, node);
    write_u32(rdram, l + list::tail, node);
    write_u32(rdram, l + list::count, read_u32(rdram, l + list::count) + 1);
}

// fx_list_remove 0x00262988  a0=list header a1=node
void fx_list_remove(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t l = kalvo::arg_u32(rdram, ctx, 0), node = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t prev = read_u32(rdram, node + list::prev), next = read_u32(rdram, node + list::next);
    if (prev != 0) write_u32(rdram, prev + list::next, next);
    else write_u32(rdram, l + list::head, next);
    if (next != 0) write_u32(rdram, next + list::prev, prev);
    else write_u32(rdram, l + list::tail, prev);
    write_u32(rdram, l + list::count, read_u32(rdram, l + list::count) - 1);
}

// fx_pool_init 0x002629E8  a0=pool header a1=first record a2=record size a3=record count
void fx_pool_init(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t pool = kalvo::arg_u32(rdram, ctx, 0), first = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t size = kalvo::arg_u32(rdram, ctx, 2), count = kalvo::arg_u32(rdram, ctx, 3);
    call(rdram, ctx, fx_list_clear, {pool});
    call(rdram, ctx, fx_list_clear, {pool + 12});
    for (uint32_t i = 0; i < count; ++i) call(rdram, ctx, fx_list_append, {pool, first + size * i});
}

// fx_pool_take 0x00262A74  a0=pool header -> v0=the free list's head, now the
// active list's tail, or 0
void fx_pool_take(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t pool = kalvo::arg_u32(rdram, ctx, 0);
    uint32_t record = read_u32(rdram, pool + list::head);
    if (record != 0) {
        call(rdram, ctx, fx_list_remove, {pool, record});
        call(rdram, ctx, fx_list_append, {pool + 12, record});
    }
    kalvo::set_result_u32(ctx, record);
}

// fx_release 0x00262B2C  a0=pool header a1=record
void fx_release(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t pool = kalvo::arg_u32(rdram, ctx, 0), record = kalvo::arg_u32(rdram, ctx, 1);
    call(rdram, ctx, fx_list_remove, {pool + 12, record});
    call(rdram, ctx, fx_list_append, {pool, record});
}

}  // namespace game
