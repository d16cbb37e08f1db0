// The audio manager's sample DMA and code-book cache, as the synthesizer reaches
// them inside the audio frame. Sample reads are served from 60 windows of 768
// bytes filled from the cartridge; the windows in use stay sorted by ROM address
// so a lookup stops at the first one past the request, and a window nobody
// touched for three frames goes back to the free list.
#include <algorithm>

#include "audio/library/library.h"
#include "audio/manager.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "os/entry_points.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_u32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
namespace am = audio_manager;
namespace db = audio_manager::dma_buffer;
namespace dl = audio_manager::dma_lists;
namespace bk = audio_manager::book_slot;

uint32_t used_head(uint8_t* rdram) { return read_u32(rdram, am::dma_state + dl::used); }
uint32_t free_head(uint8_t* rdram) { return read_u32(rdram, am::dma_state + dl::free); }

// The last window in use that starts at or below `rom`, where a new one goes after.
uint32_t window_before(uint8_t* rdram, uint32_t rom) {
    uint32_t before = 0;
    for (uint32_t b = used_head(rdram); b != 0 && read_u32(rdram, b + db::start) <= rom; b = read_u32(rdram, b + db::next))
        before = b;
    return before;
}

// Takes `b` out of the used list, keeping its head.
void unlink_used(uint8_t* rdram, kalvo_context* ctx, uint32_t b) {
    if (used_head(rdram) == b) write_u32(rdram, am::dma_state + dl::used, read_u32(rdram, b + db::next));
    call(alUnlink, rdram, ctx, {b});
}

// The window in use that was touched longest ago (the first of equals).
uint32_t oldest_window(uint8_t* rdram) {
    uint32_t oldest = used_head(rdram);
    for (uint32_t b = oldest; b != 0; b = read_u32(rdram, b + db::next))
        if (read_u32(rdram, b + db::last_used) < read_u32(rdram, oldest + db::last_used)) oldest = b;
    return oldest;
}
}  // namespace

// audio_dma_new 0x0026E5D0  a0=word for the DMA state -> v0=the DMA callback's address
// The first call sets up the lists: no window in use, every record free.
void audio_dma_new(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t state_word = arg(ctx, 0);
    if (kalvo::read_u8(rdram, am::dma_state + dl::initialised) == 0) {
        kalvo::write_u8(rdram, am::dma_state + dl::initialised, 1);
        write_u32(rdram, am::dma_state + dl::used, 0);
        write_u32(rdram, am::dma_state + dl::free, am::dma_buffers);
    }
    write_u32(rdram, state_word, am::dma_state);
    kalvo::set_result_u32(ctx, am::dma_callback_routine);
}

// audio_dma_callback 0x0026E954  a0=sample address (from the sample base) a1=length a2=state
// (not read) -> v0=physical address of the bytes
// A window that holds the whole range serves it; otherwise a free window (or,
// when every window is in use, the one touched longest ago) is placed in ROM
// order and refilled from the even address at or below the request, and its
// address is returned at once; the read completes before the frame's task runs.
void audio_dma_callback(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t rom = read_u32(rdram, am::sample_base) + arg(ctx, 0);
    const uint32_t end = rom + arg(ctx, 1);
    const uint32_t frame = read_u32(rdram, am::frame_counter);
    uint32_t before = 0;
    for (uint32_t b = used_head(rdram); b != 0; b = read_u32(rdram, b + db::next)) {
        const uint32_t start = read_u32(rdram, b + db::start);
        if (start > rom) break;
        if (start + db::window_bytes >= end) {
            write_u32(rdram, b + db::last_used, frame);
            kalvo::set_result_u32(ctx, audlib::physical(rdram, ctx, read_u32(rdram, b + db::buffer) + (rom - start)));
            return;
        }
        before = b;
    }

    uint32_t b = free_head(rdram);
    if (b != 0) {
        write_u32(rdram, am::dma_state + dl::free, read_u32(rdram, b + db::next));
        call(alUnlink, rdram, ctx, {b});
    } else {
        // Every window is in use within the last frames: reuse the stalest rather
        // than a record at address 0, and find its new place without it.
        b = oldest_window(rdram);
        unlink_used(rdram, ctx, b);
        before = window_before(rdram, rom);
    }
    if (before != 0) {
        call(alLink, rdram, ctx, {b, before});
    } else {
        const uint32_t head = used_head(rdram);
        write_u32(rdram, b + db::next, head);
        write_u32(rdram, b + db::prev, 0);
        if (head != 0) write_u32(rdram, head + db::prev, b);
        write_u32(rdram, am::dma_state + dl::used, b);
    }

    const uint32_t start = rom & ~1u;
    const uint32_t buffer = read_u32(rdram, b + db::buffer);
    write_u32(rdram, b + db::start, start);
    write_u32(rdram, b + db::last_used, frame);
    write_u32(rdram, am::dma_count, read_u32(rdram, am::dma_count) + 1);
    kernel::call_stacked(dma_read_async, rdram, ctx,
                         {am::dma_object, start, db::window_bytes, buffer, am::dma_completion_queue, 0, 1});
    kalvo::set_result_u32(ctx, audlib::physical(rdram, ctx, buffer) + (rom & 1));
}

// audio_dma_recycle  (no arguments), at the start of every audio frame
// Collects the completions of the last frame's reads, frees the windows not
// touched in the last two frames, and counts the frame.
void audio_dma_recycle(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t reads = read_u32(rdram, am::dma_count);
    for (uint32_t i = 0; i < reads; ++i)
        call(vornic::osRecvMesg_kalvo, rdram, ctx, {am::dma_completion_queue, 0, kernel::os_mesg_block});
    const uint32_t frame = read_u32(rdram, am::frame_counter);
    for (uint32_t b = used_head(rdram); b != 0;) {
        const uint32_t next = read_u32(rdram, b + db::next);
        if (read_u32(rdram, b + db::last_used) + 1 < frame) {
            unlink_used(rdram, ctx, b);
            const uint32_t free = free_head(rdram);
            if (free != 0) {
                call(alLink, rdram, ctx, {b, free});
            } else {
                write_u32(rdram, am::dma_state + dl::free, b);
                write_u32(rdram, b + db::next, 0);
                write_u32(rdram, b + db::prev, 0);
            }
        }
        b = next;
    }
    write_u32(rdram, am::dma_count, 0);
    write_u32(rdram, am::frame_counter, frame + 1);
}

// audio_book_cache_get  a0=code-book block a1=its length -> v0=physical address of a copy
// A block is copied into a 144-byte slot that stays put while the frame's commands
// run; a slot unused for three bursts of frames is reused, else a new one comes
// from the synthesizer heap. A block is at most 128 bytes; a longer one is cut to
// the slot's size rather than written over the records after it.
void audio_book_cache_get(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t source = arg(ctx, 0), length = arg(ctx, 1);
    const uint32_t copied = std::min(length, bk::copy_bytes);
    uint32_t reusable = 0;
    for (uint32_t s = read_u32(rdram, am::book_cache); s != 0; s = read_u32(rdram, s + bk::next)) {
        if (read_u32(rdram, s + bk::source) == source) {
            kalvo::write_u16(rdram, s + bk::countdown, bk::fresh);
            if (kalvo::read_u16(rdram, s + bk::length) != static_cast<uint16_t>(length)) {
                kalvo::write_u16(rdram, s + bk::length, static_cast<uint16_t>(length));
                call(game::memcpy, rdram, ctx, {s + bk::copy, source, copied});
                call(vornic::osWritebackDCache_kalvo, rdram, ctx, {s + bk::copy, copied});
            }
            kalvo::set_result_u32(ctx, audlib::physical(rdram, ctx, s + bk::copy));
            return;
        }
        if (kalvo::read_u16(rdram, s + bk::countdown) == 0) reusable = s;
    }
    uint32_t s = reusable;
    if (s == 0) {
        s = audlib::heap_take(rdram, ctx, read_u32(rdram, am::synth_heap), 1, bk::size, "a code-book cache slot",
                              "audio_book_cache_get");
        write_u32(rdram, s + bk::next, read_u32(rdram, am::book_cache));
        write_u32(rdram, am::book_cache, s);
    }
    write_u32(rdram, s + bk::source, source);
    kalvo::write_u16(rdram, s + bk::countdown, bk::fresh);
    kalvo::write_u16(rdram, s + bk::length, static_cast<uint16_t>(length));
    call(game::memcpy, rdram, ctx, {s + bk::copy, source, copied});
    call(vornic::osWritebackDCache_kalvo, rdram, ctx, {s + bk::copy, copied});
    kalvo::set_result_u32(ctx, audlib::physical(rdram, ctx, s + bk::copy));
}

}  // namespace game
