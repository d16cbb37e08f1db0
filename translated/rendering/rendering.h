// Game rendering: the frame's display list, combine and render modes chosen by
// number, and the accessors of the offset-table and array blocks in which most
// of the game's ROM data is laid out. Every routine takes its arguments in the
// context's registers and the console stack, as the game calls it.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- modes.cpp: combine and render modes by number, with their caches ---------------
KALVO_FUNC void func_0020B708(uint8_t* rdram, kalvo_context* ctx);              // 0x0020B708
// Static in the game's code: reached by direct calls only, so it has no table row.
KALVO_FUNC void static_0_0020BC94(uint8_t* rdram, kalvo_context* ctx);          // 0x0020BC94
KALVO_FUNC void gfx_invalidate_mode_cache(uint8_t* rdram, kalvo_context* ctx);  // 0x0020FB08

// ---- blocks.cpp: offset-table blocks, their table form, and array blocks ----------------
KALVO_FUNC void blk_total_size(uint8_t* rdram, kalvo_context* ctx);          // 0x00210968
KALVO_FUNC void blk_entry(uint8_t* rdram, kalvo_context* ctx);               // 0x0021098C
KALVO_FUNC void blk_entry_sized(uint8_t* rdram, kalvo_context* ctx);         // 0x002109A0
KALVO_FUNC void blk_entry_size(uint8_t* rdram, kalvo_context* ctx);          // 0x002109D0
KALVO_FUNC void blk_table_entry(uint8_t* rdram, kalvo_context* ctx);         // 0x00210A00
KALVO_FUNC void blk_table_entry_sized(uint8_t* rdram, kalvo_context* ctx);   // 0x00210A14
KALVO_FUNC void blk_entry_offset_sized(uint8_t* rdram, kalvo_context* ctx);  // 0x00210A44
KALVO_FUNC void blk_describe(uint8_t* rdram, kalvo_context* ctx);            // 0x00210A74
KALVO_FUNC void blk_array_bytes(uint8_t* rdram, kalvo_context* ctx);         // 0x00210A90
KALVO_FUNC void blk_array_describe(uint8_t* rdram, kalvo_context* ctx);      // 0x00210AA8
KALVO_FUNC void blk_array_data(uint8_t* rdram, kalvo_context* ctx);          // 0x00210AC8
KALVO_FUNC void blk_transpose(uint8_t* rdram, kalvo_context* ctx);           // 0x00210AE4

// ---- frame.cpp: the frame's clears, camera-view passes and fades --------------------------
KALVO_FUNC void gfx_draw_frame(uint8_t* rdram, kalvo_context* ctx);  // 0x0025DB7C

// ---- scaffolds.cpp: routines of this area whose translation has not landed -----------------
KALVO_FUNC void light_frame_begin(uint8_t* rdram, kalvo_context* ctx);       // 0x00215E00
KALVO_FUNC void cam_draw_view_overlays(uint8_t* rdram, kalvo_context* ctx);  // 0x0025AE2C
KALVO_FUNC void cam_emit_view(uint8_t* rdram, kalvo_context* ctx);           // 0x0025C52C
KALVO_FUNC void scene_draw_view(uint8_t* rdram, kalvo_context* ctx);         // 0x0025CCF8
KALVO_FUNC void gfx_draw_screen_fills(uint8_t* rdram, kalvo_context* ctx);   // 0x0025E124
KALVO_FUNC void hud_draw_2d_overlay(uint8_t* rdram, kalvo_context* ctx);     // 0x0025ECD0

}  // namespace game
