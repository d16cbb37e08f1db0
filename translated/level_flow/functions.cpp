// Function table of the game's level-flow area, one row per function, by console address.
#include "level_flow/level_flow.h"
#include "functions.h"

namespace game {

namespace {
const FunctionRow g_rows[] = {
    GAME_ROW(0x0028CFD4, levelflow_camera_pose, 0),
    GAME_ROW(0x0028DB58, levelflow_fov, 0),
    GAME_ROW(0x0028E390, levelflow_is_active, 0),
    GAME_ROW(0x0028E3A4, levelflow_in_window, 0),
    GAME_ROW(0x0028E6CC, levelflow_music_hold, 0),
    GAME_ROW(0x0028E6F4, levelflow_listener_hold, 0),
    GAME_ROW(0x0028E72C, levelflow_view_distance, 0),
};
}  // namespace

std::span<const FunctionRow> level_flow_functions() { return g_rows; }

}  // namespace game
