// Every routine of the end-of-level and end-of-match screens, the selection
// screens and the prompts, the constant and "no caller" ones included, is found
// at its address through the function table: templates and game data reach
// them only that way.
#include <gtest/gtest.h>

#include "front_end/front_end.h"
#include "support/collision_kit.h"

namespace {

// The loop asks the function table for the routine at each listed address and compares the pointer
// with the named function. Addresses stored in page templates and item data are resolved by the
// same kind of lookup, so even a routine that does nothing or returns a constant needs its own
// row.
TEST(EndScreensFunctionTable, EveryAddressResolves) {
    fh_test::GameSections code;
    // Rows rise by address, so a new routine has one obvious place. The addresses 0x0040D91C and
    // 0x0040D978 are the two actions that the high-score table page writes into its item template;
    // a wrong entry for either would send that item to the wrong routine.
    const struct Row {
        uint32_t address;
        kalvo_func function;
    } rows[] = {
        {0x004050F0, game::continue_page_init},
        {0x00405108, game::continue_page_step},
        {0x00405180, game::continue_accept},
        {0x004051C4, game::continue_quit},
        {0x0040522C, game::out_page_init},
        {0x004052E4, game::out_page_step},
        {0x00407078, game::brief_page_init},
        {0x00407204, game::brief_page_close},
        {0x00407228, game::brief_page_draw},
        {0x004073C8, game::results_level_next},
        {0x0040756C, game::results_count_step},
        {0x004078AC, game::level_show_results},
        {0x0040C2A0, game::player_rank_sort},
        {0x0040C3EC, game::results_draw_table},
        {0x0040C7A4, game::podium_setup},
        {0x0040CB68, game::podium_draw_stands},
        {0x0040CDF0, game::podium_draw_ranking},
        {0x0040D02C, game::levelflow_queue_intro},
        {0x0040D05C, game::mode_timer_tick},
        {0x0040D0A4, game::results_nop},
        {0x0040D0AC, game::results_quit},
        {0x0040D124, game::results_match_over},
        {0x0040D134, game::results_rank_players},
        {0x0040D150, game::results_page_draw},
        {0x0040D284, game::results_leave},
        {0x0040D2AC, game::results_rank_players_page},
        {0x0040D2C8, game::results_page_draw_menu},
        {0x0040D304, game::results_match_over_2},
        {0x0040D314, game::results_continue},
        {0x0040D370, game::results_open_next},
        {0x0040D3A0, game::hiscore_entry_draw_header},
        {0x0040D5FC, game::hiscore_place_of},
        {0x0040D638, game::hiscore_qualifies},
        {0x0040D67C, game::hiscore_new_entry},
        {0x0040D6F8, game::hiscore_insert},
        {0x0040D7B0, game::hiscore_entry_init},
        {0x0040D7DC, game::hiscore_entry_step},
        {0x0040D8B8, game::hiscore_entry_draw_menu},
        {0x0040D8E8, game::hiscore_item_title_text},
        {0x0040D91C, game::hiscore_continue},
        {0x0040D978, game::hiscore_back_from_title},
        {0x0040D9B0, game::hiscore_table_init},
        {0x0040DA30, game::hiscore_table_close},
        {0x0040DA54, game::hiscore_table_draw},
        {0x0040DB94, game::hiscore_table_step},
        {0x0040DC18, game::hiscore_cb_zero},
        {0x0040E1D0, game::charsel_step},
        {0x0040E3C8, game::charsel_confirm},
        {0x0040E4CC, game::charsel_init},
        {0x0040E500, game::mpsel_step},
        {0x0040E8D0, game::mpsel_draw},
        {0x0040ED10, game::mpsel_check_ready},
        {0x0040ED58, game::mpsel_init},
        {0x0040EE6C, game::mpsel_fade_out},
        {0x0040EEA0, game::mpsel_next_free},
        {0x0040EF50, game::pause_page_open},
        {0x0040EF98, game::results_show_first},
        {0x0040EFFC, game::page_cb_one},
        {0x0040F004, game::page_cb_zero},
        {0x0040F00C, game::page_draw_plain},
        {0x0040F028, game::level_end_prompt},
        {0x0040F1FC, game::save_prompt_open},
        {0x0040F278, game::prompt_page_draw},
        {0x0040F294, game::save_prompt_open_world},
    };
    // Nothing is called here, only looked up, so the order of the rows has no effect and no page,
    // list or game data has to be prepared.
    for (const Row& r : rows) {
        // The address appears in decimal in a failure message: 0x004050F0 is shown as 4215024.
        SCOPED_TRACE(r.address);
        // The check compares function pointers for identity, not behaviour. It goes on after a
        // mismatch, so several wrong entries show up in one run.
        EXPECT_EQ(kalvo::get_function(r.address), r.function);
    }
}

}  // namespace
