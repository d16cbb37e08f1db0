// Every routine of the 2D drawing, the "no caller" ones included, is found at its
// address through the function table.
#include <gtest/gtest.h>

#include "front_end/front_end.h"
#include "support/collision_kit.h"

namespace {

// Each row pairs a game address with the function expected there, and the loop compares it with
// what the function table returns for that address. Code that jumps through an address depends on
// this lookup, so a routine missing from the table or entered under another address fails on its
// own row.
TEST(Draw2dFunctionTable, EveryAddressResolves) {
    // Constructed before the first lookup and alive until the test ends; the loop never refers to
    // it by name.
    fh_test::GameSections code;
    // The rows are in rising address order, which makes a gap or a duplicate easy to spot. The
    // last three, the colour routines, lie far from the others, from 0x00400818 on.
    struct Row {
        uint32_t address;
        kalvo_func function;
    } rows[] = {
        {0x00264790, game::gfx2d_quads_alloc}, {0x002648A0, game::gfx2d_outline_rect},
        {0x00264AE0, game::gfx2d_bevel_box}, {0x00264F8C, game::sprite_draw_scaled},
        {0x00265B40, game::sprite_draw_number}, {0x00265F44, game::text_begin},
        {0x00266078, game::text_begin_perspective}, {0x002662B8, game::func_002662B8},
        {0x00266380, game::func_00266380}, {0x002665B8, game::func_002665B8},
        {0x00266828, game::text_draw_string}, {0x00266A68, game::text_draw_string_quads},
        {0x00266C88, game::sprite_load_rgba16_mask}, {0x00266FD0, game::sprite_draw_tile_rgba16_mask},
        {0x00267264, game::sprite_load_i4}, {0x002673EC, game::sprite_draw_tile_i4},
        {0x00267680, game::sprite_draw}, {0x00267A9C, game::sprite_draw_frame_quad},
        {0x00267C98, game::sprite_draw_on_quads}, {0x00267F14, game::sprite_build_quads},
        {0x0026814C, game::sprite_draw_raw_image}, {0x002688B4, game::text_char_width_default},
        {0x002688D0, game::text_init}, {0x00268968, game::screen_fade_reset},
        {0x00268988, game::screen_fade_step}, {0x00268A64, game::gfx2d_nop},
        {0x00268A6C, game::gfx2d_quads_free}, {0x00268AA8, game::sprite_frame_select},
        {0x00268B0C, game::sprite_get_size}, {0x00268BA4, game::gfx2d_begin_fill},
        {0x00268C04, game::gfx2d_fill_rect}, {0x00268CEC, game::text_set_color},
        {0x00268D04, game::text_set_scale}, {0x00268D1C, game::sprite_begin},
        {0x00268E24, game::text_char_width}, {0x00268EE0, game::util_free_at},
        {0x00268F08, game::sprite_draw_frame_rgba16_mask}, {0x002690D0, game::sprite_frame_on_quads_rgba16_mask},
        {0x00269214, game::sprite_draw_frame_i4}, {0x002693BC, game::sprite_frame_on_quads_i4},
        {0x002694EC, game::text_font_build}, {0x00269560, game::sprite_draw_quad},
        {0x00269630, game::sprite_draw_digits}, {0x0026978C, game::hud_radar_setup_entry},
        {0x0026997C, game::hud_radar_plot}, {0x00269CC8, game::hud_radar_update},
        {0x0026A310, game::hud_radar_draw}, {0x0026A828, game::util_vec2_from_shorts},
        {0x0026A854, game::hud_radar_clear}, {0x00400818, game::color_from_hue},
        {0x00400BD0, game::color_toward_max_percent}, {0x00400CF4, game::color_darken_percent},
    };
    for (const Row& r : rows) {
        // The trace prints the address in decimal, so a failure at 0x00264790 is reported as
        // 2508688.
        SCOPED_TRACE(r.address);
        // An expectation and not an assertion, so one run lists all the wrong rows.
        EXPECT_EQ(kalvo::get_function(r.address), r.function);
    }
}

}  // namespace
