// Function table of the game's kernel area, one row per function, by console address
// (only the routines whose console address is known; the others are called by name).
#include "functions.h"
#include "kernel/kernel.h"

namespace game {

namespace {
const FunctionRow g_rows[] = {
    GAME_ROW(0x002095C4, gfx_draw_filled_rect, 0),
    GAME_ROW(0x00209C34, boot_game, 0),
    GAME_ROW(0x0021E590, list_init, 0),
    GAME_ROW(0x0021E5A8, list_prepend, 0),
    GAME_ROW(0x0021E604, list_append, 0),
    GAME_ROW(0x0021E660, list_insert_before, 0),
    GAME_ROW(0x0021E7C8, list_remove, 0),
    GAME_ROW(0x0021EC40, dma_create, 0),
    GAME_ROW(0x0021ED2C, dma_read_sync, 0),
    GAME_ROW(0x0021EF2C, dma_thread, 0),
    GAME_ROW(0x0021F1A4, worker_wait_idle, 0),
    GAME_ROW(0x0021F1FC, worker_thread, 0),
    GAME_ROW(0x00221B74, res_mark_frame_use, 0),
    GAME_ROW(0x0028FBA0, vm_init, 0),
};
}  // namespace

std::span<const FunctionRow> kernel_functions() { return g_rows; }

}  // namespace game
