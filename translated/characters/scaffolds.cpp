// Character routines that other code already calls but whose own translation
// has not landed: each says once that it ran and returns without doing anything.
// Listed in this folder's README; each goes when its routine is translated.
#include <bit>

#include "characters/characters.h"
#include "characters/hud.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_char_pool_draw_views_noted{false};
std::atomic<bool> g_char_pool_draw_bodies_noted{false};
std::atomic<bool> g_char_pool_draw_weapons_noted{false};
// Routines of later character issues the pool, the state change and the services call.
std::atomic<bool> g_weapon_actor_set_state_noted{false};
std::atomic<bool> g_weapon_actor_init_noted{false};
}  // namespace

// char_pool_draw_views 0x00235DE0  a0=character pool header a1=camera_view
void char_pool_draw_views(uint8_t*, kalvo_context*) { note_scaffold_once(g_char_pool_draw_views_noted, "char_pool_draw_views", 0x00235DE0); }

// char_pool_draw_bodies 0x002369E4  a0=character pool header a1=camera_view
void char_pool_draw_bodies(uint8_t*, kalvo_context*) { note_scaffold_once(g_char_pool_draw_bodies_noted, "char_pool_draw_bodies", 0x002369E4); }

// char_pool_draw_weapons 0x00236A60  a0=character pool header a1=camera_view
void char_pool_draw_weapons(uint8_t*, kalvo_context*) { note_scaffold_once(g_char_pool_draw_weapons_noted, "char_pool_draw_weapons", 0x00236A60); }

// weapon_actor_set_state 0x00225990  a0=actor a1=its behaviour record a2=state
void weapon_actor_set_state(uint8_t*, kalvo_context*) { note_scaffold_once(g_weapon_actor_set_state_noted, "weapon_actor_set_state", 0x00225990); }

// weapon_actor_init 0x00225A14  a0=actor a1=its behaviour record
void weapon_actor_init(uint8_t*, kalvo_context*) { note_scaffold_once(g_weapon_actor_init_noted, "weapon_actor_init", 0x00225A14); }


// ---- services the level loads call, before the character issues land ----------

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
}  // namespace

// player_release_pending_shot 0x002259C8  a0=weapon actor a1=its behaviour a2=shot word
void player_release_pending_shot(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_player_release_pending_shot_noted, "player_release_pending_shot", 0x002259C8);
}

// The items' neighbours: the voice reactions to a pickup and to a taken weapon
// or slot.

}  // namespace game
