// Actor routines that the animation code already calls but whose own
// translation has not landed: each says once that it ran and returns at once,
// with the harmless result this folder's README names.
#include "actors/actors.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_actor_broadcast_event_noted{false};
std::atomic<bool> g_actor_allow_trigger_noted{false};
std::atomic<bool> g_actor_disable_class_1_12_noted{false};
std::atomic<bool> g_item_is_player_actor_noted{false};
}  // namespace

// actor_broadcast_event 0x00262DC8  a0=sender a1=second record a2=event a3=-1
// sp+0x10..0x18=position sp+0x1C, 0x20=argument words
void actor_broadcast_event(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_actor_broadcast_event_noted, "actor_broadcast_event", 0x00262DC8);
}

// actor_allow_trigger 0x0024D028  a0=actor a1=behaviour record -> v0=1
void actor_allow_trigger(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_allow_trigger_noted, "actor_allow_trigger", 0x0024D028);
    kalvo::set_result_u32(ctx, 1);
}

// actor_disable_class_1_12 0x00259EB0  (no arguments)
void actor_disable_class_1_12(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_actor_disable_class_1_12_noted, "actor_disable_class_1_12", 0x00259EB0);
}

// item_is_player_actor 0x00276220  a0 unused a1=record -> v0=0
void item_is_player_actor(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_item_is_player_actor_noted, "item_is_player_actor", 0x00276220);
    kalvo::set_result_u32(ctx, 0);
}


// ---- services the world and level loads call ----------------------------------
// actor_pool_alloc_array 0x0025A2D8  a0=pooled-actor pool
void actor_pool_alloc_array(uint8_t*, kalvo_context*) {
    static std::atomic<bool> noted{false};
    note_scaffold_once(noted, "actor_pool_alloc_array", 0x0025A2D8);
}

// actor_pool_init_records 0x0025A328  a0=pooled-actor pool
void actor_pool_init_records(uint8_t*, kalvo_context*) {
    static std::atomic<bool> noted{false};
    note_scaffold_once(noted, "actor_pool_init_records", 0x0025A328);
}

}  // namespace game
