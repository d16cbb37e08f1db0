// Routines that kernel code already calls but whose own translation has not
// landed: each says once that it ran and returns without doing anything (those
// with a result return 0; `game_screen_record` the default camera view, as the
// routine does).
// Listed in this folder's README; each goes when its routine is translated.
#include "kernel/kernel.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_game_screen_record_noted{false};
std::atomic<bool> g_actor_setup_model_anim_noted{false};
std::atomic<bool> g_actor_height_noted{false};
std::atomic<bool> g_actor_base_offset_noted{false};
std::atomic<bool> g_actor_set_state_noted{false};
std::atomic<bool> g_actor_word_154_noted{false};
std::atomic<bool> g_trig_execute_noted{false};
std::atomic<bool> g_trig_fire_noted{false};
std::atomic<bool> g_trig_fire_positioned_noted{false};
std::atomic<bool> g_char_pool_detach_all_noted{false};
std::atomic<bool> g_char_pool_register_actors_noted{false};
std::atomic<bool> g_char_pool_update_attached_noted{false};
std::atomic<bool> g_char_pool_update_noted{false};
std::atomic<bool> g_obj_update_all_noted{false};
std::atomic<bool> g_obj_draw_all_noted{false};
std::atomic<bool> g_level_pick_point_noted{false};
std::atomic<bool> g_level_load_noted{false};
std::atomic<bool> g_actor_is_solid_noted{false};
std::atomic<bool> g_actor_is_active_noted{false};
std::atomic<bool> g_actor_pool_update_noted{false};
std::atomic<bool> g_actor_run_ai_noted{false};
std::atomic<bool> g_actor_update_noted{false};
std::atomic<bool> g_actor_update_prop_spin_scale_noted{false};
std::atomic<bool> g_actor_draw_prop_noted{false};
std::atomic<bool> g_scenery_broadcast_points_noted{false};
std::atomic<bool> g_scenery_model_preload_noted{false};
std::atomic<bool> g_scenery_draw_noted{false};
std::atomic<bool> g_player_set_state_noted{false};
std::atomic<bool> g_cue_voice_event_141_142_noted{false};
std::atomic<bool> g_sprite_begin_noted{false};
std::atomic<bool> g_sprite_draw_noted{false};
std::atomic<bool> g_sprite_draw_scaled_noted{false};
std::atomic<bool> g_snd_attached_refresh_noted{false};
}  // namespace

// game_screen_record 0x00209710  a0=game state -> v0=the camera manager's default view
void game_screen_record(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_game_screen_record_noted, "game_screen_record", 0x00209710);
    kalvo::set_result_u32(ctx, 0x800CBF88);
}

// actor_setup_model_anim 0x00216F18  a0=actor a1=offset table word a2=base word
void actor_setup_model_anim(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_actor_setup_model_anim_noted, "actor_setup_model_anim", 0x00216F18);
}

// trig_execute 0x0021B4F8  a0=trigger
void trig_execute(uint8_t*, kalvo_context*) { note_scaffold_once(g_trig_execute_noted, "trig_execute", 0x0021B4F8); }

// trig_fire 0x0021B768  a0=trigger
void trig_fire(uint8_t*, kalvo_context*) { note_scaffold_once(g_trig_fire_noted, "trig_fire", 0x0021B768); }

// trig_fire_positioned 0x0021B7E8  a0=trigger
void trig_fire_positioned(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_trig_fire_positioned_noted, "trig_fire_positioned", 0x0021B7E8);
}

// actor_height 0x00227FEC  a0=actor -> f0=0
void actor_height(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_height_noted, "actor_height", 0x00227FEC);
    kalvo::set_result_f32(ctx, 0.0f);
}

// actor_base_offset 0x0022957C  a0=actor -> f0=0
void actor_base_offset(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_base_offset_noted, "actor_base_offset", 0x0022957C);
    kalvo::set_result_f32(ctx, 0.0f);
}

// actor_set_state 0x0023E684  a0=actor a1=behaviour record a2=state
void actor_set_state(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_actor_set_state_noted, "actor_set_state", 0x0023E684);
}

// actor_word_154 0x0024BE1C  a0=actor a1=behaviour record -> v0=0
void actor_word_154(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_word_154_noted, "actor_word_154", 0x0024BE1C);
    kalvo::set_result_u32(ctx, 0);
}

// char_pool_detach_all 0x002368F4  a0=character pool
void char_pool_detach_all(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_char_pool_detach_all_noted, "char_pool_detach_all", 0x002368F4);
}

// char_pool_register_actors 0x00236968  a0=character pool a1=world
void char_pool_register_actors(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_char_pool_register_actors_noted, "char_pool_register_actors", 0x00236968);
}

// char_pool_update_attached 0x00235C20  a0=character pool
void char_pool_update_attached(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_char_pool_update_attached_noted, "char_pool_update_attached", 0x00235C20);
}

// char_pool_update 0x00235680  a0=character pool
void char_pool_update(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_char_pool_update_noted, "char_pool_update", 0x00235680);
}

// obj_update_all 0x00255C1C  a0=object manager
void obj_update_all(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_obj_update_all_noted, "obj_update_all", 0x00255C1C);
}

// obj_draw_all 0x0025620C  a0=object manager a1=camera view
void obj_draw_all(uint8_t*, kalvo_context*) { note_scaffold_once(g_obj_draw_all_noted, "obj_draw_all", 0x0025620C); }

// level_pick_point 0x004142B0  a0=world a1=id a2=point buffer -> v0=0
void level_pick_point(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_level_pick_point_noted, "level_pick_point", 0x004142B0);
    kalvo::set_result_u32(ctx, 0);
}

// level_load 0x00412C40  a0=world a1=level a2=start-point result
void level_load(uint8_t*, kalvo_context*) { note_scaffold_once(g_level_load_noted, "level_load", 0x00412C40); }

// actor_is_solid 0x00227ED8  a0=actor, scenery or prop -> v0=0
void actor_is_solid(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_is_solid_noted, "actor_is_solid", 0x00227ED8);
    kalvo::set_result_u32(ctx, 0);
}

// actor_is_active 0x00229334  a0=actor -> v0=0
void actor_is_active(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_is_active_noted, "actor_is_active", 0x00229334);
    kalvo::set_result_u32(ctx, 0);
}

// actor_pool_update 0x0025A078  a0=pooled actors a1=world
void actor_pool_update(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_actor_pool_update_noted, "actor_pool_update", 0x0025A078);
}

// actor_run_ai 0x0021A5E8  a0=actor
void actor_run_ai(uint8_t*, kalvo_context*) { note_scaffold_once(g_actor_run_ai_noted, "actor_run_ai", 0x0021A5E8); }

// actor_update 0x002170F4  a0=actor
void actor_update(uint8_t*, kalvo_context*) { note_scaffold_once(g_actor_update_noted, "actor_update", 0x002170F4); }

// actor_update_prop_spin_scale 0x0022AB50  a0=prop
void actor_update_prop_spin_scale(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_actor_update_prop_spin_scale_noted, "actor_update_prop_spin_scale", 0x0022AB50);
}

// actor_draw_prop 0x0022A760  a0=prop or actor
void actor_draw_prop(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_actor_draw_prop_noted, "actor_draw_prop", 0x0022A760);
}

// scenery_broadcast_points 0x00227A04  a0=scenery a1=full pass
void scenery_broadcast_points(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_scenery_broadcast_points_noted, "scenery_broadcast_points", 0x00227A04);
}

// scenery_model_preload 0x00227BA0  a0=scenery a1=camera view
void scenery_model_preload(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_scenery_model_preload_noted, "scenery_model_preload", 0x00227BA0);
}

// scenery_draw 0x00227738  a0=scenery a1=camera view (unread)
void scenery_draw(uint8_t*, kalvo_context*) { note_scaffold_once(g_scenery_draw_noted, "scenery_draw", 0x00227738); }

// player_set_state 0x0023731C  a0=character a1=character a2=state
void player_set_state(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_player_set_state_noted, "player_set_state", 0x0023731C);
}

// cue_voice_event_141_142 0x0023C45C  f12=value
void cue_voice_event_141_142(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_cue_voice_event_141_142_noted, "cue_voice_event_141_142", 0x0023C45C);
}

// sprite_begin 0x00268D1C  a0=alpha
void sprite_begin(uint8_t*, kalvo_context*) { note_scaffold_once(g_sprite_begin_noted, "sprite_begin", 0x00268D1C); }

// sprite_draw 0x00267680  a0=image a1=flag a2=x a3=y sp+16, sp+20=scales sp+24=0
void sprite_draw(uint8_t*, kalvo_context*) { note_scaffold_once(g_sprite_draw_noted, "sprite_draw", 0x00267680); }

// sprite_draw_scaled 0x00264F8C  a0=image a1=0 a2=x a3=y sp+16=horizontal scale sp+20=1
void sprite_draw_scaled(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_sprite_draw_scaled_noted, "sprite_draw_scaled", 0x00264F8C);
}

// snd_attached_refresh 0x00274440  a0=attached-sound list
void snd_attached_refresh(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_snd_attached_refresh_noted, "snd_attached_refresh", 0x00274440);
}

}  // namespace game
