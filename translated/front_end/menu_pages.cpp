// Menu pages and their lists: building a page from its template in the game's
// data, opening it in a camera view's list (plain, as a child or sibling of an
// open page, or through a page's back template), closing and freeing it, and the
// per-frame input and draw passes over a list, with the input pass of one page
// (its opening and closing animation, cursor moves, activation and B).
#include "front_end/front_end.h"
#include "front_end/menu.h"
#include "audio/audio.h"
#include "kernel/kernel.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using kernel::write_s16;
using namespace menu;

constexpr uint32_t k_alloc_tag = 0x800BBD4C;
constexpr uint32_t k_alloc_flags = 59;
constexpr uint32_t k_fade_state = 0x800CD348;       // u16: the game's fade between modes
constexpr uint32_t k_confirm_suppress = 0x800BD898;  // s32: an action asked for no confirm sound
// Game data: delay at the end of waiting, opening rate, full progress, closing rate.
constexpr uint32_t k_delay_full = 0x800BBD1C, k_open_rate = 0x800BBD20, k_progress_full = 0x800BBD24,
                   k_close_rate = 0x800BBD28;

constexpr uint8_t k_dir_left = 16, k_dir_right = 17, k_dir_up = 18, k_dir_down = 19;

enum State : int16_t { waiting = 0, opening = 1, open = 2, closing = 3, closed = 4 };

uint32_t page_bytes(uint8_t* rdram, uint32_t tmpl) {
    const int32_t n = read_s16(rdram, tmpl + tp::count);
    const uint32_t items = read_u32(rdram, tmpl + tp::items);
    uint32_t size = pg::header_bytes;
    for (int32_t i = 0; i < n; ++i) {
        const int16_t kind = read_s16(rdram, items + U32(i) * it::bytes + it::kind);
        size += item::bytes + (kind == kind_actor ? actor_extra_bytes : kind == kind_prop ? prop_extra_bytes : 0);
    }
    return size;
}

void clear_input(uint8_t* rdram, uint32_t controller) {
    write_u32(rdram, controller + cont::held, 0);
    write_u32(rdram, controller + cont::buttons, 0);
    write_u32(rdram, controller + cont::input_cc, 0);
}

struct Opener {
    uint32_t tmpl, back, word_a, controller, word_b;
};

// Allocates, builds, links and counts a page; 0 (nothing changed) without memory.
uint32_t open_page(uint8_t* rdram, kalvo_context* ctx, uint32_t list, const Opener& o) {
    const uint32_t size = page_bytes(rdram, o.tmpl);
    const uint32_t handle = call(heap_alloc_tagged, rdram, ctx, {0, size, k_alloc_flags, k_alloc_tag});
    if (handle == 0) return 0;
    const uint32_t page = read_u32(rdram, handle);
    if (page == 0) return 0;
    call_stacked(menu_page_build, rdram, ctx, {page, handle, o.tmpl, o.back, o.word_a, o.controller, o.word_b, list});
    call(list_prepend, rdram, ctx, {list, page});
    int16_t counter = static_cast<int16_t>(read_s16(rdram, list + lst::counter) + 1);
    if (counter >= 4) counter = 0;
    write_s16(rdram, list + lst::counter, counter);
    return page;
}

uint32_t open_related(uint8_t* rdram, kalvo_context* ctx, uint32_t list, uint32_t parent, uint32_t tmpl,
                      uint32_t back) {
    return open_page(rdram, ctx, list,
                     {tmpl, back, read_u32(rdram, parent + pg::word_a), read_u32(rdram, parent + pg::controller),
                      read_u32(rdram, parent + pg::word_b)});
}

void notify_close(uint8_t* rdram, kalvo_context* ctx, uint32_t page, uint32_t list) {
    const uint32_t close = read_u32(rdram, read_u32(rdram, page + pg::tmpl) + tp::close);
    if (close != 0) call_at(close, rdram, ctx, {page, list});
    clear_input(rdram, read_u32(rdram, page + pg::controller));
}

void remove_page(uint8_t* rdram, kalvo_context* ctx, uint32_t list, uint32_t page) {
    notify_close(rdram, ctx, page, list);
    call(list_remove, rdram, ctx, {list, page});
    call(heap_free, rdram, ctx, {0, read_u32(rdram, page + pg::handle)});
}

uint32_t next_toward_tail(uint8_t* rdram, uint32_t page) { return read_u32(rdram, page + pg::link_tail); }
uint32_t next_toward_head(uint8_t* rdram, uint32_t page) { return read_u32(rdram, page + pg::link_head); }

bool silent(uint8_t* rdram, uint32_t page) { return (read_u32(rdram, page + pg::flags) & pg::flag_silent) != 0; }
void play(uint8_t* rdram, kalvo_context* ctx, uint32_t id) { call(snd_play_flat, rdram, ctx, {id, 0}); }

bool pressed(kalvo_func query, uint8_t* rdram, kalvo_context* ctx, uint32_t controller) {
    return call(query, rdram, ctx, {controller}) != 0;
}

// Advances the page's animation; true when a closed page's delay has run out.
bool animate(uint8_t* rdram, uint32_t page) {
    const float f = read_f32(rdram, frame_time_factor);
    const int16_t state = read_s16(rdram, page + pg::state);
    const float delay = read_f32(rdram, page + pg::delay), progress = read_f32(rdram, page + pg::progress);
    switch (state) {
        case waiting: {
            const float full = read_f32(rdram, k_delay_full);
            const float d = delay + f;
            if (d >= full) {
                write_f32(rdram, page + pg::delay, full);
                write_s16(rdram, page + pg::state, opening);
            } else {
                write_f32(rdram, page + pg::delay, d);
            }
            break;
        }
        case opening: {
            const float full = read_f32(rdram, k_progress_full);
            const float p = progress + f * read_f32(rdram, k_open_rate);
            if (p >= full) {
                write_f32(rdram, page + pg::progress, full);
                write_s16(rdram, page + pg::state, open);
            } else {
                write_f32(rdram, page + pg::progress, p);
            }
            break;
        }
        case closing: {
            const float p = progress - f * read_f32(rdram, k_close_rate);
            if (p <= 0.0f) {
                write_f32(rdram, page + pg::progress, 0.0f);
                write_s16(rdram, page + pg::state, closed);
            } else {
                write_f32(rdram, page + pg::progress, p);
            }
            break;
        }
        case closed: {
            const float d = delay - f;
            if (d <= 0.0f) {
                write_f32(rdram, page + pg::delay, 0.0f);
                return true;
            }
            write_f32(rdram, page + pg::delay, d);
            break;
        }
        default:
            break;
    }
    return false;
}

void move(uint8_t* rdram, kalvo_context* ctx, uint32_t page, uint8_t direction) {
    call(menu_cursor_move, rdram, ctx, {page, direction});
}

}  // namespace

namespace menu {
// One item record of a page from its template; the extra storage of the model
// kinds is taken at `extra`, which moves past it.
void build_item(uint8_t* rdram, uint32_t page, int32_t i, uint32_t t, uint32_t& extra) {
    const uint32_t r = page + pg::header_bytes + U32(i) * item::bytes;
    const int16_t kind = read_s16(rdram, t + it::kind);
    write_u32(rdram, r + item::index, U32(i));
    write_s16(rdram, r + item::kind, kind);
    write_u32(rdram, r + item::flags, read_u32(rdram, t + it::flags) | f_visible | f_selectable);
    write_s16(rdram, r + item::x, read_s16(rdram, t + it::x));
    write_s16(rdram, r + item::y, read_s16(rdram, t + it::y));
    write_u32(rdram, r + item::steps, read_u32(rdram, t + it::steps));
    write_u32(rdram, r + item::tmpl, t);
    write_u32(rdram, r + item::mark, 0xFFFFFFFFu);
    write_u32(rdram, r + item::page, page);
    write_u32(rdram, r + item::data, read_u32(rdram, t + it::data));
    if (kind == kind_actor) {
        write_u32(rdram, r + item::extra, extra);
        write_u32(rdram, extra + actor_ready, 1);
        extra += actor_extra_bytes;
    } else if (kind == kind_prop) {
        write_u32(rdram, r + item::extra, extra);
        write_u32(rdram, extra + prop_ready, 1);
        extra += prop_extra_bytes;
    }
}

uint32_t open_back(uint8_t* rdram, kalvo_context* ctx, uint32_t list, uint32_t page) {
    uint32_t tmpl = read_u32(rdram, page + pg::back);
    if (tmpl == 0) tmpl = read_u32(rdram, read_u32(rdram, page + pg::tmpl) + tp::back);
    if (tmpl == 0) return 0;
    return open_related(rdram, ctx, list, page, tmpl, read_u32(rdram, tmpl + tp::back));
}
}  // namespace menu

// menu_list_init 0x00403864  a0=list
void menu_list_init(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t list = kernel::arg(ctx, 0);
    call(list_init, rdram, ctx, {list, pg::link_head, pg::link_tail});
    write_s16(rdram, list + lst::counter, 0);
}

// menu_page_build 0x00401FA0  a0=page block a1=handle a2=template a3=back template
// sp+16=word A sp+20=controller sp+24=word B sp+28=list
void menu_page_build(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 0), handle = kernel::arg(ctx, 1), tmpl = kernel::arg(ctx, 2),
                   back = kernel::arg(ctx, 3);
    const uint32_t word_a = kalvo::arg_u32(rdram, ctx, 4), controller = kalvo::arg_u32(rdram, ctx, 5),
                   word_b = kalvo::arg_u32(rdram, ctx, 6), list = kalvo::arg_u32(rdram, ctx, 7);
    const int32_t n = read_s16(rdram, tmpl + tp::count);
    const uint32_t templates = read_u32(rdram, tmpl + tp::items);
    write_s16(rdram, page + pg::cursor, read_s16(rdram, tmpl + tp::cursor));
    write_s16(rdram, page + pg::x, read_s16(rdram, tmpl + tp::x));
    write_s16(rdram, page + pg::y, read_s16(rdram, tmpl + tp::y));
    write_u32(rdram, page + pg::flags, read_u32(rdram, tmpl + tp::flags));
    write_u32(rdram, page + pg::handle, handle);
    write_u32(rdram, page + pg::items, page + pg::header_bytes);
    write_u32(rdram, page + pg::count, U32(n));
    uint32_t extra = page + pg::header_bytes + U32(n > 0 ? n : 0) * item::bytes;
    for (int32_t i = 0; i < n; ++i) build_item(rdram, page, i, templates + U32(i) * it::bytes, extra);
    write_u32(rdram, page + pg::tmpl, tmpl);
    write_u32(rdram, page + pg::back, back);
    write_u32(rdram, page + pg::controller, controller);
    write_u32(rdram, page + pg::word_a, word_a);
    write_s16(rdram, page + pg::state, waiting);
    write_u32(rdram, page + pg::word_b, word_b);
    write_f32(rdram, page + pg::age, 0.0f);
    write_f32(rdram, page + pg::delay, 0.0f);
    write_f32(rdram, page + pg::progress, 0.0f);
    write_s16(rdram, page + pg::number, read_s16(rdram, list + lst::counter));
    write_u32(rdram, page + pg::view, list - lst::view_offset);
    write_u32(rdram, page + pg::list, list);
    clear_input(rdram, controller);
    const uint32_t open_cb = read_u32(rdram, tmpl + tp::open);
    if (open_cb != 0) call_at(open_cb, rdram, ctx, {page, list});
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t t = templates + U32(i) * it::bytes;
        const uint32_t action = read_u32(rdram, t + it::action);
        if ((read_u32(rdram, t + it::flags) & f_act_on_build) != 0 && action != 0)
            call_at(action, rdram, ctx, {item_at(rdram, page, i), page, list});
    }
}

// menu_page_open 0x00403894  a0=list a1=template a2=word A a3=controller sp+16=word B -> v0=page or 0
void menu_page_open(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t list = kernel::arg(ctx, 0);
    const Opener o{kernel::arg(ctx, 1), 0, kernel::arg(ctx, 2), kernel::arg(ctx, 3), kalvo::arg_u32(rdram, ctx, 4)};
    kalvo::set_result_u32(ctx, open_page(rdram, ctx, list, o));
}

// menu_page_open_full 0x00404310  a0=list a1=template a2=back template a3=word A
// sp+16=controller sp+20=word B -> v0=page or 0
void menu_page_open_full(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t list = kernel::arg(ctx, 0);
    const Opener o{kernel::arg(ctx, 1), kernel::arg(ctx, 2), kernel::arg(ctx, 3), kalvo::arg_u32(rdram, ctx, 4),
                   kalvo::arg_u32(rdram, ctx, 5)};
    kalvo::set_result_u32(ctx, open_page(rdram, ctx, list, o));
}

// menu_page_open_child 0x00403AFC  a0=list a1=parent page a2=template -> v0=page or 0
// B on the child leads back to the parent's template.
void menu_page_open_child(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t list = kernel::arg(ctx, 0), parent = kernel::arg(ctx, 1), tmpl = kernel::arg(ctx, 2);
    kalvo::set_result_u32(ctx, open_related(rdram, ctx, list, parent, tmpl, read_u32(rdram, parent + pg::tmpl)));
}

// menu_page_open_sibling 0x004039BC  a0=list a1=parent page a2=template -> v0=page or 0
// B on the sibling leads where the parent's B led.
void menu_page_open_sibling(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t list = kernel::arg(ctx, 0), parent = kernel::arg(ctx, 1), tmpl = kernel::arg(ctx, 2);
    kalvo::set_result_u32(ctx, open_related(rdram, ctx, list, parent, tmpl, read_u32(rdram, parent + pg::back)));
}

// menu_page_open_back 0x00403190  a0=list a1=page -> v0=page or 0
void menu_page_open_back(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t list = kernel::arg(ctx, 0), page = kernel::arg(ctx, 1);
    kalvo::set_result_u32(ctx, open_back(rdram, ctx, list, page));
}

// menu_page_notify_close 0x004042C8  a0=page a1=list: close callback and input
// words cleared; the page stays linked.
void menu_page_notify_close(uint8_t* rdram, kalvo_context* ctx) {
    notify_close(rdram, ctx, kernel::arg(ctx, 0), kernel::arg(ctx, 1));
}

// menu_page_close 0x0040443C  a0=list a1=page
void menu_page_close(uint8_t* rdram, kalvo_context* ctx) {
    remove_page(rdram, ctx, kernel::arg(ctx, 0), kernel::arg(ctx, 1));
}

// menu_list_update 0x00403C3C  a0=list
// The menus of other views wait while the main view shows one.
void menu_list_update(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t list = kernel::arg(ctx, 0);
    if (list != main_list && read_s32(rdram, main_list + lst::count) >= 1) return;
    uint32_t page = read_u32(rdram, list + lst::head);
    while (page != 0) {
        const uint32_t next = next_toward_tail(rdram, page);
        if (call(menu_page_input, rdram, ctx, {page, list}) != 0) remove_page(rdram, ctx, list, page);
        page = next;
    }
}

// menu_list_draw 0x00403CF8  a0=list: oldest first, so the newest page is on top.
void menu_list_draw(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t list = kernel::arg(ctx, 0);
    uint32_t page = read_u32(rdram, list + lst::tail);
    while (page != 0) {
        const uint32_t next = next_toward_head(rdram, page);
        call_at(read_u32(rdram, read_u32(rdram, page + pg::tmpl) + tp::draw), rdram, ctx, {page, list});
        page = next;
    }
}

// menu_count_open 0x00403D4C  a0=list -> v0=pages not closed
void menu_count_open(uint8_t* rdram, kalvo_context* ctx) {
    int32_t n = 0;
    for (uint32_t page = read_u32(rdram, kernel::arg(ctx, 0) + lst::head); page != 0;
         page = next_toward_tail(rdram, page))
        if (read_s16(rdram, page + pg::state) != closed) ++n;
    kalvo::set_result_s32(ctx, n);
}

// menu_list_owner_view 0x00403D7C  a0=list -> v0=the camera view holding it
void menu_list_owner_view(uint8_t*, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, kernel::arg(ctx, 0) - lst::view_offset);
}

// menu_list_has_template 0x00403D84  a0=list a1=template -> v0=1 when a page of it is neither closing nor closed
void menu_list_has_template(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t tmpl = kernel::arg(ctx, 1);
    for (uint32_t page = read_u32(rdram, kernel::arg(ctx, 0) + lst::head); page != 0;
         page = next_toward_tail(rdram, page)) {
        const int16_t state = read_s16(rdram, page + pg::state);
        if (read_u32(rdram, page + pg::tmpl) == tmpl && state != closing && state != closed) {
            kalvo::set_result_u32(ctx, 1);
            return;
        }
    }
    kalvo::set_result_u32(ctx, 0);
}

// menu_page_input 0x004023A0  a0=page a1=list -> v0=1 when the page is finished
void menu_page_input(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 0), list = kernel::arg(ctx, 1);
    const uint32_t tmpl = read_u32(rdram, page + pg::tmpl);
    const uint32_t page_cb = read_u32(rdram, tmpl + tp::frame);
    const uint32_t page_result = page_cb != 0 ? call_at(page_cb, rdram, ctx, {page, list}) : 0;
    uint32_t item_results = 0;
    const int32_t n = read_s32(rdram, page + pg::count);
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t r = item_at(rdram, page, i);
        const uint32_t cb = read_u32(rdram, read_u32(rdram, r + item::tmpl) + it::frame);
        if (cb != 0) item_results |= call_at(cb, rdram, ctx, {r, page, list});
    }
    write_f32(rdram, page + pg::age, read_f32(rdram, page + pg::age) + read_f32(rdram, frame_time_factor));
    const uint32_t c = item_at(rdram, page, read_s16(rdram, page + pg::cursor));
    const uint32_t c_flags = read_u32(rdram, c + item::flags);
    const bool lr_activates = (c_flags & f_lr_activate) != 0;

    if (animate(rdram, page)) {
        kalvo::set_result_u32(ctx, 1);
        return;
    }
    kalvo::set_result_u32(ctx, 0);
    if (kalvo::read_u16(rdram, k_fade_state) != 0 || static_cast<uint16_t>(read_s16(rdram, page + pg::state)) >= 3)
        return;
    if (page_result != 0 || item_results != 0) {
        write_s16(rdram, page + pg::state, closing);
        return;
    }
    if ((c_flags & f_no_input) != 0) return;

    const uint32_t controller = read_u32(rdram, page + pg::controller);
    if (lr_activates) {
        if ((read_u32(rdram, controller + cont::held) & 0x60303u) == 0) {
            if (pressed(cont_up_pressed, rdram, ctx, controller)) move(rdram, ctx, page, k_dir_up);
            if (pressed(cont_down_pressed, rdram, ctx, controller)) move(rdram, ctx, page, k_dir_down);
        }
    } else {
        if (pressed(cont_left_pressed, rdram, ctx, controller)) move(rdram, ctx, page, k_dir_left);
        if (pressed(cont_right_pressed, rdram, ctx, controller)) move(rdram, ctx, page, k_dir_right);
        if (pressed(cont_up_pressed, rdram, ctx, controller)) move(rdram, ctx, page, k_dir_up);
        if (pressed(cont_down_pressed, rdram, ctx, controller)) move(rdram, ctx, page, k_dir_down);
    }
    if (read_s16(rdram, page + pg::state) != open) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    const bool activate = pressed(cont_confirm_pressed, rdram, ctx, controller) ||
                          (lr_activates && pressed(cont_left_pressed, rdram, ctx, controller)) ||
                          (lr_activates && pressed(cont_right_pressed, rdram, ctx, controller));
    if (activate) {
        const uint32_t action = read_u32(rdram, read_u32(rdram, c + item::tmpl) + it::action);
        if (action == 0) {
            write_s16(rdram, page + pg::state, closing);
        } else {
            if (call_at(action, rdram, ctx, {c, page, list}) != 0) write_s16(rdram, page + pg::state, closing);
            if (read_s32(rdram, k_confirm_suppress) == 0 && !silent(rdram, page)) play(rdram, ctx, sound_confirm);
            write_u32(rdram, k_confirm_suppress, 0);
        }
    }
    if ((read_u32(rdram, page + pg::flags) & pg::flag_back) != 0 && read_s16(rdram, page + pg::state) == open &&
        pressed(cont_back_pressed, rdram, ctx, controller)) {
        if (!silent(rdram, page)) play(rdram, ctx, sound_confirm);
        open_back(rdram, ctx, list, page);
        write_s16(rdram, page + pg::state, closing);
    }
    kalvo::set_result_u32(ctx, 0);
}

// menu_cursor_move 0x00402214  a0=page a1=direction (16 left, 17 right, 18 up, 19 down)
// Each step stores on the item it reaches the way back to the item it came from.
// The walk ends on a selectable item with an action; when callbacks have left
// none in the chain it gives up after one step per item and keeps the cursor.
void menu_cursor_move(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t page = kernel::arg(ctx, 0);
    const uint8_t d = static_cast<uint8_t>(kernel::arg(ctx, 1));
    const int32_t count = read_s32(rdram, page + pg::count);
    const int16_t old = read_s16(rdram, page + pg::cursor);
    if (count <= 0) return;
    int32_t cursor = old;
    bool found = false;
    for (int32_t step = 0; step < count && !found; ++step) {
        const int32_t from = cursor;
        cursor += kalvo::read_s8(rdram, item_at(rdram, page, cursor) + d);
        if (cursor < 0) cursor = count - 1;
        else if (cursor >= count) cursor = 0;
        const uint32_t n = item_at(rdram, page, cursor);
        const uint32_t flags = read_u32(rdram, n + item::flags);
        const uint8_t delta = static_cast<uint8_t>(from - cursor);
        if (d == k_dir_right && (flags & f_back_left) != 0) kalvo::write_u8(rdram, n + item::steps + 0, delta);
        else if (d == k_dir_left && (flags & f_back_right) != 0) kalvo::write_u8(rdram, n + item::steps + 1, delta);
        else if (d == k_dir_up && (flags & f_back_down) != 0) kalvo::write_u8(rdram, n + item::steps + 3, delta);
        else if (d == k_dir_down && (flags & f_back_up) != 0) kalvo::write_u8(rdram, n + item::steps + 2, delta);
        found = (flags & (f_visible | f_selectable)) == (f_visible | f_selectable) &&
                read_u32(rdram, read_u32(rdram, n + item::tmpl) + it::action) != 0;
    }
    if (!found) return;
    write_s16(rdram, page + pg::cursor, static_cast<int16_t>(cursor));
    if (cursor != old && !silent(rdram, page)) play(rdram, ctx, sound_move);
}

}  // namespace game
