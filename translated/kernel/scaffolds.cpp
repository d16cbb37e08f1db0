// Routines that kernel code already calls but whose own translation has not
// landed: each says once that it ran and returns without doing anything (those
// with a result return 0).
// Listed in this folder's README; each goes when its routine is translated.
#include "kernel/kernel.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_actor_update_prop_spin_scale_noted{false};
std::atomic<bool> g_actor_draw_prop_noted{false};
std::atomic<bool> g_scenery_broadcast_points_noted{false};
std::atomic<bool> g_scenery_model_preload_noted{false};
std::atomic<bool> g_scenery_draw_noted{false};
}  // namespace

// actor_update_prop_spin_scale 0x0022AB50  a0=prop
void actor_update_prop_spin_scale(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_actor_update_prop_spin_scale_noted, "actor_update_prop_spin_scale", 0x0022AB50);
}

// actor_draw_prop 0x0022A760  a0=prop or actor
void actor_draw_prop(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_actor_draw_prop_noted, "actor_draw_prop", 0x0022A760);
}

// scenery_broadcast_points 0x00227A04  a0=scenery a1=full pass
void scenery_broadcast_points(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_scenery_broadcast_points_noted, "scenery_broadcast_points", 0x00227A04);
}

// scenery_model_preload 0x00227BA0  a0=scenery a1=camera view
void scenery_model_preload(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_scenery_model_preload_noted, "scenery_model_preload", 0x00227BA0);
}

// scenery_draw 0x00227738  a0=scenery a1=camera view (unread)
void scenery_draw(uint8_t*, kalvo_context*) { note_scaffold_once(g_scenery_draw_noted, "scenery_draw", 0x00227738); }

}  // namespace game
