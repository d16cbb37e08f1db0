// The game's sound player and music. Every routine takes its arguments in the
// context's registers and the console stack, as the game calls it.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- scaffolds.cpp: routines whose own area is not translated yet ----------------
KALVO_FUNC void snd_set_ambient_sound(uint8_t* rdram, kalvo_context* ctx);  // 0x00273F50
KALVO_FUNC void snd_music_play(uint8_t* rdram, kalvo_context* ctx);  // 0x00273F98

}  // namespace game
