// The game's player characters and actor services: the character pool and its
// draw passes, the HUD, captions and voice cues. Every routine takes its arguments
// in the context's registers and the console stack, as the game calls it.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- damage.cpp: hits on a character, its death and the kill counts --------------
KALVO_FUNC void player_take_damage(uint8_t* rdram, kalvo_context* ctx);  // 0x0022E83C
KALVO_FUNC void player_body_on_message(uint8_t* rdram, kalvo_context* ctx);  // 0x0022D5B4

// ---- routines of the scenery, HUD, weapon and aim files that older callers reach here ----
KALVO_FUNC void scenery_init_euler(uint8_t* rdram, kalvo_context* ctx);  // 0x002271D8
KALVO_FUNC void scenery_init_quat(uint8_t* rdram, kalvo_context* ctx);  // 0x002274D0
KALVO_FUNC void char_pool_draw_hud(uint8_t* rdram, kalvo_context* ctx);  // 0x00236ABC
KALVO_FUNC void actor_next_id(uint8_t* rdram, kalvo_context* ctx);  // 0x00227CF8
// The actor services posing and drawing ask.
KALVO_FUNC void model_vertex_glow(uint8_t* rdram, kalvo_context* ctx);    // 0x00227D84

// The actor services the collision hooks ask.
KALVO_FUNC void scenery_model_load(uint8_t* rdram, kalvo_context* ctx);  // 0x00227C2C

// The weapon actor, the kill message, the aim and the time left.
KALVO_FUNC void weapon_actor_set_state(uint8_t* rdram, kalvo_context* ctx);  // 0x00225990
KALVO_FUNC void weapon_actor_init(uint8_t* rdram, kalvo_context* ctx);  // 0x00225A14
KALVO_FUNC void hud_post_kill_message(uint8_t* rdram, kalvo_context* ctx);  // 0x002364A0
KALVO_FUNC void player_check_aim_zoom(uint8_t* rdram, kalvo_context* ctx);  // 0x0022D448
KALVO_FUNC void player_update_view(uint8_t* rdram, kalvo_context* ctx);  // 0x0022F00C
KALVO_FUNC void hud_draw_time_left(uint8_t* rdram, kalvo_context* ctx);    // 0x00236120

// ---- spawn.cpp: a character's actors from a spawn record, reset, placement, respawn ----
KALVO_FUNC void player_spawn_from_record(uint8_t* rdram, kalvo_context* ctx);  // 0x0022D870
KALVO_FUNC void player_reset_state(uint8_t* rdram, kalvo_context* ctx);  // 0x0022DA30
KALVO_FUNC void player_place_at_free_point(uint8_t* rdram, kalvo_context* ctx);  // 0x0022E274
KALVO_FUNC void player_place_at_start(uint8_t* rdram, kalvo_context* ctx);  // 0x0022E4DC
KALVO_FUNC void player_respawn(uint8_t* rdram, kalvo_context* ctx);  // 0x0022E688

// ---- short_hooks.cpp: the second group of state hooks, turning and looking ---------------
KALVO_FUNC void player_turn_and_look(uint8_t* rdram, kalvo_context* ctx);  // 0x00237F84
KALVO_FUNC void player_hook_stop(uint8_t* rdram, kalvo_context* ctx);  // 0x0023812C
KALVO_FUNC void player_hook_nop_a(uint8_t* rdram, kalvo_context* ctx);  // 0x0023813C
KALVO_FUNC void player_hook_go_state_3(uint8_t* rdram, kalvo_context* ctx);  // 0x00238144
KALVO_FUNC void player_hook_nop_b(uint8_t* rdram, kalvo_context* ctx);  // 0x0023821C
KALVO_FUNC void player_hook_jump(uint8_t* rdram, kalvo_context* ctx);  // 0x00238224
KALVO_FUNC void player_hook_nop_c(uint8_t* rdram, kalvo_context* ctx);  // 0x00238284
KALVO_FUNC void player_hook_nop_d(uint8_t* rdram, kalvo_context* ctx);  // 0x0023828C
KALVO_FUNC void player_hook_nop_e(uint8_t* rdram, kalvo_context* ctx);  // 0x00238294
KALVO_FUNC void player_hook_float_a(uint8_t* rdram, kalvo_context* ctx);  // 0x0023829C
KALVO_FUNC void player_hook_enter_water(uint8_t* rdram, kalvo_context* ctx);  // 0x00238310
KALVO_FUNC void player_hook_water_drag(uint8_t* rdram, kalvo_context* ctx);  // 0x002383C4
KALVO_FUNC void player_hook_halt(uint8_t* rdram, kalvo_context* ctx);  // 0x00238418
KALVO_FUNC void player_hook_out(uint8_t* rdram, kalvo_context* ctx);  // 0x00238430
KALVO_FUNC void player_hook_nop_f(uint8_t* rdram, kalvo_context* ctx);  // 0x0023854C
KALVO_FUNC void player_hook_nop_g(uint8_t* rdram, kalvo_context* ctx);  // 0x00238554
KALVO_FUNC void player_hook_go_state_15(uint8_t* rdram, kalvo_context* ctx);  // 0x0023855C
KALVO_FUNC void player_hook_nop_h(uint8_t* rdram, kalvo_context* ctx);  // 0x00238638
KALVO_FUNC void player_hook_mark_takeoff(uint8_t* rdram, kalvo_context* ctx);  // 0x00238640
KALVO_FUNC void player_hook_knockdown_a(uint8_t* rdram, kalvo_context* ctx);  // 0x00238694
KALVO_FUNC void player_hook_knockdown_b(uint8_t* rdram, kalvo_context* ctx);  // 0x00238734
KALVO_FUNC void player_hook_knockdown_c(uint8_t* rdram, kalvo_context* ctx);  // 0x002387D4
KALVO_FUNC void player_hook_float_b(uint8_t* rdram, kalvo_context* ctx);  // 0x002390DC

// ---- actor_hooks.cpp: node bending, hits, the shadow hook and the HUD markers -------------
KALVO_FUNC void hud_marker_update(uint8_t* rdram, kalvo_context* ctx);  // 0x00237B90
KALVO_FUNC void player_node_bend_hook(uint8_t* rdram, kalvo_context* ctx);  // 0x0023894C
KALVO_FUNC void player_hit_handler(uint8_t* rdram, kalvo_context* ctx);  // 0x002389CC
KALVO_FUNC void hud_draw_world_marker(uint8_t* rdram, kalvo_context* ctx);  // 0x00238E08
KALVO_FUNC void player_draw_shadow_hook(uint8_t* rdram, kalvo_context* ctx);  // 0x002392A8
KALVO_FUNC void hud_draw_round_timer(uint8_t* rdram, kalvo_context* ctx);  // 0x002393CC

// ---- weapon_fire.cpp: firing a weapon and choosing the next one -------------------------
KALVO_FUNC void obj_def_random_offset(uint8_t* rdram, kalvo_context* ctx);  // 0x0022DB84
KALVO_FUNC void player_fire_weapon(uint8_t* rdram, kalvo_context* ctx);  // 0x0022DD74
KALVO_FUNC void player_cycle_weapon(uint8_t* rdram, kalvo_context* ctx);  // 0x002305C8

// ---- player_update.cpp: a character's frame ---------------------------------------------
KALVO_FUNC void player_update(uint8_t* rdram, kalvo_context* ctx);  // 0x00230828

// ---- controls.cpp: the controller mapped into a character's input block ------------------
KALVO_FUNC void func_0022BD94(uint8_t* rdram, kalvo_context* ctx);  // 0x0022BD94
KALVO_FUNC void player_map_controls(uint8_t* rdram, kalvo_context* ctx);  // 0x0022BDA0

// ---- state_checks.cpp: state checks, knock-down, jump, landing and drowning -------------
KALVO_FUNC void player_drown_step(uint8_t* rdram, kalvo_context* ctx);  // 0x00231548
KALVO_FUNC void player_enter_knockdown(uint8_t* rdram, kalvo_context* ctx);  // 0x002316C0
KALVO_FUNC void player_check_falling(uint8_t* rdram, kalvo_context* ctx);  // 0x002317D0
KALVO_FUNC void player_check_swim(uint8_t* rdram, kalvo_context* ctx);  // 0x002319A8
KALVO_FUNC void player_check_surface_18(uint8_t* rdram, kalvo_context* ctx);  // 0x00231A7C
KALVO_FUNC void player_check_surface_12(uint8_t* rdram, kalvo_context* ctx);  // 0x00231B70
KALVO_FUNC void player_try_jump(uint8_t* rdram, kalvo_context* ctx);  // 0x00231C5C
KALVO_FUNC void player_check_land(uint8_t* rdram, kalvo_context* ctx);  // 0x002327CC

// ---- foot_hooks.cpp: the on-foot state hooks and the view's sway -----------------------
KALVO_FUNC void player_sway_stand(uint8_t* rdram, kalvo_context* ctx);  // 0x002328B0
KALVO_FUNC void player_sway_walk(uint8_t* rdram, kalvo_context* ctx);  // 0x00232B0C
KALVO_FUNC void player_state_stand(uint8_t* rdram, kalvo_context* ctx);  // 0x00232E74
KALVO_FUNC void player_state_walk(uint8_t* rdram, kalvo_context* ctx);  // 0x0023318C
KALVO_FUNC void player_state_jump(uint8_t* rdram, kalvo_context* ctx);  // 0x002334F8
KALVO_FUNC void player_state_air(uint8_t* rdram, kalvo_context* ctx);  // 0x002335FC

// ---- state_hooks.cpp: the water, dive, wall, arc and knock-down timeout hooks ------------
KALVO_FUNC void player_hook_states_8_9(uint8_t* rdram, kalvo_context* ctx);  // 0x0023386C
KALVO_FUNC void player_hook_states_10_11(uint8_t* rdram, kalvo_context* ctx);  // 0x00233D78
KALVO_FUNC void player_hook_states_12_13(uint8_t* rdram, kalvo_context* ctx);  // 0x002341A8
KALVO_FUNC void player_hook_wall_move(uint8_t* rdram, kalvo_context* ctx);  // 0x00234424
KALVO_FUNC void player_hook_arc(uint8_t* rdram, kalvo_context* ctx);  // 0x00234AD0
KALVO_FUNC void player_hook_timeout_a(uint8_t* rdram, kalvo_context* ctx);  // 0x00234C40
KALVO_FUNC void player_hook_timeout_b(uint8_t* rdram, kalvo_context* ctx);  // 0x00234D38
KALVO_FUNC void player_hook_timeout_c(uint8_t* rdram, kalvo_context* ctx);  // 0x00234E30

// ---- pool_update.cpp: the per-frame character pass, match end and level end -----------
KALVO_FUNC void char_pool_update(uint8_t* rdram, kalvo_context* ctx);  // 0x00235680
KALVO_FUNC void char_pool_check_round_end(uint8_t* rdram, kalvo_context* ctx);  // 0x00235990
KALVO_FUNC void player_enter_level_end(uint8_t* rdram, kalvo_context* ctx);  // 0x00235B44
KALVO_FUNC void char_pool_update_attached(uint8_t* rdram, kalvo_context* ctx);  // 0x00235C20
KALVO_FUNC void player_score_hit(uint8_t* rdram, kalvo_context* ctx);  // 0x002365EC
KALVO_FUNC void char_update_attached_one(uint8_t* rdram, kalvo_context* ctx);  // 0x002371BC

// ---- movement.cpp: ground and free movement from the input block -----------------------
KALVO_FUNC void player_move_ground(uint8_t* rdram, kalvo_context* ctx);  // 0x00231D50
KALVO_FUNC void player_move_3d(uint8_t* rdram, kalvo_context* ctx);  // 0x00232290

// ---- pool.cpp: the character pool and a character's set-up, life and level start ------
KALVO_FUNC void char_pool_init(uint8_t* rdram, kalvo_context* ctx);  // 0x00234F28
KALVO_FUNC void char_pool_level_start(uint8_t* rdram, kalvo_context* ctx);  // 0x002354A8
KALVO_FUNC void char_pool_header_init(uint8_t* rdram, kalvo_context* ctx);  // 0x00236814
KALVO_FUNC void char_pool_respawn_all(uint8_t* rdram, kalvo_context* ctx);  // 0x00236870
KALVO_FUNC void char_pool_reset_pads(uint8_t* rdram, kalvo_context* ctx);  // 0x002368AC
KALVO_FUNC void char_pool_detach_all(uint8_t* rdram, kalvo_context* ctx);  // 0x002368F4
KALVO_FUNC void char_pool_register_actors(uint8_t* rdram, kalvo_context* ctx);  // 0x00236968
KALVO_FUNC void player_find_nearest(uint8_t* rdram, kalvo_context* ctx);  // 0x00236B1C
KALVO_FUNC void player_find_nearest_alive(uint8_t* rdram, kalvo_context* ctx);  // 0x00236B9C
KALVO_FUNC void char_pool_index_of(uint8_t* rdram, kalvo_context* ctx);  // 0x00236C34
KALVO_FUNC void char_bind_controller(uint8_t* rdram, kalvo_context* ctx);  // 0x00236C54
KALVO_FUNC void char_free_overlay(uint8_t* rdram, kalvo_context* ctx);  // 0x00236D54
KALVO_FUNC void char_setup_player(uint8_t* rdram, kalvo_context* ctx);  // 0x00236D70
KALVO_FUNC void player_reset_inventory(uint8_t* rdram, kalvo_context* ctx);  // 0x00236EAC
KALVO_FUNC void char_level_start_one(uint8_t* rdram, kalvo_context* ctx);  // 0x00236F50
KALVO_FUNC void player_reset_life(uint8_t* rdram, kalvo_context* ctx);  // 0x00236FEC
KALVO_FUNC void player_lose_life(uint8_t* rdram, kalvo_context* ctx);  // 0x002370A0

// ---- state_change.cpp: the state change and two state-family routines ------------------
KALVO_FUNC void player_on_message_110(uint8_t* rdram, kalvo_context* ctx);  // 0x0023718C
KALVO_FUNC void player_set_state(uint8_t* rdram, kalvo_context* ctx);  // 0x0023731C
KALVO_FUNC void player_drowning_level(uint8_t* rdram, kalvo_context* ctx);  // 0x002373D8

// ---- overlay_panel.cpp: a character's HUD panel and the pool's record array ------------
// The panel's set-up is a static routine of the game code: no console address.
KALVO_FUNC void char_build_overlay_vertices(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void char_pool_alloc_array(uint8_t* rdram, kalvo_context* ctx);  // 0x00239150
KALVO_FUNC void char_pool_free_array(uint8_t* rdram, kalvo_context* ctx);  // 0x002391CC
KALVO_FUNC void util_free_pair(uint8_t* rdram, kalvo_context* ctx);  // 0x0026A7E0

// ---- player_queries.cpp: actor effect flags and player queries -------------------------
KALVO_FUNC void weapon_ammo_slot(uint8_t* rdram, kalvo_context* ctx);  // 0x00237430
KALVO_FUNC void player_weapon_ammo(uint8_t* rdram, kalvo_context* ctx);  // 0x00237464
KALVO_FUNC void player_ammo_icon(uint8_t* rdram, kalvo_context* ctx);  // 0x002374AC
KALVO_FUNC void actor_speed_factor(uint8_t* rdram, kalvo_context* ctx);  // 0x00237514
KALVO_FUNC void actor_speed_factor_b(uint8_t* rdram, kalvo_context* ctx);  // 0x002375BC
KALVO_FUNC void actor_arm_random_timer0_safe(uint8_t* rdram, kalvo_context* ctx);  // 0x00237678
KALVO_FUNC void actor_arm_random_timer1_safe(uint8_t* rdram, kalvo_context* ctx);  // 0x00237698
KALVO_FUNC void actor_has_clinger(uint8_t* rdram, kalvo_context* ctx);  // 0x002376B8
KALVO_FUNC void actor_timer0_armed(uint8_t* rdram, kalvo_context* ctx);  // 0x002376D4
KALVO_FUNC void actor_timer1_armed(uint8_t* rdram, kalvo_context* ctx);  // 0x002376EC
KALVO_FUNC void actor_timers_both_armed(uint8_t* rdram, kalvo_context* ctx);  // 0x00237708
KALVO_FUNC void player_knocked_down(uint8_t* rdram, kalvo_context* ctx);  // 0x00237728
KALVO_FUNC void player_action_blocked(uint8_t* rdram, kalvo_context* ctx);  // 0x0023797C
KALVO_FUNC void player_action_free(uint8_t* rdram, kalvo_context* ctx);  // 0x002379E4
KALVO_FUNC void player_state_busy(uint8_t* rdram, kalvo_context* ctx);  // 0x00237AAC
KALVO_FUNC void player_level_word_set(uint8_t* rdram, kalvo_context* ctx);  // 0x00237AE4
KALVO_FUNC void char_round_over(uint8_t* rdram, kalvo_context* ctx);  // 0x00237B10
KALVO_FUNC void player_menu_open(uint8_t* rdram, kalvo_context* ctx);  // 0x00237C48
KALVO_FUNC void char_score_limit_reached(uint8_t* rdram, kalvo_context* ctx);  // 0x00237EF8
KALVO_FUNC void actor_is_live_target(uint8_t* rdram, kalvo_context* ctx);  // 0x00238D84
KALVO_FUNC void actor_scale_ratio(uint8_t* rdram, kalvo_context* ctx);  // 0x0023901C
KALVO_FUNC void char_all_confirmed(uint8_t* rdram, kalvo_context* ctx);  // 0x00239248

// ---- player_services.cpp: sounds, weapons, surfaces and probes of a character ----------
KALVO_FUNC void view_cover_touch(uint8_t* rdram, kalvo_context* ctx);  // 0x00237654
KALVO_FUNC void player_play_attached_sound(uint8_t* rdram, kalvo_context* ctx);  // 0x00237744
KALVO_FUNC void player_end_attached_sound(uint8_t* rdram, kalvo_context* ctx);  // 0x002377CC
KALVO_FUNC void player_stop_attached_sounds(uint8_t* rdram, kalvo_context* ctx);  // 0x0023781C
KALVO_FUNC void player_remove_weapon(uint8_t* rdram, kalvo_context* ctx);  // 0x00237850
KALVO_FUNC void player_view_rotate_point(uint8_t* rdram, kalvo_context* ctx);  // 0x0023793C
KALVO_FUNC void player_unmark_attached_actors(uint8_t* rdram, kalvo_context* ctx);  // 0x00237A50
KALVO_FUNC void player_mark_attached_actors(uint8_t* rdram, kalvo_context* ctx);  // 0x00237A80
KALVO_FUNC void player_camera_setup(uint8_t* rdram, kalvo_context* ctx);  // 0x00237C64
KALVO_FUNC void player_surface_effects(uint8_t* rdram, kalvo_context* ctx);  // 0x00237D54
KALVO_FUNC void player_floor_damage(uint8_t* rdram, kalvo_context* ctx);  // 0x00237DE0
KALVO_FUNC void player_track_surface_level(uint8_t* rdram, kalvo_context* ctx);  // 0x00237E04
KALVO_FUNC void player_surface_speed(uint8_t* rdram, kalvo_context* ctx);  // 0x00237E54
KALVO_FUNC void player_check_knockdown(uint8_t* rdram, kalvo_context* ctx);  // 0x00237F44
KALVO_FUNC void player_check_stub_a(uint8_t* rdram, kalvo_context* ctx);  // 0x00237F74
KALVO_FUNC void player_check_stub_b(uint8_t* rdram, kalvo_context* ctx);  // 0x00237F7C
KALVO_FUNC void math_ease_cubic(uint8_t* rdram, kalvo_context* ctx);  // 0x00238874
KALVO_FUNC void player_blend_height_offset(uint8_t* rdram, kalvo_context* ctx);  // 0x00238894
KALVO_FUNC void player_reset_lives(uint8_t* rdram, kalvo_context* ctx);  // 0x002389FC
KALVO_FUNC void actor_probe_move(uint8_t* rdram, kalvo_context* ctx);  // 0x00238A20
KALVO_FUNC void char_point_clear(uint8_t* rdram, kalvo_context* ctx);  // 0x00238BEC
KALVO_FUNC void actor_sphere_clamp(uint8_t* rdram, kalvo_context* ctx);  // 0x00238C94
KALVO_FUNC void player_switch_weapon_input(uint8_t* rdram, kalvo_context* ctx);  // 0x00238FA4
KALVO_FUNC void player_pick_move_anim(uint8_t* rdram, kalvo_context* ctx);  // 0x00239068

// ---- view_cover.cpp: the image over a character's view after a clinger's strike ------
KALVO_FUNC void view_cover_update(uint8_t* rdram, kalvo_context* ctx);  // 0x002393F8
KALVO_FUNC void view_cover_reset(uint8_t* rdram, kalvo_context* ctx);  // 0x00239604
KALVO_FUNC void view_cover_start(uint8_t* rdram, kalvo_context* ctx);  // 0x0023964C
KALVO_FUNC void view_cover_draw(uint8_t* rdram, kalvo_context* ctx);  // 0x002396A4

// ---- cues.cpp: voice cues, the lines actors speak for game events ----------------------
KALVO_FUNC void cue_voice_hit_by_object(uint8_t* rdram, kalvo_context* ctx);  // 0x0023ADA0
KALVO_FUNC void cue_voice_hit_by_actor(uint8_t* rdram, kalvo_context* ctx);  // 0x0023B190
KALVO_FUNC void cue_voice_by_actor_type(uint8_t* rdram, kalvo_context* ctx);  // 0x0023B378
KALVO_FUNC void cue_voice_enemy_hit(uint8_t* rdram, kalvo_context* ctx);  // 0x0023B74C
KALVO_FUNC void cue_voice_item(uint8_t* rdram, kalvo_context* ctx);  // 0x0023BCAC
KALVO_FUNC void cue_voice_enemy_special(uint8_t* rdram, kalvo_context* ctx);  // 0x0023BEBC
KALVO_FUNC void cue_voice_creature_reaction(uint8_t* rdram, kalvo_context* ctx);  // 0x0023C03C
KALVO_FUNC void cue_voice_event_141_142(uint8_t* rdram, kalvo_context* ctx);  // 0x0023C45C
KALVO_FUNC void cue_voice_event_140(uint8_t* rdram, kalvo_context* ctx);  // 0x0023C5C8
KALVO_FUNC void cue_voice_event_100_136(uint8_t* rdram, kalvo_context* ctx);  // 0x0023C714
KALVO_FUNC void cue_voice_event_138_139(uint8_t* rdram, kalvo_context* ctx);  // 0x0023C900
KALVO_FUNC void cue_voice_scripted(uint8_t* rdram, kalvo_context* ctx);  // 0x0023CAF0
KALVO_FUNC void cue_voice_first_player(uint8_t* rdram, kalvo_context* ctx);  // 0x0023CC88
KALVO_FUNC void cue_voice_group(uint8_t* rdram, kalvo_context* ctx);  // 0x0023CDE4
KALVO_FUNC void cue_voice_event(uint8_t* rdram, kalvo_context* ctx);  // 0x0023CF9C
KALVO_FUNC void cue_voice_nop(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D16C
KALVO_FUNC void cue_voice_event_66_137(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D4F8
KALVO_FUNC void cue_voice_trigger_144(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D5DC
KALVO_FUNC void cue_voice_play_direct(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D66C
KALVO_FUNC void cue_voice_allowed(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D9A4
KALVO_FUNC void cue_sound_defined(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D9C4
KALVO_FUNC void cue_voice_set_of(uint8_t* rdram, kalvo_context* ctx);  // 0x0023DA10
KALVO_FUNC void cue_voice_pick(uint8_t* rdram, kalvo_context* ctx);  // 0x0023DA74

// ---- voice_slots.cpp: the voice-slot pool, the slots' frame and their faces ------------
KALVO_FUNC void cue_voice_slot_animate(uint8_t* rdram, kalvo_context* ctx);  // 0x00239C78
KALVO_FUNC void caption_system_init(uint8_t* rdram, kalvo_context* ctx);  // 0x0023AA80
KALVO_FUNC void caption_update_all(uint8_t* rdram, kalvo_context* ctx);  // 0x0023AC00
KALVO_FUNC void cue_voice_slot_clear(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D134
KALVO_FUNC void cue_voice_slot_acquire(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D174
KALVO_FUNC void cue_voice_slot_release(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D1B0
KALVO_FUNC void cue_voice_slot_set(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D1F0
KALVO_FUNC void cue_voice_slot_pool_init(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D2FC
KALVO_FUNC void cue_voice_slot_pool_free(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D348
KALVO_FUNC void cue_voice_slot_alloc(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D388
KALVO_FUNC void cue_voice_slot_free(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D408
KALVO_FUNC void cue_voice_any_speaking(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D4C4
KALVO_FUNC void caption_update_slot(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D724

// ---- captions.cpp: the caption start, layout, frame and drawing ------------------------
KALVO_FUNC void cue_caption_start(uint8_t* rdram, kalvo_context* ctx);  // 0x00239838
KALVO_FUNC void caption_step(uint8_t* rdram, kalvo_context* ctx);  // 0x0023A134
KALVO_FUNC void caption_draw_one(uint8_t* rdram, kalvo_context* ctx);  // 0x0023A2E0
KALVO_FUNC void caption_draw_text(uint8_t* rdram, kalvo_context* ctx);  // 0x0023A510
KALVO_FUNC void caption_draw_glyph(uint8_t* rdram, kalvo_context* ctx);  // 0x0023A830
KALVO_FUNC void caption_enabled(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D220
KALVO_FUNC void cue_sound_has_caption(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D274
KALVO_FUNC void cue_sound_length(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D2B8
KALVO_FUNC void caption_draw_all(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D448
KALVO_FUNC void caption_reset_all(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D868
KALVO_FUNC void caption_find_free(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D8C8
KALVO_FUNC void caption_release(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D90C
KALVO_FUNC void caption_next_y(uint8_t* rdram, kalvo_context* ctx);  // 0x0023D914

// ---- class_queries.cpp: the class-record queries ---------------------------------------------
KALVO_FUNC void actor_is_solid(uint8_t* rdram, kalvo_context* ctx);  // 0x00227ED8
KALVO_FUNC void actor_height(uint8_t* rdram, kalvo_context* ctx);  // 0x00227FEC
KALVO_FUNC void actor_height_alt(uint8_t* rdram, kalvo_context* ctx);  // 0x00229500
KALVO_FUNC void actor_radius(uint8_t* rdram, kalvo_context* ctx);  // 0x00228120
KALVO_FUNC void class_flags_0020(uint8_t* rdram, kalvo_context* ctx);  // 0x00228D20
KALVO_FUNC void class_flags_0001(uint8_t* rdram, kalvo_context* ctx);  // 0x00228D7C
KALVO_FUNC void class_flags_0002(uint8_t* rdram, kalvo_context* ctx);  // 0x00228DBC
KALVO_FUNC void class_flags_0080(uint8_t* rdram, kalvo_context* ctx);  // 0x00228DFC
KALVO_FUNC void class_flags_0100(uint8_t* rdram, kalvo_context* ctx);  // 0x00228E68
KALVO_FUNC void class_flags_0200(uint8_t* rdram, kalvo_context* ctx);  // 0x00228ED4
KALVO_FUNC void class_flags_0010(uint8_t* rdram, kalvo_context* ctx);  // 0x00228F34
KALVO_FUNC void class_bflags_0001(uint8_t* rdram, kalvo_context* ctx);  // 0x00228F90
KALVO_FUNC void class_active_bflags_0002(uint8_t* rdram, kalvo_context* ctx);  // 0x00228FF0
KALVO_FUNC void class_active_bflags_0004(uint8_t* rdram, kalvo_context* ctx);  // 0x00229074
KALVO_FUNC void class_bflags_0008(uint8_t* rdram, kalvo_context* ctx);  // 0x002290CC
KALVO_FUNC void class_active_bflags_0800(uint8_t* rdram, kalvo_context* ctx);  // 0x0022910C
KALVO_FUNC void class_bflags_1000(uint8_t* rdram, kalvo_context* ctx);  // 0x00229164
KALVO_FUNC void class_active_bflags_0010(uint8_t* rdram, kalvo_context* ctx);  // 0x002291A4
KALVO_FUNC void class_bflags_0020(uint8_t* rdram, kalvo_context* ctx);  // 0x002291FC
KALVO_FUNC void class_bflags_0200(uint8_t* rdram, kalvo_context* ctx);  // 0x0022923C
KALVO_FUNC void class_bflags_0400(uint8_t* rdram, kalvo_context* ctx);  // 0x0022927C
KALVO_FUNC void class_query_always(uint8_t* rdram, kalvo_context* ctx);  // 0x002292BC
KALVO_FUNC void actor_has_shadow(uint8_t* rdram, kalvo_context* ctx);  // 0x002292C4
KALVO_FUNC void actor_is_active(uint8_t* rdram, kalvo_context* ctx);  // 0x00229334
KALVO_FUNC void actor_has_shadow_alt(uint8_t* rdram, kalvo_context* ctx);  // 0x00229398
KALVO_FUNC void class_hdr_flags_0004(uint8_t* rdram, kalvo_context* ctx);  // 0x00229410
KALVO_FUNC void actor_shadow_size(uint8_t* rdram, kalvo_context* ctx);  // 0x00229434
KALVO_FUNC void actor_base_offset(uint8_t* rdram, kalvo_context* ctx);  // 0x0022957C
KALVO_FUNC void actor_depth(uint8_t* rdram, kalvo_context* ctx);  // 0x002295C0
KALVO_FUNC void class_extra_param2(uint8_t* rdram, kalvo_context* ctx);  // 0x0022963C
KALVO_FUNC void class_extra_param(uint8_t* rdram, kalvo_context* ctx);  // 0x00229680

// ---- materials.cpp: material entries and packed random floats --------------------------------
KALVO_FUNC void level_material_entry_init(uint8_t* rdram, kalvo_context* ctx);  // 0x00227098
KALVO_FUNC void rand_packed_float_range(uint8_t* rdram, kalvo_context* ctx);  // 0x0022712C

// ---- ground.cpp: ground, platform and floor-surface queries ----------------------------------
KALVO_FUNC void actor_ground_height(uint8_t* rdram, kalvo_context* ctx);  // 0x0022865C
KALVO_FUNC void actor_riding_platform(uint8_t* rdram, kalvo_context* ctx);  // 0x00228814
KALVO_FUNC void actor_platform(uint8_t* rdram, kalvo_context* ctx);  // 0x00229738
KALVO_FUNC void actor_on_ground(uint8_t* rdram, kalvo_context* ctx);  // 0x00229754
KALVO_FUNC void actor_platform_top_at(uint8_t* rdram, kalvo_context* ctx);  // 0x002297F0
KALVO_FUNC void actor_floor_height(uint8_t* rdram, kalvo_context* ctx);  // 0x00229894
KALVO_FUNC void actor_platform_shift(uint8_t* rdram, kalvo_context* ctx);  // 0x00229900
KALVO_FUNC void actor_platform_turn(uint8_t* rdram, kalvo_context* ctx);  // 0x00229964
KALVO_FUNC void actor_near_floor(uint8_t* rdram, kalvo_context* ctx);  // 0x002299A0
KALVO_FUNC void actor_surface_record(uint8_t* rdram, kalvo_context* ctx);  // 0x00229B94
KALVO_FUNC void actor_surface_param(uint8_t* rdram, kalvo_context* ctx);  // 0x00229BC4
KALVO_FUNC void actor_surface_param_view(uint8_t* rdram, kalvo_context* ctx);  // 0x00229C1C
KALVO_FUNC void tri_max_vertex_above(uint8_t* rdram, kalvo_context* ctx);  // 0x00229CB8
KALVO_FUNC void tri_min_vertex_below(uint8_t* rdram, kalvo_context* ctx);  // 0x00229D00
KALVO_FUNC void actor_flag_0001(uint8_t* rdram, kalvo_context* ctx);  // 0x00229D48
KALVO_FUNC void actor_type_code(uint8_t* rdram, kalvo_context* ctx);  // 0x00229D6C

// ---- probes.cpp: probes and trial moves with collision ---------------------------------------
KALVO_FUNC void actor_move_with_query(uint8_t* rdram, kalvo_context* ctx);  // 0x00229A30
KALVO_FUNC void actor_probe_walk_to(uint8_t* rdram, kalvo_context* ctx);  // 0x002296C4
KALVO_FUNC void fx_spawn_at_probe_hit(uint8_t* rdram, kalvo_context* ctx);  // 0x00229DB0
KALVO_FUNC void actor_move_by_class_profile(uint8_t* rdram, kalvo_context* ctx);  // 0x0022A420

// ---- surface_current.cpp: the floor surface's current ----------------------------------------
KALVO_FUNC void actor_apply_motion(uint8_t* rdram, kalvo_context* ctx);  // 0x00229FC8

// ---- contact_shapes.cpp: contact shapes of class-2 actors ------------------------------------
KALVO_FUNC void coll_actor_box(uint8_t* rdram, kalvo_context* ctx);  // 0x0022AE58
KALVO_FUNC void coll_actor_contact(uint8_t* rdram, kalvo_context* ctx);  // 0x0022B1CC
KALVO_FUNC void coll_test_platform_square(uint8_t* rdram, kalvo_context* ctx);  // 0x0022B348
KALVO_FUNC void coll_test_platform_box(uint8_t* rdram, kalvo_context* ctx);  // 0x0022B4E0
KALVO_FUNC void coll_test_platform_cylinder(uint8_t* rdram, kalvo_context* ctx);  // 0x0022B794
KALVO_FUNC void coll_platform_top_at(uint8_t* rdram, kalvo_context* ctx);  // 0x0022BAAC
KALVO_FUNC void coll_test_actor_shape(uint8_t* rdram, kalvo_context* ctx);  // 0x0022BB0C
KALVO_FUNC void coll_land_on_quad(uint8_t* rdram, kalvo_context* ctx);  // 0x0022BBFC
KALVO_FUNC void coll_contact_nop(uint8_t* rdram, kalvo_context* ctx);  // 0x0022BCE0

// ---- orientation.cpp: floor tilt and aim -----------------------------------------------------
KALVO_FUNC void actor_tilt_to_floor(uint8_t* rdram, kalvo_context* ctx);  // 0x00228958
KALVO_FUNC void actor_tilt_to_floor_call(uint8_t* rdram, kalvo_context* ctx);  // 0x0022AB28
KALVO_FUNC void proj_aim_at_nearest_char(uint8_t* rdram, kalvo_context* ctx);  // 0x00228238

// The actor AI's questions.
KALVO_FUNC void actor_move_by_class_profile(uint8_t* rdram, kalvo_context* ctx);  // 0x0022A420
KALVO_FUNC void class_flags_0010(uint8_t* rdram, kalvo_context* ctx);  // 0x00228F34
KALVO_FUNC void class_extra_param(uint8_t* rdram, kalvo_context* ctx);  // 0x00229680

// The actor events' neighbour: a weapon's pending shot.
KALVO_FUNC void player_release_pending_shot(uint8_t* rdram, kalvo_context* ctx);  // 0x002259C8

}  // namespace game
