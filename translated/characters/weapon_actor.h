// The first-person weapon actor's own hooks and the weapon-change handlers its
// state tables name (weapon_actor.cpp). Its set-up, its guarded state change and
// the shot release are declared with the character routines (characters.h).
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

KALVO_FUNC void weapon_view_transform(uint8_t* rdram, kalvo_context* ctx);        // 0x00222F80
KALVO_FUNC void weapon_view_variant(uint8_t* rdram, kalvo_context* ctx);          // 0x00223174
KALVO_FUNC void weapon_view_draw(uint8_t* rdram, kalvo_context* ctx);             // 0x002232B0
KALVO_FUNC void weapon_view_think(uint8_t* rdram, kalvo_context* ctx);            // 0x002234F0
KALVO_FUNC void func_00225180(uint8_t* rdram, kalvo_context* ctx);                // 0x00225180
KALVO_FUNC void weapon_put_away_step(uint8_t* rdram, kalvo_context* ctx);         // 0x00225844
KALVO_FUNC void weapon_actor_take_requested(uint8_t* rdram, kalvo_context* ctx);  // 0x00225A7C
KALVO_FUNC void weapon_hook_nop(uint8_t* rdram, kalvo_context* ctx);              // 0x00225B68
KALVO_FUNC void func_00225B70(uint8_t* rdram, kalvo_context* ctx);                // 0x00225B70
KALVO_FUNC void func_00225C30(uint8_t* rdram, kalvo_context* ctx);                // 0x00225C30
KALVO_FUNC void func_002261B8(uint8_t* rdram, kalvo_context* ctx);                // 0x002261B8
KALVO_FUNC void func_002265F8(uint8_t* rdram, kalvo_context* ctx);                // 0x002265F8
KALVO_FUNC void func_00226958(uint8_t* rdram, kalvo_context* ctx);                // 0x00226958
KALVO_FUNC void func_00226DB8(uint8_t* rdram, kalvo_context* ctx);                // 0x00226DB8
KALVO_FUNC void func_00226F98(uint8_t* rdram, kalvo_context* ctx);                // 0x00226F98

}  // namespace game
