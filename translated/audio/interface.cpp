// The game's sound interface: the entry points through which actors, players,
// level triggers, menus and the main loop make and stop sounds. Each works on the
// one sound player and applies the interface's rules: nothing starts while a
// reset is pending, id -1 is no sound, ids from 30000 up are streams, and music
// requests from 255 up are streams too.
#include "audio/audio.h"
#include "kernel/calls.h"

namespace game {

namespace {
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
using namespace snd;

constexpr uint32_t reset_pending = 0x800CD358;  // set by the main thread on the pre-reset message
constexpr int32_t first_stream = 30000;
constexpr int32_t first_music_stream = 255;
constexpr uint32_t none = 0xFFFFFFFF;

bool resetting(uint8_t* rdram) { return read_s32(rdram, reset_pending) != 0; }

// The id as the entry points read it: its low 16 bits, signed.
int32_t id_of(uint32_t word) { return int32_t{static_cast<int16_t>(word)}; }

uint32_t music_record() { return player + sp::music; }

// An effect start at a position; ids from 30000 up start their stream and yield no handle.
int32_t play(uint8_t* rdram, kalvo_context* ctx, uint32_t id_word, uint32_t x, uint32_t y, uint32_t z, uint32_t follow,
             uint32_t owner, uint32_t start_arg) {
    if (resetting(rdram) || (id_word & 0xFFFF) == 0xFFFF) return -1;
    const int32_t id = id_of(id_word);
    if (id >= first_stream) {
        call(snd_start_stream, rdram, ctx, {player, static_cast<uint32_t>(id), owner});
        return -1;
    }
    return static_cast<int32_t>(
        call_stacked(snd_start_effect, rdram, ctx, {player, static_cast<uint32_t>(id), x, y, z, follow, owner, start_arg}));
}

// Runs a start with the flat flag set (no position, no distance), then puts the flag back as it was.
template <typename Start>
int32_t flat(uint8_t* rdram, kalvo_context* ctx, Start start) {
    const uint32_t was = call(snd_get_flat, rdram, ctx, {player});
    call(snd_set_flat, rdram, ctx, {player, 1});
    const int32_t handle = start();
    call(snd_set_flat, rdram, ctx, {player, was});
    return handle;
}
}  // namespace

// snd_play 0x00273AC4  a0=sound id a1-a3=position (f32 bits) sp+0x10=position to follow sp+0x14=owner
// -> v0=handle or -1
void snd_play(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_s32(ctx, play(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3),
                                    kalvo::arg_u32(rdram, ctx, 4), kalvo::arg_u32(rdram, ctx, 5), none));
}

// snd_play_ex 0x00273B58  as snd_play, sp+0x18=start argument (the attached sounds' owner key)
void snd_play_ex(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_s32(ctx, play(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3),
                                    kalvo::arg_u32(rdram, ctx, 4), kalvo::arg_u32(rdram, ctx, 5),
                                    kalvo::arg_u32(rdram, ctx, 6)));
}

// snd_play_flat 0x00273BFC  a0=sound id a1=owner or 0 -> v0=handle or -1
void snd_play_flat(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t id_word = arg(ctx, 0), owner = arg(ctx, 1);
    if (resetting(rdram)) {
        kalvo::set_result_s32(ctx, -1);
        return;
    }
    if (id_of(id_word) >= first_stream) {
        call(snd_start_stream, rdram, ctx, {player, id_word & 0xFFFF, owner});
        kalvo::set_result_s32(ctx, -1);
        return;
    }
    const int32_t handle = flat(rdram, ctx, [&] {
        return static_cast<int32_t>(call_stacked(
            snd_start_effect, rdram, ctx, {player, static_cast<uint32_t>(id_of(id_word)), 0, 0, 0, 0, owner, none}));
    });
    kalvo::set_result_s32(ctx, handle);
}

// snd_play_voice 0x00273CE8  a0=definition index a1-a3=position sp+0x10=position to follow sp+0x14=owner
// -> v0=handle or -1
void snd_play_voice(uint8_t* rdram, kalvo_context* ctx) {
    if (resetting(rdram)) {
        kalvo::set_result_s32(ctx, -1);
        return;
    }
    const uint32_t index = arg(ctx, 0), x = arg(ctx, 1), y = arg(ctx, 2), z = arg(ctx, 3);
    const uint32_t follow = kalvo::arg_u32(rdram, ctx, 4), owner = kalvo::arg_u32(rdram, ctx, 5);
    kalvo::set_result_u32(ctx, call_stacked(snd_start_voice, rdram, ctx, {player, index, x, y, z, follow, owner}));
}

// snd_play_voice_flat 0x00273D54  a0=definition index a1=owner or 0 -> v0=handle or -1
void snd_play_voice_flat(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t index = arg(ctx, 0), owner = arg(ctx, 1);
    if (resetting(rdram)) {
        kalvo::set_result_s32(ctx, -1);
        return;
    }
    kalvo::set_result_s32(ctx, flat(rdram, ctx, [&] {
        return static_cast<int32_t>(call_stacked(snd_start_voice, rdram, ctx, {player, index, 0, 0, 0, 0, owner}));
    }));
}

// snd_channel_count 0x00273E0C  a0=handle -> v0=channel slots still carrying it. A sound that ran
// out by itself keeps its slot's handle until another start claims the slot.
void snd_channel_count(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, call(snd_channel_count_handle, rdram, ctx, {player, arg(ctx, 0)}));
}

// snd_play_stream 0x00273E34  a0=stream id (30000 up, or the stream's own number) a1=speaker or 0
// -> v0=the stream start's result; -1 while a reset is pending.
void snd_play_stream(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t id = arg(ctx, 0), owner = arg(ctx, 1);
    if (resetting(rdram)) {
        kalvo::set_result_s32(ctx, -1);
        return;
    }
    kalvo::set_result_u32(ctx, call(snd_start_stream, rdram, ctx, {player, id, owner}));
}

// snd_stream_stop 0x00273E6C
void snd_stream_stop(uint8_t* rdram, kalvo_context* ctx) { call(snd_stop_stream_of, rdram, ctx, {player}); }

// snd_stop_handle 0x00273E90  a0=handle -> v0=channels stopped
void snd_stop_handle(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, call(snd_stop_by_handle, rdram, ctx, {player, arg(ctx, 0)}));
}

// snd_stop_id 0x00273EB8  a0=sound id: every channel and waiting start of the id
void snd_stop_id(uint8_t* rdram, kalvo_context* ctx) { call(snd_stop_by_id, rdram, ctx, {player, arg(ctx, 0)}); }

// snd_stop_key 0x00273EE0  a0=start argument: every channel and waiting start made with it
void snd_stop_key(uint8_t* rdram, kalvo_context* ctx) { call(snd_stop_by_key, rdram, ctx, {player, arg(ctx, 0)}); }

// snd_stop_all 0x00273F08: all channels, the waiting starts and the stream
void snd_stop_all(uint8_t* rdram, kalvo_context* ctx) { call(snd_stop_everything, rdram, ctx, {player}); }

// snd_set_ambient_sound 0x00273F50  a0=ambient sound id (0 or negative: none)
void snd_set_ambient_sound(uint8_t* rdram, kalvo_context* ctx) { write_u32(rdram, player + sp::ambient_id, arg(ctx, 0)); }

// snd_set_flat_mode 0x00273F60  a0=flat flag
void snd_set_flat_mode(uint8_t* rdram, kalvo_context* ctx) { call(snd_set_flat, rdram, ctx, {player, arg(ctx, 0)}); }

// snd_music_current 0x00273F88  -> v0=the requested music id
void snd_music_current(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, read_u32(rdram, music_record() + mu::requested));
}

// snd_music_play 0x00273F98  a0=music id (-1 none) a1=speaker or 0. Ids below 255 are requests the
// music update picks up; the others are streams.
void snd_music_play(uint8_t* rdram, kalvo_context* ctx) {
    if (resetting(rdram)) return;
    const int32_t id = id_of(arg(ctx, 0));
    if (id < first_music_stream) {
        write_u32(rdram, music_record() + mu::requested, static_cast<uint32_t>(id));
        return;
    }
    call(snd_start_stream, rdram, ctx, {player, static_cast<uint32_t>(id), arg(ctx, 1)});
}

// snd_music_fade_out 0x00273FFC
void snd_music_fade_out(uint8_t* rdram, kalvo_context* ctx) { call(snd_music_begin_fade, rdram, ctx, {music_record()}); }

// snd_music_stop 0x00274020: no music wanted, its sequence player stopping
void snd_music_stop(uint8_t* rdram, kalvo_context* ctx) { call(snd_music_halt, rdram, ctx, {music_record()}); }

// snd_music_mute 0x00274044: the music ducks to silence
void snd_music_mute(uint8_t* rdram, kalvo_context* ctx) { call(snd_music_duck_on, rdram, ctx, {music_record()}); }

// snd_music_unmute 0x00274068
void snd_music_unmute(uint8_t* rdram, kalvo_context* ctx) { call(snd_music_duck_off, rdram, ctx, {music_record()}); }

// snd_listener_update_off 0x0027408C: the ambient sound holds
void snd_listener_update_off(uint8_t* rdram, kalvo_context* ctx) {
    call(snd_set_ambient_enable, rdram, ctx, {player, 0});
}

// snd_listener_update_on 0x002740B0
void snd_listener_update_on(uint8_t* rdram, kalvo_context* ctx) {
    call(snd_set_ambient_enable, rdram, ctx, {player, 1});
}

// snd_set_listener_view 0x002740D4  a0=camera_view
void snd_set_listener_view(uint8_t* rdram, kalvo_context* ctx) { call(snd_set_view, rdram, ctx, {player, arg(ctx, 0)}); }

// snd_channel_reset_marks 0x002740FC: no channel follows a position any more (the level that held
// the positions is going).
void snd_channel_reset_marks(uint8_t* rdram, kalvo_context* ctx) { call(snd_reset_marks_of, rdram, ctx, {player}); }

// func_00274178, func_00274534, func_0027540C: empty routines of the sound code.
void func_00274178(uint8_t*, kalvo_context*) {}
void func_00274534(uint8_t*, kalvo_context*) {}
void func_0027540C(uint8_t*, kalvo_context*) {}

}  // namespace game
