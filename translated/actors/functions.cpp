// Function table of the game's actor routines, one row per function, by console address.
#include "actors/actors.h"
#include "functions.h"

namespace game {

namespace {
const FunctionRow g_rows[] = {
    GAME_ROW(0x00216D3C, actor_choose_anim_variant, 0),
    GAME_ROW(0x0021760C, actor_animate, 0),
    GAME_ROW(0x00217974, actor_fire_anim_events, 0),
    GAME_ROW(0x00219EF8, actor_anim_start, 0),
    GAME_ROW(0x00219F04, actor_anim_restart, 0),
    GAME_ROW(0x00219F24, actor_play_random_anim, 0),
    GAME_ROW(0x00219F78, actor_anim_try_start, 0),
    GAME_ROW(0x00219FBC, actor_pick_weighted_anim, 0),
    GAME_ROW(0x00262C94, wrand_clear, 0),
    GAME_ROW(0x00262C9C, wrand_add, 0),
    GAME_ROW(0x00262CE0, wrand_pick, 0),
    GAME_ROW(0x00262DC8, actor_broadcast_event, 0),
};
}  // namespace

std::span<const FunctionRow> actors_functions() { return g_rows; }

}  // namespace game
