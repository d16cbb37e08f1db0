// The game's actors: animation choice among an animation's variants, the
// per-frame playback of an actor's current and previous animation with the
// cross-fade between them, root motion and the animation events. Every routine
// takes its arguments in the context's registers and the console stack, as the
// game calls it; floats after a pointer travel as raw bits in a1-a3.
#pragma once

#include <cstdint>

#include "actors/actor_record.h"
#include "actors/drawing.h"
#include "actors/fighters.h"
#include "actors/level_kinds.h"
#include "actors/lighting.h"
#include "actors/pooled_actors.h"
#include "kalvo/runtime.h"

namespace game {

// ---- animation.cpp: animation choice, playback, cross-fades and events ---------------
KALVO_FUNC void actor_choose_anim_variant(uint8_t* rdram, kalvo_context* ctx);  // 0x00216D3C
KALVO_FUNC void actor_animate(uint8_t* rdram, kalvo_context* ctx);              // 0x0021760C
KALVO_FUNC void actor_fire_anim_events(uint8_t* rdram, kalvo_context* ctx);     // 0x00217974
KALVO_FUNC void actor_anim_start(uint8_t* rdram, kalvo_context* ctx);           // 0x00219EF8
KALVO_FUNC void actor_anim_restart(uint8_t* rdram, kalvo_context* ctx);         // 0x00219F04
KALVO_FUNC void actor_play_random_anim(uint8_t* rdram, kalvo_context* ctx);     // 0x00219F24
KALVO_FUNC void actor_anim_try_start(uint8_t* rdram, kalvo_context* ctx);       // 0x00219F78
KALVO_FUNC void actor_pick_weighted_anim(uint8_t* rdram, kalvo_context* ctx);   // 0x00219FBC
KALVO_FUNC void actor_broadcast_anim_marks(uint8_t* rdram, kalvo_context* ctx);  // 0x0021ABC4

// ---- timers.cpp: the scale timer and the character-type timer -------------------------
KALVO_FUNC void actor_timer0_ramp(uint8_t* rdram, kalvo_context* ctx);         // 0x00219A04
KALVO_FUNC void actor_reset_timer_flags(uint8_t* rdram, kalvo_context* ctx);   // 0x0021A774
KALVO_FUNC void actor_arm_random_timer0(uint8_t* rdram, kalvo_context* ctx);   // 0x0021A874
KALVO_FUNC void actor_arm_random_timer1(uint8_t* rdram, kalvo_context* ctx);   // 0x0021A8D0
KALVO_FUNC void actor_push_target(uint8_t* rdram, kalvo_context* ctx);         // 0x0021A9CC
KALVO_FUNC void actor_boost_while_timer0(uint8_t* rdram, kalvo_context* ctx);  // 0x0021AACC
KALVO_FUNC void actor_timer0_end(uint8_t* rdram, kalvo_context* ctx);          // 0x0021B244
KALVO_FUNC void actor_timer0_step(uint8_t* rdram, kalvo_context* ctx);         // 0x0021B278
KALVO_FUNC void actor_timer1_end(uint8_t* rdram, kalvo_context* ctx);          // 0x0021B3A0
KALVO_FUNC void actor_timer1_step(uint8_t* rdram, kalvo_context* ctx);         // 0x0021B3FC

// ---- aim.cpp: aim orientation and aim assist --------------------------------------------
KALVO_FUNC void actor_aim_dir(uint8_t* rdram, kalvo_context* ctx);     // 0x00217BB0
KALVO_FUNC void actor_aim_assist(uint8_t* rdram, kalvo_context* ctx);  // 0x00217DA4

// ---- utilities.cpp: the AI step, offset and root-motion moves, queries, tracks --------
KALVO_FUNC void actor_move_by_offset(uint8_t* rdram, kalvo_context* ctx);     // 0x0021A40C
KALVO_FUNC void actor_point_ahead(uint8_t* rdram, kalvo_context* ctx);        // 0x0021A4D8
KALVO_FUNC void actor_faces_downhill(uint8_t* rdram, kalvo_context* ctx);     // 0x0021A54C
KALVO_FUNC void actor_hook_float_const(uint8_t* rdram, kalvo_context* ctx);   // 0x0021A5D8
KALVO_FUNC void actor_run_ai(uint8_t* rdram, kalvo_context* ctx);             // 0x0021A5E8
KALVO_FUNC void actor_set_attach_bit1(uint8_t* rdram, kalvo_context* ctx);    // 0x0021A610
KALVO_FUNC void actor_scale_magnitude(uint8_t* rdram, kalvo_context* ctx);    // 0x0021A638
KALVO_FUNC void actor_model_header_value(uint8_t* rdram, kalvo_context* ctx); // 0x0021A680
KALVO_FUNC void actor_root_offset(uint8_t* rdram, kalvo_context* ctx);        // 0x0021AAF8
KALVO_FUNC void actor_anim_id_of_entry(uint8_t* rdram, kalvo_context* ctx);   // 0x0021AC94
KALVO_FUNC void actor_hook_zero(uint8_t* rdram, kalvo_context* ctx);          // 0x0021AD3C
KALVO_FUNC void actor_apply_root_motion(uint8_t* rdram, kalvo_context* ctx);  // 0x0021AD44
KALVO_FUNC void vec3_lerp(uint8_t* rdram, kalvo_context* ctx);                // 0x0021AFD8
KALVO_FUNC void track_position(uint8_t* rdram, kalvo_context* ctx);           // 0x0021B028
KALVO_FUNC void track_rotation(uint8_t* rdram, kalvo_context* ctx);           // 0x0021B10C

// ---- pools.cpp: pooled free and used lists, the repeller pool -------------------------
KALVO_FUNC void repel_push_point(uint8_t* rdram, kalvo_context* ctx);        // 0x002164D8
KALVO_FUNC void actor_init_small_pool8(uint8_t* rdram, kalvo_context* ctx);  // 0x00216678
KALVO_FUNC void repel_take_for_entry(uint8_t* rdram, kalvo_context* ctx);    // 0x002166F8
KALVO_FUNC void repel_pool_take(uint8_t* rdram, kalvo_context* ctx);         // 0x00216734
KALVO_FUNC void obj_list_unlink(uint8_t* rdram, kalvo_context* ctx);         // 0x00216788

// ---- creation.cpp: creation from spawn records, kind packages, release ---------------
KALVO_FUNC void actor_init_spawned(uint8_t* rdram, kalvo_context* ctx);       // 0x00216918
KALVO_FUNC void actor_setup_model_anim(uint8_t* rdram, kalvo_context* ctx);   // 0x00216F18
KALVO_FUNC void actor_release_resources(uint8_t* rdram, kalvo_context* ctx);  // 0x00219C3C
KALVO_FUNC void actor_spawn_from_record(uint8_t* rdram, kalvo_context* ctx);  // 0x00219C88

// ---- update.cpp: the per-frame update, movement and transform -------------------------
KALVO_FUNC void actor_update(uint8_t* rdram, kalvo_context* ctx);              // 0x002170F4
KALVO_FUNC void actor_move_collide(uint8_t* rdram, kalvo_context* ctx);        // 0x00217474
KALVO_FUNC void actor_run_transform_hook(uint8_t* rdram, kalvo_context* ctx);  // 0x00219DD0
KALVO_FUNC void actor_transform_default(uint8_t* rdram, kalvo_context* ctx);   // 0x00219E18

// ---- triggers.cpp: trigger walks, firing and execution --------------------------------
KALVO_FUNC void trig_execute(uint8_t* rdram, kalvo_context* ctx);          // 0x0021B4F8
KALVO_FUNC void trig_fire_for_actor(uint8_t* rdram, kalvo_context* ctx);   // 0x0021B680
KALVO_FUNC void trig_fire_by_id(uint8_t* rdram, kalvo_context* ctx);       // 0x0021B6F4
KALVO_FUNC void trig_fire(uint8_t* rdram, kalvo_context* ctx);             // 0x0021B768
KALVO_FUNC void trig_fire_positioned(uint8_t* rdram, kalvo_context* ctx);  // 0x0021B7E8
KALVO_FUNC void trig_run_list(uint8_t* rdram, kalvo_context* ctx);         // 0x0021BC50
KALVO_FUNC void trig_may_fire(uint8_t* rdram, kalvo_context* ctx);         // 0x0021BE30

// ---- trigger_actions.cpp: the common trigger actions, at their fixed addresses --------
KALVO_FUNC void trig_act_clear_actor_flag(uint8_t* rdram, kalvo_context* ctx);  // 0x0021B854
KALVO_FUNC void trig_act_sequence(uint8_t* rdram, kalvo_context* ctx);          // 0x0021B86C
KALVO_FUNC void trig_act_sequence_remote(uint8_t* rdram, kalvo_context* ctx);   // 0x0021B900
KALVO_FUNC void trig_act_music(uint8_t* rdram, kalvo_context* ctx);             // 0x0021B94C
KALVO_FUNC void trig_act_sound(uint8_t* rdram, kalvo_context* ctx);             // 0x0021B998
KALVO_FUNC void trig_act_music_remote(uint8_t* rdram, kalvo_context* ctx);      // 0x0021BA28
KALVO_FUNC void trig_act_sound_remote(uint8_t* rdram, kalvo_context* ctx);      // 0x0021BA74
KALVO_FUNC void trig_act_listeners(uint8_t* rdram, kalvo_context* ctx);         // 0x0021BAC0
KALVO_FUNC void trig_act_listeners_remote(uint8_t* rdram, kalvo_context* ctx);  // 0x0021BB0C
KALVO_FUNC void trig_act_voice(uint8_t* rdram, kalvo_context* ctx);             // 0x0021BB58
KALVO_FUNC void trig_act_voice_remote(uint8_t* rdram, kalvo_context* ctx);      // 0x0021BBCC
KALVO_FUNC void trig_act_end_fade(uint8_t* rdram, kalvo_context* ctx);          // 0x0021BC18
KALVO_FUNC void trig_act_nop_1(uint8_t* rdram, kalvo_context* ctx);             // 0x0021BC2C
KALVO_FUNC void trig_act_end_results(uint8_t* rdram, kalvo_context* ctx);       // 0x0021BC34
KALVO_FUNC void trig_act_nop_2(uint8_t* rdram, kalvo_context* ctx);             // 0x0021BC48

// ---- behaviour.cpp: behaviour set-up and the platform ride ----------------------------
KALVO_FUNC void ai_behaviour_init(uint8_t* rdram, kalvo_context* ctx);   // 0x0023DB60
KALVO_FUNC void actor_physics_step(uint8_t* rdram, kalvo_context* ctx);  // 0x0023DE20
// The defaults a behaviour record b takes from class record c (0 none), shared by
// the set-up and beh_defaults_from_class; returns the health set.
uint16_t behaviour_class_defaults(uint8_t* rdram, uint32_t b, uint32_t c);

// ---- state_machine.cpp: the state machine over the kinds' state tables -----------------
// actor_set_state(actor, behaviour, code) -> v0=1 when in that state on return.
// actor_state_step(actor, behaviour): once a frame from the AI step, after the think hook.
KALVO_FUNC void actor_state_step(uint8_t* rdram, kalvo_context* ctx);  // 0x0023E344
KALVO_FUNC void actor_set_state(uint8_t* rdram, kalvo_context* ctx);   // 0x0023E684

// ---- sensing.cpp: the ground an actor senses, and relations to another's snapshot ------
KALVO_FUNC void actor_sense_surroundings(uint8_t* rdram, kalvo_context* ctx);  // 0x0023E054
KALVO_FUNC void actor_relation_compute(uint8_t* rdram, kalvo_context* ctx);    // 0x0024176C

// ---- ai_step.cpp: the frame of an actor's thinking ------------------------------------
// actor_ai_step(actor, behaviour): run by actor_run_ai; it may zero or scale the
// frame time, which the world pass restores after the actor's update.
KALVO_FUNC void actor_ai_step(uint8_t* rdram, kalvo_context* ctx);  // 0x002415E0

// ---- messages.cpp: messages, class defaults, drops, tiers, attached sounds, emits -------
KALVO_FUNC void actor_msg_init(uint8_t* rdram, kalvo_context* ctx);             // 0x00241518
KALVO_FUNC void beh_defaults_from_class(uint8_t* rdram, kalvo_context* ctx);    // 0x00241538
KALVO_FUNC void actor_spawn_drops_once(uint8_t* rdram, kalvo_context* ctx);     // 0x00241E88
KALVO_FUNC void actor_deliver_message(uint8_t* rdram, kalvo_context* ctx);      // 0x00241F34
KALVO_FUNC void actor_tier_of(uint8_t* rdram, kalvo_context* ctx);              // 0x00241FFC
KALVO_FUNC void actor_attach_sound(uint8_t* rdram, kalvo_context* ctx);         // 0x00242088
KALVO_FUNC void actor_stop_attached_sound(uint8_t* rdram, kalvo_context* ctx);  // 0x00242140
KALVO_FUNC void actor_emit_effect_forward(uint8_t* rdram, kalvo_context* ctx);  // 0x002421C4

// ---- table_choice.cpp: animation choice from a candidate table -------------------------
// (actor, behaviour (not read), table, mask) -> v0=the animation id
KALVO_FUNC void actor_pick_anim_from_table(uint8_t* rdram, kalvo_context* ctx);  // 0x00241868

// ---- anim_variants.cpp: the state rows' animation callbacks, each (actor, behaviour)
// -> v0=an animation id, named by address, and the three-way choosers ------------------
KALVO_FUNC void func_00242688(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002426D0(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00242708(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00242750(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00242798(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002427C4(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002427F0(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0024281C(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00242848(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00242874(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002428A0(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002428CC(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002428F8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00242924(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00242998(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002429E0(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00242A28(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00242A70(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00242AB8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00242B00(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00242B48(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00242B90(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void actor_choose_among_three_gated(uint8_t* rdram, kalvo_context* ctx);  // 0x00242BD8
KALVO_FUNC void actor_choose_among_three(uint8_t* rdram, kalvo_context* ctx);  // 0x00242CC8
KALVO_FUNC void actor_choose_among_three_b(uint8_t* rdram, kalvo_context* ctx);  // 0x00242D6C
KALVO_FUNC void func_00242E10(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00242E58(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00242EA0(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00242EE8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00242F30(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00242F78(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00242FC0(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00243008(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00243050(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00243098(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002430E0(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00243128(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00243170(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002431B8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00243200(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00243248(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00243290(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002432D8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00243320(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00243368(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002433B0(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002433F8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00243440(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00243488(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002434D0(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00243518(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00243560(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002435A8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002435F0(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00243638(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00243680(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002436C8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00243710(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00243758(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002437A0(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002437E8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00243830(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00243878(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002438C0(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00243908(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00243950(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00243998(uint8_t* rdram, kalvo_context* ctx);

// ---- weighted_lists.cpp: weighted random lists -----------------------------------------
KALVO_FUNC void wrand_pick_table(uint8_t* rdram, kalvo_context* ctx);  // 0x00262BD0
KALVO_FUNC void wrand_clear(uint8_t* rdram, kalvo_context* ctx);       // 0x00262C94
KALVO_FUNC void wrand_add(uint8_t* rdram, kalvo_context* ctx);         // 0x00262C9C
KALVO_FUNC void wrand_pick(uint8_t* rdram, kalvo_context* ctx);        // 0x00262CE0

// ---- goals.cpp: goals, steering, turning and the distances around them ----------------
KALVO_FUNC void actor_route_goal(uint8_t* rdram, kalvo_context* ctx);          // 0x002401E0
KALVO_FUNC void actor_target_goal(uint8_t* rdram, kalvo_context* ctx);         // 0x002408B8
KALVO_FUNC void actor_steer_around(uint8_t* rdram, kalvo_context* ctx);        // 0x00240C88
KALVO_FUNC void actor_threat_side(uint8_t* rdram, kalvo_context* ctx);         // 0x00240FA0
KALVO_FUNC void actor_turn_toward(uint8_t* rdram, kalvo_context* ctx);         // 0x0024197C
KALVO_FUNC void actor_goal_kind(uint8_t* rdram, kalvo_context* ctx);           // 0x00241A2C
KALVO_FUNC void actor_drive_movement(uint8_t* rdram, kalvo_context* ctx);      // 0x00241C14
KALVO_FUNC void actor_yaw_delta_to_point(uint8_t* rdram, kalvo_context* ctx);  // 0x00241D2C
KALVO_FUNC void actor_add_yaw(uint8_t* rdram, kalvo_context* ctx);             // 0x00241E5C
KALVO_FUNC void actor_dist2_to_target(uint8_t* rdram, kalvo_context* ctx);     // 0x00241F5C
KALVO_FUNC void actor_dist2_xz(uint8_t* rdram, kalvo_context* ctx);            // 0x00241FC8
KALVO_FUNC void actor_cover_point(uint8_t* rdram, kalvo_context* ctx);         // 0x00242378

// ---- targets.cpp: target and route-goal choice and routes ---------------------------------
KALVO_FUNC void actor_route_to_goal(uint8_t* rdram, kalvo_context* ctx);  // 0x0023EB54
KALVO_FUNC void actor_choose_target(uint8_t* rdram, kalvo_context* ctx);  // 0x0023EE60

// ---- sight.cpp: the line of sight and the aiming cone ------------------------------------
KALVO_FUNC void actor_in_aim_cone(uint8_t* rdram, kalvo_context* ctx);        // 0x0023E834
KALVO_FUNC void actor_has_line_of_sight(uint8_t* rdram, kalvo_context* ctx);  // 0x00241AE0

// ---- look.cpp: the look-at step, the player in range, goals and probe effects ---------
KALVO_FUNC void actor_find_player_in_range(uint8_t* rdram, kalvo_context* ctx);  // 0x0024244C
KALVO_FUNC void goal_fill_at_position(uint8_t* rdram, kalvo_context* ctx);       // 0x00242540
KALVO_FUNC void actor_spawn_probe_effects(uint8_t* rdram, kalvo_context* ctx);   // 0x002425F0
KALVO_FUNC void actor_update_look_angles(uint8_t* rdram, kalvo_context* ctx);    // 0x002439E0

// ---- ai_services.cpp: action choice and the armed kinds' shared services ---------------
KALVO_FUNC void actor_pick_weighted_action(uint8_t* rdram, kalvo_context* ctx);     // 0x0024501C
KALVO_FUNC void actor_random_side_step(uint8_t* rdram, kalvo_context* ctx);         // 0x002453A4
KALVO_FUNC void actor_move_mode_byte(uint8_t* rdram, kalvo_context* ctx);           // 0x00246774
KALVO_FUNC void actor_set_move_mode(uint8_t* rdram, kalvo_context* ctx);            // 0x00246780
KALVO_FUNC void func_00246788(uint8_t* rdram, kalvo_context* ctx);                  // 0x00246788
KALVO_FUNC void beh_current_slot_byte(uint8_t* rdram, kalvo_context* ctx);          // 0x00246798
KALVO_FUNC void beh_set_slot_byte(uint8_t* rdram, kalvo_context* ctx);              // 0x002467AC
KALVO_FUNC void beh_get_slot_byte(uint8_t* rdram, kalvo_context* ctx);              // 0x002467B8
KALVO_FUNC void beh_carried_object(uint8_t* rdram, kalvo_context* ctx);             // 0x002467C8
KALVO_FUNC void actor_raise_alert_to_tier(uint8_t* rdram, kalvo_context* ctx);      // 0x00246878
KALVO_FUNC void beh_state_table_is_other(uint8_t* rdram, kalvo_context* ctx);       // 0x00246CA8
KALVO_FUNC void actor_rate_for_type(uint8_t* rdram, kalvo_context* ctx);            // 0x00246CEC
KALVO_FUNC void actor_turn_rate_for_type(uint8_t* rdram, kalvo_context* ctx);       // 0x00246D14
KALVO_FUNC void actor_level_end_check_class12(uint8_t* rdram, kalvo_context* ctx);  // 0x00246D5C
KALVO_FUNC void actor_release_from_spawner(uint8_t* rdram, kalvo_context* ctx);     // 0x00246E38
KALVO_FUNC void beh_skill_lerp(uint8_t* rdram, kalvo_context* ctx);                 // 0x00246F70
KALVO_FUNC void beh_set_all_slots_1(uint8_t* rdram, kalvo_context* ctx);            // 0x00247178
KALVO_FUNC void beh_set_all_slots_2(uint8_t* rdram, kalvo_context* ctx);            // 0x0024718C
KALVO_FUNC void beh_return_40(uint8_t* rdram, kalvo_context* ctx);                  // 0x00248310
KALVO_FUNC void beh_skill_add(uint8_t* rdram, kalvo_context* ctx);                  // 0x00248320
KALVO_FUNC void beh_skill_sub(uint8_t* rdram, kalvo_context* ctx);                  // 0x0024833C
KALVO_FUNC void beh_mode_slot_enabled(uint8_t* rdram, kalvo_context* ctx);          // 0x00248354

// ---- events.cpp: the event table's routing and direct delivery ---------------------------
KALVO_FUNC void actor_broadcast_event(uint8_t* rdram, kalvo_context* ctx);  // 0x00262DC8
KALVO_FUNC void actor_send_event(uint8_t* rdram, kalvo_context* ctx);       // 0x002638C4
KALVO_FUNC void func_00263928(uint8_t* rdram, kalvo_context* ctx);          // actor_send_event's twin

// ---- hits.cpp: a hit's damage, shake, turn and push ------------------------------------------
KALVO_FUNC void actor_apply_hit(uint8_t* rdram, kalvo_context* ctx);  // 0x002631B4

// ---- event_handlers.cpp: the event table's handlers ------------------------------------------
KALVO_FUNC void actor_probe_mark_floor(uint8_t* rdram, kalvo_context* ctx);  // 0x0026398C
KALVO_FUNC void func_002639FC(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00263AAC(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00263AE0(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00263B40(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00263B98(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00263BF0(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00263BF8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00263C2C(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00263C5C(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00263CE0(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00263CE8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00263D2C(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00263DC0(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00263E50(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00263EDC(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00263F34(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00263F8C(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00263FE4(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0026403C(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00264094(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002640EC(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002641A8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002641B0(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00264238(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002642B8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00264354(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00264374(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002643DC(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00264454(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002644B8(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00264528(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00264688(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00264698(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002646BC(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_002646E0(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_0026470C(uint8_t* rdram, kalvo_context* ctx);
KALVO_FUNC void func_00264754(uint8_t* rdram, kalvo_context* ctx);

// ---- fading.cpp: draw hooks of actors fading out -----------------------------------------
KALVO_FUNC void actor_draw_fade_a(uint8_t* rdram, kalvo_context* ctx);  // 0x00248614
KALVO_FUNC void actor_draw_fade_b(uint8_t* rdram, kalvo_context* ctx);  // 0x00248674

namespace actor {
// Game data: the blend curve's constants and the resource labels.
inline constexpr uint32_t blend_c1 = 0x800A7BA0;
inline constexpr uint32_t blend_c2 = 0x800A7BA4;
inline constexpr uint32_t anim_table_label = 0x800A7B40;
inline constexpr uint32_t bank_table_label = 0x800A7B8C;
}  // namespace actor

}  // namespace game
