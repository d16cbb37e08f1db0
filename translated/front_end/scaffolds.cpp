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
std::atomic<bool> g_text_init_noted{false};
std::atomic<bool> g_screen_fade_step_noted{false};
std::atomic<bool> g_options_set_defaults_noted{false};
std::atomic<bool> g_video_refresh_mode_noted{false};
std::atomic<bool> g_menu_count_open_noted{false};
std::atomic<bool> g_menu_page_close_noted{false};
std::atomic<bool> g_video_alloc_buffers_noted{false};
std::atomic<bool> g_fb_record_clear_noted{false};
std::atomic<bool> g_text_begin_noted{false};
std::atomic<bool> g_text_draw_string_noted{false};
std::atomic<bool> g_text_set_color_noted{false};
std::atomic<bool> g_text_set_scale_noted{false};
std::atomic<bool> g_color_from_hue_noted{false};
std::atomic<bool> g_color_toward_max_percent_noted{false};
std::atomic<bool> g_color_darken_percent_noted{false};

// The colour helpers' least form: the colour unchanged into the three result bytes.
void copy_colour(uint8_t* rdram, kalvo_context* ctx) {
    for (unsigned i = 0; i < 3; ++i)
        kalvo::write_u8(rdram, kalvo::arg_u32(rdram, ctx, 4 + i), static_cast<uint8_t>(kalvo::arg_u32(rdram, ctx, 1 + i)));
}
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

// text_init 0x002688D0  a0=2D overlay
void text_init(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_text_init_noted, "text_init", 0x002688D0);
}

// screen_fade_step 0x00268988  a0=2D overlay
void screen_fade_step(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_screen_fade_step_noted, "screen_fade_step", 0x00268988);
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

// text_begin 0x00265F44  (no arguments)
void text_begin(uint8_t*, kalvo_context*) { note_scaffold_once(g_text_begin_noted, "text_begin", 0x00265F44); }

// text_draw_string 0x00266828  a0=text a1=x a2=y a3=alpha
void text_draw_string(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_text_draw_string_noted, "text_draw_string", 0x00266828);
}

// text_set_color 0x00268CEC  a0=red a1=green a2=blue
void text_set_color(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_text_set_color_noted, "text_set_color", 0x00268CEC);
}

// text_set_scale 0x00268D04  f12=x scale f14=y scale
void text_set_scale(uint8_t*, kalvo_context*) {
    note_scaffold_once(g_text_set_scale_noted, "text_set_scale", 0x00268D04);
}


// color_from_hue 0x00400818  a0=hue shift a1-a3=red, green, blue sp+16..24=result addresses
void color_from_hue(uint8_t* rdram, kalvo_context* ctx) {
    note_scaffold_once(g_color_from_hue_noted, "color_from_hue", 0x00400818);
    copy_colour(rdram, ctx);
}

// color_toward_max_percent 0x00400BD0  a0=percentage a1-a3=red, green, blue sp+16..24=result addresses
void color_toward_max_percent(uint8_t* rdram, kalvo_context* ctx) {
    note_scaffold_once(g_color_toward_max_percent_noted, "color_toward_max_percent", 0x00400BD0);
    copy_colour(rdram, ctx);
}

// color_darken_percent 0x00400CF4  a0=percentage a1-a3=red, green, blue sp+16..24=result addresses
void color_darken_percent(uint8_t* rdram, kalvo_context* ctx) {
    note_scaffold_once(g_color_darken_percent_noted, "color_darken_percent", 0x00400CF4);
    copy_colour(rdram, ctx);
}

}  // namespace game
