// The game's front end, its second code section: menus and screens, level-end
// results, video mode set-up, sprites, text and fonts, HUD panels and
// controller-pak saves. Every routine takes its arguments in the context's
// registers and the console stack, as the game calls it.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- scaffolds.cpp: routines whose own area is not translated yet ----------------
KALVO_FUNC void menu_list_init(uint8_t* rdram, kalvo_context* ctx);      // 0x00403864
KALVO_FUNC void menu_list_update(uint8_t* rdram, kalvo_context* ctx);    // 0x00403C3C
KALVO_FUNC void menu_list_draw(uint8_t* rdram, kalvo_context* ctx);      // 0x00403CF8
KALVO_FUNC void podium_draw_stands(uint8_t* rdram, kalvo_context* ctx);  // 0x0040CB68

}  // namespace game
