// Words of the game's state and data that the rendering routines share with the
// rest of the game, and the record fields they read (the constants each routine
// reads alone are named in its own file).
#pragma once

#include <cstdint>

namespace game::rendering_data {

// ---- the display list being built ----------------------------------------------------
// Console address of the next free 8-byte command.
inline constexpr uint32_t gfx_dl_ptr = 0x800CD9B8;
// 0 or 1: the half of every double-buffered record the frame being built may
// write, so the microcode still reading the previous frame's half is undisturbed.
inline constexpr uint32_t dl_parity = 0x800AB694;
// The combine and render mode last emitted into the list being built, -1 for none.
inline constexpr uint32_t combine_mode_cache = 0x800CD9BC;
inline constexpr uint32_t render_mode_cache = 0x800D33B0;

// ---- display settings left by the video-mode selection -----------------------------------
inline constexpr uint32_t screen_width = 0x800BD6A0;
inline constexpr uint32_t screen_height = 0x800BD6A4;
// Non-zero: the anti-aliased versions of the render modes.
inline constexpr uint32_t display_aa_flag = 0x800BD6B4;
// Console address of the 16-bit depth buffer of screen size.
inline constexpr uint32_t depth_buffer_address = 0x80103E30;

// ---- game state and per-frame words ------------------------------------------------------
inline constexpr uint32_t game_state = 0x800C2760;
inline constexpr uint32_t current_frame_record = game_state + 0x318;  // holds its address
inline constexpr uint32_t current_game_mode = 0x800CD340;
inline constexpr uint32_t world_freeze = 0x800CD360;
// A byte: non-zero in multiplayer.
inline constexpr uint32_t multiplayer_flag = 0x800CD238;
// Float: frame time left during which every frame clears its colour buffer.
inline constexpr uint32_t screen_clear_timer = 0x800E6EE8;

// ---- records named by address ------------------------------------------------------------
inline constexpr uint32_t camera_manager = 0x800CBF48;
inline constexpr uint32_t char_pool = 0x800CBE48;
inline constexpr uint32_t caption_record = 0x800E6BC0;

}  // namespace game::rendering_data

// Fields of the records the rendering routines read, as byte offsets.
namespace game::frame_record_field {
inline constexpr uint32_t colour_buffer = 0xF0;  // RGBA 16-bit, screen width pixels a line
inline constexpr uint32_t dl_start = 0xF4;
}  // namespace game::frame_record_field

namespace game::camera_manager_field {
inline constexpr uint32_t frame_resource = 0x00;  // resource entry kept alive for the frame, or 0
inline constexpr uint32_t views = 0x20;           // list header: head word, then tail
inline constexpr uint32_t view_count = 0x30;
inline constexpr uint32_t default_view = 0x40;  // the camera_view covering the whole screen
}  // namespace game::camera_manager_field

namespace game::camera_view_field {
inline constexpr uint32_t next = 0x04;
// Screen rectangle, floats in pixels.
inline constexpr uint32_t width = 0x2A8;
inline constexpr uint32_t height = 0x2AC;
inline constexpr uint32_t x = 0x2B0;
inline constexpr uint32_t y = 0x2B4;
// Two 16-byte viewports (s16 scale x, y, z, pad, then translation), by dl_parity.
inline constexpr uint32_t viewports = 0x2B8;
inline constexpr uint32_t viewport_size = 16;
inline constexpr uint32_t fog_colour = 0x4E8;  // bytes R, G, B, A
inline constexpr uint32_t enabled = 0x510;     // byte
inline constexpr uint32_t fade_state = 0x511;  // byte, 0: no fade
inline constexpr uint32_t fade_level = 0x514;  // float
inline constexpr uint32_t menu_pages = 0x528;  // the view's list of open menu pages
}  // namespace game::camera_view_field
