// The pool of 32 pooled actors (what spawners make, actors of effects and level
// events): allocated at world set-up, rebuilt free at each level load, taken
// with or without set-up as an actor, returned, and walked once a frame to
// register the live ones and time out spawned ones left unseen. Every record is
// on exactly one of the pool's two lists.
#include "actors/actors.h"
#include "actors/ai.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::arg_u32;
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kernel::call;
using kernel::call_stacked;
namespace ac = actor;
namespace bh = behaviour;
namespace ap = actor_pool;
namespace wr = world::wr;

constexpr uint32_t k_array_bytes = ap::records * ap::record_size;  // 0x6F00
constexpr uint32_t k_world_pool = world::record + wr::actor_pool;
// Game data: the allocation's tag, the word handed to every set-up, the timer's
// not-running value and the time-out of an unseen spawned actor.
constexpr uint32_t k_alloc_tag = 0x800A93B8, k_spawn_word = 0x800B1F98;
constexpr uint32_t k_timer_idle = 0x800A93C4, k_timer_start = 0x800A93C8;
constexpr uint32_t k_frame_time = 0x800AB698;
// The area in which pooled actors are live this frame {min x, min z, max x, max z}.
constexpr uint32_t k_live_area = 0x800E6EB0;
constexpr uint32_t k_live_class = 0x800, k_live_class_in_window = 0x1000;
constexpr uint32_t k_heap_flags = 3;
constexpr uint32_t k_spawn_flags = ac::pooled;

uint32_t free_list(uint32_t pool) { return pool + ap::free_list; }
uint32_t active_list(uint32_t pool) { return pool + ap::active_list; }

// Takes the first free record onto the front of the active list and counts it
// against its source; 0 when none is free.
uint32_t take(uint8_t* rdram, kalvo_context* ctx, uint32_t pool, uint32_t source) {
    const uint32_t n = read_u32(rdram, free_list(pool) + kernel::list_header::head);
    if (n == 0) return 0;
    call(list_remove, rdram, ctx, {free_list(pool), n});
    call(list_prepend, rdram, ctx, {active_list(pool), n});
    write_u32(rdram, n + ap::source, source);
    if (source != 0) write_u32(rdram, source, read_u32(rdram, source) + 1);
    return n;
}

// Sets a taken record up as an actor: the spawn record's slots are the call's
// stack words, with no path and the pooled flag.
void init_taken(uint8_t* rdram, kalvo_context* ctx, uint32_t n, uint32_t index, uint32_t type, uint32_t cls,
                uint32_t tri, uint32_t yaw, const uint32_t* position, const uint32_t* scale, const uint32_t* velocity) {
    call_stacked(actor_init_spawned, rdram, ctx,
                 {n, index, type, read_u32(rdram, k_spawn_word), cls, 0xFFFFFFFF, tri, yaw, position[0], position[1],
                  position[2], k_spawn_flags, scale[0], scale[1], scale[2], velocity[0], velocity[1], velocity[2], 0});
}

// True when the record is on the pool's active list (walked no further than the
// pool's 32 records).
bool is_active(uint8_t* rdram, uint32_t pool, uint32_t n) {
    uint32_t r = read_u32(rdram, active_list(pool) + kernel::list_header::head);
    for (uint32_t i = 0; r != 0 && i < ap::records; ++i, r = read_u32(rdram, r + ap::next))
        if (r == n) return true;
    return false;
}

// The walks over the active records read each record's next link before they
// handle it, so a record returned meanwhile does not end the walk; they visit
// no more than the pool's 32 records.

// Takes an actor out of play: removed, health 0, out of the moves, and a pooled
// one back to the world's pool.
void retire(uint8_t* rdram, uint32_t a) {
    const uint32_t b = a + ac::behaviour;
    write_u16(rdram, b + bh::health, 0);
    write_u32(rdram, b + bh::flags, read_u32(rdram, b + bh::flags) | bh::removed);
}
void leave_play(uint8_t* rdram, kalvo_context* ctx, uint32_t a) {
    write_u32(rdram, a + ac::flags, read_u32(rdram, a + ac::flags) & ~(ac::active | ac::state_changed));
    if ((read_u32(rdram, a + ac::flags) & ac::pooled) != 0) call(actor_return_to_pool, rdram, ctx, {a});
}

// One active record of the frame's pass: a live one (inside the live area, its
// class flagged for it) is registered with the world; a spawned one outside it
// counts down its time-out and leaves play when it runs out; any other stops
// being posed.
void update_pooled(uint8_t* rdram, kalvo_context* ctx, uint32_t w, uint32_t a) {
    const uint32_t b = a + ac::behaviour;
    const float min_x = read_f32(rdram, k_live_area), min_z = read_f32(rdram, k_live_area + 4);
    const float max_x = read_f32(rdram, k_live_area + 8), max_z = read_f32(rdram, k_live_area + 12);
    const bool inside = read_f32(rdram, a + ac::world_box) < max_x && read_f32(rdram, a + ac::world_box + 12) > min_x &&
                        read_f32(rdram, a + ac::world_box + 8) < max_z && read_f32(rdram, a + ac::world_box + 20) > min_z;
    const uint32_t mask = call(levelflow_in_window, rdram, ctx, {}) != 0 ? k_live_class_in_window : k_live_class;
    const uint32_t cls = read_u32(rdram, a + ac::class_record);
    if (inside && cls != 0 && (read_u32(rdram, cls + class_rec::flags) & mask) != 0) {
        call(world_register_actor, rdram, ctx, {w, a});
        const uint32_t source = read_u32(rdram, a + ap::source);
        if (source != 0 && read_s16(rdram, b + bh::health) == 0) {
            write_u32(rdram, source, read_u32(rdram, source) - 1);
            write_u32(rdram, a + ap::source, 0);
        }
        return;
    }
    if (read_u32(rdram, b + bh::spawner) == 0) {
        write_u32(rdram, a + ac::flags, read_u32(rdram, a + ac::flags) & ~ac::posed);
        return;
    }
    const float t = read_f32(rdram, b + ap::timer);
    if (t == read_f32(rdram, k_timer_idle)) {
        write_f32(rdram, b + ap::timer, read_f32(rdram, k_timer_start));
        return;
    }
    const float left = t - read_f32(rdram, k_frame_time);
    if (left > 0.0f) {
        write_f32(rdram, b + ap::timer, left);
        return;
    }
    write_f32(rdram, b + ap::timer, 0.0f);
    retire(rdram, a);
    call(actor_release_from_spawner, rdram, ctx, {a, b});
    leave_play(rdram, ctx, a);
}
}  // namespace

// actor_disable_class_1_12 0x00259EB0  (no arguments)
// The world's class-1 and class-12 actors but for types 2004, 1023, 2005 and
// 1205 leave play, then every spawned pooled actor.
void actor_disable_class_1_12(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t w = world::record;
    const int32_t first = read_s32(rdram, w + wr::actor_first), count = read_s32(rdram, w + wr::actor_count);
    for (int32_t i = first < 0 ? 0 : first; i < count; ++i) {
        const uint32_t a = read_u32(rdram, w + wr::actors) + ac::size * static_cast<uint32_t>(i), b = a + ac::behaviour;
        const int32_t cls = ai::class_id(rdram, a);
        const uint16_t type = read_u16(rdram, a + ac::type_code);
        if ((cls != 1 && cls != 12) || type == 2004 || type == 1023 || type == 2005 || type == 1205) continue;
        write_u32(rdram, b + bh::flags, read_u32(rdram, b + bh::flags) | bh::removed);
        write_u32(rdram, a + ac::flags, read_u32(rdram, a + ac::flags) & ~(ac::collision_move | ac::active));
        ai::free_route(rdram, ctx, b);
        leave_play(rdram, ctx, a);
    }
    uint32_t a = read_u32(rdram, active_list(k_world_pool) + kernel::list_header::head);
    for (uint32_t i = 0; a != 0 && i < ap::records; ++i) {
        const uint32_t next = read_u32(rdram, a + ap::next);
        if (read_u32(rdram, a + ac::behaviour + bh::spawner) != 0) {
            write_f32(rdram, a + ac::behaviour + ap::timer, 0.0f);
            retire(rdram, a);
            leave_play(rdram, ctx, a);
        }
        a = next;
    }
}

// actor_pool_update 0x0025A078  a0=pool a1=world: each active record, first to last.
void actor_pool_update(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t pool = U32(ctx->r4), w = U32(ctx->r5);
    uint32_t a = read_u32(rdram, active_list(pool) + kernel::list_header::head);
    for (uint32_t i = 0; a != 0 && i < ap::records; ++i) {
        const uint32_t next = read_u32(rdram, a + ap::next);
        update_pooled(rdram, ctx, w, a);
        a = next;
    }
}

// actor_return_to_pool 0x0025A26C  a0=a pooled actor of the world's pool
void actor_return_to_pool(uint8_t* rdram, kalvo_context* ctx) {
    call(actor_pool_return, rdram, ctx, {k_world_pool, U32(ctx->r4)});
}

// actor_pool_alloc_array 0x0025A2D8  a0=pool
// A failed allocation leaves the pool without an array (and, once its lists are
// built, without records).
void actor_pool_alloc_array(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t pool = U32(ctx->r4);
    const uint32_t handle = call(heap_alloc_tagged, rdram, ctx, {0, k_array_bytes, k_heap_flags, k_alloc_tag});
    write_u32(rdram, pool + ap::heap_handle, handle);
    const uint32_t array = handle == 0 ? 0 : read_u32(rdram, handle);
    write_u32(rdram, pool + ap::array, array);
    if (array != 0) call(util_fill_bytes, rdram, ctx, {array, 0, k_array_bytes});
}

// actor_pool_init_records 0x0025A328  a0=pool: both lists anew, every record free
// in index order.
void actor_pool_init_records(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t pool = U32(ctx->r4);
    call(list_init, rdram, ctx, {free_list(pool), ap::previous, ap::next});
    call(list_init, rdram, ctx, {active_list(pool), ap::previous, ap::next});
    const uint32_t array = read_u32(rdram, pool + ap::array);
    if (array == 0) return;
    for (uint32_t i = 0; i < ap::records; ++i) call(list_append, rdram, ctx, {free_list(pool), array + ap::record_size * i});
}

// actor_spawn_from_pool 0x0025A3A0  a0=pool a1=index in the world's id list (-1: look
// a2 up) a2=type id a3=class record sp+0x10=floor triangle sp+0x14..0x1C=position
// sp+0x20=yaw sp+0x24..0x2C=velocity sp+0x30..0x38=scale sp+0x3C=source or 0
// -> v0=the actor, or 0 when the type is not in the level or no record is free
void actor_spawn_from_pool(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t pool = U32(ctx->r4), type = U32(ctx->r6), cls = U32(ctx->r7);
    uint32_t index = U32(ctx->r5), stack[12];
    for (unsigned i = 0; i < 12; ++i) stack[i] = arg_u32(rdram, ctx, 4 + i);
    if (index == 0xFFFFFFFF) index = call(world_find_id, rdram, ctx, {world::record, type});
    if (index == 0xFFFFFFFF) return kalvo::set_result_u32(ctx, 0);
    const uint32_t n = take(rdram, ctx, pool, stack[11]);
    if (n != 0) init_taken(rdram, ctx, n, index, type, cls, stack[0], stack[4], &stack[1], &stack[8], &stack[5]);
    kalvo::set_result_u32(ctx, n);
}

// actor_pool_spawn_copy 0x0025A4E8  a0=pool a1=actor to copy -> v0=the new actor or 0
// The copy's index is the actor's byte +0; 0xFF looks the type up, as an index
// of -1 does for a spawn (a type the level lacks takes nothing).
void actor_pool_spawn_copy(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t pool = U32(ctx->r4), a = U32(ctx->r5);
    const uint32_t type = read_u16(rdram, a + ac::type_code);
    uint32_t index = read_u8(rdram, a + ac::type);
    if (index == 0xFF) index = call(world_find_id, rdram, ctx, {world::record, type});
    if (index == 0xFFFFFFFF) return kalvo::set_result_u32(ctx, 0);
    uint32_t position[3], scale[3], velocity[3];
    for (uint32_t i = 0; i < 3; ++i) {
        position[i] = read_u32(rdram, a + ac::position + 4 * i);
        scale[i] = read_u32(rdram, a + ac::scale + 4 * i);
        velocity[i] = read_u32(rdram, a + ac::velocity + 4 * i);
    }
    const uint32_t n = take(rdram, ctx, pool, 0);
    if (n != 0)
        init_taken(rdram, ctx, n, index, type, read_u32(rdram, a + ac::class_record), read_u32(rdram, a + ac::floor_tri),
                   read_u32(rdram, a + ac::heading), position, scale, velocity);
    kalvo::set_result_u32(ctx, n);
}

// actor_pool_take 0x0025A670  a0=pool a1=source or 0 -> v0=the record, not set up, or 0
void actor_pool_take(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, take(rdram, ctx, U32(ctx->r4), U32(ctx->r5)));
}

// actor_pool_return 0x0025A6DC  a0=pool a1=pooled actor
// The record leaves its source's count (its source word stays), gives up its
// voice slot and queues at the end of the free list. A record not on the active
// list (returned already, or never taken) changes nothing: several paths may
// return one actor.
void actor_pool_return(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t pool = U32(ctx->r4), n = U32(ctx->r5);
    if (n == 0 || !is_active(rdram, pool, n)) return;
    const uint32_t source = read_u32(rdram, n + ap::source);
    if (source != 0) write_u32(rdram, source, read_u32(rdram, source) - 1);
    if (read_u32(rdram, n + ac::voice_slot) != 0) call(cue_voice_slot_release, rdram, ctx, {n});
    call(list_remove, rdram, ctx, {active_list(pool), n});
    call(list_append, rdram, ctx, {free_list(pool), n});
}

}  // namespace game
