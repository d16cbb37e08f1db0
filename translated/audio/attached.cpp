// Attached sounds: sounds that belong to something in the level and go with it.
// Each entry of the list remembers how its sound was started, so the whole list
// can be paused with the game and started again, stopped with its level, and so
// the game can tell when a sound has ended by itself.
#include "audio/audio.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"

namespace game {

namespace {
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;

constexpr uint32_t the_list = 0x800C2238;  // attached_sound_list, set up by each level load

// attached_sound_list: the free and active list headers and the paused word.
namespace al {
inline constexpr uint32_t free = 0x00, active = 0x14, paused = 0x28;
}
// Its entries (36 bytes), linked through +0 and +4.
namespace ae {
inline constexpr uint32_t prev = 0x00, next = 0x04, handle = 0x08, id = 0x0C, id_half = 0x0E, owner = 0x10,
                          position = 0x14, follow = 0x20, size = 0x24;
}
constexpr uint32_t list_head = 0x00;
constexpr uint32_t none = 0xFFFFFFFF;

// The active entries, taken before any of them moves.
template <typename Visit>
void each_active(uint8_t* rdram, uint32_t list, Visit visit) {
    uint32_t e = read_u32(rdram, list + al::active + list_head);
    while (e != 0) {
        const uint32_t next = read_u32(rdram, e + ae::next);
        visit(e);
        e = next;
    }
}

uint32_t play(uint8_t* rdram, kalvo_context* ctx, uint32_t id, uint32_t position, uint32_t follow, uint32_t owner) {
    return call_stacked(snd_play_ex, rdram, ctx,
                        {id, read_u32(rdram, position), read_u32(rdram, position + 4), read_u32(rdram, position + 8),
                         follow, 0, owner});
}

void stop(uint8_t* rdram, kalvo_context* ctx, uint32_t entry) {
    call(snd_stop_handle, rdram, ctx, {read_u32(rdram, entry + ae::handle)});
}

void free_entry(uint8_t* rdram, kalvo_context* ctx, uint32_t list, uint32_t entry) {
    call(list_remove, rdram, ctx, {list + al::active, entry});
    call(list_append, rdram, ctx, {list + al::free, entry});
}
}  // namespace

// snd_attached_list_init 0x00274180  a0=list a1=entry array a2=entry count: every entry free.
void snd_attached_list_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t list = arg(ctx, 0), entries = arg(ctx, 1);
    const int32_t count = static_cast<int32_t>(arg(ctx, 2));
    call(list_init, rdram, ctx, {list + al::free, ae::prev, ae::next});
    call(list_init, rdram, ctx, {list + al::active, ae::prev, ae::next});
    for (int32_t i = 0; i < count; ++i)
        call(list_append, rdram, ctx, {list + al::free, entries + ae::size * static_cast<uint32_t>(i)});
    write_u32(rdram, list + al::paused, 0);
}

// snd_attached_play 0x00274204  a0=list a1=sound id a2=address of the start position a3=position to follow
// sp+0x10=owner -> v0=the entry, or 0 when every entry is taken. A start the sound player refuses still
// holds its entry (handle -1) until the owner stops it.
void snd_attached_play(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t list = arg(ctx, 0), id = arg(ctx, 1), position = arg(ctx, 2), follow = arg(ctx, 3);
    const uint32_t owner = kalvo::arg_u32(rdram, ctx, 4);
    const uint32_t entry = read_u32(rdram, list + al::free + list_head);
    if (entry == 0) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    call(list_remove, rdram, ctx, {list + al::free, entry});
    call(list_append, rdram, ctx, {list + al::active, entry});
    write_u32(rdram, entry + ae::handle, none);
    write_u32(rdram, entry + ae::id, none);
    // The owner is the start argument: its sounds can be stopped together and a layer
    // meant once per owner does not repeat.
    const uint32_t handle = play(rdram, ctx, id, position, follow, owner);
    write_u32(rdram, entry + ae::handle, handle);
    write_u32(rdram, entry + ae::owner, owner);
    write_u32(rdram, entry + ae::id, id);
    for (uint32_t k = 0; k < 12; k += 4) write_u32(rdram, entry + ae::position + k, read_u32(rdram, position + k));
    write_u32(rdram, entry + ae::follow, follow);
    kalvo::set_result_u32(ctx, entry);
}

// snd_attached_stop 0x002742DC  a0=list a1=entry -> v0=1 when the entry was active, else 0
void snd_attached_stop(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t list = arg(ctx, 0), entry = arg(ctx, 1);
    uint32_t found = 0;
    if (entry != 0)
        each_active(rdram, list, [&](uint32_t e) {
            if (e != entry || found != 0) return;
            found = 1;
            stop(rdram, ctx, e);
            free_entry(rdram, ctx, list, e);
        });
    kalvo::set_result_u32(ctx, found);
}

// snd_attached_pause_all 0x00274368  a0=list -> v0=1. The entries keep what restarts them.
void snd_attached_pause_all(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t list = arg(ctx, 0);
    each_active(rdram, list, [&](uint32_t e) { stop(rdram, ctx, e); });
    write_u32(rdram, list + al::paused, 1);
    kalvo::set_result_u32(ctx, 1);
}

// snd_attached_restart_all 0x002743C4  a0=list: every active entry plays again under a new handle
// (an ended entry, id -1, gets handle -1).
void snd_attached_restart_all(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t list = arg(ctx, 0);
    each_active(rdram, list, [&](uint32_t e) {
        const uint32_t id = static_cast<uint32_t>(int32_t{read_s16(rdram, e + ae::id_half)});
        write_u32(rdram, e + ae::handle,
                  play(rdram, ctx, id, e + ae::position, read_u32(rdram, e + ae::follow), read_u32(rdram, e + ae::owner)));
    });
    write_u32(rdram, list + al::paused, 0);
}

// snd_attached_refresh 0x00274440  a0=list: once per frame, unless paused, an entry whose handle no
// channel carries any more is marked ended (handle and id -1); it stays active until stopped.
// A refused start (handle -1) counts as ended too: the stopped slots carry -1 as well, and
// counting them would keep such an entry alive.
void snd_attached_refresh(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t list = arg(ctx, 0);
    if (read_s32(rdram, list + al::paused) != 0) return;
    each_active(rdram, list, [&](uint32_t e) {
        const uint32_t handle = read_u32(rdram, e + ae::handle);
        if (handle != none && call(snd_channel_count, rdram, ctx, {handle}) != 0) return;
        write_u32(rdram, e + ae::handle, none);
        write_u32(rdram, e + ae::id, none);
    });
}

// snd_attached_stop_all 0x002744A4  a0=list: every active entry stops and is free again.
void snd_attached_stop_all(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t list = arg(ctx, 0);
    each_active(rdram, list, [&](uint32_t e) {
        stop(rdram, ctx, e);
        write_u32(rdram, e + ae::handle, none);
        write_u32(rdram, e + ae::id, none);
        free_entry(rdram, ctx, list, e);
    });
}

// snd_attached_list 0x00274524  -> v0=the level's attached-sound list
void snd_attached_list(uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, the_list); }

}  // namespace game
