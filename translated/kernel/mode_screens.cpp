// The draw handlers that game_mode_table names and the screen routines beside
// them: the world drawn as the mode's picture (alone, with the attract
// sequences' text, the front-end screen set's overlay or the match's), the
// controller-pak screen, three screens of text on a cleared picture, the copies
// of the fade machine and its rectangle, and the empty handlers of rows that
// need no work.
#include <bit>
#include <iterator>

#include "front_end/front_end.h"
#include "kernel/calls.h"
#include "kernel/fade.h"
#include "kernel/kernel.h"
#include "kernel/world.h"
#include "level_flow/level_flow.h"
#include "math/math.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::arg;
using kernel::call;
namespace gs = kernel::state;
namespace lp = kernel::loop;
namespace fm = kernel::frame;
namespace md = kernel::modes;

constexpr uint32_t world_record = lp::world_record;
constexpr uint32_t font_large = 4;
constexpr uint32_t font_small = 0;
constexpr uint32_t align_centre = 1;
constexpr uint32_t no_controller = 127;

// Game data: the copies' fade constants, the attract and screen texts and heights.
constexpr uint32_t copy_fade = 0x800A76C0;
constexpr uint32_t copy_rectangle = 0x800A76D8;
constexpr uint32_t pak_text = 0x800A7628;
constexpr uint32_t attract85_lines[] = {0x800BE09C, 0x800BE0B0};
constexpr uint32_t attract85_heights[] = {0x800A76EC, 0x800A76F0};
constexpr uint32_t attract100_line = 0x800BE08C;
constexpr uint32_t attract100_height = 0x800A76F8;
constexpr uint32_t attract100_brightness = 0x800A76F4;
constexpr uint32_t table_title = 0x800BDF4C;
constexpr uint32_t table_title_height = 0x800A7654;
constexpr uint32_t table_subtitle = 0x800BDF74;
constexpr uint32_t table_subtitle_height = 0x800A7660;
constexpr uint32_t table_lines[] = {0x800BDF80, 0x800BDF9C, 0x800BDFB4, 0x800BDFDC, 0x800BE008, 0x800BE02C, 0x800BE04C};
constexpr uint32_t table_heights = 0x800A7664;  // seven floats
constexpr uint32_t object_title = 0x800BE0C8;
constexpr uint32_t object_id = 6003;
constexpr uint32_t object_turn_rate = 0x800A7694;
constexpr uint32_t object_matrices = 0x800C2270;  // two fixed-point matrices, by parity
constexpr uint32_t ten_lines = 0x800BE064;        // ten string addresses
constexpr uint32_t blinking_line = 0x800A7698;
constexpr int32_t first_line_y = 32;
// The ten lines' spacing before the screen record's vertical scale; the pak
// screen's line sits at three quarters of the screen's height.
constexpr float line_step = 16.0f;

uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }
uint32_t screen_record(uint32_t state) { return state + md::screen_record; }

// The world's pass, then the 2D overlay's per-frame call.
void draw_world(uint8_t* rdram, kalvo_context* ctx, uint32_t state) {
    call(world_tick, rdram, ctx, {state + md::world});
    call(gfx2d_nop, rdram, ctx, {state + gs::overlay});
}

// Text set-up: a font and the screen record's scale.
void begin_text(uint8_t* rdram, kalvo_context* ctx, uint32_t state, uint32_t font) {
    call(text_begin, rdram, ctx, {});
    write_u32(rdram, md::text_font, font);
    const uint32_t screen = screen_record(state);
    ctx->f12.fl = read_f32(rdram, screen + world::view::scale_x);
    ctx->f14.fl = read_f32(rdram, screen + world::view::scale_y);
    call(text_set_scale, rdram, ctx, {});
}

void set_colour(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint32_t g, uint32_t b) {
    call(text_set_color, rdram, ctx, {r, g, b});
}

// A string centred on half the screen width.
void draw_centred(uint8_t* rdram, kalvo_context* ctx, uint32_t string, int32_t y, uint32_t alpha) {
    write_u32(rdram, md::text_align, align_centre);
    call(text_draw_string, rdram, ctx,
         {string, read_u32(rdram, fm::screen_width) / 2, static_cast<uint32_t>(y), alpha});
}

// A height of the game's data as a pixel row, by the runtime's checked conversion.
int32_t row(float y) { return kalvo::checked_convert<int32_t, float>(y); }

// The picture cleared and the colour image back on the frame's buffer.
void clear_screen(uint8_t* rdram, kalvo_context* ctx, uint32_t state) {
    kernel::call_stacked(gfx_fill_rect_direct, rdram, ctx,
                         {state, 0, read_u32(rdram, fm::screen_width) - 1, 0, read_u32(rdram, fm::screen_height) - 1});
}

bool any_controller(uint8_t* rdram) { return kalvo::read_u8(rdram, kernel::cont::mask) != 0; }

// The message page template for a controller-pak status code; 0 for none.
uint32_t status_page(int32_t code) {
    switch (code) {
        case 0: return 0;
        case -4: return 0x4160F8;
        case -9: return 0x416310;
        case -3: return 0x416030;
        case static_cast<int32_t>(no_controller): return 0x415FA8;
        default: return 0x4169D8;
    }
}

// Closes every page of the main menu stack, top first.
void close_all_pages(uint8_t* rdram, kalvo_context* ctx, uint32_t state) {
    const uint32_t stack = state + gs::menu_stack;
    for (uint32_t page = read_u32(rdram, stack); page != 0;) {
        const uint32_t next = read_u32(rdram, page + 0x1D4);
        call(menu_page_close, rdram, ctx, {stack, page});
        page = next;
    }
}

// The pak screen's check: a change in the pak's presence puts up the page for
// the pak's status (none when it is ready); without a controller the check
// stops after the first page.
void check_pak(uint8_t* rdram, kalvo_context* ctx, uint32_t state) {
    call(cont_track_paks, rdram, ctx, {});
    const uint32_t answer = call(cont_pak_present, rdram, ctx, {read_u32(rdram, md::pak_status_entry)});
    if (answer == read_u32(rdram, md::pak_last_answer)) return;
    write_u32(rdram, md::pak_last_answer, answer);
    close_all_pages(rdram, ctx, state);
    const uint32_t page = call(cont_pak_status_page, rdram, ctx, {});
    if (page != 0) call(menu_page_open, rdram, ctx, {state + gs::menu_stack, page, 0, kernel::cont::merged});
    write_u32(rdram, md::pak_screen_state, 1);
    if (!any_controller(rdram)) write_u32(rdram, md::pak_stop, 1);
}

// The turning object's matrix: turned about y by the mode's play time at its
// place before the eye, rows y and z swapped, as this parity's fixed-point
// matrix. `scratch` holds three float matrices.
uint32_t object_matrix(uint8_t* rdram, kalvo_context* ctx, uint32_t state, uint32_t scratch) {
    const uint32_t place = scratch, turn = scratch + 64, floats = scratch + 128;
    call(mtx_translation, rdram, ctx, {place, bits(0.0f), bits(-100.0f), bits(-500.0f)});
    const float angle = read_f32(rdram, state + gs::play_time) * read_f32(rdram, object_turn_rate);
    kernel::call_stacked(mtx_rotate_axis, rdram, ctx, {turn, bits(angle), bits(0.0f), bits(1.0f), bits(0.0f)});
    call(mtx_mul, rdram, ctx, {floats, turn, place});
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t y = floats + 16 + 4 * c, z = floats + 32 + 4 * c;
        const float t = read_f32(rdram, y);
        write_f32(rdram, y, read_f32(rdram, z));
        write_f32(rdram, z, t);
    }
    const uint32_t fixed = object_matrices + 64 * (read_u32(rdram, lp::dl_parity) & 1);
    call(mtx_f2l, rdram, ctx, {floats, fixed});
    return fixed;
}
}  // namespace

// func_00207E80  a0=game_state: the controller-pak screen. Once the fade-in has
// ended it checks the paks every frame; once its message pages are closed it
// fades out to mode 2. A line blinks under the scene while a controller is there.
void func_00207E80(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    const uint32_t screen = read_u32(rdram, md::pak_screen_state);
    if (screen != 0 && read_u32(rdram, md::pak_stop) == 0) {
        check_pak(rdram, ctx, state);
    } else if (screen == 0 && kalvo::read_s16(rdram, state + gs::fade_state) == kernel::fade_none) {
        write_u32(rdram, md::pak_last_answer, 0xFFFFFFFF);
        write_u32(rdram, md::pak_screen_state, 2);
    }
    if (read_u32(rdram, md::pak_screen_state) == 1 && read_u32(rdram, state + gs::menu_stack) == 0)
        call(game_request_mode, rdram, ctx, {state, 2});

    call(gfx_draw_frame, rdram, ctx, {state + gs::camera_manager, world_record});
    int32_t blink = read_s32(rdram, md::pak_blink);
    if (read_u32(rdram, md::pak_screen_state) == 1) {
        blink = blink > 8 ? blink - 8 : 0;
        write_u32(rdram, md::pak_blink, static_cast<uint32_t>(blink));
    }
    if (blink > 0 && any_controller(rdram)) {
        begin_text(rdram, ctx, state, font_large);
        const int32_t y = static_cast<int32_t>(read_u32(rdram, fm::screen_height) / 4 * 3);
        draw_centred(rdram, ctx, pak_text, y, static_cast<uint32_t>(blink < 255 ? blink : 255));
    }
}

// func_00208188  a0=game_state: a title, a coloured line and seven table lines,
// each at its own height scaled to the screen.
void func_00208188(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    clear_screen(rdram, ctx, state);
    const float scale = read_f32(rdram, screen_record(state) + world::view::scale_y);
    begin_text(rdram, ctx, state, font_large);
    set_colour(rdram, ctx, 255, 255, 255);
    draw_centred(rdram, ctx, table_title, row(read_f32(rdram, table_title_height) * scale), 255);
    set_colour(rdram, ctx, 200, 200, 50);
    begin_text(rdram, ctx, state, font_small);
    draw_centred(rdram, ctx, table_subtitle, row(read_f32(rdram, table_subtitle_height) * scale), 255);
    set_colour(rdram, ctx, 255, 255, 255);
    begin_text(rdram, ctx, state, font_large);
    for (uint32_t i = 0; i < std::size(table_lines); ++i)
        draw_centred(rdram, ctx, table_lines[i], row(read_f32(rdram, table_heights + 4 * i) * scale), 255);
}

// func_00208708  a0=game_state: the level's object 6003 turning in view, under
// a title line.
void func_00208708(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    clear_screen(rdram, ctx, state);
    const int32_t index = static_cast<int32_t>(call(world_find_id, rdram, ctx, {world_record, object_id}));
    if (index >= 0) {
        call(cam_emit_view, rdram, ctx, {screen_record(state)});
        const uint32_t scratch = kalvo::open_frame(ctx, 0xE0) + 0x18;
        const uint32_t matrix = object_matrix(rdram, ctx, state, scratch);
        kalvo::close_frame(ctx, 0xE0);
        const uint32_t model = call(world_block40_entry, rdram, ctx, {world_record, static_cast<uint32_t>(index)});
        call(gfx_reset_state_cache, rdram, ctx, {});
        kernel::call_stacked(gfx_queue_model_rom, rdram, ctx, {model, matrix, 0, 0, 0, 0, 0});
        call(gfx_end_model_pass, rdram, ctx, {0, 0});
    }
    begin_text(rdram, ctx, state, font_large);
    set_colour(rdram, ctx, 255, 255, 255);
    draw_centred(rdram, ctx, object_title, first_line_y, 255);
}

// func_00208A3C  a0=game_state: ten lines of a table of strings down the screen,
// and a blinking line under them.
void func_00208A3C(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    clear_screen(rdram, ctx, state);
    const float step = line_step * read_f32(rdram, screen_record(state) + world::view::scale_y);
    begin_text(rdram, ctx, state, font_large);
    set_colour(rdram, ctx, 255, 255, 255);
    float y = static_cast<float>(first_line_y);
    for (uint32_t i = 0; i < 10; ++i, y = y + step)
        draw_centred(rdram, ctx, read_u32(rdram, ten_lines + 4 * i), row(y), 255);
    if ((read_u32(rdram, lp::mode_frame_counter) & 0x1E) < 18) draw_centred(rdram, ctx, blinking_line, row(y), 255);
}

// game_screen_record 0x00209710  a0=game_state -> v0=the screen record, whose
// scales +0xB0 and +0xB4 size 2D drawing
void game_screen_record(uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, screen_record(arg(ctx, 0))); }

// cont_pak_status_page 0x0020979C  -> v0=the message page template for the
// controller-pak status (127 without a controller), or 0 when the pak is ready;
// the status is kept at 0x80103DE4.
void cont_pak_status_page(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t code = any_controller(rdram) ? call(pak_check_status, rdram, ctx, {}) : no_controller;
    write_u32(rdram, md::pak_status, code);
    kalvo::set_result_u32(ctx, status_page(static_cast<int32_t>(code)));
}

// func_00209DC8  a0=game_state: the mode fade over its own constants.
void func_00209DC8(uint8_t* rdram, kalvo_context* ctx) { kernel::step_mode_fade(rdram, arg(ctx, 0), copy_fade); }

// func_00209F48  a0=game_state: the fade rectangle over its own constants.
void func_00209F48(uint8_t* rdram, kalvo_context* ctx) {
    kernel::draw_fade_rectangle(rdram, ctx, arg(ctx, 0), copy_rectangle);
}

// func_0020A1F8  a0=game_state: the scene of the camera views.
void func_0020A1F8(uint8_t* rdram, kalvo_context* ctx) {
    call(gfx_draw_frame, rdram, ctx, {arg(ctx, 0) + gs::camera_manager, world_record});
}

// func_0020A220  a0=game_state: the controller-pak screen's enter.
void func_0020A220(uint8_t* rdram, kalvo_context* ctx) {
    write_u32(rdram, md::pak_screen_state, 0);
    write_u32(rdram, md::pak_blink, 265);
    write_u32(rdram, md::pak_stop, 0);
    call(pak_state_reset, rdram, ctx, {});
}

// func_0020A63C  a0=game_state: the world under two white lines.
void func_0020A63C(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    draw_world(rdram, ctx, state);
    begin_text(rdram, ctx, state, font_large);
    set_colour(rdram, ctx, 255, 255, 255);
    for (uint32_t i = 0; i < 2; ++i)
        draw_centred(rdram, ctx, attract85_lines[i], row(read_f32(rdram, attract85_heights[i])), 255);
}

// func_0020A86C  a0=game_state: the world under one line that fades with the picture.
void func_0020A86C(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    draw_world(rdram, ctx, state);
    begin_text(rdram, ctx, state, font_large);
    const float level = read_f32(rdram, state + gs::fade_level) * read_f32(rdram, attract100_brightness);
    const uint32_t c = static_cast<uint32_t>(kalvo::checked_convert<int32_t, float>(level));
    set_colour(rdram, ctx, c, c, c);
    draw_centred(rdram, ctx, attract100_line, row(read_f32(rdram, attract100_height)), 255);
}

// The draw handlers of the world alone.
void func_0020AA7C(uint8_t* rdram, kalvo_context* ctx) { draw_world(rdram, ctx, arg(ctx, 0)); }
void func_0020ABF0(uint8_t* rdram, kalvo_context* ctx) { draw_world(rdram, ctx, arg(ctx, 0)); }
void func_0020AD78(uint8_t* rdram, kalvo_context* ctx) { draw_world(rdram, ctx, arg(ctx, 0)); }
void func_0020AD9C(uint8_t* rdram, kalvo_context* ctx) { draw_world(rdram, ctx, arg(ctx, 0)); }
void func_0020AE88(uint8_t* rdram, kalvo_context* ctx) { draw_world(rdram, ctx, arg(ctx, 0)); }
void func_0020AFA0(uint8_t* rdram, kalvo_context* ctx) { draw_world(rdram, ctx, arg(ctx, 0)); }
// mode_draw_world 0x0020AFC4  a0=game_state
void mode_draw_world(uint8_t* rdram, kalvo_context* ctx) { draw_world(rdram, ctx, arg(ctx, 0)); }
void func_0020B0E0(uint8_t* rdram, kalvo_context* ctx) { draw_world(rdram, ctx, arg(ctx, 0)); }
void func_0020B504(uint8_t* rdram, kalvo_context* ctx) { draw_world(rdram, ctx, arg(ctx, 0)); }
void func_0020B6B4(uint8_t* rdram, kalvo_context* ctx) { draw_world(rdram, ctx, arg(ctx, 0)); }

// func_0020B1E4  a0=game_state: the world under the front-end screen's overlay.
void func_0020B1E4(uint8_t* rdram, kalvo_context* ctx) {
    draw_world(rdram, ctx, arg(ctx, 0));
    call(story_draw, rdram, ctx, {});
}

// func_0020B328  a0=game_state: the match's picture; its world step runs once,
// when the countdown the enter set reaches 0.
void func_0020B328(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t state = arg(ctx, 0);
    const int32_t countdown = read_s32(rdram, md::match_countdown) - 1;
    write_u32(rdram, md::match_countdown, static_cast<uint32_t>(countdown));
    if (countdown == 0) call(podium_setup, rdram, ctx, {world_record});
    draw_world(rdram, ctx, state);
    call(podium_draw_ranking, rdram, ctx, {});
}

// text_draw_centred 0x0020B6D0  a0=string a1=y: the string centred, opaque.
void text_draw_centred(uint8_t* rdram, kalvo_context* ctx) {
    draw_centred(rdram, ctx, arg(ctx, 0), static_cast<int32_t>(arg(ctx, 1)), 255);
}

// The rows' empty handlers: each its own routine at its own address.
void func_0020A1F0(uint8_t*, kalvo_context*) {}
void func_0020A258(uint8_t*, kalvo_context*) {}
void func_0020A324(uint8_t*, kalvo_context*) {}
void func_0020AD94(uint8_t*, kalvo_context*) {}
void func_0020AE80(uint8_t*, kalvo_context*) {}
void func_0020AF98(uint8_t*, kalvo_context*) {}
void func_0020AFBC(uint8_t*, kalvo_context*) {}
void func_0020B0D8(uint8_t*, kalvo_context*) {}
void func_0020B284(uint8_t*, kalvo_context*) {}

}  // namespace game
