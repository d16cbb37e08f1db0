// The game's front end, its second code section: menus and screens, level-end
// results, video mode set-up, sprites, text and fonts, HUD panels and
// controller-pak saves. Every routine takes its arguments in the context's
// registers and the console stack, as the game calls it.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- options.cpp: the settings record's defaults and the option pages' items -------
KALVO_FUNC void options_set_defaults(uint8_t* rdram, kalvo_context* ctx);        // 0x00276728
KALVO_FUNC void opt_player_record_reset(uint8_t* rdram, kalvo_context* ctx);     // 0x0027687C
KALVO_FUNC void opt_empty_1(uint8_t* rdram, kalvo_context* ctx);                 // 0x002768C0
KALVO_FUNC void opt_empty_2(uint8_t* rdram, kalvo_context* ctx);                 // 0x002768C8
KALVO_FUNC void opt_page_mute_music(uint8_t* rdram, kalvo_context* ctx);         // 0x002768D0
KALVO_FUNC void opt_page_music_preview(uint8_t* rdram, kalvo_context* ctx);      // 0x002768FC
KALVO_FUNC void opt_choice_adjust(uint8_t* rdram, kalvo_context* ctx);           // 0x0027694C
KALVO_FUNC void opt_choice_text(uint8_t* rdram, kalvo_context* ctx);             // 0x0027699C
KALVO_FUNC void opt_split_adjust(uint8_t* rdram, kalvo_context* ctx);            // 0x002769EC
KALVO_FUNC void opt_split_text(uint8_t* rdram, kalvo_context* ctx);              // 0x00276A44
KALVO_FUNC void opt_music_volume_adjust(uint8_t* rdram, kalvo_context* ctx);     // 0x00276A94
KALVO_FUNC void opt_music_volume_text(uint8_t* rdram, kalvo_context* ctx);       // 0x00276AF0
KALVO_FUNC void opt_effects_volume_adjust(uint8_t* rdram, kalvo_context* ctx);   // 0x00276B30
KALVO_FUNC void opt_effects_volume_text(uint8_t* rdram, kalvo_context* ctx);     // 0x00276B9C
KALVO_FUNC void opt_voice_volume_adjust(uint8_t* rdram, kalvo_context* ctx);     // 0x00276BDC
KALVO_FUNC void opt_voice_volume_text(uint8_t* rdram, kalvo_context* ctx);       // 0x00276C40
KALVO_FUNC void opt_stereo_text(uint8_t* rdram, kalvo_context* ctx);             // 0x00276C80
KALVO_FUNC void opt_stereo_toggle(uint8_t* rdram, kalvo_context* ctx);           // 0x00276CBC
KALVO_FUNC void opt_captions_text(uint8_t* rdram, kalvo_context* ctx);           // 0x00276CE4
KALVO_FUNC void opt_captions_toggle(uint8_t* rdram, kalvo_context* ctx);         // 0x00276D20
KALVO_FUNC void opt_marker_text(uint8_t* rdram, kalvo_context* ctx);             // 0x00276D3C
KALVO_FUNC void opt_marker_toggle(uint8_t* rdram, kalvo_context* ctx);           // 0x00276D78
KALVO_FUNC void opt_video_mode_update(uint8_t* rdram, kalvo_context* ctx);       // 0x00276D94
KALVO_FUNC void opt_video_mode_adjust(uint8_t* rdram, kalvo_context* ctx);       // 0x00276DF4

// ---- menu_callbacks.cpp: openers, title and level selection, text-entry edits, constants
KALVO_FUNC void menu_ret0_1(uint8_t* rdram, kalvo_context* ctx);                  // 0x00404BD0
KALVO_FUNC void menu_text_entry_insert(uint8_t* rdram, kalvo_context* ctx);       // 0x00404BD8
KALVO_FUNC void menu_text_entry_delete(uint8_t* rdram, kalvo_context* ctx);       // 0x00404C90
KALVO_FUNC void menu_quit_game(uint8_t* rdram, kalvo_context* ctx);               // 0x00404D28
KALVO_FUNC void menu_cursor_init_3(uint8_t* rdram, kalvo_context* ctx);           // 0x00404D94
KALVO_FUNC void menu_levelsel_init(uint8_t* rdram, kalvo_context* ctx);           // 0x00404DA0
KALVO_FUNC void menu_levelsel_close(uint8_t* rdram, kalvo_context* ctx);          // 0x00404DD0
KALVO_FUNC void menu_levelsel_next(uint8_t* rdram, kalvo_context* ctx);           // 0x00404E28
KALVO_FUNC void menu_levelsel_prev(uint8_t* rdram, kalvo_context* ctx);           // 0x00404E8C
KALVO_FUNC void menu_levelsel_episode_text(uint8_t* rdram, kalvo_context* ctx);   // 0x00404EF0
KALVO_FUNC void menu_levelsel_kind_text(uint8_t* rdram, kalvo_context* ctx);      // 0x00404F38
KALVO_FUNC void menu_ret1_1(uint8_t* rdram, kalvo_context* ctx);                  // 0x00404F80
KALVO_FUNC void menu_open_page_1(uint8_t* rdram, kalvo_context* ctx);             // 0x00404F88
KALVO_FUNC void menu_open_page_2(uint8_t* rdram, kalvo_context* ctx);             // 0x00404FB4
KALVO_FUNC void menu_open_page_3(uint8_t* rdram, kalvo_context* ctx);             // 0x00405014
KALVO_FUNC void menu_open_page_4(uint8_t* rdram, kalvo_context* ctx);             // 0x00405040
KALVO_FUNC void menu_cursor_init_1(uint8_t* rdram, kalvo_context* ctx);           // 0x004050C0
KALVO_FUNC void menu_empty_1(uint8_t* rdram, kalvo_context* ctx);                 // 0x004050CC
KALVO_FUNC void menu_draw_plain_1(uint8_t* rdram, kalvo_context* ctx);            // 0x004050D4
KALVO_FUNC void menu_ret0_2(uint8_t* rdram, kalvo_context* ctx);                  // 0x00405400
KALVO_FUNC void menu_back_default(uint8_t* rdram, kalvo_context* ctx);            // 0x0040559C
KALVO_FUNC void menu_draw_plain_2(uint8_t* rdram, kalvo_context* ctx);            // 0x00405658
KALVO_FUNC void menu_ret0_3(uint8_t* rdram, kalvo_context* ctx);                  // 0x004057B8
KALVO_FUNC void menu_empty_2(uint8_t* rdram, kalvo_context* ctx);                 // 0x00406444
KALVO_FUNC void menu_ret0_4(uint8_t* rdram, kalvo_context* ctx);                  // 0x0040644C
KALVO_FUNC void menu_open_page_5(uint8_t* rdram, kalvo_context* ctx);             // 0x004066C4
KALVO_FUNC void menu_open_page_6(uint8_t* rdram, kalvo_context* ctx);             // 0x004066F0
KALVO_FUNC void menu_open_page_7(uint8_t* rdram, kalvo_context* ctx);             // 0x00406858
KALVO_FUNC void menu_open_page_8(uint8_t* rdram, kalvo_context* ctx);             // 0x00406884
KALVO_FUNC void menu_open_page_9(uint8_t* rdram, kalvo_context* ctx);             // 0x004068B0
KALVO_FUNC void menu_request_mode15(uint8_t* rdram, kalvo_context* ctx);          // 0x0040693C
KALVO_FUNC void menu_open_page_10(uint8_t* rdram, kalvo_context* ctx);            // 0x00406CF4
KALVO_FUNC void title_page_draw(uint8_t* rdram, kalvo_context* ctx);              // 0x00406D20
KALVO_FUNC void title_open_main(uint8_t* rdram, kalvo_context* ctx);              // 0x00406F28
KALVO_FUNC void title_timer_init(uint8_t* rdram, kalvo_context* ctx);             // 0x00406F68
KALVO_FUNC void menu_empty_3(uint8_t* rdram, kalvo_context* ctx);                 // 0x00406F80
KALVO_FUNC void title_page_step(uint8_t* rdram, kalvo_context* ctx);              // 0x00406F88
KALVO_FUNC void menu_ret0_5(uint8_t* rdram, kalvo_context* ctx);                  // 0x0040738C
KALVO_FUNC void menu_ret0_6(uint8_t* rdram, kalvo_context* ctx);                  // 0x00407AC0
KALVO_FUNC void menu_draw_backdrop(uint8_t* rdram, kalvo_context* ctx);           // 0x00407AC8
KALVO_FUNC void menu_ret0_7(uint8_t* rdram, kalvo_context* ctx);                  // 0x0040B8FC
KALVO_FUNC void menu_ret0_8(uint8_t* rdram, kalvo_context* ctx);                  // 0x0040BAF8
KALVO_FUNC void menu_ret0_9(uint8_t* rdram, kalvo_context* ctx);                  // 0x0040BB00
KALVO_FUNC void menu_ret0_10(uint8_t* rdram, kalvo_context* ctx);                 // 0x0040BB20
KALVO_FUNC void menu_empty_4(uint8_t* rdram, kalvo_context* ctx);                 // 0x0040BCAC
KALVO_FUNC void menu_ret0_11(uint8_t* rdram, kalvo_context* ctx);                 // 0x0040BD68
KALVO_FUNC void menu_ret1_2(uint8_t* rdram, kalvo_context* ctx);                  // 0x0040BDFC
KALVO_FUNC void menu_ret1_3(uint8_t* rdram, kalvo_context* ctx);                  // 0x0040BE70
KALVO_FUNC void menu_ret1_4(uint8_t* rdram, kalvo_context* ctx);                  // 0x0040BE78
KALVO_FUNC void menu_ret1_5(uint8_t* rdram, kalvo_context* ctx);                  // 0x0040BE80
KALVO_FUNC void menu_ret1_6(uint8_t* rdram, kalvo_context* ctx);                  // 0x0040BE88
KALVO_FUNC void menu_ret1_7(uint8_t* rdram, kalvo_context* ctx);                  // 0x0040BE90
KALVO_FUNC void menu_ret1_8(uint8_t* rdram, kalvo_context* ctx);                  // 0x0040BE98
KALVO_FUNC void menu_ret1_9(uint8_t* rdram, kalvo_context* ctx);                  // 0x0040BEA0
KALVO_FUNC void menu_ret1_10(uint8_t* rdram, kalvo_context* ctx);                 // 0x0040BEA8

// ---- cheats.cpp: cheat codes, the code-entry page and the cheats page ---------------
KALVO_FUNC void cheat_menu_entry_show_1(uint8_t* rdram, kalvo_context* ctx);   // 0x00404FE0
KALVO_FUNC void cheat_item_single_only(uint8_t* rdram, kalvo_context* ctx);    // 0x0040506C
KALVO_FUNC void cheat_code_match(uint8_t* rdram, kalvo_context* ctx);          // 0x00405408
KALVO_FUNC void cheat_code_accept(uint8_t* rdram, kalvo_context* ctx);         // 0x004055C0
KALVO_FUNC void cheat_str_compare(uint8_t* rdram, kalvo_context* ctx);         // 0x00405674
KALVO_FUNC void cheat_entry_init(uint8_t* rdram, kalvo_context* ctx);          // 0x004056F4
KALVO_FUNC void cheat_entry_step(uint8_t* rdram, kalvo_context* ctx);          // 0x00405710
KALVO_FUNC void cheat_entry_draw(uint8_t* rdram, kalvo_context* ctx);          // 0x00405788
KALVO_FUNC void cheat_page_init(uint8_t* rdram, kalvo_context* ctx);           // 0x004057C0
KALVO_FUNC void cheat_item_refresh(uint8_t* rdram, kalvo_context* ctx);        // 0x00405808
KALVO_FUNC void cheat_toggle_mask(uint8_t* rdram, kalvo_context* ctx);         // 0x0040585C
KALVO_FUNC void cheat_toggle_1(uint8_t* rdram, kalvo_context* ctx);            // 0x00405878
KALVO_FUNC void cheat_refresh_1(uint8_t* rdram, kalvo_context* ctx);           // 0x00405894
KALVO_FUNC void cheat_toggle_2(uint8_t* rdram, kalvo_context* ctx);            // 0x00405900
KALVO_FUNC void cheat_refresh_2(uint8_t* rdram, kalvo_context* ctx);           // 0x0040591C
KALVO_FUNC void cheat_toggle_3(uint8_t* rdram, kalvo_context* ctx);            // 0x00405988
KALVO_FUNC void cheat_refresh_3(uint8_t* rdram, kalvo_context* ctx);           // 0x004059A4
KALVO_FUNC void cheat_toggle_4(uint8_t* rdram, kalvo_context* ctx);            // 0x00405A10
KALVO_FUNC void cheat_refresh_4(uint8_t* rdram, kalvo_context* ctx);           // 0x00405A2C
KALVO_FUNC void cheat_toggle_5(uint8_t* rdram, kalvo_context* ctx);            // 0x00405A98
KALVO_FUNC void cheat_refresh_5(uint8_t* rdram, kalvo_context* ctx);           // 0x00405AB4
KALVO_FUNC void cheat_toggle_6(uint8_t* rdram, kalvo_context* ctx);            // 0x00405B20
KALVO_FUNC void cheat_refresh_6(uint8_t* rdram, kalvo_context* ctx);           // 0x00405B3C
KALVO_FUNC void cheat_toggle_7(uint8_t* rdram, kalvo_context* ctx);            // 0x00405BA8
KALVO_FUNC void cheat_refresh_7(uint8_t* rdram, kalvo_context* ctx);           // 0x00405BC4
KALVO_FUNC void cheat_toggle_8(uint8_t* rdram, kalvo_context* ctx);            // 0x00405C30
KALVO_FUNC void cheat_refresh_8(uint8_t* rdram, kalvo_context* ctx);           // 0x00405C4C
KALVO_FUNC void cheat_toggle_9(uint8_t* rdram, kalvo_context* ctx);            // 0x00405CB8
KALVO_FUNC void cheat_refresh_9(uint8_t* rdram, kalvo_context* ctx);           // 0x00405CD4
KALVO_FUNC void cheat_menu_entry_show_2(uint8_t* rdram, kalvo_context* ctx);   // 0x004068DC
KALVO_FUNC void cheat_item_needs_0x100(uint8_t* rdram, kalvo_context* ctx);    // 0x00406910

// ---- setup.cpp: single play, the multiplayer settings and ready pages, starting play
KALVO_FUNC void mp_ready_step(uint8_t* rdram, kalvo_context* ctx);                 // 0x00405D40
KALVO_FUNC void mp_ready_draw(uint8_t* rdram, kalvo_context* ctx);                 // 0x00405F10
KALVO_FUNC void mp_setup_players(uint8_t* rdram, kalvo_context* ctx);              // 0x00406090
KALVO_FUNC void mp_player_count_adjust(uint8_t* rdram, kalvo_context* ctx);        // 0x0040616C
KALVO_FUNC void mp_arena_text(uint8_t* rdram, kalvo_context* ctx);                 // 0x0040627C
KALVO_FUNC void mp_ready_init(uint8_t* rdram, kalvo_context* ctx);                 // 0x0040641C
KALVO_FUNC void mp_player_count_text(uint8_t* rdram, kalvo_context* ctx);          // 0x00406454
KALVO_FUNC void mp_arena_adjust(uint8_t* rdram, kalvo_context* ctx);               // 0x004064F8
KALVO_FUNC void mp_time_limit_adjust(uint8_t* rdram, kalvo_context* ctx);          // 0x0040654C
KALVO_FUNC void mp_time_limit_text(uint8_t* rdram, kalvo_context* ctx);            // 0x004065A0
KALVO_FUNC void mp_score_limit_adjust(uint8_t* rdram, kalvo_context* ctx);         // 0x00406608
KALVO_FUNC void mp_score_limit_text(uint8_t* rdram, kalvo_context* ctx);           // 0x0040665C
KALVO_FUNC void mp_open_selection(uint8_t* rdram, kalvo_context* ctx);             // 0x0040671C
KALVO_FUNC void single_mode_set(uint8_t* rdram, kalvo_context* ctx);               // 0x00406754
KALVO_FUNC void single_open_setup(uint8_t* rdram, kalvo_context* ctx);             // 0x0040677C
KALVO_FUNC void mp_item_enable(uint8_t* rdram, kalvo_context* ctx);                // 0x004067B8
KALVO_FUNC void mp_open_setup(uint8_t* rdram, kalvo_context* ctx);                 // 0x004067F4
KALVO_FUNC void single_pick_controller_open(uint8_t* rdram, kalvo_context* ctx);   // 0x00406964
KALVO_FUNC void match_rules_set(uint8_t* rdram, kalvo_context* ctx);               // 0x00406AFC
KALVO_FUNC void single_pick_controller(uint8_t* rdram, kalvo_context* ctx);        // 0x00406B50
KALVO_FUNC void game_start_from_menu(uint8_t* rdram, kalvo_context* ctx);          // 0x00406BE4
KALVO_FUNC void mp_all_joined(uint8_t* rdram, kalvo_context* ctx);                 // 0x00406C98
KALVO_FUNC void single_start(uint8_t* rdram, kalvo_context* ctx);                  // 0x00407394

// ---- story.cpp: the story text screen ------------------------------------------------
KALVO_FUNC void story_step(uint8_t* rdram, kalvo_context* ctx);   // 0x0040DC20
KALVO_FUNC void story_draw(uint8_t* rdram, kalvo_context* ctx);   // 0x0040DE20
KALVO_FUNC void story_init(uint8_t* rdram, kalvo_context* ctx);   // 0x0040E154

// ---- ranking.cpp: the players' ranking at the end of a match ------------------------
KALVO_FUNC void player_rank_sort(uint8_t* rdram, kalvo_context* ctx);  // 0x0040C2A0

// ---- results.cpp: level-end results, the briefing and the player-out pages ----------
KALVO_FUNC void continue_page_init(uint8_t* rdram, kalvo_context* ctx);  // 0x004050F0
KALVO_FUNC void continue_page_step(uint8_t* rdram, kalvo_context* ctx);  // 0x00405108
KALVO_FUNC void continue_accept(uint8_t* rdram, kalvo_context* ctx);     // 0x00405180
KALVO_FUNC void continue_quit(uint8_t* rdram, kalvo_context* ctx);       // 0x004051C4
KALVO_FUNC void out_page_init(uint8_t* rdram, kalvo_context* ctx);       // 0x0040522C
KALVO_FUNC void out_page_step(uint8_t* rdram, kalvo_context* ctx);       // 0x004052E4
KALVO_FUNC void brief_page_init(uint8_t* rdram, kalvo_context* ctx);     // 0x00407078
KALVO_FUNC void brief_page_close(uint8_t* rdram, kalvo_context* ctx);    // 0x00407204
KALVO_FUNC void brief_page_draw(uint8_t* rdram, kalvo_context* ctx);     // 0x00407228
KALVO_FUNC void results_level_next(uint8_t* rdram, kalvo_context* ctx);  // 0x004073C8
KALVO_FUNC void results_count_step(uint8_t* rdram, kalvo_context* ctx);  // 0x0040756C
KALVO_FUNC void level_show_results(uint8_t* rdram, kalvo_context* ctx);  // 0x004078AC

// ---- podium.cpp: the match-end podium, its ranking list and the results pages -------
KALVO_FUNC void results_draw_table(uint8_t* rdram, kalvo_context* ctx);         // 0x0040C3EC
KALVO_FUNC void podium_setup(uint8_t* rdram, kalvo_context* ctx);               // 0x0040C7A4
KALVO_FUNC void podium_draw_stands(uint8_t* rdram, kalvo_context* ctx);         // 0x0040CB68
KALVO_FUNC void podium_draw_ranking(uint8_t* rdram, kalvo_context* ctx);        // 0x0040CDF0
KALVO_FUNC void levelflow_queue_intro(uint8_t* rdram, kalvo_context* ctx);      // 0x0040D02C
KALVO_FUNC void mode_timer_tick(uint8_t* rdram, kalvo_context* ctx);            // 0x0040D05C
KALVO_FUNC void results_nop(uint8_t* rdram, kalvo_context* ctx);                // 0x0040D0A4
KALVO_FUNC void results_quit(uint8_t* rdram, kalvo_context* ctx);               // 0x0040D0AC
KALVO_FUNC void results_match_over(uint8_t* rdram, kalvo_context* ctx);         // 0x0040D124
KALVO_FUNC void results_rank_players(uint8_t* rdram, kalvo_context* ctx);       // 0x0040D134
KALVO_FUNC void results_page_draw(uint8_t* rdram, kalvo_context* ctx);          // 0x0040D150
KALVO_FUNC void results_leave(uint8_t* rdram, kalvo_context* ctx);              // 0x0040D284
KALVO_FUNC void results_rank_players_page(uint8_t* rdram, kalvo_context* ctx);  // 0x0040D2AC
KALVO_FUNC void results_page_draw_menu(uint8_t* rdram, kalvo_context* ctx);     // 0x0040D2C8
KALVO_FUNC void results_match_over_2(uint8_t* rdram, kalvo_context* ctx);       // 0x0040D304
KALVO_FUNC void results_continue(uint8_t* rdram, kalvo_context* ctx);           // 0x0040D314
KALVO_FUNC void results_open_next(uint8_t* rdram, kalvo_context* ctx);          // 0x0040D370

// ---- hiscores.cpp: the high-score table, its name entry and its page ----------------
KALVO_FUNC void hiscore_entry_draw_header(uint8_t* rdram, kalvo_context* ctx);  // 0x0040D3A0
KALVO_FUNC void hiscore_place_of(uint8_t* rdram, kalvo_context* ctx);           // 0x0040D5FC
KALVO_FUNC void hiscore_qualifies(uint8_t* rdram, kalvo_context* ctx);          // 0x0040D638
KALVO_FUNC void hiscore_new_entry(uint8_t* rdram, kalvo_context* ctx);          // 0x0040D67C
KALVO_FUNC void hiscore_insert(uint8_t* rdram, kalvo_context* ctx);             // 0x0040D6F8
KALVO_FUNC void hiscore_entry_init(uint8_t* rdram, kalvo_context* ctx);         // 0x0040D7B0
KALVO_FUNC void hiscore_entry_step(uint8_t* rdram, kalvo_context* ctx);         // 0x0040D7DC
KALVO_FUNC void hiscore_entry_draw_menu(uint8_t* rdram, kalvo_context* ctx);    // 0x0040D8B8
KALVO_FUNC void hiscore_item_title_text(uint8_t* rdram, kalvo_context* ctx);    // 0x0040D8E8
KALVO_FUNC void hiscore_continue(uint8_t* rdram, kalvo_context* ctx);           // 0x0040D91C
KALVO_FUNC void hiscore_back_from_title(uint8_t* rdram, kalvo_context* ctx);    // 0x0040D978
KALVO_FUNC void hiscore_table_init(uint8_t* rdram, kalvo_context* ctx);         // 0x0040D9B0
KALVO_FUNC void hiscore_table_close(uint8_t* rdram, kalvo_context* ctx);        // 0x0040DA30
KALVO_FUNC void hiscore_table_draw(uint8_t* rdram, kalvo_context* ctx);         // 0x0040DA54
KALVO_FUNC void hiscore_table_step(uint8_t* rdram, kalvo_context* ctx);         // 0x0040DB94
KALVO_FUNC void hiscore_cb_zero(uint8_t* rdram, kalvo_context* ctx);            // 0x0040DC18

// ---- selection.cpp: character selection in single play and on the multiplayer grid ---
KALVO_FUNC void charsel_step(uint8_t* rdram, kalvo_context* ctx);       // 0x0040E1D0
KALVO_FUNC void charsel_confirm(uint8_t* rdram, kalvo_context* ctx);    // 0x0040E3C8
KALVO_FUNC void charsel_init(uint8_t* rdram, kalvo_context* ctx);       // 0x0040E4CC
KALVO_FUNC void mpsel_step(uint8_t* rdram, kalvo_context* ctx);         // 0x0040E500
KALVO_FUNC void mpsel_draw(uint8_t* rdram, kalvo_context* ctx);         // 0x0040E8D0
KALVO_FUNC void mpsel_check_ready(uint8_t* rdram, kalvo_context* ctx);  // 0x0040ED10
KALVO_FUNC void mpsel_init(uint8_t* rdram, kalvo_context* ctx);         // 0x0040ED58
KALVO_FUNC void mpsel_fade_out(uint8_t* rdram, kalvo_context* ctx);     // 0x0040EE6C
KALVO_FUNC void mpsel_next_free(uint8_t* rdram, kalvo_context* ctx);    // 0x0040EEA0

// ---- prompt.cpp: the unlock notice, the save prompt and small page callbacks --------
KALVO_FUNC void pause_page_open(uint8_t* rdram, kalvo_context* ctx);         // 0x0040EF50
KALVO_FUNC void results_show_first(uint8_t* rdram, kalvo_context* ctx);      // 0x0040EF98
KALVO_FUNC void page_cb_one(uint8_t* rdram, kalvo_context* ctx);             // 0x0040EFFC
KALVO_FUNC void page_cb_zero(uint8_t* rdram, kalvo_context* ctx);            // 0x0040F004
KALVO_FUNC void page_draw_plain(uint8_t* rdram, kalvo_context* ctx);         // 0x0040F00C
KALVO_FUNC void level_end_prompt(uint8_t* rdram, kalvo_context* ctx);        // 0x0040F028
KALVO_FUNC void save_prompt_open(uint8_t* rdram, kalvo_context* ctx);        // 0x0040F1FC
KALVO_FUNC void prompt_page_draw(uint8_t* rdram, kalvo_context* ctx);        // 0x0040F278
KALVO_FUNC void save_prompt_open_world(uint8_t* rdram, kalvo_context* ctx);  // 0x0040F294

// ---- menu_pages.cpp: menu pages, their lists and the input pass ---------------------
KALVO_FUNC void menu_page_build(uint8_t* rdram, kalvo_context* ctx);         // 0x00401FA0
KALVO_FUNC void menu_cursor_move(uint8_t* rdram, kalvo_context* ctx);        // 0x00402214
KALVO_FUNC void menu_page_input(uint8_t* rdram, kalvo_context* ctx);         // 0x004023A0
KALVO_FUNC void menu_page_open_back(uint8_t* rdram, kalvo_context* ctx);     // 0x00403190
KALVO_FUNC void menu_list_init(uint8_t* rdram, kalvo_context* ctx);          // 0x00403864
KALVO_FUNC void menu_page_open(uint8_t* rdram, kalvo_context* ctx);          // 0x00403894
KALVO_FUNC void menu_page_open_sibling(uint8_t* rdram, kalvo_context* ctx);  // 0x004039BC
KALVO_FUNC void menu_page_open_child(uint8_t* rdram, kalvo_context* ctx);    // 0x00403AFC
KALVO_FUNC void menu_list_update(uint8_t* rdram, kalvo_context* ctx);        // 0x00403C3C
KALVO_FUNC void menu_list_draw(uint8_t* rdram, kalvo_context* ctx);          // 0x00403CF8
KALVO_FUNC void menu_count_open(uint8_t* rdram, kalvo_context* ctx);         // 0x00403D4C
KALVO_FUNC void menu_list_owner_view(uint8_t* rdram, kalvo_context* ctx);    // 0x00403D7C
KALVO_FUNC void menu_list_has_template(uint8_t* rdram, kalvo_context* ctx);  // 0x00403D84
KALVO_FUNC void menu_page_notify_close(uint8_t* rdram, kalvo_context* ctx);  // 0x004042C8
KALVO_FUNC void menu_page_open_full(uint8_t* rdram, kalvo_context* ctx);     // 0x00404310
KALVO_FUNC void menu_page_close(uint8_t* rdram, kalvo_context* ctx);         // 0x0040443C

// ---- menu_draw.cpp: the standard page drawing ---------------------------------------
KALVO_FUNC void menu_item_layout(uint8_t* rdram, kalvo_context* ctx);     // 0x004011C4
KALVO_FUNC void menu_item_draw_text(uint8_t* rdram, kalvo_context* ctx);  // 0x00401548
KALVO_FUNC void menu_page_draw(uint8_t* rdram, kalvo_context* ctx);       // 0x004027A0

// ---- menu_items.cpp: standard item callbacks and value items -------------------------
KALVO_FUNC void menu_value_text(uint8_t* rdram, kalvo_context* ctx);             // 0x00400DB8
KALVO_FUNC void menu_value_adjust(uint8_t* rdram, kalvo_context* ctx);           // 0x00400F2C
KALVO_FUNC void menu_item_text_length(uint8_t* rdram, kalvo_context* ctx);       // 0x004032E4
KALVO_FUNC void menu_draw_text_item(uint8_t* rdram, kalvo_context* ctx);         // 0x00403348
KALVO_FUNC void menu_draw_label_value_item(uint8_t* rdram, kalvo_context* ctx);  // 0x00403368
KALVO_FUNC void menu_draw_char_item(uint8_t* rdram, kalvo_context* ctx);         // 0x0040341C
KALVO_FUNC void menu_draw_image_item(uint8_t* rdram, kalvo_context* ctx);        // 0x00403448
KALVO_FUNC void menu_cb_nop(uint8_t* rdram, kalvo_context* ctx);                 // 0x0040355C
KALVO_FUNC void menu_draw_value_item(uint8_t* rdram, kalvo_context* ctx);        // 0x00403564
KALVO_FUNC void menu_item_extra_ptr(uint8_t* rdram, kalvo_context* ctx);         // 0x0040368C
KALVO_FUNC void menu_cb_back(uint8_t* rdram, kalvo_context* ctx);                // 0x004036A4
KALVO_FUNC void menu_cb_zero(uint8_t* rdram, kalvo_context* ctx);                // 0x004036C4
KALVO_FUNC void menu_value_ptr_getter(uint8_t* rdram, kalvo_context* ctx);       // 0x004036CC
KALVO_FUNC void menu_step_value(uint8_t* rdram, kalvo_context* ctx);             // 0x004036DC
KALVO_FUNC void menu_step_value_lr(uint8_t* rdram, kalvo_context* ctx);          // 0x004037A8
KALVO_FUNC void menu_item_text_width(uint8_t* rdram, kalvo_context* ctx);        // 0x00403DCC
KALVO_FUNC void menu_item_extra_size(uint8_t* rdram, kalvo_context* ctx);        // 0x00403E9C
KALVO_FUNC void menu_item_extra_mark(uint8_t* rdram, kalvo_context* ctx);        // 0x00403ED4
KALVO_FUNC void menu_item_build(uint8_t* rdram, kalvo_context* ctx);            // 0x00403F08
KALVO_FUNC void menu_item_font(uint8_t* rdram, kalvo_context* ctx);             // 0x00404024
KALVO_FUNC void menu_value_get(uint8_t* rdram, kalvo_context* ctx);             // 0x00404084
KALVO_FUNC void menu_value_set(uint8_t* rdram, kalvo_context* ctx);             // 0x00404174
KALVO_FUNC void pak_screen_open_child(uint8_t* rdram, kalvo_context* ctx);      // 0x0040BEB0
KALVO_FUNC void pak_screen_leave_mode(uint8_t* rdram, kalvo_context* ctx);      // 0x0040BEE4

// ---- menu_models.cpp: turning actor and prop models in menus ------------------------
KALVO_FUNC void menu_item_draw_actor(uint8_t* rdram, kalvo_context* ctx);  // 0x00401920
KALVO_FUNC void menu_item_draw_prop(uint8_t* rdram, kalvo_context* ctx);   // 0x00401D18
KALVO_FUNC void menu_item_load_actor(uint8_t* rdram, kalvo_context* ctx);  // 0x004035C4

// ---- name_entry.cpp: typing a short text with the pad -------------------------------
KALVO_FUNC void menu_text_entry_draw_field(uint8_t* rdram, kalvo_context* ctx);  // 0x004044A8
KALVO_FUNC void menu_text_entry_input(uint8_t* rdram, kalvo_context* ctx);       // 0x00404698
KALVO_FUNC void menu_text_entry_draw(uint8_t* rdram, kalvo_context* ctx);        // 0x004048EC
KALVO_FUNC void menu_text_entry_init(uint8_t* rdram, kalvo_context* ctx);        // 0x00404B94

// ---- video.cpp: video mode, display configuration rows and the frame buffers ------
KALVO_FUNC void video_select_mode(uint8_t* rdram, kalvo_context* ctx);    // 0x00400000
KALVO_FUNC void video_build_mode(uint8_t* rdram, kalvo_context* ctx);     // 0x00400160
KALVO_FUNC void video_cycle_row(uint8_t* rdram, kalvo_context* ctx);      // 0x00400444
KALVO_FUNC void video_set_row(uint8_t* rdram, kalvo_context* ctx);        // 0x004005C4
KALVO_FUNC void video_refresh_mode(uint8_t* rdram, kalvo_context* ctx);   // 0x004005E8
KALVO_FUNC void video_row_name(uint8_t* rdram, kalvo_context* ctx);       // 0x004006A4
KALVO_FUNC void video_set_mode(uint8_t* rdram, kalvo_context* ctx);       // 0x00400710
KALVO_FUNC void video_alloc_buffers(uint8_t* rdram, kalvo_context* ctx);  // 0x0040BF20
KALVO_FUNC void fb_record_clear(uint8_t* rdram, kalvo_context* ctx);      // 0x0040C1E8
KALVO_FUNC void video_free_buffers(uint8_t* rdram, kalvo_context* ctx);   // 0x0040C204

// ---- text.cpp: text state, fonts, glyph loops and the intensity-tile machinery ------
KALVO_FUNC void gfx2d_quads_alloc(uint8_t* rdram, kalvo_context* ctx);         // 0x00264790
KALVO_FUNC void text_begin(uint8_t* rdram, kalvo_context* ctx);                // 0x00265F44
KALVO_FUNC void text_begin_perspective(uint8_t* rdram, kalvo_context* ctx);    // 0x00266078
KALVO_FUNC void func_002662B8(uint8_t* rdram, kalvo_context* ctx);             // 0x002662B8
KALVO_FUNC void func_00266380(uint8_t* rdram, kalvo_context* ctx);             // 0x00266380
KALVO_FUNC void func_002665B8(uint8_t* rdram, kalvo_context* ctx);             // 0x002665B8
KALVO_FUNC void text_draw_string(uint8_t* rdram, kalvo_context* ctx);          // 0x00266828
KALVO_FUNC void text_draw_string_quads(uint8_t* rdram, kalvo_context* ctx);    // 0x00266A68
KALVO_FUNC void sprite_load_i4(uint8_t* rdram, kalvo_context* ctx);            // 0x00267264
KALVO_FUNC void sprite_draw_tile_i4(uint8_t* rdram, kalvo_context* ctx);       // 0x002673EC
KALVO_FUNC void sprite_draw_frame_quad(uint8_t* rdram, kalvo_context* ctx);    // 0x00267A9C
KALVO_FUNC void text_char_width_default(uint8_t* rdram, kalvo_context* ctx);   // 0x002688B4
KALVO_FUNC void text_init(uint8_t* rdram, kalvo_context* ctx);                 // 0x002688D0
KALVO_FUNC void gfx2d_quads_free(uint8_t* rdram, kalvo_context* ctx);          // 0x00268A6C
KALVO_FUNC void sprite_frame_select(uint8_t* rdram, kalvo_context* ctx);       // 0x00268AA8
KALVO_FUNC void text_set_color(uint8_t* rdram, kalvo_context* ctx);            // 0x00268CEC
KALVO_FUNC void text_set_scale(uint8_t* rdram, kalvo_context* ctx);            // 0x00268D04
KALVO_FUNC void text_char_width(uint8_t* rdram, kalvo_context* ctx);           // 0x00268E24
KALVO_FUNC void sprite_draw_frame_i4(uint8_t* rdram, kalvo_context* ctx);      // 0x00269214
KALVO_FUNC void text_font_build(uint8_t* rdram, kalvo_context* ctx);           // 0x002694EC

// ---- sprites.cpp: images, digits, gauges, meshes and raw images ----------------------
KALVO_FUNC void sprite_draw_scaled(uint8_t* rdram, kalvo_context* ctx);                 // 0x00264F8C
KALVO_FUNC void sprite_draw_number(uint8_t* rdram, kalvo_context* ctx);                 // 0x00265B40
KALVO_FUNC void sprite_load_rgba16_mask(uint8_t* rdram, kalvo_context* ctx);            // 0x00266C88
KALVO_FUNC void sprite_draw_tile_rgba16_mask(uint8_t* rdram, kalvo_context* ctx);       // 0x00266FD0
KALVO_FUNC void sprite_draw(uint8_t* rdram, kalvo_context* ctx);                        // 0x00267680
KALVO_FUNC void sprite_draw_on_quads(uint8_t* rdram, kalvo_context* ctx);               // 0x00267C98
KALVO_FUNC void sprite_build_quads(uint8_t* rdram, kalvo_context* ctx);                 // 0x00267F14
KALVO_FUNC void sprite_draw_raw_image(uint8_t* rdram, kalvo_context* ctx);              // 0x0026814C
KALVO_FUNC void sprite_get_size(uint8_t* rdram, kalvo_context* ctx);                    // 0x00268B0C
KALVO_FUNC void sprite_begin(uint8_t* rdram, kalvo_context* ctx);                       // 0x00268D1C
KALVO_FUNC void sprite_draw_frame_rgba16_mask(uint8_t* rdram, kalvo_context* ctx);      // 0x00268F08
KALVO_FUNC void sprite_frame_on_quads_rgba16_mask(uint8_t* rdram, kalvo_context* ctx);  // 0x002690D0
KALVO_FUNC void sprite_frame_on_quads_i4(uint8_t* rdram, kalvo_context* ctx);           // 0x002693BC
KALVO_FUNC void sprite_draw_quad(uint8_t* rdram, kalvo_context* ctx);                   // 0x00269560
KALVO_FUNC void sprite_draw_digits(uint8_t* rdram, kalvo_context* ctx);                 // 0x00269630

// ---- fills.cpp: flat rectangles, boxes, the screen fade and small helpers -----------
KALVO_FUNC void gfx2d_outline_rect(uint8_t* rdram, kalvo_context* ctx);     // 0x002648A0
KALVO_FUNC void gfx2d_bevel_box(uint8_t* rdram, kalvo_context* ctx);        // 0x00264AE0
KALVO_FUNC void screen_fade_reset(uint8_t* rdram, kalvo_context* ctx);      // 0x00268968
KALVO_FUNC void screen_fade_step(uint8_t* rdram, kalvo_context* ctx);       // 0x00268988
KALVO_FUNC void gfx2d_nop(uint8_t* rdram, kalvo_context* ctx);              // 0x00268A64
KALVO_FUNC void gfx2d_begin_fill(uint8_t* rdram, kalvo_context* ctx);       // 0x00268BA4
KALVO_FUNC void gfx2d_fill_rect(uint8_t* rdram, kalvo_context* ctx);        // 0x00268C04
KALVO_FUNC void util_free_at(uint8_t* rdram, kalvo_context* ctx);           // 0x00268EE0
KALVO_FUNC void util_vec2_from_shorts(uint8_t* rdram, kalvo_context* ctx);  // 0x0026A828

// ---- radar.cpp: the HUD radar panel of each player --------------------------------
KALVO_FUNC void hud_radar_setup_entry(uint8_t* rdram, kalvo_context* ctx);  // 0x0026978C
KALVO_FUNC void hud_radar_plot(uint8_t* rdram, kalvo_context* ctx);         // 0x0026997C
KALVO_FUNC void hud_radar_update(uint8_t* rdram, kalvo_context* ctx);       // 0x00269CC8
KALVO_FUNC void hud_radar_draw(uint8_t* rdram, kalvo_context* ctx);         // 0x0026A310
KALVO_FUNC void hud_radar_clear(uint8_t* rdram, kalvo_context* ctx);        // 0x0026A854
// The radar's set-up of a new character (radar_record, panel position): its two
// image meshes, the picture quad, position and alpha, the cleared picture and the
// palette. The character pool's overlay set-up runs it with x = y = 0.
void hud_radar_setup(uint8_t* rdram, kalvo_context* ctx, uint32_t record, int32_t x, int32_t y);

// ---- tints.cpp: colours derived from a base colour ---------------------------------
KALVO_FUNC void color_from_hue(uint8_t* rdram, kalvo_context* ctx);            // 0x00400818
KALVO_FUNC void color_toward_max_percent(uint8_t* rdram, kalvo_context* ctx);  // 0x00400BD0
KALVO_FUNC void color_darken_percent(uint8_t* rdram, kalvo_context* ctx);      // 0x00400CF4

// ---- pak_note.cpp: the game's save note on the controller pak ---------------------
KALVO_FUNC void pak_note_read(uint8_t* rdram, kalvo_context* ctx);            // 0x00407B40
KALVO_FUNC void pak_note_write(uint8_t* rdram, kalvo_context* ctx);           // 0x00407D00
KALVO_FUNC void pak_note_list(uint8_t* rdram, kalvo_context* ctx);            // 0x00407FC4
KALVO_FUNC void pak_probe_step(uint8_t* rdram, kalvo_context* ctx);           // 0x00408200
KALVO_FUNC void pak_setup(uint8_t* rdram, kalvo_context* ctx);                // 0x004083D4
KALVO_FUNC void pak_probe_all(uint8_t* rdram, kalvo_context* ctx);            // 0x00408514
KALVO_FUNC void pak_state_reset(uint8_t* rdram, kalvo_context* ctx);          // 0x00408744
KALVO_FUNC void pak_access_off(uint8_t* rdram, kalvo_context* ctx);           // 0x004087C0
KALVO_FUNC void pak_note_delete(uint8_t* rdram, kalvo_context* ctx);          // 0x004087D0
KALVO_FUNC void pak_scan_state(uint8_t* rdram, kalvo_context* ctx);           // 0x00408854
KALVO_FUNC void pak_repair(uint8_t* rdram, kalvo_context* ctx);               // 0x00408864
KALVO_FUNC void pak_select_controller(uint8_t* rdram, kalvo_context* ctx);    // 0x004088D8
KALVO_FUNC void pak_current_controller(uint8_t* rdram, kalvo_context* ctx);   // 0x00408908
KALVO_FUNC void pak_use_controller(uint8_t* rdram, kalvo_context* ctx);       // 0x00408918
KALVO_FUNC void pak_pages_for_bytes(uint8_t* rdram, kalvo_context* ctx);      // 0x00408954
KALVO_FUNC void pak_bytes_for_pages(uint8_t* rdram, kalvo_context* ctx);      // 0x0040896C
KALVO_FUNC void pak_note_bytes_for_size(uint8_t* rdram, kalvo_context* ctx);  // 0x00408974
KALVO_FUNC void pak_controller_label(uint8_t* rdram, kalvo_context* ctx);     // 0x00408990
KALVO_FUNC void pak_free_pages(uint8_t* rdram, kalvo_context* ctx);           // 0x004089BC
KALVO_FUNC void pak_note_check(uint8_t* rdram, kalvo_context* ctx);           // 0x004089CC
KALVO_FUNC void pak_next_controller(uint8_t* rdram, kalvo_context* ctx);      // 0x00408A1C
KALVO_FUNC void pak_mark_current(uint8_t* rdram, kalvo_context* ctx);         // 0x00408ADC
KALVO_FUNC void pak_status_from_pfs(uint8_t* rdram, kalvo_context* ctx);      // 0x00408AFC
KALVO_FUNC void pak_name_encode(uint8_t* rdram, kalvo_context* ctx);          // 0x00408B5C
KALVO_FUNC void pak_check_byte(uint8_t* rdram, kalvo_context* ctx);           // 0x00408BD8

// ---- pak_file_system.cpp: the controller pak's file system -------------------------
KALVO_FUNC void pfs_allocate_file(uint8_t* rdram, kalvo_context* ctx);    // 0x0040F318
KALVO_FUNC void pfs_claim_pages(uint8_t* rdram, kalvo_context* ctx);      // 0x0040F6BC
KALVO_FUNC void pfs_clear_page(uint8_t* rdram, kalvo_context* ctx);       // 0x0040F888
KALVO_FUNC void pfs_delete_file(uint8_t* rdram, kalvo_context* ctx);      // 0x0040F918
KALVO_FUNC void pfs_release_pages(uint8_t* rdram, kalvo_context* ctx);    // 0x0040FB44
KALVO_FUNC void pfs_page_sum(uint8_t* rdram, kalvo_context* ctx);         // 0x0040FCE4
KALVO_FUNC void pfs_file_state(uint8_t* rdram, kalvo_context* ctx);       // 0x0040FDB8
KALVO_FUNC void pfs_free_blocks(uint8_t* rdram, kalvo_context* ctx);      // 0x0040FFF8
KALVO_FUNC void osPfsInitPak(uint8_t* rdram, kalvo_context* ctx);         // 0x004102F0
KALVO_FUNC void pfs_read_write_file(uint8_t* rdram, kalvo_context* ctx);  // 0x00410E78
KALVO_FUNC void pfs_repair_id(uint8_t* rdram, kalvo_context* ctx);        // 0x004112B0
KALVO_FUNC void pfs_find_file(uint8_t* rdram, kalvo_context* ctx);        // 0x00411460
KALVO_FUNC void pfs_rebuild_id(uint8_t* rdram, kalvo_context* ctx);       // 0x004115D8
KALVO_FUNC void pfs_check_id_copies(uint8_t* rdram, kalvo_context* ctx);  // 0x004118C0
KALVO_FUNC void pfs_reload_id(uint8_t* rdram, kalvo_context* ctx);        // 0x00411A30
KALVO_FUNC void pfs_rw_inode(uint8_t* rdram, kalvo_context* ctx);         // 0x00411C1C
KALVO_FUNC void __osSumcalc(uint8_t* rdram, kalvo_context* ctx);          // 0x00411EFC
KALVO_FUNC void __osIdCheckSum(uint8_t* rdram, kalvo_context* ctx);       // 0x00411F2C
KALVO_FUNC void pfs_check_id(uint8_t* rdram, kalvo_context* ctx);         // 0x00411F74
KALVO_FUNC void __osPfsSelectBank(uint8_t* rdram, kalvo_context* ctx);    // 0x0041203C

// ---- pak_check.cpp: the file-system check of every opening --------------------------
KALVO_FUNC void pfs_check_file_system(uint8_t* rdram, kalvo_context* ctx);  // 0x004104C0
KALVO_FUNC void pfs_build_link_map(uint8_t* rdram, kalvo_context* ctx);     // 0x004108FC
KALVO_FUNC void pfs_count_links(uint8_t* rdram, kalvo_context* ctx);        // 0x00410A48


// ---- save_record.cpp: the save record and the pak status check ----------------------
KALVO_FUNC void save_restore(uint8_t* rdram, kalvo_context* ctx);       // 0x004095C4
KALVO_FUNC void pak_check_status(uint8_t* rdram, kalvo_context* ctx);   // 0x0040970C
KALVO_FUNC void save_record_build(uint8_t* rdram, kalvo_context* ctx);  // 0x0040B78C

// ---- pak_screen.cpp: the controller-pak screen ---------------------------------------
KALVO_FUNC void pak_screen_step(uint8_t* rdram, kalvo_context* ctx);           // 0x00408C08
KALVO_FUNC void pak_screen_input(uint8_t* rdram, kalvo_context* ctx);          // 0x00408EF4
KALVO_FUNC void pak_screen_refresh(uint8_t* rdram, kalvo_context* ctx);        // 0x00409284
KALVO_FUNC void pak_screen_list_cursor(uint8_t* rdram, kalvo_context* ctx);    // 0x004094D4
KALVO_FUNC void func_0040985C(uint8_t* rdram, kalvo_context* ctx);             // 0x0040985C
KALVO_FUNC void pak_screen_draw(uint8_t* rdram, kalvo_context* ctx);           // 0x00409A7C
KALVO_FUNC void pak_screen_setup(uint8_t* rdram, kalvo_context* ctx);          // 0x0040B39C
KALVO_FUNC void pak_screen_teardown(uint8_t* rdram, kalvo_context* ctx);       // 0x0040B490
KALVO_FUNC void pak_screen_read_save(uint8_t* rdram, kalvo_context* ctx);      // 0x0040B4B4
KALVO_FUNC void pak_screen_write_save(uint8_t* rdram, kalvo_context* ctx);     // 0x0040B4F0
KALVO_FUNC void pak_screen_delete_note(uint8_t* rdram, kalvo_context* ctx);    // 0x0040B530
KALVO_FUNC void pak_screen_rescan(uint8_t* rdram, kalvo_context* ctx);         // 0x0040B564
KALVO_FUNC void pak_screen_update_space(uint8_t* rdram, kalvo_context* ctx);   // 0x0040B59C
KALVO_FUNC void pak_screen_note_check(uint8_t* rdram, kalvo_context* ctx);     // 0x0040B658
KALVO_FUNC void pak_screen_option_cursor(uint8_t* rdram, kalvo_context* ctx);  // 0x0040B684
KALVO_FUNC void pak_screen_open_notice(uint8_t* rdram, kalvo_context* ctx);    // 0x0040B8B8

// ---- pak_screen_callbacks.cpp: the controller-pak screen's page callbacks -----------
KALVO_FUNC void pak_screen_enter_from_menu(uint8_t* rdram, kalvo_context* ctx);  // 0x00406A34
KALVO_FUNC void pak_note_list_pages(uint8_t* rdram, kalvo_context* ctx);         // 0x0040B5DC
KALVO_FUNC void pak_note_list_name(uint8_t* rdram, kalvo_context* ctx);          // 0x0040B5FC
KALVO_FUNC void pak_note_list_ext(uint8_t* rdram, kalvo_context* ctx);           // 0x0040B63C
KALVO_FUNC void pak_note_list_count(uint8_t* rdram, kalvo_context* ctx);         // 0x0040B674
KALVO_FUNC void pak_screen_init(uint8_t* rdram, kalvo_context* ctx);             // 0x0040B904
KALVO_FUNC void pak_screen_close(uint8_t* rdram, kalvo_context* ctx);            // 0x0040B974
KALVO_FUNC void pak_screen_leave_step(uint8_t* rdram, kalvo_context* ctx);       // 0x0040B990
KALVO_FUNC void pak_screen_page_draw(uint8_t* rdram, kalvo_context* ctx);        // 0x0040BABC
KALVO_FUNC void pak_notice_timer_init(uint8_t* rdram, kalvo_context* ctx);       // 0x0040BB08
KALVO_FUNC void pak_notice_timer_step(uint8_t* rdram, kalvo_context* ctx);       // 0x0040BB28
KALVO_FUNC void pak_answer_open_question(uint8_t* rdram, kalvo_context* ctx);    // 0x0040BB60
KALVO_FUNC void pak_answer_status(uint8_t* rdram, kalvo_context* ctx);           // 0x0040BBD4
KALVO_FUNC void pak_answer_none(uint8_t* rdram, kalvo_context* ctx);             // 0x0040BC64
KALVO_FUNC void pak_answer_repair(uint8_t* rdram, kalvo_context* ctx);           // 0x0040BCB4
KALVO_FUNC void pak_answer_three(uint8_t* rdram, kalvo_context* ctx);            // 0x0040BD70
KALVO_FUNC void pak_press_start(uint8_t* rdram, kalvo_context* ctx);             // 0x0040BD84
KALVO_FUNC void pak_answer_yes_1(uint8_t* rdram, kalvo_context* ctx);            // 0x0040BE04
KALVO_FUNC void pak_answer_no_1(uint8_t* rdram, kalvo_context* ctx);             // 0x0040BE18
KALVO_FUNC void pak_answer_yes_2(uint8_t* rdram, kalvo_context* ctx);            // 0x0040BE28
KALVO_FUNC void pak_answer_no_2(uint8_t* rdram, kalvo_context* ctx);             // 0x0040BE3C
KALVO_FUNC void pak_answer_yes_3(uint8_t* rdram, kalvo_context* ctx);            // 0x0040BE4C
KALVO_FUNC void pak_answer_no_3(uint8_t* rdram, kalvo_context* ctx);             // 0x0040BE60

}  // namespace game
