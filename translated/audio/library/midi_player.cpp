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

// The loop between two markers is the MIDI player's own; note-offs (kind 21)
// are not its events.
void handle(uint8_t* rdram, kalvo_context* ctx, uint32_t player, uint32_t e) {
    if (audlib::handle_common_kind(rdram, ctx, player, e, audlib::mseqp_flavour)) return;
    if (kalvo::read_s16(rdram, e + audlib::event::kind) != ev::player_loop) return;
    write_u32(rdram, player + sp::loop_start, read_u32(rdram, e + 4));
    write_u32(rdram, player + sp::loop_end, read_u32(rdram, e + 8));
    write_u32(rdram, player + sp::loop_count, read_u32(rdram, e + 12));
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
    audlib::handle_step(rdram, ctx, arg(ctx, 0), audlib::mseqp_flavour);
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
    if (read_s32(rdram, player + sp::state) != sp::playing || seq == 0) return;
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
                if (count != -1) write_u32(rdram, player + sp::loop_count, static_cast<uint32_t>(count) - 1);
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
    const int32_t tempo = audlib::tempo_of(rdram, arg(ctx, 1));
    if (tempo >= 0)
        call(mseqp_set_uspt_from_tempo, rdram, ctx, {arg(ctx, 0), std::bit_cast<uint32_t>(static_cast<float>(tempo))});
}

// mseqp_set_uspt_from_tempo 0x002950E0  a0=player a1=tempo (f32 bits)
void mseqp_set_uspt_from_tempo(uint8_t* rdram, kalvo_context* ctx) {
    audlib::set_uspt(rdram, arg(ctx, 0), arg(ctx, 1), audlib::mseq::qnpt);
}

}  // namespace game
