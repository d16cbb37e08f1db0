// What both sequence players share about notes: per-channel state set from the
// bank's instruments, the pool of voice states tied to synthesizer voices, the
// sound a key and velocity pick, a voice's volume and pan, and the release of a
// voice with the queued events that belong to it.
#include "audio/library/library.h"
#include "audio/library/records.h"
#include "audio/library/sequences.h"
#include "kernel/calls.h"

namespace game {

namespace {
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
namespace sp = audlib::seqp;
namespace ch = audlib::chan;
namespace vs = audlib::vstate;
namespace ev = audlib::ev;
namespace ln = audlib::link;
namespace it = audlib::event_item;

uint32_t channel_at(uint8_t* rdram, uint32_t player, uint32_t channel) {
    return read_u32(rdram, player + sp::chan_state) + ch::size * (channel & 0xFF);
}
uint32_t channel_of(uint8_t* rdram, uint32_t player, uint32_t state) {
    return channel_at(rdram, player, read_u8(rdram, state + vs::channel));
}

// The channel's settings other than its instrument and pitch-bend ratio.
void reset_channel(uint8_t* rdram, uint32_t c) {
    write_u8(rdram, c + ch::fx_id, 0);
    write_u8(rdram, c + ch::fx_mix, 0);
    write_u8(rdram, c + ch::pan, 64);
    write_u8(rdram, c + ch::volume, 127);
    write_u8(rdram, c + ch::priority, 5);
    write_u8(rdram, c + ch::sustain, 0);
    kalvo::write_u16(rdram, c + ch::bend_range, 200);
}

// Takes a queued item out, the item after it keeping its time, onto the free list.
void drop_item(uint8_t* rdram, kalvo_context* ctx, uint32_t queue, uint32_t item) {
    const uint32_t next = read_u32(rdram, item + ln::next);
    if (next != 0) write_u32(rdram, next + it::delta, read_u32(rdram, next + it::delta) + read_u32(rdram, item + it::delta));
    call(alUnlink, rdram, ctx, {item});
    call(alLink, rdram, ctx, {item, queue + audlib::event_queue::free_list});
}

int16_t item_kind(uint8_t* rdram, uint32_t item) { return read_s16(rdram, item + it::event); }
uint32_t item_word(uint8_t* rdram, uint32_t item, uint32_t offset) { return read_u32(rdram, item + it::event + offset); }
}  // namespace

// audlib_cents_to_ratio 0x002930E0  a0=cents (s32) -> f0=the pitch ratio
// Powers of the one-cent ratio by squaring. The count is shifted as unsigned so
// that every value, the most negative included, ends within 32 steps.
void audlib_cents_to_ratio(uint8_t* rdram, kalvo_context* ctx) {
    namespace k = audlib::seq_constants;
    const int32_t cents = static_cast<int32_t>(arg(ctx, 0));
    float r = kalvo::read_f32(rdram, k::cents_zero);
    float x = kalvo::read_f32(rdram, cents >= 0 ? k::cent_up : k::cent_down);
    uint32_t n = cents >= 0 ? static_cast<uint32_t>(cents) : 0u - static_cast<uint32_t>(cents);
    while (n != 0) {
        if (n & 1) r = r * x;
        n >>= 1;
        x = x * x;
    }
    kalvo::set_result_f32(ctx, r);
}

// seqp_map_voice 0x002947AC  a0=player a1=key a2=velocity a3=channel -> v0=voice state or 0
// The first free voice state goes to the end of the allocated list; none is
// taken from a sounding note.
void seqp_map_voice(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0);
    const uint32_t state = read_u32(rdram, player + sp::vs_free);
    if (state != 0) {
        write_u32(rdram, player + sp::vs_free, read_u32(rdram, state + vs::next));
        write_u32(rdram, state + vs::next, 0);
        const uint32_t tail = read_u32(rdram, player + sp::vs_tail);
        if (read_u32(rdram, player + sp::vs_head) == 0) write_u32(rdram, player + sp::vs_head, state);
        else write_u32(rdram, tail + vs::next, state);
        write_u32(rdram, player + sp::vs_tail, state);
        write_u8(rdram, state + vs::channel, static_cast<uint8_t>(arg(ctx, 3)));
        write_u8(rdram, state + vs::key, static_cast<uint8_t>(arg(ctx, 1)));
        write_u8(rdram, state + vs::velocity, static_cast<uint8_t>(arg(ctx, 2)));
        write_u32(rdram, state + vs::voice + audlib::voice::client_private, state);
    }
    kalvo::set_result_u32(ctx, state);
}

// seqp_unmap_voice 0x002947FC  a0=player a1=synthesizer voice
// Its voice state leaves the allocated list for the front of the free list; a
// voice no state holds changes nothing.
void seqp_unmap_voice(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0), voice = arg(ctx, 1);
    uint32_t prev = 0;
    for (uint32_t s = read_u32(rdram, player + sp::vs_head); s != 0; prev = s, s = read_u32(rdram, s + vs::next)) {
        if (s + vs::voice != voice) continue;
        const uint32_t next = read_u32(rdram, s + vs::next);
        if (prev != 0) write_u32(rdram, prev + vs::next, next);
        else write_u32(rdram, player + sp::vs_head, next);
        if (read_u32(rdram, player + sp::vs_tail) == s) write_u32(rdram, player + sp::vs_tail, prev);
        write_u32(rdram, s + vs::next, read_u32(rdram, player + sp::vs_free));
        write_u32(rdram, player + sp::vs_free, s);
        return;
    }
}

// seqp_voice_needs_kill 0x00294860  a0=player a1=synthesizer voice a2=time limit (s32 us) -> v0
// 1 when the voice's note end is not queued or lies beyond the limit (that note
// end is then dropped: the caller releases the voice sooner); 0 when it comes
// within the limit.
void seqp_voice_needs_kill(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0), voice = arg(ctx, 1);
    const int32_t limit = static_cast<int32_t>(arg(ctx, 2));
    const uint32_t queue = player + sp::queue;
    uint32_t time = 0;
    for (uint32_t item = read_u32(rdram, queue + audlib::event_queue::alloc_list + ln::next); item != 0;
         item = read_u32(rdram, item + ln::next)) {
        time += read_u32(rdram, item + it::delta);
        if (item_kind(rdram, item) != ev::note_end || item_word(rdram, item, 4) != voice) continue;
        if (static_cast<int32_t>(time) > limit) {
            drop_item(rdram, ctx, queue, item);
            kalvo::set_result_u32(ctx, 1);
        } else {
            kalvo::set_result_u32(ctx, 0);
        }
        return;
    }
    kalvo::set_result_u32(ctx, 1);
}

// seqp_lookup_voice 0x00294910  a0=player a1=key a2=channel -> v0=voice state or 0
// The oldest note of this key and channel that has not been let go.
void seqp_lookup_voice(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0), key = arg(ctx, 1) & 0xFF, channel = arg(ctx, 2) & 0xFF;
    uint32_t found = 0;
    for (uint32_t s = read_u32(rdram, player + sp::vs_head); s != 0; s = read_u32(rdram, s + vs::next)) {
        const uint8_t phase = read_u8(rdram, s + vs::note_phase);
        if (read_u8(rdram, s + vs::key) == key && read_u8(rdram, s + vs::channel) == channel &&
            phase != vs::released && phase != vs::held_off) {
            found = s;
            break;
        }
    }
    kalvo::set_result_u32(ctx, found);
}

// seqp_lookup_sound 0x00294970  a0=player a1=key a2=velocity a3=channel -> v0=sound or 0
// A binary search of the channel's instrument by key, then velocity. A channel
// without an instrument has no sound (its notes are not played).
void seqp_lookup_sound(uint8_t* rdram, kalvo_context* ctx) {
    namespace km = audlib::keymap;
    const uint32_t player = arg(ctx, 0);
    const int32_t key = static_cast<int32_t>(arg(ctx, 1) & 0xFF), velocity = static_cast<int32_t>(arg(ctx, 2) & 0xFF);
    const uint32_t inst = read_u32(rdram, channel_at(rdram, player, arg(ctx, 3)) + ch::instrument);
    uint32_t found = 0;
    if (inst != 0) {
        int32_t l = 1, r = read_s16(rdram, inst + audlib::instrument::sound_count);
        while (r >= l) {
            const int32_t i = (l + r) / 2;
            const uint32_t sound = read_u32(rdram, inst + audlib::instrument::sounds + 4 * static_cast<uint32_t>(i - 1));
            const uint32_t map = read_u32(rdram, sound + audlib::sound::keymap);
            const int32_t key_min = read_u8(rdram, map + km::key_min), key_max = read_u8(rdram, map + km::key_max);
            const int32_t vel_min = read_u8(rdram, map + km::velocity_min);
            const int32_t vel_max = read_u8(rdram, map + km::velocity_max);
            if (key >= key_min && key <= key_max && velocity >= vel_min && velocity <= vel_max) {
                found = sound;
                break;
            }
            if (key < key_min || (velocity < vel_min && key <= key_max)) r = i - 1;
            else l = i + 1;
        }
    }
    kalvo::set_result_u32(ctx, found);
}

// seqp_voice_vol 0x00294AA4  a0=voice state a1=player -> v0=volume (s16)
// Tremolo, velocity and envelope gain against player, sample and channel volume.
void seqp_voice_vol(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0), player = arg(ctx, 1);
    const int32_t t1 = (read_u8(rdram, state + vs::tremolo) * read_u8(rdram, state + vs::velocity) *
                        read_u8(rdram, state + vs::env_gain)) >> 6;
    const uint32_t sound = read_u32(rdram, state + vs::sound);
    const int32_t t2 = (read_s16(rdram, player + sp::volume) * read_u8(rdram, sound + audlib::sound::sample_volume) *
                        read_u8(rdram, channel_of(rdram, player, state) + ch::volume)) >> 14;
    const uint32_t product = static_cast<uint32_t>(t1) * static_cast<uint32_t>(t2);
    kalvo::set_result_s32(ctx, static_cast<int16_t>(product >> 15));
}

// seqp_voice_delta 0x00294B18  a0=voice state a1=time (player clock) -> v0=microseconds
// What is left of the envelope segment; a segment already over ramps over 1000.
void seqp_voice_delta(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t left = static_cast<int32_t>(read_u32(rdram, arg(ctx, 0) + vs::env_end) - arg(ctx, 1));
    kalvo::set_result_s32(ctx, left >= 0 ? left : 1000);
}

// seqp_voice_pan 0x00294B34  a0=voice state a1=player -> v0=pan (0-127)
// The channel's and the sample's pans add about the centre (64 + 64 is central).
void seqp_voice_pan(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0), player = arg(ctx, 1);
    const int32_t p = read_u8(rdram, channel_of(rdram, player, state) + ch::pan) +
                      read_u8(rdram, read_u32(rdram, state + vs::sound) + audlib::sound::sample_pan);
    kalvo::set_result_s32(ctx, p <= 64 ? 0 : p >= 192 ? 127 : p - 64);
}

// seqp_init_from_bank 0x00294B74  a0=player a1=bank
// Every channel gets the bank's first instrument (the first entry that is not 0
// among the bank's count; none in a bank without any), channel 9 its percussion.
void seqp_init_from_bank(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0), bank = arg(ctx, 1);
    const int32_t count = read_s16(rdram, bank + audlib::bank::instrument_count);
    uint32_t first = 0;
    for (int32_t i = 0; i < count && first == 0; ++i)
        first = read_u32(rdram, bank + audlib::bank::instruments + 4 * static_cast<uint32_t>(i));
    const uint32_t channels = read_u8(rdram, player + sp::max_channels);
    for (uint32_t c = 0; c < channels; ++c) {
        call(seqp_reset_chan_perf, rdram, ctx, {player, c});
        call(seqp_set_inst_chan, rdram, ctx, {player, first, c});
    }
    const uint32_t percussion = read_u32(rdram, bank + audlib::bank::percussion);
    if (percussion != 0) {
        call(seqp_reset_chan_perf, rdram, ctx, {player, 9});
        call(seqp_set_inst_chan, rdram, ctx, {player, percussion, 9});
    }
}

// seqp_init_chan_state 0x00294C20  a0=player: every channel without an instrument, at rest.
void seqp_init_chan_state(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0);
    const uint32_t channels = read_u8(rdram, player + sp::max_channels);
    const float bend = kalvo::read_f32(rdram, audlib::seq_constants::chan_bend_init);
    for (uint32_t c = 0; c < channels; ++c) {
        const uint32_t at = channel_at(rdram, player, c);
        write_u32(rdram, at + ch::instrument, 0);
        reset_channel(rdram, at);
        kalvo::write_f32(rdram, at + ch::pitch_bend, bend);
    }
}

// seqp_reset_chan_perf 0x00294CD0  a0=player a1=channel: the channel at rest, its instrument kept.
void seqp_reset_chan_perf(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t at = channel_at(rdram, arg(ctx, 0), arg(ctx, 1));
    reset_channel(rdram, at);
    kalvo::write_f32(rdram, at + ch::pitch_bend, kalvo::read_f32(rdram, audlib::seq_constants::chan_bend_reset));
}

// seqp_set_inst_chan 0x00294D50  a0=player a1=instrument a2=channel
// The channel takes the instrument's pan, volume, priority and bend range. An
// instrument of 0 (a bank without any) leaves the channel without one and its
// settings as they were.
void seqp_set_inst_chan(uint8_t* rdram, kalvo_context* ctx) {
    namespace in = audlib::instrument;
    const uint32_t inst = arg(ctx, 1);
    const uint32_t at = channel_at(rdram, arg(ctx, 0), arg(ctx, 2));
    write_u32(rdram, at + ch::instrument, inst);
    if (inst == 0) return;
    write_u8(rdram, at + ch::pan, read_u8(rdram, inst + in::pan));
    write_u8(rdram, at + ch::volume, read_u8(rdram, inst + in::volume));
    write_u8(rdram, at + ch::priority, read_u8(rdram, inst + in::priority));
    kalvo::write_u16(rdram, at + ch::bend_range, kalvo::read_u16(rdram, inst + in::bend_range));
}

// seqp_release_voice 0x00294DA4  a0=player a1=synthesizer voice a2=release time (s32 us)
// The voice fades to silence over the time and ends after it; a voice still in
// its attack loses its queued envelope steps first.
void seqp_release_voice(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0), voice = arg(ctx, 1), time = arg(ctx, 2);
    const uint32_t state = audlib::voice_state_of(rdram, voice);
    const uint32_t queue = player + sp::queue;
    if (read_u8(rdram, state + vs::env_phase) == vs::attack) {
        uint32_t item = read_u32(rdram, queue + audlib::event_queue::alloc_list + ln::next);
        while (item != 0) {
            const uint32_t next = read_u32(rdram, item + ln::next);
            if (item_kind(rdram, item) == ev::envelope && item_word(rdram, item, 4) == voice)
                drop_item(rdram, ctx, queue, item);
            item = next;
        }
    }
    write_u8(rdram, state + vs::velocity, 0);
    write_u8(rdram, state + vs::env_phase, vs::release);
    write_u8(rdram, state + vs::env_gain, 0);
    write_u32(rdram, state + vs::env_end, read_u32(rdram, player + sp::clock) + time);
    const uint32_t synth = read_u32(rdram, player + sp::synth);
    call(syn_set_priority, rdram, ctx, {synth, voice, 0});
    call(syn_set_vol, rdram, ctx, {synth, voice, 0, time});
    audlib::post_event(rdram, ctx, player, ev::note_end, voice, 0, 0, static_cast<int32_t>(time));
}

// seqp_stop_osc 0x00294EC4  a0=player a1=voice state
// Each running oscillator of the voice has its tick taken out of the queue and
// its state handed to the player's stop routine (when it has one).
void seqp_stop_osc(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0), state = arg(ctx, 1);
    const uint32_t queue = player + sp::queue;
    uint32_t item = read_u32(rdram, queue + audlib::event_queue::alloc_list + ln::next);
    while (item != 0 && read_u8(rdram, state + vs::osc_flags) != 0) {
        const uint32_t next = read_u32(rdram, item + ln::next);
        const int16_t kind = item_kind(rdram, item);
        if ((kind == ev::tremolo_tick || kind == ev::vibrato_tick) && item_word(rdram, item, 4) == state) {
            const uint32_t stop = read_u32(rdram, player + sp::osc_stop);
            if (stop != 0) call(kalvo::get_function(stop), rdram, ctx, {item_word(rdram, item, 8)});
            drop_item(rdram, ctx, queue, item);
            const uint8_t bit = kind == ev::tremolo_tick ? 1 : 2;
            write_u8(rdram, state + vs::osc_flags, static_cast<uint8_t>(read_u8(rdram, state + vs::osc_flags) & ~bit));
        }
        item = next;
    }
}

}  // namespace game
