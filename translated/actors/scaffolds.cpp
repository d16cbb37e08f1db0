// Actor routines that the animation code already calls but whose own
// translation has not landed: each says once that it ran and returns at once,
// with the harmless result this folder's README names.
#include "actors/actors.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_item_is_player_actor_noted{false};
std::atomic<bool> g_player_effects_update_noted{false};
std::atomic<bool> g_player_touch_level_item_noted{false};
}  // namespace

// item_is_player_actor 0x00276220  a0 unused a1=record -> v0=0
void item_is_player_actor(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_item_is_player_actor_noted, "item_is_player_actor", 0x00276220);
    kalvo::set_result_u32(ctx, 0);
}

// player_effects_update 0x00275D94  a0=character
void player_effects_update(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_player_effects_update_noted, "player_effects_update", 0x00275D94);
}

// player_touch_level_item 0x00276248  a0=character a1=level item record
void player_touch_level_item(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_player_touch_level_item_noted, "player_touch_level_item", 0x00276248);
}

}  // namespace game
