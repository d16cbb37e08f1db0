// Function table of the world objects, one row per function, by console address.
#include "functions.h"
#include "world/objects/objects.h"

namespace game {

namespace {
// Pairs console addresses with the translated world object functions, so that code holding only an
// address can be matched to a function here. The rows run in strictly ascending address order with
// no address repeated; a new row belongs at its sorted place. Each address has to agree with the
// one noted above the function's definition, because a wrong number still compiles and would tie
// the address to the wrong routine. Functions with the same body keep separate rows:
// obj_fire_expiry_outcome_alt at 0x0025704C and obj_fire_expiry_outcome at 0x0025725C do the same
// work, yet either address can be the one asked for. The table is constant and reaches other files
// through objects_functions.
const FunctionRow g_rows[] = {
    GAME_ROW(0x0024E608, obj_spawn_from_object, 0),
    GAME_ROW(0x0024E8E8, obj_sway, 0),
    GAME_ROW(0x0024EB94, obj_kind_motion, 0),
    GAME_ROW(0x0024F390, obj_update_one, 0),
    GAME_ROW(0x002507AC, obj_hit_wall, 0),
    GAME_ROW(0x00250A18, obj_hit_level_crossing, 0),
    GAME_ROW(0x00250C50, obj_hit_floor, 0),
    GAME_ROW(0x00250EBC, obj_hit_upper_plane, 0),
    GAME_ROW(0x00251100, obj_hit_record, 0),
    GAME_ROW(0x00251544, obj_hit_record_push, 0),
    GAME_ROW(0x00251700, obj_hit_record_keep_mode, 0),
    GAME_ROW(0x002518BC, obj_orient_matrix, 0),
    GAME_ROW(0x00251A18, obj_build_matrix, 0),
    GAME_ROW(0x002524A4, obj_draw_shadow, 0),
    GAME_ROW(0x00252870, obj_draw_sprite, 0),
    GAME_ROW(0x00253710, obj_emit_trail, 0),
    GAME_ROW(0x002538A8, obj_init_records, 0),
    GAME_ROW(0x00253A78, obj_release_all_live, 0),
    GAME_ROW(0x00253BC8, obj_spawn_from_params, 0),
    GAME_ROW(0x002556B0, obj_mine_proximity, 0),
    GAME_ROW(0x0025582C, obj_shock_mines, 0),
    GAME_ROW(0x00255ACC, obj_purge_temporary, 0),
    GAME_ROW(0x00255C1C, obj_update_all, 0),
    GAME_ROW(0x0025620C, obj_draw_all, 0),
    GAME_ROW(0x00256698, obj_alloc_object_array, 0),
    GAME_ROW(0x002566E8, obj_release, 0),
    GAME_ROW(0x002567E0, obj_reset_record, 0),
    GAME_ROW(0x002567FC, obj_release_default, 0),
    GAME_ROW(0x00256828, obj_spawn_at_scenery_hit, 0),
    GAME_ROW(0x00256958, obj_spawn_at_triangle_hit, 0),
    GAME_ROW(0x00256A88, obj_spawn_at_triangle_hit_wall, 0),
    GAME_ROW(0x00256BB8, obj_spawn_at_landing_hit, 0),
    GAME_ROW(0x00256CFC, obj_start_attachments, 0),
    GAME_ROW(0x00256DA8, obj_stop_attachments, 0),
    GAME_ROW(0x00256E14, obj_apply_thrust, 0),
    GAME_ROW(0x00256F34, obj_attach_to_hit_part, 0),
    GAME_ROW(0x00257034, obj_row_from_material, 0),
    GAME_ROW(0x0025704C, obj_fire_expiry_outcome_alt, 0),
    GAME_ROW(0x00257154, obj_emit_each_frame, 0),
    GAME_ROW(0x0025725C, obj_fire_expiry_outcome, 0),
    GAME_ROW(0x00257364, obj_submerged, 0),
    GAME_ROW(0x002573F8, obj_below_flagged_level, 0),
    GAME_ROW(0x00257480, obj_distance_scale, 0),
    GAME_ROW(0x0025753C, obj_ensure_matrix, 0),
    GAME_ROW(0x002575F0, obj_queue_model_draw, 0),
    GAME_ROW(0x00257694, rand_up_to, 0),
    GAME_ROW(0x002576F8, rand_float_up_to, 0),
    GAME_ROW(0x00257724, obj_sprite_offset_x, 0),
    GAME_ROW(0x00257744, obj_sprite_offset_y, 0),
    GAME_ROW(0x00257764, obj_remove_if_listed, 0),
    GAME_ROW(0x002577D4, obj_drop_to_floor, 0),
    GAME_ROW(0x00257910, obj_alloc, 0),
    GAME_ROW(0x002579F4, obj_recycle_oldest, 0),
    GAME_ROW(0x00257A50, obj_find_by_owner, 0),
    GAME_ROW(0x00257AD8, obj_add_to_draw_list, 0),
    GAME_ROW(0x00257B5C, obj_mine_age_pass, 0),
    GAME_ROW(0x00257CF4, obj_shock_mine_knockdown, 0),
    GAME_ROW(0x00257DBC, obj_shock_mine_chain, 0),
};
}  // namespace

// Hands out a view of g_rows, not a copy. The array has static storage, so the span stays valid
// after the return and the caller has nothing to free. Its length comes from the array type, so
// adding or removing a row needs no count changed here.
std::span<const FunctionRow> objects_functions() { return g_rows; }

}  // namespace game
