// Actor routines that the animation code already calls but whose own
// translation has not landed: each says once that it ran and returns at once,
// with the harmless result this folder's README names.
#include "actors/actors.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_wrand_clear_noted{false};
std::atomic<bool> g_wrand_add_noted{false};
std::atomic<bool> g_wrand_pick_noted{false};
std::atomic<bool> g_actor_broadcast_event_noted{false};
std::atomic<bool> g_actor_allow_trigger_noted{false};
std::atomic<bool> g_actor_disable_class_1_12_noted{false};
std::atomic<bool> g_actor_tier_of_noted{false};
std::atomic<bool> g_item_is_player_actor_noted{false};
std::atomic<bool> g_actor_msg_init_noted{false};
std::atomic<bool> g_actor_ai_step_noted{false};
std::atomic<bool> g_actor_deliver_message_noted{false};
}  // namespace

// wrand_clear 0x00262C94  a0=weighted list
void wrand_clear(uint8_t*, kalvo_context*) { note_scaffold_once(g_wrand_clear_noted, "wrand_clear", 0x00262C94); }

// wrand_add 0x00262C9C  a0=weighted list a1=value a2=weight -> v0=1 when added
void wrand_add(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_wrand_add_noted, "wrand_add", 0x00262C9C);
    kalvo::set_result_u32(ctx, 0);
}

// wrand_pick 0x00262CE0  a0=weighted list -> v0=the value picked, -1 none
void wrand_pick(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_wrand_pick_noted, "wrand_pick", 0x00262CE0);
    kalvo::set_result_s32(ctx, -1);
}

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

// actor_tier_of 0x00241FFC  a0=actor or scenery record -> v0=0
void actor_tier_of(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_actor_tier_of_noted, "actor_tier_of", 0x00241FFC);
    kalvo::set_result_u32(ctx, 0);
}

// item_is_player_actor 0x00276220  a0 unused a1=record -> v0=0
void item_is_player_actor(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_item_is_player_actor_noted, "item_is_player_actor", 0x00276220);
    kalvo::set_result_u32(ctx, 0);
}

// actor_msg_init 0x00241518  a0=message a1-a3, sp+0x10, sp+0x14=its five words
void actor_msg_init(uint8_t*, kalvo_context*) { note_scaffold_once(g_actor_msg_init_noted, "actor_msg_init", 0x00241518); }

// actor_ai_step 0x002415E0  a0=actor a1=behaviour record
void actor_ai_step(uint8_t*, kalvo_context*) { note_scaffold_once(g_actor_ai_step_noted, "actor_ai_step", 0x002415E0); }

// actor_deliver_message 0x00241F34  a0=actor a1=behaviour record a2=message
void actor_deliver_message(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_actor_deliver_message_noted, "actor_deliver_message", 0x00241F34);
}

}  // namespace game
