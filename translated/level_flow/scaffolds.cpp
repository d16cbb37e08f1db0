// Level-flow routines that other code already calls but whose own translation has
// not landed: each says once that it ran and returns at once, with the harmless
// result its README names. Listed in this folder's README; each goes when its
// routine is translated.
#include "level_flow/level_flow.h"
#include "kernel/calls.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_beh_pursue_step_noted{false};
}  // namespace

// beh_pursue_step 0x0028B288  a0=actor a1=behaviour: the pursuer keeps its state
void beh_pursue_step(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_beh_pursue_step_noted, "beh_pursue_step", 0x0028B288);
}

}  // namespace game
