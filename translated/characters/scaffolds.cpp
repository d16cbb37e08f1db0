// Character routines that other code already calls but whose own translation
// has not landed: each says once that it ran and returns without doing anything.
// Listed in this folder's README; each goes when its routine is translated.
#include "characters/characters.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_level_material_entry_init_noted{false};
std::atomic<bool> g_actor_surface_param_view_noted{false};
std::atomic<bool> g_hud_draw_round_timer_noted{false};
std::atomic<bool> g_caption_draw_all_noted{false};
std::atomic<bool> g_char_pool_header_init_noted{false};
std::atomic<bool> g_char_pool_reset_pads_noted{false};
std::atomic<bool> g_player_reset_inventory_noted{false};
std::atomic<bool> g_caption_update_all_noted{false};
std::atomic<bool> g_actor_floor_height_noted{false};
std::atomic<bool> g_class_bflags_0001_noted{false};
std::atomic<bool> g_char_pool_draw_views_noted{false};
std::atomic<bool> g_char_pool_draw_bodies_noted{false};
std::atomic<bool> g_char_pool_draw_weapons_noted{false};
std::atomic<bool> g_char_pool_draw_hud_noted{false};
}  // namespace

// level_material_entry_init 0x00227098  a0=material_record out a1=level material entry
void level_material_entry_init(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_level_material_entry_init_noted, "level_material_entry_init", 0x00227098);
}

// actor_floor_height 0x00229894  a0=actor or object a1=offset vector or 0 -> f0=its y,
// so a mover is never raised onto a floor while this is a scaffold
void actor_floor_height(uint8_t* rdram, kalvo_context* ctx) {
    note_scaffold_once(g_actor_floor_height_noted, "actor_floor_height", 0x00229894);
    ctx->f0.fl = kalvo::read_f32(rdram, static_cast<uint32_t>(ctx->r4) + 8);
}

// class_bflags_0001 0x00228F90  a0=actor -> v0=0: no class grants the permission yet
void class_bflags_0001(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_class_bflags_0001_noted, "class_bflags_0001", 0x00228F90);
    ctx->r2 = 0;
}

// actor_surface_param_view 0x00229C1C  a0=character -> f0=depth of its camera's eye below the surface
void actor_surface_param_view(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_surface_param_view_noted, "actor_surface_param_view", 0x00229C1C);
    ctx->f0.fl = 0.0f;
}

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

}  // namespace game
