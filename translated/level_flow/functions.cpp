// Function table of the game's level-flow area, one row per function, by console address.
#include "level_flow/level_flow.h"
#include "functions.h"

namespace game {

namespace {
const FunctionRow g_rows[] = {
    GAME_ROW(0x002831D4, path_waypoint_start, 0),
    GAME_ROW(0x00283210, path_waypoint_point, 0),
    GAME_ROW(0x00283860, floor_route_next_point, 0),
    GAME_ROW(0x0028A320, beh_clinger_attach, 0),
    GAME_ROW(0x0028BEB8, slot_reset_all, 0),
    GAME_ROW(0x0028BF10, slot_reset_ids, 0),
    GAME_ROW(0x0028BF58, slot_reset_and_assign, 0),
    GAME_ROW(0x0028C24C, slot_remove_id, 0),
    GAME_ROW(0x0028CFD4, levelflow_camera_pose, 0),
    GAME_ROW(0x0028D4A0, levelflow_draw_overlays, 0),
    GAME_ROW(0x0028D8AC, levelflow_queue_by_kind, 0),
    GAME_ROW(0x0028DB58, levelflow_fov, 0),
    GAME_ROW(0x0028DC90, levelflow_update, 0),
    GAME_ROW(0x0028E24C, levelflow_stop, 0),
    GAME_ROW(0x0028E390, levelflow_is_active, 0),
    GAME_ROW(0x0028E3A4, levelflow_in_window, 0),
    GAME_ROW(0x0028E6CC, levelflow_music_hold, 0),
    GAME_ROW(0x0028E6F4, levelflow_listener_hold, 0),
    GAME_ROW(0x0028E72C, levelflow_view_distance, 0),
    GAME_ROW(0x0028EDF8, levelflow_queue_by_id, 0),
    GAME_ROW(0x00412090, world_init, 0),
    GAME_ROW(0x00414228, level_blob_load_reset, 0),
    GAME_ROW(0x00414250, level_load_blob, 0),
    GAME_ROW(0x00414548, level_variant_id, 0),
};
}  // namespace

std::span<const FunctionRow> level_flow_functions() { return g_rows; }

}  // namespace game
