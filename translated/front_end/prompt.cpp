// After a finished level: the notice of a character the level unlocks, or else
// the prompt to save on the controller pak; and small page callbacks beside them.
#include "front_end/front_end.h"
#include "front_end/menu.h"
#include "kernel/kernel.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;

constexpr uint32_t k_game_state = 0x800C2760, k_mode = 0x800CD340, k_world_selection = 0x800C2A8C;
constexpr uint32_t k_unlocks = 0x800AB5D0, k_unlock_bytes = 8, k_unlock_rows = 16, k_unlock_mask = 0x800CD228;
constexpr uint32_t k_notice_text = 0x80104118, k_notice_format = 0x800BD690, k_notice_name = 0x801040F8,
                   k_notice_name_format = 0x800BD694;
constexpr uint32_t k_notice_template = 0x00416EE8, k_prompt_template = 0x00416A60, k_pause_template = 0x00416E20;
constexpr uint32_t k_pak_kind = 0x80103BCC, k_pak_mode_saved = 0x80103DBC, k_pak_mode_other = 0x80103DD8,
                   k_pak_index = 0x80103DC8, k_pak_controller = 0x80103DD0;
constexpr uint32_t k_controllers = 0x800E3EB0, k_controller_bytes = 560, k_merged_controller = 0x800E3C60;
constexpr uint32_t k_pool_array = 0x800CBE4C, k_pool_count = 0x800CBE50;

// The save: the controller-pak screen in its save kind, back to mode 12 either
// way; a world without a level selection goes to the pak mode at once.
void prepare_save(uint8_t* rdram, kalvo_context* ctx, uint32_t list, uint32_t page) {
    write_u32(rdram, k_pak_kind, 1);
    write_u32(rdram, k_pak_mode_saved, 12);
    write_u32(rdram, k_pak_mode_other, 12);
    write_u32(rdram, k_pak_index, 0);
    if (read_s32(rdram, k_world_selection) == -1)
        call(game_request_mode, rdram, ctx, {k_game_state, 15});
    else
        call(menu_page_open_child, rdram, ctx, {list, page, k_prompt_template});
}
}  // namespace

// pause_page_open 0x0040EF50
void pause_page_open(uint8_t* rdram, kalvo_context* ctx) {
    if (read_s32(rdram, k_mode) != 13) return;
    call_stacked(menu_page_open, rdram, ctx, {menu::main_list, k_pause_template, 0, k_merged_controller, 0});
}

// results_show_first 0x0040EF98 -> v0=1; nothing to show without a character
void results_show_first(uint8_t* rdram, kalvo_context* ctx) {
    if (read_s32(rdram, k_pool_count) > 0) call(level_show_results, rdram, ctx, {read_u32(rdram, k_pool_array)});
    kalvo::set_result_u32(ctx, 1);
}

// page_cb_one 0x0040EFFC -> v0=1
void page_cb_one(uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, 1); }

// page_cb_zero 0x0040F004 -> v0=0
void page_cb_zero(uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, 0); }

// page_draw_plain 0x0040F00C  a0=page a1=list
void page_draw_plain(uint8_t* rdram, kalvo_context* ctx) { call(menu_page_draw, rdram, ctx, {arg(ctx, 0), arg(ctx, 1)}); }

// level_end_prompt 0x0040F028  a0=page a1=list a2=level code a3=controller index
// Codes 11 and 0 trade rows. A row whose bit number lies outside the mask's 32
// bits unlocks nothing, so the save prompt follows.
void level_end_prompt(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = arg(ctx, 0), list = arg(ctx, 1), code = arg(ctx, 2), index = arg(ctx, 3);
    write_u32(rdram, k_pak_controller, k_controllers + k_controller_bytes * index);
    const uint32_t row = code == 11 ? 0 : (code == 0 ? 11 : code);
    if (row < k_unlock_rows) {
        const uint32_t entry = k_unlocks + k_unlock_bytes * row;
        const uint32_t bit = read_u32(rdram, entry);
        const uint32_t mask = read_u32(rdram, k_unlock_mask);
        if (bit < 32 && (mask >> bit & 1) == 0) {
            call(sprintf, rdram, ctx, {k_notice_text, k_notice_format, read_u32(rdram, entry + 4)});
            call(sprintf, rdram, ctx, {k_notice_name, k_notice_name_format, bit});
            write_u32(rdram, k_unlock_mask, mask | (1u << bit));
            call(menu_page_open_child, rdram, ctx, {list, page, k_notice_template});
            return;
        }
    }
    prepare_save(rdram, ctx, list, page);
}

// save_prompt_open 0x0040F1FC  a0=item a1=page a2=list -> v0=1
// A menu's save names no controller for the screen (a finished level's does):
// the screen follows the first controller with A or START down, as the menu's
// load does, or the first controller. Without one the screen would ignore
// every button.
void save_prompt_open(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t chooser = k_controllers;
    for (uint32_t c = 4; c-- > 0;) {
        const uint32_t record = k_controllers + k_controller_bytes * c;
        if (call(cont_confirm_pressed, rdram, ctx, {record}) != 0) chooser = record;
    }
    write_u32(rdram, k_pak_controller, chooser);
    prepare_save(rdram, ctx, arg(ctx, 2), arg(ctx, 1));
    kalvo::set_result_u32(ctx, 1);
}

// prompt_page_draw 0x0040F278  a0=page a1=list
void prompt_page_draw(uint8_t* rdram, kalvo_context* ctx) { call(menu_page_draw, rdram, ctx, {arg(ctx, 0), arg(ctx, 1)}); }

// save_prompt_open_world 0x0040F294  a0=page a1=list
void save_prompt_open_world(uint8_t* rdram, kalvo_context* ctx) { prepare_save(rdram, ctx, arg(ctx, 1), arg(ctx, 0)); }

}  // namespace game
