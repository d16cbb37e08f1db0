// The player's heads-up display: the whole HUD of one character in its view, and
// the pool's HUD pieces it draws with (the enemy health marker). The pool's HUD
// pass, the time left and the kill message are declared with the pool, in
// characters.h.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- player_hud.cpp: one character's HUD in its own view ---------------------------
KALVO_FUNC void hud_draw_player(uint8_t* rdram, kalvo_context* ctx);  // 0x0022FBC8

// ---- hud_pieces.cpp: the marker, the time left, the kill message, the pool's pass ----
KALVO_FUNC void hud_draw_marker(uint8_t* rdram, kalvo_context* ctx);  // 0x002362F8

// ---- aim.cpp: the aim reticles over the view -----------------------------------------
KALVO_FUNC void player_draw_reticles(uint8_t* rdram, kalvo_context* ctx);  // 0x0022F83C

}  // namespace game
