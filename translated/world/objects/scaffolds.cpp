// Object routines the object code already calls whose own translation has not
// landed: each says once that it ran and returns at once, with the harmless
// result the README names. Each goes when its routine is translated.
#include "scaffold.h"
#include "world/objects/objects.h"

namespace game {

namespace {
std::atomic<bool> g_obj_mine_proximity_noted{false};
}  // namespace

// obj_mine_proximity 0x002556B0  a0=object manager a1=mine
void obj_mine_proximity(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_obj_mine_proximity_noted, "obj_mine_proximity", 0x002556B0);
}

}  // namespace game
