// Function table of the game's world area, one row per function, by console address.
#include "world/world.h"
#include "functions.h"

namespace game {

namespace {
const FunctionRow g_rows[] = {
    GAME_ROW(0x0026AC08, cam_build_frustum_planes, 0),
    GAME_ROW(0x0026B008, cam_point_in_frustum, 0),
    GAME_ROW(0x0026D06C, tri_contains_xz, 0),
    GAME_ROW(0x0026D334, floor_height_at, 0),
    GAME_ROW(0x0026DF68, rect_from_points_xz, 0),
    GAME_ROW(0x0027D118, coll_init_tables, 0),
    GAME_ROW(0x0027DE40, f16_to_float, 0),
};
}  // namespace

std::span<const FunctionRow> world_functions() { return g_rows; }

}  // namespace game
