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
KALVO_FUNC void text_init(uint8_t* rdram, kalvo_context* ctx);  // 0x002688D0
KALVO_FUNC void screen_fade_step(uint8_t* rdram, kalvo_context* ctx);  // 0x00268988
KALVO_FUNC void options_set_defaults(uint8_t* rdram, kalvo_context* ctx);  // 0x00276728
KALVO_FUNC void video_refresh_mode(uint8_t* rdram, kalvo_context* ctx);  // 0x004005E8
KALVO_FUNC void menu_count_open(uint8_t* rdram, kalvo_context* ctx);  // 0x00403D4C
KALVO_FUNC void menu_page_close(uint8_t* rdram, kalvo_context* ctx);  // 0x0040443C
KALVO_FUNC void video_alloc_buffers(uint8_t* rdram, kalvo_context* ctx);  // 0x0040BF20
KALVO_FUNC void fb_record_clear(uint8_t* rdram, kalvo_context* ctx);  // 0x0040C1E8
KALVO_FUNC void text_begin(uint8_t* rdram, kalvo_context* ctx);        // 0x00265F44
KALVO_FUNC void text_draw_string(uint8_t* rdram, kalvo_context* ctx);  // 0x00266828
KALVO_FUNC void text_set_color(uint8_t* rdram, kalvo_context* ctx);    // 0x00268CEC
KALVO_FUNC void text_set_scale(uint8_t* rdram, kalvo_context* ctx);    // 0x00268D04
KALVO_FUNC void color_from_hue(uint8_t* rdram, kalvo_context* ctx);  // 0x00400818
KALVO_FUNC void color_toward_max_percent(uint8_t* rdram, kalvo_context* ctx);  // 0x00400BD0
KALVO_FUNC void color_darken_percent(uint8_t* rdram, kalvo_context* ctx);  // 0x00400CF4

}  // namespace game
