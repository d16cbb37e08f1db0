// Function table of the game's front-end area, one row per function, by console address.
#include "front_end/front_end.h"
#include "functions.h"

namespace game {

namespace {
const FunctionRow g_rows[] = {
    GAME_ROW(0x00403864, menu_list_init, 0),
    GAME_ROW(0x00403C3C, menu_list_update, 0),
    GAME_ROW(0x00403CF8, menu_list_draw, 0),
    GAME_ROW(0x0040CB68, podium_draw_stands, 0),
};
}  // namespace

std::span<const FunctionRow> front_end_functions() { return g_rows; }

}  // namespace game
