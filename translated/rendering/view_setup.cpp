// A camera view's set-up and its 3D scene. The set-up points the microcode at
// the view: viewport and scissor, for an enabled player view the background
// filled in its fog colour, the fog and the sky behind everything, then the
// view's projection, look-at, dithering and positional lights. The default view
// gets the same viewport, scissor and projection for the 2D passes that follow
// it. The scene draws the view's passes in a fixed order.
#include "characters/characters.h"
#include "characters/player_draw.h"
#include "kernel/kernel.h"
#include "level_flow/level_flow.h"
#include "math/math.h"
#include "rendering/camera.h"
#include "rendering/data.h"
#include "rendering/display_list.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s16;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u16;
using namespace rendering_data;
using camera::call;
namespace cm = camera_manager_field;
namespace cv = camera_view_field;

// Game-data floats: the viewport's half-size factor (K1), the pixel to
// quarter-pixel factor of viewport translation and scissor (K2), and the sky
// projection's near, far and scale (also the y and z of its mirror).
constexpr uint32_t k_viewport_half = 0x800A952C;
constexpr uint32_t k_quarter_pixels = 0x800A9530;
constexpr uint32_t k_sky_near = 0x800A9534;
constexpr uint32_t k_sky_far = 0x800A9538;
constexpr uint32_t k_sky_scale = 0x800A953C;

// Words of the game's state: the options record's first word, and the flag the
// video-mode selection sets on consoles with more than 4 MB.
constexpr uint32_t game_options = 0x800CD220;
constexpr uint32_t mem_expansion_flag = 0x800BD6A8;
// The effect system, and the world record's pool of timed effect records.
constexpr uint32_t k_fx_system = 0x800C4918;
constexpr uint32_t k_world_effect_pool = 0x16EC;
// The view's sky projection: two fixed-point matrices by dl_parity.
constexpr uint32_t k_view_sky_projection = 0xE70;

// The sky's field of view: 45 degrees.
constexpr uint32_t k_sky_fov = 0x42340000;

// Option bits of the game's options record.
constexpr uint32_t k_option_far_depth_rect = 0x40;
constexpr uint32_t k_mode_single_player = 13;

// Render and combine modes by number.
constexpr uint32_t k_render_fill = 20;
constexpr uint32_t k_render_far_depth = 22;

// cam_emit_view's frame: guPerspectiveF's stack arguments, the perspective
// matrix, the mirror, the two products and the perspective normaliser.
constexpr uint32_t k_perspective = 0x20;
constexpr uint32_t k_mirror = k_perspective + 0x40;
constexpr uint32_t k_product = k_mirror + 0x40;
constexpr uint32_t k_sky_matrix = k_product + 0x40;
constexpr uint32_t k_normaliser = k_sky_matrix + 0x40;
constexpr uint32_t k_emit_frame = k_normaliser + 8;

uint32_t fbits(float v) { return camera::bits(v); }

int32_t screen_coordinate(float v) { return static_cast<int16_t>(TRUNC_W_S(v)); }

// The sky projection: the view matrix times a 45-degree perspective over the
// screen's aspect, mirrored in x; loaded as the projection for the sky.
void emit_sky_projection(uint8_t* rdram, kalvo_context* ctx, uint32_t view, uint32_t sp, uint32_t parity) {
    float aspect = CVT_S_W(read_u32(rdram, screen_width)) / CVT_S_W(read_u32(rdram, screen_height));
    float scale = read_f32(rdram, k_sky_scale);
    call(rdram, ctx, guPerspectiveF,
         {sp + k_perspective, sp + k_normaliser, k_sky_fov, fbits(aspect), kalvo::read_u32(rdram, k_sky_near),
          kalvo::read_u32(rdram, k_sky_far), fbits(scale)});
    call(rdram, ctx, mtx_scaling, {sp + k_mirror, fbits(-1.0f), fbits(scale), fbits(scale)});
    call(rdram, ctx, mtx_mul, {sp + k_product, view + cv::view_matrix, sp + k_perspective});
    call(rdram, ctx, mtx_mul, {sp + k_sky_matrix, sp + k_product, sp + k_mirror});
    call(rdram, ctx, mtx_clamp, {sp + k_sky_matrix});
    uint32_t fixed = view + k_view_sky_projection + 64 * parity;
    call(rdram, ctx, mtx_f2l, {sp + k_sky_matrix, fixed});
    dl::append(rdram, 0xDA380007, fixed);
    dl::append(rdram, 0xDB0E0000, read_u16(rdram, sp + k_normaliser));
    call(rdram, ctx, sky_draw_panorama, {view + cv::sky});
}

// The background of an enabled player view: filled in the fog colour, with the
// fog set up for the scene.
void emit_background(uint8_t* rdram, kalvo_context* ctx, uint32_t view, const int32_t rect[4]) {
    dl::append(rdram, 0xE7000000, 0);
    dl::append(rdram, 0xE3000A01, 0x00300000);  // cycle type fill
    dl::append(rdram, 0xFCFFFFFF, 0xFFFE793C);
    kalvo::write_u32(rdram, combine_mode_cache, 0xFFFFFFFF);
    call(rdram, ctx, static_0_0020BC94, {k_render_fill});

    uint32_t r = read_u8(rdram, view + cv::fog_colour) & 0xF8;
    uint32_t g = read_u8(rdram, view + cv::fog_colour + 1) & 0xF8;
    uint32_t b = read_u8(rdram, view + cv::fog_colour + 2) & 0xF8;
    dl::append(rdram, 0xD9FFFFFF, 0x00010000);  // G_FOG on

    // The fog runs from n per mille of the depth range to its far end. A start of
    // 1000 would divide by 0 (a trap on the console): it divides by 1 instead.
    int32_t n = read_s16(rdram, view + cv::fog_start + 2);
    int32_t span = 1000 - n;
    if (span == 0) span = 1;
    int32_t multiplier = 128000 / span;
    int32_t offset = ((500 - n) * 256) / span;
    dl::append(rdram, 0xDB080000, (U32(multiplier) << 16) | (U32(offset) & 0xFFFF));
    dl::append(rdram, 0xF8000000, (r << 24) | (g << 16) | (b << 8) | 0xFF);

    uint32_t frame_record = read_u32(rdram, current_frame_record);
    dl::append(rdram, 0xFF100000 | ((read_u32(rdram, screen_width) - 1) & 0xFFF),
               read_u32(rdram, frame_record + frame_record_field::colour_buffer));
    uint32_t c = (r << 8) | (g << 3) | (b >> 2);
    dl::append(rdram, 0xF7000000, (c << 16) | c | 0x00010001);
    dl::append(rdram, 0xF6000000 | ((U32(rect[2]) & 0x3FF) << 14) | ((U32(rect[3]) & 0x3FF) << 2),
               ((U32(rect[0]) & 0x3FF) << 14) | ((U32(rect[1]) & 0x3FF) << 2));
}

bool in_sequence_window(uint8_t* rdram, kalvo_context* ctx) {
    return camera::call_v0(rdram, ctx, levelflow_in_window, {}) == 1;
}

}  // namespace

// cam_emit_view 0x0025C52C  a0=camera_view
void cam_emit_view(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t view = U32(ctx->r4);
    uint32_t sp = kalvo::open_frame(ctx, k_emit_frame);
    uint32_t parity = read_u32(rdram, dl_parity);
    bool is_default = view == camera_manager + cm::default_view;

    dl::append(rdram, 0xE7000000, 0);
    dl::append(rdram, 0xDE000000, 0x800B1000);
    dl::append(rdram, 0xD9FFFFFF, 0x00800000);
    dl::append(rdram, 0xDE000000, 0x800B1030);

    float width = read_f32(rdram, view + cv::width), height = read_f32(rdram, view + cv::height);
    float x = read_f32(rdram, view + cv::x), y = read_f32(rdram, view + cv::y);
    int32_t max_x = kalvo::read_s32(rdram, screen_width) - 1, max_y = kalvo::read_s32(rdram, screen_height) - 1;
    int32_t rect[4] = {screen_coordinate(x), screen_coordinate(y), screen_coordinate(x + width),
                       screen_coordinate(y + height)};
    if (rect[0] < 0) rect[0] = 0;
    if (rect[1] < 0) rect[1] = 0;
    if (rect[2] > max_x) rect[2] = max_x;
    if (rect[3] > max_y) rect[3] = max_y;

    // The viewport keeps the unclamped rectangle: the microcode clips to it.
    float half = read_f32(rdram, k_viewport_half), quarter = read_f32(rdram, k_quarter_pixels);
    int16_t scale_x = static_cast<int16_t>(TRUNC_W_S(2.0f * width));
    int16_t scale_y = static_cast<int16_t>(TRUNC_W_S(2.0f * height));
    uint32_t viewport = view + cv::viewports + cv::viewport_size * parity;
    write_u16(rdram, viewport + 0, static_cast<uint16_t>(scale_x));
    write_u16(rdram, viewport + 2, static_cast<uint16_t>(scale_y));
    write_u16(rdram, viewport + 8, static_cast<uint16_t>(TRUNC_W_S((x + half * CVT_S_W(scale_x)) * quarter)));
    write_u16(rdram, viewport + 10, static_cast<uint16_t>(TRUNC_W_S((y + half * CVT_S_W(scale_y)) * quarter)));
    dl::append(rdram, 0xDC080008, viewport);

    auto q = [quarter](int32_t v) { return U32(TRUNC_W_S(CVT_S_W(v) * quarter)) & 0xFFF; };
    dl::append(rdram, 0xED000000 | (q(rect[0]) << 12) | q(rect[1]), (q(rect[2]) << 12) | q(rect[3]));
    call(rdram, ctx, tex_invalidate_cache, {});

    if (!is_default && read_u8(rdram, view + cv::enabled) != 0) {
        emit_background(rdram, ctx, view, rect);
        if (read_f32(rdram, view + cv::sky_weight) != 0.0f) emit_sky_projection(rdram, ctx, view, sp, parity);
    }

    uint32_t look_at = view + cv::look_at + 32 * parity;
    dl::append(rdram, 0xDA380007, view + cv::projection + 64 * parity);
    dl::append(rdram, 0xDB0E0000, read_u16(rdram, view + cv::perspective_norm));
    dl::append(rdram, 0xDC08000A, look_at);
    dl::append(rdram, 0xDC08030A, look_at + 16);
    dl::append(rdram, 0xE7000000, 0);
    dl::append(rdram, 0xE3000A01, 0x00100000);  // cycle type two-cycle
    dl::append(rdram, 0xE3001801, read_u32(rdram, mem_expansion_flag) != 0 ? 0x40 : 0);  // RGB dither
    dl::append(rdram, 0xE3001A01, 0x10);                                                 // alpha dither

    if (!is_default) call(rdram, ctx, light_emit_view, {view});
    dl::append(rdram, 0xE7000000, 0);
    kalvo::close_frame(ctx, k_emit_frame);
}

// scene_draw_view 0x0025CCF8  a0=camera_view a1=world record
void scene_draw_view(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t view = U32(ctx->r4), world = U32(ctx->r5);
    uint32_t mode = read_u32(rdram, current_game_mode);

    call(rdram, ctx, world_draw_level, {world, view});
    if (!in_sequence_window(rdram, ctx)) call(rdram, ctx, char_pool_draw_views, {char_pool, view});
    if (mode == k_mode_single_player) call(rdram, ctx, char_pool_draw_bodies, {char_pool, view});
    call(rdram, ctx, world_draw_actors, {world, view});
    call(rdram, ctx, world_draw_actor_layers, {world, view});
    call(rdram, ctx, fx_draw_records, {world + k_world_effect_pool, view});
    if (read_u8(rdram, multiplayer_flag) == 0) call(rdram, ctx, layer_draw_all, {view + cv::layer_pool, view});
    call(rdram, ctx, world_draw_scene, {world, view});
    call(rdram, ctx, fx_draw_all, {k_fx_system, view});
    if (!in_sequence_window(rdram, ctx) && mode == k_mode_single_player)
        call(rdram, ctx, char_pool_draw_weapons, {char_pool, view});

    if ((read_u32(rdram, game_options) & k_option_far_depth_rect) == 0) return;
    dl::append(rdram, 0xE7000000, 0);
    dl::append(rdram, 0xE3000A01, 0);  // cycle type one-cycle
    dl::append(rdram, 0xF9000000, 0xFFFFFFFF);
    dl::append(rdram, 0xEE000000, 0xFFFFFFFF);
    dl::append(rdram, 0xE2001D00, 4);  // depth from the primitive depth
    call(rdram, ctx, static_0_0020BC94, {k_render_far_depth});
    float x = read_f32(rdram, view + cv::x), y = read_f32(rdram, view + cv::y);
    float w = read_f32(rdram, view + cv::width), h = read_f32(rdram, view + cv::height);
    using camera::to_unsigned;
    dl::append(rdram, 0xF6000000 | ((to_unsigned(x + w) & 0x3FF) << 14) | ((to_unsigned(y + h) & 0x3FF) << 2),
               ((to_unsigned(x) & 0x3FF) << 14) | ((to_unsigned(y) & 0x3FF) << 2));
}

}  // namespace game
