// Time-ordered event queues: items from an array the owner allocates, kept on a
// free list and an allocated list whose deltas each count from the item before.
// The routines that change a queue's lists bracket the change with the console's
// interrupt mask, which does nothing here.
#include "audio/library/library.h"
#include "audio/library/records.h"
#include "kernel/calls.h"
#include "os/entry_points.h"

namespace game {

namespace {
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
namespace ln = audlib::link;
namespace it = audlib::event_item;
namespace eq = audlib::event_queue;

uint32_t mask_interrupts(uint8_t* rdram, kalvo_context* ctx) {
    return call(vornic::osSetIntMask_kalvo, rdram, ctx, {1});
}
void restore_interrupts(uint8_t* rdram, kalvo_context* ctx, uint32_t mask) {
    call(vornic::osSetIntMask_kalvo, rdram, ctx, {mask});
}

void link_after(uint8_t* rdram, kalvo_context* ctx, uint32_t node, uint32_t after) {
    call(alLink, rdram, ctx, {node, after});
}
void unlink(uint8_t* rdram, kalvo_context* ctx, uint32_t node) { call(alUnlink, rdram, ctx, {node}); }

// The 16 bytes of an event, word by word (events sit on word boundaries).
void copy_event(uint8_t* rdram, uint32_t from, uint32_t to) {
    for (uint32_t i = 0; i < audlib::event::size; i += 4) write_u32(rdram, to + i, read_u32(rdram, from + i));
}
}  // namespace

// evtq_init 0x00293268  a0=queue a1=item array a2=item count (s32)
// Every item goes right after the free head in array order, so the free list
// starts with the last item.
void evtq_init(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t queue = arg(ctx, 0), items = arg(ctx, 1);
    int32_t count = static_cast<int32_t>(arg(ctx, 2));
    write_u32(rdram, queue + eq::free_list + ln::next, 0);
    write_u32(rdram, queue + eq::free_list + ln::prev, 0);
    write_u32(rdram, queue + eq::alloc_list + ln::next, 0);
    write_u32(rdram, queue + eq::alloc_list + ln::prev, 0);
    write_u32(rdram, queue + eq::count, 0);
    for (int32_t i = 0; i < count; ++i) link_after(rdram, ctx, items + it::size * static_cast<uint32_t>(i), queue + eq::free_list);
}

// evtq_next_event 0x002932E4  a0=queue a1=event to fill -> v0=delta of the event taken
// An empty queue hands out kind -1 with delta 0. The item goes back to the front
// of the free list.
void evtq_next_event(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t queue = arg(ctx, 0), event = arg(ctx, 1);
    uint32_t mask = mask_interrupts(rdram, ctx);
    uint32_t item = read_u32(rdram, queue + eq::alloc_list + ln::next);
    int32_t delta = 0;
    if (item == 0) {
        kalvo::write_u16(rdram, event + audlib::event::kind, static_cast<uint16_t>(audlib::event::none));
    } else {
        unlink(rdram, ctx, item);
        copy_event(rdram, item + it::event, event);
        link_after(rdram, ctx, item, queue + eq::free_list);
        delta = read_s32(rdram, item + it::delta);
    }
    restore_interrupts(rdram, ctx, mask);
    kalvo::set_result_s32(ctx, delta);
}

// evtq_post 0x0029337C  a0=queue a1=event (copied) a2=delay in microseconds (s32)
// Without a free item the event is dropped. The item goes before the first one
// whose delta exceeds the remaining delay, so after those due at the same time;
// the delay 0x7FFFFFFF appends it with delta 0.
void evtq_post(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t queue = arg(ctx, 0), event = arg(ctx, 1);
    int32_t delay = static_cast<int32_t>(arg(ctx, 2));
    uint32_t mask = mask_interrupts(rdram, ctx);
    uint32_t item = read_u32(rdram, queue + eq::free_list + ln::next);
    if (item != 0) {
        unlink(rdram, ctx, item);
        copy_event(rdram, event, item + it::event);
        const bool at_end = delay == eq::at_end;
        uint32_t node = queue + eq::alloc_list;
        for (;;) {
            uint32_t next = read_u32(rdram, node + ln::next);
            if (next == 0) {
                write_u32(rdram, item + it::delta, at_end ? 0 : static_cast<uint32_t>(delay));
                link_after(rdram, ctx, item, node);
                break;
            }
            int32_t next_delta = read_s32(rdram, next + it::delta);
            if (next_delta > delay) {
                write_u32(rdram, item + it::delta, static_cast<uint32_t>(delay));
                write_u32(rdram, next + it::delta, static_cast<uint32_t>(next_delta) - static_cast<uint32_t>(delay));
                link_after(rdram, ctx, item, node);
                break;
            }
            delay = static_cast<int32_t>(static_cast<uint32_t>(delay) - static_cast<uint32_t>(next_delta));
            node = next;
        }
    }
    restore_interrupts(rdram, ctx, mask);
}

// evtq_flush 0x00293488  a0=queue: every queued item back to the free list.
void evtq_flush(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t queue = arg(ctx, 0);
    uint32_t mask = mask_interrupts(rdram, ctx);
    for (uint32_t item; (item = read_u32(rdram, queue + eq::alloc_list + ln::next)) != 0;) {
        unlink(rdram, ctx, item);
        link_after(rdram, ctx, item, queue + eq::free_list);
    }
    restore_interrupts(rdram, ctx, mask);
}

// evtq_flush_kind 0x00293500  a0=queue a1=kind (s16)
// Drops the items of one kind; the item after a dropped one takes over its delta,
// so every later event keeps its time.
void evtq_flush_kind(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t queue = arg(ctx, 0);
    int16_t kind = static_cast<int16_t>(arg(ctx, 1));
    uint32_t mask = mask_interrupts(rdram, ctx);
    uint32_t item = read_u32(rdram, queue + eq::alloc_list + ln::next);
    while (item != 0) {
        uint32_t next = read_u32(rdram, item + ln::next);
        if (kalvo::read_s16(rdram, item + it::event + audlib::event::kind) == kind) {
            if (next != 0)
                write_u32(rdram, next + it::delta, read_u32(rdram, next + it::delta) + read_u32(rdram, item + it::delta));
            unlink(rdram, ctx, item);
            link_after(rdram, ctx, item, queue + eq::free_list);
        }
        item = next;
    }
    restore_interrupts(rdram, ctx, mask);
}

}  // namespace game
