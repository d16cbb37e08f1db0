// Rendering routines that the frame's display list already calls but whose own
// translation has not landed: each says once that it ran and returns without
// doing anything. Listed in this folder's README; each goes when its routine is
// translated.
#include "rendering/rendering.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_fx_draw_all_noted{false};
std::atomic<bool> g_fx_emit_from_node_noted{false};
std::atomic<bool> g_fx_update_for_owner_noted{false};
std::atomic<bool> g_fx_spawn_attached_noted{false};
}  // namespace

// fx_draw_all 0x00261F7C  a0=effect system a1=camera_view
void fx_draw_all(uint8_t*, kalvo_context*) { note_scaffold_once(g_fx_draw_all_noted, "fx_draw_all", 0x00261F7C); }

// fx_emit_from_node 0x0026213C  a0=effect system a1=actor a2=float node matrices
void fx_emit_from_node(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_fx_emit_from_node_noted, "fx_emit_from_node", 0x0026213C);
}

// fx_update_for_owner 0x002619D8  a0=effect system a1=owner record
void fx_update_for_owner(uint8_t*, kalvo_context*) { note_scaffold_once(g_fx_update_for_owner_noted, "fx_update_for_owner", 0x002619D8); }

// fx_spawn_attached 0x00261C7C  a0=effect system a1=object a2=effect template
void fx_spawn_attached(uint8_t*, kalvo_context*) { note_scaffold_once(g_fx_spawn_attached_noted, "fx_spawn_attached", 0x00261C7C); }

}  // namespace game
