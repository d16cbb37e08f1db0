// The high-score table: ten {name, score} entries in the settings record, best
// first; the queries and insertion of a new score, the name-entry page that
// collects its name, and the table page with its timed way back when the title
// sequence shows it.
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
using kalvo::write_u32;
using kalvo::write_u8;
using draw2d::trunc;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
namespace pg = menu::pg;

constexpr uint32_t k_table = 0x800CD29C, k_entry_bytes = 16, k_entries = 10, k_score = 0xC, k_name_stored = 9;
constexpr uint32_t k_new_entry = 0x80104088, k_table_page = 0x80104098, k_title_timer = 0x8010409C,
                   k_place = 0x801040A0, k_finished = 0x801040A4;
constexpr uint32_t k_default_name = 0x800BCBB4, k_place_format = 0x800BCBA0, k_score_format = 0x800BCBA4;
constexpr uint32_t k_header_offsets = 0x800BCBA8;
constexpr uint32_t k_back_timer = 0x800BCBC0, k_init_timer = 0x800BCBC4, k_fade_scale = 0x800BCBC8,
                   k_step_timer = 0x800BCBCC;
constexpr uint32_t k_title_text = 0x800C0D70, k_title_page_word = 0x800BDAEC;
constexpr uint32_t k_text_entry = 0x800BD914, k_name_bytes = 8;
constexpr uint32_t k_mode = 0x800CD340, k_game_state = 0x800C2760, k_frame_time = 0x800AB698;
constexpr int32_t title_mode = 10, k_name_limit = 8;
constexpr uint32_t k_table_template = 0x00416BE0, k_continue_template = 0x00415538;
constexpr uint32_t k_back_from_title = 0x0040D978, k_continue = 0x0040D91C;
constexpr int32_t k_row_x_place = -102, k_row_x_name = -74, k_row_x_score = 45;

int32_t score_at(uint8_t* rdram, uint32_t i) { return read_s32(rdram, k_table + k_entry_bytes * i + k_score); }

int32_t place_of(uint8_t* rdram, int32_t score) {
    for (uint32_t i = 0; i < k_entries; ++i)
        if (score_at(rdram, i) < score) return static_cast<int32_t>(i);
    return -1;
}

bool in_title_sequence(uint8_t* rdram) { return read_s32(rdram, k_mode) == title_mode; }

// A camera view's 2D scale.
constexpr uint32_t k_view_scale_x = 0xB0;

// One text of the header item, its rectangle moved right by the constant times the view's scale.
void header_text(uint8_t* rdram, kalvo_context* ctx, uint32_t item, uint32_t rect, uint32_t page, uint32_t text,
                 uint32_t k, uint32_t frame) {
    const float scale = read_f32(rdram, read_u32(rdram, page + pg::view) + k_view_scale_x);
    const int32_t dx = trunc(read_f32(rdram, k) * scale);
    for (uint32_t i = 0; i < 7; ++i) write_u32(rdram, frame + 4 * i, read_u32(rdram, rect + 4 * i));
    constexpr uint32_t left = 12, right = 16;
    write_u32(rdram, frame + left, read_u32(rdram, rect + left) + U32(dx));
    write_u32(rdram, frame + right, read_u32(rdram, rect + right) + U32(dx));
    call_stacked(menu_item_draw_text, rdram, ctx, {item, frame, 0, page, text});
}
}  // namespace

// hiscore_entry_draw_header 0x0040D3A0  a0=item a1=item rectangle a2=panel rectangle a3=page
void hiscore_entry_draw_header(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t item = arg(ctx, 0), rect = arg(ctx, 1), page = arg(ctx, 3);
    const uint32_t sp = kalvo::open_frame(ctx, 0x60), frame = sp + 0x18, place_text = sp + 0x38, score_text = sp + 0x48;
    call(sprintf, rdram, ctx, {place_text, k_place_format, read_u32(rdram, k_place) + 1});
    call(sprintf, rdram, ctx, {score_text, k_score_format, read_u32(rdram, k_new_entry + k_score)});
    header_text(rdram, ctx, item, rect, page, place_text, k_header_offsets, frame);
    header_text(rdram, ctx, item, rect, page, k_new_entry, k_header_offsets + 4, frame);
    header_text(rdram, ctx, item, rect, page, score_text, k_header_offsets + 8, frame);
    kalvo::close_frame(ctx, 0x60);
}

// hiscore_place_of 0x0040D5FC  a0=score -> v0=place 0-9, or -1
// Entries with an equal score stay ahead of the new one.
void hiscore_place_of(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_s32(ctx, place_of(rdram, static_cast<int32_t>(arg(ctx, 0))));
}

// hiscore_qualifies 0x0040D638  a0=score -> v0=1 when some entry's score is lower
void hiscore_qualifies(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, place_of(rdram, static_cast<int32_t>(arg(ctx, 0))) >= 0 ? 1 : 0);
}

// hiscore_new_entry 0x0040D67C  a0=entry buffer a1=score
void hiscore_new_entry(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t buffer = arg(ctx, 0), score = arg(ctx, 1);
    call(sprintf, rdram, ctx, {buffer, k_default_name});
    write_u32(rdram, buffer + k_score, score);
    write_u32(rdram, k_place, U32(place_of(rdram, static_cast<int32_t>(score))));
}

// hiscore_insert 0x0040D6F8  a0-a3=the new entry's four words (name bytes 0-11, score)
// The callers insert only a score that qualifies; one that does not (a place of
// -1) leaves the table as it is.
void hiscore_insert(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t words[4] = {arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3)};
    const int32_t p = place_of(rdram, static_cast<int32_t>(words[3]));
    if (p < 0) return;
    const uint32_t from = k_table + k_entry_bytes * U32(p), bytes = k_entry_bytes * (k_entries - 1 - U32(p));
    for (uint32_t i = bytes; i-- > 0;) write_u8(rdram, from + k_entry_bytes + i, read_u8(rdram, from + i));
    for (uint32_t i = 0; i < k_name_stored; ++i) write_u8(rdram, from + i, static_cast<uint8_t>(words[i / 4] >> (24 - 8 * (i % 4))));
    write_u32(rdram, from + k_score, words[3]);
}

// hiscore_entry_init 0x0040D7B0  a0=page a1=list
void hiscore_entry_init(uint8_t* rdram, kalvo_context* ctx) {
    write_u32(rdram, k_finished, 0);
    write_u32(rdram, k_table_page, 0);
    call(menu_text_entry_init, rdram, ctx, {U32(k_name_limit)});
}

// hiscore_entry_step 0x0040D7DC  a0=page a1=list -> v0=finished (nonzero closes the page)
void hiscore_entry_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = arg(ctx, 0), list = arg(ctx, 1);
    for (uint32_t i = 0; i < k_name_bytes; ++i) write_u8(rdram, k_new_entry + i, read_u8(rdram, k_text_entry + i));
    if (call(menu_text_entry_input, rdram, ctx, {page}) != 0) write_u32(rdram, k_finished, 1);
    if (read_u32(rdram, k_finished) != 0 && read_u32(rdram, k_table_page) == 0) {
        call(hiscore_insert, rdram, ctx,
             {read_u32(rdram, k_new_entry), read_u32(rdram, k_new_entry + 4), read_u32(rdram, k_new_entry + 8),
              read_u32(rdram, k_new_entry + 12)});
        const uint32_t opened =
            call_stacked(menu_page_open, rdram, ctx,
                         {list, k_table_template, read_u32(rdram, page + pg::word_a),
                          read_u32(rdram, page + pg::controller), 0});
        write_u32(rdram, k_table_page, opened);
    }
    kalvo::set_result_u32(ctx, read_u32(rdram, k_finished));
}

// hiscore_entry_draw_menu 0x0040D8B8  a0=page a1=list
// The typed name is the header item's, so the text entry draws its selector only.
void hiscore_entry_draw_menu(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = arg(ctx, 0), list = arg(ctx, 1);
    call(menu_page_draw, rdram, ctx, {page, list});
    call(menu_text_entry_draw, rdram, ctx, {page, 0});
}

// hiscore_item_title_text 0x0040D8E8  a0=item
void hiscore_item_title_text(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t item = arg(ctx, 0);
    if (!in_title_sequence(rdram)) return;
    write_u32(rdram, item + menu::item::data, k_title_text);
    write_u32(rdram, item + menu::item::flags, read_u32(rdram, item + menu::item::flags) | menu::f_no_highlight);
}

// hiscore_continue 0x0040D91C  a0=item a1=page a2=list -> v0=1
void hiscore_continue(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = arg(ctx, 1), list = arg(ctx, 2);
    const uint32_t character = read_u32(rdram, page + pg::word_a);
    constexpr uint32_t continues = 0xA80;
    if (read_s16(rdram, character + continues) != 0)
        call_stacked(menu_page_open, rdram, ctx,
                     {list, k_continue_template, character, read_u32(rdram, page + pg::controller), 0});
    else
        call(game_exit_mode10_reason1, rdram, ctx, {k_game_state});
    kalvo::set_result_u32(ctx, 1);
}

// hiscore_back_from_title 0x0040D978  a0=item a1=page a2=list -> v0=1
void hiscore_back_from_title(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = arg(ctx, 1), list = arg(ctx, 2);
    write_f32(rdram, k_title_timer, read_f32(rdram, k_back_timer));
    call(menu_page_open_back, rdram, ctx, {list, page});
    write_u32(rdram, k_title_page_word, 0);
    kalvo::set_result_u32(ctx, 1);
}

// hiscore_table_init 0x0040D9B0  a0=page a1=list
// The third item's action is set in its template, so every later opening of the
// page finds the action of the mode it was last opened in.
void hiscore_table_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = arg(ctx, 0);
    call(gfx2d_quads_alloc, rdram, ctx, {draw2d::overlay});
    const bool title = in_title_sequence(rdram);
    if (title) write_f32(rdram, k_title_timer, read_f32(rdram, k_init_timer));
    if (read_s32(rdram, page + pg::count) < 3) return;
    const uint32_t tmpl = read_u32(rdram, menu::item_at(rdram, page, 2) + menu::item::tmpl);
    write_u32(rdram, tmpl + menu::it::action, title ? k_back_from_title : k_continue);
}

// hiscore_table_close 0x0040DA30  a0=page a1=list
void hiscore_table_close(uint8_t* rdram, kalvo_context* ctx) { call(gfx2d_quads_free, rdram, ctx, {draw2d::overlay}); }

// hiscore_table_draw 0x0040DA54  a0=page a1=list
void hiscore_table_draw(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = arg(ctx, 0);
    menu::draw_page_with_plane_text(rdram, ctx, page, arg(ctx, 1), 0);
    const int32_t alpha =
        trunc(read_f32(rdram, page + pg::progress) * read_f32(rdram, page + pg::delay) * read_f32(rdram, k_fade_scale));
    const uint32_t sp = kalvo::open_frame(ctx, 0x38), text = sp + 0x18;
    for (uint32_t i = 0; i < k_entries; ++i) {
        const int32_t y = 82 + 20 * static_cast<int32_t>(i) - (i < 2 ? 10 : 0);
        const uint32_t entry = k_table + k_entry_bytes * i;
        call(sprintf, rdram, ctx, {text, k_place_format, i + 1});
        call(text_draw_string_quads, rdram, ctx, {text, U32(k_row_x_place), U32(y), U32(alpha)});
        call(text_draw_string_quads, rdram, ctx, {entry, U32(k_row_x_name), U32(y), U32(alpha)});
        call(sprintf, rdram, ctx, {text, k_score_format, read_u32(rdram, entry + k_score)});
        call(text_draw_string_quads, rdram, ctx, {text, U32(k_row_x_score), U32(y), U32(alpha)});
    }
    kalvo::close_frame(ctx, 0x38);
}

// hiscore_table_step 0x0040DB94  a0=page a1=list -> v0=1 when the page closes
void hiscore_table_step(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = arg(ctx, 0), list = arg(ctx, 1);
    kalvo::set_result_u32(ctx, 0);
    if (!in_title_sequence(rdram)) return;
    const float left = read_f32(rdram, k_title_timer) - read_f32(rdram, k_frame_time);
    write_f32(rdram, k_title_timer, left);
    if (!(left < 0.0f)) return;
    write_f32(rdram, k_title_timer, read_f32(rdram, k_step_timer));
    call(menu_page_open_back, rdram, ctx, {list, page});
    write_u32(rdram, k_title_page_word, 0);
    kalvo::set_result_u32(ctx, 1);
}

// hiscore_cb_zero 0x0040DC18 -> v0=0
void hiscore_cb_zero(uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, 0); }

}  // namespace game
