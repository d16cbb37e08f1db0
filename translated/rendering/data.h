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
// Floats: the scales of actors' and objects' time, set by the play modes.
inline constexpr uint32_t actor_time_scale = 0x800AB69C;
inline constexpr uint32_t object_time_scale = 0x800AB6A0;
// A byte: non-zero in multiplayer.
inline constexpr uint32_t multiplayer_flag = 0x800CD238;
// Float: frame time left during which every frame clears its colour buffer.
inline constexpr uint32_t screen_clear_timer = 0x800E6EE8;

// ---- records named by address ------------------------------------------------------------
inline constexpr uint32_t camera_manager = 0x800CBF48;
inline constexpr uint32_t char_pool = 0x800CBE48;
// The first character in use (the pool's list head); characters link through
// character_field::next.
inline constexpr uint32_t first_character = 0x800CBE68;
inline constexpr uint32_t world_record = 0x800C2A80;
// Counts the game's animation frames; 0 before the first one of a level.
inline constexpr uint32_t anim_frame_counter = 0x800AB690;

// ---- the cameras' shared words -------------------------------------------------------------
// Zone mask of a view over no particular floor (game data).
inline constexpr uint32_t default_zone_word = 0x800B1F98;
// 1 while a level sequence was running at the last view update.
inline constexpr uint32_t cam_sequence_flag = 0x800B0D34;
// 8-byte rows {enter handler, per-update handler}, console code addresses or 0.
inline constexpr uint32_t cam_mode_table = 0x800B0D38;
// Unions over the listed views, for the world's culling: {min x, min z, max x, max z}.
inline constexpr uint32_t cam_range_bounds = 0x800E6EB0;
inline constexpr uint32_t cam_frustum_bounds = 0x800E6EC0;
inline constexpr uint32_t cam_zone_mask = 0x800E6ED0;
// A byte: 0 stacks two views, otherwise they stand side by side.
inline constexpr uint32_t split_orientation = 0x800CD23A;
inline constexpr uint32_t caption_record = 0x800E6BC0;

}  // namespace game::rendering_data

// Fields of the records the rendering routines read, as byte offsets.
namespace game::frame_record_field {
inline constexpr uint32_t colour_buffer = 0xF0;  // RGBA 16-bit, screen width pixels a line
inline constexpr uint32_t dl_start = 0xF4;
}  // namespace game::frame_record_field

namespace game::camera_manager_field {
inline constexpr uint32_t frame_resource = 0x00;  // heap handle of the view array, or 0
inline constexpr uint32_t view_array = 0x04;      // its data address
inline constexpr uint32_t view_array_count = 0x08;
inline constexpr uint32_t free_views = 0x0C;  // list header of the pool's free views
inline constexpr uint32_t views = 0x20;       // list header: head word, then tail
inline constexpr uint32_t view_count = 0x30;
inline constexpr uint32_t last_view_count = 0x34;  // as the previous cam_update_all saw it
inline constexpr uint32_t countdown = 0x38;        // updates left rebuilding the fixed projections
inline constexpr uint32_t default_view = 0x40;     // the camera_view covering the whole screen
inline constexpr uint32_t message_block = 0xFF0;   // heap handle of the hud_message lines
inline constexpr uint32_t message_lines = 0xFF4;
inline constexpr uint32_t message_count = 0xFF8;
inline constexpr uint32_t free_messages = 0xFFC;  // list header
inline constexpr uint32_t shakes = 0x1010;        // eight camera_shake records
inline constexpr uint32_t free_shakes = 0x12B0;   // list header
inline constexpr uint32_t active_shakes = 0x12C4;  // list header
inline constexpr uint32_t size = 0x12D8;
}  // namespace game::camera_manager_field

// A list header as the kernel's list routines keep it.
namespace game::list_field {
inline constexpr uint32_t head = 0x00;
inline constexpr uint32_t tail = 0x04;
inline constexpr uint32_t count = 0x10;
}  // namespace game::list_field

namespace game::camera_view_field {
inline constexpr uint32_t next = 0x04;
inline constexpr uint32_t mode = 0x08;        // u16 row of cam_mode_table
inline constexpr uint32_t mode_word = 0x0C;   // cleared whenever the mode is set
// camera_target, 16 words written whole by cam_set_target.
inline constexpr uint32_t target = 0x10;
inline constexpr uint32_t follow_word = 0x10;  // not 0: no under-water wobble
inline constexpr uint32_t yaw = 0x14;
inline constexpr uint32_t pitch = 0x18;
inline constexpr uint32_t yaw_offset = 0x1C;
inline constexpr uint32_t roll = 0x20;
inline constexpr uint32_t position = 0x24;  // x, y, z
inline constexpr uint32_t eye_height = 0x30;
inline constexpr uint32_t body_quat = 0x34;  // x, y, z, w of the followed body
inline constexpr uint32_t floor_tri = 0x44;  // collision triangle under the camera, or 0
inline constexpr uint32_t fov_weight = 0x48;
inline constexpr uint32_t target_fov = 0x4C;
inline constexpr uint32_t zone_word = 0x50;
inline constexpr uint32_t perspective_norm = 0x54;  // u16
inline constexpr uint32_t fovy = 0x58;
inline constexpr uint32_t aspect = 0x5C;
inline constexpr uint32_t handler_half = 0x60;  // u16, mode-handler data
inline constexpr uint32_t handler_a = 0x64;
inline constexpr uint32_t handler_b = 0x68;
inline constexpr uint32_t handler_c = 0x9C;  // four floats to 0xA8
inline constexpr uint32_t scaled_width = 0xB0;
inline constexpr uint32_t scaled_height = 0xB4;
// Under-water wobble: projection scales, amplitudes, phases, phase speeds (x then y).
inline constexpr uint32_t wobble_scale = 0xB8;
inline constexpr uint32_t wobble_amplitude = 0xC0;
inline constexpr uint32_t wobble_phase = 0xC8;
inline constexpr uint32_t wobble_speed = 0xD0;
inline constexpr uint32_t own_shake = 0xD8;  // camera_shake
inline constexpr uint32_t jitter = 0x12C;    // horizontal, vertical levels
inline constexpr uint32_t listener = 0x134;  // vec3
inline constexpr uint32_t angles = 0x140;    // pitch, yaw, roll of the last update
inline constexpr uint32_t quat = 0x14C;      // with roll
inline constexpr uint32_t quat_no_roll = 0x15C;
inline constexpr uint32_t camera_to_world = 0x16C;
inline constexpr uint32_t world_to_camera = 0x1AC;
inline constexpr uint32_t view_projection = 0x1EC;
inline constexpr uint32_t view_matrix = 0x22C;
inline constexpr uint32_t eye = 0x26C;  // then the four far corners, 12 bytes each
inline constexpr uint32_t planes = 0x2D8;
inline constexpr uint32_t frustum_rect = 0x338;
inline constexpr uint32_t range_square = 0x348;
inline constexpr uint32_t projection = 0x358;  // two fixed-point matrices by dl_parity
inline constexpr uint32_t look_at = 0x3D8;     // two 32-byte records by dl_parity
inline constexpr uint32_t first_person_norm = 0x418;
inline constexpr uint32_t first_person = 0x420;  // two fixed-point matrices by dl_parity
inline constexpr uint32_t region = 0x4E0;        // floor region of the environment, -1: none
inline constexpr uint32_t blend = 0x4E4;
inline constexpr uint32_t previous_fog_colour = 0x4EC;
inline constexpr uint32_t far_distance = 0x4F0;  // then the previous one
inline constexpr uint32_t region_fov = 0x4F8;    // then the previous one
inline constexpr uint32_t flash_timer = 0x500;
inline constexpr uint32_t fog_start = 0x504;  // per mille, then the previous one
inline constexpr uint32_t flash_state = 0x50C;
inline constexpr uint32_t fade_speed = 0x518;
inline constexpr uint32_t flash_peak = 0x51C;   // byte, then the three duration bytes
inline constexpr uint32_t flash_colour = 0x520;  // R, G, B, current alpha
inline constexpr uint32_t layer_pool = 0x540;
inline constexpr uint32_t messages = 0xDD0;  // list header
inline constexpr uint32_t sky = 0xDE8;       // two fixed-point sky matrices by dl_parity
inline constexpr uint32_t sky_weight = 0xE68;  // then the previous one
inline constexpr uint32_t rotation = 0xEF0;
inline constexpr uint32_t yaw_rotation = 0xF30;
inline constexpr uint32_t ortho = 0xF70;
inline constexpr uint32_t size = 0xFB0;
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

// camera_shake: a position, a radius and three oscillators.
namespace game::camera_shake_field {
inline constexpr uint32_t position = 0x08;
inline constexpr uint32_t radius = 0x14;
inline constexpr uint32_t axes = 0x18;  // x, y, z, 20 bytes each
inline constexpr uint32_t axis_size = 0x14;
inline constexpr uint32_t size = 0x54;
}  // namespace game::camera_shake_field

namespace game::shake_axis_field {
inline constexpr uint32_t type = 0x00;  // 0 random, 1 sine, others add nothing
inline constexpr uint32_t input = 0x04;
inline constexpr uint32_t held = 0x08;
inline constexpr uint32_t amplitude = 0x0C;
inline constexpr uint32_t phase = 0x10;
}  // namespace game::shake_axis_field

// The fields of a player character the camera code reads.
namespace game::character_field {
inline constexpr uint32_t state = 0xAAC;  // u16
inline constexpr uint32_t camera = 0xA54;
inline constexpr uint32_t flags = 0xAC0;  // bit 0x40: under water
inline constexpr uint32_t wobble_input = 0xB28;
inline constexpr uint32_t view_mode = 0xC0C;
inline constexpr uint32_t far_extension = 0xC14;
inline constexpr uint32_t next = 0x159C;
}  // namespace game::character_field
