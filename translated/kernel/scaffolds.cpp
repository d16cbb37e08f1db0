// Routines that kernel code already calls but whose own translation has not
// landed: each says once that it ran and returns without doing anything (those
// with a result return 0).
// Listed in this folder's README; each goes when its routine is translated.
#include <cstdio>

#include "kernel/kernel.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_boot_game_noted{false};
std::atomic<bool> g_gfx_draw_filled_rect_noted{false};
std::atomic<bool> g_res_mark_frame_use_noted{false};
std::atomic<bool> g_heap_alloc_tagged_noted{false};
std::atomic<bool> g_heap_free_noted{false};
std::atomic<bool> g_res_loader_notify_noted{false};
std::atomic<bool> g_world_block88_entry_noted{false};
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

// heap_alloc_tagged 0x002213F4  a0=0 a1=size a2=flags a3=tag -> v0=0: no entry, so
// no ROM-backed region is created.
void heap_alloc_tagged(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_heap_alloc_tagged_noted, "heap_alloc_tagged", 0x002213F4);
    kalvo::set_result_u32(ctx, 0);
}

// heap_free 0x002217F0  a0=0 a1=entry
void heap_free(uint8_t*, kalvo_context*) { note_scaffold_once(g_heap_free_noted, "heap_free", 0x002217F0); }

// res_loader_notify (no address)  a0=0 a1=message: the loader is not told which
// display-list buffer the RSP has finished with.
void res_loader_notify(uint8_t*, kalvo_context*) {
    if (!g_res_loader_notify_noted.exchange(true))
        std::fprintf(stderr, "[game] res_loader_notify is not translated yet; returning\n");
}

// world_block88_entry (no address)  a0=world record a1=index -> v0=0: rumble
// envelopes without a shape stay off.
void world_block88_entry(uint8_t*, kalvo_context* ctx) {
    if (!g_world_block88_entry_noted.exchange(true))
        std::fprintf(stderr, "[game] world_block88_entry is not translated yet; returning\n");
    kalvo::set_result_u32(ctx, 0);
}

}  // namespace game
