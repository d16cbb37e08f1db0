// Character routines that other code already calls but whose own translation
// has not landed: each says once that it ran and returns without doing anything.
// Listed in this folder's README; each goes when its routine is translated.
#include <bit>

#include "characters/characters.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_hud_draw_round_timer_noted{false};
std::atomic<bool> g_cue_voice_by_actor_type_noted{false};
std::atomic<bool> g_caption_draw_all_noted{false};
std::atomic<bool> g_caption_update_all_noted{false};
std::atomic<bool> g_char_pool_draw_views_noted{false};
std::atomic<bool> g_char_pool_draw_bodies_noted{false};
std::atomic<bool> g_char_pool_draw_weapons_noted{false};
std::atomic<bool> g_char_pool_draw_hud_noted{false};
std::atomic<bool> g_actor_next_id_noted{false};
std::atomic<bool> g_cue_voice_scripted_noted{false};
std::atomic<bool> g_cue_voice_group_noted{false};
std::atomic<bool> g_cue_voice_slot_acquire_noted{false};
std::atomic<bool> g_cue_voice_slot_release_noted{false};
std::atomic<bool> g_cue_voice_trigger_144_noted{false};
std::atomic<bool> g_cue_caption_start_noted{false};
std::atomic<bool> g_cue_sound_has_caption_noted{false};

std::atomic<bool> g_model_vertex_glow_noted{false};
std::atomic<bool> g_scenery_model_load_noted{false};
// Routines of later character issues the pool, the state change and the services call.
std::atomic<bool> g_weapon_actor_set_state_noted{false};
std::atomic<bool> g_weapon_actor_init_noted{false};
std::atomic<bool> g_player_reset_state_noted{false};
std::atomic<bool> g_player_place_at_free_point_noted{false};
std::atomic<bool> g_player_place_at_start_noted{false};
std::atomic<bool> g_player_respawn_noted{false};
std::atomic<bool> g_cue_voice_hit_by_actor_noted{false};
std::atomic<bool> g_cue_voice_hit_by_object_noted{false};
std::atomic<bool> g_hud_post_kill_message_noted{false};
std::atomic<bool> g_view_cover_reset_noted{false};
std::atomic<bool> g_view_cover_start_noted{false};
std::atomic<bool> g_cue_voice_enemy_special_noted{false};
std::atomic<bool> g_cue_voice_event_140_noted{false};
}  // namespace

// hud_draw_round_timer 0x002393CC  a0=character pool header a1=the default camera_view
void hud_draw_round_timer(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_hud_draw_round_timer_noted, "hud_draw_round_timer", 0x002393CC);
}

// caption_draw_all 0x0023D448  a0=caption record
void caption_draw_all(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_caption_draw_all_noted, "caption_draw_all", 0x0023D448);
}

// caption_update_all 0x0023AC00  a0=caption records
void caption_update_all(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_caption_update_all_noted, "caption_update_all", 0x0023AC00);
}

// char_pool_draw_views 0x00235DE0  a0=character pool header a1=camera_view
void char_pool_draw_views(uint8_t*, kalvo_context*) { note_scaffold_once(g_char_pool_draw_views_noted, "char_pool_draw_views", 0x00235DE0); }

// char_pool_draw_bodies 0x002369E4  a0=character pool header a1=camera_view
void char_pool_draw_bodies(uint8_t*, kalvo_context*) { note_scaffold_once(g_char_pool_draw_bodies_noted, "char_pool_draw_bodies", 0x002369E4); }

// char_pool_draw_weapons 0x00236A60  a0=character pool header a1=camera_view
void char_pool_draw_weapons(uint8_t*, kalvo_context*) { note_scaffold_once(g_char_pool_draw_weapons_noted, "char_pool_draw_weapons", 0x00236A60); }

// char_pool_draw_hud 0x00236ABC  a0=character pool header a1=camera_view
void char_pool_draw_hud(uint8_t*, kalvo_context*) { note_scaffold_once(g_char_pool_draw_hud_noted, "char_pool_draw_hud", 0x00236ABC); }

// actor_next_id 0x00227CF8  (no arguments) -> v0=0: every actor gets instance id 0
void actor_next_id(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_next_id_noted, "actor_next_id", 0x00227CF8);
    kalvo::set_result_u32(ctx, 0);
}

// cue_voice_scripted 0x0023CAF0  a0=24000 or 24001
void cue_voice_scripted(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_cue_voice_scripted_noted, "cue_voice_scripted", 0x0023CAF0);
}

// cue_voice_group 0x0023CDE4  a0=speaker or 0 a1=voice set
void cue_voice_group(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_cue_voice_group_noted, "cue_voice_group", 0x0023CDE4);
}

// cue_voice_by_actor_type 0x0023B378  a0=character a1=the actor spoken about
void cue_voice_by_actor_type(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_cue_voice_by_actor_type_noted, "cue_voice_by_actor_type", 0x0023B378);
}

// cue_voice_slot_acquire 0x0023D174  a0=actor; no slot is taken (+0x334 stays 0)
void cue_voice_slot_acquire(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_cue_voice_slot_acquire_noted, "cue_voice_slot_acquire", 0x0023D174);
}

// cue_voice_slot_release 0x0023D1B0  a0=actor
void cue_voice_slot_release(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_cue_voice_slot_release_noted, "cue_voice_slot_release", 0x0023D1B0);
}

// cue_voice_trigger_144 0x0023D5DC  a0=value a1=play flag -> v0=0: no voice cue applies
void cue_voice_trigger_144(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_cue_voice_trigger_144_noted, "cue_voice_trigger_144", 0x0023D5DC);
    kalvo::set_result_u32(ctx, 0);
}

// cue_caption_start 0x00239838  a0=voice slot a1=definition index a2=0 a3=0; no caption is shown
void cue_caption_start(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_cue_caption_start_noted, "cue_caption_start", 0x00239838);
}

// cue_sound_has_caption 0x0023D274  a0=definition index -> v0=0: no sound counts as a captioned cue
void cue_sound_has_caption(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_cue_sound_has_caption_noted, "cue_sound_has_caption", 0x0023D274);
    kalvo::set_result_u32(ctx, 0);
}

// model_vertex_glow 0x00227D84  a0=vertices of a lit copy a1=their base colours
void model_vertex_glow(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_model_vertex_glow_noted, "model_vertex_glow", 0x00227D84);
}

// scenery_model_load 0x00227C2C  a0=scenery record -> v0=0: no model, so scenery has no collision yet
void scenery_model_load(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_scenery_model_load_noted, "scenery_model_load", 0x00227C2C);
    ctx->r2 = 0;
}

// weapon_actor_set_state 0x00225990  a0=actor a1=its behaviour record a2=state
void weapon_actor_set_state(uint8_t*, kalvo_context*) { note_scaffold_once(g_weapon_actor_set_state_noted, "weapon_actor_set_state", 0x00225990); }

// weapon_actor_init 0x00225A14  a0=actor a1=its behaviour record
void weapon_actor_init(uint8_t*, kalvo_context*) { note_scaffold_once(g_weapon_actor_init_noted, "weapon_actor_init", 0x00225A14); }

// player_reset_state 0x0022DA30  a0=character
void player_reset_state(uint8_t*, kalvo_context*) { note_scaffold_once(g_player_reset_state_noted, "player_reset_state", 0x0022DA30); }

// player_place_at_free_point 0x0022E274  a0=character a1=point group id
void player_place_at_free_point(uint8_t*, kalvo_context*) { note_scaffold_once(g_player_place_at_free_point_noted, "player_place_at_free_point", 0x0022E274); }

// player_place_at_start 0x0022E4DC  a0=character a1=start-point argument a2=mode
void player_place_at_start(uint8_t*, kalvo_context*) { note_scaffold_once(g_player_place_at_start_noted, "player_place_at_start", 0x0022E4DC); }

// player_respawn 0x0022E688  a0=character
void player_respawn(uint8_t*, kalvo_context*) { note_scaffold_once(g_player_respawn_noted, "player_respawn", 0x0022E688); }

// cue_voice_hit_by_actor 0x0023B190  a0=actor hit a1=the actor that hit it a2=1
void cue_voice_hit_by_actor(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_cue_voice_hit_by_actor_noted, "cue_voice_hit_by_actor", 0x0023B190);
}

// cue_voice_hit_by_object 0x0023ADA0  a0=actor hit a1=the world object that hit it a2=1
void cue_voice_hit_by_object(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_cue_voice_hit_by_object_noted, "cue_voice_hit_by_object", 0x0023ADA0);
}

// hud_post_kill_message 0x002364A0  a0=character pool header a1=killer's name a2=victim's name
void hud_post_kill_message(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_hud_post_kill_message_noted, "hud_post_kill_message", 0x002364A0);
}

// view_cover_reset 0x00239604  a0=view cover block
void view_cover_reset(uint8_t*, kalvo_context*) { note_scaffold_once(g_view_cover_reset_noted, "view_cover_reset", 0x00239604); }

// view_cover_start 0x0023964C  a0=view cover block a1=character
void view_cover_start(uint8_t*, kalvo_context*) { note_scaffold_once(g_view_cover_start_noted, "view_cover_start", 0x0023964C); }

// cue_voice_enemy_special 0x0023BEBC  a0=speaker a1=type
void cue_voice_enemy_special(uint8_t*, kalvo_context*) { note_scaffold_once(g_cue_voice_enemy_special_noted, "cue_voice_enemy_special", 0x0023BEBC); }

// cue_voice_event_140 0x0023C5C8  (no arguments)
void cue_voice_event_140(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_cue_voice_event_140_noted, "cue_voice_event_140", 0x0023C5C8);
}


// ---- services the level loads call, before the character issues land ----------

// cue_voice_slot_pool_init 0x0023D2FC  a0=voice-slot pool
void cue_voice_slot_pool_init(uint8_t*, kalvo_context*) {
    static std::atomic<bool> noted{false};
    note_scaffold_once(noted, "cue_voice_slot_pool_init", 0x0023D2FC);
}

// cue_voice_slot_pool_free 0x0023D348  a0=voice-slot pool
void cue_voice_slot_pool_free(uint8_t*, kalvo_context*) {
    static std::atomic<bool> noted{false};
    note_scaffold_once(noted, "cue_voice_slot_pool_free", 0x0023D348);
}

// caption_system_init 0x0023AA80  a0=voice-slot pool a1=slot count
void caption_system_init(uint8_t*, kalvo_context*) {
    static std::atomic<bool> noted{false};
    note_scaffold_once(noted, "caption_system_init", 0x0023AA80);
}

// caption_reset_all 0x0023D868  (no arguments)
void caption_reset_all(uint8_t*, kalvo_context*) {
    static std::atomic<bool> noted{false};
    note_scaffold_once(noted, "caption_reset_all", 0x0023D868);
}


// player_spawn_from_record 0x0022D870  a0=character a1=spawn record a2=first triangle a3=actor count
void player_spawn_from_record(uint8_t*, kalvo_context*) {
    static std::atomic<bool> noted{false};
    note_scaffold_once(noted, "player_spawn_from_record", 0x0022D870);
}

// scenery_init_euler 0x002271D8  a0=scenery a1=stored entry a2=model ROM offset a3=first triangle sp+0x10=scale
void scenery_init_euler(uint8_t*, kalvo_context*) {
    static std::atomic<bool> noted{false};
    note_scaffold_once(noted, "scenery_init_euler", 0x002271D8);
}

// scenery_init_quat 0x002274D0  a0=scenery a1=stored entry a2=model ROM offset a3=first triangle
void scenery_init_quat(uint8_t*, kalvo_context*) {
    static std::atomic<bool> noted{false};
    note_scaffold_once(noted, "scenery_init_quat", 0x002274D0);
}

// actor_prop_init_from_entry 0x0022A588  a0=prop a1=stored prop a2=model ROM offset a3=first triangle
void actor_prop_init_from_entry(uint8_t*, kalvo_context*) {
    static std::atomic<bool> noted{false};
    note_scaffold_once(noted, "actor_prop_init_from_entry", 0x0022A588);
}

// actor_prop_model_load 0x0022AD98  a0=prop -> v0=0
void actor_prop_model_load(uint8_t*, kalvo_context* ctx) {
    static std::atomic<bool> noted{false};
    note_scaffold_once(noted, "actor_prop_model_load", 0x0022AD98);
    kalvo::set_result_u32(ctx, 0);
}

// The actor events' neighbours: a weapon's pending shot and the first player's
// voice line.
namespace {
std::atomic<bool> g_player_release_pending_shot_noted{false};
std::atomic<bool> g_cue_voice_first_player_noted{false};
}  // namespace

// player_release_pending_shot 0x002259C8  a0=weapon actor a1=its behaviour a2=shot word
void player_release_pending_shot(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_player_release_pending_shot_noted, "player_release_pending_shot", 0x002259C8);
}

// cue_voice_first_player 0x0023CC88  a0=voice line a1=-1
void cue_voice_first_player(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_cue_voice_first_player_noted, "cue_voice_first_player", 0x0023CC88);
}

// Routines of later character issues the per-frame update, the state hooks and
// the score of a hit call.
namespace {
std::atomic<bool> g_cue_voice_event_noted{false};
std::atomic<bool> g_cue_voice_event_138_139_noted{false};
std::atomic<bool> g_cue_voice_enemy_hit_noted{false};
std::atomic<bool> g_view_cover_update_noted{false};
std::atomic<bool> g_player_check_aim_zoom_noted{false};
std::atomic<bool> g_player_update_view_noted{false};
}  // namespace

// cue_voice_event 0x0023CF9C  a0=actor a1=event a2=fallback a3=1
void cue_voice_event(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_cue_voice_event_noted, "cue_voice_event", 0x0023CF9C);
}

// cue_voice_event_138_139 0x0023C900  a0=character a1=0
void cue_voice_event_138_139(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_cue_voice_event_138_139_noted, "cue_voice_event_138_139", 0x0023C900);
}

// cue_voice_enemy_hit 0x0023B74C  a0=character a1=enemy actor a2=1
void cue_voice_enemy_hit(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_cue_voice_enemy_hit_noted, "cue_voice_enemy_hit", 0x0023B74C);
}

// view_cover_update 0x002393F8  a0=view cover block
void view_cover_update(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_view_cover_update_noted, "view_cover_update", 0x002393F8);
}

// player_check_aim_zoom 0x0022D448  a0=character
void player_check_aim_zoom(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_player_check_aim_zoom_noted, "player_check_aim_zoom", 0x0022D448);
}

// player_update_view 0x0022F00C  a0=character
void player_update_view(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_player_update_view_noted, "player_update_view", 0x0022F00C);
}

// The items' neighbours: the voice reactions to a pickup and to a taken weapon
// or slot.
// cue_voice_item 0x0023BCAC  a0=character a1=character a2=item event
void cue_voice_item(uint8_t*, kalvo_context*) {
    static std::atomic<bool> noted{false};
    note_scaffold_once(noted, "cue_voice_item", 0x0023BCAC);
}

// cue_voice_event_66_137 0x0023D4F8  a0=character type a1=0 for a weapon, 1 for a slot
void cue_voice_event_66_137(uint8_t*, kalvo_context*) {
    static std::atomic<bool> noted{false};
    note_scaffold_once(noted, "cue_voice_event_66_137", 0x0023D4F8);
}

}  // namespace game
