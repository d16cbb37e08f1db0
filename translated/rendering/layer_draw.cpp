// Drawing a view's horizontal texture layers: the layers above the view's
// reference height from the highest down, then those at or below it from the
// lowest up. Each layer covers what the view sees of its plane with four
// triangles fanned around the point under the eye; the far corners are cut down
// to the plane and pulled in to the view's frustum plane, the texture scrolls
// with the layer and follows the eye with a parallax factor, and the centre
// carries the layer's alpha while the rim fades to nothing.
#include <algorithm>
#include <cmath>

#include "kernel/kernel.h"
#include "rendering/camera.h"
#include "rendering/data.h"
#include "rendering/display_list.h"
#include "rendering/layer_records.h"
#include "rendering/rendering.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using camera::bits;
using camera::call;
using camera::call_f0;
using camera::call_v0;
namespace rd = rendering_data;
namespace cv = camera_view_field;
namespace lf = list_field;
using namespace layer_records;

constexpr uint32_t k_view_plane = cv::planes + 0x20;  // the third frustum plane

// The console fixed-point identity matrix, set up at start-up.
constexpr uint32_t k_identity = 0x800CD740;
constexpr uint32_t k_layer_texture_class = 24;
constexpr int32_t k_layer_render_mode = 13;
constexpr int32_t k_plain_combine = 31;
constexpr int32_t k_env_combine = 30;
constexpr uint32_t k_format_env = 3;

// Game-data floats.
constexpr uint32_t k_half_wrap = 0x800A9FC0;       // Q, half the texture wrap period
constexpr uint32_t k_corner_sum_factor = 0x800A9FC4;
constexpr uint32_t k_cut_limit = 0x800A9FC8;
constexpr uint32_t k_parallax = 0x800A9FCC;
constexpr uint32_t k_fade_k2 = 0x800A9FD0;
constexpr uint32_t k_tex_factor = 0x800A9FD4;
constexpr uint32_t k_fade_k1 = 0x800A9FDC;

// layer_draw's frame: tex_load's stack arguments, texture_info, then the points
// A and B of the corner cut.
constexpr uint32_t k_info = 0x28;
constexpr uint32_t k_point_a = 0x38;
constexpr uint32_t k_point_b = 0x44;
constexpr uint32_t k_draw_frame = 0x50;

// layer_draw_all's frame: util_qsort's stack argument, then the two arrays.
constexpr uint32_t k_upper = 0x18;
constexpr uint32_t k_lower = k_upper + 4 * layer_pool::max_layers;
constexpr uint32_t k_all_frame = k_lower + 4 * layer_pool::max_layers;

struct Vec {
    float x, y, z;
};
Vec read_vec(uint8_t* rdram, uint32_t a) { return {read_f32(rdram, a), read_f32(rdram, a + 4), read_f32(rdram, a + 8)}; }
void write_vec(uint8_t* rdram, uint32_t a, Vec v) {
    kalvo::write_f32(rdram, a, v.x);
    kalvo::write_f32(rdram, a + 4, v.y);
    kalvo::write_f32(rdram, a + 8, v.z);
}

// The wrap offset of one texture axis: whole periods of 2Q that bring the
// triangle's coordinates back toward the origin.
float wrap_offset(float lo, float hi, float w2) {
    if (hi >= w2) return -w2 * static_cast<float>(TRUNC_W_S(hi / w2));
    if (lo <= -w2) return -w2 * static_cast<float>(TRUNC_W_S(lo / w2));
    return 0.0f;
}

// The centre alpha before the layer's intensity: full from the fade distance D
// on, falling to 0 at k1 D from the plane.
float centre_alpha(uint8_t* rdram, float d, float alpha, float fade) {
    if (d >= fade) return alpha;
    float over = d - read_f32(rdram, k_fade_k1) * fade;
    if (over < 0.0f) return 0.0f;
    return alpha * over / (read_f32(rdram, k_fade_k2) * fade);
}

void write_vertex(uint8_t* rdram, uint32_t v, Vec p, int16_t y, int16_t s, int16_t t, const uint8_t rgb[3],
                  uint8_t alpha) {
    write_u16(rdram, v, static_cast<uint16_t>(TRUNC_W_S(p.x)));
    write_u16(rdram, v + 2, static_cast<uint16_t>(y));
    write_u16(rdram, v + 4, static_cast<uint16_t>(TRUNC_W_S(p.z)));
    write_u16(rdram, v + 6, 0);
    write_u16(rdram, v + 8, static_cast<uint16_t>(s));
    write_u16(rdram, v + 10, static_cast<uint16_t>(t));
    for (uint32_t i = 0; i < 3; ++i) write_u8(rdram, v + 12 + i, rgb[i]);
    write_u8(rdram, v + 15, alpha);
}

// Texture load and colours of a layer; false when its texture has no images.
bool set_up_texture(uint8_t* rdram, kalvo_context* ctx, uint32_t layer, uint32_t style, uint32_t res, uint32_t sp,
                    uint8_t colour[3]) {
    call(rdram, ctx, tex_resolve_parts, {res, sp + k_info});
    auto images = static_cast<int32_t>(read_u32(rdram, sp + k_info));
    uint32_t header = read_u32(rdram, sp + k_info + 8);
    if (images <= 0) return false;
    dl::append(rdram, 0xE7000000, 0);
    // A divisor of 0 counts as 1, as in the material set-up; the frame is brought
    // into the image range even for a negative clock.
    uint32_t divisor = read_u8(rdram, header + 1);
    if (divisor == 0) divisor = 1;
    int32_t frame = TRUNC_W_S(read_f32(rdram, layer + layer_field::clock) / static_cast<float>(divisor)) % images;
    if (frame < 0) frame += images;
    float scale = read_f32(rdram, style + style_field::tex_scale);
    auto scaled = [&](uint32_t log2) {
        return U32(TRUNC_W_S(static_cast<float>(static_cast<int32_t>(384u << (log2 & 31))) * scale));
    };
    call(rdram, ctx, tex_load,
         {layer + layer_field::texture, res, U32(frame), 0, scaled(read_u8(rdram, header + 2)), scaled(read_u8(rdram, header + 3)),
          0, 0, 15});
    // Format 3 tints with the style's colours; every other format is drawn white
    // with the plain combine, so no layer goes out with an unset colour.
    if (read_u8(rdram, header) == k_format_env) {
        call(rdram, ctx, func_0020B708, {U32(k_env_combine)});
        uint32_t env = style + style_field::env_colour;
        dl::append(rdram, 0xFB000000,
                   read_u8(rdram, env) << 24 | read_u8(rdram, env + 1) << 16 | read_u8(rdram, env + 2) << 8 | 0xFF);
        for (uint32_t i = 0; i < 3; ++i) colour[i] = read_u8(rdram, style + style_field::colour + i);
    } else {
        call(rdram, ctx, func_0020B708, {U32(k_plain_combine)});
        colour[0] = colour[1] = colour[2] = 0xFF;
    }
    return true;
}

}  // namespace

// layer_draw 0x00281D50  a0=layer_record a1=camera_view
void layer_draw(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t layer = kalvo::arg_u32(rdram, ctx, 0), view = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t res = call_v0(rdram, ctx, tex_acquire, {layer + layer_field::texture, k_layer_texture_class, 0});
    if (res == 0) return;  // not loaded yet: drawn once it is
    uint32_t sp = kalvo::open_frame(ctx, k_draw_frame);
    uint32_t style = read_u32(rdram, layer + layer_field::style);
    uint8_t colour[3];
    if (set_up_texture(rdram, ctx, layer, style, res, sp, colour)) {
        float h = read_f32(rdram, layer + layer_field::height);
        Vec eye = read_vec(rdram, view + cv::eye);
        Vec corner[4];
        float corner_y = 0.0f;
        for (uint32_t i = 0; i < 4; ++i) {
            corner[i] = read_vec(rdram, view + cv::eye + 12 * (i + 1));
            corner_y += corner[i].y;
        }
        bool up = eye.y < corner_y * read_f32(rdram, k_corner_sum_factor);
        float cut_limit = read_f32(rdram, k_cut_limit);
        for (Vec& c : corner) {
            write_vec(rdram, sp + k_point_a, {eye.x, h, eye.z});
            write_vec(rdram, sp + k_point_b, {c.x, h, c.z});
            float t = call_f0(rdram, ctx, plane_segment_param, {view + k_view_plane, sp + k_point_a, sp + k_point_b});
            if (t >= 0.0f && t < cut_limit) c = {eye.x + (c.x - eye.x) * t, h, eye.z + (c.z - eye.z) * t};
        }
        auto y = static_cast<int16_t>(TRUNC_W_S(h));
        float k = read_f32(rdram, k_parallax);
        float q = read_f32(rdram, k_half_wrap), w2 = 2.0f * q;
        float f = read_f32(rdram, k_tex_factor) / q;
        Vec scroll = {read_f32(rdram, layer + layer_field::scroll), 0.0f, read_f32(rdram, layer + layer_field::scroll + 4)};
        float d = std::fabs(eye.y - h);
        float alpha = centre_alpha(rdram, d, static_cast<float>(read_u8(rdram, style + style_field::alpha)),
                                   read_f32(rdram, style + style_field::fade_distance));
        auto centre = static_cast<uint8_t>(camera::to_unsigned(read_f32(rdram, layer + layer_field::intensity) * alpha));
        // Fans (E, C1, C3), (E, C3, C4), (E, C4, C2), (E, C2, C1): the corners in
        // order around the eye.
        const int order[4][2] = {{0, 2}, {2, 3}, {3, 1}, {1, 0}};
        uint32_t half = layer + layer_field::vertices + layer_field::half_bytes * (read_u32(rdram, rd::dl_parity) & 1);
        for (uint32_t q_i = 0; q_i < 4; ++q_i) {
            Vec p[3] = {eye, corner[order[q_i][0]], corner[order[q_i][1]]};
            Vec tex[3];
            for (uint32_t i = 0; i < 3; ++i)
                tex[i] = {p[i].x - eye.x * k + scroll.x, p[i].y, p[i].z - eye.z * k + scroll.z};
            Vec a = {p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
            Vec b = {p[2].x - p[1].x, p[2].y - p[1].y, p[2].z - p[1].z};
            float normal_y = a.z * b.x - a.x * b.z;
            if ((normal_y > 0.0f) != up) continue;
            float off_x = wrap_offset(std::min({tex[0].x, tex[1].x, tex[2].x}), std::max({tex[0].x, tex[1].x, tex[2].x}), w2);
            float off_z = wrap_offset(std::min({tex[0].z, tex[1].z, tex[2].z}), std::max({tex[0].z, tex[1].z, tex[2].z}), w2);
            uint32_t tri = half + layer_field::triangle_bytes * q_i;
            for (uint32_t i = 0; i < 3; ++i)
                write_vertex(rdram, tri + 16 * i, p[i], y, static_cast<int16_t>(TRUNC_W_S((off_x + tex[i].x) * f)),
                             static_cast<int16_t>(TRUNC_W_S((off_z + tex[i].z) * f)), colour, i == 0 ? centre : 0);
            dl::append(rdram, 0x01003006, tri);
            dl::append(rdram, 0x05000204, 0);
        }
    }
    kalvo::close_frame(ctx, k_draw_frame);
    call(rdram, ctx, res_release, {0, res});
}

// layer_draw_all 0x00282B44  a0=the view's layer pool a1=camera_view
void layer_draw_all(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t pool = kalvo::arg_u32(rdram, ctx, 0), view = kalvo::arg_u32(rdram, ctx, 1);
    if (read_u32(rdram, pool + layer_pool::used_count) == 0) return;
    dl::append(rdram, 0xE7000000, 0);
    dl::append(rdram, 0xDA380003, k_identity);
    dl::append(rdram, 0xDB040004, 1);
    dl::append(rdram, 0xDB04000C, 1);
    dl::append(rdram, 0xDB040014, 0xFFFF);
    dl::append(rdram, 0xDB04001C, 0xFFFF);
    dl::append(rdram, 0xD9FEFFFF, 0);
    dl::append(rdram, 0xE3000A01, 0);
    call(rdram, ctx, static_0_0020BC94, {U32(k_layer_render_mode)});
    dl::append(rdram, 0xD9F9FBFF, 0);
    dl::append(rdram, 0xD9FFFFFF, 0x00200004);
    uint32_t sp = kalvo::open_frame(ctx, k_all_frame);
    uint32_t n_upper = 0, n_lower = 0;
    float reference = read_f32(rdram, view + reference_height);
    // The used list never holds more than the pool's four; the bound keeps a
    // damaged list from writing past the arrays.
    for (uint32_t layer = read_u32(rdram, pool + layer_pool::used + lf::head); layer != 0 && n_upper + n_lower < layer_pool::max_layers;
         layer = read_u32(rdram, layer + layer_field::next)) {
        if (reference < read_f32(rdram, layer + layer_field::height)) write_u32(rdram, sp + k_upper + 4 * n_upper++, layer);
        else write_u32(rdram, sp + k_lower + 4 * n_lower++, layer);
    }
    constexpr uint32_t k_compare_down = 0x0028304C, k_compare_up = 0x00283078, k_swap = 0x00283038;
    call(rdram, ctx, util_qsort, {sp + k_upper, n_upper, 4, k_compare_down, k_swap});
    call(rdram, ctx, util_qsort, {sp + k_lower, n_lower, 4, k_compare_up, k_swap});
    for (uint32_t i = 0; i < n_upper; ++i) call(rdram, ctx, layer_draw, {read_u32(rdram, sp + k_upper + 4 * i), view});
    for (uint32_t i = 0; i < n_lower; ++i) call(rdram, ctx, layer_draw, {read_u32(rdram, sp + k_lower + 4 * i), view});
    kalvo::close_frame(ctx, k_all_frame);
}

}  // namespace game
