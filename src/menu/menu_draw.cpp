/*
 * Writes the menu as a display list in console memory and links it into the game's list. draw_menu
 * first finds the place for the link and the image width, which sets the scale from design units
 * to pixels. A MenuList then appends the panel, the selection bar and the texts, and the last step
 * overwrites one command of the game's list with a jump to the finished menu list. The menu list
 * starts at the same address on every draw.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "kalvo/memory_map.h"
#include "kalvo/runtime.h"
#include "menu/menu.h"
#include "renderer/display_list_words.h"
#include "settings/settings.h"

namespace fh::menu {

namespace {

namespace map = kalvo::memory_map;
namespace dl = renderer::dl;

// The marker walk follows calls this deep and reads this many commands in all.
constexpr uint32_t walk_depth_limit = 13;
constexpr uint32_t walk_budget = 60000;
// Lists the walk follows: the game's memory and what lies right above it.
constexpr uint32_t walk_begin = 0x80000000;
constexpr uint32_t walk_end = 0x81000000;

constexpr float design_width = 480.0f;
constexpr float design_height = 360.0f;
constexpr uint32_t narrowest_image = 160;

struct Rgba {
    uint8_t r, g, b, a;
    // Red ends up in the top byte: frame_colour gives 0xC8AA3CFF.
    uint32_t word() const { return uint32_t{r} << 24 | uint32_t{g} << 16 | uint32_t{b} << 8 | a; }
};
struct Box {
    float x0, y0, x1, y1;
};

constexpr Rgba frame_colour{200, 170, 60, 255};
constexpr Rgba panel_colour{22, 22, 48, 255};
constexpr Rgba bar_colour{200, 40, 40, 255};
constexpr Rgba title_colour{255, 225, 70, 255};
constexpr Rgba selected_colour{255, 240, 90, 255};
constexpr Rgba label_colour{235, 235, 235, 255};
constexpr Rgba value_colour{90, 230, 240, 255};
constexpr Rgba hint_colour{170, 170, 190, 255};

// Item 9 starts at 72 + 9 * 22 = 270 and ends at 282, above the hints at 306.
constexpr float first_row = 72.0f;
constexpr float row_step = 22.0f;

constexpr uint32_t title_slot = 0;
// Labels and values alternate: item 0 has slots 1 and 2, item 9 has 19 and 20. The hints follow at
// 21 and 22, so another item would need them moved.
constexpr uint32_t label_slot(int32_t item) { return 1 + 2 * static_cast<uint32_t>(item); }
constexpr uint32_t value_slot(int32_t item) { return 2 + 2 * static_cast<uint32_t>(item); }
constexpr uint32_t change_hint_slot = 21;
constexpr uint32_t close_hint_slot = 22;

// Commands of the menu list, F3DEX2 encodings.
constexpr uint32_t pipe_sync = 0xE7000000;
constexpr uint32_t load_sync = 0xE6000000;
constexpr uint32_t set_other_mode = 0xEF002CF0;
// One-cycle mode, bilinear filtering, no dithering; the input colour blended by
// its alpha over the memory colour, forced.
constexpr uint32_t other_mode_low = 0x00504240;
constexpr uint32_t set_scissor = 0xED000000;
constexpr uint32_t set_combine = 0xFCFFFFFF;
constexpr uint32_t combine_primitive = 0xFFFDF6FB;
// Colour the primitive colour, alpha the texel's intensity times the primitive alpha.
constexpr uint32_t set_combine_text = 0xFCFF97FF;
constexpr uint32_t combine_text = 0xFF2DFEFF;
constexpr uint32_t set_primitive_colour = 0xFA000000;
constexpr uint32_t fill_rectangle = 0xF6000000;
// Texture image: intensity, 16-bit load size.
constexpr uint32_t set_texture_image = 0xFD900000;
constexpr uint32_t set_load_tile = 0xF5900000;
constexpr uint32_t load_tile_word = 0x07000000;
// 1536 texels with dxt 128.
constexpr uint32_t load_block = 0xF3000000;
constexpr uint32_t load_block_word = 0x075FF080;
// Render tile 0: intensity, 4 bits, 128 bytes a row, clamped in s and t.
constexpr uint32_t set_render_tile = 0xF5802000;
constexpr uint32_t render_tile_word = 0x00080200;
// 256 x 24 texels.
constexpr uint32_t set_tile_size = 0xF2000000;
constexpr uint32_t tile_size_word = 0x003FC05C;
constexpr uint32_t texture_rectangle = 0xE4000000;
constexpr uint32_t rdp_half_1 = 0xE1000000;
constexpr uint32_t rdp_half_2 = 0xF1000000;
constexpr uint32_t full_sync = 0xE9000000;
constexpr uint32_t end_list = 0xDF000000;
constexpr uint32_t call_list = 0xDE000000;
constexpr uint32_t branch_list = 0xDE010000;

// State shared by all levels of one walk. The budget counts commands over all lists together, so a
// list that loops back on itself still ends; stop unwinds every level at once.
struct Walk {
    uint8_t* rdram = nullptr;
    uint32_t budget = walk_budget;
    bool stop = false;
    DlMarkers markers;
};

void walk_list(Walk& walk, uint32_t list, uint32_t depth) {
    // A list out of range or too deep is passed over without setting stop, so the caller goes on
    // after its call.
    if (list < walk_begin || list >= walk_end || depth == walk_depth_limit) return;
    for (uint32_t at = list;; at += 8) {
        if (walk.budget == 0) {
            walk.stop = true;
            return;
        }
        --walk.budget;
        const uint32_t w0 = kalvo::read_u32(walk.rdram, at);
        const uint32_t op = w0 >> 24;
        if (op < dl::op_display_list) continue;
        if (op == dl::op_display_list) {
            walk_list(walk, kalvo::read_u32(walk.rdram, at + 4), depth + 1);
            // A call comes back and the walk continues with the next command; a branch does not,
            // so this list is finished.
            if (walk.stop || dl::is_branch(w0)) return;
        } else if (op == dl::op_end) {
            // Only the outermost list's own end counts. One reached through a call or branch has a
            // depth above 0 and is not recorded.
            if (depth == 0) walk.markers.end = at;
            return;
        } else if (op == dl::op_full_sync) {
            walk.markers.full_sync = at;
            walk.stop = true;
            return;
        } else if (op == dl::op_color_image) {
            // The low 12 bits hold the width less one: 0x13F means 320. Later images replace
            // earlier ones until the full sync stops the walk.
            walk.markers.image_width = (w0 & 0xFFF) + 1;
        }
    }
}

class MenuList {
public:
    MenuList(uint8_t* rdram, float scale) : m_rdram(rdram), m_scale(scale) {}

    void command(uint32_t w0, uint32_t w1) {
        kalvo::write_u32(m_rdram, m_at, w0);
        kalvo::write_u32(m_rdram, m_at + 4, w1);
        m_at += 8;
    }
    // x goes in bits 12 to 23 and y in bits 0 to 11. menu_coordinate's limit of 4095 keeps each
    // inside its 12 bits and clear of the opcode.
    uint32_t corner(float x, float y) const {
        return menu_coordinate(x, m_scale) << 12 | menu_coordinate(y, m_scale);
    }
    void rectangle(const Box& box, Rgba colour) {
        command(set_primitive_colour, colour.word());
        // The lower right corner goes in the first word, the upper left in the second.
        command(fill_rectangle | corner(box.x1, box.y1), corner(box.x0, box.y0));
    }
    void text(uint32_t slot, const std::string& text, TextAlign align, int32_t font, const Box& box, Rgba colour) {
        command(set_primitive_colour, colour.word());
        // Fills the texture in console memory if the slot's content changed; the commands below
        // load it when the list runs.
        render_menu_text(m_rdram, slot, text, align, font);
        command(set_texture_image, map::menu_text_texture_address(slot));
        command(set_load_tile, load_tile_word);
        command(load_sync, 0);
        // The 4-bit texture is loaded as 16-bit texels: 256 * 24 / 2 = 3072 bytes are 1536 of
        // them. A row of 128 bytes is 16 words of 64 bits, and 2048 / 16 gives the dxt of 128.
        command(load_block, load_block_word);
        command(pipe_sync, 0);
        command(set_render_tile, render_tile_word);
        command(set_tile_size, tile_size_word);
        command(texture_rectangle | corner(box.x1, box.y1), corner(box.x0, box.y0));
        // Texture coordinates start at 0, 0 in the upper left corner.
        command(rdp_half_1, 0);
        // The 256 x 24 bitmap covers 128 x 12 design units.
        const float step = std::floor(2048.0f / m_scale + 0.5f);
        // Texels per pixel, with 1024 for one. At scale 1 this is 2048, two texels a pixel; for a
        // 320 wide image the scale is 2/3 and the step 3072, three texels. The upper bound keeps
        // the signed 16-bit value positive.
        const uint32_t s = static_cast<uint32_t>(std::clamp(step, 1.0f, 32767.0f));
        command(rdp_half_2, s << 16 | s);
    }

private:
    uint8_t* m_rdram;
    float m_scale;
    uint32_t m_at = map::menu_display_list_address;
};

// Callers pass x ranges 128 units wide; with the height of 12 the box has the bitmap's
// proportions, so text is not stretched.
Box row_box(float x0, float x1, int32_t item) {
    const float y = first_row + row_step * static_cast<float>(item);
    return {x0, y, x1, y + 12};
}

}  // namespace

DlMarkers find_dl_markers(uint8_t* rdram, uint32_t list) {
    Walk walk;
    walk.rdram = rdram;
    walk_list(walk, list, 0);
    return walk.markers;
}

// Width 0, when no colour image was seen, also ends up at scale 1.
float menu_scale(uint32_t image_width) {
    return image_width < narrowest_image ? 1.0f : static_cast<float>(image_width) / design_width;
}

uint32_t menu_coordinate(float c, float s) {
    // Rounds to the nearest quarter pixel: 412 at scale 2/3 is 274.67 pixels and becomes 1099.
    const float fixed = std::floor(c * s * 4.0f + 0.5f);
    return static_cast<uint32_t>(std::clamp(fixed, 0.0f, 4095.0f));
}

void draw_menu(uint8_t* rdram, uint32_t list) {
    std::lock_guard menu_lock(menu_mutex());
    if (!menu_is_open()) return;
    const DlMarkers markers = find_dl_markers(rdram, list);
    if (markers.full_sync == 0 && markers.end == 0) return;

    const float s = menu_scale(markers.image_width);
    MenuList menu(rdram, s);
    menu.command(pipe_sync, 0);
    menu.command(set_other_mode, other_mode_low);
    menu.command(set_scissor, menu_coordinate(design_width, s) << 12 | menu_coordinate(design_height, s));
    menu.command(set_combine, combine_primitive);
    const int32_t selection = menu_selection();
    const float bar_y = first_row + row_step * static_cast<float>(selection);
    menu.rectangle({68, 26, 412, 334}, frame_colour);
    menu.rectangle({70, 28, 410, 332}, panel_colour);
    menu.rectangle({76, bar_y - 4, 404, bar_y + 16}, bar_colour);
    // From here on the alpha comes from the texture, so the plain rectangles have to be written
    // before this.
    menu.command(set_combine_text, combine_text);

    menu.text(title_slot, "SETTINGS", TextAlign::centre, large_font, {176, 40, 304, 52}, title_colour);
    {
        std::lock_guard settings_lock(settings_mutex());
        for (int32_t i = 0; i < menu_item_count; ++i) {
            menu.text(label_slot(i), menu_item_label(i), TextAlign::left, large_font, row_box(86, 214, i),
                      i == selection ? selected_colour : label_colour);
        }
        for (int32_t i = 0; i < menu_item_count; ++i) {
            const std::string value = menu_value_text(i);
            // Resume and Quit have no value, so their value slots stay unused.
            if (value.empty()) continue;
            menu.text(value_slot(i), value, TextAlign::right, large_font, row_box(266, 394, i),
                      i == selection ? selected_colour : value_colour);
        }
    }
    menu.text(change_hint_slot, "Left / Right: change", TextAlign::left, small_font, {86, 306, 214, 318}, hint_colour);
    menu.text(close_hint_slot, "Esc / Back: close", TextAlign::right, small_font, {266, 306, 394, 318}, hint_colour);

    // The call takes the place of the game's full sync, so the menu list issues the sync itself
    // after its drawing, then returns to the command behind it. The link is written last, when the
    // menu list is complete.
    if (markers.full_sync != 0) {
        menu.command(full_sync, 0);
        menu.command(end_list, 0);
        kalvo::write_u32(rdram, markers.full_sync, call_list);
        kalvo::write_u32(rdram, markers.full_sync + 4, map::menu_display_list_address);
    } else {
        // Here the branch replaces the game's end command, so the menu's own end finishes the
        // whole list.
        menu.command(end_list, 0);
        kalvo::write_u32(rdram, markers.end, branch_list);
        kalvo::write_u32(rdram, markers.end + 4, map::menu_display_list_address);
    }
}

}  // namespace fh::menu
