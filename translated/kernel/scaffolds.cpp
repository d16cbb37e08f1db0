// Kernel routines that other code already calls but whose own translation has
// not landed: each says once that it ran and returns without doing anything.
// Listed in this folder's README; each goes when its routine is translated.
#include "kernel/kernel.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_boot_game_noted{false};
std::atomic<bool> g_gfx_draw_filled_rect_noted{false};
std::atomic<bool> g_res_mark_frame_use_noted{false};
}  // namespace

// boot_game 0x00209C34  (no arguments; on the console it never returns)
void boot_game(uint8_t*, kalvo_context*) { note_scaffold_once(g_boot_game_noted, "boot_game", 0x00209C34); }

// gfx_draw_filled_rect 0x002095C4  a0=game_state a1=colour bytes r, g, b, a a2=x0 a3=y0 sp+0x10=x1 sp+0x14=y1
void gfx_draw_filled_rect(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_gfx_draw_filled_rect_noted, "gfx_draw_filled_rect", 0x002095C4);
}

// res_mark_frame_use 0x00221B74  a1=resource-cache entry used by the frame being built
void res_mark_frame_use(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_res_mark_frame_use_noted, "res_mark_frame_use", 0x00221B74);
}

}  // namespace game
