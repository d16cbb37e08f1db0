// Every routine of the menus and the video mode, the "no caller" ones included,
// is found at its address through the function table: templates and game data
// reach them only that way.
#include <gtest/gtest.h>

#include "front_end/front_end.h"
#include "kernel/kernel.h"
#include "support/collision_kit.h"

namespace {

TEST(MenuFunctionTable, EveryAddressResolves) {
    fh_test::GameSections code;
    struct Row {
        uint32_t address;
        kalvo_func function;
    } rows[] = {
        {0x00401FA0, game::menu_page_build},        {0x00402214, game::menu_cursor_move},
        {0x004023A0, game::menu_page_input},        {0x00403190, game::menu_page_open_back},
        {0x00403864, game::menu_list_init},         {0x00403894, game::menu_page_open},
        {0x004039BC, game::menu_page_open_sibling}, {0x00403AFC, game::menu_page_open_child},
        {0x00403C3C, game::menu_list_update},       {0x00403CF8, game::menu_list_draw},
        {0x00403D4C, game::menu_count_open},        {0x00403D7C, game::menu_list_owner_view},
        {0x00403D84, game::menu_list_has_template}, {0x004042C8, game::menu_page_notify_close},
        {0x00404310, game::menu_page_open_full},    {0x0040443C, game::menu_page_close},
        {0x00400000, game::video_select_mode},      {0x00400160, game::video_build_mode},
        {0x00400444, game::video_cycle_row},        {0x004005C4, game::video_set_row},
        {0x004005E8, game::video_refresh_mode},     {0x004006A4, game::video_row_name},
        {0x00400710, game::video_set_mode},         {0x0040BF20, game::video_alloc_buffers},
        {0x0040C1E8, game::fb_record_clear},        {0x0040C204, game::video_free_buffers},
        {0x004011C4, game::menu_item_layout},
        {0x00401548, game::menu_item_draw_text},
        {0x004027A0, game::menu_page_draw},
        {0x00401920, game::menu_item_draw_actor},
        {0x00401D18, game::menu_item_draw_prop},
        {0x004035C4, game::menu_item_load_actor},
        {0x00400DB8, game::menu_value_text},
        {0x00400F2C, game::menu_value_adjust},
        {0x004032E4, game::menu_item_text_length},
        {0x00403348, game::menu_draw_text_item},
        {0x00403368, game::menu_draw_label_value_item},
        {0x0040341C, game::menu_draw_char_item},
        {0x00403448, game::menu_draw_image_item},
        {0x0040355C, game::menu_cb_nop},
        {0x00403564, game::menu_draw_value_item},
        {0x0040368C, game::menu_item_extra_ptr},
        {0x004036A4, game::menu_cb_back},
        {0x004036C4, game::menu_cb_zero},
        {0x004036CC, game::menu_value_ptr_getter},
        {0x004036DC, game::menu_step_value},
        {0x004037A8, game::menu_step_value_lr},
        {0x00403DCC, game::menu_item_text_width},
        {0x00403E9C, game::menu_item_extra_size},
        {0x00403ED4, game::menu_item_extra_mark},
        {0x00403F08, game::menu_item_build},
        {0x00404024, game::menu_item_font},
        {0x00404084, game::menu_value_get},
        {0x00404174, game::menu_value_set},
        {0x0040BEB0, game::pak_screen_open_child},
        {0x0040BEE4, game::pak_screen_leave_mode},
        {0x004044A8, game::menu_text_entry_draw_field},
        {0x00404698, game::menu_text_entry_input},
        {0x004048EC, game::menu_text_entry_draw},
        {0x00404B94, game::menu_text_entry_init},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.address);
        EXPECT_EQ(kalvo::get_function(r.address), r.function);
    }
}

}  // namespace
