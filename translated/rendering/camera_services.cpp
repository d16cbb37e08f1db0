// Small operations the rest of the game performs on a camera view: setting its
// target, fades and colour flashes, projecting a world point to the screen,
// emitting the fixed projections, point-in-view tests and the listener queries of
// the sound code.
#include "kernel/kernel.h"
#include "math/data.h"
#include "math/math.h"
#include "rendering/camera.h"
#include "rendering/data.h"
#include "rendering/display_list.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"
#include "level_flow/level_flow.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using namespace rendering_data;
using camera::call;
using camera::call_f12;
namespace cm = camera_manager_field;
namespace cv = camera_view_field;

constexpr uint32_t k_zone_scale = 0x800A9694;
constexpr uint32_t k_zone_limit = 0x800A9698;
constexpr uint32_t k_screen_half = 0x800A96AC;

// G_MTX: load the projection, no push; G_MOVEWORD of the perspective normaliser.
constexpr uint32_t k_load_projection = 0xDA380007;
constexpr uint32_t k_perspective_norm = 0xDB0E0000;

// Flash fields after the peak alpha byte.
constexpr uint32_t k_flash_up = cv::flash_peak + 1;
constexpr uint32_t k_flash_hold = cv::flash_peak + 2;
constexpr uint32_t k_flash_down = cv::flash_peak + 3;
constexpr uint32_t k_flash_alpha = cv::flash_colour + 3;

float distance_sq(uint8_t* rdram, uint32_t a, uint32_t b) {
    float sum = 0.0f;
    for (uint32_t i = 0; i < 3; ++i) {
        float d = read_f32(rdram, a + 4 * i) - read_f32(rdram, b + 4 * i);
        sum = sum + d * d;
    }
    return sum;
}

void set_fade(uint8_t* rdram, kalvo_context* ctx, uint8_t state) {
    uint32_t view = U32(ctx->r4);
    write_u8(rdram, view + cv::fade_state, state);
    write_u32(rdram, view + cv::fade_speed, U32(ctx->r5));
}
}  // namespace

// cam_flash_step 0x0025ACB8  a0=camera_view
// Ramp up, hold and ramp down of the flash's alpha, each over its duration in
// frame-time units; a duration that has run out passes on within the same step.
void cam_flash_step(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t view = U32(ctx->r4);
    float t = read_f32(rdram, view + cv::flash_timer);
    uint32_t state = read_u32(rdram, view + cv::flash_state);
    float peak = static_cast<float>(read_u8(rdram, view + cv::flash_peak));
    float up = static_cast<float>(read_u8(rdram, view + k_flash_up));
    float hold = static_cast<float>(read_u8(rdram, view + k_flash_hold));
    float down = static_cast<float>(read_u8(rdram, view + k_flash_down));
    if (state == 1) {
        if (up <= t) {
            state = 2;
            t = 0.0f;
        } else {
            write_u8(rdram, view + k_flash_alpha, static_cast<uint8_t>(TRUNC_W_S(t / (up + 1.0f) * peak)));
        }
    }
    if (state == 2) {
        if (t < hold) {
            write_u8(rdram, view + k_flash_alpha, static_cast<uint8_t>(TRUNC_W_S(peak)));
        } else {
            state = 3;
            t = 0.0f;
        }
    }
    if (state == 3) {
        if (down <= t) {
            state = 0;
            t = 0.0f;
        } else {
            write_u8(rdram, view + k_flash_alpha, static_cast<uint8_t>(TRUNC_W_S(peak - t / (down + 1.0f) * peak)));
        }
    }
    write_u32(rdram, view + cv::flash_state, state);
    write_f32(rdram, view + cv::flash_timer, t + read_f32(rdram, math_data::frame_time_factor));
}

// cam_noop 0x0025F02C  (no arguments)
void cam_noop(uint8_t*, kalvo_context*) {}

// cam_set_target 0x0025F034  a0=camera_view a1=word +0x10 a2=yaw a3=pitch, sp+0x10..0x40=yaw
// offset, roll, x, y, z, eye height, quaternion x, y, z, w, floor triangle, field-of-view
// weight, field of view (the camera_target in field order)
void cam_set_target(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t view = U32(ctx->r4);
    for (uint32_t i = 0; i < 16; ++i) write_u32(rdram, view + cv::target + 4 * i, kalvo::arg_u32(rdram, ctx, 1 + i));
    bool in_window = camera::call_v0(rdram, ctx, levelflow_in_window, {}) == 1;
    camera::track_zone(rdram, ctx, view, in_window, k_zone_scale, k_zone_limit);
}

// cam_get_position 0x0025F1C4  a0=output vector a1=camera_view -> v0=the output
void cam_get_position(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), view = U32(ctx->r5);
    for (uint32_t i = 0; i < 3; ++i) write_u32(rdram, out + 4 * i, read_u32(rdram, view + cv::eye + 4 * i));
    kalvo::set_result_u32(ctx, out);
}

// cam_draw_flash 0x0025F264  a0=camera_view
void cam_draw_flash(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t view = U32(ctx->r4);
    cam_flash_step(rdram, ctx);
    if (read_u32(rdram, view + cv::flash_state) == 0) return;
    // Outgoing x1, y1 at sp + 0x10, 0x14.
    kalvo::open_frame(ctx, 0x18);
    camera::fill_view_rect(rdram, ctx, view, view + cv::flash_colour);
    kalvo::close_frame(ctx, 0x18);
}

// cam_screen_flash 0x0025F2E0  a0=camera_view a1=peak alpha a2=R a3=G sp+0x10=B sp+0x14=ramp-up
// sp+0x18=hold sp+0x1C=ramp-down (bytes)
void cam_screen_flash(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t view = U32(ctx->r4);
    write_u8(rdram, view + cv::flash_peak, static_cast<uint8_t>(ctx->r5));
    for (uint32_t i = 0; i < 3; ++i)
        write_u8(rdram, view + cv::flash_colour + i, static_cast<uint8_t>(kalvo::arg_u32(rdram, ctx, 2 + i)));
    write_u8(rdram, view + k_flash_alpha, 0);
    for (uint32_t i = 0; i < 3; ++i)
        write_u8(rdram, view + k_flash_up + i, static_cast<uint8_t>(kalvo::arg_u32(rdram, ctx, 5 + i)));
    write_f32(rdram, view + cv::flash_timer, 0.0f);
    write_u32(rdram, view + cv::flash_state, 1);
}

// cam_get_fog_colour 0x0025F320  a0=camera_view a1-a3=addresses of the R, G, B bytes
void cam_get_fog_colour(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t view = U32(ctx->r4);
    for (uint32_t i = 0; i < 3; ++i)
        write_u8(rdram, U32(ctx->r[5 + i]), read_u8(rdram, view + cv::fog_colour + i) & 0xF8);
}

// cam_world_to_screen 0x0025F348  a0=camera_view a1=world point a2=float x out a3=float y out
// Screen position of the point's projection (depth ignored; points behind the
// camera are not rejected).
void cam_world_to_screen(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t view = U32(ctx->r4), p = U32(ctx->r5), out_x = U32(ctx->r6), out_y = U32(ctx->r7);
    uint32_t projected = kalvo::open_frame(ctx, 0x20) + 0x10;
    call(rdram, ctx, mtx_project_point, {view + cv::view_projection, p, projected});
    float px = read_f32(rdram, projected), py = read_f32(rdram, projected + 4);
    float c = read_f32(rdram, k_screen_half);
    float w = read_f32(rdram, view + cv::width), h = read_f32(rdram, view + cv::height);
    write_f32(rdram, out_x, read_f32(rdram, view + cv::x) + c * w + c * w * px);
    write_f32(rdram, out_y, read_f32(rdram, view + cv::y) + c * h - c * h * py);
    kalvo::close_frame(ctx, 0x20);
}

// char_find_by_camera 0x0025F3E8  a0=camera_view -> v0=its character, or 0
void char_find_by_camera(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_u32(ctx, camera::owner_character(rdram, U32(ctx->r4)));
}

// cam_point_in_view 0x0025F4A0  a0=camera_view a1-a3=x, y, z (float bits) -> v0=1 inside the frustum
void cam_point_in_view(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t view = U32(ctx->r4);
    uint32_t point = kalvo::open_frame(ctx, 0x20) + 0x10;
    for (uint32_t i = 0; i < 3; ++i) write_u32(rdram, point + 4 * i, U32(ctx->r[5 + i]));
    uint32_t inside = camera::call_v0(rdram, ctx, cam_point_in_frustum, {view + cv::planes, point});
    kalvo::set_result_u32(ctx, inside != 0 ? 1 : 0);
    kalvo::close_frame(ctx, 0x20);
}

// cam_emit_projection 0x0025F4CC  a0=camera_view
// The first-person projection; the update writes it by dl_parity, but the list
// always loads the first copy.
void cam_emit_projection(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t view = U32(ctx->r4);
    dl::append(rdram, k_load_projection, view + cv::first_person);
    dl::append(rdram, k_perspective_norm, read_u16(rdram, view + cv::first_person_norm));
}

// cam_emit_ortho 0x0025F514  a0=camera_view
void cam_emit_ortho(uint8_t* rdram, kalvo_context* ctx) {
    dl::append(rdram, k_load_projection, U32(ctx->r4) + cv::ortho);
}

// cam_listener_distance 0x0025F544  a0=camera_view a1=point -> f0=distance to the listener
void cam_listener_distance(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t view = U32(ctx->r4), p = U32(ctx->r5);
    call_f12(rdram, ctx, sqrtf, distance_sq(rdram, view + cv::listener, p));
}

// cam_fade_from_black 0x0025F58C  a0=camera_view a1=speed (float bits)
// The level is left where it is: a fade carries on from the current level.
void cam_fade_from_black(uint8_t* rdram, kalvo_context* ctx) { set_fade(rdram, ctx, 2); }

// cam_fade_to_black 0x0025F59C  a0=camera_view a1=speed (float bits)
void cam_fade_to_black(uint8_t* rdram, kalvo_context* ctx) { set_fade(rdram, ctx, 1); }

// cam_nearest_listener 0x0025F838  a0=camera_manager a1=point -> v0=the nearest listed view
// (the first of equals), or the default view when none is listed
void cam_nearest_listener(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t manager = U32(ctx->r4), p = U32(ctx->r5);
    uint32_t best = 0, best_distance = 0;
    for (uint32_t view = read_u32(rdram, manager + cm::views); view != 0; view = read_u32(rdram, view + cv::next)) {
        uint32_t d = camera::to_unsigned(distance_sq(rdram, view + cv::listener, p));
        if (best == 0 || d < best_distance) {
            best = view;
            best_distance = d;
        }
    }
    kalvo::set_result_u32(ctx, best != 0 ? best : manager + cm::default_view);
}

// cam_mean_listener_distance 0x0025F938  a0=camera_manager a1=point -> f0=mean distance to the
// listed views' listeners (0 with none listed)
void cam_mean_listener_distance(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t manager = U32(ctx->r4), p = U32(ctx->r5);
    int32_t count = kalvo::read_s32(rdram, manager + cm::view_count);
    if (count == 0) {
        kalvo::set_result_f32(ctx, 0.0f);
        return;
    }
    float sum = 0.0f;
    for (uint32_t view = read_u32(rdram, manager + cm::views); view != 0; view = read_u32(rdram, view + cv::next))
        sum = sum + call_f12(rdram, ctx, sqrtf, distance_sq(rdram, view + cv::listener, p));
    kalvo::set_result_f32(ctx, sum / CVT_S_W(count));
}

}  // namespace game
