// Function table of the game's rendering area, one row per function, by console
// address (MIPS sizes left 0). static_0_0020BC94 has no row: the game reaches it
// by direct calls only.
#include "functions.h"
#include "rendering/rendering.h"

namespace game {

namespace {
const FunctionRow g_rows[] = {
    GAME_ROW(0x0020B708, func_0020B708, 0),
    GAME_ROW(0x0020FB08, gfx_invalidate_mode_cache, 0),
    GAME_ROW(0x00210968, blk_total_size, 0),
    GAME_ROW(0x0021098C, blk_entry, 0),
    GAME_ROW(0x002109A0, blk_entry_sized, 0),
    GAME_ROW(0x002109D0, blk_entry_size, 0),
    GAME_ROW(0x00210A00, blk_table_entry, 0),
    GAME_ROW(0x00210A14, blk_table_entry_sized, 0),
    GAME_ROW(0x00210A44, blk_entry_offset_sized, 0),
    GAME_ROW(0x00210A74, blk_describe, 0),
    GAME_ROW(0x00210A90, blk_array_bytes, 0),
    GAME_ROW(0x00210AA8, blk_array_describe, 0),
    GAME_ROW(0x00210AC8, blk_array_data, 0),
    GAME_ROW(0x00210AE4, blk_transpose, 0),
    GAME_ROW(0x00215E00, light_frame_begin, 0),
    GAME_ROW(0x0025AE2C, cam_draw_view_overlays, 0),
    GAME_ROW(0x0025C52C, cam_emit_view, 0),
    GAME_ROW(0x0025CCF8, scene_draw_view, 0),
    GAME_ROW(0x0025DB7C, gfx_draw_frame, 0),
    GAME_ROW(0x0025E124, gfx_draw_screen_fills, 0),
    GAME_ROW(0x0025ECD0, hud_draw_2d_overlay, 0),
};
}  // namespace

std::span<const FunctionRow> rendering_functions() { return g_rows; }

}  // namespace game
