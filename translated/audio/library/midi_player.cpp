// The MIDI-file sequence player: the compressed player's machinery over the
// MIDI-file reader, with explicit note-offs, no rescaling on tempo changes, and
// a loop between two markers. The game creates none; it is library code.
#include <bit>

#include "audio/library/library.h"
#include "audio/library/records.h"
#include "audio/library/sequences.h"
#include "kernel/calls.h"

namespace game {

namespace {
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
namespace sp = audlib::seqp;
namespace ev = audlib::ev;

int32_t state_of(uint8_t* rdram, uint32_t player) { return read_s32(rdram, player + sp::state); }
void set_state(uint8_t* rdram, uint32_t player, int32_t s) { write_u32(rdram, player + sp::state, static_cast<uint32_t>(s)); }

void end_of_play(uint8_t* rdram, kalvo_context* ctx, uint32_t player) {
    set_state(rdram, player, sp::stopping);
    audlib::post_event(rdram, ctx, player, ev::stop, 0, 0, 0, audlib::event_queue::at_end);
}

void handle(uint8_t* rdram, kalvo_context* ctx, uint32_t player, uint32_t e) {
    if (audlib::handle_common_kind(rdram, ctx, player, e, audlib::mseqp_flavour)) return;
    switch (kalvo::read_s16(rdram, e + audlib::event::kind)) {
    case ev::seq_step:
        call(mseqp_handle_next_seq_event, rdram, ctx, {player});
        break;
    case ev::player_midi:
        call(mseqp_handle_midi, rdram, ctx, {player, e});
        break;
    case ev::player_meta:
        call(mseqp_handle_meta, rdram, ctx, {player, e});
        break;
    case ev::player_loop:
        write_u32(rdram, player + sp::loop_start, read_u32(rdram, e + 4));
        write_u32(rdram, player + sp::loop_end, read_u32(rdram, e + 8));
        write_u32(rdram, player + sp::loop_count, read_u32(rdram, e + 12));
        break;
    case ev::set_sequence:
        if (state_of(rdram, player) == sp::playing) audlib::report(rdram, ctx);
        write_u32(rdram, player + sp::sequence, read_u32(rdram, e + 4));
        call(mseqp_set_uspt_from_tempo, rdram, ctx, {player, sp::default_tempo_bits});
        if (read_u32(rdram, player + sp::bank) != 0)
            call(seqp_init_from_bank, rdram, ctx, {player, read_u32(rdram, player + sp::bank)});
        break;
    case ev::play:
        if (state_of(rdram, player) != sp::playing) {
            set_state(rdram, player, sp::playing);
            call(mseqp_post_next_seq_event, rdram, ctx, {player});
        }
        break;
    case ev::stop:
        if (state_of(rdram, player) == sp::stopping) {
            audlib::stop_all_voices(rdram, ctx, player);
            write_u32(rdram, player + sp::clock, 0);
            set_state(rdram, player, sp::stopped);
        }
        break;
    case ev::stopping:
        if (state_of(rdram, player) == sp::playing) {
            for (int16_t kind : {ev::seq_step, ev::player_midi})
                call(evtq_flush_kind, rdram, ctx, {player + sp::queue, static_cast<uint32_t>(kind)});
            audlib::release_long_voices(rdram, ctx, player);
            end_of_play(rdram, ctx, player);
        }
        break;
    default:
        break;
    }
}
}  // namespace

// mseqp_new 0x00293660  a0=player (136 bytes) a1=seqp_config
void mseqp_new(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0), config = arg(ctx, 1);
    audlib::player_create(rdram, ctx, player, config, sp::mseqp_handler);
    kalvo::write_u8(rdram, player + sp::debug_flags, kalvo::read_u8(rdram, config + audlib::seqp_config::debug_flags));
    write_u32(rdram, player + sp::loop_start, 0);
    write_u32(rdram, player + sp::loop_end, 0);
    write_u32(rdram, player + sp::loop_count, 0);
}

// mseqp_voice_handler 0x002937E4  a0=player -> v0=microseconds to the next event
void mseqp_voice_handler(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_s32(ctx, audlib::player_run(rdram, ctx, arg(ctx, 0), handle));
}

// mseqp_handle_next_seq_event 0x00293D20  a0=player
void mseqp_handle_next_seq_event(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0);
    const uint32_t seq = read_u32(rdram, player + sp::sequence);
    if (seq == 0) return;
    constexpr uint32_t frame = 0x20;
    const uint32_t e = kalvo::open_frame(ctx, frame) + 0x10;
    for (uint32_t i = 0; i < audlib::event::size; i += 4) write_u32(rdram, e + i, 0);
    call(mseq_next_event, rdram, ctx, {seq, e});
    switch (kalvo::read_s16(rdram, e)) {
    case ev::seq_midi:
        call(mseqp_handle_midi, rdram, ctx, {player, e});
        call(mseqp_post_next_seq_event, rdram, ctx, {player});
        break;
    case ev::tempo:
        call(mseqp_handle_meta, rdram, ctx, {player, e});
        call(mseqp_post_next_seq_event, rdram, ctx, {player});
        break;
    case ev::seq_end:
        end_of_play(rdram, ctx, player);
        break;
    default:
        audlib::report(rdram, ctx);
        break;
    }
    kalvo::close_frame(ctx, frame);
}

// mseqp_handle_midi 0x00293F24  a0=player a1=event (kind 1 or 2)
// MIDI files carry their own note-offs: a note-on queues none.
void mseqp_handle_midi(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t e = arg(ctx, 1);
    const int16_t kind = kalvo::read_s16(rdram, e);
    if (kind != ev::seq_midi && kind != ev::player_midi) audlib::report(rdram, ctx);
    audlib::handle_midi_message(rdram, ctx, arg(ctx, 0), e, audlib::mseqp_flavour);
}

// mseqp_post_next_seq_event 0x00294FB4  a0=player
// The next step; one that would reach the loop end's tick first puts the reader
// back at the loop start (the step keeps the delay read before the jump).
void mseqp_post_next_seq_event(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0);
    const uint32_t seq = read_u32(rdram, player + sp::sequence);
    if (state_of(rdram, player) != sp::playing || seq == 0) return;
    constexpr uint32_t frame = 0x18;
    const uint32_t word = kalvo::open_frame(ctx, frame) + 0x10;
    if (call(mseq_next_delta, rdram, ctx, {seq, word}) == 1) {
        const uint32_t delta = read_u32(rdram, word);
        const int32_t count = read_s32(rdram, player + sp::loop_count);
        const uint32_t loop_end = read_u32(rdram, player + sp::loop_end);
        if (count != 0 && loop_end != 0) {
            const uint32_t at = call(mseq_get_ticks, rdram, ctx, {seq}) + delta;
            const uint32_t end_tick = read_u32(rdram, loop_end + audlib::mseq_marker::event_tick);
            if (static_cast<int32_t>(at) >= static_cast<int32_t>(end_tick)) {
                call(mseq_set_loc, rdram, ctx, {seq, read_u32(rdram, player + sp::loop_start)});
                if (count != -1) write_u32(rdram, player + sp::loop_count, static_cast<uint32_t>(count - 1));
            }
        }
        const uint32_t delay = delta * read_u32(rdram, player + sp::uspt);
        audlib::post_event(rdram, ctx, player, ev::seq_step, 0, 0, 0, static_cast<int32_t>(delay));
    }
    kalvo::close_frame(ctx, frame);
}

// mseqp_handle_meta 0x0029507C  a0=player a1=event
// A tempo change for the steps to come; queued events keep their delays.
void mseqp_handle_meta(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0), e = arg(ctx, 1);
    if (kalvo::read_u8(rdram, e + 8) != 0xFF || kalvo::read_u8(rdram, e + 9) != 0x51) return;
    const uint32_t tempo = (static_cast<uint32_t>(kalvo::read_u8(rdram, e + 11)) << 16) |
                           (static_cast<uint32_t>(kalvo::read_u8(rdram, e + 12)) << 8) | kalvo::read_u8(rdram, e + 13);
    call(mseqp_set_uspt_from_tempo, rdram, ctx, {player, std::bit_cast<uint32_t>(static_cast<float>(tempo))});
}

// mseqp_set_uspt_from_tempo 0x002950E0  a0=player a1=tempo (f32 bits)
void mseqp_set_uspt_from_tempo(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t player = arg(ctx, 0), bits = arg(ctx, 1);
    const uint32_t seq = read_u32(rdram, player + sp::sequence);
    int32_t uspt = sp::default_uspt;
    if (seq != 0) uspt = TRUNC_W_S(std::bit_cast<float>(bits) * kalvo::read_f32(rdram, seq + audlib::mseq::qnpt));
    write_u32(rdram, player + sp::uspt, static_cast<uint32_t>(uspt));
}

}  // namespace game
