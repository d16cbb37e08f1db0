// Frame slots, compaction and the cache's per-frame upkeep. While a frame's
// display list refers to resource blocks, and until that frame's graphics task
// has finished, those blocks must neither be freed nor moved: two frames can be
// in flight, each marks what it uses in its slot (the parity of its display-list
// buffer), and the loader thread clears a slot when the scheduler reports it done.
// Compaction moves a few unpinned, unheld blocks down every frame; a purge
// evicts everything it may and compacts fully.
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/res_access.h"
#include "os/entry_points.h"
#include "rendering/display_list.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
namespace rs = kernel::res;
namespace re = kernel::res_entry;
namespace rf = kernel::res_flag;
namespace lh = kernel::list_header;
namespace hr = kernel::heap_record;

bool is_slot(int32_t s) { return s == 0 || s == 1; }
uint32_t slot_bit(uint32_t s) { return s == 0 ? rf::slot0 : rf::slot1; }
uint32_t slot_word(uint32_t base, uint32_t s) { return base + 4 * s; }

// ---- the heap map's display list ---------------------------------------------------------------
using dl::append;

// One coordinate of a fill command in 10.2 fixed point; below 0 it is 0.
uint32_t coordinate(int32_t v, uint32_t shift, uint32_t mask) {
    return v < 0 ? 0 : (static_cast<uint32_t>(v) << shift) & mask;
}

// A filled rectangle in whole pixels, x0..x1 and y0..y1, in one colour (0xRRGGBBAA).
void fill_rect(uint8_t* rdram, uint32_t rgba, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    append(rdram, 0xFA00FFFFu, rgba);
    append(rdram, 0xF6000000u | coordinate(x1, 14, 0xFFC000) | coordinate(y1, 2, 0xFFC),
           coordinate(x0, 14, 0xFFC000) | coordinate(y0, 2, 0xFFC));
}

// The heap map's scale: console memory from 0x80000000 to the end of the heap
// over the rectangle's height.
struct MapScale {
    int32_t top;
    int64_t height;
    uint32_t span;

    int32_t y(uint32_t address) const {
        const uint64_t offset = address - 0x80000000u;
        return static_cast<int32_t>(top + static_cast<int64_t>(offset) * height / static_cast<int64_t>(span));
    }
};

constexpr uint32_t colour_frame = 0xFFFFFFFF;
constexpr uint32_t colour_below_heap = 0x505050FF;
constexpr uint32_t colour_pinned = 0x3070FFFF;
constexpr uint32_t colour_referenced = 0x30D040FF;
constexpr uint32_t colour_frame_held = 0xF0D020FF;
constexpr uint32_t colour_cached = 0xA08060FF;
constexpr uint32_t colour_old = 0xFF2020C0;
// Render modes: opaque bars, and the translucent marks of evictable entries.
constexpr uint32_t mode_bars = 21;
constexpr uint32_t mode_marks = 27;
constexpr uint32_t combine_primitive = 25;

uint32_t colour_of(uint32_t flags) {
    if ((flags & rf::pinned) != 0) return colour_pinned;
    if ((flags & rf::referenced) != 0) return colour_referenced;
    if ((flags & (rf::slot0 | rf::slot1)) != 0) return colour_frame_held;
    return colour_cached;
}

}  // namespace

// res_purge 0x002218C0
// Waits for the frames in flight (the one being built loses its protection),
// evicts everything nobody holds and compacts the whole heap.
void res_purge(uint8_t* rdram, kalvo_context* ctx) {
    kernel::heap_lock_take(rdram, ctx);
    call(res_wait_frames, rdram, ctx, {});
    while (call(res_evict_step, rdram, ctx, {0, 0, 0}) != 0) {
    }
    call(res_compact, rdram, ctx, {1});
    kernel::heap_lock_release(rdram, ctx);
}

// res_mark_frame_use 0x00221B74  a0=0 a1=entry
// Marks the entry used by the frame being built, once per frame. The slot is
// read before the lock: only the thread that builds frames changes it.
void res_mark_frame_use(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t e = arg(ctx, 1);
    const int32_t s = read_s32(rdram, rs::current_slot);
    kernel::heap_lock_take(rdram, ctx);
    if (is_slot(s) && read_u32(rdram, slot_word(rs::slot_active, s)) != 0) {
        const uint32_t bit = slot_bit(s);
        if ((kernel::entry_flags(rdram, e) & bit) == 0) {
            kernel::set_entry_flags(rdram, e, bit);
            write_u32(rdram, slot_word(rs::slot_uses, s), read_u32(rdram, slot_word(rs::slot_uses, s)) + 1);
        }
    }
    kernel::heap_lock_release(rdram, ctx);
}

// res_frame_begin  a0=0 a1=slot (the display-list buffer's parity)
void res_frame_begin(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = arg(ctx, 1);
    kernel::heap_lock_take(rdram, ctx);
    write_u32(rdram, rs::current_slot, s);
    write_u32(rdram, slot_word(rs::slot_active, s), 1);
    kernel::heap_lock_release(rdram, ctx);
}

// res_frame_end -> v0=the slot's active word: 0 when a purge withdrew the frame's
// protection while it was built (the frame must not be drawn). Outside a frame
// the result is 0.
void res_frame_end(uint8_t* rdram, kalvo_context* ctx) {
    kernel::heap_lock_take(rdram, ctx);
    const int32_t s = read_s32(rdram, rs::current_slot);
    const uint32_t active = is_slot(s) ? read_u32(rdram, slot_word(rs::slot_active, s)) : 0;
    write_u32(rdram, rs::current_slot, 0xFFFFFFFFu);
    kernel::heap_lock_release(rdram, ctx);
    kalvo::set_result_u32(ctx, active);
}

// res_frame_tick: once per game frame. Counts the synchronous-load frames down,
// advances the cache's clock and moves up to ten blocks down.
void res_frame_tick(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t tag = read_u32(rdram, rs::load_tag);
    if (tag != 0) write_u32(rdram, rs::load_tag, tag - 1);
    write_u32(rdram, rs::clock, read_u32(rdram, rs::clock) + 1);
    kernel::heap_lock_take(rdram, ctx);
    for (int i = 0; i < 10; ++i) call(res_compact, rdram, ctx, {0});
    kernel::heap_lock_release(rdram, ctx);
}

// res_heap_map_draw  a0=0 a1=left a2=top a3=right sp+16=bottom
// A diagnostic: appends a map of console memory up to the end of the heap to the
// display list being built, scaled to the rectangle's height. A frame, a band
// for the memory below the heap, one bar per block coloured by its entry's
// state (pinned blue, referenced green, frame-held yellow, cached brown), a red
// mark beside entries nobody holds that are old enough to go first, and the
// referenced, unpinned entries drawn again on top.
void res_heap_map_draw(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t left = static_cast<int32_t>(arg(ctx, 1)), top = static_cast<int32_t>(arg(ctx, 2));
    const int32_t right = static_cast<int32_t>(arg(ctx, 3));
    const int32_t bottom = kalvo::arg_s32(rdram, ctx, 4);
    kernel::heap_lock_take(rdram, ctx);
    const uint32_t end = read_u32(rdram, kernel::mem_top);
    const MapScale scale{top, static_cast<int64_t>(bottom) - top, end - 0x80000000u};
    append(rdram, 0xE7000000u, 0);
    append(rdram, 0xE3000A01u, 0);
    call(static_0_0020BC94, rdram, ctx, {mode_bars});
    call(func_0020B708, rdram, ctx, {combine_primitive});
    fill_rect(rdram, colour_frame, left, top, right, top);
    fill_rect(rdram, colour_frame, left, bottom, right, bottom);
    fill_rect(rdram, colour_frame, left, top, left, bottom);
    fill_rect(rdram, colour_frame, right, top, right, bottom);
    if (scale.span != 0 && end > 0x80000000u) {
        const uint32_t heap_start = read_u32(rdram, kernel::main_heap + hr::first_block);
        fill_rect(rdram, colour_below_heap, left + 1, top + 1, right - 1, scale.y(heap_start));
        const uint32_t clock = read_u32(rdram, rs::clock);
        for (int pass = 0; pass < 2; ++pass) {
            for (uint32_t e = read_u32(rdram, rs::block_list + lh::head); e != 0; e = read_u32(rdram, e + re::block_next)) {
                const uint32_t flags = kernel::entry_flags(rdram, e);
                const bool on_top = (flags & (rf::referenced | rf::pinned)) == rf::referenced;
                if (on_top != (pass == 1)) continue;
                const uint32_t block = read_u32(rdram, e + re::block);
                const int32_t y0 = scale.y(block);
                const int32_t y1 = scale.y(block + read_u32(rdram, e + re::size));
                fill_rect(rdram, colour_of(flags), left + 4, y0, right - 1, y1 > y0 ? y1 : y0);
                if ((flags & rf::held) == 0 && clock - read_u32(rdram, e + re::stamp) >= rs::young_age) {
                    call(static_0_0020BC94, rdram, ctx, {mode_marks});
                    fill_rect(rdram, colour_old, left + 1, y0, left + 3, y0);
                    call(static_0_0020BC94, rdram, ctx, {mode_bars});
                }
            }
        }
    }
    kernel::heap_lock_release(rdram, ctx);
}

// res_slot_done  a0=0 a1=slot  (held)
// The slot's frame has been drawn: a purge waiting for it goes on, and its marks go.
void res_slot_done(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = arg(ctx, 1);
    if (read_u32(rdram, slot_word(rs::slot_wait, s)) != 0) {
        write_u32(rdram, slot_word(rs::slot_wait, s), 0);
        call(vornic::osSendMesg_kalvo, rdram, ctx, {rs::slot_wait_queue, 0, kernel::os_mesg_block});
    }
    call(res_slot_clear, rdram, ctx, {0, s});
}

// res_slot_clear  a0=0 a1=slot  (held): the slot's mark off every entry, live or not.
void res_slot_clear(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = arg(ctx, 1);
    const uint32_t bit = slot_bit(s), entries = read_u32(rdram, rs::entries);
    const uint32_t capacity = read_u32(rdram, rs::capacity);
    for (uint32_t i = 0; i < capacity; ++i) kernel::clear_entry_flags(rdram, entries + re::bytes * i, bit);
    write_u32(rdram, slot_word(rs::slot_uses, s), 0);
}

// res_flush_current_slot  (held): the frame being built loses its protection.
// Outside a frame there is nothing to flush.
void res_flush_current_slot(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t s = read_s32(rdram, rs::current_slot);
    if (!is_slot(s)) return;
    call(res_slot_clear, rdram, ctx, {0, static_cast<uint32_t>(s)});
    write_u32(rdram, slot_word(rs::slot_active, s), 0);
}

// res_wait_frames  (held)
// Slots with marks: the frame being built loses its protection at once (its
// frame end reports it); for a frame in flight the caller waits, without the
// lock, until the loader reports that slot done.
void res_wait_frames(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t current = read_s32(rdram, rs::current_slot);
    uint32_t waits = 0;
    for (uint32_t s = 0; s < 2; ++s) {
        if (read_u32(rdram, slot_word(rs::slot_uses, s)) == 0) continue;
        if (static_cast<int32_t>(s) == current) {
            write_u32(rdram, slot_word(rs::slot_active, s), 0);
            call(res_slot_clear, rdram, ctx, {0, s});
        } else {
            write_u32(rdram, slot_word(rs::slot_wait, s), 1);
            ++waits;
        }
    }
    if (waits == 0) return;
    kernel::heap_lock_release(rdram, ctx);
    for (uint32_t i = 0; i < waits; ++i)
        call(vornic::osRecvMesg_kalvo, rdram, ctx, {rs::slot_wait_queue, 0, kernel::os_mesg_block});
    kernel::heap_lock_take(rdram, ctx);
}

// res_compact  a0=full  (held)
// Frees each movable block in turn and places it again as low as it fits. The
// freed room merges into the block before it, so a block only ever moves down;
// moved entries are set aside and sorted back into the block list at the end.
// Without `full` the call stops after the first block it tried, and the next
// call goes on from the entry after it.
void res_compact(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t full = arg(ctx, 0);
    if (full != 0 || read_u32(rdram, rs::compact_cursor) == 0)
        write_u32(rdram, rs::compact_cursor, read_u32(rdram, rs::block_list + lh::head));
    if (read_u32(rdram, rs::compact_cursor) == 0) return;
    constexpr uint32_t frame = 0x20;
    const uint32_t moved = kalvo::open_frame(ctx, frame);
    call(list_init, rdram, ctx, {moved, re::block_prev, re::block_next});
    for (uint32_t e = read_u32(rdram, rs::compact_cursor); e != 0; e = read_u32(rdram, rs::compact_cursor)) {
        write_u32(rdram, rs::compact_cursor, read_u32(rdram, e + re::block_next));
        const uint32_t old = read_u32(rdram, e + re::block);
        if ((kernel::entry_flags(rdram, e) & rf::unmovable) != 0 ||
            read_u32(rdram, kernel::main_heap + hr::free_head) + 32 >= old)
            continue;
        const uint32_t size = read_u32(rdram, e + re::size);
        call(heap_block_free, rdram, ctx, {kernel::main_heap, old});
        const uint32_t placed = call(heap_block_alloc_low, rdram, ctx, {kernel::main_heap, size});
        if (placed < old) {
            call(util_move_bytes, rdram, ctx, {placed, old, size});
            write_u32(rdram, e + re::block, placed);
            call(list_remove, rdram, ctx, {rs::block_list, e});
            call(list_append, rdram, ctx, {moved, e});
        }
        if (full == 0) break;
    }
    for (uint32_t e = read_u32(rdram, moved + lh::head); e != 0; e = read_u32(rdram, moved + lh::head)) {
        call(list_pop_head, rdram, ctx, {moved});
        call(res_block_list_insert, rdram, ctx, {e});
    }
    kalvo::close_frame(ctx, frame);
}

}  // namespace game
