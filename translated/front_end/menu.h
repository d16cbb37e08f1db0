// What the menu files share: the layouts of the page lists, pages, templates and
// items as the game's data and heap hold them, and the calls into callbacks that
// the templates name by console address.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "kalvo/runtime.h"
#include "kernel/calls.h"

namespace game::menu {

// menu_page_list (24 bytes at +0x528 of every camera view).
namespace lst {
inline constexpr uint32_t head = 0x00, tail = 0x04, count = 0x10, counter = 0x14;
inline constexpr uint32_t view_offset = 0x528;
}  // namespace lst
inline constexpr uint32_t main_list = 0x800CC4B0;

// menu_page: a 472-byte header, the item records, then the extra storage.
namespace pg {
inline constexpr uint32_t cursor = 0x000, x = 0x002, y = 0x004, flags = 0x008, handle = 0x00C, items = 0x010,
                          count = 0x014, tmpl = 0x018, back = 0x01C, word_a = 0x020, controller = 0x024,
                          word_b = 0x028, state = 0x02C, number = 0x02E, age = 0x030, delay = 0x034,
                          progress = 0x038, view = 0x03C, list = 0x040;
inline constexpr uint32_t link_head = 0x1D0, link_tail = 0x1D4;
inline constexpr uint32_t header_bytes = 472;
inline constexpr uint32_t flag_panel = 0x1, flag_back = 0x2, flag_silent = 0x4;
}  // namespace pg

// menu_page_template (read-only, section-1 data).
namespace tp {
inline constexpr uint32_t items = 0x00, count = 0x04, flags = 0x08, open = 0x0C, close = 0x10, draw = 0x14,
                          frame = 0x18, cursor = 0x1C, x = 0x1E, y = 0x20, back = 0x24;
}
// menu_item_template (32 bytes).
namespace it {
inline constexpr uint32_t kind = 0x00, flags = 0x04, x = 0x08, y = 0x0A, steps = 0x0C, data = 0x10, draw = 0x14,
                          frame = 0x18, action = 0x1C;
inline constexpr uint32_t bytes = 32;
}  // namespace it
// menu_item (40 bytes).
namespace item {
inline constexpr uint32_t index = 0x00, kind = 0x04, flags = 0x08, x = 0x0C, y = 0x0E, steps = 0x10, data = 0x14,
                          tmpl = 0x18, mark = 0x1C, extra = 0x20, page = 0x24;
inline constexpr uint32_t bytes = 40;
}  // namespace item

// Item flags.
inline constexpr uint32_t f_centre = 0x1, f_left = 0x2, f_right = 0x4, f_no_highlight = 0x8, f_highlight = 0x10,
                          f_fonts = 0x1E0, f_x_after = 0x200, f_x_same = 0x400, f_y_after = 0x800,
                          f_y_same = 0x1000, f_back_left = 0x2000, f_back_right = 0x4000, f_back_up = 0x8000,
                          f_back_down = 0x10000, f_lr_activate = 0x20000, f_visible = 0x40000,
                          f_selectable = 0x80000, f_model_ready = 0x100000, f_act_on_build = 0x200000,
                          f_own_place = 0x400000, f_no_input = 0x800000;

// Extra storage of the model kinds.
inline constexpr int16_t kind_actor = 4, kind_prop = 5;
inline constexpr uint32_t actor_extra_bytes = 1072, prop_extra_bytes = 440;
inline constexpr uint32_t actor_ready = 0x424, prop_ready = 0x1B0;

// Controller record words the menus clear or read.
namespace cont {
inline constexpr uint32_t held = 0xC0, buttons = 0xC4, input_cc = 0xCC;
}

// Interface sounds.
inline constexpr uint32_t sound_confirm = 750, sound_move = 751;

inline constexpr uint32_t frame_time_factor = 0x800AB698;
inline constexpr uint32_t draw_mode_cache = 0x800BD89C;

using kernel::call;
using kernel::call_stacked;

// Calls the routine that game data names by its console address.
inline uint32_t call_at(uint32_t address, uint8_t* rdram, kalvo_context* ctx, std::initializer_list<uint32_t> args) {
    return call(kalvo::get_function(address), rdram, ctx, args);
}

inline uint32_t item_at(uint8_t* rdram, uint32_t page, int32_t i) {
    return kalvo::read_u32(rdram, page + pg::items) + static_cast<uint32_t>(i) * item::bytes;
}

// One item record of a page from its template; the extra storage of the model
// kinds is taken at `extra`, which moves past it.
void build_item(uint8_t* rdram, uint32_t page, int32_t i, uint32_t t, uint32_t& extra);
// menu_page_open_back's work: the page's back template opened with the page's words, or 0.
uint32_t open_back(uint8_t* rdram, kalvo_context* ctx, uint32_t list, uint32_t page);

// The screens' text set-up (screen_text.cpp): the page's own drawing, then text on
// the tilted plane in font 3, colour (30, 20, 30), without shadow, at `align`
// (0 left edge, 1 centred); and text_set_scale with its two scales.
void draw_page_with_plane_text(uint8_t* rdram, kalvo_context* ctx, uint32_t page, uint32_t list, int32_t align);
void set_text_scale(uint8_t* rdram, kalvo_context* ctx, float sx, float sy);

}  // namespace game::menu
