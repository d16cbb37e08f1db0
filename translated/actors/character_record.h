// The character record (5568 bytes): a player's three actors followed by its
// identity, controller binding, health, inventory, state-machine fields, view
// values, HUD panel, statistics and pool links; the character pool header that
// owns the records; the match globals and player set-up entries the front end
// writes. The game's data and its other areas address these by these offsets, so
// every offset and width here is fixed.
#pragma once

#include <cstdint>

namespace game {

// ---- character_record ------------------------------------------------------------------
namespace character {
inline constexpr uint32_t size = 0x15C0;

inline constexpr uint32_t body = 0x000;          // actor_record
inline constexpr uint32_t weapon_actor = 0x368;  // actor_record
inline constexpr uint32_t third_person = 0x6D0;  // actor_record
inline constexpr uint32_t control_kind = 0xA48;  // s16: 1 a player's character, 0 not set up
inline constexpr uint32_t id = 0xA4A;            // s16: the set-up entry's character choice
inline constexpr uint32_t port = 0xA4C;          // s16: controller port 0-3
inline constexpr uint32_t setup_entry = 0xA50;   // player_setup_entry address
inline constexpr uint32_t view = 0xA54;          // camera_view, 0 none
inline constexpr uint32_t view_cover = 0xA58;    // 28-byte view cover block
inline constexpr uint32_t health = 0xA74;        // s16, 0 dead
inline constexpr uint32_t lives = 0xA76;         // s16
inline constexpr uint32_t armour = 0xA78;        // s16
inline constexpr uint32_t word_a7c = 0xA7C;
inline constexpr uint32_t half_a80 = 0xA80;      // s16, 5 at set-up
inline constexpr uint32_t start_argument = 0xA84;  // handed to player_place_at_start
inline constexpr uint32_t word_a88 = 0xA88;
inline constexpr uint32_t ammo = 0xA8C;          // s16 x 9, by ammunition slot
inline constexpr uint32_t owned = 0xA9E;         // byte x 9, by weapon number
inline constexpr uint32_t weapon = 0xAA8;        // s16: current weapon number
inline constexpr uint32_t state = 0xAAC;         // s16
inline constexpr uint32_t previous_state = 0xAAE;  // s16
inline constexpr uint32_t frame_state = 0xAB0;     // s16: state as the frame began
inline constexpr uint32_t state_time = 0xAB4;      // f32
inline constexpr uint32_t frame_duration = 0xAB8;  // f32
inline constexpr uint32_t previous_duration = 0xABC;
inline constexpr uint32_t duration = 0xAC0;
inline constexpr uint32_t motion_scale = 0xAC4;
inline constexpr uint32_t weapon_words = 0xAC8;  // 5 words; the first a float in multiplayer
inline constexpr uint32_t level_word_aec = 0xAEC;
inline constexpr uint32_t level_word_af0 = 0xAF0;
inline constexpr uint32_t input = 0xAF4;          // 11-word input block: controller record first
inline constexpr uint32_t turn = 0xAF8;           // f32
inline constexpr uint32_t look = 0xAFC;           // f32
inline constexpr uint32_t pressed_actions = 0xB10;
inline constexpr uint32_t forward_speed = 0xB20;  // f32
inline constexpr uint32_t side_speed = 0xB24;
inline constexpr uint32_t move_amount = 0xB28;
inline constexpr uint32_t eye_term = 0xB4C;
inline constexpr uint32_t eye_lowering = 0xB5C;
inline constexpr uint32_t view_pitch = 0xB60;
inline constexpr uint32_t view_heading = 0xB64;
inline constexpr uint32_t view_roll = 0xB68;
inline constexpr uint32_t bob_pitch = 0xB6C;
inline constexpr uint32_t bob_heading = 0xB70;
inline constexpr uint32_t bob_roll = 0xB74;
inline constexpr uint32_t eye_x = 0xB78;
inline constexpr uint32_t speed_factor = 0xB7C;
inline constexpr uint32_t eye_z = 0xB80;
inline constexpr uint32_t half_b9c = 0xB9C;
inline constexpr uint32_t pending_shot = 0xBAC;
inline constexpr uint32_t word_bb0 = 0xBB0;
inline constexpr uint32_t surface_level = 0xBB4;  // f32, followed by the view
inline constexpr uint32_t speed_value = 0xBB8;    // f32
inline constexpr uint32_t word_bbc = 0xBBC;
inline constexpr uint32_t height_value = 0xC10;
inline constexpr uint32_t drowning_meter = 0xC30;  // f32, also the hazard meter
inline constexpr uint32_t drowning_flag = 0xC38;
inline constexpr uint32_t anim_id = 0xC3C;  // s32, -1 none
inline constexpr uint32_t marker_state = 0xC40;
inline constexpr uint32_t marker_time = 0xC44;
inline constexpr uint32_t marker_fraction = 0xC48;  // f32: the enemy's share of health
inline constexpr uint32_t marker_x = 0xC4C;
inline constexpr uint32_t marker_y = 0xC50;
inline constexpr uint32_t marker_target_x = 0xC54;
inline constexpr uint32_t marker_target_y = 0xC58;
inline constexpr uint32_t overlay = 0xC60;  // char_overlay
inline constexpr uint32_t level_word_1580 = 0x1580;
inline constexpr uint32_t statistics = 0x1584;  // 4 bytes
inline constexpr uint32_t word_1588 = 0x1588;
inline constexpr uint32_t attached_sound = 0x1590;  // attached-sound entry, 0 none
inline constexpr uint32_t step_timer = 0x1594;
inline constexpr uint32_t prev = 0x1598;  // pool links
inline constexpr uint32_t next = 0x159C;
inline constexpr uint32_t type_word = 0x15A0;  // slot_key_table key, -1 none
inline constexpr uint32_t companion = 0x15AC;
inline constexpr uint32_t knockdown_timer = 0x15B0;
inline constexpr uint32_t word_15b8 = 0x15B8;
inline constexpr uint32_t word_15bc = 0x15BC;

inline constexpr uint32_t weapon_count = 9;
inline constexpr int16_t kind_player = 1;
inline constexpr uint32_t actor_in_play = 0x00100000;  // actor flags (+0xF4)
}  // namespace character

// ---- char_overlay (at character + 0xC60) ---------------------------------------------
namespace overlay {
inline constexpr uint32_t x = 0x000;  // f32
inline constexpr uint32_t y = 0x004;
inline constexpr uint32_t depth = 0x008;
inline constexpr uint32_t canvas = 0x010;  // 64 x 64 pixels of 4 bits
inline constexpr uint32_t canvas_size = 2048;
inline constexpr uint32_t palette = 0x810;  // u16 x 16, RGBA 5551
inline constexpr uint32_t set_variant_1 = 0x830;  // image_vertex_set, 20 bytes
inline constexpr uint32_t set_variant_2 = 0x844;
inline constexpr uint32_t quad = 0x858;  // 4 console vertices of 16 bytes
inline constexpr uint32_t size = 0x898;
}  // namespace overlay

// ---- char_pool (header at 0x800CBE48) ------------------------------------------------
namespace char_pool {
inline constexpr uint32_t header = 0x800CBE48;
inline constexpr uint32_t header_size = 252;
inline constexpr uint32_t entry = 0x00;  // heap entry of the record array, 0 none
inline constexpr uint32_t first = 0x04;  // the first record
inline constexpr uint32_t count = 0x08;  // records in the array
inline constexpr uint32_t free_list = 0x0C;
inline constexpr uint32_t used_list = 0x20;
inline constexpr uint32_t used_head = 0x20;
inline constexpr uint32_t used_count = 0x30;
inline constexpr uint32_t kill_buffer = 0x34;
}  // namespace char_pool

// ---- match_globals and player_setup_entry (written by the front end) -----------------
namespace match {
inline constexpr uint32_t multiplayer = 0x800CD238;   // byte, 0 one-player game
inline constexpr uint32_t player_count = 0x800CD239;  // byte
inline constexpr uint32_t setup_entries = 0x800CD23F;  // 18 bytes each: 0 one-player, 1-4 players
inline constexpr uint32_t setup_entry_size = 18;
inline constexpr uint32_t freeze = 0x800CD360;
inline constexpr uint32_t time_left = 0x800CD368;   // f32
inline constexpr uint32_t countdown = 0x800CD36C;   // f32
inline constexpr uint32_t score_limit = 0x800CD370;
inline constexpr uint32_t ended = 0x800CD374;
inline constexpr uint32_t time_limit_on = 0x800CD378;
}  // namespace match

namespace setup_entry {
inline constexpr uint32_t in_use = 0x0;
inline constexpr uint32_t port = 0x2;    // signed byte
inline constexpr uint32_t choice = 0x3;  // signed byte
inline constexpr uint32_t self_kills = 0x4;
inline constexpr uint32_t deaths = 0x5;  // killed by another player
inline constexpr uint32_t score = 0x6;   // kills of other players: the score limit and ranking read it
inline constexpr uint32_t kills_suffered = 0x8;  // 4 bytes
inline constexpr uint32_t kills_made = 0xC;      // 4 bytes
inline constexpr uint32_t death_counted = 0x10;
inline constexpr uint32_t confirmed = 0x11;
}  // namespace setup_entry

}  // namespace game
