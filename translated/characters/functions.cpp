// Function table of the game's characters area, one row per function, by console address.
#include "characters/characters.h"
#include "functions.h"

namespace game {

namespace {
// Pairs console addresses with the functions that stand for them and hands the pairs out as one
// read-only list; no function is called here. The rows run in strictly ascending address order
// with no address twice, so a new row goes between its neighbours: 0x00229754 for actor_on_ground
// sits after 0x002295C0 and before 0x00229894. An address must be the one its function answers to,
// as 0x0022865C is for actor_ground_height in ground.cpp, because the row is all that ties the two
// together here. Having a console address does not imply a row: actor_platform at 0x00229738 has
// none.
const FunctionRow g_rows[] = {
    GAME_ROW(0x00227098, level_material_entry_init, 0),
    GAME_ROW(0x0022712C, rand_packed_float_range, 0),
    GAME_ROW(0x00227C2C, scenery_model_load, 0),
    GAME_ROW(0x00227CF8, actor_next_id, 0),
    GAME_ROW(0x00227D84, model_vertex_glow, 0),
    GAME_ROW(0x00228120, actor_radius, 0),
    GAME_ROW(0x00228238, proj_aim_at_nearest_char, 0),
    GAME_ROW(0x0022865C, actor_ground_height, 0),
    GAME_ROW(0x00228814, actor_riding_platform, 0),
    GAME_ROW(0x00228958, actor_tilt_to_floor, 0),
    GAME_ROW(0x00228DFC, class_flags_0080, 0),
    GAME_ROW(0x00228E68, class_flags_0100, 0),
    GAME_ROW(0x00228ED4, class_flags_0200, 0),
    GAME_ROW(0x00228F90, class_bflags_0001, 0),
    GAME_ROW(0x00228FF0, class_active_bflags_0002, 0),
    GAME_ROW(0x00229074, class_active_bflags_0004, 0),
    GAME_ROW(0x002290CC, class_bflags_0008, 0),
    GAME_ROW(0x0022910C, class_active_bflags_0800, 0),
    GAME_ROW(0x00229164, class_bflags_1000, 0),
    GAME_ROW(0x002291A4, class_active_bflags_0010, 0),
    GAME_ROW(0x002291FC, class_bflags_0020, 0),
    GAME_ROW(0x0022923C, class_bflags_0200, 0),
    GAME_ROW(0x0022927C, class_bflags_0400, 0),
    GAME_ROW(0x002292C4, actor_has_shadow, 0),
    GAME_ROW(0x00229434, actor_shadow_size, 0),
    GAME_ROW(0x002295C0, actor_depth, 0),
    GAME_ROW(0x00229754, actor_on_ground, 0),
    GAME_ROW(0x00229894, actor_floor_height, 0),
    GAME_ROW(0x00229900, actor_platform_shift, 0),
    GAME_ROW(0x00229964, actor_platform_turn, 0),
    GAME_ROW(0x00229A30, actor_move_with_query, 0),
    GAME_ROW(0x00229B94, actor_surface_record, 0),
    GAME_ROW(0x00229BC4, actor_surface_param, 0),
    GAME_ROW(0x00229C1C, actor_surface_param_view, 0),
    GAME_ROW(0x00229D6C, actor_type_code, 0),
    GAME_ROW(0x00229DB0, fx_spawn_at_probe_hit, 0),
    GAME_ROW(0x00229FC8, actor_apply_motion, 0),
    GAME_ROW(0x0022AB28, actor_tilt_to_floor_call, 0),
    GAME_ROW(0x0022B1CC, coll_actor_contact, 0),
    GAME_ROW(0x0022BB0C, coll_test_actor_shape, 0),
    GAME_ROW(0x002316C0, player_enter_knockdown, 0),
    GAME_ROW(0x00235DE0, char_pool_draw_views, 0),
    GAME_ROW(0x00236814, char_pool_header_init, 0),
    GAME_ROW(0x002368AC, char_pool_reset_pads, 0),
    GAME_ROW(0x002369E4, char_pool_draw_bodies, 0),
    GAME_ROW(0x00236A60, char_pool_draw_weapons, 0),
    GAME_ROW(0x00236ABC, char_pool_draw_hud, 0),
    GAME_ROW(0x00236EAC, player_reset_inventory, 0),
    GAME_ROW(0x00237514, actor_speed_factor, 0),
    GAME_ROW(0x00237654, view_cover_touch, 0),
    GAME_ROW(0x002376EC, actor_timer1_armed, 0),
    GAME_ROW(0x00237AE4, player_level_word_set, 0),
    GAME_ROW(0x002393CC, hud_draw_round_timer, 0),
    GAME_ROW(0x0023AC00, caption_update_all, 0),
    GAME_ROW(0x0023CAF0, cue_voice_scripted, 0),
    GAME_ROW(0x0023CDE4, cue_voice_group, 0),
    GAME_ROW(0x0023D174, cue_voice_slot_acquire, 0),
    GAME_ROW(0x0023D1B0, cue_voice_slot_release, 0),
    GAME_ROW(0x0023D448, caption_draw_all, 0),
    GAME_ROW(0x0023D5DC, cue_voice_trigger_144, 0),
};
}  // namespace

// The span takes its length from the array's type, so adding or removing a row needs no count to
// be changed. It copies nothing and owns nothing: it points at g_rows, which has static storage,
// so callers may keep it for the whole run of the program. The array is local to this file through
// its unnamed namespace, which makes this function the way in for other files, and the const
// elements keep them from changing a row.
std::span<const FunctionRow> characters_functions() { return g_rows; }

}  // namespace game
