// Starting and stopping sounds: an effect start chooses one variant of the id, a
// voice start takes the definition the voice-cue code chose; both start every
// layer of the definition on a channel (or queue the delayed ones) under one new
// handle, which the game later stops or counts. A captioned cue of a speaker
// replaces that speaker's playing cue only when its priority is higher.
#include "audio/library/sndplayer.h"
#include "audio/player/player.h"
#include "characters/characters.h"
#include "kernel/calls.h"
#include "math/math.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
using kernel::write_s16;
using namespace snd;

constexpr uint32_t voice_slot = 0x334;  // owner's voice slot pointer
namespace vs {
inline constexpr uint32_t busy = 0x08, handle = 0x30, priority = 0x32, index = 0x34;
}

uint32_t slot_at(uint32_t player, int32_t k) { return player + sp::slots + ch::size * static_cast<uint32_t>(k); }

uint32_t next_handle(uint8_t* rdram, kalvo_context* ctx, uint32_t player) {
    call(snd_lock, rdram, ctx, {player});
    const uint32_t handle = read_u32(rdram, player + sp::handles) + 1;
    write_u32(rdram, player + sp::handles, handle);
    call(snd_unlock, rdram, ctx, {player});
    return handle;
}

// The owner's voice slot when the definition is a captioned cue, else 0.
uint32_t cue_slot(uint8_t* rdram, kalvo_context* ctx, uint32_t owner, int32_t index) {
    if (owner == 0) return 0;
    const uint32_t slot = read_u32(rdram, owner + voice_slot);
    if (slot == 0) return 0;
    return call(cue_sound_has_caption, rdram, ctx, {static_cast<uint32_t>(index)}) != 0 ? slot : 0;
}

// A cue for a busy speaker: refused unless its first layer outranks the playing
// cue, which is then stopped. True when the start may go on.
bool cue_may_start(uint8_t* rdram, kalvo_context* ctx, uint32_t player, uint32_t slot, uint32_t layers) {
    if (read_u16(rdram, slot + vs::busy) != 1 || read_u32(rdram, layers + 4) == 0) return true;
    const uint16_t p = static_cast<uint16_t>(int16_t{kalvo::read_s8(rdram, layers + 8 + layer::priority)});
    if (p <= read_u16(rdram, slot + vs::priority)) return false;
    call(snd_stop_by_handle, rdram, ctx, {player, read_u16(rdram, slot + vs::handle)});
    return true;
}

// Starts the definition's layers (only the first for a cue) under `handle`.
void start_layers(uint8_t* rdram, kalvo_context* ctx, uint32_t player, uint32_t layers, int32_t index,
                  uint32_t handle, uint32_t pos, uint32_t follow, uint32_t cue) {
    const uint32_t size = read_u32(rdram, layers), count = read_u32(rdram, layers + 4);
    if (cue != 0) {
        call(cue_caption_start, rdram, ctx, {cue, static_cast<uint32_t>(index), 0, 0});
        call_stacked(snd_start_layer, rdram, ctx, {player, layers + 8, pos, static_cast<uint32_t>(index), handle, 0, follow});
        kalvo::write_u16(rdram, cue + vs::handle, static_cast<uint16_t>(handle));
        write_u32(rdram, cue + vs::index, static_cast<uint32_t>(index));
        write_s16(rdram, cue + vs::priority, kalvo::read_s8(rdram, layers + 8 + layer::priority));
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        call_stacked(snd_start_layer, rdram, ctx,
                     {player, layers + 8 + size * i, pos, static_cast<uint32_t>(index), handle, 0, follow});
}

// The position of a start: x and y came in a2/a3, z on the stack; stored into the
// argument area so the three lie together.
uint32_t position_of(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t pos = static_cast<uint32_t>(ctx->r29) + 8;
    write_u32(rdram, pos, arg(ctx, 2));
    write_u32(rdram, pos + 4, arg(ctx, 3));
    return pos;
}
}  // namespace

// snd_play_request 0x0026EF14  a0=sound player a1=request id a2=0 a3=position -> v0=0 or -1
// With the lock held: plays the channel that carries the request (a staged one goes to the queue).
void snd_play_request(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0), request = arg(ctx, 1), pos = arg(ctx, 3);
    const int32_t k = static_cast<int32_t>(call(snd_find_channel, rdram, ctx, {player, request}));
    if (k == -1) {
        kalvo::set_result_s32(ctx, -1);
        return;
    }
    if (k == staging) {
        call(snd_request_from_staging, rdram, ctx, {player + sp::queue, static_cast<uint32_t>(staging), request, pos});
        kalvo::set_result_s32(ctx, -1);
        return;
    }
    const uint32_t slot = slot_at(player, k), flags = read_u32(rdram, slot + ch::flags);
    if (read_s32(rdram, slot + ch::volume) == 0 && !(flags & flag::vol_ramp)) {
        write_u32(rdram, slot + ch::flags, flags | flag::started);
    } else if (call(snd_channel_state, rdram, ctx, {player + sp::channels, static_cast<uint32_t>(k)}) == 0) {
        const uint32_t sndp = player + sp::sndp;
        call(alSndpSetPitch, rdram, ctx, {sndp, read_u32(rdram, slot + ch::pitch)});
        call(alSndpSetFXMix, rdram, ctx, {sndp, read_u16(rdram, slot + ch::fx) & 0xFFu});
        call(alSndpSetPan, rdram, ctx, {sndp, read_u16(rdram, slot + ch::pan) & 0xFFu});
        const float factor = read_f32(rdram, player + ((flags & flag::voice) ? sp::voice_factor : sp::effect_factor));
        const float volume = static_cast<float>(read_s32(rdram, slot + ch::volume)) * factor * read_f32(rdram, slot + ch::gain);
        call(alSndpSetVol, rdram, ctx, {sndp, static_cast<uint32_t>(static_cast<int16_t>(TRUNC_W_S(volume)))});
        if (read_s32(rdram, slot + ch::delay) < 1)
            call(snd_channel_play, rdram, ctx, {player + sp::channels, static_cast<uint32_t>(k)});
    }
    write_s16(rdram, player + sp::reserved, -1);
    kalvo::set_result_s32(ctx, 0);
}

// snd_stop_by_handle 0x0026F0F0  a0=sound player a1=handle -> v0=slots that carried it
void snd_stop_by_handle(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0), handle = arg(ctx, 1);
    if (handle == static_cast<uint32_t>(-1)) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    call(snd_lock, rdram, ctx, {player});
    call(snd_requests_drop_handle, rdram, ctx, {player + sp::queue, handle});
    uint32_t n = 0;
    for (int32_t k = 0; k < slot_count; ++k) {
        const uint32_t slot = slot_at(player, k);
        if (read_u32(rdram, slot + ch::handle) != handle) continue;
        ++n;
        if (k == staging) {
            write_u32(rdram, slot + ch::handle, static_cast<uint32_t>(-1));
            write_s16(rdram, slot + ch::priority, 0);
            write_s16(rdram, slot + ch::bank_index, -1);
            write_u32(rdram, slot + ch::request, static_cast<uint32_t>(-1));
            write_u32(rdram, slot + ch::sound, static_cast<uint32_t>(-1));
            continue;
        }
        if (read_s32(rdram, slot + ch::delay) > 0) {
            write_u32(rdram, slot + ch::delay, 0);
            write_u32(rdram, slot + ch::flags, read_u32(rdram, slot + ch::flags) & ~flag::pending);
        }
        if (read_s16(rdram, player + sp::sound_ids + 2 * static_cast<uint32_t>(k)) != -1)
            call(snd_channel_stop, rdram, ctx, {player + sp::channels, static_cast<uint32_t>(k)});
    }
    call(snd_unlock, rdram, ctx, {player});
    kalvo::set_result_u32(ctx, n);
}

// snd_start_layer 0x0026F290  a0=sound player a1=layer a2=position a3=definition index
// sp+0x10=handle sp+0x14=pitch mode bits sp+0x18=position to follow
// -> v0=0 started, -1 not, or the pending start's request id
void snd_start_layer(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0), def = arg(ctx, 1), pos = arg(ctx, 2), index = arg(ctx, 3);
    const uint32_t handle = kalvo::arg_u32(rdram, ctx, 4), mode = kalvo::arg_u32(rdram, ctx, 5),
                   follow = kalvo::arg_u32(rdram, ctx, 6);
    const uint32_t array = player + sp::channels;
    const uint32_t v = call(cam_nearest_listener, rdram, ctx, {opts::camera_manager, pos});
    write_u32(rdram, player + sp::view, v);
    const uint32_t flags = read_u16(rdram, def + layer::flags);
    const uint32_t group = static_cast<uint32_t>(int32_t{read_s16(rdram, player + sp::start_group)});
    if (flags & flag::single) {
        bool refused = call(snd_group_busy, rdram, ctx, {array, group}) != 0;
        if (!refused && v != 0) {
            call(snd_distance_gain, rdram, ctx, {pos, v + view::listener});
            refused = ctx->f0.fl == 0.0f;
        }
        if (refused) {
            kalvo::set_result_s32(ctx, -1);
            return;
        }
    }
    const uint32_t tag = read_u32(rdram, player + sp::start_tag);
    if ((flags & flag::per_tag) && tag != static_cast<uint32_t>(-1) &&
        static_cast<int32_t>(call(snd_channel_find_tag, rdram, ctx, {array, group, tag})) != -1) {
        kalvo::set_result_s32(ctx, -1);
        return;
    }
    if (read_s16(rdram, def + layer::delay) != 0) {
        call_stacked(snd_request_add, rdram, ctx, {player + sp::queue, def, pos, index, mode, handle});
        return;
    }
    if (flags & flag::replace)
        call(snd_channel_replace_same, rdram, ctx,
             {array, group, static_cast<uint32_t>(int32_t{read_s16(rdram, def + layer::sound)})});
    const uint32_t slot = call(snd_channel_claim, rdram, ctx, {array, def, index, handle});
    if (slot == 0) {
        kalvo::set_result_s32(ctx, -1);
        return;
    }
    call(snd_channel_set_position, rdram, ctx, {slot, pos, follow});
    call(snd_channel_set_group, rdram, ctx, {slot, group});
    call(snd_channel_init_params, rdram, ctx, {slot, def, mode});
    call(snd_lock, rdram, ctx, {player});
    call(snd_play_request, rdram, ctx, {player, read_u32(rdram, slot + ch::request), 0, pos});
    call(snd_unlock, rdram, ctx, {player});
    kalvo::set_result_s32(ctx, 0);
}

// snd_start_effect 0x0026F4B4  a0=sound player a1=sound id a2=x a3=y sp+0x10=z
// sp+0x14=position to follow sp+0x18=owner sp+0x1C=start argument -> v0=handle or -1
// Ids below 256 avoid repeating their previous variant and give the next channel a
// random default pan. The handle is returned even when no layer found a channel.
void snd_start_effect(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0);
    const int32_t id = static_cast<int32_t>(arg(ctx, 1));
    const uint32_t pos = position_of(rdram, ctx);
    const uint32_t follow = kalvo::arg_u32(rdram, ctx, 5), owner = kalvo::arg_u32(rdram, ctx, 6),
                   start_arg = kalvo::arg_u32(rdram, ctx, 7);
    if (id == -1 || read_s16(rdram, player + sp::reserved) != -1) {
        kalvo::set_result_s32(ctx, -1);
        return;
    }
    const bool numbered = id < voice_group;
    const uint32_t previous = numbered ? read_u16(rdram, player + sp::previous_pick) : 0;
    const int32_t index = static_cast<int32_t>(call(snd_pick_variant, rdram, ctx, {player, static_cast<uint32_t>(id), previous}));
    if (numbered) {
        ctx->f12.fl = read_f32(rdram, k::pan_scale);
        rand_float_scaled(rdram, ctx);
        kalvo::write_u8(rdram, player + sp::default_pan, static_cast<uint8_t>(TRUNC_W_S(ctx->f0.fl)));
    }
    if (index == -1) {
        kalvo::set_result_s32(ctx, -1);
        return;
    }
    const uint32_t layers = call(snd_def_layers, rdram, ctx, {player, static_cast<uint32_t>(index)});
    const uint32_t cue = cue_slot(rdram, ctx, owner, index);
    if (cue != 0 && !cue_may_start(rdram, ctx, player, cue, layers)) {
        kalvo::set_result_s32(ctx, -1);
        return;
    }
    write_u32(rdram, player + sp::start_header, call(snd_def_entry, rdram, ctx, {player, static_cast<uint32_t>(index)}));
    write_s16(rdram, player + sp::start_group, static_cast<int16_t>(id));
    write_u32(rdram, player + sp::start_tag, start_arg);
    if (read_u32(rdram, layers + 4) == 0) {
        kalvo::set_result_s32(ctx, -1);
        return;
    }
    const uint32_t handle = next_handle(rdram, ctx, player);
    if (numbered) write_u32(rdram, player + sp::last_pick, static_cast<uint32_t>(index));
    start_layers(rdram, ctx, player, layers, index, handle, pos, follow, cue);
    write_u32(rdram, player + sp::start_tag, static_cast<uint32_t>(-1));
    kalvo::set_result_u32(ctx, handle);
}

// snd_start_voice 0x0026FA1C  a0=sound player a1=definition index a2=x a3=y sp+0x10=z
// sp+0x14=position to follow sp+0x18=owner -> v0=handle or -1
// Every voice cue plays in group 256. An index outside the definitions (negative
// ones too) starts nothing.
void snd_start_voice(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0), index = arg(ctx, 1);
    const uint32_t pos = position_of(rdram, ctx);
    const uint32_t follow = kalvo::arg_u32(rdram, ctx, 5), owner = kalvo::arg_u32(rdram, ctx, 6);
    if (index >= read_u32(rdram, player + sp::def_count) || read_s16(rdram, player + sp::reserved) != -1) {
        kalvo::set_result_s32(ctx, -1);
        return;
    }
    const int32_t i = static_cast<int32_t>(index);
    const uint32_t layers = call(snd_def_layers, rdram, ctx, {player, index});
    const uint32_t cue = cue_slot(rdram, ctx, owner, i);
    if (cue != 0 && !cue_may_start(rdram, ctx, player, cue, layers)) {
        kalvo::set_result_s32(ctx, -1);
        return;
    }
    write_u32(rdram, player + sp::start_header, call(snd_def_entry, rdram, ctx, {player, index}));
    write_s16(rdram, player + sp::start_group, static_cast<int16_t>(voice_group));
    write_u32(rdram, player + sp::start_tag, static_cast<uint32_t>(-1));
    if (read_u32(rdram, layers + 4) == 0) {
        kalvo::set_result_s32(ctx, -1);
        return;
    }
    const uint32_t handle = next_handle(rdram, ctx, player);
    start_layers(rdram, ctx, player, layers, i, handle, pos, follow, cue);
    kalvo::set_result_u32(ctx, handle);
}

// snd_stop_by_id 0x0027013C  a0=sound player a1=sound id: its channels and waiting starts
void snd_stop_by_id(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0), id = arg(ctx, 1);
    call(snd_channels_stop_group, rdram, ctx, {player + sp::channels, id});
    call(snd_requests_drop_id, rdram, ctx, {player + sp::queue, id});
}

// snd_stop_by_key 0x0027017C  a0=sound player a1=start argument
void snd_stop_by_key(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0), key = arg(ctx, 1);
    call(snd_channels_stop_tag, rdram, ctx, {player + sp::channels, key});
    call(snd_requests_drop_key, rdram, ctx, {player + sp::queue, key});
}

// snd_stop_everything 0x002702EC  a0=sound player: all channels, the waiting starts and the stream
void snd_stop_everything(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0);
    call(snd_lock, rdram, ctx, {player});
    call(snd_channels_stop_all, rdram, ctx, {player + sp::channels});
    call(snd_requests_clear, rdram, ctx, {player + sp::queue});
    call(snd_stream_record_stop, rdram, ctx, {player + sp::stream});
    call(snd_unlock, rdram, ctx, {player});
}

// snd_slot_clear_ids 0x00274168  a0=channel slot: sound and request id -1
void snd_slot_clear_ids(uint8_t* rdram, kalvo_context* ctx) {
    write_u32(rdram, arg(ctx, 0) + ch::sound, static_cast<uint32_t>(-1));
    write_u32(rdram, arg(ctx, 0) + ch::request, static_cast<uint32_t>(-1));
}

// Layer accessors, a0=layer -> v0=the field.
// snd_layer_sound 0x00274D38
void snd_layer_sound(uint8_t* rdram, kalvo_context* ctx) { kalvo::set_result_s32(ctx, read_s16(rdram, arg(ctx, 0) + layer::sound)); }
// snd_layer_delay 0x00274D44
void snd_layer_delay(uint8_t* rdram, kalvo_context* ctx) { kalvo::set_result_s32(ctx, read_s16(rdram, arg(ctx, 0) + layer::delay)); }
// snd_layer_priority 0x00274D50
void snd_layer_priority(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_s32(ctx, kalvo::read_s8(rdram, arg(ctx, 0) + layer::priority));
}
// snd_layer_chance 0x00274D5C
void snd_layer_chance(uint8_t* rdram, kalvo_context* ctx) { kalvo::set_result_s32(ctx, kalvo::read_s8(rdram, arg(ctx, 0) + layer::chance)); }
// snd_layer_vol_env 0x00274D68
void snd_layer_vol_env(uint8_t* rdram, kalvo_context* ctx) { kalvo::set_result_s32(ctx, read_s16(rdram, arg(ctx, 0) + layer::vol_env)); }
// snd_layer_pitch_env 0x00274D74
void snd_layer_pitch_env(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_s32(ctx, read_s16(rdram, arg(ctx, 0) + layer::pitch_env));
}
// snd_layer_high_flag 0x00274D80  -> v0=1 when the flags are above 0x3FFF
void snd_layer_high_flag(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, read_u16(rdram, arg(ctx, 0) + layer::flags) > 0x3FFF ? 1 : 0);
}
// snd_layer_fx 0x00274D90
void snd_layer_fx(uint8_t* rdram, kalvo_context* ctx) { kalvo::set_result_s32(ctx, kalvo::read_s8(rdram, arg(ctx, 0) + layer::fx)); }
// snd_layer_volume 0x00274D9C
void snd_layer_volume(uint8_t* rdram, kalvo_context* ctx) { kalvo::set_result_s32(ctx, kalvo::read_s8(rdram, arg(ctx, 0) + layer::volume)); }
// snd_layer_pitch 0x00274DA8
void snd_layer_pitch(uint8_t* rdram, kalvo_context* ctx) { kalvo::set_result_s32(ctx, read_s16(rdram, arg(ctx, 0) + layer::pitch)); }
// snd_layer_flags 0x00274DB4  -> v0=flags & 0x3FFF
void snd_layer_flags(uint8_t* rdram, kalvo_context* ctx) { kalvo::set_result_u32(ctx, read_u16(rdram, arg(ctx, 0) + layer::flags) & 0x3FFFu); }
// snd_layer_random_lo 0x00274DC0
void snd_layer_random_lo(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_s32(ctx, read_s16(rdram, arg(ctx, 0) + layer::random_lo));
}
// snd_layer_random_hi 0x00274DCC
void snd_layer_random_hi(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_s32(ctx, read_s16(rdram, arg(ctx, 0) + layer::random_hi));
}
// snd_layer_pan_env 0x00274DD8
void snd_layer_pan_env(uint8_t* rdram, kalvo_context* ctx) { kalvo::set_result_s32(ctx, read_s16(rdram, arg(ctx, 0) + layer::pan_env)); }

}  // namespace game
