// Screen-space passes of a camera view: the owning player's tint, flash and HUD
// with the level sequence's overlay over the scene, the frame of fills along the
// view's edges, and the sky panorama drawn behind the scene in the sky
// projection.
#include <algorithm>

#include "characters/characters.h"
#include "kernel/kernel.h"
#include "level_flow/level_flow.h"
#include "rendering/camera.h"
#include "rendering/data.h"
#include "rendering/display_list.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u8;
using namespace rendering_data;
using camera::call;
using camera::to_unsigned;
namespace cv = camera_view_field;

constexpr uint32_t k_mode_single_player = 13;
// The character flags that tint the player's view.
constexpr uint32_t k_character_flags = 0x168;
constexpr uint32_t k_tint_flags = 0x80000080;
constexpr uint8_t k_tint_mask = 0xE0;

// cam_draw_view_overlays' frame: gfx_draw_filled_rect's stack arguments, then
// the tint's four colour bytes.
constexpr uint32_t k_tint_colour = 0x18;
constexpr uint32_t k_overlay_frame = 0x20;

// Sky state left by the level's backdrop set-up.
constexpr uint32_t k_sky_vertices = level_flow::backdrop::vertices;
constexpr uint32_t k_sky_columns = level_flow::backdrop::columns;
constexpr uint32_t k_sky_rows = level_flow::backdrop::rows;
constexpr uint32_t k_sky_enabled = level_flow::backdrop::enabled;
constexpr uint32_t k_sky_colour = level_flow::backdrop::colour;
constexpr uint32_t k_sky_resource = level_flow::backdrop::image;
// Game-data floats: the weight at which the sky is drawn unblended, and the
// tile and horizon alpha factors.
constexpr uint32_t k_sky_opaque_weight = 0x800AA04C;
constexpr uint32_t k_sky_tile_alpha = 0x800AA050;
constexpr uint32_t k_sky_horizon_alpha = 0x800AA054;
constexpr uint32_t k_sky_weight = 0x80;  // in the view's sky record
constexpr uint32_t k_quad_bytes = 64;
// The most tile columns and rows the backdrop's 16-bit image size can give
// (width / 64, height / 32): counts past them in the sky state are damaged and
// would hold the frame.
constexpr int32_t k_max_columns = 512;
constexpr int32_t k_max_rows = 1024;
constexpr uint32_t k_passes = 4;

uint32_t fillrect_w0(uint32_t x, uint32_t y) { return 0xF6000000 | ((x & 0x3FF) << 14) | ((y & 0x3FF) << 2); }
uint32_t fillrect_w1(uint32_t x, uint32_t y) { return ((x & 0x3FF) << 14) | ((y & 0x3FF) << 2); }

}  // namespace

// cam_draw_view_overlays 0x0025AE2C  a0=camera_view
void cam_draw_view_overlays(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t view = U32(ctx->r4);
    uint32_t owner = camera::owner_character(rdram, view);
    if (owner == 0) return;
    uint32_t sp = kalvo::open_frame(ctx, k_overlay_frame);

    if (camera::call_v0(rdram, ctx, levelflow_in_window, {}) == 0) {
        if ((read_u32(rdram, owner + k_character_flags) & k_tint_flags) != 0) {
            for (uint32_t i = 0; i < 4; ++i)
                write_u8(rdram, sp + k_tint_colour + i, read_u8(rdram, view + cv::fog_colour + i) & k_tint_mask);
            camera::fill_view_rect(rdram, ctx, view, sp + k_tint_colour);
        }
        call(rdram, ctx, cam_flash_step, {view});
        if (read_u32(rdram, view + cv::flash_state) != 0)
            camera::fill_view_rect(rdram, ctx, view, view + cv::flash_colour);
        if (read_u32(rdram, current_game_mode) == k_mode_single_player)
            call(rdram, ctx, char_pool_draw_hud, {char_pool, view});
    }
    call(rdram, ctx, levelflow_draw_overlays, {view});
    kalvo::close_frame(ctx, k_overlay_frame);
}

// gfx_draw_screen_fills 0x0025E124  a0=camera_view
// Four rectangles in a fully transparent primitive colour, then four black
// lines in fill mode, along the view's edges.
void gfx_draw_screen_fills(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t view = U32(ctx->r4);
    float x = read_f32(rdram, view + cv::x), y = read_f32(rdram, view + cv::y);
    float w = read_f32(rdram, view + cv::width), h = read_f32(rdram, view + cv::height);
    auto c = [rdram](uint32_t at) { return read_f32(rdram, at); };
    auto rect = [rdram](float x0, float y0, float x1, float y1) {
        dl::append(rdram, fillrect_w0(to_unsigned(x1), to_unsigned(y1)), fillrect_w1(to_unsigned(x0), to_unsigned(y0)));
    };

    call(rdram, ctx, gfx_invalidate_mode_cache, {});
    dl::append(rdram, 0xE7000000, 0);
    dl::append(rdram, 0xE3000A01, 0);
    dl::append(rdram, 0xFCFFFFFF, 0xFFFDF6FB);
    dl::append(rdram, 0xE200001C, 0x00504240);
    dl::append(rdram, 0xFA000000, 0);
    rect(x, y, x + w - c(0x800A95A4), y + c(0x800A95AC));
    rect(x, y + h - c(0x800A95D0), x + w - c(0x800A95BC), y + h - c(0x800A95C4));
    rect(x, y, x + c(0x800A95D8), y + h - c(0x800A95E0));
    rect(x + w - c(0x800A9600), y, x + w - c(0x800A95F0), y + h - c(0x800A95F8));

    dl::append(rdram, 0xE7000000, 0);
    dl::append(rdram, 0xE3000A01, 0x00300000);
    dl::append(rdram, 0xFCFFFFFF, 0xFFFE793C);
    dl::append(rdram, 0xE200001C, 0);
    dl::append(rdram, 0xF7000000, 0x00010001);
    rect(x, y, x + w - c(0x800A960C), y);
    rect(x, y + h - c(0x800A9634), x + w - c(0x800A9620), y + h - c(0x800A9628));
    rect(x, y, x, y + h - c(0x800A9640));
    rect(x + w - c(0x800A965C), y, x + w, y + h - c(0x800A9654));
}

// sky_draw_panorama 0x0028432C  a0=the view's sky record
// The sky's tiles in four passes round the view (the first half of the tile
// images in passes 0 and 2, the second in 1 and 3), then the horizon quad in
// the horizon colour.
void sky_draw_panorama(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t sky = U32(ctx->r4);
    if (read_u32(rdram, k_sky_enabled) == 0) return;
    uint32_t block = read_u32(rdram, read_u32(rdram, k_sky_resource));
    uint32_t palette = camera::call_v0(rdram, ctx, blk_entry, {block, 1}) + 8;
    uint32_t images = camera::call_v0(rdram, ctx, blk_entry, {block, 2});
    float weight = read_f32(rdram, sky + k_sky_weight);

    dl::append(rdram, 0xE7000000, 0);
    dl::append(rdram, 0xE3000A01, 0);
    dl::append(rdram, 0xD9F8FFFF, 0);
    dl::append(rdram, 0xD9FFF9FF, 0);
    dl::append(rdram, 0xE3001001, 0x8000);      // texture LUT RGBA 16-bit
    dl::append(rdram, 0xD7000002, 0x80008000);  // texturing on
    dl::append(rdram, 0xE3001201, 0x2000);      // bilinear
    dl::append(rdram, 0xE3000C00, 0x80000);     // perspective correction
    if (weight != read_f32(rdram, k_sky_opaque_weight)) {
        call(rdram, ctx, func_0020B708, {24});
        call(rdram, ctx, static_0_0020BC94, {21});
    } else {
        call(rdram, ctx, static_0_0020BC94, {30});
        call(rdram, ctx, func_0020B708, {40});
    }
    dl::append(rdram, 0xDA380003, sky + 64 * read_u32(rdram, dl_parity));
    dl::append(rdram, 0xFD100000, palette);
    dl::append(rdram, 0xE8000000, 0);
    dl::append(rdram, 0xF5000100, 0x07000000);
    dl::append(rdram, 0xE6000000, 0);
    dl::append(rdram, 0xF0000000, 0x073FC000);  // 256 palette colours
    dl::append(rdram, 0xE7000000, 0);

    int32_t rows = std::min(read_s32(rdram, k_sky_rows), k_max_rows);
    int32_t columns = std::min(read_s32(rdram, k_sky_columns), k_max_columns);
    uint32_t tile_alpha = U32(TRUNC_W_S(weight * read_f32(rdram, k_sky_tile_alpha))) & 0xFF;
    uint32_t vertices = read_u32(rdram, k_sky_vertices);
    // The images entry ends where the block's next entry starts. Its first word
    // places the second half of the tiles; a half whose header lies outside the
    // entry (a damaged sky) draws no tiles, though its quads keep their places.
    uint64_t images_end = uint64_t{block} + read_u32(rdram, block + 4 + 4 * 3);
    bool images_fit = images >= block && uint64_t{images} + 8 <= images_end;
    uint32_t half_size = images_fit ? read_u32(rdram, images) : 0;
    for (uint32_t pass = 0; pass < k_passes; ++pass) {
        uint64_t half_at = uint64_t{images} + 8 + (pass % 2) * uint64_t{half_size};
        if (!images_fit || half_at + 8 > images_end) {
            vertices += U32(std::max(rows, 0)) * U32(std::max(columns, 0)) * k_quad_bytes;
            continue;
        }
        uint32_t half = static_cast<uint32_t>(half_at);
        uint32_t tile_size = read_u32(rdram, half);
        for (int32_t r = 0; r < rows; ++r) {
            for (int32_t c = 0; c < columns; ++c) {
                uint32_t image = half + 8 + (U32(r) * U32(columns) + U32(c)) * tile_size;
                dl::append(rdram, 0xFD500000, image);
                dl::append(rdram, 0xF5500000, 0x07080200);
                dl::append(rdram, 0xE6000000, 0);
                dl::append(rdram, 0xF3000000, 0x073FF100);
                dl::append(rdram, 0xE7000000, 0);
                dl::append(rdram, 0xF5481000, 0x00080200);
                dl::append(rdram, 0xF2000000, 0x000FC07C);
                dl::append(rdram, 0xFA000000, 0xFF00FF00 | tile_alpha);
                dl::append(rdram, 0x01004008, vertices);
                dl::append(rdram, 0x06000204, 0x00040600);
                vertices += k_quad_bytes;
            }
        }
    }

    uint32_t colour = (U32(read_u8(rdram, k_sky_colour)) << 24) | (U32(read_u8(rdram, k_sky_colour + 1)) << 16) |
                      (U32(read_u8(rdram, k_sky_colour + 2)) << 8);
    dl::append(rdram, 0xE7000000, 0);
    dl::append(rdram, 0xFA000000, colour | (to_unsigned(read_f32(rdram, k_sky_horizon_alpha) * weight) & 0xFF));
    call(rdram, ctx, func_0020B708, {25});
    dl::append(rdram, 0x01004008, vertices);
    dl::append(rdram, 0x06000204, 0x00040600);
}

}  // namespace game
