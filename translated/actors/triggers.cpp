// The level's triggers as events reach them: an actor's or a surface's run of
// triggers is walked, each one armed by a matching event, counted into its
// group and fired when its condition holds; firing marks it, records it in the
// level's bit table and runs its action now or, in play and when delayed,
// through the world's deferred pool. The action is an optional screen effect
// with a streamed sound, an optional level-sequence request and the handler of
// the trigger's kind and sub-action from the game's action table.
#include <cstdio>

#include "actors/actors.h"
#include "audio/audio.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::call;
using kernel::call_stacked;
namespace trig = world::trig;
namespace wr = world::wr;

constexpr uint32_t k_action_table = 0x800AC99C;  // per kind: its handler rows, 0 none
constexpr uint32_t k_effect_table = 0x800C0CC0;  // 8-byte rows {descriptor, stream id}
constexpr uint32_t k_effect_time = 0x800A7CD0;
constexpr uint32_t k_camera_manager = 0x800CBF48;
constexpr uint32_t k_default_view = 0x800CBF88;
constexpr uint32_t k_frame_count = 0x800AB690;  // mode_frame_counter

constexpr uint32_t k_actor_events = 0x7FC1FF;
constexpr uint32_t k_surface_events = 0x7FF;
constexpr uint32_t k_qualifiers = 0x1800;
constexpr uint32_t k_cue_first = 2, k_cue_last = 999, k_disable_value = 197;

// Edited level data can make a trigger's action raise the event that fires it
// again; the game's own data never nests anywhere near this deep.
constexpr int k_max_nesting = 32;
int g_nesting = 0;

uint8_t flags_of(uint8_t* rdram, uint32_t t) { return read_u8(rdram, t + trig::flags); }
void set_flag(uint8_t* rdram, uint32_t t, uint8_t bit) { write_u8(rdram, t + trig::flags, flags_of(rdram, t) | bit); }
bool is_live(uint8_t* rdram) { return read_s32(rdram, world::record + wr::defer_enabled) != 0; }
bool on_current_level(uint8_t* rdram, uint32_t t) {
    return read_u16(rdram, t + trig::level) == static_cast<uint32_t>(read_s32(rdram, world::record + wr::current_level));
}

// The run of triggers `find` gives for `key`, walked with these masks.
void walk_found(uint8_t* rdram, kalvo_context* ctx, kalvo_func find, uint32_t key, uint32_t events,
                uint32_t qualifiers, uint32_t qualifier_mask, uint32_t instigator) {
    constexpr uint32_t frame = 0x20;
    uint32_t sp = kalvo::open_frame(ctx, frame), first = sp + 0x18, count = sp + 0x1C;
    write_u32(rdram, first, 0);
    write_u32(rdram, count, 0);
    call(find, rdram, ctx, {world::record, key, first, count});
    int32_t n = read_s32(rdram, count);
    if (n > 0)
        call_stacked(trig_run_list, rdram, ctx,
                     {read_u32(rdram, first), static_cast<uint32_t>(n), 0, events, qualifiers, qualifier_mask,
                      instigator});
    kalvo::close_frame(ctx, frame);
}
}  // namespace

// trig_execute 0x0021B4F8  a0=trigger
// In play: the effect row's screen effect and streamed sound, then the value's
// level-sequence request (197 first takes the class-1 and class-12 actors out of
// play; a voice cue that plays instead leaves the trigger ready again). Always:
// the handler of the kind's row for the sub-action, with the target actor on its
// own level, with the trigger alone on another. A target index past the world's
// actors calls no own-level handler.
void trig_execute(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t t = U32(ctx->r4);
    uint32_t rows = read_u32(rdram, k_action_table + 4 * read_u8(rdram, t + trig::kind));
    if (rows == 0) return;
    if (g_nesting >= k_max_nesting) {
        std::fprintf(stderr, "[game] trigger actions nested %d deep: the trigger at 0x%08X is cut\n", k_max_nesting, t);
        return;
    }
    ++g_nesting;
    if (is_live(rdram)) {
        uint32_t e = read_u8(rdram, t + trig::effect);
        if (e != 0) {
            uint32_t row = k_effect_table + 8 * e;
            call_stacked(hud_msg_post_keyed, rdram, ctx,
                         {k_camera_manager, k_default_view, read_u32(rdram, row), read_u32(rdram, k_frame_count),
                          read_u32(rdram, k_effect_time)});
            uint32_t stream = read_u32(rdram, row + 4);
            if (stream != 0) call(snd_play_stream, rdram, ctx, {stream, 0});
        }
        uint32_t v = read_u16(rdram, t + trig::value);
        if (v >= k_cue_first && v <= k_cue_last) {
            if (v == k_disable_value) call(actor_disable_class_1_12, rdram, ctx, {});
            if (call(cue_voice_trigger_144, rdram, ctx, {v, 0}) != 0)
                write_u8(rdram, t + trig::flags, flags_of(rdram, t) & ~trig::flag_fired);
            else
                call(levelflow_queue_by_kind, rdram, ctx, {v});
        }
    }
    uint32_t row = rows + 8 * read_u8(rdram, t + trig::sub);
    if (on_current_level(rdram, t)) {
        uint32_t h = read_u32(rdram, row);
        uint32_t index = read_u16(rdram, t + trig::actor);
        int32_t actors = read_s32(rdram, world::record + wr::actor_count);
        if (h != 0 && actors > 0 && index < static_cast<uint32_t>(actors)) {
            uint32_t target = read_u32(rdram, world::record + wr::actors) + actor::size * index;
            call(kalvo::get_function(h), rdram, ctx, {target, target + actor::behaviour, t});
        }
    } else {
        uint32_t h = read_u32(rdram, row + 4);
        if (h != 0) call(kalvo::get_function(h), rdram, ctx, {t});
    }
    --g_nesting;
}

// trig_fire_for_actor 0x0021B680  a0=actor a1=event mask a2=instigating actor or 0
void trig_fire_for_actor(uint8_t* rdram, kalvo_context* ctx) {
    walk_found(rdram, ctx, trig_find_for_actor, U32(ctx->r4), U32(ctx->r5) & k_actor_events, 0, 0, U32(ctx->r6));
}

// trig_fire_by_id 0x0021B6F4  a0=address of a 16-bit surface key a1=event mask
// a2=instigating actor or 0; the event's bits 0x800 and 0x1000 are its qualifiers
void trig_fire_by_id(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t mask = U32(ctx->r5);
    walk_found(rdram, ctx, trig_find_by_key, U32(ctx->r4), mask & k_surface_events, mask & k_qualifiers, k_qualifiers,
               U32(ctx->r6));
}

// trig_fire 0x0021B768  a0=trigger; fires it whatever its flags
void trig_fire(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t t = U32(ctx->r4);
    set_flag(rdram, t, trig::flag_fired);
    call(world_bit_set_by_slot, rdram, ctx, {world::record, t, 1});
    if (is_live(rdram) && (flags_of(rdram, t) & trig::flag_delayed) != 0)
        call(trig_defer, rdram, ctx, {world::record, t});
    else
        call(trig_execute, rdram, ctx, {t});
}

// trig_fire_positioned 0x0021B7E8  a0=trigger
// The arm action: a kind-1 trigger runs its sub-action 2 on a copy, without
// effect or value; the copy's flags never reach the trigger.
void trig_fire_positioned(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t t = U32(ctx->r4);
    set_flag(rdram, t, trig::flag_arm_done);
    if (read_u8(rdram, t + trig::kind) != 1) return;
    constexpr uint32_t frame = 0x30;
    uint32_t sp = kalvo::open_frame(ctx, frame), copy = sp + 0x18;
    for (uint32_t i = 0; i < world::trigger_size; i += 4) write_u32(rdram, copy + i, read_u32(rdram, t + i));
    write_u8(rdram, copy + trig::sub, 2);
    kalvo::write_u16(rdram, copy + trig::value, 0);
    write_u8(rdram, copy + trig::effect, 0);
    call(trig_execute, rdram, ctx, {copy});
    kalvo::close_frame(ctx, frame);
}

// trig_run_list 0x0021BC50  a0=first trigger a1=count a2=any-mask a3=event mask
// sp+0x10=qualifier bits sp+0x14=qualifier mask sp+0x18=instigating actor
// Each record is read afresh at every step, so what an earlier action changed
// is seen by the rest of the walk.
void trig_run_list(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t first = U32(ctx->r4), any = U32(ctx->r6), events = U32(ctx->r7);
    int32_t count = static_cast<int32_t>(U32(ctx->r5));
    uint32_t qualifiers = kalvo::arg_u32(rdram, ctx, 4), qualifier_mask = kalvo::arg_u32(rdram, ctx, 5);
    uint32_t instigator = kalvo::arg_u32(rdram, ctx, 6);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t t = first + world::trigger_size * static_cast<uint32_t>(i);
        uint32_t group = read_u8(rdram, t + trig::group);
        if ((flags_of(rdram, t) & trig::flag_arm_done) == 0 && events != 0 &&
            (events & read_u32(rdram, t + trig::condition)) != 0) {
            set_flag(rdram, t, trig::flag_armed);
            if (group == 0)
                call(trig_fire_positioned, rdram, ctx, {t});
            else if (call(trig_group_all_armed, rdram, ctx, {world::record, group}) != 0)
                call(trig_fire_group_positioned, rdram, ctx, {world::record, group});
        }

        uint32_t condition = read_u32(rdram, t + trig::condition);
        bool fire = true;
        if (any != 0 && (any & condition) == 0) fire = false;
        if (events != 0 && (events & condition) == 0) fire = false;
        uint32_t q = qualifier_mask & condition;
        if (q != 0 && (q & qualifiers) == 0) fire = false;
        if ((flags_of(rdram, t) & (trig::flag_fired | trig::flag_repeatable)) == trig::flag_fired) fire = false;
        if (call(trig_may_fire, rdram, ctx, {t, instigator}) == 0) fire = false;
        if (!fire) continue;

        group = read_u8(rdram, t + trig::group);
        if (group == 0) {
            call(trig_fire, rdram, ctx, {t});
        } else if ((flags_of(rdram, t) & trig::flag_counted) == 0) {
            set_flag(rdram, t, trig::flag_counted);
            call(world_counter_dec, rdram, ctx, {world::record, group});
            if (call(world_counter_is_zero, rdram, ctx, {world::record, group}) != 0)
                call(trig_fire_group, rdram, ctx, {world::record, group});
        }
    }
}

// trig_may_fire 0x0021BE30  a0=trigger a1=instigating actor -> v0=1
// Kind 10, sub-action 1 on its own level asks the target actor, which allows it.
void trig_may_fire(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t t = U32(ctx->r4), instigator = U32(ctx->r5);
    uint32_t result = 1;
    if (on_current_level(rdram, t) && instigator != 0 && read_u8(rdram, t + trig::kind) == 10 &&
        read_u8(rdram, t + trig::sub) == 1) {
        uint32_t target = read_u32(rdram, world::record + wr::actors) + actor::size * read_u16(rdram, t + trig::actor);
        result = call(actor_allow_trigger, rdram, ctx, {target, target + actor::behaviour});
    }
    kalvo::set_result_u32(ctx, result);
}

}  // namespace game
