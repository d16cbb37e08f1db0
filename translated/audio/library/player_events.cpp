// What the compressed and the MIDI sequence players do alike: their set-up, the
// handler's loop over the event queue, the events about voices, oscillators,
// volume and banks, and the MIDI messages on their channels. Each player's own
// routines call these with the constants of its copy of the code.
#include <bit>

#include "audio/library/library.h"
#include "audio/library/records.h"
#include "audio/library/sequences.h"
#include "kernel/calls.h"

namespace game::audlib {

namespace {
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::call;
using kernel::call_stacked;
namespace sp = seqp;
namespace vs = vstate;

uint32_t synth_of(uint8_t* rdram, uint32_t player) { return read_u32(rdram, player + sp::synth); }
// Channel states lie end to end from `chan_state`, so the address is the base plus `chan::size`
// times the index. The index is cut to eight bits but not compared with `max_channels`, so the
// caller must pass a channel the player was created with.
uint32_t channel_at(uint8_t* rdram, uint32_t player, uint32_t channel) {
    return read_u32(rdram, player + sp::chan_state) + chan::size * (channel & 0xFF);
}
// `player_run` adds the wait to the clock before it returns, so while an event is being handled
// this is already that event's due time.
int32_t now(uint8_t* rdram, uint32_t player) { return read_s32(rdram, player + sp::clock); }

uint32_t voice_vol(uint8_t* rdram, kalvo_context* ctx, uint32_t player, uint32_t state) {
    return call(seqp_voice_vol, rdram, ctx, {state, player});
}

// The voice's volume now, ramped over what is left of its envelope segment.
void refresh_volume(uint8_t* rdram, kalvo_context* ctx, uint32_t player, uint32_t state) {
    const uint32_t delta = call(seqp_voice_delta, rdram, ctx, {state, static_cast<uint32_t>(now(rdram, player))});
    call(syn_set_vol, rdram, ctx, {synth_of(rdram, player), state + vs::voice, voice_vol(rdram, ctx, player, state), delta});
}

// Arguments travel as 32-bit words, so the pitch ratio is passed as its float bit pattern and not
// converted to an integer.
void set_pitch(uint8_t* rdram, kalvo_context* ctx, uint32_t player, uint32_t state, float pitch) {
    call(syn_set_pitch, rdram, ctx, {synth_of(rdram, player), state + vs::voice, std::bit_cast<uint32_t>(pitch)});
}

// Stops, frees and forgets the voice of a state.
void end_voice(uint8_t* rdram, kalvo_context* ctx, uint32_t player, uint32_t voice) {
    const uint32_t synth = synth_of(rdram, player);
    call(syn_stop_voice, rdram, ctx, {synth, voice});
    call(syn_free_voice, rdram, ctx, {synth, voice});
    // The state is found through the voice's own `client_private` word, which is read here after
    // the synthesizer has been told to free the voice.
    const uint32_t state = voice_state_of(rdram, voice);
    // The flags are nonzero once `start_oscillator` has queued a tick (1 for tremolo, 2 for
    // vibrato). Those ticks carry the state's address, so the oscillators are stopped while the
    // state is still mapped, before the unmap below.
    if (read_u8(rdram, state + vs::osc_flags) != 0) call(seqp_stop_osc, rdram, ctx, {player, state});
    call(seqp_unmap_voice, rdram, ctx, {player, voice});
}

uint32_t release_time(uint8_t* rdram, uint32_t state) {
    // Follows state to sound to envelope to release time. The state must already have its sound,
    // which `note_on` stores right after allocating the voice.
    return read_u32(rdram, read_u32(rdram, read_u32(rdram, state + vs::sound) + sound::envelope) + envelope::release_time);
}

// Starts one oscillator of a new note (when the instrument has one and the
// player a routine): its first value goes into the float at `value`; its tick is
// queued with the flag `bit` set.
void start_oscillator(uint8_t* rdram, kalvo_context* ctx, uint32_t player, uint32_t state, uint32_t params,
                      uint32_t value, uint32_t state_word, int16_t kind, uint8_t bit, uint32_t channel) {
    // Both early returns leave the float at `value` untouched, which is why the caller puts a
    // default there first.
    const uint32_t init = read_u32(rdram, player + sp::osc_init);
    const uint32_t type = read_u8(rdram, params);
    if (type == 0 || init == 0) return;
    // Six arguments are more than the four register slots hold, hence the stacked call. The
    // routine gets the address where it leaves its own state word, the address for the first
    // value, the type and three parameter bytes, and returns the delay to the first tick.
    const uint32_t d = call_stacked(kalvo::get_function(init), rdram, ctx,
                                    {state_word, value, type, read_u8(rdram, params + 1), read_u8(rdram, params + 2),
                                     read_u8(rdram, params + 3)});
    // A zero delay means no tick is queued and no flag is set, so `end_voice` will not call the
    // oscillator stop on this one's account.
    if (d == 0) return;
    // The channel goes in the top byte of the last word because the vibrato tick reads it back as
    // the single byte at offset 12.
    post_event(rdram, ctx, player, kind, state, read_u32(rdram, state_word), channel << 24, static_cast<int32_t>(d));
    write_u8(rdram, state + vs::osc_flags, static_cast<uint8_t>(read_u8(rdram, state + vs::osc_flags) | bit));
}

// A note-on (the player must be playing): a voice state and synthesizer voice
// for the key's sound, started at the note's pitch, volume and pan, its decay
// queued after the attack and, for compressed notes, its note-off after the duration.
void note_on(uint8_t* rdram, kalvo_context* ctx, uint32_t player, uint32_t event, uint32_t channel, uint32_t key,
             uint32_t velocity, const PlayerFlavour& flavour) {
    // The sound is looked up before any voice state is claimed, so a key without a sound returns
    // with nothing to undo.
    const uint32_t sound = call(seqp_lookup_sound, rdram, ctx, {player, key, velocity, channel});
    if (sound == 0) return;
    const uint32_t c = channel_at(rdram, player, channel);
    constexpr uint32_t frame = 0x20;
    const uint32_t sp_ = kalvo::open_frame(ctx, frame);
    const uint32_t request = sp_ + 0x10, value = sp_ + 0x18, state_word = sp_ + 0x1C;
    kalvo::write_u16(rdram, request + voice_config::priority, read_u8(rdram, c + chan::priority));
    kalvo::write_u16(rdram, request + voice_config::fx_bus, 0);
    write_u8(rdram, request + voice_config::unity_pitch, 0);
    const uint32_t state = call(seqp_map_voice, rdram, ctx, {player, key, velocity, channel});
    // Without a voice state the note is dropped. The guest stack frame is already open here, so
    // this path has to close it as well.
    if (state == 0) {
        kalvo::close_frame(ctx, frame);
        return;
    }
    const uint32_t synth = synth_of(rdram, player), voice = state + vs::voice;
    call(syn_alloc_voice, rdram, ctx, {synth, voice, request});
    write_u32(rdram, state + vs::sound, sound);
    write_u8(rdram, state + vs::env_phase, vs::attack);
    // With the pedal at 64 or more the note starts as sustained, so its note-off will just mark it
    // held and the release waits for the pedal. At 63 it starts as an ordinary note.
    write_u8(rdram, state + vs::note_phase, read_u8(rdram, c + chan::sustain) >= 64 ? vs::sustained : vs::note_on);

    const uint32_t map = read_u32(rdram, sound + sound::keymap);
    // A semitone is 100 cents. Key 64 on a sound with key base 60 and detune -5 gives 4 * 100 - 5
    // = 395 cents; a key below the base gives a negative number, which keeps its sign through the
    // cast to a word.
    const int32_t cents = (static_cast<int32_t>(key) - read_u8(rdram, map + keymap::key_base)) * 100 +
                          kalvo::read_s8(rdram, map + keymap::detune);
    call(audlib_cents_to_ratio, rdram, ctx, {static_cast<uint32_t>(cents)});
    // The ratio comes back in the float result register, so it has to be taken before another call
    // can overwrite it. It is kept without bend or vibrato, so that those can be multiplied in
    // afresh whenever they change.
    kalvo::write_f32(rdram, state + vs::pitch, ctx->f0.fl);

    const uint32_t env = read_u32(rdram, sound + sound::envelope);
    const int32_t attack = read_s32(rdram, env + envelope::attack_time);
    // Gain, phase and segment end describe the envelope segment under way: the voice heads for the
    // attack volume and gets there at now plus the attack time. The envelope event queued below
    // moves all three on to the decay.
    write_u8(rdram, state + vs::env_gain, read_u8(rdram, env + envelope::attack_volume));
    write_u8(rdram, state + vs::osc_flags, 0);
    write_u32(rdram, state + vs::env_end, static_cast<uint32_t>(now(rdram, player)) + static_cast<uint32_t>(attack));

    const uint32_t inst = read_u32(rdram, c + chan::instrument);
    // The slot is loaded with the player's default tremolo first, so a note without a tremolo
    // oscillator still stores a proper value below.
    write_u32(rdram, value, read_u32(rdram, flavour.tremolo));
    // The channel is passed as 0 because the tremolo tick never reads it; the vibrato tick needs
    // the real one to find the channel's pitch bend.
    start_oscillator(rdram, ctx, player, state, inst + instrument::tremolo, value, state_word, ev::tremolo_tick, 1, 0);
    write_u8(rdram, state + vs::tremolo,
             static_cast<uint8_t>(float_to_u32(rdram, kalvo::read_f32(rdram, value), flavour.note_2p31)));
    // The same stack slot now serves the vibrato, so the tremolo byte has to be stored before this
    // line. Vibrato stays a float, since it is a factor of the pitch, and is copied as a raw word.
    write_u32(rdram, value, read_u32(rdram, flavour.vibrato));
    start_oscillator(rdram, ctx, player, state, inst + instrument::vibrato, value, state_word, ev::vibrato_tick, 2,
                     channel);
    write_u32(rdram, state + vs::vibrato, read_u32(rdram, value));

    // The sounding pitch is the product of channel bend, the note's own ratio and vibrato. The
    // pitch bend and vibrato handlers rebuild it from the same three stored factors, so each of
    // them must be current in memory. Regrouping the multiplications can change the rounding.
    const float pitch = (kalvo::read_f32(rdram, c + chan::pitch_bend) * kalvo::read_f32(rdram, state + vs::pitch)) *
                        kalvo::read_f32(rdram, state + vs::vibrato);
    const uint32_t mix = read_u8(rdram, c + chan::fx_mix);
    // Pan and volume are worked out from the state and the player alone, so the gain, phase and
    // tremolo written above must be in place before these two calls.
    const uint32_t pan = call(seqp_voice_pan, rdram, ctx, {state, player});
    const uint32_t volume = voice_vol(rdram, ctx, player, state);
    call_stacked(syn_start_voice_params, rdram, ctx,
                 {synth, voice, read_u32(rdram, sound + sound::wavetable), std::bit_cast<uint32_t>(pitch), volume, pan,
                  mix, static_cast<uint32_t>(attack)});
    // Queues the step from attack to decay, due when the attack ends. The words carry the voice,
    // the decay time as the length of the next ramp, and the decay volume in the top byte, just as
    // the envelope case of `handle_common_kind` reads them.
    post_event(rdram, ctx, player, ev::envelope, voice, read_u32(rdram, env + envelope::decay_time),
               static_cast<uint32_t>(read_u8(rdram, env + envelope::decay_volume)) << 24, attack);
    // The word at offset 12, after the message bytes, holds the duration in sequence ticks. It is
    // consulted only for a player whose flavour posts its own note-offs, and 0 means none is
    // queued.
    const uint32_t duration = read_u32(rdram, event + 12);
    if (flavour.posts_note_off && duration != 0) {
        // Ticks become clock time through the current `uspt`: 96 ticks at 5000 each give 480000.
        // The delay is fixed here, so a later tempo change does not move a note-off that is
        // already queued.
        const uint32_t delay = read_u32(rdram, player + sp::uspt) * duration;
        // The message is packed the way `handle_midi_message` reads it, with the status at offset
        // 8 and the key at offset 9. Channel 3, key 60 gives 0x833C0000.
        post_event(rdram, ctx, player, ev::note_off, 0, ((0x80 | channel) << 24) | (key << 16), 0,
                   static_cast<int32_t>(delay));
    }
    kalvo::close_frame(ctx, frame);
}

// Ends a key on one channel, or defers that while the pedal is down. A sustained note only becomes
// `held_off` and goes on sounding until `controller` sees the pedal lifted; any other note is
// released over its envelope's release time. A key with no voice is ignored.
void note_off(uint8_t* rdram, kalvo_context* ctx, uint32_t player, uint32_t channel, uint32_t key) {
    const uint32_t state = call(seqp_lookup_voice, rdram, ctx, {player, key, channel});
    if (state == 0) return;
    if (read_u8(rdram, state + vs::note_phase) == vs::sustained) {
        write_u8(rdram, state + vs::note_phase, vs::held_off);
        return;
    }
    write_u8(rdram, state + vs::note_phase, vs::released);
    call(seqp_release_voice, rdram, ctx, {player, state + vs::voice, release_time(rdram, state)});
}

// Stores a controller value in the channel, where later notes find it, and then applies it to the
// voices already sounding there. The store comes first because the volume and pan helpers are not
// handed the new value.
void controller(uint8_t* rdram, kalvo_context* ctx, uint32_t player, uint32_t channel, uint32_t number, uint32_t value) {
    const uint32_t c = channel_at(rdram, player, channel);
    const uint32_t synth = synth_of(rdram, player);
    uint32_t field = 0;
    switch (number) {
    case 7: field = chan::volume; break;
    case 10: field = chan::pan; break;
    case 16: field = chan::priority; break;
    case 64: field = chan::sustain; break;
    case 91: field = chan::fx_mix; break;
    // Leaving here for other controllers matters: `field` would still be 0 and the write below
    // would land on the start of the channel state.
    default: return;
    }
    write_u8(rdram, c + field, static_cast<uint8_t>(value));
    // Priority is used when a voice is requested in `note_on`, so voices already sounding are left
    // alone.
    if (number == 16) return;
    for (uint32_t s = read_u32(rdram, player + sp::vs_head); s != 0;) {
        // The link is read before the voice is touched, so the walk does not depend on this state
        // staying in the list while it is handled.
        const uint32_t next = read_u32(rdram, s + vs::next);
        if (read_u8(rdram, s + vs::channel) == channel) {
            const uint32_t voice = s + vs::voice;
            const uint8_t phase = read_u8(rdram, s + vs::note_phase);
            if (number == 7) {
                // A voice in its release phase is already fading out, and a new volume ramp would
                // override that fade.
                if (read_u8(rdram, s + vs::env_phase) != vs::release) refresh_volume(rdram, ctx, player, s);
            } else if (number == 10) {
                call(syn_set_pan, rdram, ctx, {synth, voice, call(seqp_voice_pan, rdram, ctx, {s, player})});
            } else if (number == 91) {
                call(syn_set_fxmix, rdram, ctx, {synth, voice, value});
            } else if (phase != vs::released) {  // the sustain pedal
                // Lifting the pedal (below 64) turns a note whose key is still down back into an
                // ordinary one, while a note whose key has already gone up is released now.
                // Pressing it turns ordinary notes into sustained ones; a `held_off` note stays as
                // it is.
                if (value < 64 && phase == vs::sustained) {
                    write_u8(rdram, s + vs::note_phase, vs::note_on);
                } else if (value < 64 && phase == vs::held_off) {
                    write_u8(rdram, s + vs::note_phase, vs::released);
                    call(seqp_release_voice, rdram, ctx, {player, voice, release_time(rdram, s)});
                } else if (value >= 64 && phase == vs::note_on) {
                    write_u8(rdram, s + vs::note_phase, vs::sustained);
                }
            }
        }
        s = next;
    }
}
int32_t state_of(uint8_t* rdram, uint32_t player) { return read_s32(rdram, player + sp::state); }

// A stopping player's end: every voice stopped and freed (kind 16).
void stop_all_voices(uint8_t* rdram, kalvo_context* ctx, uint32_t player) {
    // The list head is read again on each turn rather than following links, since `end_voice`
    // unmaps the state it is given. The loop ends only because that unmapping takes the state off
    // the list.
    for (uint32_t s; (s = read_u32(rdram, player + sp::vs_head)) != 0;) end_voice(rdram, ctx, player, s + vs::voice);
}

// Every voice whose end is not due within the stop fade is released over it (kind 17).
void release_long_voices(uint8_t* rdram, kalvo_context* ctx, uint32_t player) {
    // The next link is saved before the release call, for the same reason as in `controller`.
    for (uint32_t s = read_u32(rdram, player + sp::vs_head); s != 0;) {
        const uint32_t next = read_u32(rdram, s + vs::next), voice = s + vs::voice;
        if (call(seqp_voice_needs_kill, rdram, ctx, {player, voice, static_cast<uint32_t>(sp::stop_fade)}) == 1)
            call(seqp_release_voice, rdram, ctx, {player, voice, static_cast<uint32_t>(sp::stop_fade)});
        s = next;
    }
}

// Stopping: the stop comes after everything queued.
void end_of_play(uint8_t* rdram, kalvo_context* ctx, uint32_t player) {
    // The state must be `stopping` by the time the queued stop is handled, because that case does
    // nothing in any other state.
    write_u32(rdram, player + sp::state, static_cast<uint32_t>(sp::stopping));
    post_event(rdram, ctx, player, ev::stop, 0, 0, 0, event_queue::at_end);
}
}  // namespace

// The fields are filled by position, so these lines must keep the declaration order of
// `PlayerFlavour`; swapping two of the flags would still compile. The first four entries are
// addresses of constants in guest memory, read at each use, not the values themselves.
const PlayerFlavour cseqp_flavour = {seq_constants::cseqp_tick_2p31,
                                     seq_constants::cseqp_tremolo,
                                     seq_constants::cseqp_note_2p31,
                                     seq_constants::cseqp_vibrato,
                                     true,
                                     true,
                                     false,
                                     true,
                                     cseq_next_event,
                                     cseqp_handle_next_seq_event,
                                     cseqp_handle_midi,
                                     cseqp_handle_meta,
                                     cseqp_post_next_seq_event,
                                     cseqp_set_uspt_from_tempo};
const PlayerFlavour mseqp_flavour = {seq_constants::mseqp_tick_2p31,
                                     seq_constants::mseqp_tremolo,
                                     seq_constants::mseqp_note_2p31,
                                     seq_constants::mseqp_vibrato,
                                     false,
                                     false,
                                     true,
                                     false,
                                     mseq_next_event,
                                     mseqp_handle_next_seq_event,
                                     mseqp_handle_midi,
                                     mseqp_handle_meta,
                                     mseqp_post_next_seq_event,
                                     mseqp_set_uspt_from_tempo};

// The signed conversion covers values below 2^31. Larger ones have 2^31 taken off first and put
// back as the top bit: 3000000000 becomes 852516352, and setting the top bit restores 3000000000.
// The threshold is read from the calling player's own constant.
uint32_t float_to_u32(uint8_t* rdram, float v, uint32_t c2p31) {
    const float two31 = kalvo::read_f32(rdram, c2p31);
    if (v >= two31) return static_cast<uint32_t>(TRUNC_W_S(v - two31)) | 0x80000000u;
    return static_cast<uint32_t>(TRUNC_W_S(v));
}

uint32_t voice_state_of(uint8_t* rdram, uint32_t voice) { return read_u32(rdram, voice + voice::client_private); }

// Builds a 16-byte event on the guest stack and posts it to the player's queue. The meaning of the
// three words depends on the kind. The delay counts from the present, and `event_queue::at_end`
// asks for a place behind everything queued.
void post_event(uint8_t* rdram, kalvo_context* ctx, uint32_t player, int16_t kind, uint32_t w4, uint32_t w8,
                uint32_t w12, int32_t delay) {
    constexpr uint32_t frame = 0x20;
    const uint32_t e = kalvo::open_frame(ctx, frame) + 0x10;
    // The kind is the upper half of the first word, because handlers read it back as a 16-bit
    // value at the event's start.
    write_u32(rdram, e, static_cast<uint32_t>(static_cast<uint16_t>(kind)) << 16);
    write_u32(rdram, e + 4, w4);
    write_u32(rdram, e + 8, w8);
    write_u32(rdram, e + 12, w12);
    call(evtq_post, rdram, ctx, {player + sp::queue, e, static_cast<uint32_t>(delay)});
    kalvo::close_frame(ctx, frame);
}

// Sets up a stopped player from its configuration, taking channel states, voice states and event
// items from the configured heap. Each block is taken and stored before the call that initialises
// it, and joining the synthesizer comes last.
void player_create(uint8_t* rdram, kalvo_context* ctx, uint32_t player, uint32_t config, uint32_t handler) {
    namespace cf = seqp_config;
    const uint32_t heap = read_u32(rdram, config + cf::heap);
    const uint32_t synth = read_u32(rdram, globals_word);
    write_u32(rdram, player + sp::synth, synth);
    write_u32(rdram, player + sp::sequence, 0);
    write_u32(rdram, player + sp::clock, 0);
    write_u32(rdram, player + sp::bank, 0);
    write_u32(rdram, player + sp::uspt, static_cast<uint32_t>(sp::default_uspt));
    write_u32(rdram, player + sp::next_delta, 0);
    write_u32(rdram, player + sp::state, static_cast<uint32_t>(sp::stopped));
    kalvo::write_u16(rdram, player + sp::chan_mask, 0x00FF);
    kalvo::write_u16(rdram, player + sp::volume, 0x7FFF);
    write_u8(rdram, player + sp::max_channels, read_u8(rdram, config + cf::max_channels));
    // `player_run` handles `next_event` before it fetches anything from the queue, so the first
    // event has to be planted here. Handling this tick queues the following one, which keeps the
    // player being called even when nothing plays.
    kalvo::write_u16(rdram, player + sp::next_event + event::kind, static_cast<uint16_t>(ev::api_tick));
    write_u32(rdram, player + sp::frame_time, static_cast<uint32_t>(sp::default_frame_time));
    write_u32(rdram, player + sp::osc_init, read_u32(rdram, config + cf::osc_init));
    write_u32(rdram, player + sp::osc_update, read_u32(rdram, config + cf::osc_update));
    write_u32(rdram, player + sp::osc_stop, read_u32(rdram, config + cf::osc_stop));

    const uint32_t channels = read_u8(rdram, player + sp::max_channels);
    write_u32(rdram, player + sp::chan_state, heap_take(rdram, ctx, heap, channels, chan::size, "channel states", "a sequence player's set-up"));
    call(seqp_init_chan_state, rdram, ctx, {player});

    const uint32_t voices = read_u32(rdram, config + cf::max_voices);
    const uint32_t pool = heap_take(rdram, ctx, heap, voices, vs::size, "voice states", "a sequence player's set-up");
    write_u32(rdram, player + sp::vs_head, 0);
    write_u32(rdram, player + sp::vs_tail, 0);
    write_u32(rdram, player + sp::vs_free, 0);
    // Each state is pushed on the front of the free list, so the last one in the pool ends up
    // first: with three states the list runs 2, 1, 0. With no voices the list stays empty.
    for (uint32_t i = 0; i < voices; ++i) {
        const uint32_t s = pool + vs::size * i;
        write_u32(rdram, s + vs::next, read_u32(rdram, player + sp::vs_free));
        write_u32(rdram, player + sp::vs_free, s);
    }
    const uint32_t events = read_u32(rdram, config + cf::max_events);
    const uint32_t items = heap_take(rdram, ctx, heap, events, event_item::size, "event items", "a sequence player's set-up");
    call(evtq_init, rdram, ctx, {player + sp::queue, items, events});

    write_u32(rdram, player + player::next, 0);
    write_u32(rdram, player + player::client_data, player);
    write_u32(rdram, player + player::handler, handler);
    // Adding the player makes it reachable for the synthesizer, so its handler, queue and lists
    // must be complete by now.
    call(syn_add_player, rdram, ctx, {synth, player});
}

// Handles the event that has fallen due, then everything due at the same moment, and returns the
// time until the next one. With following waits of 0, 0 and 5000, three events are handled in this
// call, the fourth is left in `next_event`, and 5000 is returned.
int32_t player_run(uint8_t* rdram, kalvo_context* ctx, uint32_t player,
                   void (*handle)(uint8_t*, kalvo_context*, uint32_t player, uint32_t event)) {
    const uint32_t current = player + sp::next_event;
    int32_t delta = 0;
    for (;;) {
        handle(rdram, ctx, player, current);
        // The fetched event overwrites the one just handled, so a handler must not keep its
        // address for later.
        delta = static_cast<int32_t>(call(evtq_next_event, rdram, ctx, {player + sp::queue, current}));
        if (delta != 0) break;
        // A queue without items (a player made with no events) has no tick to
        // come back for: wait a frame time instead of spinning here.
        if (read_s16(rdram, current + event::kind) == event::none) {
            delta = read_s32(rdram, player + sp::frame_time);
            break;
        }
    }
    write_u32(rdram, player + sp::next_delta, static_cast<uint32_t>(delta));
    // The clock is moved on to the next event's due time now, ahead of the call that will handle
    // it.
    write_u32(rdram, player + sp::clock, read_u32(rdram, player + sp::clock) + static_cast<uint32_t>(delta));
    return delta;
}

// Carries out the event kinds both players share and returns true. False means the kind is left to
// the player's own handler, as with the note-offs that `note_on` queues.
bool handle_common_kind(uint8_t* rdram, kalvo_context* ctx, uint32_t player, uint32_t e, const PlayerFlavour& flavour) {
    const uint32_t synth = synth_of(rdram, player);
    switch (read_s16(rdram, e + event::kind)) {
    case ev::seq_step:
        call(flavour.handle_step, rdram, ctx, {player});
        return true;
    case ev::player_midi:
        call(flavour.handle_midi, rdram, ctx, {player, e});
        return true;
    case ev::player_meta:
        call(flavour.handle_meta, rdram, ctx, {player, e});
        return true;
    case ev::note_end:
        end_voice(rdram, ctx, player, read_u32(rdram, e + 4));
        return true;
    case ev::envelope: {
        const uint32_t voice = read_u32(rdram, e + 4);
        const uint32_t state = voice_state_of(rdram, voice);
        // Only an attack moves on to decay. A voice that has meanwhile entered its release keeps
        // that phase, which `controller` relies on to leave it alone.
        if (read_u8(rdram, state + vs::env_phase) == vs::attack) write_u8(rdram, state + vs::env_phase, vs::decay);
        write_u32(rdram, state + vs::env_end, static_cast<uint32_t>(now(rdram, player)) + read_u32(rdram, e + 8));
        write_u8(rdram, state + vs::env_gain, read_u8(rdram, e + 12));
        // The volume is computed after the new gain is stored, so the ramp heads for the new
        // segment's level and lasts exactly that segment.
        call(syn_set_vol, rdram, ctx, {synth, voice, voice_vol(rdram, ctx, player, state), read_u32(rdram, e + 8)});
        return true;
    }
    case ev::api_tick:
        // The tick queues its own successor one frame time later, so it repeats for as long as it
        // is not removed from the queue.
        post_event(rdram, ctx, player, ev::api_tick, 0, 0, 0, read_s32(rdram, player + sp::frame_time));
        return true;
    case ev::player_volume:
        kalvo::write_u16(rdram, player + sp::volume, kalvo::read_u16(rdram, e + 4));
        for (uint32_t s = read_u32(rdram, player + sp::vs_head); s != 0; s = read_u32(rdram, s + vs::next))
            refresh_volume(rdram, ctx, player, s);
        return true;
    case ev::channel_priority:
        write_u8(rdram, channel_at(rdram, player, read_u8(rdram, e + 4)) + chan::priority, read_u8(rdram, e + 5));
        return true;
    case ev::set_bank:
        if (state_of(rdram, player) != sp::stopped) report(rdram, ctx);
        write_u32(rdram, player + sp::bank, read_u32(rdram, e + 4));
        call(seqp_init_from_bank, rdram, ctx, {player, read_u32(rdram, e + 4)});
        return true;
    case ev::tremolo_tick: {
        const uint32_t state = read_u32(rdram, e + 4), osc = read_u32(rdram, e + 8);
        const uint32_t sp_ = kalvo::open_frame(ctx, 0x18);
        const uint32_t value = sp_ + 0x10;
        // The update routine writes the oscillator's new value into the stack slot and returns the
        // delay to its next tick.
        const uint32_t d = call(kalvo::get_function(read_u32(rdram, player + sp::osc_update)), rdram, ctx, {osc, value});
        write_u8(rdram, state + vs::tremolo,
                 static_cast<uint8_t>(float_to_u32(rdram, kalvo::read_f32(rdram, value), flavour.tick_2p31)));
        kalvo::close_frame(ctx, 0x18);
        refresh_volume(rdram, ctx, player, state);
        // Posting the next tick with the same state and oscillator keeps the oscillator running
        // until it is stopped from outside, as `end_voice` does.
        post_event(rdram, ctx, player, ev::tremolo_tick, state, osc, 0, static_cast<int32_t>(d));
        return true;
    }
    case ev::vibrato_tick: {
        const uint32_t state = read_u32(rdram, e + 4), osc = read_u32(rdram, e + 8), channel = read_u8(rdram, e + 12);
        const uint32_t sp_ = kalvo::open_frame(ctx, 0x18);
        const uint32_t value = sp_ + 0x10;
        const uint32_t d = call(kalvo::get_function(read_u32(rdram, player + sp::osc_update)), rdram, ctx, {osc, value});
        const float v = kalvo::read_f32(rdram, value);
        kalvo::close_frame(ctx, 0x18);
        kalvo::write_f32(rdram, state + vs::vibrato, v);
        // The bend is fetched from the channel on every tick, so a pitch bend that arrives between
        // two ticks is kept.
        const float bend = kalvo::read_f32(rdram, channel_at(rdram, player, channel) + chan::pitch_bend);
        set_pitch(rdram, ctx, player, state, bend * (kalvo::read_f32(rdram, state + vs::pitch) * v));
        post_event(rdram, ctx, player, ev::vibrato_tick, state, osc, channel << 24, static_cast<int32_t>(d));
        return true;
    }
    case ev::set_sequence:
        if (state_of(rdram, player) == sp::playing) report(rdram, ctx);
        write_u32(rdram, player + sp::sequence, read_u32(rdram, e + 4));
        // The sequence must be stored first, because the conversion reads the ticks-per-quarter
        // factor out of the sequence the player now holds.
        call(flavour.set_uspt, rdram, ctx, {player, sp::default_tempo_bits});
        if (read_u32(rdram, player + sp::bank) != 0)
            call(seqp_init_from_bank, rdram, ctx, {player, read_u32(rdram, player + sp::bank)});
        return true;
    case ev::play:
        // A play while already playing is ignored; otherwise a second chain of sequence steps
        // would be queued beside the first.
        if (state_of(rdram, player) != sp::playing) {
            write_u32(rdram, player + sp::state, static_cast<uint32_t>(sp::playing));
            call(flavour.post_next, rdram, ctx, {player});
        }
        return true;
    case ev::stop:
        // The stop counts only if the player is still stopping. If a play was handled after the
        // stop was queued, the state is `playing` again and the old stop has no effect.
        if (state_of(rdram, player) == sp::stopping) {
            stop_all_voices(rdram, ctx, player);
            if (flavour.resets_clock) write_u32(rdram, player + sp::clock, 0);
            write_u32(rdram, player + sp::state, static_cast<uint32_t>(sp::stopped));
        }
        return true;
    case ev::stopping:
        if (state_of(rdram, player) == sp::playing) {
            // Pending steps, note-offs and queued messages are removed before the stop is posted.
            // The stop goes behind all that is left, so a note-off far in the future would
            // otherwise hold it back.
            call(evtq_flush_kind, rdram, ctx, {player + sp::queue, static_cast<uint32_t>(ev::seq_step)});
            if (flavour.flushes_note_offs)
                call(evtq_flush_kind, rdram, ctx, {player + sp::queue, static_cast<uint32_t>(ev::note_off)});
            call(evtq_flush_kind, rdram, ctx, {player + sp::queue, static_cast<uint32_t>(ev::player_midi)});
            // The releases come before `end_of_play`, so that whatever they queue lies ahead of
            // the stop.
            release_long_voices(rdram, ctx, player);
            end_of_play(rdram, ctx, player);
        }
        return true;
    case ev::seq_midi:
    case ev::tempo:
    case ev::seq_end:
        report(rdram, ctx);  // reader events never reach the queue
        return true;
    default:
        return false;
    }
}

// Applies one channel message, with the status at offset 8 and its data bytes at 9 and 10.
// Messages read from the sequence and those queued by `post_event` share this layout, so both
// arrive here.
void handle_midi_message(uint8_t* rdram, kalvo_context* ctx, uint32_t player, uint32_t e, const PlayerFlavour& flavour) {
    const uint32_t status = read_u8(rdram, e + 8), channel = status & 0x0F;
    const uint32_t byte1 = read_u8(rdram, e + 9), byte2 = read_u8(rdram, e + 10);
    const uint32_t c = channel_at(rdram, player, channel);
    switch (status & 0xF0) {
    case 0x90:
        // A note-on with velocity 0 is a note-off and falls through to that case. A real note-on
        // is taken only while playing, so a stopping player starts no new voices but still ends
        // old ones.
        if (byte2 != 0) {
            if (state_of(rdram, player) == sp::playing)
                note_on(rdram, ctx, player, e, channel, byte1, byte2, flavour);
            break;
        }
        [[fallthrough]];
    case 0x80:
        note_off(rdram, ctx, player, channel, byte1);
        break;
    case 0xA0: {
        const uint32_t s = call(seqp_lookup_voice, rdram, ctx, {player, byte1, channel});
        if (s != 0) {
            // Key pressure replaces the stored note velocity, and the refresh then ramps the voice
            // to the volume that results.
            write_u8(rdram, s + vs::velocity, static_cast<uint8_t>(byte2));
            refresh_volume(rdram, ctx, player, s);
        }
        break;
    }
    case 0xB0:
        controller(rdram, ctx, player, channel, byte1, byte2);
        break;
    case 0xC0: {
        const uint32_t bank_at = read_u32(rdram, player + sp::bank);
        if (bank_at == 0) {
            report(rdram, ctx);
        } else if (static_cast<int32_t>(byte1) < read_s16(rdram, bank_at + bank::instrument_count)) {
            call(seqp_set_inst_chan, rdram, ctx, {player, read_u32(rdram, bank_at + bank::instruments + 4 * byte1), channel});
        }
        break;
    }
    case 0xD0:
        // Channel pressure does for every voice on the channel what key pressure does for one.
        for (uint32_t s = read_u32(rdram, player + sp::vs_head); s != 0; s = read_u32(rdram, s + vs::next)) {
            if (read_u8(rdram, s + vs::channel) != channel) continue;
            write_u8(rdram, s + vs::velocity, static_cast<uint8_t>(byte1));
            refresh_volume(rdram, ctx, player, s);
        }
        break;
    case 0xE0: {
        // The second data byte holds the upper seven bits, so bytes 0 and 64 give 64 * 128 - 8192
        // = 0, the centre, and the range is -8192 to 8191.
        const int32_t bend = static_cast<int32_t>(byte2 * 128 + byte1) - 8192;
        // The product is formed before the division to keep the fraction. Bytes 0 and 96 give a
        // bend of 4096, and with a range of 200 that is 4096 * 200 / 8192 = 100 cents.
        const int32_t cents = bend * read_s16(rdram, c + chan::bend_range) / 8192;
        call(audlib_cents_to_ratio, rdram, ctx, {static_cast<uint32_t>(cents)});
        const float ratio = ctx->f0.fl;
        // The stored ratio serves later notes and vibrato ticks; the loop below brings the voices
        // already sounding into line.
        kalvo::write_f32(rdram, c + chan::pitch_bend, ratio);
        for (uint32_t s = read_u32(rdram, player + sp::vs_head); s != 0; s = read_u32(rdram, s + vs::next)) {
            if (read_u8(rdram, s + vs::channel) != channel) continue;
            set_pitch(rdram, ctx, player, s,
                      (ratio * kalvo::read_f32(rdram, s + vs::pitch)) * kalvo::read_f32(rdram, s + vs::vibrato));
        }
        break;
    }
    default:
        break;
    }
}

// Reads one event from the sequence, acts on it and has the next step queued, so playback is a
// chain of single steps. The chain ends at the sequence's end, or at once when no sequence is set.
void handle_step(uint8_t* rdram, kalvo_context* ctx, uint32_t player, const PlayerFlavour& flavour) {
    const uint32_t seq = read_u32(rdram, player + sp::sequence);
    if (seq == 0) return;
    constexpr uint32_t frame = 0x20;
    const uint32_t e = kalvo::open_frame(ctx, frame) + 0x10;
    // A reader can leave the event unwritten, as the MIDI-file one does for meta events it does
    // not decode. Clearing it first makes the kind read below 0 instead of whatever the stack
    // held.
    for (uint32_t i = 0; i < event::size; i += 4) write_u32(rdram, e + i, 0);
    call(flavour.next_event, rdram, ctx, {seq, e});
    const int16_t kind = read_s16(rdram, e);
    if (kind == ev::seq_midi) {
        call(flavour.handle_midi, rdram, ctx, {player, e});
        call(flavour.post_next, rdram, ctx, {player});
    } else if (kind == ev::tempo) {
        // The tempo is applied before the next step is queued, so the wait for that step can
        // already be reckoned at the new rate.
        call(flavour.handle_meta, rdram, ctx, {player, e});
        call(flavour.post_next, rdram, ctx, {player});
    } else if (kind == ev::seq_end) {
        end_of_play(rdram, ctx, player);  // no flush: the notes play out
    } else if (flavour.reader_marks && (kind == ev::track_end || kind == ev::loop_start || kind == ev::loop_end)) {
        call(flavour.post_next, rdram, ctx, {player});
    } else {
        report(rdram, ctx);
    }
    kalvo::close_frame(ctx, frame);
}

void set_uspt(uint8_t* rdram, uint32_t player, uint32_t tempo_bits, uint32_t qnpt) {
    const uint32_t seq = read_u32(rdram, player + sp::sequence);
    int32_t uspt = sp::default_uspt;
    // Time per tick is the tempo times the sequence's `qnpt` factor, cut to a whole number: 500000
    // at a factor of 1/480 gives 1041. The offset of that factor is a parameter because each kind
    // of sequence has its own layout.
    if (seq != 0) uspt = TRUNC_W_S(std::bit_cast<float>(tempo_bits) * kalvo::read_f32(rdram, seq + qnpt));
    write_u32(rdram, player + sp::uspt, static_cast<uint32_t>(uspt));
}

int32_t tempo_of(uint8_t* rdram, uint32_t e) {
    // Anything but a tempo meta event gives -1, which cannot be mistaken for a tempo because three
    // bytes never make a negative number.
    if (read_u8(rdram, e + 8) != 0xFF || read_u8(rdram, e + 9) != 0x51) return -1;
    // The byte at offset 10 is the length and is skipped. The tempo follows with its highest byte
    // first: 07 A1 20 gives 500000.
    return static_cast<int32_t>((static_cast<uint32_t>(read_u8(rdram, e + 11)) << 16) |
                                (static_cast<uint32_t>(read_u8(rdram, e + 12)) << 8) | read_u8(rdram, e + 13));
}

}  // namespace game::audlib
