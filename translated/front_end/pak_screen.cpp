// The controller-pak screen: loading the game from, saving it to and deleting
// notes on the pak of one of the four controllers. Once a frame (from its page's
// draw) the screen draws itself, and, while none of its notices is open above it,
// follows the pak, reads the driving controller and moves through its states:
// browsing, a delete or save confirmation pending, the damaged-pak prompt pending,
// leaving. Results of the frame open their notices.
#include "audio/audio.h"
#include "front_end/draw2d.h"
#include "front_end/front_end.h"
#include "front_end/pak.h"
#include "front_end/pak_screen.h"
#include "kernel/kernel.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u32;
using kalvo::write_u8;
using draw2d::bits;
using draw2d::trunc;
using kernel::call;
using kernel::call_stacked;
using kernel::write_s16;
namespace ps = pak_screen;

void write_s32(uint8_t* rdram, uint32_t a, int32_t v) { write_u32(rdram, a, static_cast<uint32_t>(v)); }

// These are the statuses pak_status_from_pfs yields for file-system codes 4, 7 and 8 (-6, -9 and
// -10), plus -8, which pak_probe_step gives a pak that has just been plugged in. The value -6 is
// also what the read, write and delete wrappers below return when no usable pak is set up.
constexpr int32_t k_refused = -6, k_found = -8, k_no_room = -9, k_directory_full = -10;
constexpr uint32_t k_sound_move = 751;
// This delay runs only while no notice is open, because pak_screen_step checks for open pages
// first. The screen therefore stays idle for four more frames after a notice closes before it acts
// on the answer.
constexpr uint32_t k_delay_frames = 4;

// The screen's texts and formats in the game's data.
constexpr uint32_t k_option_texts[3] = {0x800BDB84, 0x800BDB8C, 0x800BDB98};  // by kind
constexpr uint32_t k_messages = 0x800BDC0C;  // rows of four line texts
constexpr uint32_t k_default_name = 0x800BDBC0;
constexpr uint32_t k_headings[4] = {0x800BDBC8, 0x800BDBD0, 0x800BDBD8, 0x800BDBDC};
constexpr uint32_t k_needed_label = 0x800BDBE4, k_free_label = 0x800BDC00, k_controller_label = 0x800BDE30;
constexpr uint32_t k_number_format = 0x800BC128, k_label_format = 0x800BC12C;
constexpr uint32_t k_screen_width = 0x800BD6A0;
constexpr int32_t k_backdrop_image = 1000;

// Layout floats of the game's data: screen units, scaled by the screen record's
// 2D scale; the presence shifts the panels as the screen comes and goes.
constexpr uint32_t k_alpha_scale = 0x800BC134, k_pulse_scale = 0x800BC138;
constexpr uint32_t k_message_y = 0x800BC13C, k_message_step = 0x800BC140;
constexpr uint32_t k_bar_left = 0x800BC144, k_bar_right = 0x800BC148, k_bar_top = 0x800BC14C,
                   k_row_step = 0x800BC150, k_bar_height = 0x800BC154, k_bar_alpha = 0x800BC158;
constexpr uint32_t k_heading_y = 0x800BC15C, k_heading_x = 0x800BC160;  // four floats
constexpr uint32_t k_row_y = 0x800BC170, k_number_x = 0x800BC174, k_name_x = 0x800BC178, k_ext_x = 0x800BC17C,
                   k_pages_x = 0x800BC180;
constexpr uint32_t k_space_x = 0x800BC184, k_needed_y = 0x800BC188, k_free_y = 0x800BC18C,
                   k_controller_x = 0x800BC190, k_controller_y = 0x800BC194;
constexpr uint32_t k_presence_shift = 0x800BC198;
constexpr uint32_t k_row_base = 0x800BC19C, k_row_factor = 0x800BC1A0, k_row_offset = 0x800BC1A4;
constexpr uint32_t k_option_bar_left = 0x800BC1A8, k_option_bar_right = 0x800BC1AC, k_option_bar_height = 0x800BC1B0,
                   k_option_bar_alpha = 0x800BC1B4, k_option_y = 0x800BC1B8;
constexpr uint32_t k_option_factor = 0x800BC234, k_option_offset = 0x800BC238, k_option_step = 0x800BC240;

// Text alignment and fonts.
constexpr uint32_t k_left = 0, k_centre = 1, k_right = 2;

int32_t s32(uint8_t* rdram, uint32_t a) { return read_s32(rdram, a); }
void set(uint8_t* rdram, uint32_t a, int32_t v) { write_s32(rdram, a, v); }
int16_t screen_state(uint8_t* rdram) { return read_s16(rdram, ps::state); }
void set_state(uint8_t* rdram, int16_t v) { write_s16(rdram, ps::state, v); }
// Only the state and the focus are reset. The selected note, the window and the option stay put,
// so the user returns to the same place.
void back_to_browsing(uint8_t* rdram) {
    set_state(rdram, ps::browse);
    set(rdram, ps::focus, 0);
}

// Writes whole words from the start of the note list. It leaves alone the note-state records that
// pak_note_check reads; those are cleared by the next pak_note_list.
void clear_list(uint8_t* rdram) {
    for (uint32_t i = 0; i < ps::cleared_bytes; i += 4) write_u32(rdram, ps::notes + i, 0);
}

// The page opened here makes page_open_above true, so from the next frame the screen only draws
// until the page has closed.
void notice(uint8_t* rdram, kalvo_context* ctx, uint32_t tmpl) { call(pak_screen_open_notice, rdram, ctx, {tmpl}); }

// A confirmation page answers through the answer word; it starts at "no", so
// leaving the page without an answer never acts on an older one.
void confirm(uint8_t* rdram, kalvo_context* ctx, uint32_t tmpl, int16_t pending) {
    set(rdram, ps::answer, 0);
    notice(rdram, ctx, tmpl);
    // The pending state is set while the page is still open. pak_screen_step reaches its case only
    // after the page has closed and the delay has run out, and by then the answer word holds the
    // user's choice.
    set_state(rdram, pending);
    write_u32(rdram, ps::delay, k_delay_frames);
}

// Answers from the records of the last listing without going to the pak, which makes it cheap
// enough for draw_table to call for each row on each frame.
int32_t note_check(uint8_t* rdram, kalvo_context* ctx, int32_t note) {
    return S32(call(pak_screen_note_check, rdram, ctx, {U32(note)}));
}

// A null pad pointer counts as nothing pressed, and the query is then not called.
bool pressed(uint8_t* rdram, kalvo_context* ctx, kalvo_func query) {
    const uint32_t pad = read_u32(rdram, ps::pad);
    return pad != 0 && call(query, rdram, ctx, {pad}) != 0;
}

// The pak of the shown controller was changed (taken and cleared).
bool pak_changed(uint8_t* rdram, kalvo_context* ctx) {
    return call(cont_take_status, rdram, ctx, {read_u32(rdram, ps::controller)}) != 0;
}
// With flag 1 the probe gets a fresh budget and moves on only if the pak was usable or had a bad
// ID. From a usable pak on controller 0, for example, the current controller becomes 1, the budget
// goes from 4 to 3 and the scan word is -1.
void cancel_for_change(uint8_t* rdram, kalvo_context* ctx) {
    notice(rdram, ctx, ps::notice_changed);
    call(pak_next_controller, rdram, ctx, {1});
}

// Restarting the counter puts the highlight back at the low end of its pulse with each press. The
// cursor routines call this before testing their limits, so the sound also plays when the cursor
// is already at the end.
void play_move(uint8_t* rdram, kalvo_context* ctx) {
    call(snd_play_flat, rdram, ctx, {k_sound_move, 0});
    write_u32(rdram, ps::pulse_counter, 0);
}

// ---- drawing --------------------------------------------------------------------------
struct Look {
    // The values of one frame, worked out once in pak_screen_draw and passed to each drawing
    // helper so that all parts scale, fade and pulse in step.
    float xs, ys, presence, pulse;
    uint32_t alpha;
};

float f(uint8_t* rdram, uint32_t a) { return read_f32(rdram, a); }
int32_t x_at(uint8_t* rdram, const Look& l, uint32_t constant) { return trunc(f(rdram, constant) * l.xs); }
// The extra offset is in screen units and is scaled together with the constant, while the presence
// shift is added after scaling. Horizontal positions from x_at get no such shift, so the panels
// slide vertically only.
int32_t y_at(uint8_t* rdram, const Look& l, uint32_t constant, float extra = 0.0f) {
    return trunc((f(rdram, constant) + extra) * l.ys + l.presence * f(rdram, k_presence_shift));
}
// Clamped before the narrowing cast, which would otherwise wrap: 260 would come out as 4, a nearly
// black text instead of a white one.
uint8_t grey(float v) {
    const int32_t g = trunc(v);
    return static_cast<uint8_t>(g > 255 ? 255 : g < 0 ? 0 : g);
}

// text_set_scale takes its two floats in registers f12 and f14, so they are loaded right before
// that call and after text_begin, which could change them.
void begin_text(uint8_t* rdram, kalvo_context* ctx, const Look& l, uint32_t font, uint32_t shadow, uint32_t align) {
    call(text_begin, rdram, ctx, {});
    write_u32(rdram, draw2d::text_font, font);
    write_u32(rdram, draw2d::text_shadow, shadow);
    write_u32(rdram, draw2d::text_align, align);
    ctx->f12.fl = l.xs;
    ctx->f14.fl = l.ys;
    call(text_set_scale, rdram, ctx, {});
}
void colour(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint32_t g, uint32_t b) {
    call(text_set_color, rdram, ctx, {r, g, b});
}
void text(uint8_t* rdram, kalvo_context* ctx, const Look& l, uint32_t t, int32_t x, int32_t y) {
    call(text_draw_string, rdram, ctx, {t, U32(x), U32(y), l.alpha});
}
// Takes two corners, not a corner and a size. Red is fixed at 255 and green at 0. Callers multiply
// the alpha by the presence themselves, since the bar does not use the alpha the texts share.
void bar(uint8_t* rdram, kalvo_context* ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t blue, float alpha) {
    call(gfx2d_begin_fill, rdram, ctx, {});
    call_stacked(gfx2d_fill_rect, rdram, ctx, {U32(x0), U32(y0), U32(x1), U32(y1), 255, 0, blue, U32(trunc(alpha))});
}

// Each message is a row of four text pointers, 16 bytes long. Message 3 starts 48 bytes into the
// table, and its lines are the words at +0, +4, +8 and +12. The mask keeps the row within 0 to 15,
// so the caller has to filter out -1, which would otherwise select row 15.
void draw_message(uint8_t* rdram, kalvo_context* ctx, const Look& l, int16_t message) {
    begin_text(rdram, ctx, l, 1, 0, k_centre);
    const uint32_t row = k_messages + 16 * static_cast<uint32_t>(static_cast<uint16_t>(message) & 0xF);
    const int32_t x = s32(rdram, k_screen_width) / 2;
    for (uint32_t i = 0; i < 4; ++i)
        text(rdram, ctx, l, read_u32(rdram, row + 4 * i), x,
             y_at(rdram, l, k_message_y, CVT_S_W(S32(i)) * f(rdram, k_message_step)));
}

// The eight rows from the first row shown, the headings and the space lines;
// `buffer` takes the formatted texts.
void draw_table(uint8_t* rdram, kalvo_context* ctx, const Look& l, bool focus, uint32_t buffer) {
    // The bar is placed relative to the window: with note 10 selected and note 5 at the top it
    // lies five row steps down. It shows only while the list has the focus; otherwise draw_options
    // draws its own bar.
    const int32_t first = s32(rdram, ps::first_row), selected = s32(rdram, ps::selected);
    if (focus) {
        const float top = CVT_S_W(selected - first) * f(rdram, k_row_step);
        bar(rdram, ctx, x_at(rdram, l, k_bar_left), y_at(rdram, l, k_bar_top, top), x_at(rdram, l, k_bar_right),
            y_at(rdram, l, k_bar_top, top + f(rdram, k_bar_height)), 25, l.presence * f(rdram, k_bar_alpha));
    }
    begin_text(rdram, ctx, l, 2, 0, k_left);
    colour(rdram, ctx, 55, 200, 200);
    for (uint32_t i = 0; i < 4; ++i)
        text(rdram, ctx, l, k_headings[i], x_at(rdram, l, k_heading_x + 4 * i), y_at(rdram, l, k_heading_y));

    // The list cursor keeps the first row at 8 or less, so the eight rows stay within notes 0 to
    // 15.
    for (uint32_t r = 0; r < ps::rows_shown; ++r) {
        const int32_t note = first + S32(r);
        // The selected row takes the moving pulse and the others a constant. Both then pass
        // through the same factor and offset, so they share one brightness scale.
        const float base = focus && note == selected ? l.pulse : f(rdram, k_row_base);
        const uint8_t g = grey(base * f(rdram, k_row_factor) + f(rdram, k_row_offset));
        // Dropping blue to 0 leaves equal red and green, so the game's own notes show in yellow
        // while empty slots and other games' notes stay grey.
        colour(rdram, ctx, g, g, note_check(rdram, ctx, note) == 0 ? 0 : g);
        const uint32_t e = ps::notes + pak::entry::bytes * U32(note);
        const int32_t y = y_at(rdram, l, k_row_y, CVT_S_W(S32(r)) * f(rdram, k_row_step));
        // The page count at the end of each row switches to right alignment, so left alignment has
        // to be set again for every row.
        write_u32(rdram, draw2d::text_align, k_left);
        call(sprintf, rdram, ctx, {buffer, k_number_format, U32(note + 1)});
        text(rdram, ctx, l, buffer, x_at(rdram, l, k_number_x), y);
        // A cleared or unnamed entry starts with a zero byte and shows the default name instead of
        // a blank.
        const uint32_t name = read_u8(rdram, e + pak::entry::name) != 0 ? e + pak::entry::name : k_default_name;
        text(rdram, ctx, l, name, x_at(rdram, l, k_name_x), y);
        text(rdram, ctx, l, e + pak::entry::extension, x_at(rdram, l, k_ext_x), y);
        write_u32(rdram, draw2d::text_align, k_right);
        // The entry holds a size in bytes; dividing by the 256-byte page gives the count shown, so
        // 512 bytes show as 2. The buffer is free to be reused here because the row's number has
        // already been drawn.
        call(sprintf, rdram, ctx, {buffer, k_number_format, read_u32(rdram, e + pak::entry::size) / pak::page_bytes});
        text(rdram, ctx, l, buffer, x_at(rdram, l, k_pages_x), y);
    }

    colour(rdram, ctx, 200, 200, 200);
    write_u32(rdram, draw2d::text_align, k_right);
    call(sprintf, rdram, ctx, {buffer, k_label_format, k_needed_label, read_u32(rdram, ps::pages_needed)});
    text(rdram, ctx, l, buffer, x_at(rdram, l, k_space_x), y_at(rdram, l, k_needed_y));
    call(sprintf, rdram, ctx, {buffer, k_label_format, k_free_label, read_u32(rdram, ps::free_pages)});
    text(rdram, ctx, l, buffer, x_at(rdram, l, k_space_x), y_at(rdram, l, k_free_y));
    write_u32(rdram, draw2d::text_align, k_left);
    // Controllers are counted from 0 in the state and from 1 on the screen.
    call(sprintf, rdram, ctx, {buffer, k_label_format, k_controller_label, read_u32(rdram, ps::controller) + 1});
    text(rdram, ctx, l, buffer, x_at(rdram, l, k_controller_x), y_at(rdram, l, k_controller_y));
}

// Kinds other than save and manage show the load screen's options.
uint32_t option_count(uint8_t* rdram) { return s32(rdram, ps::kind) == ps::kind_save ? 3 : 2; }
// Only save and manage index the array with their own value. Any other kind falls back to the load
// entry, which keeps an unexpected kind from reading past the three tables.
uint32_t option_table(uint8_t* rdram) {
    const int32_t kind = s32(rdram, ps::kind);
    return k_option_texts[kind == ps::kind_save || kind == ps::kind_manage ? kind : ps::kind_load];
}

// Here focus means that the note list has it. The options are then dimmed to 64, with the chosen
// one steady at 255 and no bar. Without it the chosen option pulses on its bar and the others stay
// at 150.
void draw_options(uint8_t* rdram, kalvo_context* ctx, const Look& l, bool focus) {
    const int16_t option = read_s16(rdram, ps::option);
    if (!focus) {
        const float top = CVT_S_W(option) * f(rdram, k_option_step);
        bar(rdram, ctx, x_at(rdram, l, k_option_bar_left), y_at(rdram, l, k_option_y, top),
            x_at(rdram, l, k_option_bar_right), y_at(rdram, l, k_option_y, top + f(rdram, k_option_bar_height)), 0,
            l.presence * f(rdram, k_option_bar_alpha));
    }
    begin_text(rdram, ctx, l, 4, 1, k_centre);
    const uint32_t table = option_table(rdram), n = option_count(rdram);
    const int32_t x = s32(rdram, k_screen_width) / 2;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t g;
        if (S32(i) == option) g = focus ? 255 : grey(l.pulse * f(rdram, k_option_factor) + f(rdram, k_option_offset));
        else g = focus ? 64 : 150;
        colour(rdram, ctx, g, g, g);
        text(rdram, ctx, l, read_u32(rdram, table + 4 * i), x,
             y_at(rdram, l, k_option_y, CVT_S_W(S32(i)) * f(rdram, k_option_step)));
    }
}
}  // namespace

namespace pak_screen {
// The notes listed into the screen's list with their count, the last empty slot
// (-1 for none, so that a free slot at position 0 counts) and the own note.
Listing list_notes(uint8_t* rdram, kalvo_context* ctx, bool stop_at_own) {
    // pak_note_list has to run first because it fills the records pak_note_check looks at. A
    // negative result is kept in listed for the caller but stored as a count of 0, so nothing is
    // checked after a failed listing.
    Listing l{};
    l.listed = S32(call(pak_note_list, rdram, ctx, {notes, pak::list_bytes}));
    const int32_t count = l.listed < 0 ? 0 : l.listed;
    write_s32(rdram, note_count, count);
    // Position 0 is also a valid note, so this word alone cannot tell that no own note was found;
    // the own flag of the result does.
    write_s16(rdram, own_note, 0);
    write_s16(rdram, empty_slot, -1);
    // Later finds replace earlier ones. With own notes at 2 and 9 and empty slots at 5 and 15, a
    // full pass ends with own note 9 and empty slot 15. Stopping at the first own note gives own
    // note 2 and leaves the empty slot at -1.
    for (int32_t i = 0; i < count && !(stop_at_own && l.own); ++i) {
        const int32_t check = S32(call(pak_note_check, rdram, ctx, {U32(i)}));
        if (check == pak::status_no_pak) {
            write_s16(rdram, empty_slot, static_cast<int16_t>(i));
        } else if (check == 0) {
            write_s16(rdram, own_note, static_cast<int16_t>(i));
            l.own = true;
        }
    }
    return l;
}
}  // namespace pak_screen

namespace {
// A page newer than the screen's own (a notice or a question) that has not
// closed yet. The page count the set-up stored cannot tell this by itself: it
// includes the page the screen was opened from, which closes right after.
bool page_open_above(uint8_t* rdram) {
    constexpr uint32_t link_tail = 0x1D4, state = 0x2C;
    constexpr int16_t closed = 4;
    const uint32_t own = read_u32(rdram, ps::page);
    // Follows the links from the head of the list until it meets the screen's own page or the end.
    // Pages in the closed state may still be linked, so they are passed over rather than counted
    // as open.
    for (uint32_t p = read_u32(rdram, ps::main_list); p != 0 && p != own; p = read_u32(rdram, p + link_tail))
        if (kalvo::read_s16(rdram, p + state) != closed) return true;
    return false;
}
}  // namespace

// pak_screen_step 0x00408C08: once a frame from the screen page's draw
void pak_screen_step(uint8_t* rdram, kalvo_context* ctx) {
    // Stays 0 unless a case below sets it. Together with operation none, 0 makes func_0040985C
    // open nothing, which is what happens on a quiet frame.
    int32_t result = 0;
    set(rdram, ps::controller, S32(call(pak_current_controller, rdram, ctx, {})));
    // Drawing comes before every early return, so the screen stays visible beneath a notice,
    // during the delay and after it has become inactive.
    call(pak_screen_draw, rdram, ctx, {});
    if (s32(rdram, ps::active) == 0) return;
    // Notices are modal: nothing moves while one is open above the screen.
    if (page_open_above(rdram)) return;
    const int32_t delay = s32(rdram, ps::delay);
    if (delay != 0) {
        set(rdram, ps::delay, delay - 1);
        return;
    }
    const int32_t selected = s32(rdram, ps::selected);
    switch (screen_state(rdram)) {
        case ps::browse:
            // The result is dropped on purpose: browsing follows the pak through the probe anyway.
            // Taking the change here means that a pending state later reacts only to changes made
            // after the question was asked.
            pak_changed(rdram, ctx);
            // The order matters. The refresh sets the status that the input tests and returns, and
            // it may set up a new pak whose free pages the space update then copies.
            call(pak_screen_refresh, rdram, ctx, {});
            call(pak_screen_update_space, rdram, ctx, {});
            set(rdram, ps::operation, ps::op_none);
            result = S32(call(pak_screen_input, rdram, ctx, {}));
            break;
        case ps::delete_pending:
            // The change is tested before the answer, so a yes given for one pak is never carried
            // out on the note in the same slot of another.
            if (pak_changed(rdram, ctx)) {
                cancel_for_change(rdram, ctx);
            } else if (s32(rdram, ps::answer) == 1) {
                result = S32(call(pak_screen_delete_note, rdram, ctx, {U32(selected)}));
                if (result == 0) {
                    // The delete marked the controller as without a pak, so this rescan normally
                    // opens and lists the pak again. If it fails, its status replaces the result
                    // and is reported below, in addition to the deletion notice.
                    result = S32(call(pak_screen_rescan, rdram, ctx, {}));
                    notice(rdram, ctx, ps::notice_deleted);
                }
            }
            // This must come before the call of func_0040985C at the end, which may set the prompt
            // or leaving state; resetting afterwards would wipe that out.
            back_to_browsing(rdram);
            break;
        case ps::save_pending:
            if (pak_changed(rdram, ctx)) {
                cancel_for_change(rdram, ctx);
            } else if (s32(rdram, ps::answer) == 1) {
                // The record is built only once the user has agreed, and right before writing, so
                // the note gets the state of the game at that moment.
                call(save_record_build, rdram, ctx, {});
                result = S32(call(pak_screen_write_save, rdram, ctx, {ps::record, U32(selected)}));
                set(rdram, ps::operation, ps::op_saved);
                if (result == 0) result = S32(call(pak_screen_rescan, rdram, ctx, {}));
            }
            back_to_browsing(rdram);
            break;
        case ps::prompt_pending:
            if (pak_changed(rdram, ctx)) {
                cancel_for_change(rdram, ctx);
                back_to_browsing(rdram);
                break;
            } else {
                int32_t answer = s32(rdram, ps::answer);
                if (answer == 2) {
                    call(pak_next_controller, rdram, ctx, {1});
                    answer = s32(rdram, ps::answer);
                }
                // Answers 0 and 3 leave the screen. Answers 1 and 2 go back to browsing, 2 after
                // the probe has been moved to the next controller.
                if (answer == 3 || answer == 0) set_state(rdram, ps::leaving);
                else back_to_browsing(rdram);
            }
            break;
        case ps::leaving:
            // The value 2 means a pak was set up after a rumble pak had been seen. The state stays
            // at leaving, so once the notice has closed the next pass finds the flag at 0 and
            // shuts the screen down.
            if (s32(rdram, ps::rumble_flag) == 2) {
                notice(rdram, ctx, ps::notice_rumble_swapped);
                set(rdram, ps::rumble_flag, 0);
            } else {
                set(rdram, ps::operation, ps::op_none);
                set(rdram, ps::active, 0);
                call(pak_access_off, rdram, ctx, {});
            }
            break;
        default: break;
    }
    // Z shows the next controller's pak.
    const uint32_t pad = read_u32(rdram, ps::pad);
    // Runs after the switch in any state that got this far. Flag 1 moves on only from a usable pak
    // or a bad ID; from a controller without a pak the search restarts in place with a fresh
    // budget.
    if (pad != 0 && (read_u32(rdram, pad + ps::buttons) & ps::button_z) != 0) call(pak_next_controller, rdram, ctx, {1});
    // While leaving, the operation word can still say loaded or saved from an earlier frame with
    // result 0. Without this test the success notice would open a second time.
    if (screen_state(rdram) != ps::leaving)
        call(func_0040985C, rdram, ctx, {U32(result), read_u32(rdram, ps::operation)});
}

// pak_screen_input 0x00408EF4  -> v0=the frame's result code (0 when nothing happened)
void pak_screen_input(uint8_t* rdram, kalvo_context* ctx) {
    // Input has two levels. With the focus on the options it moves the option cursor and enters
    // the list or leaves. With the focus on the list it moves the note cursor and starts the load,
    // save or delete.
    const int32_t kind = s32(rdram, ps::kind);
    const int16_t option = read_s16(rdram, ps::option);
    int32_t result = 0;
    if (s32(rdram, ps::focus) == 1) {
        // The pak went away while the list had the focus. This frame returns 0; if the status is
        // still bad on the next one, the options branch returns it.
        if (s32(rdram, ps::status) != 0) {
            back_to_browsing(rdram);
            kalvo::set_result_s32(ctx, result);
            return;
        }
        // The cursor moves first and the selection is read afterwards, so a confirm in the same
        // frame acts on the row the user now sees selected.
        call(pak_screen_list_cursor, rdram, ctx, {});
        const int32_t selected = s32(rdram, ps::selected);
        if (pressed(rdram, ctx, cont_confirm_pressed)) {
            if (kind == ps::kind_load && option == 0 && selected != -1) {
                // An empty slot matches neither branch, so confirming on it while loading does
                // nothing.
                const int32_t check = note_check(rdram, ctx, selected);
                if (check == pak::status_not_ours) {
                    notice(rdram, ctx, ps::notice_not_ours);
                    set_state(rdram, ps::browse);
                } else if (check == 0) {
                    // Only a record read whole from the pak is applied.
                    result = S32(call(pak_screen_read_save, rdram, ctx, {ps::record, U32(selected), ps::record_bytes}));
                    // A failed read skips the restore, so the running game is left as it was. A
                    // restore that returns 0 becomes -6, which func_0040985C has no case for and
                    // reports as a failed load.
                    if (result == 0 && call(save_restore, rdram, ctx, {}) == 0) result = k_refused;
                    set(rdram, ps::operation, ps::op_loaded);
                }
            } else if (kind == ps::kind_save && option == 0) {
                if (selected == -1) {
                    notice(rdram, ctx, ps::notice_no_note);
                    set_state(rdram, ps::browse);
                } else {
                    const int32_t check = note_check(rdram, ctx, selected);
                    if (check == pak::status_not_ours) {
                        notice(rdram, ctx, ps::notice_not_ours);
                        set_state(rdram, ps::browse);
                    } else {
                        // Status -3 means the slot is empty and pak_note_write will create a note
                        // there; 0 means the game's own note will be written over. Each gets its
                        // own question.
                        confirm(rdram, ctx, check == pak::status_no_pak ? ps::confirm_save_new : ps::confirm_save_over,
                                ps::save_pending);
                    }
                }
            } else if ((kind == ps::kind_save && option == 1) || (kind == ps::kind_manage && option == 0)) {
                // Unlike load and save, deleting also accepts other games' notes; only empty slots
                // are ignored.
                if (note_check(rdram, ctx, selected) != pak::status_no_pak)
                    confirm(rdram, ctx, ps::confirm_delete, ps::delete_pending);
            }
        } else if (pressed(rdram, ctx, cont_back_pressed)) {
            back_to_browsing(rdram);
        }
        kalvo::set_result_s32(ctx, result);
        return;
    }
    call(pak_screen_option_cursor, rdram, ctx, {});
    if (pressed(rdram, ctx, cont_confirm_pressed)) {
        // Read again because the option cursor may just have moved, which leaves the value taken
        // at the top out of date.
        const int16_t now = read_s16(rdram, ps::option);
        // For save, options 0 and 1 enter the list and 2 leaves; for load and manage, 0 enters the
        // list and 1 leaves. This has to agree with option_count and the text tables. For any
        // other kind, confirm does nothing.
        const bool choose = (now == 0 && (kind == ps::kind_load || kind == ps::kind_save || kind == ps::kind_manage)) ||
                            (now == 1 && kind == ps::kind_save);
        const bool leave = (now == 1 && (kind == ps::kind_load || kind == ps::kind_manage)) ||
                           (now == 2 && kind == ps::kind_save);
        if (choose) set(rdram, ps::focus, 1);
        else if (leave) set_state(rdram, ps::leaving);
    }
    // The status is handed on as the result every frame, which is how a damaged pak (-4) brings up
    // its prompt while the user is merely browsing.
    kalvo::set_result_s32(ctx, s32(rdram, ps::status));
}

// pak_screen_refresh 0x00409284  -> v0=-8 when a pak was just set up and listed, 0
// with a usable pak, -4 for a damaged one, else -3 (with the status message set)
void pak_screen_refresh(uint8_t* rdram, kalvo_context* ctx) {
    set(rdram, ps::status, static_cast<int8_t>(call(pak_probe_step, rdram, ctx, {})));
    // The probe reports -8 for a pak it has noticed but not opened. pak_setup opens it and counts
    // its free pages, and only then can its notes be listed.
    if (s32(rdram, ps::status) == k_found) {
        const int32_t setup = static_cast<int8_t>(call(pak_setup, rdram, ctx, {}));
        if (setup != 0) {
            if (setup == pak::status_no_pak) call(pak_next_controller, rdram, ctx, {0});
            set(rdram, ps::status, setup);
            clear_list(rdram);
        } else {
            // A rumble pak was seen earlier and a pak has now taken over; the leaving state turns
            // the 2 into a notice.
            if (s32(rdram, ps::rumble_flag) != 0) set(rdram, ps::rumble_flag, 2);
            const int32_t listed = ps::list_notes(rdram, ctx, false).listed;
            if (listed >= 0) {
                set(rdram, ps::status, 0);
                // The status word says 0 while the return value says -8, so a caller can tell a
                // pak listed just now from one that was already there.
                kalvo::set_result_s32(ctx, k_found);
                return;
            }
            set(rdram, ps::status, listed);
            if (listed == pak::status_no_pak) call(pak_next_controller, rdram, ctx, {0});
            clear_list(rdram);
        }
    }
    const int32_t status = s32(rdram, ps::status);
    if (status == pak::status_bad_id) {
        clear_list(rdram);
        kalvo::set_result_s32(ctx, pak::status_bad_id);
        return;
    }
    // -1 means no message, which lets pak_screen_draw show the table when the status is 0.
    write_s16(rdram, ps::message, -1);
    if (status == 0 || status == k_found) {
        kalvo::set_result_s32(ctx, 0);
        return;
    }
    clear_list(rdram);
    // The scan word is -1 while the probe still has budget and becomes -2 once it has run out.
    // From a budget of 3, the first three moves to another controller keep -1 and the fourth
    // writes -2; only then does the message change from 0 to 2 or 3.
    if (S32(call(pak_scan_state, rdram, ctx, {})) == -1) {
        write_s16(rdram, ps::message, 0);
    } else if (call(cont_count_rumble, rdram, ctx, {}) != 0) {
        write_s16(rdram, ps::message, 3);
        set(rdram, ps::rumble_flag, 1);
    } else {
        write_s16(rdram, ps::message, 2);
    }
    // Other failures are also returned as -3 here, while the status word keeps the exact value for
    // pak_screen_input.
    kalvo::set_result_s32(ctx, pak::status_no_pak);
}

// pak_screen_list_cursor 0x004094D4: the selected note moves within 0..15 and the
// eight-row window follows it
void pak_screen_list_cursor(uint8_t* rdram, kalvo_context* ctx) {
    int32_t selected = s32(rdram, ps::selected);
    // With -1 no note is selected, and the cursor must not turn that into a position.
    if (selected == -1) return;
    if (pressed(rdram, ctx, cont_down_pressed)) {
        play_move(rdram, ctx);
        if (selected < ps::last_note) ++selected;
        set(rdram, ps::selected, selected);
        // The window scrolls just far enough: moving from note 7 to 8 with first row 0 gives 8 >
        // 7, so the first row becomes 1. Moving up, the first row simply drops to the selected
        // note once that lies above it.
        if (selected > s32(rdram, ps::first_row) + S32(ps::rows_shown) - 1)
            set(rdram, ps::first_row, selected - S32(ps::rows_shown) + 1);
    } else if (pressed(rdram, ctx, cont_up_pressed)) {
        play_move(rdram, ctx);
        if (selected > 0) --selected;
        set(rdram, ps::selected, selected);
        if (selected < s32(rdram, ps::first_row)) set(rdram, ps::first_row, selected);
    }
}

// func_0040985C 0x0040985C  a0=result code a1=pending operation: the notice of a result
void func_0040985C(uint8_t* rdram, kalvo_context* ctx) {
    const int32_t result = S32(kernel::arg(ctx, 0)), operation = S32(kernel::arg(ctx, 1));
    switch (result) {
        case pak::status_not_ours: notice(rdram, ctx, ps::notice_not_ours); return;
        case k_directory_full:
        case k_no_room: notice(rdram, ctx, ps::notice_full); return;
        case pak::status_bad_id:
            notice(rdram, ctx, ps::notice_damaged);
            // Once the notice has closed and the delay has passed, the prompt case of
            // pak_screen_step acts on the answer.
            set_state(rdram, ps::prompt_pending);
            set(rdram, ps::delay, k_delay_frames);
            return;
        case pak::status_no_pak: return;  // the status message says it
        case 0:
            if (operation == ps::op_loaded) {
                notice(rdram, ctx, ps::notice_loaded);
                // The screen does not close at once: the leaving case waits until this notice has
                // been closed and then ends the screen.
                set_state(rdram, ps::leaving);
                set(rdram, ps::success, 1);
                // The next start of play applies the record again, to its new characters.
                set(rdram, ps::exit_reason, 1);
                set(rdram, ps::restore_pending, 1);
            } else if (operation == ps::op_saved) {
                notice(rdram, ctx, ps::notice_saved);
                set_state(rdram, ps::leaving);
                set(rdram, ps::success, 1);
            }
            return;
        default:
            // The operation words are set whether or not the load or save worked, so this can name
            // what failed. A delete leaves the operation at none and gets the general failure
            // notice.
            if (operation == ps::op_loaded) notice(rdram, ctx, ps::notice_load_failed);
            else if (operation == ps::op_saved) notice(rdram, ctx, ps::notice_save_failed);
            else if (operation == ps::op_none) notice(rdram, ctx, ps::notice_failure);
            return;
    }
}

// pak_screen_draw 0x00409A7C: the backdrop, then the status message or the note
// table, then the options; everything fades and slides with the presence
void pak_screen_draw(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t counter = read_u32(rdram, ps::pulse_counter) + 1;
    write_u32(rdram, ps::pulse_counter, counter);
    int32_t phase = S32(counter & 63);
    // Folds the 64-frame cycle into a rise and a fall: 0 to 31 counts up, 32 gives 31 again, 40
    // gives 23 and 63 gives 0, so the highlight never jumps.
    if (phase > 31) phase = 63 - phase;
    const uint32_t view = call(game_screen_record, rdram, ctx, {ps::game_state});
    Look l{};
    l.xs = f(rdram, view + 0xB0);
    l.ys = f(rdram, view + 0xB4);
    l.presence = f(rdram, ps::presence);
    l.pulse = CVT_S_W(phase) * f(rdram, k_pulse_scale);
    l.alpha = U32(trunc(l.presence * f(rdram, k_alpha_scale)));

    call(sprite_begin, rdram, ctx, {l.alpha});
    call_stacked(sprite_draw, rdram, ctx, {U32(k_backdrop_image), 0, 0, 0, bits(l.xs), bits(l.ys)});
    const bool focus = s32(rdram, ps::focus) != 0;
    const int16_t message = read_s16(rdram, ps::message);
    // The text buffer lies on the game's own stack because sprintf writes to game memory. The
    // first 0x18 bytes stay below it, leaving 64 bytes for each formatted text. The frame must be
    // closed again on every path.
    constexpr uint32_t frame = 0x18 + 64;
    const uint32_t buffer = kalvo::open_frame(ctx, frame) + 0x18;
    // A message takes precedence over the table. With no message and a status other than 0, only
    // the backdrop and the options appear.
    if (message != -1) draw_message(rdram, ctx, l, message);
    else if (s32(rdram, ps::status) == 0) draw_table(rdram, ctx, l, focus, buffer);
    kalvo::close_frame(ctx, frame);
    draw_options(rdram, ctx, l, focus);
}

// pak_screen_setup 0x0040B39C: a fresh screen on the chosen controller's pak
void pak_screen_setup(uint8_t* rdram, kalvo_context* ctx) {
    set(rdram, ps::active, 1);
    set(rdram, ps::rumble_flag, 0);
    set_state(rdram, ps::browse);
    set(rdram, ps::focus, 0);
    write_s16(rdram, ps::option, 0);
    // The reset zeroes the whole pak state, so the controller has to be selected after it. A
    // controller of 0 or more also raises the wait to 30, and pak_probe_step then reports no pak
    // for 23 calls, until the wait is down to 7. A negative one leaves controller 0 and a wait of
    // 9.
    call(pak_state_reset, rdram, ctx, {});
    call(pak_select_controller, rdram, ctx, {read_u32(rdram, ps::controller)});
    clear_list(rdram);
    set(rdram, ps::selected, 0);
    set(rdram, ps::first_row, 0);
    set(rdram, ps::status, -1);
    set(rdram, ps::pulse_counter, 0);
    const uint32_t view = call(game_screen_record, rdram, ctx, {ps::game_state});
    set(rdram, ps::fade_on_leave, s32(rdram, ps::current_mode) == 0 ? 0 : read_u8(rdram, view + 0x510));
    call(cam_fade_from_black, rdram, ctx, {view, bits(1.0f)});
    set(rdram, ps::freeze, 1);
}

// pak_screen_teardown 0x0040B490
void pak_screen_teardown(uint8_t* rdram, kalvo_context* ctx) {
    set(rdram, ps::active, 0);
    // Clears the byte that pak_state_reset set. The leaving case may have done both steps already,
    // and writing the zeros again changes nothing.
    call(pak_access_off, rdram, ctx, {});
}

// pak_screen_read_save 0x0040B4B4  a0=buffer a1=note a2=byte count -> v0=status (-6 without a usable pak)
void pak_screen_read_save(uint8_t* rdram, kalvo_context* ctx) {
    // Relies on the status of the last refresh and returns without touching the pak if it is not
    // 0.
    if (s32(rdram, ps::status) != 0) {
        kalvo::set_result_s32(ctx, k_refused);
        return;
    }
    const uint32_t buffer = kernel::arg(ctx, 0), note = kernel::arg(ctx, 1), n = kernel::arg(ctx, 2);
    // Buffer and note swap places here: pak_note_read takes the slot first and the destination
    // second.
    kalvo::set_result_s32(ctx, S32(call(pak_note_read, rdram, ctx, {note, buffer, n})));
}

// pak_screen_write_save 0x0040B4F0  a0=buffer a1=note -> v0=status (-6 without a usable pak)
void pak_screen_write_save(uint8_t* rdram, kalvo_context* ctx) {
    if (s32(rdram, ps::status) != 0) {
        kalvo::set_result_s32(ctx, k_refused);
        return;
    }
    const uint32_t buffer = kernel::arg(ctx, 0), note = kernel::arg(ctx, 1);
    // The length is always record_bytes, so the buffer must hold a whole record. The note name is
    // fixed too; pak_note_write itself chooses the letter that tells several of the game's notes
    // apart.
    kalvo::set_result_s32(ctx, S32(call(pak_note_write, rdram, ctx, {ps::note_name, note, buffer, ps::record_bytes})));
}

// pak_screen_delete_note 0x0040B530  a0=note -> v0=status (-6 without a usable pak)
void pak_screen_delete_note(uint8_t* rdram, kalvo_context* ctx) {
    if (s32(rdram, ps::status) != 0) {
        kalvo::set_result_s32(ctx, k_refused);
        return;
    }
    kalvo::set_result_s32(ctx, S32(call(pak_note_delete, rdram, ctx, {kernel::arg(ctx, 0)})));
}

// pak_screen_rescan 0x0040B564  -> v0=the refresh's result, a pak just set up counting as 0
void pak_screen_rescan(uint8_t* rdram, kalvo_context* ctx) {
    // A write or delete marks the controller as without a pak, but the accessory still answers.
    // Unless the probe is waiting, it reports -8, and the refresh opens and lists the pak within
    // this one call. That -8 is the success case here, hence the change to 0 below.
    const int32_t result = S32(call(pak_screen_refresh, rdram, ctx, {}));
    call(pak_screen_update_space, rdram, ctx, {});
    kalvo::set_result_s32(ctx, result == k_found ? 0 : result);
}

// pak_screen_update_space 0x0040B59C: free pages, pages the save needs, controller label
void pak_screen_update_space(uint8_t* rdram, kalvo_context* ctx) {
    // Copies the count made when the pak was last set up; the probe zeroes it while the current
    // controller has no pak.
    write_u32(rdram, ps::free_pages, call(pak_free_pages, rdram, ctx, {}));
    // The need includes one check byte per started 1024 bytes. For 1000 bytes that is 1001, or 4
    // pages; for 1024 bytes it is 1025, which already takes 5.
    write_u32(rdram, ps::pages_needed, call(pak_pages_for_bytes, rdram, ctx, {ps::record_bytes}));
    call(pak_controller_label, rdram, ctx, {ps::label});
}

// pak_screen_note_check 0x0040B658  a0=note -> v0=0 the game's note, -3 empty, -11 another game's
void pak_screen_note_check(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_s32(ctx, S32(call(pak_note_check, rdram, ctx, {kernel::arg(ctx, 0)})));
}

// pak_screen_option_cursor 0x0040B684: the option cursor within the kind's options
void pak_screen_option_cursor(uint8_t* rdram, kalvo_context* ctx) {
    int16_t option = read_s16(rdram, ps::option);
    // The last option is 2 for save and 1 for the other kinds. The cursor stops at both ends
    // instead of wrapping round.
    const int16_t last = static_cast<int16_t>(option_count(rdram) - 1);
    if (pressed(rdram, ctx, cont_down_pressed)) {
        play_move(rdram, ctx);
        if (option < last) ++option;
    } else if (pressed(rdram, ctx, cont_up_pressed)) {
        play_move(rdram, ctx);
        if (option > 0) --option;
    }
    write_s16(rdram, ps::option, option);
}

// pak_screen_open_notice 0x0040B8B8  a0=template -> v0=the notice page, a child of the screen's page
void pak_screen_open_notice(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(
        ctx, call(menu_page_open_child, rdram, ctx, {ps::main_list, read_u32(rdram, ps::page), kernel::arg(ctx, 0)}));
}

}  // namespace game
