// Function table of the game's front-end area, one row per function, by console address.
#include "front_end/front_end.h"
#include "functions.h"

namespace game {

namespace {
// Pairs console addresses with the C++ routines that stand for them and hands the pairs out as one
// read-only span. The rows run in ascending address order, from 0x00265F44 to 0x0040CB68, so a new
// row belongs at its address's place.
const FunctionRow g_rows[] = {
    GAME_ROW(0x00265F44, text_begin, 0),
    GAME_ROW(0x00266828, text_draw_string, 0),
    GAME_ROW(0x002688D0, text_init, 0),
    GAME_ROW(0x00268988, screen_fade_step, 0),
    GAME_ROW(0x00268CEC, text_set_color, 0),
    GAME_ROW(0x00268D04, text_set_scale, 0),
    GAME_ROW(0x00276728, options_set_defaults, 0),
    GAME_ROW(0x004005E8, video_refresh_mode, 0),
    GAME_ROW(0x00400818, color_from_hue, 0),
    GAME_ROW(0x00400BD0, color_toward_max_percent, 0),
    GAME_ROW(0x00400CF4, color_darken_percent, 0),
    GAME_ROW(0x00403864, menu_list_init, 0),
    GAME_ROW(0x00403C3C, menu_list_update, 0),
    GAME_ROW(0x00403CF8, menu_list_draw, 0),
    GAME_ROW(0x00403D4C, menu_count_open, 0),
    GAME_ROW(0x0040443C, menu_page_close, 0),
    GAME_ROW(0x0040BF20, video_alloc_buffers, 0),
    GAME_ROW(0x0040C1E8, fb_record_clear, 0),
    GAME_ROW(0x0040CB68, podium_draw_stands, 0),
};
}  // namespace

// The span points straight at the static array, so it owns nothing and takes its length from the
// array, with no separate count to update.
std::span<const FunctionRow> front_end_functions() { return g_rows; }

}  // namespace game
