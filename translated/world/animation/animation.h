// The game's animation machinery: the bit cursor and the unsigned-normalised
// fields the packed channels are read with, the decoding of packed joint
// channels into plain float frames, the animation state with its requests,
// loads and releases through the resource cache, and playback with root motion
// and joint sampling (the 16-bit float form is declared in world/world.h). Every
// routine takes its arguments in the context's registers and the console stack,
// as the game calls it; floats after a pointer travel as raw bits in a1-a3.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- state.cpp: animation state, loads, the completion handler, block builder ----------
KALVO_FUNC void anim_set(uint8_t* rdram, kalvo_context* ctx);              // 0x0027DE58
KALVO_FUNC void anim_state_init(uint8_t* rdram, kalvo_context* ctx);       // 0x0027E8D0
KALVO_FUNC void anim_release(uint8_t* rdram, kalvo_context* ctx);          // 0x0027E8F4
KALVO_FUNC void anim_is_ready(uint8_t* rdram, kalvo_context* ctx);         // 0x0027E924
KALVO_FUNC void anim_event_list(uint8_t* rdram, kalvo_context* ctx);       // 0x0027E984
KALVO_FUNC void anim_event_count(uint8_t* rdram, kalvo_context* ctx);      // 0x0027E9B0
KALVO_FUNC void anim_hold_last_frame(uint8_t* rdram, kalvo_context* ctx);  // 0x0027E9DC
KALVO_FUNC void anim_load(uint8_t* rdram, kalvo_context* ctx);             // 0x0027EAAC
KALVO_FUNC void anim_on_loaded(uint8_t* rdram, kalvo_context* ctx);        // 0x0027F4F8
KALVO_FUNC void anim_data(uint8_t* rdram, kalvo_context* ctx);             // 0x00280354
KALVO_FUNC void blk_build_init(uint8_t* rdram, kalvo_context* ctx);        // 0x00280F60
KALVO_FUNC void blk_build_append(uint8_t* rdram, kalvo_context* ctx);      // 0x00280FA8

// ---- playback.cpp: advancing, events, root motion and joint sampling -----------------
KALVO_FUNC void anim_advance(uint8_t* rdram, kalvo_context* ctx);              // 0x0027E140
KALVO_FUNC void anim_sampler_setup(uint8_t* rdram, kalvo_context* ctx);        // 0x0027E638
KALVO_FUNC void anim_get_motion_header(uint8_t* rdram, kalvo_context* ctx);    // 0x0027E950
KALVO_FUNC void anim_yaw_at(uint8_t* rdram, kalvo_context* ctx);               // 0x0027EA00
KALVO_FUNC void anim_sample_channel(uint8_t* rdram, kalvo_context* ctx);       // 0x0027EBA8
KALVO_FUNC void anim_sample_rotation(uint8_t* rdram, kalvo_context* ctx);      // 0x0027EDAC
KALVO_FUNC void sampler_node_translation(uint8_t* rdram, kalvo_context* ctx);  // 0x00280364
KALVO_FUNC void sampler_node_rotation(uint8_t* rdram, kalvo_context* ctx);     // 0x00280408

// ---- streams.cpp: packed channel streams and the cubic-segment curves -----------------
KALVO_FUNC void anim_decode_quantised(uint8_t* rdram, kalvo_context* ctx);  // 0x0027F034
KALVO_FUNC void anim_decode_channels(uint8_t* rdram, kalvo_context* ctx);   // 0x0027F1D4
KALVO_FUNC void curve_load_segment(uint8_t* rdram, kalvo_context* ctx);     // 0x0027FC2C
KALVO_FUNC void curve_begin(uint8_t* rdram, kalvo_context* ctx);            // 0x0027FE68
KALVO_FUNC void curve_eval_at(uint8_t* rdram, kalvo_context* ctx);          // 0x0027FFF0
KALVO_FUNC void curve_eval(uint8_t* rdram, kalvo_context* ctx);             // 0x00280F44
KALVO_FUNC void anim_decode_curve(uint8_t* rdram, kalvo_context* ctx);      // 0x00281038
KALVO_FUNC void anim_decode_raw(uint8_t* rdram, kalvo_context* ctx);        // 0x002810F0
KALVO_FUNC void anim_decode_parts(uint8_t* rdram, kalvo_context* ctx);      // 0x00281160
KALVO_FUNC void curve_data_start(uint8_t* rdram, kalvo_context* ctx);       // 0x002812D0
KALVO_FUNC void curve_seek(uint8_t* rdram, kalvo_context* ctx);             // 0x002812DC
KALVO_FUNC void curve_poly_eval(uint8_t* rdram, kalvo_context* ctx);        // 0x00281478
KALVO_FUNC void anim_stream_init(uint8_t* rdram, kalvo_context* ctx);       // 0x00281530

// ---- bit_cursor.cpp: bit cursors, n-bit fields, unsigned-normalised values, widths -------
KALVO_FUNC void bits_write_unorm(uint8_t* rdram, kalvo_context* ctx);     // 0x002801F4
KALVO_FUNC void unorm_step(uint8_t* rdram, kalvo_context* ctx);           // 0x002804EC
KALVO_FUNC void float_lerp(uint8_t* rdram, kalvo_context* ctx);           // 0x00280508
KALVO_FUNC void bitptr_from_addr(uint8_t* rdram, kalvo_context* ctx);     // 0x0028051C
KALVO_FUNC void bitptr_byte_addr(uint8_t* rdram, kalvo_context* ctx);     // 0x0028053C
KALVO_FUNC void bitptr_word_addr(uint8_t* rdram, kalvo_context* ctx);     // 0x0028055C
KALVO_FUNC void bits_peek(uint8_t* rdram, kalvo_context* ctx);            // 0x0028057C
KALVO_FUNC void bits_poke(uint8_t* rdram, kalvo_context* ctx);            // 0x002805DC
KALVO_FUNC void bits_read(uint8_t* rdram, kalvo_context* ctx);            // 0x00280670
KALVO_FUNC void bits_write(uint8_t* rdram, kalvo_context* ctx);           // 0x002806E0
KALVO_FUNC void unorm_params(uint8_t* rdram, kalvo_context* ctx);         // 0x00280784
KALVO_FUNC void bits_peek_unorm(uint8_t* rdram, kalvo_context* ctx);      // 0x00280864
KALVO_FUNC void bits_poke_unorm(uint8_t* rdram, kalvo_context* ctx);      // 0x00280914
KALVO_FUNC void bits_read_unorm(uint8_t* rdram, kalvo_context* ctx);      // 0x00280A38
KALVO_FUNC void unorm_array_init(uint8_t* rdram, kalvo_context* ctx);     // 0x00280B24
KALVO_FUNC void unorm_array_get(uint8_t* rdram, kalvo_context* ctx);      // 0x00280B54
KALVO_FUNC void unorm_array_init_b(uint8_t* rdram, kalvo_context* ctx);   // 0x00280C30
KALVO_FUNC void unorm_array_get_bits(uint8_t* rdram, kalvo_context* ctx); // 0x00280C60
KALVO_FUNC void unorm_array_init_c(uint8_t* rdram, kalvo_context* ctx);   // 0x00280CD4
KALVO_FUNC void unorm_array_get_neg(uint8_t* rdram, kalvo_context* ctx);  // 0x00280D04
KALVO_FUNC void unorm_array_init4(uint8_t* rdram, kalvo_context* ctx);    // 0x00280D84
KALVO_FUNC void unorm_array_next(uint8_t* rdram, kalvo_context* ctx);     // 0x00280DB0
KALVO_FUNC void unorm_array_skip(uint8_t* rdram, kalvo_context* ctx);     // 0x00280EA8
KALVO_FUNC void bits_read2(uint8_t* rdram, kalvo_context* ctx);           // 0x00280EC4
KALVO_FUNC void bits_skip(uint8_t* rdram, kalvo_context* ctx);            // 0x00280F34
KALVO_FUNC void bits_for_precision(uint8_t* rdram, kalvo_context* ctx);   // 0x00281410
KALVO_FUNC void bitptr_bit_offset(uint8_t* rdram, kalvo_context* ctx);    // 0x002814D0
KALVO_FUNC void bits_for_count(uint8_t* rdram, kalvo_context* ctx);       // 0x002814D8

namespace anim {

// ---- the shared helpers of the files above (not game routines) ----------------------
// The n-bit field at a cursor value: both words are read, the whole 32 bits kept
// when n is 32 or more.
uint32_t peek_field(uint8_t* rdram, uint32_t cursor, uint32_t n);
// The field at the cursor word `cursor_address`, which advances by n.
uint32_t read_field(uint8_t* rdram, uint32_t cursor_address, uint32_t n);
// Stores the low n bits of value at a cursor value (n of 32 or more: the whole word).
void poke_field(uint8_t* rdram, uint32_t cursor, uint32_t n, uint32_t value);
// 2^(n mod 32) - 1 as a float: the divisor of the unsigned-normalised forms.
float unorm_levels(uint32_t n);
// The address of entry i of an offset-table block.
uint32_t block_entry(uint8_t* rdram, uint32_t block, uint32_t i);
// The data block of the resource entry an anim_state holds.
uint32_t held_data(uint8_t* rdram, uint32_t state);
// Whether the packed channels at `stream` (N channels of C components, F frames,
// coding mode `mode`; ranges as raw floats when `raw_ranges`) end by `end`, as
// the decoder would read them: a damaged bank is refused before any decoding.
bool streams_fit(uint8_t* rdram, uint32_t stream, uint32_t end, int32_t channels, int32_t components,
                 int32_t frames, int32_t mode, bool raw_ranges);
// Whether smoothing N channels of F frames over a half-width W stays within the
// work any animation of the game needs.
bool smoothing_affordable(int32_t channels, int32_t frames, int32_t width);

// An anim_event_record: entry 4 of an animation holds {8-byte head (the count at +4),
// records of this many bytes}.
inline constexpr uint32_t event_bytes = 28;
// How many event records entry 4 of the animation data block `data` has room for
// (its size is the step to entry 5's offset): the count word comes from the bank
// and is read no further.
uint32_t event_room(uint8_t* rdram, uint32_t data);

// ---- anim_state (24 bytes) -------------------------------------------------------------
namespace state {
inline constexpr uint32_t time = 0x00;       // float, frames
inline constexpr uint32_t current = 0x04;    // s16, -1 none
inline constexpr uint32_t requested = 0x06;  // s16
inline constexpr uint32_t frames = 0x08;     // s16 frame count
inline constexpr uint32_t wrapped = 0x0A;    // s16
inline constexpr uint32_t loop = 0x0C;       // u32 loop frame, 0xFFFF none
inline constexpr uint32_t entry = 0x10;      // u32 resource entry held, 0 none
inline constexpr uint32_t flags = 0x14;      // u32; bit 0 holds the last frame
inline constexpr uint32_t size = 24;
inline constexpr uint32_t hold = 1;
inline constexpr uint32_t no_loop = 0xFFFF;
}  // namespace state

// anim_stream_header (24 bytes, entry 0 of the packed channels)
namespace stream_header {
inline constexpr uint32_t smoothing = 0x00;
inline constexpr uint32_t frames = 0x04;
inline constexpr uint32_t mode = 0x08;
inline constexpr uint32_t rotations = 0x10;
inline constexpr uint32_t translations = 0x14;
inline constexpr uint32_t size = 24;
}  // namespace stream_header

// anim_curve (48 bytes), the working record of a cubic-segment component
namespace curve {
inline constexpr uint32_t width = 0x00;
inline constexpr uint32_t low = 0x04;
inline constexpr uint32_t range = 0x08;
inline constexpr uint32_t data = 0x0C;
inline constexpr uint32_t c0 = 0x10;
inline constexpr uint32_t length = 0x20;
inline constexpr uint32_t first = 0x24;
inline constexpr uint32_t index = 0x28;
inline constexpr uint32_t count = 0x2C;
inline constexpr uint32_t size = 48;
}  // namespace curve

// The decoder context a completion handler sets before each pass.
inline constexpr uint32_t range_mode = 0x800EA818;
inline constexpr uint32_t global_low = 0x800EA81C;
inline constexpr uint32_t global_high = 0x800EA820;

// Game-data constants of the bit cursor.
inline constexpr uint32_t write_rounding = 0x800A9F48;
inline constexpr uint32_t poke_rounding = 0x800A9F58;
inline constexpr uint32_t precision_limit = 0x800A9F88;
inline constexpr uint32_t precision_scale = 0x800A9F8C;

// Game-data constants of the stream decoder.
inline constexpr uint32_t smoothing_weight = 0x800A9EF8;
inline constexpr uint32_t curve_k1 = 0x800A9F0C;
inline constexpr uint32_t flat_curve_level = 0x800A9F10;
inline constexpr uint32_t curve_k3 = 0x800A9F20;
inline constexpr uint32_t short_segment_dt = 0x800A9F24;
inline constexpr uint32_t unsigned_bound = 0x800A9F38;
inline constexpr uint32_t parts_translation_low = 0x800A9F78;
inline constexpr uint32_t parts_translation_high = 0x800A9F7C;
inline constexpr uint32_t parts_rotation_low = 0x800A9F80;
inline constexpr uint32_t parts_rotation_high = 0x800A9F84;
inline constexpr uint32_t loaded_translation_low = 0x800A9EFC;
inline constexpr uint32_t loaded_translation_high = 0x800A9F00;
inline constexpr uint32_t loaded_rotation_low = 0x800A9F04;
inline constexpr uint32_t loaded_rotation_high = 0x800A9F08;

// Game-data constants of loading and playback.
inline constexpr uint32_t load_tag = 0x800A9E90;
inline constexpr uint32_t advance_yaw_scale = 0x800A9E9C;
inline constexpr uint32_t advance_rate_scale = 0x800A9EA0;
inline constexpr uint32_t loop_yaw_scale = 0x800A9ED0;
inline constexpr uint32_t final_yaw_scale = 0x800A9ED4;
inline constexpr uint32_t yaw_scale = 0x800A9ED8;
inline constexpr uint32_t lerp_unit = 0x800A9EE0;
inline constexpr uint32_t rotation_scale = 0x800A9EE4;
inline constexpr uint32_t sampler_rotation_scale = 0x800A9F4C;

// The marker of an offset not yet set in a block under construction.
inline constexpr uint32_t unset_offset = 0xDEADBEEF;

}  // namespace anim

}  // namespace game
