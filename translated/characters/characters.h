// The game's player characters and actor services: the character pool and its
// draw passes, the HUD, captions and voice cues. Every routine takes its arguments
// in the context's registers and the console stack, as the game calls it.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- scaffolds.cpp: routines whose own area is not translated yet ----------------
KALVO_FUNC void level_material_entry_init(uint8_t* rdram, kalvo_context* ctx);  // 0x00227098
KALVO_FUNC void actor_surface_param_view(uint8_t* rdram, kalvo_context* ctx);  // 0x00229C1C
KALVO_FUNC void hud_draw_round_timer(uint8_t* rdram, kalvo_context* ctx);  // 0x002393CC
KALVO_FUNC void caption_draw_all(uint8_t* rdram, kalvo_context* ctx);      // 0x0023D448
KALVO_FUNC void char_pool_draw_views(uint8_t* rdram, kalvo_context* ctx);  // 0x00235DE0
KALVO_FUNC void char_pool_draw_bodies(uint8_t* rdram, kalvo_context* ctx);  // 0x002369E4
KALVO_FUNC void char_pool_draw_weapons(uint8_t* rdram, kalvo_context* ctx);  // 0x00236A60
KALVO_FUNC void char_pool_draw_hud(uint8_t* rdram, kalvo_context* ctx);  // 0x00236ABC
KALVO_FUNC void char_pool_header_init(uint8_t* rdram, kalvo_context* ctx);  // 0x00236814
KALVO_FUNC void char_pool_reset_pads(uint8_t* rdram, kalvo_context* ctx);  // 0x002368AC
KALVO_FUNC void player_reset_inventory(uint8_t* rdram, kalvo_context* ctx);  // 0x00236EAC
KALVO_FUNC void caption_update_all(uint8_t* rdram, kalvo_context* ctx);  // 0x0023AC00
KALVO_FUNC void actor_floor_height(uint8_t* rdram, kalvo_context* ctx);  // 0x00229894
KALVO_FUNC void class_bflags_0001(uint8_t* rdram, kalvo_context* ctx);  // 0x00228F90
KALVO_FUNC void actor_next_id(uint8_t* rdram, kalvo_context* ctx);  // 0x00227CF8
KALVO_FUNC void actor_riding_platform(uint8_t* rdram, kalvo_context* ctx);  // 0x00228814
KALVO_FUNC void actor_tilt_to_floor(uint8_t* rdram, kalvo_context* ctx);  // 0x00228958
KALVO_FUNC void actor_on_ground(uint8_t* rdram, kalvo_context* ctx);  // 0x00229754
KALVO_FUNC void actor_platform_shift(uint8_t* rdram, kalvo_context* ctx);  // 0x00229900
KALVO_FUNC void actor_platform_turn(uint8_t* rdram, kalvo_context* ctx);  // 0x00229964
KALVO_FUNC void actor_surface_record(uint8_t* rdram, kalvo_context* ctx);  // 0x00229B94
KALVO_FUNC void actor_apply_motion(uint8_t* rdram, kalvo_context* ctx);  // 0x00229FC8
KALVO_FUNC void cue_voice_scripted(uint8_t* rdram, kalvo_context* ctx);  // 0x0023CAF0
KALVO_FUNC void cue_voice_group(uint8_t* rdram, kalvo_context* ctx);  // 0x0023CDE4
KALVO_FUNC void cue_voice_slot_acquire(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D174
KALVO_FUNC void cue_voice_slot_release(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D1B0
KALVO_FUNC void cue_voice_trigger_144(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D5DC
// The actor services posing and drawing ask.
KALVO_FUNC void model_vertex_glow(uint8_t* rdram, kalvo_context* ctx);    // 0x00227D84
KALVO_FUNC void actor_ground_height(uint8_t* rdram, kalvo_context* ctx);  // 0x0022865C
KALVO_FUNC void actor_has_shadow(uint8_t* rdram, kalvo_context* ctx);     // 0x002292C4
KALVO_FUNC void actor_shadow_size(uint8_t* rdram, kalvo_context* ctx);    // 0x00229434
KALVO_FUNC void rand_packed_float_range(uint8_t* rdram, kalvo_context* ctx);  // 0x0022712C
KALVO_FUNC void proj_aim_at_nearest_char(uint8_t* rdram, kalvo_context* ctx);  // 0x00228238
KALVO_FUNC void class_flags_0080(uint8_t* rdram, kalvo_context* ctx);  // 0x00228DFC
KALVO_FUNC void class_flags_0200(uint8_t* rdram, kalvo_context* ctx);  // 0x00228ED4
KALVO_FUNC void actor_move_with_query(uint8_t* rdram, kalvo_context* ctx);  // 0x00229A30
KALVO_FUNC void player_enter_knockdown(uint8_t* rdram, kalvo_context* ctx);  // 0x002316C0
// The actor timers' question.
KALVO_FUNC void actor_timer1_armed(uint8_t* rdram, kalvo_context* ctx);  // 0x002376EC

// The actor services the collision hooks ask.
KALVO_FUNC void scenery_model_load(uint8_t* rdram, kalvo_context* ctx);  // 0x00227C2C
KALVO_FUNC void actor_radius(uint8_t* rdram, kalvo_context* ctx);  // 0x00228120
KALVO_FUNC void class_active_bflags_0002(uint8_t* rdram, kalvo_context* ctx);  // 0x00228FF0
KALVO_FUNC void class_active_bflags_0004(uint8_t* rdram, kalvo_context* ctx);  // 0x00229074
KALVO_FUNC void class_bflags_0008(uint8_t* rdram, kalvo_context* ctx);  // 0x002290CC
KALVO_FUNC void class_active_bflags_0800(uint8_t* rdram, kalvo_context* ctx);  // 0x0022910C
KALVO_FUNC void class_bflags_1000(uint8_t* rdram, kalvo_context* ctx);  // 0x00229164
KALVO_FUNC void class_active_bflags_0010(uint8_t* rdram, kalvo_context* ctx);  // 0x002291A4
KALVO_FUNC void class_bflags_0020(uint8_t* rdram, kalvo_context* ctx);  // 0x002291FC
KALVO_FUNC void class_bflags_0200(uint8_t* rdram, kalvo_context* ctx);  // 0x0022923C
KALVO_FUNC void class_bflags_0400(uint8_t* rdram, kalvo_context* ctx);  // 0x0022927C
KALVO_FUNC void actor_depth(uint8_t* rdram, kalvo_context* ctx);  // 0x002295C0
KALVO_FUNC void coll_actor_contact(uint8_t* rdram, kalvo_context* ctx);  // 0x0022B1CC
KALVO_FUNC void coll_test_actor_shape(uint8_t* rdram, kalvo_context* ctx);  // 0x0022BB0C
KALVO_FUNC void player_level_word_set(uint8_t* rdram, kalvo_context* ctx);  // 0x00237AE4
KALVO_FUNC void view_cover_touch(uint8_t* rdram, kalvo_context* ctx);  // 0x00237654
KALVO_FUNC void actor_speed_factor(uint8_t* rdram, kalvo_context* ctx);  // 0x00237514
KALVO_FUNC void class_flags_0100(uint8_t* rdram, kalvo_context* ctx);  // 0x00228E68

// The actor core's questions.
KALVO_FUNC void actor_surface_param(uint8_t* rdram, kalvo_context* ctx);       // 0x00229BC4
KALVO_FUNC void actor_type_code(uint8_t* rdram, kalvo_context* ctx);           // 0x00229D6C
KALVO_FUNC void fx_spawn_at_probe_hit(uint8_t* rdram, kalvo_context* ctx);     // 0x00229DB0
KALVO_FUNC void actor_tilt_to_floor_call(uint8_t* rdram, kalvo_context* ctx);  // 0x0022AB28

// The actor AI's questions.
KALVO_FUNC void actor_move_by_class_profile(uint8_t* rdram, kalvo_context* ctx);  // 0x0022A420
KALVO_FUNC void class_flags_0010(uint8_t* rdram, kalvo_context* ctx);  // 0x00228F34
KALVO_FUNC void class_extra_param(uint8_t* rdram, kalvo_context* ctx);  // 0x00229680
KALVO_FUNC void player_find_nearest_alive(uint8_t* rdram, kalvo_context* ctx);  // 0x00236B9C
KALVO_FUNC void player_weapon_ammo(uint8_t* rdram, kalvo_context* ctx);  // 0x00237464

}  // namespace game
