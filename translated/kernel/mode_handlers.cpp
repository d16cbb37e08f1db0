// The enter and retrace handlers that game_mode_table names, and the per-mode
// reset they share: attract sequences (a level sequence plays until a button or
// its end moves on), the title and the timer screens, the front end, play, the
// match, the menus, the front-end screen set, the video re-apply after a reset
// and the match's timing. Handlers that act on A or START clear the merged pad's
// button word, so the press does not act again in the next mode.
#include <bit>

#include "audio/audio.h"
#include "characters/characters.h"
#include "front_end/front_end.h"
#include "kernel/calls.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "os/entry_points.h"
#include "rendering/rendering.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_s8;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
namespace gs = kernel::state;
namespace lp = kernel::loop;
namespace md = kernel::modes;

constexpr uint32_t world_record = lp::world_record;

// Character records link through +0x159C and hold their camera view at +0xA54;
// camera views link through +4.
constexpr uint32_t char_next = 0x159C;
constexpr uint32_t char_view = 0xA54;
constexpr uint32_t view_next = 0x4;
constexpr uint32_t char_free_list = 0xC;
constexpr uint32_t char_used_list = 0x20;

// Front-end words the menu enter sets, and its page.
constexpr uint32_t fe_word_dc8 = 0x80103DC8;
constexpr uint32_t fe_word_bcc = 0x80103BCC;
constexpr uint32_t fe_word_dbc = 0x80103DBC;
constexpr uint32_t fe_word_dd8 = 0x80103DD8;
constexpr uint32_t fe_half_bd0 = 0x80103BD0;
constexpr uint32_t fe_menu_page = 0x80103DB8;

// Game data: the timers' lengths, the view floats, the video constants.
constexpr uint32_t timer_screen_length = 0x800A76E0;
constexpr uint32_t intro_length = 0x800A76E4;
constexpr uint32_t title_length = 0x800A76E8;
constexpr uint32_t view_front_end = 0x800A76B0;
constexpr uint32_t view_play = 0x800A76B4;
constexpr uint32_t view_match = 0x800A76B8;
constexpr uint32_t view_reset = 0x800A76BC;
constexpr uint32_t view_menu_a = 0x800A76FC;
constexpr uint32_t view_menu_b = 0x800A7700;
constexpr uint32_t view_menu_c = 0x800A7704;
constexpr uint32_t view_fe_screen = 0x800A7708;
constexpr uint32_t video_y_scale = 0x800A770C;
constexpr uint32_t vi_mode_small = 0x800B3590;
constexpr uint32_t vi_mode_large = 0x800B3810;
constexpr uint32_t more_than_4mb = 0x800BD6A8;
constexpr uint32_t timed_match_word = 0x800C0D5C;
constexpr uint32_t restore_word = 0x800AB6C4;
constexpr uint32_t stay_word = 0x800AB534;
constexpr uint32_t attract_kind_word = 0x80103554;
constexpr uint32_t four_mb = 0x400000;

// Section-1 page templates of the menus.
constexpr uint32_t page_front_end_after_match = 0x415988;
constexpr uint32_t page_front_end = 0x415C20;
constexpr uint32_t page_menu = 0x415EA0;
constexpr uint32_t page_menu_a = 0x416D50;
constexpr uint32_t page_menu_b = 0x415CA8;
constexpr uint32_t page_menu_c = 0x415DD0;
constexpr uint32_t page_menu_c_stay = 0x415E58;

constexpr uint32_t level_front_end = 100;
constexpr uint32_t level_stay = 500;
constexpr uint32_t level_match = 650;
constexpr uint32_t music_front_end = 10;
constexpr uint32_t music_fe_screen = 20;
constexpr uint32_t music_none = 0xFFFFFFFF;
constexpr int32_t mode_attract = 8;
constexpr int32_t mode_front_end = 10;

uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

void request(uint8_t* rdram, kalvo_context* ctx, uint32_t state, int32_t mode) {
    call(game_request_mode, rdram, ctx, {state, static_cast<uint32_t>(mode)});
}

// A or START on the merged pad.
bool confirm_pressed(uint8_t* rdram) { return (read_u32(rdram, md::buttons) & md::confirm_mask) != 0; }
void clear_buttons(uint8_t* rdram) { write_u32(rdram, md::buttons, 0); }

// The steps every resetting enter handler performs, with its own view float.
void reset_mode(uint8_t* rdram, kalvo_context* ctx, uint32_t state, uint32_t view_float) {
    call(coll_init_tables, rdram, ctx, {});
    write_u32(rdram, lp::mode_frame_counter, 0);
    write_u32(rdram, state + gs::freeze_word, 0);
    call(coll_init_tables, rdram, ctx, {});
    call(screen_fade_reset, rdram, ctx, {state + gs::overlay});
    call(menu_list_init, rdram, ctx, {state + gs::menu_stack});
    call(level_request_transition, rdram, ctx, {world_record, read_u32(rdram, md::pending_level), 0});
    call(fx_system_init, rdram, ctx, {state + md::effect_system});
    const float v = read_f32(rdram, view_float);
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, md::view_floats + 4 * i, v);
}

// Every camera view of the pool's used list starts to fade from black.
void fade_all_views(uint8_t* rdram, kalvo_context* ctx, uint32_t state, uint32_t speed) {
    for (uint32_t v = read_u32(rdram, state + gs::camera_used_head); v != 0; v = read_u32(rdram, v + view_next))
        call(cam_fade_from_black, rdram, ctx, {v, speed});
}

// Whether level `id` has a start point.
bool has_start_point(uint8_t* rdram, kalvo_context* ctx, uint32_t id) {
    const uint32_t sp = kalvo::open_frame(ctx, 0x30);
    const uint32_t found = call(level_pick_point, rdram, ctx, {world_record, id, sp + 0x18});
    kalvo::close_frame(ctx, 0x30);
    return found != 0;
}

uint32_t open_page(uint8_t* rdram, kalvo_context* ctx, uint32_t state, uint32_t page) {
    return call(menu_page_open, rdram, ctx, {state + gs::menu_stack, page, 0, kernel::cont::merged});
}

void enter_menu(uint8_t* rdram, kalvo_context* ctx, uint32_t state, uint32_t view_float, uint32_t page) {
    reset_mode(rdram, ctx, state, view_float);
    open_page(rdram, ctx, state, page);
}

// The two timers: true once the timer has run out this retrace.
bool run_down(uint8_t* rdram, uint32_t timer) {
    const float t = read_f32(rdram, timer) - read_f32(rdram, lp::frame_time_factor);
    write_f32(rdram, timer, t);
    if (t > 0.0f) return false;
    write_f32(rdram, timer, 0.0f);
    return true;
}
}  // namespace

// ---- the common pieces ----------------------------------------------------------------

// mode_enter_reset 0x00209B80  a0=game_state: the per-mode reset with its own view float.
void mode_enter_reset(uint8_t* rdram, kalvo_context* ctx) { reset_mode(rdram, ctx, arg(ctx, 0), view_reset); }

// title_timer_clear 0x00209C14
void title_timer_clear(uint8_t* rdram, kalvo_context*) { write_f32(rdram, md::title_timer, 0.0f); }

// title_active 0x00209C24  -> v0=1 from the title's entry until it has chosen its next mode
void title_active(uint8_t* rdram, kalvo_context* ctx) { kalvo::set_result_u32(ctx, read_u32(rdram, md::title_flag)); }

// mode_enter_attract 0x0020B540  a0=game_state a1=sequence kind: one character
// and view, the sequence of that kind queued and its level loaded.
void mode_enter_attract(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0), kind = arg(ctx, 1);
    call(cam_manager_init, rdram, ctx, {state + gs::camera_manager, 1});
    call(char_pool_init, rdram, ctx, {state + gs::char_pool, 1});
    int32_t level = static_cast<int32_t>(call(levelflow_queue_by_kind, rdram, ctx, {kind}));
    if (level < 0) level = 0;
    write_u32(rdram, lp::mode_frame_counter, 0);
    call(level_request_level, rdram, ctx, {world_record, static_cast<uint32_t>(level)});
    call(level_load_blob, rdram, ctx, {world_record});
}

// mode_retrace_attract 0x0020B5C0  a0=game_state a1=mode at the sequence's end
// a2=mode on A or START: A or START fades out to the front end when the sequence
// runs as mode 8 after the front end has been shown, else to the button's mode;
// the sequence's end switches at once.
void mode_retrace_attract(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0), next = arg(ctx, 1), button_mode = arg(ctx, 2);
    if (confirm_pressed(rdram)) {
        const bool to_front_end = read_s32(rdram, state + gs::current_mode) == mode_attract &&
                                  read_u32(rdram, md::front_end_flag) == 1;
        request(rdram, ctx, state, to_front_end ? mode_front_end : static_cast<int32_t>(button_mode));
        clear_buttons(rdram);
    } else if (call(levelflow_is_idle, rdram, ctx, {}) != 0) {
        call(game_set_mode_now, rdram, ctx, {state, next});
    }
}

// ---- the attract sets: enter and retrace of each ----------------------------------------
// func_0020A4E4 / func_0020A55C: kind 85, next mode 6.
void func_0020A4E4(uint8_t* rdram, kalvo_context* ctx) { call(mode_enter_attract, rdram, ctx, {arg(ctx, 0), 85}); }
void func_0020A55C(uint8_t* rdram, kalvo_context* ctx) { call(mode_retrace_attract, rdram, ctx, {arg(ctx, 0), 6, 6}); }
// func_0020A714 / func_0020A78C: kind 100, next mode 7.
void func_0020A714(uint8_t* rdram, kalvo_context* ctx) { call(mode_enter_attract, rdram, ctx, {arg(ctx, 0), 100}); }
void func_0020A78C(uint8_t* rdram, kalvo_context* ctx) { call(mode_retrace_attract, rdram, ctx, {arg(ctx, 0), 7, 7}); }
// func_0020A924 / func_0020A99C: kind 90, next mode 4.
void func_0020A924(uint8_t* rdram, kalvo_context* ctx) { call(mode_enter_attract, rdram, ctx, {arg(ctx, 0), 90}); }
void func_0020A99C(uint8_t* rdram, kalvo_context* ctx) { call(mode_retrace_attract, rdram, ctx, {arg(ctx, 0), 4, 4}); }
// func_0020AA98 / func_0020AB10: kind 110, next mode 9.
void func_0020AA98(uint8_t* rdram, kalvo_context* ctx) { call(mode_enter_attract, rdram, ctx, {arg(ctx, 0), 110}); }
void func_0020AB10(uint8_t* rdram, kalvo_context* ctx) { call(mode_retrace_attract, rdram, ctx, {arg(ctx, 0), 9, 9}); }
// func_0020AC0C / func_0020AC84: kind 111, mode 10 on both paths.
void func_0020AC0C(uint8_t* rdram, kalvo_context* ctx) { call(mode_enter_attract, rdram, ctx, {arg(ctx, 0), 111}); }
void func_0020AC84(uint8_t* rdram, kalvo_context* ctx) {
    call(mode_retrace_attract, rdram, ctx, {arg(ctx, 0), mode_front_end, mode_front_end});
}
// func_0020B388 / func_0020B410: the kind the front end left at 0x80103554, mode 10 on both paths.
void func_0020B388(uint8_t* rdram, kalvo_context* ctx) {
    call(mode_enter_attract, rdram, ctx, {arg(ctx, 0), read_u32(rdram, attract_kind_word)});
}
void func_0020B410(uint8_t* rdram, kalvo_context* ctx) {
    call(mode_retrace_attract, rdram, ctx, {arg(ctx, 0), mode_front_end, mode_front_end});
}

// ---- title and timers -------------------------------------------------------------------

// func_0020A260  a0=game_state: the timer screen's enter.
void func_0020A260(uint8_t* rdram, kalvo_context* ctx) {
    call(pak_access_off, rdram, ctx, {});
    call(snd_music_play, rdram, ctx, {music_none, 0});
    write_f32(rdram, md::title_timer, read_f32(rdram, timer_screen_length));
}

// func_0020A298  a0=game_state: the timer screen's retrace; when its time is up,
// mode 5 on a 4 MB console, else mode 3.
void func_0020A298(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    if (run_down(rdram, md::title_timer))
        request(rdram, ctx, state, read_u32(rdram, kernel::mem_size) == four_mb ? 5 : 3);
}

// func_0020A32C  a0=game_state: the intro timer's retrace. Its latch is never
// cleared, so a later visit moves on to mode 5 at its first retrace.
void func_0020A32C(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    if (confirm_pressed(rdram)) {
        write_u32(rdram, md::intro_latch, 1);
        clear_buttons(rdram);
    }
    if (read_u32(rdram, md::intro_latch) == 0 && read_f32(rdram, state + gs::play_time) > read_f32(rdram, intro_length))
        write_u32(rdram, md::intro_latch, 1);
    if (read_u32(rdram, md::intro_latch) != 0) request(rdram, ctx, state, 5);
}

// func_0020A3B4  a0=game_state: the title's enter.
void func_0020A3B4(uint8_t* rdram, kalvo_context* ctx) {
    write_u32(rdram, md::title_flag, 1);
    write_u32(rdram, md::title_latch, 0);
    write_f32(rdram, md::title_timer, read_f32(rdram, title_length));
    call(snd_music_play, rdram, ctx, {music_none, 0});
}

// func_0020A3F8  a0=game_state: the title's retrace. A or START (once the front
// end has been shown) leads to the front end, the time-out to the attract
// sequence of mode 8; the title chooses once.
void func_0020A3F8(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    const bool expired = run_down(rdram, md::title_timer);
    const bool button = confirm_pressed(rdram) && read_u32(rdram, md::front_end_flag) == 1;
    if ((!button && !expired) || read_u32(rdram, md::title_latch) != 0) return;
    write_f32(rdram, md::title_timer, 0.0f);
    request(rdram, ctx, state, button ? mode_front_end : mode_attract);
    if (button) clear_buttons(rdram);
    write_u32(rdram, md::title_latch, 1);
    write_u32(rdram, md::title_flag, 0);
}

// ---- front end, play, match, menus --------------------------------------------------

// func_00208D2C  a0=game_state: the front end's enter, with its start level 100
// (0 when that has no start point) and the page for the way the last mode ended.
void func_00208D2C(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    write_u32(rdram, md::front_end_flag, 1);
    write_u8(rdram, state + md::multiplayer, 0);
    write_u8(rdram, state + md::player_count, 1);
    call(cam_manager_init, rdram, ctx, {state + gs::camera_manager, 1});
    call(char_pool_init, rdram, ctx, {state + gs::char_pool, 1});
    write_u32(rdram, md::pending_level, level_front_end);
    reset_mode(rdram, ctx, state, view_front_end);
    if (!has_start_point(rdram, ctx, level_front_end)) {
        write_u32(rdram, md::pending_level, 0);
        call(level_request_transition, rdram, ctx, {world_record, 0, 0});
    }
    open_page(rdram, ctx, state, read_u32(rdram, lp::exit_reason) == 2 ? page_front_end_after_match : page_front_end);
    call(snd_music_play, rdram, ctx, {music_front_end, 0});
}

// func_00208E94  a0=game_state: play's enter. A fresh start sets up the players
// (restoring the saved game when asked); a restart fades every view in and
// respawns them. The level is the stay level 500, the multiplayer variant's or
// the front end's selection; with the random variant every player is told the
// variant's name.
void func_00208E94(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    const uint32_t players = read_u8(rdram, state + md::player_count);
    if (read_u32(rdram, lp::exit_reason) != 0) {
        call(cam_manager_init, rdram, ctx, {state + gs::camera_manager, players});
        call(char_pool_init, rdram, ctx, {state + gs::char_pool, players});
        write_u32(rdram, lp::exit_reason, 0);
        if (read_u32(rdram, restore_word) != 0) {
            call(save_restore, rdram, ctx, {});
            write_u32(rdram, restore_word, 0);
        }
    } else {
        fade_all_views(rdram, ctx, state, bits(0.2f));
        call(char_pool_respawn_all, rdram, ctx, {state + gs::char_pool});
    }
    call(level_load_blob, rdram, ctx, {world_record});

    const bool multiplayer = read_u8(rdram, lp::multiplayer_byte) != 0;
    const int8_t variant = read_s8(rdram, state + md::variant);
    uint32_t level;
    if (read_u32(rdram, stay_word) != 0) {
        level = level_stay;
        write_u32(rdram, stay_word, 0);
    } else {
        const uint32_t id = multiplayer ? call(level_set_variant, rdram, ctx,
                                               {world_record, static_cast<uint32_t>(static_cast<int32_t>(variant))})
                                        : call(level_id_of_selection, rdram, ctx, {world_record});
        level = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(id)));
    }
    if (multiplayer && variant == -1) {
        const uint32_t name = call(world_table_word, rdram, ctx, {read_u32(rdram, world_record + md::world_variant_index)});
        for (uint32_t c = read_u32(rdram, state + gs::char_used_head); c != 0; c = read_u32(rdram, c + char_next))
            call(hud_msg_post_timed, rdram, ctx,
                 {state + gs::camera_manager, read_u32(rdram, c + char_view), name, bits(3.0f)});
    }
    write_u32(rdram, md::pending_level, has_start_point(rdram, ctx, level) ? level : 0);
    reset_mode(rdram, ctx, state, view_play);
    call(cont_rumble_reset_all, rdram, ctx, {});
    call(cont_set_rumble_all, rdram, ctx, {1});
    write_f32(rdram, md::overlay_fade_level, read_f32(rdram, view_play));
    write_u32(rdram, lp::overlay_fade_state, 3);
}

// func_00209270  a0=game_state: the match's enter. Only the last character of
// the used list stays: the others give back their views and go to the free list.
void func_00209270(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    call(player_rank_sort, rdram, ctx, {});
    const uint32_t pool = state + gs::char_pool;
    uint32_t c = read_u32(rdram, state + gs::char_used_head);
    while (c != 0 && read_u32(rdram, c + char_next) != 0) {
        const uint32_t next = read_u32(rdram, c + char_next);
        const uint32_t view = read_u32(rdram, c + char_view);
        if (view != 0) {
            call(cam_pool_release, rdram, ctx, {state + gs::camera_manager, view});
            write_u32(rdram, c + char_view, 0);
        }
        call(list_remove, rdram, ctx, {pool + char_used_list, c});
        call(list_prepend, rdram, ctx, {pool + char_free_list, c});
        c = next;
    }
    call(cam_layout_viewports, rdram, ctx, {state + gs::camera_manager});
    const uint32_t view = read_u32(rdram, state + gs::camera_used_head);
    if (view != 0) call(cam_fade_from_black, rdram, ctx, {view, read_u32(rdram, view_match)});
    write_u32(rdram, md::pending_level, level_match);
    reset_mode(rdram, ctx, state, view_match);
    call(levelflow_queue_intro, rdram, ctx, {});
    write_u8(rdram, state + md::multiplayer, 0);
    write_u8(rdram, state + md::player_count, 1);
    write_u32(rdram, md::match_countdown, 2);
}

// func_0020A154  a0=game_state: a menu's enter that keeps the mode's state.
void func_0020A154(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    call(cam_manager_init, rdram, ctx, {state + gs::camera_manager, 1});
    call(char_pool_init, rdram, ctx, {state + gs::char_pool, 1});
    write_u32(rdram, fe_word_dc8, 0);
    write_u32(rdram, fe_word_bcc, 2);
    write_u32(rdram, fe_word_dbc, 1);
    write_u32(rdram, fe_word_dd8, 1);
    const uint32_t page = open_page(rdram, ctx, state, page_menu);
    write_u16(rdram, fe_half_bd0, 1);
    write_u32(rdram, fe_menu_page, page);
}

// func_0020ADB8  a0=game_state: a menu's enter.
void func_0020ADB8(uint8_t* rdram, kalvo_context* ctx) { enter_menu(rdram, ctx, arg(ctx, 0), view_menu_a, page_menu_a); }

// func_0020AEA4  a0=game_state: a menu's enter over views fading in.
void func_0020AEA4(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    fade_all_views(rdram, ctx, state, bits(0.5f));
    enter_menu(rdram, ctx, state, view_menu_b, page_menu_b);
}

// func_0020AFF4  a0=game_state: a menu's enter whose page depends on whether the
// stay level 500 is pending; the front end's level 100 is pending after it.
void func_0020AFF4(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    const uint32_t page = read_u32(rdram, md::pending_level) == level_stay ? page_menu_c_stay : page_menu_c;
    write_u32(rdram, md::pending_level, level_front_end);
    enter_menu(rdram, ctx, state, view_menu_c, page);
}

// func_0020B110  a0=game_state: the front-end screen set's enter.
void func_0020B110(uint8_t* rdram, kalvo_context* ctx) {
    reset_mode(rdram, ctx, arg(ctx, 0), view_fe_screen);
    call(story_init, rdram, ctx, {});
    call(snd_music_play, rdram, ctx, {music_fe_screen, 0});
}

// func_0020B1C8  a0=game_state: the front-end screen set's retrace.
void func_0020B1C8(uint8_t* rdram, kalvo_context* ctx) { call(story_step, rdram, ctx, {}); }

// ---- other retraces ----------------------------------------------------------------------

// func_0020B21C  a0=game_state: while the reset flag is up, the video mode is
// applied again every retrace.
void func_0020B21C(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    if (read_u32(rdram, state + gs::reset_flag) == 0) return;
    call(vornic::osViSetMode_kalvo, rdram, ctx,
         {read_u32(rdram, more_than_4mb) == 0 ? vi_mode_small : vi_mode_large});
    ctx->f12.fl = read_f32(rdram, video_y_scale);
    vornic::osViSetYScale_kalvo(rdram, ctx);
    call(vornic::osViSetSpecialFeatures_kalvo, rdram, ctx, {2});
}

// func_0020B28C  a0=game_state: the timed match's retrace, once the match's
// countdown has run out: the match timer, or without one the level sequence's
// window, ends the match.
void func_0020B28C(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    if (read_s32(rdram, md::match_countdown) >= 0) return;
    if (read_u32(rdram, timed_match_word) != 0) {
        if (call(mode_timer_tick, rdram, ctx, {}) != 0) call(game_exit_mode10_reason2, rdram, ctx, {state});
    } else if (call(levelflow_in_window, rdram, ctx, {}) == 0) {
        write_u32(rdram, lp::exit_reason, 2);
        call(game_set_mode_now, rdram, ctx, {state, mode_front_end});
    }
}

// func_0020B520  a0=game_state: the match result's retrace fades out to mode 11.
void func_0020B520(uint8_t* rdram, kalvo_context* ctx) { request(rdram, ctx, arg(ctx, 0), 11); }

}  // namespace game
