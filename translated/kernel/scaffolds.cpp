// Routines that kernel code already calls but whose own translation has not
// landed: each says once that it ran and returns without doing anything (those
// with a result return 0; `game_screen_record` the default camera view, as the
// routine does).
// Listed in this folder's README; each goes when its routine is translated.
#include <cstdio>

#include "kernel/kernel.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_world_block88_entry_noted{false};
std::atomic<bool> g_world_find_floor_tri_noted{false};
std::atomic<bool> g_world_surface_record_noted{false};
std::atomic<bool> g_game_screen_record_noted{false};
}  // namespace

// world_find_floor_tri 0x00200C94  a0=world record a1=point -> v0=floor triangle or 0
void world_find_floor_tri(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_world_find_floor_tri_noted, "world_find_floor_tri", 0x00200C94);
    ctx->r2 = 0;
}

// world_surface_record 0x00203B68  a0=world record a1=triangle -> v0=surface_record or 0
void world_surface_record(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_world_surface_record_noted, "world_surface_record", 0x00203B68);
    ctx->r2 = 0;
}

// game_screen_record 0x00209710  a0=game state -> v0=the camera manager's default view
void game_screen_record(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_game_screen_record_noted, "game_screen_record", 0x00209710);
    kalvo::set_result_u32(ctx, 0x800CBF88);
}

// world_block88_entry (no address)  a0=world record a1=index -> v0=0: rumble
// envelopes without a shape stay off.
void world_block88_entry(uint8_t*, kalvo_context* ctx) {
    if (!g_world_block88_entry_noted.exchange(true))
        std::fprintf(stderr, "[game] world_block88_entry is not translated yet; returning\n");
    kalvo::set_result_u32(ctx, 0);
}

}  // namespace game
