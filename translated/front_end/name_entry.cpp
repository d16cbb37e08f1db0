// The name entry: left and right run through a ring of 28 letters shown in a
// selector at the bottom of the screen, confirm types the shown letter at the
// end of the text, '<' ends the entry and '>' deletes the last character. One
// global record holds its state; the page that hosts it runs the input and the
// drawing from its callbacks.
#include "audio/audio.h"
#include "front_end/draw2d.h"
#include "front_end/front_end.h"
#include "front_end/menu.h"
#include "kernel/kernel.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using draw2d::trunc;
using namespace menu;

// menu_text_entry.
constexpr uint32_t k_index = 0x800BD900, k_position = 0x800BD904, k_blink = 0x800BD908, k_length = 0x800BD90C,
                   k_maximum = 0x800BD910, k_text = 0x800BD914, k_ring = 0x800BD928;
constexpr int32_t k_ring_last = 27;
// The text field holds 16 characters and a terminator; the moves reach byte 17.
constexpr int32_t k_text_capacity = 16, k_text_last_byte = 17;
constexpr uint8_t k_end = '<', k_delete = '>';
constexpr uint32_t k_confirm_buttons = 0x9000, k_back_bit = 14;
// Game data: blink period and its visible part, text line y factor, cursor alpha
// scale, the selector's angle scale, slide distance, bottom margin, the offsets
// of frame 0 on frame 1, and the letter's scale and y factor.
constexpr uint32_t k_blink_period = 0x800BBDC8, k_blink_visible = 0x800BBDCC, k_line_y = 0x800BBDD0,
                   k_cursor_alpha = 0x800BBDD4, k_slide_angle = 0x800BBDDC, k_slide_distance = 0x800BBDE0,
                   k_bottom_margin = 0x800BBDE4, k_frame0_dy = 0x800BBDE8, k_frame0_dx = 0x800BBDEC,
                   k_letter_scale = 0x800BBDF0, k_letter_y = 0x800BBDF4;
constexpr uint32_t k_screen_w = 0x800BD6A0, k_screen_h = 0x800BD6A4;
constexpr uint32_t k_font1_widths = 0x800C4513;  // signed width byte of character c at + 2c
constexpr int32_t k_selector_image = 1010;
namespace cv {
constexpr uint32_t scale_x = 0xB0, scale_y = 0xB4;
}

uint8_t text_byte(uint8_t* rdram, int32_t i) { return read_u8(rdram, k_text + U32(i)); }
void set_text_byte(uint8_t* rdram, int32_t i, uint8_t v) {
    if (i >= 0 && i <= k_text_last_byte) write_u8(rdram, k_text + U32(i), v);
}
void play_move(uint8_t* rdram, kalvo_context* ctx) { call(snd_play_flat, rdram, ctx, {sound_move, 0}); }
uint32_t to_unsigned(float v) {
    constexpr float k_top = 2147483648.0f;
    if (v >= k_top) return U32(trunc(v - k_top)) | 0x80000000u;
    return U32(trunc(v));
}
void set_scale(uint8_t* rdram, kalvo_context* ctx, float sx, float sy) {
    ctx->f12.fl = sx;
    ctx->f14.fl = sy;
    call(text_set_scale, rdram, ctx, {});
}
}  // namespace

// menu_text_entry_init 0x00404B94  a0=maximum length
// A maximum beyond the field's 16 characters is held at 16, so typing never
// runs into the letter ring behind the text.
void menu_text_entry_init(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t maximum = S32(kernel::arg(ctx, 0));
    for (uint32_t a : {k_index, k_position, k_length}) write_u32(rdram, a, 0);
    write_f32(rdram, k_blink, 0.0f);
    write_u32(rdram, k_maximum, U32(maximum > k_text_capacity ? k_text_capacity : maximum));
    for (int32_t i = 0; i < k_text_capacity; ++i) set_text_byte(rdram, i, 0);
}

// menu_text_entry_input 0x00404698  a0=page -> v0=1 when the entry ends ('<' or B)
void menu_text_entry_input(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t controller = read_u32(rdram, kernel::arg(ctx, 0) + pg::controller);
    int32_t index = read_s32(rdram, k_index);
    if (call(cont_left_pressed, rdram, ctx, {controller}) != 0) {
        play_move(rdram, ctx);
        if (--index < 0) index = k_ring_last;
    } else if (call(cont_right_pressed, rdram, ctx, {controller}) != 0) {
        play_move(rdram, ctx);
        if (++index > k_ring_last) index = 0;
    }
    write_u32(rdram, k_index, U32(index));
    const uint32_t buttons = read_u32(rdram, controller + cont::buttons);
    if ((buttons & k_confirm_buttons) != 0) {
        const uint8_t ch = read_u8(rdram, k_ring + U32(index));
        if (ch == k_end) {
            kalvo::set_result_u32(ctx, 1);
            return;
        }
        write_f32(rdram, k_blink, 0.0f);
        int32_t p = read_s32(rdram, k_position), length = read_s32(rdram, k_length);
        if (ch == k_delete) {
            if (length != 0) {
                for (int32_t i = p; i <= k_text_capacity; ++i) set_text_byte(rdram, i, text_byte(rdram, i + 1));
                p = p - 1 < 0 ? 0 : p - 1;
                --length;
                set_text_byte(rdram, p, 0);
            }
        } else if (length < read_s32(rdram, k_maximum)) {
            for (int32_t i = k_text_capacity; i >= p + 1; --i) set_text_byte(rdram, i, text_byte(rdram, i - 1));
            set_text_byte(rdram, p, ch);
            ++p;
            ++length;
            set_text_byte(rdram, length, 0);
        }
        write_u32(rdram, k_position, U32(p));
        write_u32(rdram, k_length, U32(length));
    }
    kalvo::set_result_u32(ctx, (buttons >> k_back_bit) & 1);
}

// menu_text_entry_draw_field 0x004044A8  a0=page: the text centred, with its blinking cursor
void menu_text_entry_draw_field(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 0);
    const uint32_t view = read_u32(rdram, page + pg::view);
    const float period = read_f32(rdram, k_blink_period);
    float timer = read_f32(rdram, k_blink) + read_f32(rdram, frame_time_factor);
    if (timer >= period) timer -= period;
    write_f32(rdram, k_blink, timer);
    write_u32(rdram, draw2d::text_font, 1);
    const int32_t w = S32(call(func_002662B8, rdram, ctx, {k_text}));
    const int32_t screen_w = read_s32(rdram, k_screen_w);
    const int32_t x0 = (screen_w - w) / 2;
    const int32_t y = trunc(read_f32(rdram, view + cv::scale_y) * read_f32(rdram, k_line_y));
    if (timer <= read_f32(rdram, k_blink_visible)) {
        int32_t x = x0;
        const int32_t p = read_s32(rdram, k_position);
        for (int32_t i = 0; i < p && i <= k_text_last_byte; ++i)
            x += kalvo::read_s8(rdram, k_font1_widths + 2 * U32(text_byte(rdram, i)));
        call(gfx2d_begin_fill, rdram, ctx, {});
        const float f = read_f32(rdram, page + pg::delay) * read_f32(rdram, page + pg::progress) *
                        read_f32(rdram, k_cursor_alpha);
        call_stacked(gfx2d_bevel_box, rdram, ctx,
                     {U32(x), U32(y + 16), U32(x + 12), U32(y + 18), 0, 0, 255, 255, 255, to_unsigned(f) & 0xFF});
    }
    call(text_begin, rdram, ctx, {});
    set_scale(rdram, ctx, read_f32(rdram, view + cv::scale_x), read_f32(rdram, view + cv::scale_y));
    write_u32(rdram, draw2d::text_align, 1);
    write_u32(rdram, draw2d::text_font, 1);
    call(text_draw_string, rdram, ctx, {k_text, U32(screen_w / 2), U32(y), 255});
}

// menu_text_entry_draw 0x004048EC  a0=page a1=draw the text too
// The selector (image 1010, frame 1 under frame 0) sits centred at the bottom of
// the screen and slides up by cos(progress x angle scale) x slide distance as
// the page opens; the current letter is drawn on it.
void menu_text_entry_draw(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 0), with_text = kernel::arg(ctx, 1);
    const uint32_t view = read_u32(rdram, page + pg::view);
    const float sx = read_f32(rdram, view + cv::scale_x), sy = read_f32(rdram, view + cv::scale_y);
    call(sprite_begin, rdram, ctx, {255});
    const gpr saved_sp = ctx->r29;
    const uint32_t frame = U32(saved_sp) - 32, size_w = frame + 16, size_h = frame + 20, letter = frame + 24;
    ctx->r29 = kernel::sign_extend(frame);
    write_u32(rdram, size_w, 0);
    write_u32(rdram, size_h, 0);
    call(sprite_get_size, rdram, ctx, {U32(k_selector_image), 0, size_w, size_h});
    const float w = CVT_S_W(read_s32(rdram, size_w)) * sx, h = CVT_S_W(read_s32(rdram, size_h)) * sy;
    ctx->f12.fl = read_f32(rdram, page + pg::progress) * read_f32(rdram, k_slide_angle);
    call(cosf, rdram, ctx, {});
    const float slide = ctx->f0.fl * read_f32(rdram, k_slide_distance);
    const float screen_w = CVT_S_W(read_s32(rdram, k_screen_w)), screen_h = CVT_S_W(read_s32(rdram, k_screen_h));
    const int32_t x = trunc((screen_w - w) * 0.5f);
    const int32_t y = trunc(screen_h - h - read_f32(rdram, k_bottom_margin) + slide);
    call_stacked(sprite_draw, rdram, ctx,
                 {U32(k_selector_image), 1, U32(static_cast<int16_t>(x)), U32(static_cast<int16_t>(y)),
                  draw2d::bits(sx), draw2d::bits(sy), 0});
    call_stacked(sprite_draw, rdram, ctx,
                 {U32(k_selector_image), 0, U32(static_cast<int16_t>(x + trunc(read_f32(rdram, k_frame0_dx) * sx))),
                  U32(static_cast<int16_t>(y + trunc(read_f32(rdram, k_frame0_dy) * sy))), draw2d::bits(sx),
                  draw2d::bits(sy), 0});
    write_u8(rdram, letter, read_u8(rdram, k_ring + read_u32(rdram, k_index)));
    write_u8(rdram, letter + 1, 0);
    call(text_begin, rdram, ctx, {});
    const float ls = read_f32(rdram, k_letter_scale);
    set_scale(rdram, ctx, sx * ls, sy * ls);
    write_u32(rdram, draw2d::text_align, 1);
    write_u32(rdram, draw2d::text_font, 4);
    call(text_draw_string, rdram, ctx,
         {letter, U32(read_s32(rdram, k_screen_w) / 2), U32(y + trunc(sy * read_f32(rdram, k_letter_y))), 255});
    ctx->r29 = saved_sp;
    if (with_text != 0) call(menu_text_entry_draw_field, rdram, ctx, {page});
}

}  // namespace game
