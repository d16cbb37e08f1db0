// The controller-pak screen's page callbacks: entering it from the menu, its
// set-up and take-down, the leave step that drains the screen and goes on to the
// next game mode (or back to the previous page), the note list as the drawing
// reads it, the timed notices and the answers of its question and notice pages.
#include "front_end/draw2d.h"
#include "front_end/front_end.h"
#include "front_end/pak_screen.h"
#include "kernel/kernel.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using draw2d::bits;
using kernel::call;
namespace ps = pak_screen;

void write_s32(uint8_t* rdram, uint32_t a, int32_t v) { write_u32(rdram, a, static_cast<uint32_t>(v)); }

constexpr uint32_t k_presence_start = 0x800BC244, k_presence_drain = 0x800BC248, k_notice_time = 0x800BC254;
constexpr uint32_t k_page_controller = 0x24;
constexpr uint32_t k_list_of_view = 0x528;
constexpr int32_t k_mode_front_end = 12, k_mode_title = 0, k_mode_pak_check = 1;
constexpr int32_t k_repair_failed = -12;

int32_t mode(uint8_t* rdram) { return read_s32(rdram, ps::current_mode); }
uint32_t default_view(uint8_t* rdram, kalvo_context* ctx) { return call(game_screen_record, rdram, ctx, {ps::game_state}); }

// The record of the first controller of 0-3 with A or START pressed, or 0.
uint32_t confirming_controller(uint8_t* rdram, kalvo_context* ctx) {
    for (uint32_t c = 0; c < ps::controller_count; ++c) {
        const uint32_t record = ps::controllers + ps::controller_bytes * c;
        if (call(cont_confirm_pressed, rdram, ctx, {record}) != 0) return record;
    }
    return 0;
}

void answer(uint8_t* rdram, kalvo_context* ctx, int32_t value) {
    write_s32(rdram, ps::answer, value);
    kalvo::set_result_u32(ctx, 1);
}

// The checked answers do nothing but close their page when the shown pak was
// changed, except in the pak-check mode.
bool pak_changed_elsewhere(uint8_t* rdram, kalvo_context* ctx) {
    return call(cont_peek_status, rdram, ctx, {read_u32(rdram, ps::controller)}) != 0 && mode(rdram) != k_mode_pak_check;
}

// In the pak-check mode, the notice that goes with the pak's status (none for a ready pak).
void open_status_notice(uint8_t* rdram, kalvo_context* ctx, uint32_t page, uint32_t list) {
    if (mode(rdram) != k_mode_pak_check) return;
    const uint32_t tmpl = call(cont_pak_status_page, rdram, ctx, {});
    if (tmpl != 0) call(menu_page_open_child, rdram, ctx, {list, page, tmpl});
}
}  // namespace

// pak_screen_enter_from_menu 0x00406A34  a0=item a1=page a2=list -> v0=1: the screen
// in its load kind, back to the front end after a load, to this page otherwise
void pak_screen_enter_from_menu(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 1), list = kernel::arg(ctx, 2);
    write_u32(rdram, ps::pad, confirming_controller(rdram, ctx));
    write_s32(rdram, ps::success_mode, k_mode_front_end);
    write_u32(rdram, ps::controller, 0);
    write_s32(rdram, ps::kind, ps::kind_load);
    write_s32(rdram, ps::failure_mode, -1);
    write_u32(rdram, ps::page,
              call(menu_page_open_child, rdram, ctx, {list, page, ps::screen_template}));
    kalvo::set_result_u32(ctx, 1);
}

// pak_screen_init 0x0040B904  a0=page a1=list
void pak_screen_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 0);
    call(pak_screen_setup, rdram, ctx, {});
    write_f32(rdram, ps::presence, read_f32(rdram, k_presence_start));
    write_s32(rdram, ps::success, 0);
    write_s32(rdram, ps::back_opened, 0);
    // The menu's save reaches the screen without naming a controller (the record
    // word is still 0 after start-up): the page then follows the first
    // controller instead of reading its buttons at console address 0.
    const uint32_t pad = read_u32(rdram, ps::pad);
    write_u32(rdram, page + k_page_controller, pad != 0 ? pad : ps::controllers);
    // The page being opened is linked only after its open callback: it counts itself,
    // so that the screen runs while it is the topmost page.
    const uint32_t list = default_view(rdram, ctx) + k_list_of_view;
    kernel::write_s16(rdram, ps::top_count, static_cast<int16_t>(call(menu_count_open, rdram, ctx, {list}) + 1));
}

// pak_screen_close 0x0040B974  a0=page a1=list
void pak_screen_close(uint8_t* rdram, kalvo_context* ctx) { call(pak_screen_teardown, rdram, ctx, {}); }

// pak_screen_leave_step 0x0040B990  a0=page a1=list -> v0=1 once the screen has
// drained after being left
void pak_screen_leave_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 0), list = kernel::arg(ctx, 1);
    if (read_s32(rdram, ps::active) != 0) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    const float presence =
        read_f32(rdram, ps::presence) - read_f32(rdram, k_presence_drain) * read_f32(rdram, ps::frame_time_factor);
    write_f32(rdram, ps::presence, presence);
    if (presence > 0.0f) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    write_f32(rdram, ps::presence, 0.0f);
    write_s32(rdram, ps::freeze, 0);
    if (read_s32(rdram, ps::fade_on_leave) != 0) call(cam_fade_to_black, rdram, ctx, {default_view(rdram, ctx), bits(0.3f)});
    if (read_s32(rdram, ps::success) != 0) {
        call(game_request_mode, rdram, ctx, {ps::game_state, read_u32(rdram, ps::success_mode)});
    } else if (read_s32(rdram, ps::failure_mode) == -1) {
        if (read_s32(rdram, ps::back_opened) == 0) {
            call(menu_page_open_back, rdram, ctx, {list, page});
            write_s32(rdram, ps::back_opened, 1);
        }
    } else {
        call(game_request_mode, rdram, ctx, {ps::game_state, read_u32(rdram, ps::failure_mode)});
    }
    kalvo::set_result_u32(ctx, 1);
}

// pak_screen_page_draw 0x0040BABC  a0=page a1=list: the screen's step, then the page's items
void pak_screen_page_draw(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 0), list = kernel::arg(ctx, 1);
    call(pak_screen_step, rdram, ctx, {});
    call(menu_page_draw, rdram, ctx, {page, list});
}

// pak_note_list_pages 0x0040B5DC  a0=note -> v0=its size in 256-byte pages
void pak_note_list_pages(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, read_u32(rdram, ps::notes + 28 * kernel::arg(ctx, 0)) >> 8);
}

// pak_note_list_name 0x0040B5FC  a0=note -> v0=its name text, or the default text for an empty name
void pak_note_list_name(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t name = ps::notes + 4 + 28 * kernel::arg(ctx, 0);
    kalvo::set_result_u32(ctx, read_u8(rdram, name) != 0 ? name : 0x800BDBC0);
}

// pak_note_list_ext 0x0040B63C  a0=note -> v0=its extension text
void pak_note_list_ext(uint8_t*, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, ps::notes + 0x16 + 28 * kernel::arg(ctx, 0));
}

// pak_note_list_count 0x0040B674  -> v0=the number of listed notes
void pak_note_list_count(uint8_t* rdram, kalvo_context* ctx) { kalvo::set_result_u32(ctx, read_u32(rdram, ps::note_count)); }

// pak_notice_timer_init 0x0040BB08  a0=page a1=list
void pak_notice_timer_init(uint8_t* rdram, kalvo_context*) {
    write_f32(rdram, ps::notice_timer, read_f32(rdram, k_notice_time));
}

// pak_notice_timer_step 0x0040BB28  a0=page a1=list -> v0=1 once the notice's time is up
void pak_notice_timer_step(uint8_t* rdram, kalvo_context* ctx) {
    const float left = read_f32(rdram, ps::notice_timer) - read_f32(rdram, ps::frame_time_factor);
    write_f32(rdram, ps::notice_timer, left);
    kalvo::set_result_u32(ctx, left < 0.0f ? 1 : 0);
}

// pak_answer_open_question 0x0040BB60  a0=item a1=page a2=list -> v0=1
void pak_answer_open_question(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 1), list = kernel::arg(ctx, 2);
    if (pak_changed_elsewhere(rdram, ctx)) {
        kalvo::set_result_u32(ctx, 1);
        return;
    }
    write_s32(rdram, ps::answer, 1);
    call(menu_page_open_child, rdram, ctx, {list, page, ps::question});
    kalvo::set_result_u32(ctx, 1);
}

// pak_answer_status 0x0040BBD4  a0=item a1=page a2=list -> v0=1
void pak_answer_status(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 1), list = kernel::arg(ctx, 2);
    if (pak_changed_elsewhere(rdram, ctx)) {
        kalvo::set_result_u32(ctx, 1);
        return;
    }
    write_s32(rdram, ps::answer, 2);
    open_status_notice(rdram, ctx, page, list);
    kalvo::set_result_u32(ctx, 1);
}

// pak_answer_none 0x0040BC64  a0=item a1=page a2=list -> v0=1
void pak_answer_none(uint8_t* rdram, kalvo_context* ctx) {
    if (pak_changed_elsewhere(rdram, ctx)) {
        kalvo::set_result_u32(ctx, 1);
        return;
    }
    answer(rdram, ctx, 0);
}

// pak_answer_repair 0x0040BCB4  a0=item a1=page a2=list -> v0=1
void pak_answer_repair(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 1), list = kernel::arg(ctx, 2);
    if (!pak_changed_elsewhere(rdram, ctx)) {
        if (call(pak_repair, rdram, ctx, {}) == 0) {
            open_status_notice(rdram, ctx, page, list);
        } else {
            write_s32(rdram, ps::status, k_repair_failed);
            call(menu_page_open_child, rdram, ctx, {list, page, ps::notice_repair_failed});
        }
    }
    kalvo::set_result_u32(ctx, 1);
}

// pak_answer_three 0x0040BD70 -> v0=1
void pak_answer_three(uint8_t* rdram, kalvo_context* ctx) { answer(rdram, ctx, 3); }

// pak_answer_yes_1 .. _3 (0x0040BE04, 0x0040BE28, 0x0040BE4C) and pak_answer_no_1 .. _3
// (0x0040BE18, 0x0040BE3C, 0x0040BE60) -> v0=1
void pak_answer_yes_1(uint8_t* rdram, kalvo_context* ctx) { answer(rdram, ctx, 1); }
void pak_answer_no_1(uint8_t* rdram, kalvo_context* ctx) { answer(rdram, ctx, 0); }
void pak_answer_yes_2(uint8_t* rdram, kalvo_context* ctx) { answer(rdram, ctx, 1); }
void pak_answer_no_2(uint8_t* rdram, kalvo_context* ctx) { answer(rdram, ctx, 0); }
void pak_answer_yes_3(uint8_t* rdram, kalvo_context* ctx) { answer(rdram, ctx, 1); }
void pak_answer_no_3(uint8_t* rdram, kalvo_context* ctx) { answer(rdram, ctx, 0); }

// pak_press_start 0x0040BD84  a0=item a1=page a2=list -> v0=0: the title, driven by
// the controller that confirmed
void pak_press_start(uint8_t* rdram, kalvo_context* ctx) {
    write_u32(rdram, ps::pad, confirming_controller(rdram, ctx));
    call(game_request_mode, rdram, ctx, {ps::game_state, static_cast<uint32_t>(k_mode_title)});
    kalvo::set_result_u32(ctx, 0);
}

}  // namespace game
