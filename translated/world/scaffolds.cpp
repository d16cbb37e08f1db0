// World routines that other code already calls but whose own translation has
// not landed: each says once that it ran and returns at once, with the harmless
// result its README names. Listed in this folder's README; each goes when its
// routine is translated.
#include "world/world.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_coll_hook_scenery_noted{false};
std::atomic<bool> g_coll_hook_actors_noted{false};
std::atomic<bool> g_coll_hook_actor_models_noted{false};
}  // namespace

// The collision hooks the game's hook list names: while they are scaffolds a
// move meets nothing and reaches its target.
// coll_hook_scenery 0x00279E88  a0=move_request
void coll_hook_scenery(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_coll_hook_scenery_noted, "coll_hook_scenery", 0x00279E88);
}

// coll_hook_actors 0x0027AD68  a0=move_request
void coll_hook_actors(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_coll_hook_actors_noted, "coll_hook_actors", 0x0027AD68);
}

// coll_hook_actor_models 0x0027BC94  a0=move_request
void coll_hook_actor_models(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_coll_hook_actor_models_noted, "coll_hook_actor_models", 0x0027BC94);
}

}  // namespace game
