// The compressed sequence player, which plays the game's music: a synthesizer
// client whose handler works through its own event queue (sequence steps, note
// ends and offs, envelope segments, oscillator ticks and the commands the game
// posts) and returns the time to the next event.
#include <bit>

#include "audio/library/library.h"
#include "audio/library/records.h"
#include "audio/library/sequences.h"
#include "kernel/calls.h"
#include "os/entry_points.h"

namespace game {

namespace {
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
namespace sp = audlib::seqp;
namespace ev = audlib::ev;
namespace ln = audlib::link;
namespace it = audlib::event_item;

// Note-offs are the compressed player's own: its notes carry their lengths.
void handle(uint8_t* rdram, kalvo_context* ctx, uint32_t player, uint32_t e) {
    if (audlib::handle_common_kind(rdram, ctx, player, e, audlib::cseqp_flavour)) return;
    if (kalvo::read_s16(rdram, e + audlib::event::kind) == ev::note_off) call(cseqp_handle_midi, rdram, ctx, {player, e});
}

// A command for the handler, due at once.
void command(uint8_t* rdram, kalvo_context* ctx, int16_t kind, uint32_t w4 = 0, uint32_t w8 = 0) {
    audlib::post_event(rdram, ctx, arg(ctx, 0), kind, w4, w8, 0, 0);
}
}  // namespace

// cseqp_get_state 0x00291D50  a0=player -> v0=0 stopped, 1 playing, 2 stopping
void cseqp_get_state(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_s32(ctx, read_s32(rdram, arg(ctx, 0) + sp::state));
}

// cseqp_new 0x00291D60  a0=player a1=seqp_config
// Channel states, voice states and event items come from the configuration's
// heap; the player joins the synthesizer's clients for the rest of the run.
void cseqp_new(uint8_t* rdram, kalvo_context* ctx) {
    audlib::player_create(rdram, ctx, arg(ctx, 0), arg(ctx, 1), sp::cseqp_handler);
}

// cseqp_voice_handler 0x00291ED0  a0=player -> v0=microseconds to the next event
// Handles the current event and every one due at the same time.
void cseqp_voice_handler(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_s32(ctx, audlib::player_run(rdram, ctx, arg(ctx, 0), handle));
}

// cseqp_handle_next_seq_event 0x00292400  a0=player
// One event of the sequence; the step after it is queued unless it ended the
// sequence, which lets the notes play out and stops the player after them.
void cseqp_handle_next_seq_event(uint8_t* rdram, kalvo_context* ctx) {
    audlib::handle_step(rdram, ctx, arg(ctx, 0), audlib::cseqp_flavour);
}

// cseqp_handle_midi 0x00292590  a0=player a1=event (kind 1, 2 or 21)
void cseqp_handle_midi(uint8_t* rdram, kalvo_context* ctx) {
    audlib::handle_midi_message(rdram, ctx, arg(ctx, 0), arg(ctx, 1), audlib::cseqp_flavour);
}

// cseqp_handle_meta 0x00292E1C  a0=player a1=event
// A tempo change; the queued note-offs are moved to the new tempo, so that every
// note keeps its length in ticks. While the old tempo gives 0 microseconds per
// tick there is nothing to scale from, and the note-offs stay where they are.
void cseqp_handle_meta(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0);
    const int32_t tempo = audlib::tempo_of(rdram, arg(ctx, 1));
    if (tempo < 0) return;
    const int32_t old = read_s32(rdram, player + sp::uspt);
    call(cseqp_set_uspt_from_tempo, rdram, ctx, {player, std::bit_cast<uint32_t>(static_cast<float>(tempo))});
    if (old == 0) return;
    const int32_t uspt = read_s32(rdram, player + sp::uspt);
    const uint32_t queue = player + sp::queue;

    constexpr uint32_t frame = 0x18;
    const uint32_t moved = kalvo::open_frame(ctx, frame) + 0x10;  // a private list head
    write_u32(rdram, moved + ln::next, 0);
    write_u32(rdram, moved + ln::prev, 0);
    uint32_t tail = moved;
    uint32_t time = 0;
    for (uint32_t item = read_u32(rdram, queue + audlib::event_queue::alloc_list + ln::next); item != 0;) {
        const uint32_t next = read_u32(rdram, item + ln::next);
        const uint32_t delta = read_u32(rdram, item + it::delta);
        time += delta;
        if (kalvo::read_s16(rdram, item + it::event) == ev::note_off) {
            // The item after it takes over its delta; the running time goes back
            // by as much, so that later items keep their times.
            if (next != 0) write_u32(rdram, next + it::delta, read_u32(rdram, next + it::delta) + delta);
            call(alUnlink, rdram, ctx, {item});
            write_u32(rdram, item + it::delta, time);
            time -= delta;
            call(alLink, rdram, ctx, {item, tail});
            tail = item;
        }
        item = next;
    }
    for (uint32_t item; (item = read_u32(rdram, moved + ln::next)) != 0;) {
        const int32_t left = read_s32(rdram, item + it::delta);
        // Whole ticks at the old tempo, in the new one; -2^31 / -1 keeps its value.
        const int32_t ticks = (old == -1 && left == INT32_MIN) ? left : left / old;
        write_u32(rdram, item + it::delta, static_cast<uint32_t>(ticks) * static_cast<uint32_t>(uspt));
        call(alUnlink, rdram, ctx, {item});
        call(cseqp_repost_event, rdram, ctx, {queue, item});
    }
    kalvo::close_frame(ctx, frame);
}

// cseqp_post_next_seq_event 0x00292FB0  a0=player
// The next sequence step, as many ticks ahead as the reader's next delta.
void cseqp_post_next_seq_event(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0);
    const uint32_t seq = read_u32(rdram, player + sp::sequence);
    if (read_s32(rdram, player + sp::state) != sp::playing || seq == 0) return;
    constexpr uint32_t frame = 0x18;
    const uint32_t word = kalvo::open_frame(ctx, frame) + 0x10;
    if (call(cseq_next_delta, rdram, ctx, {seq, word}) == 1) {
        const uint32_t delay = read_u32(rdram, word) * read_u32(rdram, player + sp::uspt);
        audlib::post_event(rdram, ctx, player, ev::seq_step, 0, 0, 0, static_cast<int32_t>(delay));
    }
    kalvo::close_frame(ctx, frame);
}

// cseqp_repost_event 0x0029301C  a0=queue a1=item whose delta is its time from now
// Back into the time order, after the items due at the same time.
void cseqp_repost_event(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t queue = arg(ctx, 0), item = arg(ctx, 1);
    const uint32_t mask = call(vornic::osSetIntMask_kalvo, rdram, ctx, {1});
    uint32_t node = queue + audlib::event_queue::alloc_list;
    for (;;) {
        const uint32_t next = read_u32(rdram, node + ln::next);
        if (next == 0) {
            call(alLink, rdram, ctx, {item, node});
            break;
        }
        const int32_t next_delta = read_s32(rdram, next + it::delta), left = read_s32(rdram, item + it::delta);
        if (next_delta > left) {
            write_u32(rdram, next + it::delta, static_cast<uint32_t>(next_delta) - static_cast<uint32_t>(left));
            call(alLink, rdram, ctx, {item, node});
            break;
        }
        write_u32(rdram, item + it::delta, static_cast<uint32_t>(left) - static_cast<uint32_t>(next_delta));
        node = next;
    }
    call(vornic::osSetIntMask_kalvo, rdram, ctx, {mask});
}

// cseqp_set_uspt_from_tempo 0x002930AC  a0=player a1=tempo (f32 bits, microseconds per quarter note)
// Without a sequence the tick is 488 microseconds.
void cseqp_set_uspt_from_tempo(uint8_t* rdram, kalvo_context* ctx) {
    audlib::set_uspt(rdram, arg(ctx, 0), arg(ctx, 1), audlib::cseq::qnpt);
}

// cseqp_play 0x00293130  a0=player
void cseqp_play(uint8_t* rdram, kalvo_context* ctx) { command(rdram, ctx, ev::play); }

// cseqp_set_bank 0x00293160  a0=player a1=bank
void cseqp_set_bank(uint8_t* rdram, kalvo_context* ctx) { command(rdram, ctx, ev::set_bank, arg(ctx, 1)); }

// cseqp_set_channel_fx 0x00293190  a0=player a1=channel a2=effect mix: controller 91 on the channel.
void cseqp_set_channel_fx(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t status = 0xB0 | (arg(ctx, 1) & 0xFF);
    command(rdram, ctx, ev::player_midi, 0, (status << 24) | (91u << 16) | ((arg(ctx, 2) & 0xFF) << 8));
}

// cseqp_set_seq 0x002931D8  a0=player a1=cseq
void cseqp_set_seq(uint8_t* rdram, kalvo_context* ctx) { command(rdram, ctx, ev::set_sequence, arg(ctx, 1)); }

// cseqp_set_vol 0x00293208  a0=player a1=volume (s16)
void cseqp_set_vol(uint8_t* rdram, kalvo_context* ctx) { command(rdram, ctx, ev::player_volume, arg(ctx, 1) << 16); }

// cseqp_stop 0x00293238  a0=player
void cseqp_stop(uint8_t* rdram, kalvo_context* ctx) { command(rdram, ctx, ev::stopping); }

}  // namespace game
