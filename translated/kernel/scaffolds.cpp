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
}  // namespace

// actor_update_prop_spin_scale 0x0022AB50  a0=prop
void actor_update_prop_spin_scale(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_actor_update_prop_spin_scale_noted, "actor_update_prop_spin_scale", 0x0022AB50);
}

// actor_draw_prop 0x0022A760  a0=prop or actor
void actor_draw_prop(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_actor_draw_prop_noted, "actor_draw_prop", 0x0022A760);
}

}  // namespace game
