// The settings record game_options (game_state +0xAAC0) as the option, cheat and
// set-up callbacks read it, and the one step their value items share.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game::options {

inline constexpr uint32_t record = 0x800CD220;
inline constexpr uint32_t record_bytes = 0x11C;
// Fields (offsets): words, halfwords, then bytes.
inline constexpr uint32_t cheats_on = 0x00, cheats_unlocked = 0x04, characters = 0x08;
inline constexpr uint32_t music_volume = 0x0C, effects_volume = 0x0E, voice_volume = 0x10;
inline constexpr uint32_t stereo = 0x12, captions = 0x13, marker = 0x14, unused_15 = 0x15, multiplayer = 0x18,
                          setups_in_use = 0x19, split = 0x1A, time_limit = 0x1B, score_limit = 0x1C, arena = 0x1D,
                          player_count = 0x1E;
inline constexpr uint32_t single_setup = 0x1F, mp_setup = 0x31, setup_bytes = 18, mp_players = 4;
inline constexpr uint32_t high_scores = 0x7C, score_words = 40;

// player_setup.
namespace ps {
inline constexpr uint32_t active = 0, control = 1, controller = 2, character = 3;
}
inline constexpr uint32_t mp_record(uint32_t p) { return record + mp_setup + setup_bytes * p; }

// Set by an action that asks the menu code for no confirm sound.
inline constexpr uint32_t suppress_confirm_sound = 0x800BD898;

// The value text (+8) of a label-and-value item's data record.
inline void set_value_text(uint8_t* rdram, uint32_t item, uint32_t text) {
    kalvo::write_u32(rdram, kalvo::read_u32(rdram, item + 0x14) + 8, text);
}

}  // namespace game::options
