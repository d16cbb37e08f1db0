// Drawing the characters: the body's draw hook, a character's body with the weapon
// in its hand, the first-person weapon over its own cleared depth, and the three
// passes of the character pool that the scene drawing calls for each camera view.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- player_draw.cpp: the body's draw hook, the body and the first-person weapon ----
KALVO_FUNC void player_body_draw_hook(uint8_t* rdram, kalvo_context* ctx);    // 0x0022EA7C
KALVO_FUNC void player_draw_body(uint8_t* rdram, kalvo_context* ctx);         // 0x0022EC64
KALVO_FUNC void player_draw_view_weapon(uint8_t* rdram, kalvo_context* ctx);  // 0x0022EDF0

// ---- pool_draw.cpp: the pool's posing, body and weapon passes of one view -----------
KALVO_FUNC void char_pool_draw_views(uint8_t* rdram, kalvo_context* ctx);    // 0x00235DE0
KALVO_FUNC void char_pool_draw_bodies(uint8_t* rdram, kalvo_context* ctx);   // 0x002369E4
KALVO_FUNC void char_pool_draw_weapons(uint8_t* rdram, kalvo_context* ctx);  // 0x00236A60

}  // namespace game
