// Function table of the game's level-flow area, one row per function, by console address.
#include "level_flow/level_flow.h"
#include "functions.h"

namespace game {

namespace {
// Rows stand in strictly ascending address order with no address twice, so a new row belongs
// between its neighbours by address, not beside the functions of the same source file:
// level_load_model_record, from world_record.cpp like world_init, comes last while world_init
// opens the 0x0041 group. The addresses repeat those in the comments beside the declarations in
// level_flow.h; the compiler compares neither with the other, so a change to one has to be carried
// to the other by hand. Of the behaviour callbacks that header declares, only beh_clinger_attach
// has a row here.
const FunctionRow g_rows[] = {
    GAME_ROW(0x002830A8, path_waypoint_advance, 0),
    GAME_ROW(0x002831D4, path_waypoint_start, 0),
    GAME_ROW(0x00283210, path_waypoint_point, 0),
    GAME_ROW(0x00283240, floor_route_expand, 0),
    GAME_ROW(0x00283860, floor_route_next_point, 0),
    GAME_ROW(0x00283C68, backdrop_load, 0),
    GAME_ROW(0x00283DAC, backdrop_build, 0),
    GAME_ROW(0x00284090, backdrop_quad, 0),
    GAME_ROW(0x00284870, backdrop_reset, 0),
    GAME_ROW(0x00284890, backdrop_release, 0),
    GAME_ROW(0x0028A320, beh_clinger_attach, 0),
    GAME_ROW(0x0028BEB8, slot_reset_all, 0),
    GAME_ROW(0x0028BF10, slot_reset_ids, 0),
    GAME_ROW(0x0028BF58, slot_reset_and_assign, 0),
    GAME_ROW(0x0028BFE4, slot_set_active, 0),
    GAME_ROW(0x0028C01C, slot_find_by_key, 0),
    GAME_ROW(0x0028C054, slot_key, 0),
    GAME_ROW(0x0028C098, slot_key_word, 0),
    GAME_ROW(0x0028C0C8, slot_assign_id, 0),
    GAME_ROW(0x0028C180, slot_find_by_id, 0),
    GAME_ROW(0x0028C1E4, slot_find_open, 0),
    GAME_ROW(0x0028C24C, slot_remove_id, 0),
    GAME_ROW(0x0028C2D4, slot_all_active, 0),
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
    GAME_ROW(0x004127AC, level_apply_lights, 0),
    GAME_ROW(0x004128F0, level_unload, 0),
    GAME_ROW(0x00412A54, level_set_stage_from_id, 0),
    GAME_ROW(0x00412C40, level_load, 0),
    GAME_ROW(0x0041331C, level_build_collision, 0),
    GAME_ROW(0x004135F8, level_build_actors, 0),
    GAME_ROW(0x00413A84, level_build_cell, 0),
    GAME_ROW(0x00413FC4, level_preload_cells, 0),
    GAME_ROW(0x00414228, level_blob_load_reset, 0),
    GAME_ROW(0x00414250, level_load_blob, 0),
    GAME_ROW(0x00414298, level_request_level, 0),
    GAME_ROW(0x004142B0, level_pick_point, 0),
    GAME_ROW(0x004143C0, level_find_points, 0),
    GAME_ROW(0x00414458, level_request_transition, 0),
    GAME_ROW(0x0041446C, level_select_next, 0),
    GAME_ROW(0x004144A4, level_id_of_selection, 0),
    GAME_ROW(0x004144D0, level_set_variant, 0),
    GAME_ROW(0x00414548, level_variant_id, 0),
    GAME_ROW(0x00414564, level_refresh_lights, 0),
    GAME_ROW(0x00414580, level_bind_trigger_lists, 0),
    GAME_ROW(0x0041467C, level_fix_object_kinds, 0),
    GAME_ROW(0x004147AC, level_unpack_class_records, 0),
    GAME_ROW(0x00414820, level_build_paths, 0),
    GAME_ROW(0x0041492C, level_load_model_record, 0),
};
}  // namespace

// The span takes its length from the array type, so adding or removing a row needs no count to be
// changed. It copies nothing and owns nothing: it points at g_rows, which has static storage, so
// it stays valid after the call returns and may be kept. The array has internal linkage through
// the unnamed namespace, which makes this function the way in for other source files, and the
// const element type keeps them from writing to the rows.
std::span<const FunctionRow> level_flow_functions() { return g_rows; }

}  // namespace game
