// Character routines that other code already calls but whose own translation
// has not landed: each says once that it ran and returns without doing anything.
// Listed in this folder's README; each goes when its routine is translated.
#include <bit>

#include "characters/characters.h"
#include "characters/hud.h"
#include "scaffold.h"

namespace game {

namespace {
// Routines of later character issues the pool, the state change and the services call.
std::atomic<bool> g_weapon_actor_set_state_noted{false};
std::atomic<bool> g_weapon_actor_init_noted{false};
}  // namespace

// weapon_actor_set_state 0x00225990  a0=actor a1=its behaviour record a2=state
void weapon_actor_set_state(uint8_t*, kalvo_context*) { note_scaffold_once(g_weapon_actor_set_state_noted, "weapon_actor_set_state", 0x00225990); }

// weapon_actor_init 0x00225A14  a0=actor a1=its behaviour record
void weapon_actor_init(uint8_t*, kalvo_context*) { note_scaffold_once(g_weapon_actor_init_noted, "weapon_actor_init", 0x00225A14); }


// ---- services the level loads call, before the character issues land ----------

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
