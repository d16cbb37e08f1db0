// Front-end routines that other code already calls but whose own translation
// has not landed: each says once that it ran and returns without doing anything.
// Listed in this folder's README; each goes when its routine is translated.
#include "front_end/front_end.h"
#include "scaffold.h"

namespace game {

namespace {
std::atomic<bool> g_menu_list_init_noted{false};
std::atomic<bool> g_menu_list_update_noted{false};
std::atomic<bool> g_menu_list_draw_noted{false};
std::atomic<bool> g_podium_draw_stands_noted{false};
std::atomic<bool> g_level_show_results_noted{false};
std::atomic<bool> g_options_set_defaults_noted{false};
std::atomic<bool> g_video_refresh_mode_noted{false};
std::atomic<bool> g_menu_count_open_noted{false};
std::atomic<bool> g_menu_page_close_noted{false};
std::atomic<bool> g_video_alloc_buffers_noted{false};
std::atomic<bool> g_fb_record_clear_noted{false};

}  // namespace

// menu_list_init 0x00403864  a0=a camera view's list of open menu pages
void menu_list_init(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_menu_list_init_noted, "menu_list_init", 0x00403864);
}

// menu_list_update 0x00403C3C  a0=a camera view's list of open menu pages
void menu_list_update(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_menu_list_update_noted, "menu_list_update", 0x00403C3C);
}

// menu_list_draw 0x00403CF8  a0=a camera view's list of open menu pages
void menu_list_draw(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_menu_list_draw_noted, "menu_list_draw", 0x00403CF8);
}

// level_show_results 0x004078AC  a0=character
void level_show_results(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_level_show_results_noted, "level_show_results", 0x004078AC);
}

// podium_draw_stands 0x0040CB68  (no arguments)
void podium_draw_stands(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_podium_draw_stands_noted, "podium_draw_stands", 0x0040CB68);
}

// options_set_defaults 0x00276728  a0=game_options
void options_set_defaults(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_options_set_defaults_noted, "options_set_defaults", 0x00276728);
}

// video_refresh_mode 0x004005E8  (no arguments)
void video_refresh_mode(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_video_refresh_mode_noted, "video_refresh_mode", 0x004005E8);
}

// menu_count_open 0x00403D4C  a0=menu stack -> v0=0
void menu_count_open(uint8_t*, kalvo_context* ctx) {
    note_scaffold_once(g_menu_count_open_noted, "menu_count_open", 0x00403D4C);
    kalvo::set_result_u32(ctx, 0);
}

// menu_page_close 0x0040443C  a0=menu stack a1=page
void menu_page_close(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_menu_page_close_noted, "menu_page_close", 0x0040443C);
}

// video_alloc_buffers 0x0040BF20  a0=frame-buffer record
void video_alloc_buffers(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_video_alloc_buffers_noted, "video_alloc_buffers", 0x0040BF20);
}

// fb_record_clear 0x0040C1E8  a0=frame-buffer record
void fb_record_clear(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_fb_record_clear_noted, "fb_record_clear", 0x0040C1E8);
}

}  // namespace game
