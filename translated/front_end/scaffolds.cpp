// Front-end routines that other code already calls but whose own translation
// has not landed: each says once that it ran and returns without doing anything.
// Listed in this folder's README; each goes when its routine is translated.
#include "front_end/front_end.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_level_show_results_noted{false};

}  // namespace

// level_show_results 0x004078AC  a0=character
void level_show_results(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_level_show_results_noted, "level_show_results", 0x004078AC);
}

}  // namespace game
