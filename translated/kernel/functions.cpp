// Function table of the game's kernel area, one row per function, by console address
// (only the routines whose console address is known; the others are called by name).
#include "functions.h"
#include "kernel/kernel.h"

namespace game {

namespace {
// Rows stand in ascending address order with no address repeated, so a new row belongs at its
// sorted place: 0x0021E5A8 for list_prepend sits between 0x0021E590 and 0x0021E604. Five of these
// addresses also exist as constants in kernel.h and must stay equal to them: dma_thread_entry
// (0x0021EF2C), worker_thread_entry (0x0021F1FC), sched::thread_entry (0x00258D38),
// vm::manager_entry (0x00290B10) and vm::loader_entry (0x00290BFC). The array has no written size,
// so the compiler counts the rows.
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
    GAME_ROW(0x002213F4, heap_alloc_tagged, 0),
    GAME_ROW(0x002217F0, heap_free, 0),
    GAME_ROW(0x00221B74, res_mark_frame_use, 0),
    GAME_ROW(0x0022C1C4, cont_record_init, 0),
    GAME_ROW(0x0022C1F8, cont_read, 0),
    GAME_ROW(0x0022C554, cont_init, 0),
    GAME_ROW(0x0022C6A4, cont_service, 0),
    GAME_ROW(0x0022C818, cont_track_paks, 0),
    GAME_ROW(0x0022CD28, cont_rumble_reset_all, 0),
    GAME_ROW(0x0022CE34, cont_start_pressed, 0),
    GAME_ROW(0x0022CE54, cont_confirm_pressed, 0),
    GAME_ROW(0x0022CE64, cont_back_pressed, 0),
    GAME_ROW(0x0022CE74, cont_left_pressed, 0),
    GAME_ROW(0x0022CE8C, cont_right_pressed, 0),
    GAME_ROW(0x0022CEA4, cont_up_pressed, 0),
    GAME_ROW(0x0022CEBC, cont_down_pressed, 0),
    GAME_ROW(0x0022CEF0, cont_latch_all, 0),
    GAME_ROW(0x0022CF48, cont_take_status, 0),
    GAME_ROW(0x0022CF80, cont_peek_status, 0),
    GAME_ROW(0x0022CFAC, cont_lock, 0),
    GAME_ROW(0x0022CFD8, cont_unlock, 0),
    GAME_ROW(0x0022D000, cont_read_now, 0),
    GAME_ROW(0x0022D028, cont_pak_present, 0),
    GAME_ROW(0x0022D040, cont_count_rumble, 0),
    GAME_ROW(0x0022D1B0, cont_rumble_update, 0),
    GAME_ROW(0x0022D2E4, cont_rumble_reset, 0),
    GAME_ROW(0x0022D3D4, cont_set_rumble, 0),
    GAME_ROW(0x0022D3DC, cont_set_rumble_all, 0),
    GAME_ROW(0x00258AFC, osCreateScheduler, 0),
    GAME_ROW(0x00258D38, sched_thread, 0),
    GAME_ROW(0x00258F40, sched_exec_task, 0),
    GAME_ROW(0x00281538, rumble_intensity, 0),
    GAME_ROW(0x00281798, rumble_req_set_handle, 0),
    GAME_ROW(0x002818E8, reqpool_init, 0),
    GAME_ROW(0x00281988, reqpool_add, 0),
    GAME_ROW(0x00281A9C, reqpool_release_matching, 0),
    GAME_ROW(0x00281B54, reqpool_release_all, 0),
    GAME_ROW(0x00281BD0, rumble_env_init, 0),
    GAME_ROW(0x00281BE0, rumble_env_step, 0),
    GAME_ROW(0x00281CD0, rumble_env_value, 0),
    GAME_ROW(0x0028FBA0, vm_init, 0),
    GAME_ROW(0x0029093C, vm_map_main_code, 0),
    GAME_ROW(0x00290978, vm_region_create, 0),
    GAME_ROW(0x00290A48, vm_region_free, 0),
    GAME_ROW(0x00290AC0, vm_get_stats, 0),
    GAME_ROW(0x00290B10, vm_manager_thread, 0),
    GAME_ROW(0x00290BFC, vm_loader_thread, 0),
};
}  // namespace

// Hands out a view of g_rows, not a copy. The array has static storage, so the span stays valid
// after the return and callers have nothing to free; its elements are const, so they cannot change
// a row through it. The span takes its length from the array type, so adding or removing a row
// needs no edit here. Because g_rows sits in an unnamed namespace, other source files reach the
// rows through this function rather than by name.
std::span<const FunctionRow> kernel_functions() { return g_rows; }

}  // namespace game
