// The per-frame camera update: the animated split-screen layout, each view's
// fade, mode handler and environment, its orientation and position with shakes
// and surface jitter, and everything the frame draw reads from the view (camera
// matrices, projections, the look-at record, frustum, bounds, zone word, sky).
#include <cstring>
#include <numbers>

#include "fh_os/fh_os.h"
#include "front_end/front_end.h"
#include "kernel/kernel.h"
#include "level_flow/level_flow.h"
#include "math/data.h"
#include "math/math.h"
#include "rendering/camera.h"
#include "rendering/data.h"
#include "rendering/rendering.h"
#include "sdk/sdk.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using namespace rendering_data;
using camera::bits;
using camera::call;
using camera::call_f0;
using camera::call_f12;
using camera::call_v0;
namespace cm = camera_manager_field;
namespace cv = camera_view_field;
namespace cs = camera_shake_field;
namespace lf = list_field;

// Game-data floats of the update.
constexpr uint32_t k_sequence_end_level = 0x800A94A4;
constexpr uint32_t k_sequence_end_speed = 0x800A94A8;
constexpr uint32_t k_fade_max = 0x800A94AC;
constexpr uint32_t k_look_at_distance = 0x800A94B0;
constexpr uint32_t k_half_angle_play = 0x800A94B4;
constexpr uint32_t k_half_angle_window = 0x800A94B8;
constexpr uint32_t k_fov_half_angle = 0x800A94E8;
constexpr uint32_t k_tangent_factor = 0x800A94EC;
constexpr uint32_t k_unit = 0x800A94F0;  // K1
constexpr uint32_t k_fovy_factor = 0x800A94F4;
constexpr uint32_t k_near = 0x800A94F8;
constexpr uint32_t k_scale_entry = 0x800A94FC;
constexpr uint32_t k_weight_scale_drop = 0x800A9500;
constexpr uint32_t k_look_at_scale = 0x800A9504;
constexpr uint32_t k_look_at_limit = 0x800A9508;
constexpr uint32_t k_angle_unit = 0x800A950C;
constexpr uint32_t k_scaled_width = 0x800A9510;
constexpr uint32_t k_scaled_height = 0x800A9514;
constexpr uint32_t k_first_person_far = 0x800A9518;
constexpr uint32_t k_ortho_far = 0x800A951C;
constexpr uint32_t k_ortho_scale = 0x800A9520;
constexpr uint32_t k_zone_scale = 0x800A9524;
constexpr uint32_t k_zone_limit = 0x800A9528;
constexpr float k_first_person_fovy = 47.5f;
// The eye space of the projection looks the other way along z from the camera.
constexpr float k_half_turn = std::numbers::pi_v<float>;

// What ends a level sequence's fade-in: a requested level transition or the
// game's own fade.
constexpr uint32_t k_transition_request = world_record + 0x185C;
constexpr uint32_t k_game_fade = game_state + 0xABE8;  // u16

// The sky: shown while the word is not 0; scale, height terms and the tile columns.
constexpr uint32_t k_sky_word = 0x800EA8A4;
constexpr uint32_t k_sky_columns = 0x800EA89C;
constexpr uint32_t k_sky_height_word = 0x800EA8B0;
constexpr uint32_t k_sky_scale = 0x800AA058;
constexpr uint32_t k_sky_height[3] = {0x800AA05C, 0x800AA060, 0x800AA064};
constexpr int32_t k_sky_span = 1400;

constexpr uint32_t k_countdown_restart = 127;

// The update's frame: outgoing arguments, quaternions, vectors, matrices.
constexpr uint32_t k_frame = 0x420;
constexpr uint32_t q_pitch = 0x40, q_yaw = 0x50, q_roll = 0x60, q_pitch_yaw = 0x70, q_all = 0x80;
constexpr uint32_t v_jitter = 0x90, v_offset = 0xA0, v_rotated = 0xB0;
constexpr uint32_t v_points = 0xD0;  // five 12-byte eye-space points
constexpr uint32_t m_look = 0x110, m_turn = 0x150, m_eye = 0x190, m_body = 0x1D0, m_tmp = 0x210;
constexpr uint32_t m_orient = 0x250, m_move = 0x290, m_tmp2 = 0x2D0, m_persp = 0x310, m_scale = 0x350;
constexpr uint32_t m_clamped = 0x390;
constexpr uint32_t k_all_frame = 0x20;
constexpr uint32_t k_sky_frame = 0x60;  // the matrix at sp + 0x20

// A rotation by `angle` (half-angle, game units times k) about one axis.
void axis_quat(uint8_t* rdram, kalvo_context* ctx, uint32_t q, uint32_t axis, float angle) {
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, q + 4 * i, 0.0f);
    write_f32(rdram, q + 4 * axis, call_f12(rdram, ctx, sinf, angle));
    write_f32(rdram, q + 12, call_f12(rdram, ctx, cosf, angle));
}

// The first update after a level sequence fades the default view in from black,
// unless a level transition is requested or the game's own fade runs.
void sequence_end(uint8_t* rdram, kalvo_context* ctx) {
    if (call_v0(rdram, ctx, levelflow_is_active, {}) != 0) {
        write_u32(rdram, cam_sequence_flag, 1);
        return;
    }
    if (read_u32(rdram, cam_sequence_flag) == 0) return;
    write_u32(rdram, cam_sequence_flag, 0);
    if (read_u32(rdram, k_transition_request) != 0 || read_u16(rdram, k_game_fade) != 0) return;
    uint32_t screen = call_v0(rdram, ctx, game_screen_record, {game_state});
    write_u8(rdram, screen + cv::enabled, 0);
    write_f32(rdram, screen + cv::fade_level, read_f32(rdram, k_sequence_end_level));
    kalvo::write_u8(rdram, screen + cv::fade_state, 2);
    write_f32(rdram, screen + cv::fade_speed, read_f32(rdram, k_sequence_end_speed));
}

// A fade to black ends with the view switched off at exactly the maximum level; a
// fade from black switches the view on at once and ends at level 0.
void fade_step(uint8_t* rdram, uint32_t view) {
    float ft = read_f32(rdram, math_data::frame_time_factor);
    float level = read_f32(rdram, view + cv::fade_level), speed = read_f32(rdram, view + cv::fade_speed);
    switch (read_u8(rdram, view + cv::fade_state)) {
    case 1:
        level = level + speed * ft;
        if (level >= read_f32(rdram, k_fade_max)) {
            write_u8(rdram, view + cv::enabled, 0);
            level = read_f32(rdram, k_fade_max);
            write_u8(rdram, view + cv::fade_state, 0);
        }
        write_f32(rdram, view + cv::fade_level, level);
        break;
    case 2:
        level = level - ft * speed;
        write_u8(rdram, view + cv::enabled, 1);
        if (level <= 0.0f) {
            level = 0.0f;
            write_u8(rdram, view + cv::fade_state, 0);
        }
        write_f32(rdram, view + cv::fade_level, level);
        break;
    default: break;
    }
}

// A look-at direction component as a signed byte.
uint8_t look_at_byte(uint8_t* rdram, float m) {
    float v = read_f32(rdram, k_look_at_scale) * m;
    float limit = read_f32(rdram, k_look_at_limit);
    return static_cast<uint8_t>(U32(TRUNC_W_S(v < limit ? v : limit)));
}

// The reflection-mapping look-at record: two directional lights, the camera's x
// and y axes in world space.
void write_look_at(uint8_t* rdram, kalvo_context* ctx, uint32_t sp, uint32_t view, uint32_t parity) {
    uint32_t c = sp + m_clamped;
    call(rdram, ctx, mtx_copy, {c, view + cv::view_matrix});
    call(rdram, ctx, mtx_clamp, {c});
    uint32_t rec = view + cv::look_at + 32 * parity;
    for (uint32_t i = 0; i < 8; ++i) write_u8(rdram, rec + i, 0);
    const uint8_t second[8] = {0, 0x80, 0, 0, 0, 0x80, 0, 0};
    for (uint32_t i = 0; i < 8; ++i) write_u8(rdram, rec + 16 + i, second[i]);
    for (uint32_t r = 0; r < 3; ++r) {
        write_u8(rdram, rec + 8 + r, look_at_byte(rdram, read_f32(rdram, c + 16 * r)));
        write_u8(rdram, rec + 24 + r, look_at_byte(rdram, read_f32(rdram, c + 16 * r + 4)));
    }
}

// The host may widen the horizontal angle for windows wider than the console's
// 4:3; it reads and rewrites the value in f21 with its unit in f22.
float widened_angle(kalvo_context* ctx, uint8_t* rdram, float value, float unit) {
    std::memcpy(&ctx->f_odd[(21 - 1) * 2], &value, sizeof value);
    ctx->f22.fl = unit;
    fh::widen_fov(rdram, ctx);
    std::memcpy(&value, &ctx->f_odd[(21 - 1) * 2], sizeof value);
    return value * unit;
}

// The view volume from the eye to the far plane: its corners in the world, the
// six planes, the ground rectangle and the far-range square around the eye.
void build_frustum(uint8_t* rdram, kalvo_context* ctx, uint32_t sp, uint32_t view, float fovy, float aspect) {
    float unit = read_f32(rdram, k_angle_unit);
    float hv = fovy * unit;
    float hh = widened_angle(ctx, rdram, fovy * aspect, unit);
    float f = read_f32(rdram, view + cv::far_distance);
    float sin_h = call_f12(rdram, ctx, sinf, hh), cos_h = call_f12(rdram, ctx, cosf, hh);
    float sin_v = call_f12(rdram, ctx, sinf, hv), cos_v = call_f12(rdram, ctx, cosf, hv);
    float x = f / cos_h * sin_h;
    float y = f * sin_v / (cos_h * cos_v);
    const float points[5][3] = {{0.0f, 0.0f, 0.0f}, {x, y, -f}, {-x, y, -f}, {x, -y, -f}, {-x, -y, -f}};
    for (uint32_t p = 0; p < 5; ++p)
        for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, sp + v_points + 12 * p + 4 * i, points[p][i]);
    uint32_t eye = view + cv::eye;
    call(rdram, ctx, mtx_mul_points, {view + cv::camera_to_world, sp + v_points, eye, 5});
    call(rdram, ctx, cam_build_frustum_planes, {view + cv::planes, eye, eye + 12, eye + 24, eye + 36, eye + 48});
    call(rdram, ctx, rect_from_points_xz, {view + cv::frustum_rect, 5, eye});
    float r = f / cos_h;
    float ex = read_f32(rdram, eye), ez = read_f32(rdram, eye + 8);
    write_f32(rdram, view + cv::range_square, ex - r);
    write_f32(rdram, view + cv::range_square + 4, ez - r);
    write_f32(rdram, view + cv::range_square + 8, ex + r);
    write_f32(rdram, view + cv::range_square + 12, ez + r);
}

// The fixed first-person projection (the integer screen ratio as its aspect) and
// the orthographic one in screen pixels.
void build_fixed_projections(uint8_t* rdram, kalvo_context* ctx, uint32_t sp, uint32_t view, uint32_t parity) {
    float k1 = read_f32(rdram, k_unit);
    uint32_t sw = read_u32(rdram, screen_width), sh = read_u32(rdram, screen_height);
    // A screen height of 0 gives a ratio of 0 rather than the console's undefined quotient.
    float ratio = static_cast<float>(sh == 0 ? 0 : sw / sh);
    call(rdram, ctx, guPerspectiveF,
         {sp + m_persp, view + cv::first_person_norm, bits(k_first_person_fovy), bits(ratio),
          bits(read_f32(rdram, k_near)), bits(read_f32(rdram, k_first_person_far)), bits(k1)});
    call(rdram, ctx, mtx_scaling, {sp + m_scale, bits(k1), bits(read_f32(rdram, k_scale_entry)), bits(k1)});
    call(rdram, ctx, mtx_mul, {sp + m_tmp, sp + m_persp, sp + m_scale});
    call(rdram, ctx, mtx_clamp, {sp + m_tmp});
    call(rdram, ctx, mtx_f2l, {sp + m_tmp, view + cv::first_person + 64 * parity});
    call(rdram, ctx, guOrtho,
         {view + cv::ortho, 0, kalvo::read_u32(rdram, view + cv::width), 0, kalvo::read_u32(rdram, view + cv::height), 0,
          bits(read_f32(rdram, k_ortho_far)), bits(read_f32(rdram, k_ortho_scale))});
}

void copy_words(uint8_t* rdram, uint32_t to, uint32_t from, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) write_u32(rdram, to + 4 * i, read_u32(rdram, from + 4 * i));
}

// Widens the bounds at `to` by the rectangle at `from` ({min x, min z, max x, max z}).
void widen_bounds(uint8_t* rdram, uint32_t to, uint32_t from) {
    for (uint32_t i = 0; i < 4; ++i) {
        float have = read_f32(rdram, to + 4 * i), v = read_f32(rdram, from + 4 * i);
        if (i < 2 ? v < have : v > have) write_f32(rdram, to + 4 * i, v);
    }
}
}  // namespace

// cam_update 0x0025B68C  a0=camera_view
void cam_update(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t view = U32(ctx->r4);
    uint32_t sp = kalvo::open_frame(ctx, k_frame);
    uint32_t parity = read_u32(rdram, dl_parity);
    uint32_t owner = camera::owner_character(rdram, view);

    call(rdram, ctx, cam_region_env_step, {view});
    sequence_end(rdram, ctx);
    call(rdram, ctx, cam_region_env_step, {view});
    fade_step(rdram, view);

    if (call_v0(rdram, ctx, levelflow_in_window, {}) != 1) {
        uint32_t handler = read_u32(rdram, cam_mode_table + 8 * read_u16(rdram, view + cv::mode) + 4);
        if (handler != 0) {
            kalvo::set_arg_u32(rdram, ctx, 0, view);
            LOOKUP_FUNC(handler)(rdram, ctx);
        }
    }

    uint32_t c = bits(read_f32(rdram, k_look_at_distance));
    call(rdram, ctx, guLookAtF, {sp + m_look, 0, 0, 0, 0, 0, c, 0, c, 0});
    call(rdram, ctx, levelflow_camera_pose, {view});

    float yaw = read_f32(rdram, view + cv::yaw), pitch = read_f32(rdram, view + cv::pitch);
    float yaw_offset = read_f32(rdram, view + cv::yaw_offset), roll = read_f32(rdram, view + cv::roll);
    float x = read_f32(rdram, view + cv::position), y = read_f32(rdram, view + cv::position + 4);
    float z = read_f32(rdram, view + cv::position + 8), e = read_f32(rdram, view + cv::eye_height);
    float weight = read_f32(rdram, view + cv::fov_weight), target_fov = read_f32(rdram, view + cv::target_fov);
    bool in_window = call_v0(rdram, ctx, levelflow_in_window, {}) == 1;

    if (!in_window) {
        call(rdram, ctx, cam_surface_jitter, {view, sp + v_jitter});
        pitch = pitch + read_f32(rdram, sp + v_jitter);
        y = y + read_f32(rdram, sp + v_jitter + 4);
        roll = roll + read_f32(rdram, sp + v_jitter + 8);
        float k = read_f32(rdram, k_half_angle_play);
        axis_quat(rdram, ctx, sp + q_pitch, 0, pitch * k);
        axis_quat(rdram, ctx, sp + q_yaw, 1, (yaw + yaw_offset) * k);
        axis_quat(rdram, ctx, sp + q_roll, 2, roll * k);
        call(rdram, ctx, quat_mul, {sp + q_pitch_yaw, sp + q_pitch, sp + q_yaw});
        call(rdram, ctx, quat_mul, {view + cv::quat_no_roll, sp + q_pitch_yaw, view + cv::body_quat});
        call(rdram, ctx, quat_mul, {view + cv::quat, sp + q_roll, view + cv::quat_no_roll});
        call(rdram, ctx, quat_mul, {sp + q_all, sp + q_roll, sp + q_pitch_yaw});
        call(rdram, ctx, mtx_from_quat, {sp + q_all, sp + m_turn});
        call(rdram, ctx, mtx_translation, {sp + m_eye, 0, bits(e), 0});
        call(rdram, ctx, mtx_from_quat, {view + cv::body_quat, sp + m_body});

        // Shakes: the view's own at its own position, then (except for the
        // default view) every active source of the manager at the camera.
        for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, sp + v_offset + 4 * i, 0.0f);
        uint32_t own = view + cv::own_shake;
        call(rdram, ctx, cam_shake_apply,
             {own, read_u32(rdram, own + cs::position), read_u32(rdram, own + cs::position + 4),
              read_u32(rdram, own + cs::position + 8), sp + v_offset});
        for (uint32_t a = 0; a < 3; ++a) call(rdram, ctx, cam_shake_axis_step, {own + cs::axes + cs::axis_size * a});
        if (view != camera_manager + cm::default_view) {
            uint32_t shake = read_u32(rdram, camera_manager + cm::active_shakes + lf::head);
            for (; shake != 0; shake = read_u32(rdram, shake + 4))
                call(rdram, ctx, cam_shake_apply, {shake, bits(x), bits(y), bits(z), sp + v_offset});
        }
        call(rdram, ctx, mtx_mul_affine, {sp + m_tmp, sp + m_turn, sp + m_body});
        call(rdram, ctx, mtx_mul_point, {sp + m_tmp, sp + v_offset, sp + v_rotated});
        x = x + read_f32(rdram, sp + v_rotated);
        y = y + read_f32(rdram, sp + v_rotated + 4);
        z = z + read_f32(rdram, sp + v_rotated + 8);

        call(rdram, ctx, mtx_mul_affine, {sp + m_tmp, sp + m_turn, sp + m_eye});
        call(rdram, ctx, mtx_mul_affine, {sp + m_orient, sp + m_tmp, sp + m_body});
    } else {
        // A sequence's camera: no jitter, body, eye height or shakes.
        float k = read_f32(rdram, k_half_angle_window);
        axis_quat(rdram, ctx, sp + q_pitch, 0, pitch * k);
        axis_quat(rdram, ctx, sp + q_yaw, 1, (yaw + yaw_offset) * k);
        axis_quat(rdram, ctx, sp + q_roll, 2, roll * k);
        call(rdram, ctx, quat_mul, {sp + q_pitch_yaw, sp + q_pitch, sp + q_yaw});
        copy_words(rdram, view + cv::quat_no_roll, sp + q_pitch_yaw, 4);
        call(rdram, ctx, quat_mul, {view + cv::quat, sp + q_roll, sp + q_pitch_yaw});
        call(rdram, ctx, mtx_from_quat, {sp + q_pitch_yaw, sp + m_orient});
    }

    call(rdram, ctx, mtx_translation, {sp + m_move, bits(x), bits(y), bits(z)});
    call(rdram, ctx, mtx_mul_affine, {view + cv::camera_to_world, sp + m_orient, sp + m_move});
    write_f32(rdram, view + cv::listener, x);
    write_f32(rdram, view + cv::listener + 4, y + e);
    write_f32(rdram, view + cv::listener + 8, z);
    write_f32(rdram, view + cv::angles, pitch);
    write_f32(rdram, view + cv::angles + 4, yaw);
    write_f32(rdram, view + cv::angles + 8, roll);
    call(rdram, ctx, mtx_invert, {view + cv::world_to_camera, view + cv::camera_to_world});
    call(rdram, ctx, mtx_rotate_y, {sp + m_tmp, bits(k_half_turn)});
    call(rdram, ctx, mtx_mul_affine, {sp + m_tmp2, sp + m_tmp, view + cv::camera_to_world});
    call(rdram, ctx, mtx_invert, {sp + m_tmp, sp + m_tmp2});
    call(rdram, ctx, mtx_mul_affine, {view + cv::view_matrix, sp + m_tmp, sp + m_look});

    camera::wobble_step(rdram, ctx, view, owner, in_window);

    float fov;
    if (call_v0(rdram, ctx, levelflow_is_active, {}) == 0) {
        float region_fov = read_f32(rdram, view + cv::region_fov);
        fov = region_fov + (target_fov - region_fov) * weight;
    } else {
        fov = call_f0(rdram, ctx, levelflow_fov, {});
    }
    if (in_window) {
        int32_t v = TRUNC_W_S(call_f0(rdram, ctx, levelflow_view_distance, {}));
        if (v > 0) write_f32(rdram, view + cv::far_distance, CVT_S_W(v));
    }

    // The main projection: the field of view is horizontal, scaled by the wobble.
    float k1 = read_f32(rdram, k_unit);
    float h = fov * read_f32(rdram, k_fov_half_angle);
    float a = read_f32(rdram, view + cv::width) / read_f32(rdram, view + cv::height);
    float u = read_f32(rdram, k_tangent_factor) * call_f12(rdram, ctx, sinf, h) / call_f12(rdram, ctx, cosf, h);
    float ty = (u / a) / read_f32(rdram, view + cv::wobble_scale + 4);
    float ux = u / read_f32(rdram, view + cv::wobble_scale);
    float root = call_f12(rdram, ctx, sqrtf, k1 / (ty * ty + k1));
    float fovy = call_f12(rdram, ctx, math_acosf, root) * read_f32(rdram, k_fovy_factor);
    float aspect = ux / ty;
    write_f32(rdram, view + cv::fovy, fovy);
    write_f32(rdram, view + cv::aspect, aspect);
    call(rdram, ctx, guPerspectiveF,
         {sp + m_persp, view + cv::perspective_norm, bits(fovy), bits(aspect), bits(read_f32(rdram, k_near)),
          read_u32(rdram, view + cv::far_distance), bits(k1 - weight * read_f32(rdram, k_weight_scale_drop))});
    call(rdram, ctx, mtx_scaling, {sp + m_scale, bits(read_f32(rdram, k_scale_entry)), bits(k1), bits(k1)});
    call(rdram, ctx, mtx_mul, {sp + m_tmp, view + cv::view_matrix, sp + m_persp});
    call(rdram, ctx, mtx_mul, {view + cv::view_projection, sp + m_tmp, sp + m_scale});
    call(rdram, ctx, mtx_clamp, {view + cv::view_projection});
    call(rdram, ctx, mtx_f2l, {view + cv::view_projection, view + cv::projection + 64 * parity});

    write_look_at(rdram, ctx, sp, view, parity);
    build_frustum(rdram, ctx, sp, view, fovy, aspect);

    call(rdram, ctx, mtx_from_quat, {view + cv::quat_no_roll, view + cv::rotation});
    call(rdram, ctx, mtx_rotate_y, {view + cv::yaw_rotation, read_u32(rdram, view + cv::angles + 4)});
    write_f32(rdram, view + cv::scaled_width, read_f32(rdram, view + cv::width) * read_f32(rdram, k_scaled_width));
    write_f32(rdram, view + cv::scaled_height, read_f32(rdram, view + cv::height) * read_f32(rdram, k_scaled_height));

    if (read_u32(rdram, camera_manager + cm::countdown) != 0) build_fixed_projections(rdram, ctx, sp, view, parity);

    call(rdram, ctx, layer_update_view, {view + cv::layer_pool, view});
    call(rdram, ctx, cam_sky_matrix, {view + cv::sky, view + cv::listener});
    call(rdram, ctx, menu_list_update, {view + cv::menu_pages});
    camera::track_zone(rdram, ctx, view, in_window, k_zone_scale, k_zone_limit);
    kalvo::close_frame(ctx, k_frame);
}

// cam_update_all 0x0025D638  a0=camera_manager
void cam_update_all(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t manager = U32(ctx->r4);
    // Room for the approach's fifth argument.
    kalvo::open_frame(ctx, k_all_frame);

    // Sources whose three axes are all at rest go back to the free list.
    uint32_t shake = read_u32(rdram, manager + cm::active_shakes + lf::head);
    while (shake != 0) {
        uint32_t next = read_u32(rdram, shake + 4);
        uint32_t rest = 1;
        for (uint32_t a = 0; a < 3; ++a)
            rest &= call_v0(rdram, ctx, cam_shake_axis_step, {shake + cs::axes + cs::axis_size * a});
        if (rest != 0) {
            call(rdram, ctx, list_remove, {manager + cm::active_shakes, shake});
            call(rdram, ctx, list_prepend, {manager + cm::free_shakes, shake});
        }
        shake = next;
    }

    uint32_t screen = manager + cm::default_view;
    write_f32(rdram, screen + cv::width, CVT_S_W(read_u32(rdram, screen_width)));
    write_f32(rdram, screen + cv::height, CVT_S_W(read_u32(rdram, screen_height)));
    write_f32(rdram, screen + cv::x, 0.0f);
    write_f32(rdram, screen + cv::y, 0.0f);

    uint32_t count = read_u32(rdram, manager + cm::view_count);
    uint32_t index = 0;
    for (uint32_t view = read_u32(rdram, manager + cm::views); view != 0; view = read_u32(rdram, view + cv::next)) {
        int32_t r[4];
        if (!camera::layout_rect(rdram, count, index++, r)) break;
        call(rdram, ctx, cam_viewport_approach, {view, U32(r[2]), U32(r[3]), U32(r[0]), U32(r[1])});
    }

    call(rdram, ctx, cam_update, {screen});
    copy_words(rdram, cam_frustum_bounds, screen + cv::frustum_rect, 4);
    copy_words(rdram, cam_range_bounds, screen + cv::range_square, 4);
    write_u32(rdram, cam_zone_mask, read_u32(rdram, default_zone_word));

    uint32_t first = read_u32(rdram, manager + cm::views);
    for (uint32_t view = first; view != 0; view = read_u32(rdram, view + cv::next)) {
        call(rdram, ctx, cam_update, {view});
        if (view == first) {
            copy_words(rdram, cam_frustum_bounds, view + cv::frustum_rect, 4);
            copy_words(rdram, cam_range_bounds, view + cv::range_square, 4);
            write_u32(rdram, cam_zone_mask, read_u32(rdram, view + cv::zone_word));
        } else {
            widen_bounds(rdram, cam_frustum_bounds, view + cv::frustum_rect);
            widen_bounds(rdram, cam_range_bounds, view + cv::range_square);
            write_u32(rdram, cam_zone_mask, read_u32(rdram, cam_zone_mask) | read_u32(rdram, view + cv::zone_word));
        }
    }

    if (count == read_u32(rdram, manager + cm::last_view_count)) {
        uint32_t countdown = read_u32(rdram, manager + cm::countdown);
        if (countdown != 0) write_u32(rdram, manager + cm::countdown, countdown - 1);
    } else {
        write_u32(rdram, manager + cm::countdown, k_countdown_restart);
        write_u32(rdram, manager + cm::last_view_count, count);
    }
    kalvo::close_frame(ctx, k_all_frame);
}

// cam_sky_matrix 0x002848E0  a0=the view's sky record a1=position (listener)
// While the level has a sky: a uniform scale placed at the position, its height
// following the camera by a level-dependent share.
void cam_sky_matrix(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t dest = U32(ctx->r4), p = U32(ctx->r5);
    if (read_u32(rdram, k_sky_word) == 0) return;
    uint32_t m = kalvo::open_frame(ctx, k_sky_frame) + 0x20;
    uint32_t s = bits(read_f32(rdram, k_sky_scale));
    call(rdram, ctx, mtx_scaling, {m, s, s, s});
    // A sky without tile columns has no height share rather than a division by 0.
    int32_t columns = read_s32(rdram, k_sky_columns);
    int32_t q = columns == 0 ? 0 : k_sky_span / columns;
    float px = read_f32(rdram, p), py = read_f32(rdram, p + 4), pz = read_f32(rdram, p + 8);
    float rise = CVT_S_W(q) * read_f32(rdram, k_sky_height[0]) * read_f32(rdram, k_sky_height[1]) *
                 CVT_S_W(read_s32(rdram, k_sky_height_word));
    float ty = py + rise - read_f32(rdram, k_sky_height[2]) * py;
    write_f32(rdram, m + 48, read_f32(rdram, m + 48) + px);
    write_f32(rdram, m + 52, read_f32(rdram, m + 52) + ty);
    write_f32(rdram, m + 56, read_f32(rdram, m + 56) + pz);
    call(rdram, ctx, mtx_f2l, {m, dest + 64 * read_u32(rdram, dl_parity)});
    kalvo::close_frame(ctx, k_sky_frame);
}

}  // namespace game
