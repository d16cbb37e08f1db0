// The game's player characters and actor services: the character pool and its
// draw passes, the HUD, captions and voice cues. Every routine takes its arguments
// in the context's registers and the console stack, as the game calls it.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- scaffolds.cpp: routines whose own area is not translated yet ----------------
KALVO_FUNC void level_material_entry_init(uint8_t* rdram, kalvo_context* ctx);  // 0x00227098
KALVO_FUNC void actor_surface_param_view(uint8_t* rdram, kalvo_context* ctx);  // 0x00229C1C
KALVO_FUNC void hud_draw_round_timer(uint8_t* rdram, kalvo_context* ctx);  // 0x002393CC
KALVO_FUNC void caption_draw_all(uint8_t* rdram, kalvo_context* ctx);      // 0x0023D448
KALVO_FUNC void char_pool_draw_views(uint8_t* rdram, kalvo_context* ctx);  // 0x00235DE0
KALVO_FUNC void char_pool_draw_bodies(uint8_t* rdram, kalvo_context* ctx);  // 0x002369E4
KALVO_FUNC void char_pool_draw_weapons(uint8_t* rdram, kalvo_context* ctx);  // 0x00236A60
KALVO_FUNC void char_pool_draw_hud(uint8_t* rdram, kalvo_context* ctx);  // 0x00236ABC
KALVO_FUNC void char_pool_header_init(uint8_t* rdram, kalvo_context* ctx);  // 0x00236814
KALVO_FUNC void char_pool_reset_pads(uint8_t* rdram, kalvo_context* ctx);  // 0x002368AC
KALVO_FUNC void player_reset_inventory(uint8_t* rdram, kalvo_context* ctx);  // 0x00236EAC
KALVO_FUNC void caption_update_all(uint8_t* rdram, kalvo_context* ctx);  // 0x0023AC00
KALVO_FUNC void actor_floor_height(uint8_t* rdram, kalvo_context* ctx);  // 0x00229894
KALVO_FUNC void class_bflags_0001(uint8_t* rdram, kalvo_context* ctx);  // 0x00228F90

}  // namespace game
