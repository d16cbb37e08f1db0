// The library's sound player. The API routines only post events to the player's
// queue (delta 0, from an event on the caller's stack); the client handler runs
// inside the audio frame, starts and changes voices as the events fall due and
// schedules each sound's next envelope stage as a further event. A tick event
// every 16 ms keeps the queue from running empty.
#include <bit>

#include "audio/library/library.h"
#include "audio/library/records.h"
#include "audio/library/sndplayer.h"
#include "kernel/calls.h"
#include "os/entry_points.h"

namespace game {

namespace {
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
namespace sp = audlib::sndp;
namespace ss = audlib::sound_state;
namespace sn = audlib::sound;
namespace en = audlib::envelope;
namespace ev = audlib::sndp_event;
namespace it = audlib::event_item;
namespace ln = audlib::link;

uint32_t state_at(uint8_t* rdram, uint32_t player, int32_t index) {
    return read_u32(rdram, player + sp::states) + ss::size * static_cast<uint32_t>(index);
}

// Posts an event of `type` for `state` with a one-word parameter image (its first
// byte, half-word or word, as the type reads it) `delta` microseconds from now.
void post(uint8_t* rdram, kalvo_context* ctx, uint32_t player, int16_t type, uint32_t state, uint32_t param,
          int32_t delta) {
    constexpr uint32_t frame = 0x20;
    const uint32_t event = kalvo::open_frame(ctx, frame) + 0x10;
    kalvo::write_u16(rdram, event + audlib::event::kind, static_cast<uint16_t>(type));
    write_u32(rdram, event + ev::state, state);
    write_u32(rdram, event + ev::param, param);
    write_u32(rdram, event + 0x0C, 0);
    call(evtq_post, rdram, ctx, {player + sp::evtq, event, static_cast<uint32_t>(delta)});
    kalvo::close_frame(ctx, frame);
}

// The API's events concern the current target.
void post_for_target(uint8_t* rdram, kalvo_context* ctx, int16_t type, uint32_t param) {
    const uint32_t player = arg(ctx, 0);
    post(rdram, ctx, player, type, state_at(rdram, player, read_s32(rdram, player + sp::target)), param, 0);
}

int32_t div_time(uint8_t* rdram, kalvo_context* ctx, int32_t us, float pitch) {
    return static_cast<int32_t>(call(_DivS32ByF32, rdram, ctx, {static_cast<uint32_t>(us), std::bit_cast<uint32_t>(pitch)}));
}

// The sound's pan moved by its sample's pan, kept within 0..127.
uint32_t voice_pan(uint8_t* rdram, uint32_t state, uint32_t sound) {
    int32_t pan = static_cast<int32_t>(read_u8(rdram, state + ss::pan)) + read_u8(rdram, sound + sn::sample_pan) - 64;
    return static_cast<uint32_t>(pan < 0 ? 0 : pan > 127 ? 127 : pan);
}

// v x byte / 127, rounded toward zero as the console's division does.
int32_t scale127(int32_t v, uint8_t byte) { return v * static_cast<int32_t>(byte) / 127; }

void end_sound(uint8_t* rdram, kalvo_context* ctx, uint32_t player, uint32_t syn, uint32_t state) {
    call(syn_stop_voice, rdram, ctx, {syn, state + ss::voice});
    call(syn_free_voice, rdram, ctx, {syn, state + ss::voice});
    call(_removeEvents, rdram, ctx, {player + sp::evtq, state});
    write_u32(rdram, state + ss::state, static_cast<uint32_t>(ss::stopped));
}
}  // namespace

// alSndpNew  a0=player a1=ALSndpConfig
// The states and event items come from the configuration's heap; the player
// joins the synthesizer as a client due at once, with its first tick queued.
void alSndpNew(uint8_t* rdram, kalvo_context* ctx) {
    constexpr const char* caller = "alSndpNew";
    const uint32_t player = arg(ctx, 0), config = arg(ctx, 1);
    const uint32_t heap = read_u32(rdram, config + audlib::sndp_config::heap);
    const int32_t sounds = read_s32(rdram, config + audlib::sndp_config::max_sounds);
    const int32_t events = read_s32(rdram, config + audlib::sndp_config::max_events);
    write_u32(rdram, player + sp::target, static_cast<uint32_t>(-1));
    write_u32(rdram, player + sp::frame_time, static_cast<uint32_t>(sp::tick_us));
    write_u32(rdram, player + sp::max_sounds, static_cast<uint32_t>(sounds));
    const uint32_t states =
        audlib::heap_take(rdram, ctx, heap, static_cast<uint32_t>(sounds), ss::size, "the sound states", caller);
    write_u32(rdram, player + sp::states, states);
    const uint32_t items =
        audlib::heap_take(rdram, ctx, heap, static_cast<uint32_t>(events), it::size, "the event items", caller);
    for (int32_t i = 0; i < sounds; ++i) write_u32(rdram, state_at(rdram, player, i) + ss::sound, 0);
    call(evtq_init, rdram, ctx, {player + sp::evtq, items, static_cast<uint32_t>(events)});

    write_u32(rdram, player + audlib::player::next, 0);
    write_u32(rdram, player + audlib::player::client_data, player);
    write_u32(rdram, player + audlib::player::handler, sp::handler);
    const uint32_t syn = audlib::current_synth(rdram);
    write_u32(rdram, player + sp::drvr, syn);
    call(syn_add_player, rdram, ctx, {syn, player});

    post(rdram, ctx, player, ev::tick, 0, 0, sp::tick_us);
    write_u32(rdram, player + sp::next_delta,
              call(evtq_next_event, rdram, ctx, {player + sp::evtq, player + sp::next_event}));
}

// alSndpAllocate  a0=player a1=ALSound -> v0=index of the state taken, -1 when all are in use
void alSndpAllocate(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0), sound = arg(ctx, 1);
    const int32_t sounds = read_s32(rdram, player + sp::max_sounds);
    for (int16_t i = 0; i < sounds; ++i) {
        const uint32_t s = state_at(rdram, player, i);
        if (read_u32(rdram, s + ss::sound) != 0) continue;
        write_u32(rdram, s + ss::sound, sound);
        kernel::write_s16(rdram, s + ss::priority, ss::default_priority);
        write_u32(rdram, s + ss::state, static_cast<uint32_t>(ss::stopped));
        kalvo::write_f32(rdram, s + ss::pitch, kalvo::read_f32(rdram, audlib::constants::sndp_default_pitch));
        kalvo::write_u8(rdram, s + ss::pan, 64);
        kalvo::write_u8(rdram, s + ss::fx_mix, 0);
        kernel::write_s16(rdram, s + ss::vol,
                          static_cast<int16_t>(static_cast<int32_t>(read_u8(rdram, sound + sn::sample_volume)) * 32767 / 127));
        kalvo::set_result_s32(ctx, i);
        return;
    }
    kalvo::set_result_s32(ctx, -1);
}

// alSndpDeallocate  a0=player a1=index (s16)
// Only a stopped state is freed; freeing the target leaves no target.
void alSndpDeallocate(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0);
    const int32_t index = static_cast<int16_t>(arg(ctx, 1));
    const uint32_t s = state_at(rdram, player, index);
    if (read_s32(rdram, s + ss::state) != ss::stopped) return;
    write_u32(rdram, s + ss::sound, 0);
    if (read_s32(rdram, player + sp::target) == index) write_u32(rdram, player + sp::target, static_cast<uint32_t>(-1));
}

// alSndpSetSound  a0=player a1=index (s16)
void alSndpSetSound(uint8_t* rdram, kalvo_context* ctx) {
    write_u32(rdram, arg(ctx, 0) + sp::target, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(arg(ctx, 1)))));
}

// alSndpGetState  a0=player -> v0=the target's state word
void alSndpGetState(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0);
    kalvo::set_result_u32(ctx, read_u32(rdram, state_at(rdram, player, read_s32(rdram, player + sp::target)) + ss::state));
}

// alSndpSetPriority  a0=player a1=index (s16) a2=priority (byte)
void alSndpSetPriority(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t s = state_at(rdram, arg(ctx, 0), static_cast<int16_t>(arg(ctx, 1)));
    kernel::write_s16(rdram, s + ss::priority, static_cast<int16_t>(arg(ctx, 2) & 0xFF));
}

// alSndpPlay  a0=player: a play event only for a stopped target.
void alSndpPlay(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0);
    const uint32_t s = state_at(rdram, player, read_s32(rdram, player + sp::target));
    if (read_s32(rdram, s + ss::state) != ss::stopped) return;
    post_for_target(rdram, ctx, ev::play, 0);
}

// alSndpStop  a0=player
void alSndpStop(uint8_t* rdram, kalvo_context* ctx) { post_for_target(rdram, ctx, ev::stop, 0); }

// alSndpSetVol  a0=player a1=volume (s16): the parameter's first half-word.
void alSndpSetVol(uint8_t* rdram, kalvo_context* ctx) { post_for_target(rdram, ctx, ev::vol, arg(ctx, 1) << 16); }

// alSndpSetPan  a0=player a1=pan (byte): the parameter's first byte.
void alSndpSetPan(uint8_t* rdram, kalvo_context* ctx) { post_for_target(rdram, ctx, ev::pan, arg(ctx, 1) << 24); }

// alSndpSetPitch  a0=player a1=pitch (f32 bits)
void alSndpSetPitch(uint8_t* rdram, kalvo_context* ctx) { post_for_target(rdram, ctx, ev::pitch, arg(ctx, 1)); }

// alSndpSetFXMix  a0=player a1=mix (byte)
void alSndpSetFXMix(uint8_t* rdram, kalvo_context* ctx) { post_for_target(rdram, ctx, ev::fx, arg(ctx, 1) << 24); }

// _sndpVoiceHandler 0x002C2080  a0=player -> v0=microseconds to its next call
// Handles every event due now; a due tick re-posts itself a tick later. A queue
// that has nothing to hand out (a player set up without event items) ends the
// run a tick later instead of looping on the empty queue for ever.
void _sndpVoiceHandler(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0);
    const uint32_t next = player + sp::next_event;
    int32_t delta;
    do {
        const int16_t type = read_s16(rdram, next + audlib::event::kind);
        if (type == audlib::event::none) {
            delta = read_s32(rdram, player + sp::frame_time);
            write_u32(rdram, player + sp::next_delta, static_cast<uint32_t>(delta));
            break;
        }
        if (type == ev::tick) {
            post(rdram, ctx, player, ev::tick, 0, 0, read_s32(rdram, player + sp::frame_time));
        } else {
            call(_handleEvent, rdram, ctx, {player, next});
        }
        delta = static_cast<int32_t>(call(evtq_next_event, rdram, ctx, {player + sp::evtq, next}));
        write_u32(rdram, player + sp::next_delta, static_cast<uint32_t>(delta));
    } while (delta == 0);
    write_u32(rdram, player + sp::cur_time, read_u32(rdram, player + sp::cur_time) + static_cast<uint32_t>(delta));
    kalvo::set_result_s32(ctx, delta);
}

// _handleEvent  a0=player a1=ALEvent
void _handleEvent(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0), event = arg(ctx, 1);
    const uint32_t syn = read_u32(rdram, player + sp::drvr);
    const uint32_t s = read_u32(rdram, event + ev::state);
    const uint32_t snd = read_u32(rdram, s + ss::sound);
    const uint32_t env = snd != 0 ? read_u32(rdram, snd + sn::envelope) : 0;
    const uint32_t voice = s + ss::voice;
    const int32_t state = read_s32(rdram, s + ss::state);
    const float pitch = kalvo::read_f32(rdram, s + ss::pitch);
    switch (read_s16(rdram, event + audlib::event::kind)) {
    case ev::play: {
        if (state != ss::stopped || snd == 0) break;
        constexpr uint32_t frame = 0x18;
        const uint32_t request = kalvo::open_frame(ctx, frame) + 0x10;
        kernel::write_s16(rdram, request + audlib::voice_config::priority, read_s16(rdram, s + ss::priority));
        kernel::write_s16(rdram, request + audlib::voice_config::fx_bus, 0);
        kalvo::write_u8(rdram, request + audlib::voice_config::unity_pitch, 0);
        // Without a physical voice the sound still runs through its stages, silently.
        call(syn_alloc_voice, rdram, ctx, {syn, voice, request});
        kalvo::close_frame(ctx, frame);
        const int32_t vol = scale127(read_s16(rdram, s + ss::vol), read_u8(rdram, env + en::attack_volume));
        const int32_t attack = read_s32(rdram, env + en::attack_time);
        call(alSynStartVoice, rdram, ctx, {syn, voice, read_u32(rdram, snd + sn::wavetable)});
        write_u32(rdram, s + ss::state, static_cast<uint32_t>(ss::playing));
        call(syn_set_pan, rdram, ctx, {syn, voice, voice_pan(rdram, s, snd)});
        call(syn_set_vol, rdram, ctx, {syn, voice, static_cast<uint32_t>(vol), static_cast<uint32_t>(attack)});
        call(syn_set_pitch, rdram, ctx, {syn, voice, std::bit_cast<uint32_t>(pitch)});
        call(syn_set_fxmix, rdram, ctx, {syn, voice, read_u8(rdram, s + ss::fx_mix)});
        post(rdram, ctx, player, ev::decay, s, 0, div_time(rdram, ctx, attack, pitch));
        break;
    }
    case ev::decay: {
        const int32_t decay = read_s32(rdram, env + en::decay_time);
        if (decay == -1) break;
        const int32_t vol = scale127(read_s16(rdram, s + ss::vol), read_u8(rdram, env + en::decay_volume));
        const int32_t d = div_time(rdram, ctx, decay, pitch);
        call(syn_set_vol, rdram, ctx, {syn, voice, static_cast<uint32_t>(vol), static_cast<uint32_t>(d)});
        post(rdram, ctx, player, ev::stop, s, 0, d);
        break;
    }
    case ev::stop: {
        if (snd == 0 || state != ss::playing) break;
        const int32_t d = div_time(rdram, ctx, read_s32(rdram, env + en::release_time), pitch);
        call(syn_set_vol, rdram, ctx, {syn, voice, 0, static_cast<uint32_t>(d)});
        if (d != 0) {
            post(rdram, ctx, player, ev::end, s, 0, d);
            write_u32(rdram, s + ss::state, static_cast<uint32_t>(ss::stopping));
        } else {
            end_sound(rdram, ctx, player, syn, s);
        }
        break;
    }
    case ev::end:
        end_sound(rdram, ctx, player, syn, s);
        break;
    case ev::pan:
        kalvo::write_u8(rdram, s + ss::pan, read_u8(rdram, event + ev::param));
        if (state == ss::playing && snd != 0) call(syn_set_pan, rdram, ctx, {syn, voice, voice_pan(rdram, s, snd)});
        break;
    case ev::vol: {
        const int16_t vol = read_s16(rdram, event + ev::param);
        kernel::write_s16(rdram, s + ss::vol, vol);
        if (state == ss::playing && snd != 0)
            call(syn_set_vol, rdram, ctx,
                 {syn, voice, static_cast<uint32_t>(scale127(vol, read_u8(rdram, env + en::decay_volume))), 1000});
        break;
    }
    case ev::pitch: {
        float p = kalvo::read_f32(rdram, event + ev::param);
        const float least = kalvo::read_f32(rdram, audlib::constants::sndp_min_pitch);
        if (p < least) p = least;
        kalvo::write_f32(rdram, s + ss::pitch, p);
        if (state == ss::playing) call(syn_set_pitch, rdram, ctx, {syn, voice, std::bit_cast<uint32_t>(p)});
        break;
    }
    case ev::fx:
        kalvo::write_u8(rdram, s + ss::fx_mix, read_u8(rdram, event + ev::param));
        if (state == ss::playing) call(syn_set_fxmix, rdram, ctx, {syn, voice, read_u8(rdram, s + ss::fx_mix)});
        break;
    default:
        break;
    }
}

// _removeEvents  a0=event queue a1=sound state
// Drops every queued event of the state; the item after a dropped one takes over
// its delta, so later events keep their times.
void _removeEvents(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t queue = arg(ctx, 0), state = arg(ctx, 1);
    const uint32_t mask = call(vornic::osSetIntMask_kalvo, rdram, ctx, {1});
    uint32_t item = read_u32(rdram, queue + audlib::event_queue::alloc_list + ln::next);
    while (item != 0) {
        const uint32_t next = read_u32(rdram, item + ln::next);
        if (read_u32(rdram, item + it::event + ev::state) == state) {
            if (next != 0) write_u32(rdram, next + it::delta, read_u32(rdram, next + it::delta) + read_u32(rdram, item + it::delta));
            call(alUnlink, rdram, ctx, {item});
            call(alLink, rdram, ctx, {item, queue + audlib::event_queue::free_list});
        }
        item = next;
    }
    call(vornic::osSetIntMask_kalvo, rdram, ctx, {mask});
}

// _DivS32ByF32  a0=integer a1=divisor (f32 bits) -> v0=trunc(integer / divisor)
// A quotient beyond the game's limit saturates at 0x7FFFFFFF. A divisor of 0 is
// reported; the result is then 0x7FFFFFFF for a positive integer and 0
// otherwise, where the console would convert an infinity or NaN.
void _DivS32ByF32(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t n = static_cast<int32_t>(arg(ctx, 0));
    const float divisor = std::bit_cast<float>(arg(ctx, 1));
    if (divisor == 0.0f) {
        audlib::report(rdram, ctx);
        kalvo::set_result_s32(ctx, n > 0 ? 0x7FFFFFFF : 0);
        return;
    }
    const float q = static_cast<float>(n) / divisor;
    if (static_cast<double>(q) > kalvo::read_f64(rdram, audlib::constants::sndp_time_limit)) {
        kalvo::set_result_s32(ctx, 0x7FFFFFFF);
        return;
    }
    kalvo::set_result_s32(ctx, TRUNC_W_S(q));
}

}  // namespace game
