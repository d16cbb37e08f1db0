// Character routines that other code already calls but whose own translation
// has not landed: each says once that it ran and returns without doing anything.
// Listed in this folder's README; each goes when its routine is translated.
#include <bit>

#include "characters/characters.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_hud_draw_round_timer_noted{false};
std::atomic<bool> g_caption_draw_all_noted{false};
std::atomic<bool> g_char_pool_header_init_noted{false};
std::atomic<bool> g_char_pool_reset_pads_noted{false};
std::atomic<bool> g_player_reset_inventory_noted{false};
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

std::atomic<bool> g_model_vertex_glow_noted{false};
std::atomic<bool> g_player_enter_knockdown_noted{false};
std::atomic<bool> g_scenery_model_load_noted{false};
std::atomic<bool> g_actor_timer1_armed_noted{false};
std::atomic<bool> g_actor_speed_factor_noted{false};
std::atomic<bool> g_view_cover_touch_noted{false};
std::atomic<bool> g_player_level_word_set_noted{false};
std::atomic<bool> g_player_find_nearest_noted{false};
std::atomic<bool> g_player_find_nearest_alive_noted{false};
std::atomic<bool> g_player_weapon_ammo_noted{false};
}  // namespace

// hud_draw_round_timer 0x002393CC  a0=character pool header a1=the default camera_view
void hud_draw_round_timer(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_hud_draw_round_timer_noted, "hud_draw_round_timer", 0x002393CC);
}

// caption_draw_all 0x0023D448  a0=caption record
void caption_draw_all(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_caption_draw_all_noted, "caption_draw_all", 0x0023D448);
}

// char_pool_header_init 0x00236814  a0=character pool header
void char_pool_header_init(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_char_pool_header_init_noted, "char_pool_header_init", 0x00236814);
}

// char_pool_reset_pads 0x002368AC  a0=character pool header
void char_pool_reset_pads(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_char_pool_reset_pads_noted, "char_pool_reset_pads", 0x002368AC);
}

// player_reset_inventory 0x00236EAC  a0=character
void player_reset_inventory(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_player_reset_inventory_noted, "player_reset_inventory", 0x00236EAC);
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

// model_vertex_glow 0x00227D84  a0=vertices of a lit copy a1=their base colours
void model_vertex_glow(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_model_vertex_glow_noted, "model_vertex_glow", 0x00227D84);
}

// player_enter_knockdown 0x002316C0  a0=character
void player_enter_knockdown(uint8_t*, kalvo_context*) { note_scaffold_once(g_player_enter_knockdown_noted, "player_enter_knockdown", 0x002316C0); }

// scenery_model_load 0x00227C2C  a0=scenery record -> v0=0: no model, so scenery has no collision yet
void scenery_model_load(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_scenery_model_load_noted, "scenery_model_load", 0x00227C2C);
    ctx->r2 = 0;
}

// actor_timer1_armed 0x002376EC  a0=actor -> v0=0
void actor_timer1_armed(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_timer1_armed_noted, "actor_timer1_armed", 0x002376EC);
    kalvo::set_result_u32(ctx, 0);
}

// actor_speed_factor 0x00237514  a0=actor or character record -> f0=0
void actor_speed_factor(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_speed_factor_noted, "actor_speed_factor", 0x00237514);
    kalvo::set_result_f32(ctx, 0.0f);
}

// view_cover_touch 0x00237654  a0=character record a1=other record
void view_cover_touch(uint8_t*, kalvo_context*) { note_scaffold_once(g_view_cover_touch_noted, "view_cover_touch", 0x00237654); }

// player_level_word_set 0x00237AE4  a0=character record or 0 -> v0=0
void player_level_word_set(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_player_level_word_set_noted, "player_level_word_set", 0x00237AE4);
    ctx->r2 = 0;
}

// player_find_nearest 0x00236B1C  a0=character pool a1=point -> v0=0: no character
// is found, so aimed objects keep their forward direction
void player_find_nearest(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_player_find_nearest_noted, "player_find_nearest", 0x00236B1C);
    kalvo::set_result_u32(ctx, 0);
}

// The actor AI's questions: the nearest living player and a character's ammunition.

// player_find_nearest_alive 0x00236B9C  a0=character pool a1=position sp+0x10=excluded character
// -> v0=0: no player is found
void player_find_nearest_alive(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_player_find_nearest_alive_noted, "player_find_nearest_alive", 0x00236B9C);
    ctx->r2 = 0;
}

// player_weapon_ammo 0x00237464  a0=character a1=weapon -> v0=-1
void player_weapon_ammo(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_player_weapon_ammo_noted, "player_weapon_ammo", 0x00237464);
    kalvo::set_result_s32(ctx, -1);
}

}  // namespace game
