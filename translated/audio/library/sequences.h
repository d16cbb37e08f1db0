// The audio library's sequence side: the readers of compressed multi-track
// sequences and of MIDI files, the two sequence players that turn them into
// notes on the synthesizer, and the channel, voice and instrument routines the
// players share. Every routine takes its arguments in the context's registers
// and the console stack as the game calls it; the records they share are laid
// out below (offsets from a record's console address, console-memory rules).
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- cseq.cpp: the compressed sequence reader ------------------------------------------------
KALVO_FUNC void cseq_read_track_event(uint8_t* rdram, kalvo_context* ctx);  // 0x002912E0
KALVO_FUNC void cseq_new_marker(uint8_t* rdram, kalvo_context* ctx);        // 0x00291540
KALVO_FUNC void cseq_read_track_byte(uint8_t* rdram, kalvo_context* ctx);   // 0x002917B0
KALVO_FUNC void cseq_init(uint8_t* rdram, kalvo_context* ctx);              // 0x00291868
KALVO_FUNC void cseq_next_event(uint8_t* rdram, kalvo_context* ctx);        // 0x0029196C
KALVO_FUNC void cseq_get_ticks(uint8_t* rdram, kalvo_context* ctx);         // 0x00291A60
KALVO_FUNC void cseq_ticks_to_sec(uint8_t* rdram, kalvo_context* ctx);      // 0x00291A6C
KALVO_FUNC void cseq_sec_to_ticks(uint8_t* rdram, kalvo_context* ctx);      // 0x00291AD4
KALVO_FUNC void cseq_set_loc(uint8_t* rdram, kalvo_context* ctx);           // 0x00291B78
KALVO_FUNC void cseq_get_loc(uint8_t* rdram, kalvo_context* ctx);           // 0x00291BEC
KALVO_FUNC void cseq_next_delta(uint8_t* rdram, kalvo_context* ctx);        // 0x00291C60
KALVO_FUNC void cseq_read_varlen(uint8_t* rdram, kalvo_context* ctx);       // 0x00291CDC

// ---- cseq_player.cpp: the compressed sequence player -------------------------------------------
KALVO_FUNC void cseqp_get_state(uint8_t* rdram, kalvo_context* ctx);              // 0x00291D50
KALVO_FUNC void cseqp_new(uint8_t* rdram, kalvo_context* ctx);                    // 0x00291D60
KALVO_FUNC void cseqp_voice_handler(uint8_t* rdram, kalvo_context* ctx);          // 0x00291ED0
KALVO_FUNC void cseqp_handle_next_seq_event(uint8_t* rdram, kalvo_context* ctx);  // 0x00292400
KALVO_FUNC void cseqp_handle_midi(uint8_t* rdram, kalvo_context* ctx);            // 0x00292590
KALVO_FUNC void cseqp_handle_meta(uint8_t* rdram, kalvo_context* ctx);            // 0x00292E1C
KALVO_FUNC void cseqp_post_next_seq_event(uint8_t* rdram, kalvo_context* ctx);    // 0x00292FB0
KALVO_FUNC void cseqp_repost_event(uint8_t* rdram, kalvo_context* ctx);           // 0x0029301C
KALVO_FUNC void cseqp_set_uspt_from_tempo(uint8_t* rdram, kalvo_context* ctx);    // 0x002930AC
KALVO_FUNC void cseqp_play(uint8_t* rdram, kalvo_context* ctx);                   // 0x00293130
KALVO_FUNC void cseqp_set_bank(uint8_t* rdram, kalvo_context* ctx);               // 0x00293160
KALVO_FUNC void cseqp_set_channel_fx(uint8_t* rdram, kalvo_context* ctx);         // 0x00293190
KALVO_FUNC void cseqp_set_seq(uint8_t* rdram, kalvo_context* ctx);                // 0x002931D8
KALVO_FUNC void cseqp_set_vol(uint8_t* rdram, kalvo_context* ctx);                // 0x00293208
KALVO_FUNC void cseqp_stop(uint8_t* rdram, kalvo_context* ctx);                   // 0x00293238

// ---- midi_player.cpp: the MIDI-file sequence player --------------------------------------------
KALVO_FUNC void mseqp_new(uint8_t* rdram, kalvo_context* ctx);                    // 0x00293660
KALVO_FUNC void mseqp_voice_handler(uint8_t* rdram, kalvo_context* ctx);          // 0x002937E4
KALVO_FUNC void mseqp_handle_next_seq_event(uint8_t* rdram, kalvo_context* ctx);  // 0x00293D20
KALVO_FUNC void mseqp_handle_midi(uint8_t* rdram, kalvo_context* ctx);            // 0x00293F24
KALVO_FUNC void mseqp_post_next_seq_event(uint8_t* rdram, kalvo_context* ctx);    // 0x00294FB4
KALVO_FUNC void mseqp_handle_meta(uint8_t* rdram, kalvo_context* ctx);            // 0x0029507C
KALVO_FUNC void mseqp_set_uspt_from_tempo(uint8_t* rdram, kalvo_context* ctx);    // 0x002950E0

// ---- player_voices.cpp: channels, voice states and instruments ----------------------------------
KALVO_FUNC void audlib_cents_to_ratio(uint8_t* rdram, kalvo_context* ctx);  // 0x002930E0
KALVO_FUNC void seqp_map_voice(uint8_t* rdram, kalvo_context* ctx);         // 0x002947AC
KALVO_FUNC void seqp_unmap_voice(uint8_t* rdram, kalvo_context* ctx);       // 0x002947FC
KALVO_FUNC void seqp_voice_needs_kill(uint8_t* rdram, kalvo_context* ctx);  // 0x00294860
KALVO_FUNC void seqp_lookup_voice(uint8_t* rdram, kalvo_context* ctx);      // 0x00294910
KALVO_FUNC void seqp_lookup_sound(uint8_t* rdram, kalvo_context* ctx);      // 0x00294970
KALVO_FUNC void seqp_voice_vol(uint8_t* rdram, kalvo_context* ctx);         // 0x00294AA4
KALVO_FUNC void seqp_voice_delta(uint8_t* rdram, kalvo_context* ctx);       // 0x00294B18
KALVO_FUNC void seqp_voice_pan(uint8_t* rdram, kalvo_context* ctx);         // 0x00294B34
KALVO_FUNC void seqp_init_from_bank(uint8_t* rdram, kalvo_context* ctx);    // 0x00294B74
KALVO_FUNC void seqp_init_chan_state(uint8_t* rdram, kalvo_context* ctx);   // 0x00294C20
KALVO_FUNC void seqp_reset_chan_perf(uint8_t* rdram, kalvo_context* ctx);   // 0x00294CD0
KALVO_FUNC void seqp_set_inst_chan(uint8_t* rdram, kalvo_context* ctx);     // 0x00294D50
KALVO_FUNC void seqp_release_voice(uint8_t* rdram, kalvo_context* ctx);     // 0x00294DA4
KALVO_FUNC void seqp_stop_osc(uint8_t* rdram, kalvo_context* ctx);          // 0x00294EC4

// ---- mseq.cpp: the MIDI-file reader ------------------------------------------------------------
KALVO_FUNC void mseq_next_event(uint8_t* rdram, kalvo_context* ctx);    // 0x00295110
KALVO_FUNC void mseq_init(uint8_t* rdram, kalvo_context* ctx);          // 0x00295278
KALVO_FUNC void mseq_get_ticks(uint8_t* rdram, kalvo_context* ctx);     // 0x00295358
KALVO_FUNC void mseq_ticks_to_sec(uint8_t* rdram, kalvo_context* ctx);  // 0x00295364
KALVO_FUNC void mseq_sec_to_ticks(uint8_t* rdram, kalvo_context* ctx);  // 0x002953B0
KALVO_FUNC void mseq_new_marker(uint8_t* rdram, kalvo_context* ctx);    // 0x00295438
KALVO_FUNC void mseq_set_loc(uint8_t* rdram, kalvo_context* ctx);       // 0x0029554C
KALVO_FUNC void mseq_get_loc(uint8_t* rdram, kalvo_context* ctx);       // 0x00295568
KALVO_FUNC void mseq_next_delta(uint8_t* rdram, kalvo_context* ctx);    // 0x00295584
KALVO_FUNC void mseq_read_varlen(uint8_t* rdram, kalvo_context* ctx);   // 0x002955EC
KALVO_FUNC void mseq_read_byte(uint8_t* rdram, kalvo_context* ctx);     // 0x00295640
KALVO_FUNC void mseq_read16(uint8_t* rdram, kalvo_context* ctx);        // 0x00295654
KALVO_FUNC void mseq_read32(uint8_t* rdram, kalvo_context* ctx);        // 0x00295684

}  // namespace game

namespace game::audlib {

// ---- event kinds the players and readers use (audio_event +0x00) --------------------------------
namespace ev {
inline constexpr int16_t seq_step = 0;
inline constexpr int16_t seq_midi = 1;          // +4 ticks, +8 status, +9/+10 data, +12 duration
inline constexpr int16_t player_midi = 2;       // as seq_midi
inline constexpr int16_t tempo = 3;             // +8 0xFF, +9 0x51, +10 length, +11..+13 tempo
inline constexpr int16_t seq_end = 4;
inline constexpr int16_t note_end = 5;          // +4 synthesizer voice
inline constexpr int16_t envelope = 6;          // +4 voice, +8 segment time, +12 gain (byte)
inline constexpr int16_t player_meta = 7;       // as tempo
inline constexpr int16_t api_tick = 9;
inline constexpr int16_t player_volume = 10;    // +4 volume (s16)
inline constexpr int16_t player_loop = 11;      // +4 loop start, +8 loop end, +12 count
inline constexpr int16_t channel_priority = 12; // +4 channel, +5 priority (bytes)
inline constexpr int16_t set_sequence = 13;     // +4 sequence
inline constexpr int16_t set_bank = 14;         // +4 bank
inline constexpr int16_t play = 15;
inline constexpr int16_t stop = 16;
inline constexpr int16_t stopping = 17;
inline constexpr int16_t track_end = 18;
inline constexpr int16_t loop_start = 19;
inline constexpr int16_t loop_end = 20;
inline constexpr int16_t note_off = 21;         // as seq_midi
inline constexpr int16_t tremolo_tick = 22;     // +4 voice state, +8 oscillator state
inline constexpr int16_t vibrato_tick = 23;     // +4 voice state, +8 oscillator state, +12 channel
}  // namespace ev

// ---- readers -----------------------------------------------------------------------------------
// Compressed sequence data: 16 track offsets from the data's start (0 none), then
// the division (ticks per quarter note).
namespace cseq_data {
inline constexpr uint32_t tracks = 0x00;
inline constexpr uint32_t division = 0x40;
inline constexpr uint32_t track_count = 16;
}  // namespace cseq_data

// cseq (248 bytes): the compressed reader.
namespace cseq {
inline constexpr uint32_t base = 0x00;
inline constexpr uint32_t valid_tracks = 0x04;   // bit n: track n still has events
inline constexpr uint32_t qnpt = 0x08;           // f32 quarter notes per tick
inline constexpr uint32_t ticks = 0x0C;          // u32 read so far
inline constexpr uint32_t last_delta = 0x10;     // u32 ticks between the last two events
inline constexpr uint32_t delta_flag = 0x14;     // 1: the pending deltas still hold last_delta
inline constexpr uint32_t cur_ptr = 0x18;        // 16 x u32 read positions
inline constexpr uint32_t back_ptr = 0x58;       // 16 x u32 back-reference positions
inline constexpr uint32_t back_count = 0x98;     // 16 bytes
inline constexpr uint32_t running = 0xA8;        // 16 bytes, running status (0 none)
inline constexpr uint32_t pending = 0xB8;        // 16 x u32 ticks to each track's next event
inline constexpr uint32_t size = 248;
}  // namespace cseq

// cseq_marker (236 bytes): the reader's position without base, tick rate and flag.
namespace cseq_marker {
inline constexpr uint32_t valid_tracks = 0x00;
inline constexpr uint32_t ticks = 0x04;
inline constexpr uint32_t last_delta = 0x08;
inline constexpr uint32_t cur_ptr = 0x0C;
inline constexpr uint32_t back_ptr = 0x4C;
inline constexpr uint32_t back_count = 0x8C;
inline constexpr uint32_t running = 0x9C;
inline constexpr uint32_t pending = 0xAC;
inline constexpr uint32_t size = 236;
}  // namespace cseq_marker

// mseq (28 bytes): the MIDI-file reader.
namespace mseq {
inline constexpr uint32_t base = 0x00;
inline constexpr uint32_t track_start = 0x04;
inline constexpr uint32_t cur_ptr = 0x08;
inline constexpr uint32_t ticks = 0x0C;     // u32
inline constexpr uint32_t length = 0x10;
inline constexpr uint32_t qnpt = 0x14;      // f32
inline constexpr uint32_t division = 0x18;  // s16
inline constexpr uint32_t running = 0x1A;   // s16, 0 none
inline constexpr uint32_t size = 28;
}  // namespace mseq

// mseq_marker (16 bytes).
namespace mseq_marker {
inline constexpr uint32_t cur_ptr = 0x0;
inline constexpr uint32_t ticks = 0x4;       // ticks read before the position
inline constexpr uint32_t event_tick = 0x8;  // tick of the event at the position
inline constexpr uint32_t running = 0xC;     // s16
inline constexpr uint32_t size = 16;
}  // namespace mseq_marker

// ---- players -----------------------------------------------------------------------------------
// seq_player (124 bytes; the MIDI player's 136 add the loop words). Its first
// twenty bytes are the synthesizer's client record (audlib::player).
namespace seqp {
inline constexpr uint32_t synth = 0x14;
inline constexpr uint32_t sequence = 0x18;     // cseq or mseq, 0 none
inline constexpr uint32_t clock = 0x1C;        // s32 microseconds of player time
inline constexpr uint32_t bank = 0x20;
inline constexpr uint32_t uspt = 0x24;         // s32 microseconds per tick
inline constexpr uint32_t next_delta = 0x28;   // s32: what the handler last returned
inline constexpr uint32_t state = 0x2C;        // s32, a state below
inline constexpr uint32_t chan_mask = 0x30;    // u16, not read
inline constexpr uint32_t volume = 0x32;       // s16
inline constexpr uint32_t max_channels = 0x34; // byte
inline constexpr uint32_t debug_flags = 0x35;  // byte, MIDI player only
inline constexpr uint32_t next_event = 0x38;   // audio_event being handled
inline constexpr uint32_t queue = 0x48;        // event_queue
inline constexpr uint32_t frame_time = 0x5C;   // s32 period of the API tick
inline constexpr uint32_t chan_state = 0x60;
inline constexpr uint32_t vs_head = 0x64;      // allocated voice states, oldest first
inline constexpr uint32_t vs_tail = 0x68;
inline constexpr uint32_t vs_free = 0x6C;
inline constexpr uint32_t osc_init = 0x70;     // oscillator routines (console addresses, 0 none)
inline constexpr uint32_t osc_update = 0x74;
inline constexpr uint32_t osc_stop = 0x78;
inline constexpr uint32_t loop_start = 0x7C;   // MIDI player: mseq_marker, 0 none
inline constexpr uint32_t loop_end = 0x80;
inline constexpr uint32_t loop_count = 0x84;   // s32: 0 none, -1 endless, else loops left
inline constexpr uint32_t size = 124;
inline constexpr uint32_t midi_size = 136;

inline constexpr int32_t stopped = 0;
inline constexpr int32_t playing = 1;
inline constexpr int32_t stopping = 2;

inline constexpr int32_t default_uspt = 488;       // without a sequence
inline constexpr int32_t default_frame_time = 16000;
inline constexpr int32_t stop_fade = 50000;        // microseconds a stop fades long notes over
inline constexpr uint32_t default_tempo_bits = 0x48F42400;  // 500000.0f
inline constexpr uint32_t cseqp_handler = 0x00291ED0;
inline constexpr uint32_t mseqp_handler = 0x002937E4;
}  // namespace seqp

// seqp_config (28 bytes), filled by the creator.
namespace seqp_config {
inline constexpr uint32_t max_voices = 0x00;   // s32
inline constexpr uint32_t max_events = 0x04;   // s32
inline constexpr uint32_t max_channels = 0x08; // byte
inline constexpr uint32_t debug_flags = 0x09;  // byte
inline constexpr uint32_t heap = 0x0C;
inline constexpr uint32_t osc_init = 0x10;
inline constexpr uint32_t osc_update = 0x14;
inline constexpr uint32_t osc_stop = 0x18;
}  // namespace seqp_config

// chan_state (16 bytes), one per MIDI channel.
namespace chan {
inline constexpr uint32_t instrument = 0x00;
inline constexpr uint32_t bend_range = 0x04;  // s16 cents
inline constexpr uint32_t fx_id = 0x06;
inline constexpr uint32_t pan = 0x07;
inline constexpr uint32_t priority = 0x08;
inline constexpr uint32_t volume = 0x09;
inline constexpr uint32_t fx_mix = 0x0A;
inline constexpr uint32_t sustain = 0x0B;
inline constexpr uint32_t pitch_bend = 0x0C;  // f32 ratio
inline constexpr uint32_t size = 16;
}  // namespace chan

// voice_state (56 bytes): a player's note, with its synthesizer voice inside.
namespace vstate {
inline constexpr uint32_t next = 0x00;
inline constexpr uint32_t voice = 0x04;       // the synthesizer voice (28 bytes)
inline constexpr uint32_t sound = 0x20;
inline constexpr uint32_t env_end = 0x24;     // s32, player clock
inline constexpr uint32_t pitch = 0x28;       // f32
inline constexpr uint32_t vibrato = 0x2C;     // f32
inline constexpr uint32_t env_gain = 0x30;
inline constexpr uint32_t channel = 0x31;
inline constexpr uint32_t key = 0x32;
inline constexpr uint32_t velocity = 0x33;
inline constexpr uint32_t env_phase = 0x34;   // an envelope phase below
inline constexpr uint32_t note_phase = 0x35;  // a note phase below
inline constexpr uint32_t tremolo = 0x36;
inline constexpr uint32_t osc_flags = 0x37;   // bit 0 tremolo, bit 1 vibrato running
inline constexpr uint32_t size = 56;

inline constexpr uint8_t attack = 0, decay = 1, release = 3;                         // envelope
inline constexpr uint8_t note_on = 0, sustained = 2, released = 3, held_off = 4;  // note
}  // namespace vstate

// The sound banks as the players read them.
namespace bank {
inline constexpr uint32_t instrument_count = 0x00;  // s16
inline constexpr uint32_t percussion = 0x08;
inline constexpr uint32_t instruments = 0x0C;       // array, entries may be 0
}  // namespace bank
namespace instrument {
inline constexpr uint32_t volume = 0x00;
inline constexpr uint32_t pan = 0x01;
inline constexpr uint32_t priority = 0x02;
inline constexpr uint32_t tremolo = 0x04;  // type, rate, depth, delay (bytes; type 0 none)
inline constexpr uint32_t vibrato = 0x08;  // the same four
inline constexpr uint32_t bend_range = 0x0C;  // s16
inline constexpr uint32_t sound_count = 0x0E; // s16
inline constexpr uint32_t sounds = 0x10;
}  // namespace instrument
namespace sound {
inline constexpr uint32_t envelope = 0x00;
inline constexpr uint32_t keymap = 0x04;
inline constexpr uint32_t wavetable = 0x08;
inline constexpr uint32_t sample_pan = 0x0C;
inline constexpr uint32_t sample_volume = 0x0D;
}  // namespace sound
namespace keymap {
inline constexpr uint32_t velocity_min = 0x0;
inline constexpr uint32_t velocity_max = 0x1;
inline constexpr uint32_t key_min = 0x2;
inline constexpr uint32_t key_max = 0x3;
inline constexpr uint32_t key_base = 0x4;
inline constexpr uint32_t detune = 0x5;  // s8 cents
}  // namespace keymap
namespace envelope {
inline constexpr uint32_t attack_time = 0x0;  // s32 microseconds
inline constexpr uint32_t decay_time = 0x4;
inline constexpr uint32_t release_time = 0x8;
inline constexpr uint32_t attack_volume = 0xC;
inline constexpr uint32_t decay_volume = 0xD;
}  // namespace envelope

// ---- the game's constants the sequence code reads ------------------------------------------------
namespace seq_constants {
inline constexpr uint32_t cseq_qnpt = 0x800AA790;        // quarter notes per tick x division
inline constexpr uint32_t cseq_ticks_to_sec = 0x800AA7A8;
inline constexpr uint32_t cseq_sec_to_ticks = 0x800AA7B8;
inline constexpr uint32_t cseqp_tick_2p31 = 0x800AA7E8;  // 2^31, oscillator ticks
inline constexpr uint32_t cseqp_tremolo = 0x800AA8A0;    // a note's tremolo before its oscillator
inline constexpr uint32_t cseqp_note_2p31 = 0x800AA8A4;
inline constexpr uint32_t cseqp_vibrato = 0x800AA8A8;
inline constexpr uint32_t cents_zero = 0x800AA8B0;       // the ratios of 0 cents, one cent up and down
inline constexpr uint32_t cent_up = 0x800AA8B4;
inline constexpr uint32_t cent_down = 0x800AA8B8;
inline constexpr uint32_t mseqp_tick_2p31 = 0x800AA8D8;
inline constexpr uint32_t mseqp_tremolo = 0x800AA940;
inline constexpr uint32_t mseqp_note_2p31 = 0x800AA944;
inline constexpr uint32_t mseqp_vibrato = 0x800AA948;
inline constexpr uint32_t chan_bend_init = 0x800AA94C;
inline constexpr uint32_t chan_bend_reset = 0x800AA950;
inline constexpr uint32_t mseq_qnpt = 0x800AA958;
inline constexpr uint32_t mseq_ticks_to_sec = 0x800AA968;
inline constexpr uint32_t mseq_sec_to_ticks = 0x800AA96C;
}  // namespace seq_constants

// ---- player_events.cpp: what both players do alike (not game routines) --------------------------
// Where the two players differ in their event handling.
struct PlayerFlavour {
    uint32_t tick_2p31;  // 2^31 of the tremolo tick's conversion
    uint32_t tremolo;    // a new note's tremolo and vibrato before any oscillator
    uint32_t note_2p31;
    uint32_t vibrato;
    bool posts_note_off;     // compressed notes carry a duration
    bool flushes_note_offs;  // a stop drops queued note-offs too
    bool resets_clock;       // a finished stop sets the clock back to 0
    bool reader_marks;       // track ends and loop marks come from the reader
    kalvo_func next_event;   // the reader's
    kalvo_func handle_step, handle_midi, handle_meta, post_next, set_uspt;
};
extern const PlayerFlavour cseqp_flavour;
extern const PlayerFlavour mseqp_flavour;

// Posts an event of `kind` with message words +4, +8, +12 into the player's queue.
void post_event(uint8_t* rdram, kalvo_context* ctx, uint32_t player, int16_t kind, uint32_t w4, uint32_t w8,
                uint32_t w12, int32_t delay);
// The player's set-up shared by both creators.
void player_create(uint8_t* rdram, kalvo_context* ctx, uint32_t player, uint32_t config, uint32_t handler);
// The handler's loop: `handle` for the current event, then the next one taken
// while it is due at once; the player's clock advances; returns the delay.
int32_t player_run(uint8_t* rdram, kalvo_context* ctx, uint32_t player,
                   void (*handle)(uint8_t*, kalvo_context*, uint32_t player, uint32_t event));
// The kinds both players handle alike (and the check reports of 1, 3 and 4);
// false for 11 and 21, which only one of them knows, and for unknown kinds.
bool handle_common_kind(uint8_t* rdram, kalvo_context* ctx, uint32_t player, uint32_t event,
                        const PlayerFlavour& flavour);
// A sequence step: the reader's next event handled, the step after it queued.
void handle_step(uint8_t* rdram, kalvo_context* ctx, uint32_t player, const PlayerFlavour& flavour);
// Microseconds per tick from a tempo (f32 bits) and the reader's quarter notes
// per tick at `qnpt` (488 without a sequence).
void set_uspt(uint8_t* rdram, uint32_t player, uint32_t tempo_bits, uint32_t qnpt);
// The tempo of a tempo event (0xFF 0x51), or -1 for any other event.
int32_t tempo_of(uint8_t* rdram, uint32_t event);
// One MIDI message (kind 1, 2 or 21) on the player's channels.
void handle_midi_message(uint8_t* rdram, kalvo_context* ctx, uint32_t player, uint32_t event,
                         const PlayerFlavour& flavour);
// A float converted to an unsigned word as the console does (values from 2^31
// up through the constant at `c2p31`); NaN and values out of range give a
// defined result.
uint32_t float_to_u32(uint8_t* rdram, float v, uint32_t c2p31);
// The voice state of a synthesizer voice (its client word).
uint32_t voice_state_of(uint8_t* rdram, uint32_t voice);

}  // namespace game::audlib
