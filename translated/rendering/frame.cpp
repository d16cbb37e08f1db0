// The frame's display list between the kernel's opening and closing commands:
// depth clear (and colour clear when needed), then every listed camera view with
// its scene, overlays, fade, menu pages and screen fills, and last the default
// view's 2D passes and the captions.
#include "characters/characters.h"
#include "front_end/front_end.h"
#include "kernel/kernel.h"
#include "math/data.h"
#include "rendering/camera.h"
#include "rendering/data.h"
#include "rendering/display_list.h"
#include "rendering/rendering.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::set_arg_u32;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using namespace rendering_data;
namespace cm = camera_manager_field;
namespace cv = camera_view_field;

// Static display lists of the game's data, called at the start of the 3D part.
constexpr uint32_t k_setup_list_a = 0x800B1000;
constexpr uint32_t k_setup_list_b = 0x800B1030;
// Game-data floats.
constexpr uint32_t k_clear_timer_restart = 0x800A958C;
constexpr uint32_t k_scissor_scale = 0x800A9590;
constexpr uint32_t k_view_fade_threshold = 0x800A9594;
constexpr uint32_t k_view_fade_scale = 0x800A9598;
constexpr uint32_t k_screen_fade_threshold = 0x800A959C;
constexpr uint32_t k_screen_fade_scale = 0x800A95A0;

constexpr uint32_t k_podium_mode = 17;
constexpr uint32_t k_depth_clear_value = 0xFFFCFFFC;
constexpr uint32_t k_black_fill = 0x00010001;

// Outgoing arguments of the fade rectangle (x1, y1 at sp + 0x10, sp + 0x14) and
// its four colour bytes.
constexpr uint32_t k_frame_size = 0x20;
constexpr uint32_t k_fade_colour = 0x18;

}  // namespace

// gfx_draw_frame 0x0025DB7C  a0=camera_manager a1=world record
void gfx_draw_frame(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t manager = U32(ctx->r4), world = U32(ctx->r5);
    uint32_t screen = manager + cm::default_view;
    uint32_t sp = kalvo::open_frame(ctx, k_frame_size);

    for (uint32_t i = 0; i < 3; ++i) write_u8(rdram, screen + cv::fog_colour + i, 0);

    uint32_t resource = read_u32(rdram, manager + cm::frame_resource);
    if (resource != 0) {
        set_arg_u32(rdram, ctx, 0, 0);
        set_arg_u32(rdram, ctx, 1, resource);
        res_mark_frame_use(rdram, ctx);
    }

    // A missing or disabled view leaves part of the screen undrawn: clear it.
    uint32_t first_view = read_u32(rdram, manager + cm::views);
    bool any_view_off = first_view == 0 || read_u8(rdram, screen + cv::enabled) == 0;
    for (uint32_t view = first_view; view != 0; view = read_u32(rdram, view + cv::next))
        if (read_u8(rdram, view + cv::enabled) == 0) any_view_off = true;

    light_frame_begin(rdram, ctx);

    // Three views leave a quarter of the screen uncovered, and a frozen world may
    // have changed the layout: keep clearing until the timer runs out.
    if (read_u32(rdram, world_freeze) != 0 || read_u32(rdram, manager + cm::view_count) == 3)
        write_f32(rdram, screen_clear_timer, read_f32(rdram, k_clear_timer_restart));
    float clear_time = read_f32(rdram, screen_clear_timer);
    if (clear_time != 0.0f) {
        clear_time = clear_time - read_f32(rdram, math_data::frame_time_factor);
        if (clear_time < 0.0f) clear_time = 0.0f;
        write_f32(rdram, screen_clear_timer, clear_time);
    }

    uint32_t width = read_u32(rdram, screen_width), height = read_u32(rdram, screen_height);
    uint32_t viewport = screen + cv::viewports + cv::viewport_size * read_u32(rdram, dl_parity);
    write_u16(rdram, viewport + 0, static_cast<uint16_t>(width * 2));
    write_u16(rdram, viewport + 2, static_cast<uint16_t>(height * 2));
    write_u16(rdram, viewport + 8, static_cast<uint16_t>(width * 2));
    write_u16(rdram, viewport + 10, static_cast<uint16_t>(height * 2));

    float scissor_scale = read_f32(rdram, k_scissor_scale);
    uint32_t scissor_x = U32(TRUNC_W_S(CVT_S_W(width - 1) * scissor_scale)) & 0xFFF;
    uint32_t scissor_y = U32(TRUNC_W_S(CVT_S_W(height - 1) * scissor_scale)) & 0xFFF;
    uint32_t colour_image = 0xFF100000 | ((width - 1) & 0xFFF);
    // The fill's lower right corner is (W, H); the scissor bounds it.
    uint32_t fill_rect = 0xF6000000 | ((width & 0x3FF) << 14) | ((height & 0x3FF) << 2);
    uint32_t slot = read_u32(rdram, gfx_dl_ptr);
    dl::put(rdram, slot + 0x00, 0xDE000000, k_setup_list_a);
    dl::put(rdram, slot + 0x08, 0xDE000000, k_setup_list_b);
    dl::put(rdram, slot + 0x10, 0xE7000000, 0);           // pipe sync
    dl::put(rdram, slot + 0x18, 0xE3000A01, 0x00300000);  // cycle type fill
    dl::put(rdram, slot + 0x20, 0xDC080008, viewport);
    dl::put(rdram, slot + 0x28, 0xED000000, (scissor_x << 12) | scissor_y);
    dl::put(rdram, slot + 0x30, 0xFCFFFFFF, 0xFFFE793C);  // shade colour in both cycles
    dl::put(rdram, slot + 0x38, 0xE200001C, 0);           // render mode bits all clear
    dl::put(rdram, slot + 0x40, colour_image, read_u32(rdram, depth_buffer_address));
    dl::put(rdram, slot + 0x48, 0xF7000000, k_depth_clear_value);
    dl::put(rdram, slot + 0x50, fill_rect, 0);
    slot += 0x58;
    // Without the colour clear the colour image stays on the depth buffer until
    // the first view's set-up points it at the frame's colour buffer.
    if (read_f32(rdram, screen_clear_timer) != 0.0f || any_view_off) {
        uint32_t frame_record = read_u32(rdram, current_frame_record);
        dl::put(rdram, slot + 0x00, colour_image, read_u32(rdram, frame_record + frame_record_field::colour_buffer));
        dl::put(rdram, slot + 0x08, 0xF7000000, k_black_fill);
        dl::put(rdram, slot + 0x10, fill_rect, 0);
        slot += 0x18;
    }
    write_u32(rdram, gfx_dl_ptr, slot);

    gfx_invalidate_mode_cache(rdram, ctx);

    // The default view's enabled byte gates every listed view.
    if (read_u8(rdram, screen + cv::enabled) != 0) {
        for (uint32_t view = first_view; view != 0; view = read_u32(rdram, view + cv::next)) {
            set_arg_u32(rdram, ctx, 0, view);
            cam_emit_view(rdram, ctx);
            if (read_u8(rdram, view + cv::enabled) != 0) {
                set_arg_u32(rdram, ctx, 0, view);
                set_arg_u32(rdram, ctx, 1, world);
                scene_draw_view(rdram, ctx);
                if (read_u32(rdram, current_game_mode) == k_podium_mode) podium_draw_stands(rdram, ctx);
                set_arg_u32(rdram, ctx, 0, view);
                cam_draw_view_overlays(rdram, ctx);
                set_arg_u32(rdram, ctx, 0, manager);
                set_arg_u32(rdram, ctx, 1, view);
                hud_draw_2d_overlay(rdram, ctx);
            }
            if (read_u8(rdram, view + cv::fade_state) != 0)
                camera::draw_view_fade(rdram, ctx, sp + k_fade_colour, view, k_view_fade_threshold, k_view_fade_scale);
            set_arg_u32(rdram, ctx, 0, view + cv::menu_pages);
            menu_list_draw(rdram, ctx);
            set_arg_u32(rdram, ctx, 0, view);
            gfx_draw_screen_fills(rdram, ctx);
        }
    }

    set_arg_u32(rdram, ctx, 0, screen);
    cam_emit_view(rdram, ctx);
    set_arg_u32(rdram, ctx, 0, manager);
    set_arg_u32(rdram, ctx, 1, screen);
    hud_draw_2d_overlay(rdram, ctx);
    set_arg_u32(rdram, ctx, 0, caption_record);
    caption_draw_all(rdram, ctx);
    if (read_u8(rdram, multiplayer_flag) != 0) {
        set_arg_u32(rdram, ctx, 0, char_pool);
        set_arg_u32(rdram, ctx, 1, screen);
        hud_draw_round_timer(rdram, ctx);
    }
    if (read_u8(rdram, screen + cv::fade_state) != 0)
        camera::draw_view_fade(rdram, ctx, sp + k_fade_colour, screen, k_screen_fade_threshold, k_screen_fade_scale);
    set_arg_u32(rdram, ctx, 0, screen + cv::menu_pages);
    menu_list_draw(rdram, ctx);

    kalvo::close_frame(ctx, k_frame_size);
}

}  // namespace game
