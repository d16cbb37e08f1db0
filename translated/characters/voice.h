// What the voice cues, the voice slots, the captions and the view cover share:
// the voice slot and caption record layouts, the slot pool, the sound player's
// sorted id table and the game words they read. The game's data and the sound
// player address these by these offsets, so every offset and width is fixed.
#pragma once

#include <bit>
#include <cstdint>

#include "kalvo/runtime.h"

namespace game::voice {

// ---- voice_slot (60 bytes, on the pool's free or used list) ------------------------------
namespace slot {
inline constexpr uint32_t size = 60;
inline constexpr uint32_t prev = 0x00, next = 0x04;  // list links
inline constexpr uint32_t mode = 0x08;               // u16
inline constexpr uint32_t length = 0x0C;             // f32
inline constexpr uint32_t definition = 0x10;         // s32
inline constexpr uint32_t expression = 0x14;         // u16, 0 to 14
inline constexpr uint32_t eye_frame = 0x16;          // u16
inline constexpr uint32_t mouth_frame = 0x18;        // u16
inline constexpr uint32_t remaining = 0x1C;          // f32
inline constexpr uint32_t blink_timer = 0x20;        // f32
inline constexpr uint32_t cooldown = 0x24;           // f32
inline constexpr uint32_t owner = 0x28;              // actor
inline constexpr uint32_t caption = 0x2C;            // caption_record, 0 none
inline constexpr uint32_t handle = 0x30;             // u16
inline constexpr uint32_t priority = 0x32;           // u16
inline constexpr uint32_t last_definition = 0x34;    // s32, -1 none
inline constexpr uint32_t hold = 0x38;

inline constexpr uint16_t idle = 0, speaking = 1, closing = 2, scripted = 3;
}  // namespace slot

// ---- the slot pool header (52 bytes) ---------------------------------------------------------
namespace pool {
inline constexpr uint32_t header = 0x800E6BC0;
inline constexpr uint32_t block_handle = 0x00;
inline constexpr uint32_t entries = 0x04;
inline constexpr uint32_t free_list = 0x08;  // 20-byte list headers
inline constexpr uint32_t used_list = 0x1C;
inline constexpr uint32_t count = 0x30;
inline constexpr uint32_t list_head = 0x00;  // of a list header
}  // namespace pool

// ---- caption_record (four of 2284 bytes) -----------------------------------------------------
namespace caption {
inline constexpr uint32_t records = 0x800E4810;
inline constexpr uint32_t size = 2284;
inline constexpr uint32_t record_count = 4;
inline constexpr uint32_t in_use = 0x000;
inline constexpr uint32_t group = 0x004;
inline constexpr uint32_t lines = 0x008;  // 20 lines of 112 bytes
inline constexpr uint32_t line_size = 112;
inline constexpr uint32_t line_limit = 20;
inline constexpr uint32_t line_chars = 99;  // and the terminating 0
inline constexpr uint32_t line_width = 0x64;  // s32, of a line
inline constexpr uint32_t line_start = 0x68;  // f32
inline constexpr uint32_t line_end = 0x6C;    // f32
inline constexpr uint32_t line_count = 0x8C8;
inline constexpr uint32_t state = 0x8CC;  // u16
inline constexpr uint32_t y = 0x8D0;      // s32
inline constexpr uint32_t fade = 0x8D4;
inline constexpr uint32_t linger = 0x8D8;
inline constexpr uint32_t scroll = 0x8DC;
inline constexpr uint32_t scrolling = 0x8E0;
inline constexpr uint32_t scroll_steps = 0x8E4;
inline constexpr uint32_t slot = 0x8E8;

inline constexpr uint32_t count = 0x800ADF00;  // captions placed since the last reset
inline constexpr uint32_t clock = 0x800ADF04;  // f32, grows by the frame-time factor
inline constexpr uint32_t clock_ticks = 0x800ADF08;
}  // namespace caption

// ---- the sound player and the game words the voice code reads ------------------------------
inline constexpr uint32_t sound_player = 0x800E7920;
inline constexpr uint32_t sound_id_count = 0x800EA078;  // entries of the sorted id table
inline constexpr uint32_t sound_id_table = 0x800EA07C;  // its address; entry d is definition d's id
inline constexpr uint32_t def_word = 2;                 // u16 of a definition: length and caption kind

inline constexpr uint32_t voice_set_table = 0x800ADF0C;  // u16 by type code - 101
inline constexpr uint16_t voiced_first = 101, voiced_last = 144;

inline constexpr uint32_t first_character = 0x800CBE68;  // the character pool's used-list head
inline constexpr uint32_t game_state = 0x800C2760;
inline constexpr uint32_t game_mode = 0x800CD340;  // 13 while a level is played
inline constexpr int32_t mode_play = 13;
inline constexpr uint32_t captions_option = 0x800CD233;  // byte
inline constexpr uint32_t multiplayer = 0x800CD238;      // byte
inline constexpr uint32_t screen_width = 0x800BD6A0, screen_height = 0x800BD6A4;
inline constexpr uint32_t frame_time_factor = 0x800AB698;

// Of an actor.
inline constexpr uint32_t actor_position = 0x04;
inline constexpr uint32_t actor_class = 0x14;
inline constexpr uint32_t actor_type = 0xD8;         // u16
inline constexpr uint32_t actor_owner = 0x1CC;       // its character
inline constexpr uint32_t actor_voice_slot = 0x334;  // voice_slot, 0 none
inline constexpr uint32_t actor_effects = 0x338;     // bit 0x2 type change, 0x4 clinger
inline constexpr uint32_t actor_saved_type = 0x350;  // u16
inline constexpr uint32_t effect_type_change = 0x2, effect_clinger = 0x4;

// Of a camera view: the 2D scales.
inline constexpr uint32_t view_scale_x = 0xB0, view_scale_y = 0xB4;

inline uint32_t fbits(float v) { return std::bit_cast<uint32_t>(v); }
inline float k(uint8_t* rdram, uint32_t address) { return kalvo::read_f32(rdram, address); }
inline int32_t trunc(float v) { return TRUNC_W_S(v); }
// The console's addu and subu: sums of screen values wrap instead of overflowing.
inline int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrap_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace game::voice
