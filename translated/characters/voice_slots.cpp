// Voice slots: one per speaking actor, taken from a pool that each level builds
// anew. A slot carries the actor's current line (armed by the caption start),
// the cue cooldown and last pick, and the face the model drawing shows: once a
// frame the updater counts lines down, hands finished captions back and picks
// the eye and mouth frames from the line's expression and the caption clock.
#include "characters/characters.h"
#include "characters/voice.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "math/math.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using namespace voice;

constexpr uint32_t k_pool_tag = 0x800A88A8;
constexpr uint32_t k_clock_offset = 0x800A88B0;

// Blink: the timer's floor, the random period's base and the closing window.
constexpr uint32_t k_blink_floor = 0x800A8844, k_blink_base = 0x800A8848, k_blink_closed = 0x800A884C;
constexpr uint32_t k_hold_blink = 0x800A87F4;
constexpr uint32_t k_mouth_1 = 0x800AE4CC, k_mouth_2 = 0x800AE4D8, k_mouth_3 = 0x800AE4E4, k_mouth_4 = 0x800AE4F0;

enum class Mouth { fixed, flicker, table };

// One expression's face: eyes open and in a blink (no blink when period is 0),
// and its mouth: a fixed frame, the flicker, or a table stepped by the clock.
struct Face {
    uint16_t open, blink;
    uint32_t period;
    Mouth mouth;
    uint16_t mouth_frame;
    uint32_t table, entries, rate;
};

// Expressions 0 to 14; anything above 14 looks like 0.
constexpr Face k_faces[] = {
    {1, 0, 0x800A8840, Mouth::flicker, 0, 0, 0, 0},
    {1, 0, 0x800A87F0, Mouth::flicker, 0, 0, 0, 0},
    {1, 0, 0x800A87F8, Mouth::fixed, 1, 0, 0, 0},
    {2, 0, 0x800A87FC, Mouth::fixed, 2, 0, 0, 0},
    {3, 5, 0x800A8800, Mouth::fixed, 5, 0, 0, 0},
    {4, 6, 0x800A8804, Mouth::fixed, 0, 0, 0, 0},
    {7, 7, 0, Mouth::fixed, 0, 0, 0, 0},
    {1, 0, 0x800A880C, Mouth::table, 0, k_mouth_1, 10, 0x800A8808},
    {1, 0, 0x800A8814, Mouth::table, 0, k_mouth_1, 10, 0x800A8810},
    {1, 0, 0x800A881C, Mouth::table, 0, k_mouth_1, 10, 0x800A8818},
    {2, 0, 0x800A8824, Mouth::table, 0, k_mouth_1, 10, 0x800A8820},
    {3, 5, 0x800A882C, Mouth::table, 0, k_mouth_1, 10, 0x800A8828},
    {4, 6, 0x800A8834, Mouth::table, 0, k_mouth_2, 10, 0x800A8830},
    {7, 7, 0, Mouth::table, 0, k_mouth_3, 10, 0x800A8838},
    {8, 8, 0, Mouth::table, 0, k_mouth_4, 3, 0x800A883C},
};

float factor(uint8_t* rdram) { return read_f32(rdram, frame_time_factor); }

// A slot as a new holder or level finds it.
void reset_slot(uint8_t* rdram, uint32_t s) {
    write_u32(rdram, s + slot::last_definition, static_cast<uint32_t>(-1));
    write_f32(rdram, s + slot::remaining, 0.0f);
    write_f32(rdram, s + slot::blink_timer, 0.0f);
    write_f32(rdram, s + slot::cooldown, 0.0f);
    write_u16(rdram, s + slot::priority, 0);
    write_u32(rdram, s + slot::caption, 0);
    write_u32(rdram, s + slot::hold, 0);
    write_u16(rdram, s + slot::eye_frame, 1);
}

// The used list head to tail. A list longer than the pool has been broken and
// is not followed past the pool's count.
uint32_t first_used(uint8_t* rdram, uint32_t p) { return read_u32(rdram, p + pool::used_list + pool::list_head); }
uint32_t next_of(uint8_t* rdram, uint32_t s) { return read_u32(rdram, s + slot::next); }
uint32_t used_limit(uint8_t* rdram, uint32_t p) { return read_u32(rdram, p + pool::count); }
}  // namespace

// cue_voice_slot_animate 0x00239C78  a0=voice slot
// Eye and mouth frames for this frame. Three owner types have no face to move.
void cue_voice_slot_animate(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = arg(ctx, 0);
    const uint32_t owner = read_u32(rdram, s + slot::owner);
    const uint16_t type = owner == 0 ? 0 : read_u16(rdram, owner + actor_type);
    const uint16_t e = read_u16(rdram, s + slot::expression);
    if (type == 108 || type == 109 || type == 118) {
        write_u16(rdram, s + slot::eye_frame, e == 14 ? 1 : 0);
        write_u16(rdram, s + slot::mouth_frame, 0);
        return;
    }
    const Face& f = k_faces[e <= 14 ? e : 0];
    uint16_t mouth = f.mouth_frame;
    if (f.mouth == Mouth::flicker) {
        mouth = (read_u32(rdram, caption::clock_ticks) & 0x3F) == 0 ? 0 : 1;
    } else if (f.mouth == Mouth::table) {
        const uint32_t n = static_cast<uint32_t>(trunc(read_f32(rdram, caption::clock) * k(rdram, f.rate)));
        mouth = read_u8(rdram, f.table + n % f.entries);
    }
    if (f.period == 0) {
        write_u16(rdram, s + slot::eye_frame, f.open);
    } else {
        const bool hold = read_u32(rdram, s + slot::hold) != 0;
        if (e == 1 && hold) write_f32(rdram, s + slot::blink_timer, k(rdram, k_hold_blink));
        const float t = read_f32(rdram, s + slot::blink_timer) - factor(rdram);
        write_f32(rdram, s + slot::blink_timer, t);
        if (t > k(rdram, k_blink_floor)) {
            write_u16(rdram, s + slot::eye_frame, t < k(rdram, k_blink_closed) || hold ? f.blink : f.open);
        } else {
            // A new period begins with the eyes open. A period constant that
            // truncates to 0 or less counts as 1 rather than dividing by zero.
            int32_t period = trunc(k(rdram, f.period));
            if (period <= 0) period = 1;
            const uint32_t r = call(rand_next, rdram, ctx, {});
            write_f32(rdram, s + slot::blink_timer,
                      static_cast<float>(static_cast<int32_t>(r % static_cast<uint32_t>(period))) +
                          k(rdram, k_blink_base));
            write_u32(rdram, s + slot::hold, 0);
            write_u16(rdram, s + slot::eye_frame, f.open);
        }
    }
    write_u16(rdram, s + slot::mouth_frame, mouth);
}

// caption_system_init 0x0023AA80  a0=pool header a1=slot count
// The level's pool: one zeroed block of slots, all on the free list, and the
// captions reset. A block that cannot be had leaves the pool empty.
void caption_system_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t p = arg(ctx, 0);
    const int32_t n = static_cast<int32_t>(arg(ctx, 1));
    const uint32_t bytes = n > 0 ? static_cast<uint32_t>(n) * slot::size : 0;
    const uint32_t handle = call(heap_alloc_tagged, rdram, ctx, {0, bytes, 3, k_pool_tag});
    const uint32_t block = handle == 0 ? 0 : read_u32(rdram, handle);
    write_u32(rdram, p + pool::block_handle, handle);
    write_u32(rdram, p + pool::entries, block);
    write_u32(rdram, p + pool::count, block == 0 ? 0 : static_cast<uint32_t>(n));
    if (block != 0) call(util_fill_bytes, rdram, ctx, {block, 0, bytes});
    call(list_init, rdram, ctx, {p + pool::free_list, slot::prev, slot::next});
    call(list_init, rdram, ctx, {p + pool::used_list, slot::prev, slot::next});
    for (uint32_t i = 0; block != 0 && i < static_cast<uint32_t>(n); ++i) {
        const uint32_t s = block + slot::size * i;
        write_u16(rdram, s + slot::mode, slot::idle);
        write_u16(rdram, s + slot::handle, 0);
        write_u16(rdram, s + slot::mouth_frame, 0);
        reset_slot(rdram, s);
        call(list_append, rdram, ctx, {p + pool::free_list, s});
    }
    for (uint32_t r = 0; r < caption::record_count; ++r) {
        write_u32(rdram, caption::records + caption::size * r + caption::in_use, 0);
        write_u32(rdram, caption::records + caption::size * r + caption::group, 0);
    }
    write_f32(rdram, caption::clock, 0.0f);
    write_u32(rdram, caption::clock_ticks, 0);
    uint32_t walked = 0;
    for (uint32_t s = first_used(rdram, p); s != 0 && walked < used_limit(rdram, p); s = next_of(rdram, s), ++walked)
        write_u32(rdram, s + slot::caption, 0);
    write_u32(rdram, caption::count, 0);
}

// caption_update_all 0x0023AC00  a0=pool header
// Once a frame: the caption clock, then every slot in use, oldest first.
void caption_update_all(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t p = arg(ctx, 0);
    const float clock = read_f32(rdram, caption::clock) + factor(rdram);
    write_f32(rdram, caption::clock, clock);
    write_u32(rdram, caption::clock_ticks, static_cast<uint32_t>(trunc(clock + k(rdram, k_clock_offset))));
    uint32_t n = 0;
    for (uint32_t s = first_used(rdram, p); s != 0 && n < used_limit(rdram, p); s = next_of(rdram, s), ++n)
        call(caption_update_slot, rdram, ctx, {s});
}

// cue_voice_slot_clear 0x0023D134  a0=voice slot
void cue_voice_slot_clear(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = arg(ctx, 0);
    write_u16(rdram, s + slot::mode, slot::idle);
    write_u16(rdram, s + slot::handle, 0);
    write_u16(rdram, s + slot::mouth_frame, 0);
    reset_slot(rdram, s);
}

// cue_voice_slot_acquire 0x0023D174  a0=actor
void cue_voice_slot_acquire(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t actor = arg(ctx, 0);
    const uint32_t s = call(cue_voice_slot_alloc, rdram, ctx, {pool::header});
    write_u32(rdram, actor + actor_voice_slot, s);
    if (s != 0) write_u32(rdram, s + slot::owner, actor);
}

// cue_voice_slot_release 0x0023D1B0  a0=actor
void cue_voice_slot_release(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t actor = arg(ctx, 0);
    const uint32_t s = read_u32(rdram, actor + actor_voice_slot);
    if (s != 0) call(cue_voice_slot_free, rdram, ctx, {pool::header, s});
    write_u32(rdram, actor + actor_voice_slot, 0);
}

// cue_voice_slot_set 0x0023D1F0  a0=voice slot a1=expression (1 to 6) a2=time (float bits)
// A scripted face held for a time; other expressions and a null slot are ignored.
void cue_voice_slot_set(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = arg(ctx, 0), e = arg(ctx, 1), time = arg(ctx, 2);
    if (s == 0 || e < 1 || e > 6) return;
    write_u16(rdram, s + slot::mode, slot::scripted);
    write_u16(rdram, s + slot::expression, static_cast<uint16_t>(e));
    write_u32(rdram, s + slot::remaining, time);
}

// cue_voice_slot_pool_init 0x0023D2FC  a0=pool header
void cue_voice_slot_pool_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t p = arg(ctx, 0);
    write_u32(rdram, p + pool::block_handle, 0);
    write_u32(rdram, p + pool::entries, 0);
    write_u32(rdram, p + pool::count, 0);
    call(list_init, rdram, ctx, {p + pool::free_list, slot::prev, slot::next});
    call(list_init, rdram, ctx, {p + pool::used_list, slot::prev, slot::next});
}

// cue_voice_slot_pool_free 0x0023D348  a0=pool header
void cue_voice_slot_pool_free(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t p = arg(ctx, 0);
    const uint32_t handle = read_u32(rdram, p + pool::block_handle);
    if (handle == 0) return;
    call(heap_free, rdram, ctx, {0, handle});
    write_u32(rdram, p + pool::block_handle, 0);
    write_u32(rdram, p + pool::entries, 0);
    write_u32(rdram, p + pool::count, 0);
}

// cue_voice_slot_alloc 0x0023D388  a0=pool header -> v0=slot, 0 when none is free
// Only the fields a new holder must not inherit are reset.
void cue_voice_slot_alloc(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t p = arg(ctx, 0);
    const uint32_t s = read_u32(rdram, p + pool::free_list + pool::list_head);
    if (s != 0) {
        call(list_remove, rdram, ctx, {p + pool::free_list, s});
        reset_slot(rdram, s);
        call(list_append, rdram, ctx, {p + pool::used_list, s});
    }
    kalvo::set_result_u32(ctx, s);
}

// cue_voice_slot_free 0x0023D408  a0=pool header a1=slot
void cue_voice_slot_free(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t p = arg(ctx, 0), s = arg(ctx, 1);
    call(list_remove, rdram, ctx, {p + pool::used_list, s});
    call(list_prepend, rdram, ctx, {p + pool::free_list, s});
}

// cue_voice_any_speaking 0x0023D4C4  a0=pool header -> v0=1 when a slot in use speaks a line
void cue_voice_any_speaking(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t p = arg(ctx, 0);
    bool speaking = false;
    uint32_t n = 0;
    for (uint32_t s = first_used(rdram, p); s != 0 && n < used_limit(rdram, p); s = next_of(rdram, s), ++n)
        speaking = speaking || read_u16(rdram, s + slot::mode) == slot::speaking;
    kalvo::set_result_u32(ctx, speaking ? 1 : 0);
}

// caption_update_slot 0x0023D724  a0=voice slot
// One frame of a slot: its face, its line's time and its caption's close. The
// cooldown falls in every mode, without a floor.
void caption_update_slot(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = arg(ctx, 0);
    const float f = factor(rdram);
    switch (read_u16(rdram, s + slot::mode)) {
    case slot::speaking: {
        call(cue_voice_slot_animate, rdram, ctx, {s});
        const bool shown = call(caption_enabled, rdram, ctx, {}) != 0;
        if (shown) call(caption_step, rdram, ctx, {s});
        const float left = read_f32(rdram, s + slot::remaining) - f;
        write_f32(rdram, s + slot::remaining, left);
        if (left <= 0.0f) {
            write_f32(rdram, s + slot::remaining, 0.0f);
            write_u16(rdram, s + slot::mode, shown ? slot::closing : slot::idle);
        }
        break;
    }
    case slot::idle:
        write_u16(rdram, s + slot::expression, 1);
        call(cue_voice_slot_animate, rdram, ctx, {s});
        break;
    case slot::closing:
        write_u16(rdram, s + slot::expression, 1);
        call(cue_voice_slot_animate, rdram, ctx, {s});
        if (call(caption_step, rdram, ctx, {s}) == 1) {
            write_u16(rdram, s + slot::mode, slot::idle);
            call(caption_release, rdram, ctx, {read_u32(rdram, s + slot::caption)});
            write_u32(rdram, s + slot::caption, 0);
        }
        break;
    case slot::scripted: {
        call(cue_voice_slot_animate, rdram, ctx, {s});
        const float left = read_f32(rdram, s + slot::remaining) - f;
        write_f32(rdram, s + slot::remaining, left);
        if (left <= 0.0f) {
            write_f32(rdram, s + slot::remaining, 0.0f);
            write_u16(rdram, s + slot::mode, slot::idle);
        }
        break;
    }
    default: break;
    }
    write_f32(rdram, s + slot::cooldown, read_f32(rdram, s + slot::cooldown) - f);
}

}  // namespace game
