// Level-flow routines that other code already calls but whose own translation has
// not landed: each says once that it ran and returns at once, with the harmless
// result its README names. Listed in this folder's README; each goes when its
// routine is translated.
#include "level_flow/level_flow.h"
#include "kernel/calls.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_beh_clinger_attach_noted{false};
std::atomic<bool> g_beh_pursue_step_noted{false};
}  // namespace

// beh_clinger_attach 0x0028A320  a0=source a1=captured actor a2=node a3=object -> v0=0
void beh_clinger_attach(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_beh_clinger_attach_noted, "beh_clinger_attach", 0x0028A320);
    kalvo::set_result_u32(ctx, 0);
}

// beh_pursue_step 0x0028B288  a0=actor a1=behaviour: the pursuer keeps its state
void beh_pursue_step(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_beh_pursue_step_noted, "beh_pursue_step", 0x0028B288);
}

// beh_companion_absorb_damage 0x0028A010  a0=character a1=actor hit a2=damage -> v0=damage left:
// no companion stands guard, so all of it
void beh_companion_absorb_damage(uint8_t*, kalvo_context* ctx) {
    static std::atomic<bool> noted{false};
    note_scaffold_once(noted, "beh_companion_absorb_damage", 0x0028A010);
    kalvo::set_result_u32(ctx, kernel::arg(ctx, 2));
}

// beh_companion_dismiss 0x00289F40  a0=character: no companion was spawned, so none to send away
void beh_companion_dismiss(uint8_t*, kalvo_context*) {
    static std::atomic<bool> noted{false};
    note_scaffold_once(noted, "beh_companion_dismiss", 0x00289F40);
}

}  // namespace game
