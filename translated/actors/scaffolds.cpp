// Actor routines that the animation code already calls but whose own
// translation has not landed: each says once that it ran and returns at once,
// with the harmless result this folder's README names.
#include "actors/actors.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_actor_allow_trigger_noted{false};
std::atomic<bool> g_item_is_player_actor_noted{false};
}  // namespace

// actor_allow_trigger 0x0024D028  a0=actor a1=behaviour record -> v0=1
void actor_allow_trigger(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_allow_trigger_noted, "actor_allow_trigger", 0x0024D028);
    kalvo::set_result_u32(ctx, 1);
}

// item_is_player_actor 0x00276220  a0 unused a1=record -> v0=0
void item_is_player_actor(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_item_is_player_actor_noted, "item_is_player_actor", 0x00276220);
    kalvo::set_result_u32(ctx, 0);
}


}  // namespace game
