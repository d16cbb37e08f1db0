// The console audio library's records in console memory: every layout the
// synthesizer, its filters, the voice routines, the sample loaders, the heap and
// the event queues share with the sequence players and the game's sound code,
// the audio command words they append, the microcode's data-memory map, and the
// addresses of the game's own constants that the library reads at run time.
//
// Offsets are bytes from a record's console address; words and half-words are
// read with the console-memory rules (half-word at A xor 2, byte at A xor 3).
// Every pointer field holds a console address, 0 for none.
#pragma once

#include <cstdint>

namespace game::audlib {

// ---- global words and the game's constants ------------------------------------------------
// The ALGlobals record's address while the library is open, else 0. Its first
// member is the synthesizer, so this is also the synthesizer's address.
inline constexpr uint32_t globals_word = 0x800B3140;
// 128 signed 16-bit equal-power gains: left eqpower[pan], right eqpower[127 - pan],
// dry eqpower[mix], wet eqpower[127 - mix].
inline constexpr uint32_t eqpower = 0x800B32D8;

namespace constants {
// Microseconds to samples: trunc(us * rate * scale + bias), singles; the rounded
// form then clears the low four bits.
inline constexpr uint32_t time_scale = 0x800AA9E8;
inline constexpr uint32_t time_bias = 0x800AA9EC;
inline constexpr uint32_t time_scale_no_round = 0x800AA9F0;
inline constexpr uint32_t time_bias_no_round = 0x800AA9F4;
// Resampler (singles): a new resampler's ratio, the largest ratio, the pitch
// scale of the resample command and its reciprocal.
inline constexpr uint32_t initial_ratio = 0x800AAA38;
inline constexpr uint32_t largest_ratio = 0x800AAB88;
inline constexpr uint32_t pitch_scale = 0x800AAB8C;
inline constexpr uint32_t pitch_scale_inverse = 0x800AAB90;
// Envelope ramp rate: eight doubles of a mantissa table, then doubles except the
// single at rate_one (see _getRate).
inline constexpr uint32_t rate_log_table = 0x800AAAA8;
inline constexpr uint32_t rate_one = 0x800AAAE8;        // single
inline constexpr uint32_t rate_floor = 0x800AAAF0;
inline constexpr uint32_t rate_zero = 0x800AAAF8;
inline constexpr uint32_t rate_steps = 0x800AAB00;
inline constexpr uint32_t rate_exact = 0x800AAB08;
inline constexpr uint32_t rate_halving_limit = 0x800AAB10;
inline constexpr uint32_t rate_halve = 0x800AAB18;
inline constexpr uint32_t rate_doubling_limit = 0x800AAB20;
inline constexpr uint32_t rate_sign_limit = 0x800AAB28;
inline constexpr uint32_t rate_table_scale = 0x800AAB30;
inline constexpr uint32_t rate_log_scale = 0x800AAB38;
inline constexpr uint32_t rate_log_divisor = 0x800AAB40;
inline constexpr uint32_t rate_base = 0x800AAB48;
inline constexpr uint32_t rate_fraction_scale = 0x800AAB50;
// Volume after a ramp (singles): the rate's fixed-point scale and the start value.
inline constexpr uint32_t volume_rate_scale = 0x800AAB58;
inline constexpr uint32_t volume_start = 0x800AAB5C;
}  // namespace constants

// ---- heap, links and event queues ------------------------------------------------------------
// audio_heap (16 bytes): a bump heap whose blocks start on 16-byte boundaries.
namespace heap {
inline constexpr uint32_t base = 0x0;
inline constexpr uint32_t current = 0x4;
inline constexpr uint32_t length = 0x8;  // s32, from base
inline constexpr uint32_t count = 0xC;   // s32, cleared by the set-up only
inline constexpr uint32_t size = 16;
}  // namespace heap

// audlib_link / ALLink (8 bytes). A list is a head node followed by its members.
namespace link {
inline constexpr uint32_t next = 0x0;
inline constexpr uint32_t prev = 0x4;
inline constexpr uint32_t size = 8;
}  // namespace link

// audio_event / ALEvent (16 bytes): s16 kind, then a 12-byte message.
namespace event {
inline constexpr uint32_t kind = 0x0;
inline constexpr uint32_t message = 0x4;
inline constexpr uint32_t size = 16;
inline constexpr int16_t none = -1;  // what an empty queue hands out
}  // namespace event

// event_item / ALEventListItem (28 bytes).
namespace event_item {
inline constexpr uint32_t node = 0x0;
inline constexpr uint32_t delta = 0x8;  // s32 microseconds after the item before it
inline constexpr uint32_t event = 0xC;
inline constexpr uint32_t size = 28;
}  // namespace event_item

// event_queue / ALEventQueue (20 bytes).
namespace event_queue {
inline constexpr uint32_t free_list = 0x0;
inline constexpr uint32_t alloc_list = 0x8;
inline constexpr uint32_t count = 0x10;  // s32, cleared at set-up, not kept
inline constexpr uint32_t size = 20;
// A post with this delay goes to the end of the queue with delta 0.
inline constexpr int32_t at_end = 0x7FFFFFFF;
}  // namespace event_queue

// ---- synthesizer ------------------------------------------------------------------------------
// syn_config / ALSynConfig, as the audio manager fills it.
namespace syn_config {
inline constexpr uint32_t virtual_voices = 0x00;  // not read
inline constexpr uint32_t physical_voices = 0x04;
inline constexpr uint32_t updates = 0x08;
inline constexpr uint32_t fx_buses = 0x0C;  // not read
inline constexpr uint32_t dma_setup = 0x10;
inline constexpr uint32_t heap = 0x14;
inline constexpr uint32_t output_rate = 0x18;
inline constexpr uint32_t fx_type = 0x1C;  // byte: 0 none, 1-5 built in, 6 the table at fx_params
inline constexpr uint32_t fx_params = 0x20;
inline constexpr uint32_t size = 0x24;
}  // namespace syn_config

// syn_driver / ALSynth (76 bytes).
namespace synth {
inline constexpr uint32_t head = 0x00;           // first client (ALPlayer)
inline constexpr uint32_t free_list = 0x04;      // ALLink head: free physical voices
inline constexpr uint32_t alloc_list = 0x0C;     // ALLink head: voices in use
inline constexpr uint32_t lame_list = 0x14;      // ALLink head: released, free at the frame's end
inline constexpr uint32_t param_samples = 0x1C;  // s32: time of the client call being made
inline constexpr uint32_t cur_samples = 0x20;    // s32: time of the next sample produced
inline constexpr uint32_t dma = 0x24;            // the DMA set-up routine
inline constexpr uint32_t heap = 0x28;
inline constexpr uint32_t param_list = 0x2C;     // first free ALParam
inline constexpr uint32_t main_bus = 0x30;
inline constexpr uint32_t aux_bus = 0x34;
inline constexpr uint32_t output_filter = 0x38;
inline constexpr uint32_t pvoice_count = 0x3C;
inline constexpr uint32_t max_aux_buses = 0x40;
inline constexpr uint32_t output_rate = 0x44;
inline constexpr uint32_t max_out_samples = 0x48;
inline constexpr uint32_t size = 76;
inline constexpr int32_t slice_samples = 160;  // the most samples one pull produces
}  // namespace synth

// ALPlayer: a client of the synthesizer.
namespace player {
inline constexpr uint32_t next = 0x00;
inline constexpr uint32_t client_data = 0x04;
inline constexpr uint32_t handler = 0x08;       // returns in v0 the microseconds to its next call
inline constexpr uint32_t unused = 0x0C;
inline constexpr uint32_t samples_left = 0x10;  // s32: absolute time of its next call
}  // namespace player

// ALVoice (28 bytes), owned by a client.
namespace voice {
inline constexpr uint32_t node = 0x00;
inline constexpr uint32_t pvoice = 0x08;
inline constexpr uint32_t table = 0x0C;
inline constexpr uint32_t client_private = 0x10;
inline constexpr uint32_t state = 0x14;        // s16
inline constexpr uint32_t priority = 0x16;     // s16
inline constexpr uint32_t fx_bus = 0x18;       // s16
inline constexpr uint32_t unity_pitch = 0x1A;  // s16
inline constexpr uint32_t size = 28;
}  // namespace voice

// ALVoiceConfig: an allocation request.
namespace voice_config {
inline constexpr uint32_t priority = 0x0;     // s16
inline constexpr uint32_t fx_bus = 0x2;       // s16
inline constexpr uint32_t unity_pitch = 0x4;  // byte
}  // namespace voice_config

// PVoice (220 bytes): a physical voice and its filter chain.
namespace pvoice {
inline constexpr uint32_t node = 0x00;          // in one of the free, allocated and lame lists
inline constexpr uint32_t vvoice = 0x08;        // owner, left at the last owner after release
inline constexpr uint32_t channel_knob = 0x0C;  // the envelope mixer; every update goes there
inline constexpr uint32_t decoder = 0x10;       // ALLoadFilter
inline constexpr uint32_t resampler = 0x58;     // ALResampler
inline constexpr uint32_t envmixer = 0x8C;      // ALEnvMixer
inline constexpr uint32_t offset = 0xD8;        // s32: 512 while being stolen, else 0
inline constexpr uint32_t size = 220;
inline constexpr int32_t steal_offset = 512;
inline constexpr int32_t steal_fade = steal_offset - 64;
}  // namespace pvoice

// ALParam (28 bytes): a timed voice update.
namespace param {
inline constexpr uint32_t next = 0x00;
inline constexpr uint32_t delta = 0x04;      // s32 absolute sample time (curSamples clock)
inline constexpr uint32_t type = 0x08;       // s16, an update type below
inline constexpr uint32_t unity = 0x0A;      // s16, start updates
inline constexpr uint32_t data = 0x0C;
inline constexpr uint32_t more_data = 0x10;  // s32 ramp length in samples (volume)
inline constexpr uint32_t size = 28;
// The start-with-parameters update's own view of the same bytes.
inline constexpr uint32_t start_pitch = 0x0C;   // f32
inline constexpr uint32_t start_volume = 0x10;  // s16
inline constexpr uint32_t start_pan = 0x12;     // byte
inline constexpr uint32_t start_fx_mix = 0x13;  // byte
inline constexpr uint32_t start_ramp = 0x14;    // s32 samples
inline constexpr uint32_t start_table = 0x18;   // ALWaveTable
}  // namespace param

// Filter parameter ids (AL_FILTER_*), shared by the parameter routines; the ids
// 0, 7, 11-16 are also the update types of ALParam.
namespace filter_id {
inline constexpr int32_t free_voice = 0;  // update only
inline constexpr int32_t set_source = 1;
inline constexpr int32_t add_source = 2;
inline constexpr int32_t add_update = 3;
inline constexpr int32_t reset = 4;
inline constexpr int32_t set_wavetable = 5;
inline constexpr int32_t set_dram = 6;
inline constexpr int32_t set_pitch = 7;
inline constexpr int32_t set_unity_pitch = 8;
inline constexpr int32_t start = 9;
inline constexpr int32_t set_volume = 11;
inline constexpr int32_t set_pan = 12;
inline constexpr int32_t start_voice_alt = 13;
inline constexpr int32_t start_voice = 14;
inline constexpr int32_t stop_voice = 15;
inline constexpr int32_t set_fxamt = 16;
}  // namespace filter_id

// ---- filters ----------------------------------------------------------------------------------
// ALFilter: the 20-byte header of every filter.
namespace filter {
inline constexpr uint32_t source = 0x00;
inline constexpr uint32_t handler = 0x04;    // the pull routine
inline constexpr uint32_t set_param = 0x08;  // the parameter routine
inline constexpr uint32_t inp = 0x0C;        // s16, 0
inline constexpr uint32_t outp = 0x0E;       // s16, 0
inline constexpr uint32_t type = 0x10;       // s32, a filter type below
inline constexpr uint32_t size = 0x14;
}  // namespace filter
namespace filter_type {
inline constexpr int32_t load = 0;
inline constexpr int32_t resample = 1;
inline constexpr int32_t save = 3;
inline constexpr int32_t envmixer = 4;
inline constexpr int32_t reverb = 5;
inline constexpr int32_t aux_bus = 6;
inline constexpr int32_t main_bus = 7;
}  // namespace filter_type

// ALMainBus (32 bytes) and ALAuxBus (76 bytes, the reverb's ALFx inside at fx).
namespace bus {
inline constexpr uint32_t source_count = 0x14;  // s32
inline constexpr uint32_t max_sources = 0x18;   // s32, not checked
inline constexpr uint32_t sources = 0x1C;       // array of filter addresses
inline constexpr uint32_t fx = 0x20;            // aux bus only: the 44-byte ALFx
inline constexpr uint32_t main_size = 32;
inline constexpr uint32_t aux_size = 76;
}  // namespace bus

// ALSave (28 bytes): the output filter.
namespace save {
inline constexpr uint32_t output = 0x14;  // the frame's output buffer, as the caller gave it
inline constexpr uint32_t first = 0x18;   // 1 at creation, not used
inline constexpr uint32_t size = 28;
}  // namespace save

// ALResampler (52 bytes).
namespace resampler {
inline constexpr uint32_t state = 0x14;   // 32-byte microcode state
inline constexpr uint32_t ratio = 0x18;   // f32, quantised in place by every pull
inline constexpr uint32_t upitch = 0x1C;  // s32: 1 passes samples through
inline constexpr uint32_t delta = 0x20;   // f32: fractional input carried to the next pull
inline constexpr uint32_t first = 0x24;   // s32
inline constexpr uint32_t spare0 = 0x28;
inline constexpr uint32_t spare1 = 0x2C;
inline constexpr uint32_t motion = 0x30;  // s32: 0 stopped, 1 playing
inline constexpr uint32_t size = 52;
inline constexpr uint32_t state_bytes = 32;
}  // namespace resampler

// ALEnvMixer (76 bytes).
namespace envmixer {
inline constexpr uint32_t state = 0x14;  // 80-byte microcode state
inline constexpr uint32_t pan = 0x18;    // s16 0-127
inline constexpr uint32_t volume = 0x1A; // s16: requested volume squared >> 15
inline constexpr uint32_t cvol_l = 0x1C;
inline constexpr uint32_t cvol_r = 0x1E;
inline constexpr uint32_t dry = 0x20;
inline constexpr uint32_t wet = 0x22;
inline constexpr uint32_t lratl = 0x24;  // u16 fraction
inline constexpr uint32_t lratm = 0x26;  // s16 integer part
inline constexpr uint32_t ltgt = 0x28;
inline constexpr uint32_t rratl = 0x2A;
inline constexpr uint32_t rratm = 0x2C;
inline constexpr uint32_t rtgt = 0x2E;
inline constexpr uint32_t delta = 0x30;    // s32: samples of the ramp produced so far
inline constexpr uint32_t seg_end = 0x34;  // s32: the ramp's length
inline constexpr uint32_t first = 0x38;    // s32
inline constexpr uint32_t ctrl_list = 0x3C;
inline constexpr uint32_t ctrl_tail = 0x40;
inline constexpr uint32_t spare = 0x44;
inline constexpr uint32_t motion = 0x48;   // s32: 0 stopped, 1 playing
inline constexpr uint32_t size = 76;
inline constexpr uint32_t state_bytes = 80;
}  // namespace envmixer

// ALLoadFilter (72 bytes): a physical voice's sample loader.
namespace load {
inline constexpr uint32_t state = 0x14;       // 32-byte ADPCM decoder state
inline constexpr uint32_t lstate = 0x18;      // 32-byte decoder state at the loop start
inline constexpr uint32_t loop_start = 0x1C;  // u32 sample
inline constexpr uint32_t loop_end = 0x20;    // u32 sample after which the loop jumps back
inline constexpr uint32_t loop_count = 0x24;  // s32: -1 forever, 0 no (more) looping
inline constexpr uint32_t table = 0x28;       // bound ALWaveTable
inline constexpr uint32_t book_size = 0x2C;   // s32: 16 x order x npredictors
inline constexpr uint32_t dma = 0x30;         // the DMA callback
inline constexpr uint32_t dma_state = 0x34;
inline constexpr uint32_t sample = 0x38;      // s32 current sample of the wave
inline constexpr uint32_t lastsam = 0x3C;     // s32: samples of the current frame delivered
inline constexpr uint32_t first = 0x40;       // s32
inline constexpr uint32_t memin = 0x44;       // next byte of sample data to fetch
inline constexpr uint32_t size = 72;
inline constexpr uint32_t state_bytes = 32;
inline constexpr uint32_t frame_bytes = 9;     // one ADPCM frame ...
inline constexpr int32_t frame_samples = 16;   // ... decodes to 16 samples
}  // namespace load

// ALWaveTable, in the game's sound banks.
namespace wave {
inline constexpr uint32_t base = 0x00;   // offset of the sample data from the sample base
inline constexpr uint32_t len = 0x04;    // s32 bytes
inline constexpr uint32_t type = 0x08;   // byte: a wave type below
inline constexpr uint32_t flags = 0x09;  // byte, not read
inline constexpr uint32_t loop = 0x0C;   // ALADPCMloop or ALRawLoop, 0 none
inline constexpr uint32_t book = 0x10;   // ALADPCMBook (ADPCM only)
inline constexpr uint32_t size = 0x14;
inline constexpr uint8_t adpcm = 0;
inline constexpr uint8_t raw16 = 1;
inline constexpr uint8_t stream = 2;
}  // namespace wave

// ALADPCMBook: s32 order, s32 npredictors, then order x npredictors x 8 s16 coefficients.
namespace book {
inline constexpr uint32_t order = 0x0;
inline constexpr uint32_t npredictors = 0x4;
inline constexpr uint32_t coefficients = 0x8;
}  // namespace book

// ALADPCMloop (ALRawLoop is its first twelve bytes).
namespace wave_loop {
inline constexpr uint32_t start = 0x0;
inline constexpr uint32_t end = 0x4;
inline constexpr uint32_t count = 0x8;  // 0xFFFFFFFF forever
inline constexpr uint32_t state = 0xC;  // 16 s16: the decoder state at the loop start
}  // namespace wave_loop

// ---- routine addresses held in records -------------------------------------------------------
namespace routine {
inline constexpr uint32_t save_pull = 0x002C2000;
inline constexpr uint32_t main_bus_pull = 0x002C2010;
inline constexpr uint32_t aux_bus_pull = 0x002C2020;
inline constexpr uint32_t resample_pull = 0x002C2030;
inline constexpr uint32_t envmixer_pull = 0x002C2040;
inline constexpr uint32_t aux_bus_param = 0x002970FC;
inline constexpr uint32_t envmixer_param = 0x002983D0;
inline constexpr uint32_t main_bus_param = 0x00298750;
inline constexpr uint32_t resample_param = 0x00298940;
inline constexpr uint32_t save_param = 0x00299688;
inline constexpr uint32_t adpcm_pull = 0x002A12C0;
inline constexpr uint32_t raw16_pull = 0x002A1704;
inline constexpr uint32_t stream_pull = 0x002A1A88;
inline constexpr uint32_t load_param = 0x002A1C94;
}  // namespace routine

// ---- the audio command list ------------------------------------------------------------------
// Eight bytes a command: word 0 holds the opcode in bits 31-24, then flags in
// bits 23-16 and a 16-bit value (or a 24-bit DMEM address or count); word 1 an
// address or two 16-bit halves. Record addresses in word 1 are physical.
namespace op {
inline constexpr uint32_t adpcm = 0x01;       // flags; w1 decoder state
inline constexpr uint32_t clearbuff = 0x02;   // DMEM; w1 byte count
inline constexpr uint32_t envmixer = 0x03;    // flags; w1 the 80-byte mixer state
inline constexpr uint32_t loadbuff = 0x04;    // w1 source
inline constexpr uint32_t resample = 0x05;    // flags, pitch; w1 the 32-byte state
inline constexpr uint32_t savebuff = 0x06;    // w1 destination
inline constexpr uint32_t segment = 0x07;     // w1 segment (31-24) and base (23-0)
inline constexpr uint32_t setbuff = 0x08;     // flags, input; w1 output and count, or with aux the wet pair
inline constexpr uint32_t setvol = 0x09;      // flags, value; w1 by the flags
inline constexpr uint32_t dmemmove = 0x0A;    // source; w1 destination and count
inline constexpr uint32_t loadadpcm = 0x0B;   // byte count; w1 coefficients
inline constexpr uint32_t mixer = 0x0C;       // flags, Q15 gain; w1 input and output
inline constexpr uint32_t interleave = 0x0D;  // w1 left and right
inline constexpr uint32_t polef = 0x0E;       // flags, gain; w1 the 8-byte state
inline constexpr uint32_t setloop = 0x0F;     // w1 the loop state
}  // namespace op
namespace op_flag {
inline constexpr uint32_t init = 0x01;
inline constexpr uint32_t loop = 0x02;   // also "left" for A_SETVOL
inline constexpr uint32_t left = 0x02;
inline constexpr uint32_t vol = 0x04;
inline constexpr uint32_t aux = 0x08;
}  // namespace op_flag
inline constexpr uint32_t command_bytes = 8;

// Data-memory areas the commands name; every buffer holds up to 160 samples.
namespace dmem {
inline constexpr uint32_t resampler_out = 0x000;  // also the envelope mixer's input
inline constexpr uint32_t loader_out = 0x140;     // the resampler's input
inline constexpr uint32_t main_left = 0x440;
inline constexpr uint32_t main_right = 0x580;
inline constexpr uint32_t aux_left = 0x6C0;
inline constexpr uint32_t aux_right = 0x800;
}  // namespace dmem

// Gain of the main bus's mixes of the wet buffers into the dry ones (Q15).
inline constexpr uint32_t unity_gain = 0x7FFF;

}  // namespace game::audlib
