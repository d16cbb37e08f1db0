// Section 1's small general callbacks that templates name by address: page
// openers, the way back, quitting and mode requests, cursor initialisers, plain
// and backdrop drawing, the text entry's insert and delete, the title page with
// its timers, the level selection page, and the callbacks that only answer a
// constant.
#include "audio/audio.h"
#include "front_end/draw2d.h"
#include "front_end/front_end.h"
#include "front_end/menu.h"
#include "front_end/options.h"
#include "kernel/kernel.h"
#include "level_flow/level_flow.h"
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
using draw2d::bits;
using draw2d::trunc;
using namespace menu;

constexpr uint32_t k_game_state = 0x800C2760;
constexpr uint32_t k_world = 0x800C2A80, k_selection = k_world + 0x0C, k_episode = k_world + 0x1780,
                   k_stage_kind = k_world + 0x1784;
constexpr int32_t k_last_selection = 16;
constexpr uint32_t k_saved_episode = 0x800BD948, k_saved_kind = 0x800BD94C, k_levelsel_changed = 0x800BD950;
constexpr uint32_t k_levelsel_format = 0x800BBDF8;
constexpr uint32_t k_mode_level_change = 12, k_mode_attract = 4, k_mode_15 = 15;

// menu_text_entry.
constexpr uint32_t k_letter = 0x800BD900, k_position = 0x800BD904, k_blink = 0x800BD908, k_length = 0x800BD90C,
                   k_maximum = 0x800BD910, k_text = 0x800BD914, k_ring = 0x800BD928;
constexpr int32_t k_text_capacity = 16, k_text_last_byte = 17;

// Title page.
constexpr uint32_t k_title_timer = 0x80103550, k_title_steps = 0x800BDAE8, k_scores_shown = 0x800BDAEC;
constexpr uint32_t k_title_first_wait = 0x800BBFE0, k_title_next_wait = 0x800BBFE4;
constexpr uint32_t k_title_ease = 0x800BBFD4, k_title_image_y = 0x800BBFD0, k_title_text_rise = 0x800BBFD8;
constexpr uint32_t k_main_page = 0x00415A90, k_score_page = 0x00416BE0;
constexpr uint32_t k_title_text = 0x800BE9DC;
constexpr int32_t k_title_image = 100, k_backdrop_image = 1020;
constexpr uint32_t k_screen_w = 0x800BD6A0, k_screen_h = 0x800BD6A4;
constexpr uint32_t scale_x = 0xB0, scale_y = 0xB4;

void set_v0(kalvo_context* ctx, uint32_t v) { kalvo::set_result_u32(ctx, v); }

// Item action shape: a0=item a1=page a2=list; the child takes the input.
void open_child(uint8_t* rdram, kalvo_context* ctx, uint32_t tmpl) {
    const uint32_t page = kernel::arg(ctx, 1), list = kernel::arg(ctx, 2);
    call(menu_page_open_child, rdram, ctx, {list, page, tmpl});
    set_v0(ctx, 1);
}

void write_text(uint8_t* rdram, int32_t i, uint8_t v) {
    if (i >= 0 && i <= k_text_last_byte) write_u8(rdram, k_text + U32(i), v);
}
uint8_t text_at(uint8_t* rdram, int32_t i) {
    return i >= 0 && i <= k_text_last_byte ? read_u8(rdram, k_text + U32(i)) : 0;
}

void step_selection(uint8_t* rdram, kalvo_context* ctx, int32_t step) {
    int32_t s = S32(U32(read_s32(rdram, k_selection)) + U32(step));
    if (s > k_last_selection) s = 0;
    else if (s < 0) s = k_last_selection;
    write_u32(rdram, k_selection, U32(s));
    write_u32(rdram, k_levelsel_changed, 1);
    const uint32_t level = call(level_id_of_selection, rdram, ctx, {k_world});
    call(level_set_stage_from_id, rdram, ctx, {k_world, level});
    set_v0(ctx, 0);
}

// The last three characters of the item's own text show the number; a text too
// short for them is left as it is.
void levelsel_number(uint8_t* rdram, kalvo_context* ctx, uint32_t word) {
    const uint32_t it = kernel::arg(ctx, 0);
    const uint32_t text = read_u32(rdram, it + item::data);
    const uint32_t length = call(menu_item_text_length, rdram, ctx, {it});
    if (length >= 3) call(sprintf, rdram, ctx, {text + length - 3, k_levelsel_format, read_u32(rdram, word)});
    set_v0(ctx, 0);
}
}  // namespace

// menu_text_entry_insert 0x00404BD8  a0=item a1=page a2=list -> v0=0
// The chosen letter goes in at the edit position; nothing once the text is full.
void menu_text_entry_insert(uint8_t* rdram, kalvo_context* ctx) {
    write_u32(rdram, k_blink, 0);
    const int32_t length = read_s32(rdram, k_length), position = read_s32(rdram, k_position);
    if (length != read_s32(rdram, k_maximum)) {
        if (position < k_text_capacity)
            for (int32_t i = k_text_capacity; i > position && i >= 1; --i) write_text(rdram, i, text_at(rdram, i - 1));
        write_text(rdram, position, read_u8(rdram, k_ring + read_u32(rdram, k_letter)));
        write_u32(rdram, k_position, U32(position + 1));
        write_u32(rdram, k_length, U32(length + 1));
        write_text(rdram, length + 1, 0);
    }
    set_v0(ctx, 0);
}

// menu_text_entry_delete 0x00404C90  a0=item a1=page a2=list -> v0=0
// The edit position stays at the end of the text, so this removes the last character.
void menu_text_entry_delete(uint8_t* rdram, kalvo_context* ctx) {
    write_u32(rdram, k_blink, 0);
    const int32_t length = read_s32(rdram, k_length);
    if (length != 0) {
        int32_t position = read_s32(rdram, k_position);
        for (int32_t i = position < 0 ? 0 : position; i <= k_text_capacity; ++i) write_text(rdram, i, text_at(rdram, i + 1));
        if (--position < 0) position = 0;
        write_u32(rdram, k_position, U32(position));
        write_u32(rdram, k_length, U32(length - 1));
        write_text(rdram, position, 0);
    }
    set_v0(ctx, 0);
}

// menu_quit_game 0x00404D28  a0=item a1=page a2=list -> v0=1
// Back to the title: reason 2 ends a match, reason 1 single play.
void menu_quit_game(uint8_t* rdram, kalvo_context* ctx) {
    call(snd_music_play, rdram, ctx, {0xFFFFFFFFu, 0});
    call(snd_music_unmute, rdram, ctx, {});
    call(snd_music_stop, rdram, ctx, {});
    if (read_u8(rdram, options::record + options::multiplayer) != 0)
        call(game_exit_mode10_reason2, rdram, ctx, {k_game_state});
    else call(game_exit_mode10_reason1, rdram, ctx, {k_game_state});
    set_v0(ctx, 1);
}

// menu_cursor_init_3 0x00404D94  a0=page a1=list
void menu_cursor_init_3(uint8_t* rdram, kalvo_context* ctx) { kernel::write_s16(rdram, kernel::arg(ctx, 0) + pg::cursor, 3); }

// menu_levelsel_init 0x00404DA0  a0=page a1=list
void menu_levelsel_init(uint8_t* rdram, kalvo_context*) {
    write_u32(rdram, k_levelsel_changed, 0);
    write_u32(rdram, k_saved_episode, read_u32(rdram, k_episode));
    write_u32(rdram, k_saved_kind, read_u32(rdram, k_stage_kind));
}

// menu_levelsel_close 0x00404DD0  a0=page a1=list
// Only a different episode or stage kind needs the level reloaded.
void menu_levelsel_close(uint8_t* rdram, kalvo_context* ctx) {
    if (read_u32(rdram, k_levelsel_changed) == 0) return;
    if (read_u32(rdram, k_episode) != read_u32(rdram, k_saved_episode) ||
        read_u32(rdram, k_stage_kind) != read_u32(rdram, k_saved_kind))
        call(game_request_mode, rdram, ctx, {k_game_state, k_mode_level_change});
}

// menu_levelsel_next 0x00404E28  a0=item a1=page a2=list -> v0=0
void menu_levelsel_next(uint8_t* rdram, kalvo_context* ctx) { step_selection(rdram, ctx, 1); }

// menu_levelsel_prev 0x00404E8C  a0=item a1=page a2=list -> v0=0
void menu_levelsel_prev(uint8_t* rdram, kalvo_context* ctx) { step_selection(rdram, ctx, -1); }

// menu_levelsel_episode_text 0x00404EF0  a0=item -> v0=0
void menu_levelsel_episode_text(uint8_t* rdram, kalvo_context* ctx) { levelsel_number(rdram, ctx, k_episode); }

// menu_levelsel_kind_text 0x00404F38  a0=item -> v0=0
void menu_levelsel_kind_text(uint8_t* rdram, kalvo_context* ctx) { levelsel_number(rdram, ctx, k_stage_kind); }

// Page openers 0x00404F88 .. 0x00406CF4  a0=item a1=page a2=list -> v0=1
void menu_open_page_1(uint8_t* rdram, kalvo_context* ctx) { open_child(rdram, ctx, 0x00414C00); }
void menu_open_page_2(uint8_t* rdram, kalvo_context* ctx) { open_child(rdram, ctx, 0x004157D8); }
void menu_open_page_3(uint8_t* rdram, kalvo_context* ctx) { open_child(rdram, ctx, 0x004152C0); }
void menu_open_page_4(uint8_t* rdram, kalvo_context* ctx) { open_child(rdram, ctx, 0x004153A8); }
void menu_open_page_5(uint8_t* rdram, kalvo_context* ctx) { open_child(rdram, ctx, 0x00415840); }
void menu_open_page_6(uint8_t* rdram, kalvo_context* ctx) { open_child(rdram, ctx, 0x00416D98); }
void menu_open_page_7(uint8_t* rdram, kalvo_context* ctx) { open_child(rdram, ctx, 0x00414C00); }
void menu_open_page_8(uint8_t* rdram, kalvo_context* ctx) { open_child(rdram, ctx, 0x00415650); }
void menu_open_page_9(uint8_t* rdram, kalvo_context* ctx) { open_child(rdram, ctx, 0x004157D8); }
void menu_open_page_10(uint8_t* rdram, kalvo_context* ctx) { open_child(rdram, ctx, 0x00415A90); }

// menu_cursor_init_1 0x004050C0  a0=page a1=list
void menu_cursor_init_1(uint8_t* rdram, kalvo_context* ctx) { kernel::write_s16(rdram, kernel::arg(ctx, 0) + pg::cursor, 1); }

// menu_draw_plain_1 0x004050D4 and menu_draw_plain_2 0x00405658  a0=page a1=list
void menu_draw_plain_1(uint8_t* rdram, kalvo_context* ctx) {
    call(menu_page_draw, rdram, ctx, {kernel::arg(ctx, 0), kernel::arg(ctx, 1)});
}
void menu_draw_plain_2(uint8_t* rdram, kalvo_context* ctx) {
    call(menu_page_draw, rdram, ctx, {kernel::arg(ctx, 0), kernel::arg(ctx, 1)});
}

// menu_back_default 0x0040559C  a0=item a1=page a2=list -> v0=1
// Always the template's own back page, whatever the opener asked for.
void menu_back_default(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 1), list = kernel::arg(ctx, 2);
    write_u32(rdram, page + pg::back, 0);
    call(menu_page_open_back, rdram, ctx, {list, page});
    set_v0(ctx, 1);
}

// menu_request_mode15 0x0040693C  a0=item a1=page a2=list -> v0=1
void menu_request_mode15(uint8_t* rdram, kalvo_context* ctx) {
    call(game_request_mode, rdram, ctx, {k_game_state, k_mode_15});
    set_v0(ctx, 1);
}

// title_page_draw 0x00406D20  a0=page a1=list
// The title image slides down from above the top edge and its line rises from
// the bottom edge as the page opens.
void title_page_draw(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 0), list = kernel::arg(ctx, 1);
    const uint32_t view = read_u32(rdram, page + pg::view);
    const float xs = read_f32(rdram, view + scale_x), ys = read_f32(rdram, view + scale_y);
    constexpr uint32_t locals = 0x20;
    const uint32_t frame = kalvo::open_frame(ctx, locals), out_w = frame + 0x18, out_h = frame + 0x1C;
    write_u32(rdram, out_w, 0);
    write_u32(rdram, out_h, 0);
    call(sprite_begin, rdram, ctx, {255});
    call(sprite_get_size, rdram, ctx, {U32(k_title_image), 0, out_w, out_h});
    const float w = CVT_S_W(read_s32(rdram, out_w)), h = CVT_S_W(read_s32(rdram, out_h));
    kalvo::close_frame(ctx, locals);
    ctx->f12.fl = read_f32(rdram, page + pg::delay) * read_f32(rdram, page + pg::progress) * read_f32(rdram, k_title_ease);
    call(sinf, rdram, ctx, {});
    const float e = ctx->f0.fl;
    const float screen_w = CVT_S_W(read_s32(rdram, k_screen_w)), screen_h = CVT_S_W(read_s32(rdram, k_screen_h));
    const float x = (screen_w - w * xs) / 2.0f;
    const float y = -h * ys + e * (read_f32(rdram, k_title_image_y) * ys + h * ys);
    call_stacked(sprite_draw, rdram, ctx,
                 {U32(k_title_image), 0, U32(static_cast<int16_t>(trunc(x))), U32(static_cast<int16_t>(trunc(y))),
                  bits(xs), bits(ys), 0});
    call(text_begin, rdram, ctx, {});
    write_u32(rdram, draw2d::text_font, 1);
    ctx->f12.fl = xs;
    ctx->f14.fl = ys;
    call(text_set_scale, rdram, ctx, {});
    const float text_y = screen_h + e * ((screen_h - read_f32(rdram, k_title_text_rise) * ys) - screen_h);
    call(text_draw_string, rdram, ctx, {k_title_text, U32(read_s32(rdram, k_screen_w) / 2), U32(trunc(text_y)), 255});
    call(menu_page_draw, rdram, ctx, {page, list});
}

// title_open_main 0x00406F28  a0=item a1=page a2=list -> v0=1 when the main page opened
// Not while the high scores are still up.
void title_open_main(uint8_t* rdram, kalvo_context* ctx) {
    if (read_u32(rdram, k_scores_shown) != 0) {
        set_v0(ctx, 0);
        return;
    }
    open_child(rdram, ctx, k_main_page);
}

// title_timer_init 0x00406F68  a0=page a1=list
void title_timer_init(uint8_t* rdram, kalvo_context*) {
    write_f32(rdram, k_title_timer, read_f32(rdram, k_title_first_wait));
}

// title_page_step 0x00406F88  a0=page a1=list -> v0=1 when the page leaves
// The first expiry shows the high scores, the second starts the attract mode.
void title_page_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 0), list = kernel::arg(ctx, 1);
    if (call(menu_list_has_template, rdram, ctx, {list, k_main_page}) != 0) {
        set_v0(ctx, 0);
        return;
    }
    const float t = read_f32(rdram, k_title_timer) - read_f32(rdram, frame_time_factor);
    write_f32(rdram, k_title_timer, t);
    if (!(t < 0.0f)) {
        set_v0(ctx, 0);
        return;
    }
    const int32_t steps = read_s32(rdram, k_title_steps) + 1;
    write_u32(rdram, k_title_steps, U32(steps));
    write_f32(rdram, k_title_timer, read_f32(rdram, k_title_next_wait));
    if (steps == 1) {
        call(menu_page_open_child, rdram, ctx, {list, page, k_score_page});
        write_u32(rdram, k_scores_shown, 1);
    } else if (steps == 2) {
        write_u32(rdram, k_title_steps, 0);
        call(game_request_mode, rdram, ctx, {k_game_state, k_mode_attract});
    }
    set_v0(ctx, 1);
}

// menu_draw_backdrop 0x00407AC8  a0=page a1=list
void menu_draw_backdrop(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 0), list = kernel::arg(ctx, 1);
    const uint32_t view = read_u32(rdram, page + pg::view);
    call(sprite_begin, rdram, ctx, {255});
    call_stacked(sprite_draw, rdram, ctx,
                 {U32(k_backdrop_image), 0, 0, 0, read_u32(rdram, view + scale_x), read_u32(rdram, view + scale_y), 0});
    call(menu_page_draw, rdram, ctx, {page, list});
}

// Callbacks that only answer 0.
void menu_ret0_1(uint8_t*, kalvo_context* ctx) { set_v0(ctx, 0); }   // 0x00404BD0
void menu_ret0_2(uint8_t*, kalvo_context* ctx) { set_v0(ctx, 0); }   // 0x00405400
void menu_ret0_3(uint8_t*, kalvo_context* ctx) { set_v0(ctx, 0); }   // 0x004057B8
void menu_ret0_4(uint8_t*, kalvo_context* ctx) { set_v0(ctx, 0); }   // 0x0040644C
void menu_ret0_5(uint8_t*, kalvo_context* ctx) { set_v0(ctx, 0); }   // 0x0040738C
void menu_ret0_6(uint8_t*, kalvo_context* ctx) { set_v0(ctx, 0); }   // 0x00407AC0
void menu_ret0_7(uint8_t*, kalvo_context* ctx) { set_v0(ctx, 0); }   // 0x0040B8FC
void menu_ret0_8(uint8_t*, kalvo_context* ctx) { set_v0(ctx, 0); }   // 0x0040BAF8
void menu_ret0_9(uint8_t*, kalvo_context* ctx) { set_v0(ctx, 0); }   // 0x0040BB00
void menu_ret0_10(uint8_t*, kalvo_context* ctx) { set_v0(ctx, 0); }  // 0x0040BB20
void menu_ret0_11(uint8_t*, kalvo_context* ctx) { set_v0(ctx, 0); }  // 0x0040BD68

// Callbacks that only answer 1.
void menu_ret1_1(uint8_t*, kalvo_context* ctx) { set_v0(ctx, 1); }   // 0x00404F80
void menu_ret1_2(uint8_t*, kalvo_context* ctx) { set_v0(ctx, 1); }   // 0x0040BDFC
void menu_ret1_3(uint8_t*, kalvo_context* ctx) { set_v0(ctx, 1); }   // 0x0040BE70
void menu_ret1_4(uint8_t*, kalvo_context* ctx) { set_v0(ctx, 1); }   // 0x0040BE78
void menu_ret1_5(uint8_t*, kalvo_context* ctx) { set_v0(ctx, 1); }   // 0x0040BE80
void menu_ret1_6(uint8_t*, kalvo_context* ctx) { set_v0(ctx, 1); }   // 0x0040BE88
void menu_ret1_7(uint8_t*, kalvo_context* ctx) { set_v0(ctx, 1); }   // 0x0040BE90
void menu_ret1_8(uint8_t*, kalvo_context* ctx) { set_v0(ctx, 1); }   // 0x0040BE98
void menu_ret1_9(uint8_t*, kalvo_context* ctx) { set_v0(ctx, 1); }   // 0x0040BEA0
void menu_ret1_10(uint8_t*, kalvo_context* ctx) { set_v0(ctx, 1); }  // 0x0040BEA8

// Callbacks that do nothing at all.
void menu_empty_1(uint8_t*, kalvo_context*) {}  // 0x004050CC
void menu_empty_2(uint8_t*, kalvo_context*) {}  // 0x00406444
void menu_empty_3(uint8_t*, kalvo_context*) {}  // 0x00406F80
void menu_empty_4(uint8_t*, kalvo_context*) {}  // 0x0040BCAC

}  // namespace game
