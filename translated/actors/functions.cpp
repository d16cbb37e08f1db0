// Function table of the game's actor routines, one row per function, by console address.
#include "actors/actors.h"
#include "functions.h"

namespace game {

namespace {
// Ties console addresses to the C++ routines that stand for them, one GAME_ROW per routine, and
// exposes the rows through actors_functions as a read-only span. The address is the one a routine
// carries in its own header comment: actor_allow_trigger is headed 0x0024D028 and has that same
// address here. The rows run in ascending address order with no address twice, so a new row
// belongs at its sorted place. The table holds no state and runs no code of its own; each row's
// third argument is 0.
const FunctionRow g_rows[] = {
    GAME_ROW(0x002164D8, repel_push_point, 0),
    GAME_ROW(0x00216678, actor_init_small_pool8, 0),
    GAME_ROW(0x002166F8, repel_take_for_entry, 0),
    GAME_ROW(0x00216734, repel_pool_take, 0),
    GAME_ROW(0x00216788, obj_list_unlink, 0),
    GAME_ROW(0x00216800, model_update_attach_points, 0),
    GAME_ROW(0x00216D3C, actor_choose_anim_variant, 0),
    GAME_ROW(0x0021760C, actor_animate, 0),
    GAME_ROW(0x00217974, actor_fire_anim_events, 0),
    GAME_ROW(0x00218108, actor_start_flinch, 0),
    GAME_ROW(0x00218330, model_walk_nodes, 0),
    GAME_ROW(0x00218B5C, model_pose_instance, 0),
    GAME_ROW(0x00218ED8, actor_draw_model, 0),
    GAME_ROW(0x00219190, actor_draw_default, 0),
    GAME_ROW(0x00219304, actor_draw_plain, 0),
    GAME_ROW(0x0021943C, actor_draw_glow, 0),
    GAME_ROW(0x002195C0, actor_draw_shadow, 0),
    GAME_ROW(0x002197CC, actor_nearest_node, 0),
    GAME_ROW(0x00219EF8, actor_anim_start, 0),
    GAME_ROW(0x00219F04, actor_anim_restart, 0),
    GAME_ROW(0x00219F24, actor_play_random_anim, 0),
    GAME_ROW(0x00219F78, actor_anim_try_start, 0),
    GAME_ROW(0x00219FBC, actor_pick_weighted_anim, 0),
    GAME_ROW(0x0021A068, actor_pose_now, 0),
    GAME_ROW(0x0021A140, actor_pose_new_frame, 0),
    GAME_ROW(0x0021A1AC, actor_draw_shadow_if_any, 0),
    GAME_ROW(0x0021A728, actor_get_model_resource, 0),
    GAME_ROW(0x0021B1F0, actor_lit_copy_hook, 0),
    GAME_ROW(0x0021BEB8, actor_setup_from_level_def, 0),
    GAME_ROW(0x0021C248, actor_point_in_range, 0),
    GAME_ROW(0x0021C4F0, light_volume_contribution, 0),
    GAME_ROW(0x0021C6CC, model_light_volumes, 0),
    GAME_ROW(0x0021CC14, model_store_base_colours, 0),
    GAME_ROW(0x0021CD24, model_light_directional, 0),
    GAME_ROW(0x0021CF34, light_gather_world, 0),
    GAME_ROW(0x0021D1A8, model_add_colour_offsets, 0),
    GAME_ROW(0x0021D280, model_write_colours, 0),
    GAME_ROW(0x0021D3DC, model_unpack_data, 0),
    GAME_ROW(0x0021D82C, actor_phase_wave, 0),
    GAME_ROW(0x0021D8C8, light_gather, 0),
    GAME_ROW(0x0021DA30, light_count_world, 0),
    GAME_ROW(0x0021DAB0, vertex_block_count, 0),
    GAME_ROW(0x0023DB60, ai_behaviour_init, 0),
    GAME_ROW(0x0023DE20, actor_physics_step, 0),
    GAME_ROW(0x0024D028, actor_allow_trigger, 0),
    GAME_ROW(0x00259EB0, actor_disable_class_1_12, 0),
    GAME_ROW(0x00262C94, wrand_clear, 0),
    GAME_ROW(0x00262C9C, wrand_add, 0),
    GAME_ROW(0x00262CE0, wrand_pick, 0),
    GAME_ROW(0x00262DC8, actor_broadcast_event, 0),
};
}  // namespace

// The span views a constant array of static storage, so it stays valid for the whole run and the
// caller owns nothing. Its length comes from the array type, so an added row needs no count
// changed elsewhere.
std::span<const FunctionRow> actors_functions() { return g_rows; }

}  // namespace game
