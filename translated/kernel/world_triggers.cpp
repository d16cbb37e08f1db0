// The world's side of the triggers: the two sorted trigger lists of the world
// record (by actor index and by 16-bit id), the groups fired or tested together,
// the delayed firing with its per-frame countdown, and the restoring of fired
// triggers when a level is entered again. When a trigger fires and what its
// action does is the actor code's.
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "math/data.h"
#include "sdk/sdk.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::set_result_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using namespace world;
namespace lh = kernel::list_header;

// Deferred-trigger record fields.
constexpr uint32_t deferred_next = 0x04;
constexpr uint32_t deferred_trigger = 0x08;
constexpr uint32_t deferred_delay = 0x0C;

struct TriggerList {
    uint32_t count, keys, records;
};
TriggerList trigger_list(uint8_t* rdram, uint32_t w, bool by_id) {
    int32_t n = read_s32(rdram, w + (by_id ? wr::trig_count_2 : wr::trig_count_1));
    return {n < 0 ? 0u : static_cast<uint32_t>(n), read_u32(rdram, w + (by_id ? wr::trig_keys_2 : wr::trig_keys_1)),
            read_u32(rdram, w + (by_id ? wr::trig_records_2 : wr::trig_records_1))};
}

// The run of records under `key`: first record and count, or 0 and 0.
uint32_t find_run(uint8_t* rdram, kalvo_context* ctx, uint32_t w, bool by_id, uint32_t key, uint32_t first_out,
                  uint32_t count_out) {
    TriggerList list = trigger_list(rdram, w, by_id);
    uint32_t sp = kalvo::open_frame(ctx, 0x20), first = sp + 0x18, last = sp + 0x1C;
    uint32_t found = kernel::call_stacked(util_bsearch_u32_run, rdram, ctx, {list.keys, list.count, key, first, last});
    uint32_t f = read_u32(rdram, first), l = read_u32(rdram, last);
    kalvo::close_frame(ctx, 0x20);
    uint32_t count = found != 0 ? l - f + 1 : 0;
    write_u32(rdram, first_out, found != 0 ? list.records + trigger_size * f : 0);
    write_u32(rdram, count_out, count);
    return count;
}

// Every record of list 1, then of list 2, of group g, handed to `fire`.
void fire_group(uint8_t* rdram, kalvo_context* ctx, uint32_t w, uint32_t g, kalvo_func fire) {
    for (bool by_id : {false, true}) {
        TriggerList list = trigger_list(rdram, w, by_id);
        for (uint32_t i = 0; i < list.count; ++i) {
            uint32_t t = list.records + trigger_size * i;
            if (read_u8(rdram, t + trig::group) == g) call(fire, rdram, ctx, {t});
        }
    }
}
}  // namespace

// world_setup_triggers 0x002012E0  a0=world
// Runs again every trigger whose slot bit is set in the current level, except
// the kinds whose action only makes sense once (kind 1 above sub-value 4, kind
// 10 from 5, kind 9 from 4). The level-sequence switch is off meanwhile, so the
// restored actions queue no level sequence.
void world_setup_triggers(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0);
    write_u32(rdram, sequence_switch, 0);
    for (bool by_id : {false, true}) {
        TriggerList list = trigger_list(rdram, w, by_id);
        for (uint32_t i = 0; i < list.count; ++i) {
            uint32_t t = list.records + trigger_size * i;
            uint32_t kind = read_u8(rdram, t + trig::kind), sub = read_u8(rdram, t + trig::sub);
            if ((kind == 1 && sub > 4) || (kind == 10 && sub >= 5) || (kind == 9 && sub >= 4)) continue;
            if (call(world_bit_test_by_slot, rdram, ctx, {w, t}) != 0) call(trig_execute, rdram, ctx, {t});
        }
    }
    write_u32(rdram, sequence_switch, 1);
}

// trig_find_by_key 0x0020487C  a0=world a1=address of a u16 id a2=first out a3=count out
// -> v0=count (list 2)
void trig_find_by_key(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), key = read_u16(rdram, arg(ctx, 1));
    set_result_u32(ctx, find_run(rdram, ctx, w, true, key, arg(ctx, 2), arg(ctx, 3)));
}

// trig_find_for_actor 0x00204914  a0=world a1=actor a2=first out a3=count out
// -> v0=count (list 1); an address outside the actor array finds nothing and
// leaves the first word as it was
void trig_find_for_actor(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), first_out = arg(ctx, 2), count_out = arg(ctx, 3);
    int32_t index = static_cast<int32_t>(call(world_actor_index, rdram, ctx, {w, arg(ctx, 1)}));
    if (index < 0) {
        write_u32(rdram, count_out, 0);
        return set_result_u32(ctx, 0);
    }
    set_result_u32(ctx, find_run(rdram, ctx, w, false, static_cast<uint32_t>(index), first_out, count_out));
}

// trig_find_in_list  a0=world a1=list (0: by actor, else by id) a2=key a3=first out
// sp+16=count out -> v0=count
void trig_find_in_list(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), by_id = arg(ctx, 1), key = arg(ctx, 2), first_out = arg(ctx, 3);
    uint32_t count_out = kalvo::arg_u32(rdram, ctx, 4);
    set_result_u32(ctx, find_run(rdram, ctx, w, by_id != 0, key, first_out, count_out));
}

// trig_fire_group 0x00204A10  a0=world a1=group: trig_fire for each member
void trig_fire_group(uint8_t* rdram, kalvo_context* ctx) { fire_group(rdram, ctx, arg(ctx, 0), arg(ctx, 1), trig_fire); }

// trig_group_all_armed 0x00204AC4  a0=world a1=group -> v0=0 when a member is not
// armed, else 1 (also for a group without members)
void trig_group_all_armed(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), g = arg(ctx, 1);
    for (bool by_id : {false, true}) {
        TriggerList list = trigger_list(rdram, w, by_id);
        for (uint32_t i = 0; i < list.count; ++i) {
            uint32_t t = list.records + trigger_size * i;
            if (read_u8(rdram, t + trig::group) == g && (read_u8(rdram, t + trig::flags) & trig::flag_armed) == 0)
                return set_result_u32(ctx, 0);
        }
    }
    set_result_u32(ctx, 1);
}

// trig_fire_group_positioned 0x00204B54  a0=world a1=group: trig_fire_positioned for each member
void trig_fire_group_positioned(uint8_t* rdram, kalvo_context* ctx) {
    fire_group(rdram, ctx, arg(ctx, 0), arg(ctx, 1), trig_fire_positioned);
}

// trig_defer 0x00204C08  a0=world a1=trigger
// Takes a free record to the head of the pending list; with none free the
// oldest pending trigger runs now and its record is reused where it stands, so
// no trigger is lost. With neither a free nor a pending record the trigger runs
// at once.
void trig_defer(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0), t = arg(ctx, 1);
    uint32_t pending = w + wr::deferred_pending, free = w + wr::deferred_free;
    uint32_t r = read_u32(rdram, free + lh::head);
    if (r != 0) {
        call(list_remove, rdram, ctx, {free, r});
        call(list_prepend, rdram, ctx, {pending, r});
    } else {
        r = read_u32(rdram, pending + lh::tail);
        if (r == 0) return (void)call(trig_execute, rdram, ctx, {t});
        call(trig_execute, rdram, ctx, {read_u32(rdram, r + deferred_trigger)});
    }
    write_u32(rdram, r + deferred_trigger, t);
    call(f16_to_float, rdram, ctx, {read_u16(rdram, t + trig::delay)});
    float delay = ctx->f0.fl;
    if ((read_u8(rdram, t + trig::flags) & trig::flag_delayed) != 0) delay = delay * read_f32(rdram, defer_multiplier);
    write_f32(rdram, r + deferred_delay, delay);
}

// trig_run_deferred 0x00204CAC  a0=world
// Counts the delayed triggers down by the frame's length; each one due runs and
// its record goes back to the head of the free list.
void trig_run_deferred(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t w = arg(ctx, 0);
    uint32_t pending = w + wr::deferred_pending, free = w + wr::deferred_free;
    // At most as many records as the list held when the pass began: a trigger
    // deferred by an action joins at the head, behind the walk.
    uint32_t left = read_u32(rdram, pending + lh::count);
    for (uint32_t r = read_u32(rdram, pending + lh::head); r != 0 && left != 0; --left) {
        uint32_t next = read_u32(rdram, r + deferred_next), t = read_u32(rdram, r + deferred_trigger);
        if ((read_u8(rdram, t + trig::flags) & trig::flag_delayed) != 0) {
            float delay = read_f32(rdram, r + deferred_delay) - read_f32(rdram, math_data::frame_time_factor);
            write_f32(rdram, r + deferred_delay, delay);
            if (delay <= 0.0f) {
                call(trig_execute, rdram, ctx, {t});
                call(list_remove, rdram, ctx, {pending, r});
                call(list_prepend, rdram, ctx, {free, r});
            }
        }
        r = next;
    }
}

}  // namespace game
