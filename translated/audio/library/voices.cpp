// Voices: a client's virtual voice is bound to one of the synthesizer's physical
// voices, taking one from another owner by priority when none is free; every
// change is a timed update record handed to the physical voice's envelope mixer,
// which applies it at its sample.
#include "audio/library/library.h"
#include "audio/library/records.h"
#include "kernel/calls.h"
#include "os/entry_points.h"

namespace game {

namespace {
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
namespace sy = audlib::synth;
namespace vo = audlib::voice;
namespace pv = audlib::pvoice;
namespace pm = audlib::param;
namespace fid = audlib::filter_id;

uint32_t alloc_param(uint8_t* rdram, kalvo_context* ctx) { return call(__allocParam, rdram, ctx, {}); }

// Fills the common words of an update and hands it to the voice's envelope mixer.
void post(uint8_t* rdram, kalvo_context* ctx, uint32_t pvoice, uint32_t p, int32_t type, uint32_t delta, uint32_t data) {
    write_u32(rdram, p + pm::next, 0);
    write_u32(rdram, p + pm::delta, delta);
    kalvo::write_u16(rdram, p + pm::type, static_cast<uint16_t>(type));
    write_u32(rdram, p + pm::data, data);
    audlib::set_param(rdram, ctx, read_u32(rdram, pvoice + pv::channel_knob), fid::add_update, p);
}

// The time of an update for a bound voice: its physical voice's offset after the
// client's call time.
uint32_t update_time(uint8_t* rdram, uint32_t syn, uint32_t pvoice) {
    return read_u32(rdram, pvoice + pv::offset) + read_u32(rdram, syn + sy::param_samples);
}

// Posts one update for `voice`: nothing when it has no physical voice or the
// pool is empty.
void post_update(uint8_t* rdram, kalvo_context* ctx, uint32_t syn, uint32_t voice, int32_t type, uint32_t data,
                 uint32_t more_data = 0) {
    uint32_t pvoice = read_u32(rdram, voice + vo::pvoice);
    if (pvoice == 0) return;
    uint32_t p = alloc_param(rdram, ctx);
    if (p == 0) return;
    write_u32(rdram, p + pm::more_data, more_data);
    kalvo::write_u16(rdram, p + pm::unity, static_cast<uint16_t>(read_s16(rdram, voice + vo::unity_pitch)));
    post(rdram, ctx, pvoice, p, type, update_time(rdram, syn, pvoice), data);
}

// The effect mix is a signed byte; a negative one counts by its size.
uint32_t fx_mix(uint32_t byte) {
    int32_t m = static_cast<int8_t>(byte & 0xFF);
    return static_cast<uint32_t>(m < 0 ? -m : m);
}
}  // namespace

// syn_add_player 0x00296208  a0=synthesizer a1=client (ALPlayer)
// The client is due at once and goes to the front of the client list.
void syn_add_player(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t syn = arg(ctx, 0), client = arg(ctx, 1);
    uint32_t mask = call(vornic::osSetIntMask_kalvo, rdram, ctx, {1});
    write_u32(rdram, client + audlib::player::samples_left, read_u32(rdram, syn + sy::cur_samples));
    write_u32(rdram, client + audlib::player::next, read_u32(rdram, syn + sy::head));
    write_u32(rdram, syn + sy::head, client);
    call(vornic::osSetIntMask_kalvo, rdram, ctx, {mask});
}

// syn_alloc_voice 0x00296258  a0=synthesizer a1=voice a2=ALVoiceConfig -> v0=1 bound, 0 not
// A voice taken from another owner fades over 448 samples from the client's call
// time and stops at 512, both ahead of anything its new owner posts, whose
// updates all come 512 samples later.
void syn_alloc_voice(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t syn = arg(ctx, 0), voice = arg(ctx, 1), request = arg(ctx, 2);
    int16_t priority = read_s16(rdram, request + audlib::voice_config::priority);
    kalvo::write_u16(rdram, voice + vo::priority, static_cast<uint16_t>(priority));
    kalvo::write_u16(rdram, voice + vo::fx_bus, kalvo::read_u16(rdram, request + audlib::voice_config::fx_bus));
    kalvo::write_u16(rdram, voice + vo::unity_pitch, kalvo::read_u8(rdram, request + audlib::voice_config::unity_pitch));
    write_u32(rdram, voice + vo::table, 0);
    kalvo::write_u16(rdram, voice + vo::state, 0);
    write_u32(rdram, voice + vo::pvoice, 0);

    constexpr uint32_t frame = 0x18;
    const uint32_t sp = kalvo::open_frame(ctx, frame);
    const uint32_t chosen_word = sp + 0x10;
    write_u32(rdram, chosen_word, 0);
    uint32_t stolen = call(_allocatePVoice, rdram, ctx, {syn, chosen_word, static_cast<uint32_t>(priority)});
    uint32_t pvoice = read_u32(rdram, chosen_word);
    kalvo::close_frame(ctx, frame);
    if (pvoice == 0) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    if (stolen != 0) {
        write_u32(rdram, pvoice + pv::offset, static_cast<uint32_t>(pv::steal_offset));
        uint32_t owner = read_u32(rdram, pvoice + pv::vvoice);
        if (owner != 0) write_u32(rdram, owner + vo::pvoice, 0);
        const uint32_t now = read_u32(rdram, syn + sy::param_samples);
        if (uint32_t fade = alloc_param(rdram, ctx); fade != 0) {
            write_u32(rdram, fade + pm::more_data, static_cast<uint32_t>(pv::steal_fade));
            post(rdram, ctx, pvoice, fade, fid::set_volume, now, 0);
        }
        if (uint32_t stop = alloc_param(rdram, ctx); stop != 0)
            post(rdram, ctx, pvoice, stop, fid::stop_voice, now + static_cast<uint32_t>(pv::steal_offset), 0);
    } else {
        write_u32(rdram, pvoice + pv::offset, 0);
    }
    write_u32(rdram, pvoice + pv::vvoice, voice);
    write_u32(rdram, voice + vo::pvoice, pvoice);
    kalvo::set_result_u32(ctx, 1);
}

// syn_free_voice 0x00296448  a0=synthesizer a1=voice
// A physical voice still inside a steal is handed back by an update at the end
// of the steal (kept bound when no record is free); any other goes to the lame
// list at once.
void syn_free_voice(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t syn = arg(ctx, 0), voice = arg(ctx, 1);
    uint32_t pvoice = read_u32(rdram, voice + vo::pvoice);
    if (pvoice == 0) return;
    if (read_s32(rdram, pvoice + pv::offset) != 0) {
        uint32_t p = alloc_param(rdram, ctx);
        if (p == 0) return;
        post(rdram, ctx, pvoice, p, fid::free_voice, update_time(rdram, syn, pvoice), pvoice);
    } else {
        call(_freePVoice, rdram, ctx, {syn, pvoice});
    }
    write_u32(rdram, voice + vo::pvoice, 0);
}

// syn_set_fxmix 0x002964E8  a0=synthesizer a1=voice a2=effect mix (byte, read as signed)
void syn_set_fxmix(uint8_t* rdram, kalvo_context* ctx) {
    post_update(rdram, ctx, arg(ctx, 0), arg(ctx, 1), fid::set_fxamt, fx_mix(arg(ctx, 2)));
}

// syn_set_pan 0x00296598  a0=synthesizer a1=voice a2=pan (byte)
void syn_set_pan(uint8_t* rdram, kalvo_context* ctx) {
    post_update(rdram, ctx, arg(ctx, 0), arg(ctx, 1), fid::set_pan, arg(ctx, 2) & 0xFF);
}

// syn_set_pitch 0x00296628  a0=synthesizer a1=voice a2=pitch ratio (f32 bits)
void syn_set_pitch(uint8_t* rdram, kalvo_context* ctx) {
    post_update(rdram, ctx, arg(ctx, 0), arg(ctx, 1), fid::set_pitch, arg(ctx, 2));
}

// syn_set_priority 0x002966B8  a0=synthesizer a1=voice a2=priority (s16): stored at once.
void syn_set_priority(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::write_u16(rdram, arg(ctx, 1) + vo::priority, static_cast<uint16_t>(arg(ctx, 2)));
}

// syn_set_vol 0x002966C0  a0=synthesizer a1=voice a2=volume (s16) a3=ramp time in microseconds
void syn_set_vol(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t syn = arg(ctx, 0), voice = arg(ctx, 1), us = arg(ctx, 3);
    uint32_t volume = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(arg(ctx, 2))));
    if (read_u32(rdram, voice + vo::pvoice) == 0) return;
    uint32_t ramp = call(_timeToSamples, rdram, ctx, {syn, us});
    post_update(rdram, ctx, syn, voice, fid::set_volume, volume, ramp);
}

// syn_start_voice_params 0x00296810  a0=synthesizer a1=voice a2=wave table a3=pitch (f32 bits)
// sp+16=volume (s16) sp+20=pan (byte) sp+24=effect mix (byte) sp+28=ramp time in microseconds
// One start update carrying every setting.
void syn_start_voice_params(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t syn = arg(ctx, 0), voice = arg(ctx, 1), table = arg(ctx, 2), pitch = arg(ctx, 3);
    uint32_t volume = kalvo::arg_u32(rdram, ctx, 4), pan = kalvo::arg_u32(rdram, ctx, 5);
    uint32_t mix = kalvo::arg_u32(rdram, ctx, 6), us = kalvo::arg_u32(rdram, ctx, 7);
    uint32_t pvoice = read_u32(rdram, voice + vo::pvoice);
    if (pvoice == 0) return;
    uint32_t p = alloc_param(rdram, ctx);
    if (p == 0) return;
    kalvo::write_u16(rdram, p + pm::unity, static_cast<uint16_t>(read_s16(rdram, voice + vo::unity_pitch)));
    kalvo::write_u16(rdram, p + pm::start_volume, static_cast<uint16_t>(volume));
    kalvo::write_u8(rdram, p + pm::start_pan, static_cast<uint8_t>(pan));
    kalvo::write_u8(rdram, p + pm::start_fx_mix, static_cast<uint8_t>(fx_mix(mix)));
    write_u32(rdram, p + pm::start_ramp, call(_timeToSamples, rdram, ctx, {syn, us}));
    write_u32(rdram, p + pm::start_table, table);
    post(rdram, ctx, pvoice, p, fid::start_voice_alt, update_time(rdram, syn, pvoice), pitch);
}

// syn_stop_voice 0x00296918  a0=synthesizer a1=voice
void syn_stop_voice(uint8_t* rdram, kalvo_context* ctx) {
    post_update(rdram, ctx, arg(ctx, 0), arg(ctx, 1), fid::stop_voice, 0);
}

// alSynStartVoice  a0=synthesizer a1=voice a2=wave table
void alSynStartVoice(uint8_t* rdram, kalvo_context* ctx) {
    post_update(rdram, ctx, arg(ctx, 0), arg(ctx, 1), fid::start_voice, arg(ctx, 2));
}

// _allocatePVoice  a0=synthesizer a1=word for the physical voice a2=priority (s16) -> v0=1 when stolen
// A released or free voice moves to the front of the allocated list. Otherwise
// the allocated list, newest first, is searched for the lowest priority at or
// below the request among voices not already being stolen, the oldest among
// equals; the chosen voice stays where it is. Nothing found: v0 0, word untouched.
void _allocatePVoice(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t syn = arg(ctx, 0), chosen_word = arg(ctx, 1);
    int16_t threshold = static_cast<int16_t>(arg(ctx, 2));
    uint32_t v = read_u32(rdram, syn + sy::lame_list + audlib::link::next);
    if (v == 0) v = read_u32(rdram, syn + sy::free_list + audlib::link::next);
    if (v != 0) {
        call(alUnlink, rdram, ctx, {v});
        call(alLink, rdram, ctx, {v, syn + sy::alloc_list});
        write_u32(rdram, chosen_word, v);
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    uint32_t choice = 0;
    for (v = read_u32(rdram, syn + sy::alloc_list + audlib::link::next); v != 0;
         v = read_u32(rdram, v + audlib::link::next)) {
        uint32_t owner = read_u32(rdram, v + pv::vvoice);
        if (owner == 0) continue;
        int16_t priority = read_s16(rdram, owner + vo::priority);
        if (priority <= threshold && read_s32(rdram, v + pv::offset) == 0) {
            choice = v;
            threshold = priority;
        }
    }
    if (choice != 0) write_u32(rdram, chosen_word, choice);
    kalvo::set_result_u32(ctx, choice != 0 ? 1 : 0);
}

// _freePVoice  a0=synthesizer a1=physical voice: to the lame list.
void _freePVoice(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t syn = arg(ctx, 0), pvoice = arg(ctx, 1);
    call(alUnlink, rdram, ctx, {pvoice});
    call(alLink, rdram, ctx, {pvoice, syn + sy::lame_list});
}

}  // namespace game
