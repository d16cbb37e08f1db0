// The standard item callbacks that templates name by address: text, label and
// value, character, image and value items; value items whose data is a value
// descriptor (reading, writing, formatting and left/right adjusting the value
// behind its getter); the two integer steppers of option items; the trivial
// callbacks; and the menu source's small routines that nothing calls.
#include "front_end/draw2d.h"
#include "front_end/front_end.h"
#include "front_end/menu.h"
#include "kernel/kernel.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
inline void write_s32(uint8_t* rdram, uint32_t a, int32_t v) { kalvo::write_u32(rdram, a, U32(v)); }
using kalvo::write_u32;
using draw2d::trunc;
using namespace menu;

// menu_value_desc.
namespace vd {
constexpr uint32_t label = 0x00, type = 0x04, min = 0x08, max = 0x0C, step = 0x10, divisor = 0x14, getter = 0x18,
                   address = 0x1C;
}
constexpr uint32_t k_number_text = 0x80103448, k_value_text = 0x80103408;
constexpr uint32_t k_number_format = 0x800BBBB0, k_label_format = 0x800BBBB8, k_plain_format = 0x800BBBC0;
constexpr uint32_t k_label_alpha = 0x800BBD54, k_image_alpha = 0x800BBD58, k_image_env_alpha = 0x800BBD5C;
constexpr uint32_t k_fonts = 0x800BD8A0, k_font_bytes = 24;
constexpr uint32_t k_game_state = 0x800C2760, k_current_mode = k_game_state + kernel::state::current_mode, k_pak_leave_mode = 0x80103DD8;
constexpr uint32_t k_pak_screen_template = 0x00415EA0, k_pak_screen_page = 0x80103DB8;
// Longest text an item may hold before measuring stops.
constexpr uint32_t k_text_limit = 0x10000;

uint32_t desc_of(uint8_t* rdram, uint32_t it) { return read_u32(rdram, it + item::data); }

uint32_t value_address(uint8_t* rdram, kalvo_context* ctx, uint32_t it) {
    return call_at(read_u32(rdram, desc_of(rdram, it) + vd::getter), rdram, ctx, {it});
}

float read_value(uint8_t* rdram, kalvo_context* ctx, uint32_t it) {
    const int32_t type = read_s32(rdram, desc_of(rdram, it) + vd::type);
    if (type < 0 || type > 8) return 0.0f;
    const uint32_t a = value_address(rdram, ctx, it);
    switch (type) {
        case 0: return read_f32(rdram, a);
        case 3: return CVT_S_W(kalvo::read_s8(rdram, a));
        case 4: return CVT_S_W(read_s16(rdram, a));
        case 6: return CVT_S_W(read_u8(rdram, a));
        case 7: return CVT_S_W(kalvo::read_u16(rdram, a));
        case 8: return static_cast<float>(read_u32(rdram, a));
        default: return CVT_S_W(read_s32(rdram, a));
    }
}

uint32_t to_unsigned(float v) {
    constexpr float k_top = 2147483648.0f;
    if (v >= k_top) return U32(trunc(v - k_top)) | 0x80000000u;
    return U32(trunc(v));
}

// Types outside 0..8 are never written.
void write_value(uint8_t* rdram, kalvo_context* ctx, uint32_t it, float v) {
    const int32_t type = read_s32(rdram, desc_of(rdram, it) + vd::type);
    if (type < 0 || type > 8) return;
    const uint32_t a = value_address(rdram, ctx, it);
    switch (type) {
        case 0: write_f32(rdram, a, v); break;
        case 3: kalvo::write_u8(rdram, a, static_cast<uint8_t>(trunc(v))); break;
        case 4: kalvo::write_u16(rdram, a, static_cast<uint16_t>(trunc(v))); break;
        case 6: kalvo::write_u8(rdram, a, static_cast<uint8_t>(to_unsigned(v))); break;
        case 7: kalvo::write_u16(rdram, a, static_cast<uint16_t>(to_unsigned(v))); break;
        case 8: write_u32(rdram, a, to_unsigned(v)); break;
        default: write_s32(rdram, a, trunc(v)); break;
    }
}

uint32_t text_length(uint8_t* rdram, uint32_t text) {
    if (text == 0) return 0;
    uint32_t n = 0;
    while (n < k_text_limit && read_u8(rdram, text + n) != 0) ++n;
    return n;
}

bool pressed(kalvo_func query, uint8_t* rdram, kalvo_context* ctx, uint32_t page) {
    return call(query, rdram, ctx, {read_u32(rdram, page + pg::controller)}) != 0;
}

// One integer step in wrapping 32-bit arithmetic, as the console adds.
int32_t plus(int32_t v, int32_t step) { return S32(U32(v) + U32(step)); }
int32_t minus(int32_t v, int32_t step) { return S32(U32(v) - U32(step)); }

void draw_text(uint8_t* rdram, kalvo_context* ctx, uint32_t it, uint32_t r, uint32_t p, uint32_t page, uint32_t text) {
    call_stacked(menu_item_draw_text, rdram, ctx, {it, r, p, page, text});
}

float fade(uint8_t* rdram, uint32_t page, uint32_t constant) {
    return read_f32(rdram, page + pg::delay) * (read_f32(rdram, page + pg::progress) * read_f32(rdram, constant));
}

uint32_t font_choice(uint32_t flags) {
    return (flags & f_fonts) == 0x40 ? 1 : (flags & f_fonts) == 0x80 ? 2 : (flags & f_fonts) == 0x100 ? 3 : 0;
}
}  // namespace

// menu_value_text 0x00400DB8  a0=item -> v0=the value text
void menu_value_text(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t it = kernel::arg(ctx, 0);
    const uint32_t desc = desc_of(rdram, it);
    const double v = static_cast<double>(read_value(rdram, ctx, it) / read_f32(rdram, desc + vd::divisor));
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    call(sprintf, rdram, ctx, {k_number_text, k_number_format, U32(bits >> 32), U32(bits)});
    const uint32_t label = read_u32(rdram, desc + vd::label);
    if (label != 0) call(sprintf, rdram, ctx, {k_value_text, k_label_format, label, k_number_text});
    else call(sprintf, rdram, ctx, {k_value_text, k_plain_format, k_number_text});
    kalvo::set_result_u32(ctx, k_value_text);
}

// menu_value_adjust 0x00400F2C  a0=item a1=page a2=list -> v0=0
// Left steps down to the minimum, right up to the maximum.
void menu_value_adjust(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t it = kernel::arg(ctx, 0), page = kernel::arg(ctx, 1);
    const uint32_t desc = desc_of(rdram, it);
    float v = read_value(rdram, ctx, it);
    const float step = read_f32(rdram, desc + vd::step);
    if (pressed(cont_left_pressed, rdram, ctx, page)) {
        v -= step;
        if (v < read_f32(rdram, desc + vd::min)) v = read_f32(rdram, desc + vd::min);
    } else if (pressed(cont_right_pressed, rdram, ctx, page)) {
        v += step;
        if (v > read_f32(rdram, desc + vd::max)) v = read_f32(rdram, desc + vd::max);
    }
    write_value(rdram, ctx, it, v);
    kalvo::set_result_u32(ctx, 0);
}

// menu_item_text_length 0x004032E4  a0=item -> v0=characters of its text
void menu_item_text_length(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t it = kernel::arg(ctx, 0);
    const uint32_t text = read_s16(rdram, it + item::kind) == 7 ? call(menu_value_text, rdram, ctx, {it})
                                                                : read_u32(rdram, it + item::data);
    kalvo::set_result_u32(ctx, text_length(rdram, text));
}

// menu_draw_text_item 0x00403348  a0=item a1=item rectangle a2=panel rectangle a3=page
void menu_draw_text_item(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t it = kernel::arg(ctx, 0);
    draw_text(rdram, ctx, it, kernel::arg(ctx, 1), kernel::arg(ctx, 2), kernel::arg(ctx, 3),
              read_u32(rdram, it + item::data));
}

// menu_draw_label_value_item 0x00403368  a0=item a1=item rectangle a2=panel rectangle a3=page
// The label on the left, the second string right-aligned at the item's right edge.
void menu_draw_label_value_item(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t it = kernel::arg(ctx, 0), r = kernel::arg(ctx, 1), p = kernel::arg(ctx, 2), page = kernel::arg(ctx, 3);
    const uint32_t data = read_u32(rdram, it + item::data);
    draw_text(rdram, ctx, it, r, p, page, read_u32(rdram, data + 0x04));
    write_u32(rdram, draw2d::text_align, 2);
    const bool selectable = (read_u32(rdram, it + item::flags) & f_selectable) != 0;
    call(text_set_color, rdram, ctx, {0, selectable ? 255u : 63u, selectable ? 255u : 63u});
    call(text_draw_string, rdram, ctx,
         {read_u32(rdram, data + 0x08), read_u32(rdram, r + 0x10), read_u32(rdram, r + 0x14),
          U32(trunc(fade(rdram, page, k_label_alpha)))});
}

// menu_draw_char_item 0x0040341C  a0=item a1=item rectangle a2=panel rectangle a3=page
void menu_draw_char_item(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t it = kernel::arg(ctx, 0), r = kernel::arg(ctx, 1), p = kernel::arg(ctx, 2), page = kernel::arg(ctx, 3);
    // The string lives in this routine's stack frame.
    const gpr saved_sp = ctx->r29;
    const uint32_t frame = U32(saved_sp) - 24, text = frame + 16;
    ctx->r29 = kernel::sign_extend(frame);
    kalvo::write_u8(rdram, text, static_cast<uint8_t>(read_u32(rdram, it + item::data)));
    kalvo::write_u8(rdram, text + 1, 0);
    draw_text(rdram, ctx, it, r, p, page, text);
    ctx->r29 = saved_sp;
}

// menu_draw_image_item 0x00403448  a0=item a1=item rectangle a2=panel rectangle a3=page
// One sprite set-up serves a run of image items.
void menu_draw_image_item(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t it = kernel::arg(ctx, 0), r = kernel::arg(ctx, 1), page = kernel::arg(ctx, 3);
    const uint32_t data = read_u32(rdram, it + item::data);
    if (read_s32(rdram, draw_mode_cache) != 4) {
        call(sprite_begin, rdram, ctx, {U32(trunc(fade(rdram, page, k_image_alpha)))});
        write_s32(rdram, draw_mode_cache, 4);
    }
    draw2d::append(rdram, draw2d::env_colour,
                   (U32(read_u8(rdram, data + 4)) << 24) | (U32(read_u8(rdram, data + 5)) << 16) |
                       (U32(read_u8(rdram, data + 6)) << 8) | (U32(trunc(fade(rdram, page, k_image_env_alpha))) & 0xFF));
    const uint32_t view = read_u32(rdram, page + pg::view);
    call_stacked(sprite_draw, rdram, ctx,
                 {read_u32(rdram, data), 0, U32(static_cast<int16_t>(read_s32(rdram, r + 0x0C))),
                  U32(static_cast<int16_t>(read_s32(rdram, r + 0x14))), read_u32(rdram, view + 0xB0),
                  read_u32(rdram, view + 0xB4), 0});
}

// menu_cb_nop 0x0040355C  returns leaving every register as it was
void menu_cb_nop(uint8_t*, kalvo_context*) {}

// menu_draw_value_item 0x00403564  a0=item a1=item rectangle a2=panel rectangle a3=page
void menu_draw_value_item(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t it = kernel::arg(ctx, 0), r = kernel::arg(ctx, 1), p = kernel::arg(ctx, 2), page = kernel::arg(ctx, 3);
    draw_text(rdram, ctx, it, r, p, page, call(menu_value_text, rdram, ctx, {it}));
}

// menu_item_extra_ptr 0x0040368C  a0=item -> v0=its extra storage
void menu_item_extra_ptr(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, read_u32(rdram, kernel::arg(ctx, 0) + item::extra));
}

// menu_cb_back 0x004036A4  a0=item a1=page a2=list -> v0=1 when the back page opened
void menu_cb_back(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 1), list = kernel::arg(ctx, 2);
    kalvo::set_result_u32(ctx, open_back(rdram, ctx, list, page) != 0 ? 1 : 0);
}

// menu_cb_zero 0x004036C4  -> v0=0
void menu_cb_zero(uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, 0); }

// menu_value_ptr_getter 0x004036CC  a0=item -> v0=the value address of its descriptor
void menu_value_ptr_getter(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, read_u32(rdram, desc_of(rdram, kernel::arg(ctx, 0)) + vd::address));
}

// menu_step_value 0x004036DC  a0=page a1=value a2=step a3=minimum sp+16=maximum sp+20=wrap -> v0=value
// Confirm steps up like right; past a limit the value wraps to the other end or stops there.
void menu_step_value(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 0);
    int32_t v = S32(kernel::arg(ctx, 1));
    const int32_t step = S32(kernel::arg(ctx, 2)), lo = S32(kernel::arg(ctx, 3));
    const int32_t hi = kalvo::arg_s32(rdram, ctx, 4);
    const bool wrap = kalvo::arg_u32(rdram, ctx, 5) != 0;
    if (pressed(cont_left_pressed, rdram, ctx, page)) v = minus(v, step);
    if (pressed(cont_right_pressed, rdram, ctx, page)) v = plus(v, step);
    else if (pressed(cont_confirm_pressed, rdram, ctx, page)) v = plus(v, step);
    if (v < lo) v = wrap ? hi : lo;
    else if (v > hi) v = wrap ? lo : hi;
    kalvo::set_result_s32(ctx, v);
}

// menu_step_value_lr 0x004037A8  a0=page a1=value a2=step a3=minimum sp+16=maximum sp+20=wrap -> v0=value
void menu_step_value_lr(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 0);
    int32_t v = S32(kernel::arg(ctx, 1));
    const int32_t step = S32(kernel::arg(ctx, 2)), lo = S32(kernel::arg(ctx, 3));
    const int32_t hi = kalvo::arg_s32(rdram, ctx, 4);
    const bool wrap = kalvo::arg_u32(rdram, ctx, 5) != 0;
    if (pressed(cont_left_pressed, rdram, ctx, page)) {
        v = minus(v, step);
        if (v < lo) v = wrap ? hi : lo;
    }
    if (pressed(cont_right_pressed, rdram, ctx, page)) {
        v = plus(v, step);
        if (v > hi) v = wrap ? lo : hi;
    }
    kalvo::set_result_s32(ctx, v);
}

// menu_item_text_width 0x00403DCC  a0=item a1=font record -> v0=width of its text in that font
void menu_item_text_width(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t it = kernel::arg(ctx, 0), fr = kernel::arg(ctx, 1);
    const int32_t n = read_s32(rdram, fr);
    if (n >= 0 && n <= 3) write_s32(rdram, draw2d::text_font, n);
    const uint32_t text = read_s16(rdram, it + item::kind) == 7 ? call(menu_value_text, rdram, ctx, {it})
                                                                : read_u32(rdram, it + item::data);
    kalvo::set_result_u32(ctx, call(func_002662B8, rdram, ctx, {text}));
}

// menu_item_extra_size 0x00403E9C  a0=item template -> v0=extra storage its kind takes
void menu_item_extra_size(uint8_t* rdram, kalvo_context* ctx) {
    const int16_t kind = read_s16(rdram, kernel::arg(ctx, 0) + it::kind);
    kalvo::set_result_u32(ctx, kind == kind_actor ? actor_extra_bytes : kind == kind_prop ? prop_extra_bytes : 0);
}

// menu_item_extra_mark 0x00403ED4  a0=item: sets the ready word of its model storage
void menu_item_extra_mark(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t i = kernel::arg(ctx, 0);
    const int16_t kind = read_s16(rdram, i + item::kind);
    const uint32_t extra = read_u32(rdram, i + item::extra);
    if (kind == kind_actor) write_u32(rdram, extra + actor_ready, 1);
    else if (kind == kind_prop) write_u32(rdram, extra + prop_ready, 1);
}

// menu_item_build 0x00403F08  a0=page a1=index a2=item template a3=extra storage cursor -> v0=the cursor after it
void menu_item_build(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t extra = kernel::arg(ctx, 3);
    menu::build_item(rdram, kernel::arg(ctx, 0), S32(kernel::arg(ctx, 1)), kernel::arg(ctx, 2), extra);
    kalvo::set_result_u32(ctx, extra);
}

// menu_item_font 0x00404024  a0=item -> v0=its font record
void menu_item_font(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, k_fonts + k_font_bytes * font_choice(read_u32(rdram, kernel::arg(ctx, 0) + item::flags)));
}

// menu_value_get 0x00404084  a0=item -> f0=the value
void menu_value_get(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_f32(ctx, read_value(rdram, ctx, kernel::arg(ctx, 0)));
}

// menu_value_set 0x00404174  a0=item a1=value (float bits)
void menu_value_set(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t it = kernel::arg(ctx, 0);
    write_value(rdram, ctx, it, draw2d::from_bits(kernel::arg(ctx, 1)));
}

// pak_screen_open_child 0x0040BEB0  a0=item a1=page a2=list -> v0=1 (the page closes)
void pak_screen_open_child(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 1), list = kernel::arg(ctx, 2);
    write_u32(rdram, k_pak_screen_page, call(menu_page_open_child, rdram, ctx, {list, page, k_pak_screen_template}));
    kalvo::set_result_u32(ctx, 1);
}

// pak_screen_leave_mode 0x0040BEE4  -> v0=0; asks for the mode the pak screen returns to
void pak_screen_leave_mode(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t mode = read_u32(rdram, k_pak_leave_mode);
    if (read_u32(rdram, k_current_mode) != mode) call(game_request_mode, rdram, ctx, {k_game_state, mode});
    kalvo::set_result_u32(ctx, 0);
}

}  // namespace game
