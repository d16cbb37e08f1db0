// The game's own transform-coded streams (wave type 2): one stream at a time,
// decoded by the CPU 256 samples a block into a ring of six blocks that a voice's
// load filter copies into DMEM. Its state, tables and constants are globals and
// game data at fixed console addresses.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

KALVO_FUNC void strm_pull(uint8_t* rdram, kalvo_context* ctx);            // 0x002A1A88
KALVO_FUNC void strm_read_bits(uint8_t* rdram, kalvo_context* ctx);       // 0x002A1FA0
KALVO_FUNC void strm_decode_codes(uint8_t* rdram, kalvo_context* ctx);    // 0x002A2174
KALVO_FUNC void strm_parse_block(uint8_t* rdram, kalvo_context* ctx);     // 0x002A2578
KALVO_FUNC void strm_init_tables(uint8_t* rdram, kalvo_context* ctx);     // 0x002A2704
KALVO_FUNC void strm_plan_init(uint8_t* rdram, kalvo_context* ctx);       // 0x002A286C
KALVO_FUNC void strm_dequantize(uint8_t* rdram, kalvo_context* ctx);      // 0x002A29F4
KALVO_FUNC void strm_fft(uint8_t* rdram, kalvo_context* ctx);             // 0x002A2B18
KALVO_FUNC void strm_decode_block(uint8_t* rdram, kalvo_context* ctx);    // 0x002A2C9C
KALVO_FUNC void strm_parse_block_ok(uint8_t* rdram, kalvo_context* ctx);  // 0x002A302C
KALVO_FUNC void strm_bitrev_init(uint8_t* rdram, kalvo_context* ctx);     // 0x002A3058
KALVO_FUNC void strm_fold_input(uint8_t* rdram, kalvo_context* ctx);      // 0x002A3120
KALVO_FUNC void strm_twiddle(uint8_t* rdram, kalvo_context* ctx);         // 0x002A3180
KALVO_FUNC void strm_plan_fft(uint8_t* rdram, kalvo_context* ctx);        // 0x002A31FC
KALVO_FUNC void strm_round_clamp(uint8_t* rdram, kalvo_context* ctx);     // 0x002A3234
KALVO_FUNC void strm_start(uint8_t* rdram, kalvo_context* ctx);           // 0x002A32A0
KALVO_FUNC void strm_next_block(uint8_t* rdram, kalvo_context* ctx);      // 0x002A335C
KALVO_FUNC void strm_blocks_left(uint8_t* rdram, kalvo_context* ctx);     // 0x002A33FC
KALVO_FUNC void strm_stop(uint8_t* rdram, kalvo_context* ctx);            // 0x002A340C

}  // namespace game

namespace game::stream {

// strm_state (0x2B8 bytes).
inline constexpr uint32_t state = 0x800F0278;
namespace st {
inline constexpr uint32_t header0 = 0x000;
inline constexpr uint32_t header2 = 0x004;
inline constexpr uint32_t file = 0x008;
inline constexpr uint32_t total = 0x00C;
inline constexpr uint32_t left = 0x010;   // s32 blocks still to decode
inline constexpr uint32_t read = 0x014;   // next 16-bit word of the bitstream
inline constexpr uint32_t params = 0x018; // s16[16]
inline constexpr uint32_t coefficients = 0x0B8;  // s16[256]
}  // namespace st
inline constexpr uint32_t header_bytes = 12;
inline constexpr int32_t block_samples = 256;
inline constexpr uint32_t bands = 16;

inline constexpr uint32_t ring = 0x800F0530;        // 6 x 256 s16
inline constexpr uint32_t ring_slots = 6;
inline constexpr uint32_t slot_index = 0x800B4522;  // u16
inline constexpr uint32_t play_at = 0x800B4398;     // u32: next sample to copy
inline constexpr uint32_t reader_bits = 0x800B4518; // u16
inline constexpr uint32_t reader_word = 0x800EF640; // u16
inline constexpr uint32_t codes_buffer = 0x800B451A;// u16
inline constexpr uint32_t codes_bits = 0x800B451C;  // u16
inline constexpr uint32_t first_done = 0x800B451E;  // u16: 0 before the stream's first block
inline constexpr uint32_t tables_done = 0x800B4520; // u16: 0 while the tables must be built
inline constexpr uint32_t previous_params = 0x800EF650;  // s16[16]
inline constexpr uint32_t t1 = 0x800EF670, t2 = 0x800EF870, t3 = 0x800EFA70, t4 = 0x800EFC70;  // f32[128]
inline constexpr uint32_t overlap = 0x800EFE70;     // f32[128]
inline constexpr uint32_t plan_in_use = 0x800F0070;

// Game data.
inline constexpr uint32_t plan = 0x800B43A0;  // cos table, negated-sine table, bit-reversal table, s32 n
inline constexpr uint32_t masks = 0x800B43B0;      // u16 by width
inline constexpr uint32_t sign_bits = 0x800B43D4;  // u16 by width
inline constexpr uint32_t band_edges = 0x800B43F8; // u16[16]
inline constexpr uint32_t steps = 0x800B4418;      // f32[64]
inline constexpr uint32_t code_tables = 0x800B45BC;
inline constexpr uint32_t angle_c1 = 0x800AB0B8, angle_c2 = 0x800AB0BC, angle_c3 = 0x800AB0C0, angle_c4 = 0x800AB0C4;
inline constexpr uint32_t fft_angle = 0x800AB0C8;
inline constexpr uint32_t dequant_scale = 0x800AB0CC;
inline constexpr uint32_t output_gain = 0x800AB0D0;
inline constexpr uint32_t round_offset = 0x800AB0D4, upper_clamp = 0x800AB0D8, lower_clamp = 0x800AB0DC;
inline constexpr uint32_t step_round_up = 0x800AB0E0, step_upper = 0x800AB0E4, step_round_down = 0x800AB0E8,
                          step_lower = 0x800AB0EC;

// strm_code_table (20 bytes) and strm_code_tree.
namespace code_table {
inline constexpr uint32_t kind = 0x00;
inline constexpr uint32_t count_a = 0x04, count_b = 0x08;
inline constexpr uint32_t tree = 0x10;
inline constexpr uint32_t size = 20;
}  // namespace code_table
namespace code_tree {
inline constexpr uint32_t escape_width = 0x0E;  // u16
inline constexpr uint32_t runs = 0x1C;
inline constexpr uint32_t nodes = 0x20;
inline constexpr uint16_t leaf = 0x0800;
}  // namespace code_tree
namespace run {
inline constexpr uint32_t values = 0xA0;  // 64 x 4 bytes, the value in the second half
inline constexpr uint32_t count = 0x1A0;
inline constexpr uint32_t size = 440;
inline constexpr int32_t most = 64;
}  // namespace run

// The console memory the bitstream may be read from.
inline constexpr uint32_t memory_start = 0x80000000, memory_end = 0x80800000;

}  // namespace game::stream
