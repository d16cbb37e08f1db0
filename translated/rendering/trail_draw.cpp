// Drawing the trails into each view: every trail from its newest part back, one
// segment (a band of quads between two parts' rings) at a time. The rings are
// generated fresh every frame into the frame's half of a 300-vertex pool, their
// shape, size and colour morphed by each part's age; keyed trails first re-pose
// the parts bound to their objects, and camera-facing trails turn every part's
// matrix to face the camera.
#include <cmath>

#include "kernel/kernel.h"
#include "math/math.h"
#include "rendering/camera.h"
#include "rendering/data.h"
#include "rendering/display_list.h"
#include "rendering/rendering.h"
#include "rendering/trails.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using camera::bits;
using camera::call;
using camera::call_f0;
using camera::call_f12;
using camera::call_v0;
namespace rd = rendering_data;
namespace cv = camera_view_field;
using namespace trails;

// Game-data floats.
constexpr uint32_t k_fade_arg_scale = 0x800A972C;  // k
constexpr uint32_t k_fade_amplitude = 0x800A9730;  // a
constexpr uint32_t k_size_unit = 0x800A9734;
constexpr uint32_t k_morph_base = 0x800A9738;  // c
constexpr uint32_t k_position_scale = 0x800A973C;
constexpr uint32_t k_colour_bound = 0x800A9740;
constexpr uint32_t k_probe_z = 0x800A974C;
constexpr uint32_t k_bound_scale = 0x800A9750;  // and its second scale at +4
constexpr uint32_t k_wrap_period = 0x800A9758;  // W
constexpr uint32_t k_one_part_scale = 0x800A9794;

constexpr uint32_t k_texture_class = 4;
constexpr int32_t k_trail_render_mode = 14;
constexpr int32_t k_textured_render_mode = 13;
constexpr int32_t k_shade_combine = 28;
constexpr int32_t k_texture_combine = 38;
constexpr int32_t k_tinted_combine = 39;
constexpr uint32_t k_coord_restretch = 2;

// fx_draw_mesh's frame: tex_load's stack arguments, then the texture_info.
constexpr uint32_t k_info = 0x28;
constexpr uint32_t k_mesh_frame = 0x38;
// fx_face_camera's frame: the trail direction, the probe, the camera axis and the
// direction across.
constexpr uint32_t k_dir = 0x10;
constexpr uint32_t k_probe = 0x1C;
constexpr uint32_t k_axis = 0x28;
constexpr uint32_t k_across = 0x34;
constexpr uint32_t k_face_frame = 0x40;
// fx_face_camera_all's frame: the float matrix.
constexpr uint32_t k_face_all_frame = 0x50;
constexpr uint32_t k_matrix = 0x10;

float f(uint8_t* rdram, uint32_t a) { return read_f32(rdram, a); }
uint32_t parity(uint8_t* rdram) { return read_u32(rdram, rd::dl_parity) & 1; }
uint32_t desc_of(uint8_t* rdram, uint32_t trail) { return read_u32(rdram, trail + tr::desc); }
uint32_t this_slot(uint8_t* rdram, uint32_t part) { return pose_slot(part, parity(rdram)); }

// The console's float-to-unsigned conversion with the game's bound: values from
// the bound up lose it first and get bit 31 back.
uint8_t colour_byte(float v, float bound) {
    if (v >= bound) return static_cast<uint8_t>(U32(TRUNC_W_S(v - bound)) | 0x80000000u);
    return static_cast<uint8_t>(U32(TRUNC_W_S(v)));
}

// The texture wraps take off whole periods W. A W that is not positive and
// finite would never bring the value down, so nothing is taken; once subtracting
// W no longer changes the value (a huge value), the exact remainder stands in for
// the rest of the loop.
bool wraps(float w) { return w > 0.0f && std::isfinite(w); }
// While v >= w: v -= w.
float wrap_below_period(float v, float w) {
    if (!wraps(w)) return v;
    while (v >= w) {
        float next = v - w;
        if (next == v) return std::fmod(v, w);
        v = next;
    }
    return v;
}
// While v > limit: v -= w.
float wrap_to_limit(float v, float limit, float w) {
    if (!wraps(w)) return v;
    while (v > limit) {
        float next = v - w;
        if (next == v) {
            float r = std::fmod(v - limit, w);
            return r == 0.0f ? limit : limit + (r - w);
        }
        v = next;
    }
    return v;
}

// One bound part re-posed: the object's last pose copied over from the other
// slot once it went, or the object's pose of this frame while it lives. Returns
// whether the part was bound.
bool refresh_one(uint8_t* rdram, kalvo_context* ctx, uint32_t trail, uint32_t part, uint32_t scale_at) {
    uint32_t bound = read_u32(rdram, part + pt::bound);
    if (bound == 0) return false;
    if (bound == bound_gone) {
        uint32_t from = pose_slot(part, parity(rdram) ^ 1), to = this_slot(rdram, part);
        for (uint32_t w = 0; w < 64; w += 4) write_u32(rdram, to + w, read_u32(rdram, from + w));
        write_u32(rdram, part + pt::bound, 0);
    } else {
        uint32_t m = kalvo::open_frame(ctx, 0x40);
        object_pose(rdram, ctx, bound + object_matrices + 64 * parity(rdram),
                    read_u32(rdram, bound + object_kind_record), scale_at, scale_at + 4, m);
        pose_part(rdram, ctx, trail, part, m);
        kalvo::close_frame(ctx, 0x40);
    }
    write_f32(rdram, part + pt::timer, f(rdram, desc_of(rdram, trail) + ds::part_life));
    return true;
}

// G_TRI2 of the triangles (a0, a1, a2) and (b0, b1, b2), vertex indexes doubled
// and kept to 8 bits as the microcode reads them.
uint32_t tri_word(uint32_t a, uint32_t b, uint32_t c) { return ((2 * a) & 0xFF) << 16 | ((2 * b) & 0xFF) << 8 | ((2 * c) & 0xFF); }
void append_tri2(uint8_t* rdram, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t b0, uint32_t b1, uint32_t b2) {
    dl::append(rdram, 0x06000000 | tri_word(a0, a1, a2), tri_word(b0, b1, b2));
}

// A colour command's word: three bytes from `at`, alpha 255.
uint32_t rgb_word(uint8_t* rdram, uint32_t at) {
    return read_u8(rdram, at) << 24 | read_u8(rdram, at + 1) << 16 | read_u8(rdram, at + 2) << 8 | 0xFFu;
}

float x_of(uint8_t* rdram, uint32_t part) { return f(rdram, part + pt::position); }
// The matrix's translation row becomes the part's position.
void place_at(uint8_t* rdram, uint32_t m, uint32_t part) {
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, m + 0x30 + 4 * i, f(rdram, part + pt::position + 4 * i));
}

}  // namespace

// fx_build_ring 0x00260774  a0=trail a1=part a2=n vertices a3=trail coordinate (float
// bits) sp+16=texture_info, or 0 for an untextured trail
void fx_build_ring(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t trail = kalvo::arg_u32(rdram, ctx, 0), part = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t out = kalvo::arg_u32(rdram, ctx, 2);
    float u = camera::from_bits(kalvo::arg_u32(rdram, ctx, 3));
    uint32_t info = kalvo::arg_u32(rdram, ctx, 4);
    uint32_t desc = desc_of(rdram, trail);
    float span_s = 0.0f, span_t = 0.0f;
    if (info != 0) {
        // Texture coordinates are 10.5 fixed point; shift amounts from the header
        // are taken modulo 32.
        uint32_t header = read_u32(rdram, info + 8);
        uint32_t width = 1u << ((read_u8(rdram, header + 2) + 5u) & 31);
        uint32_t height = 1u << ((read_u8(rdram, header + 3) + 5u) & 31);
        span_s = static_cast<float>(static_cast<int32_t>(width * read_u8(rdram, desc + ds::repeats)));
        span_t = static_cast<float>(static_cast<int32_t>(height));
    }
    float a = f(rdram, k_fade_amplitude), k = f(rdram, k_fade_arg_scale), c = f(rdram, k_morph_base);
    float e = a - a * call_f12(rdram, ctx, cosf, k * f(rdram, part + pt::timer) / f(rdram, desc + ds::part_life));
    float life = f(rdram, trail + tr::life), fade = f(rdram, desc + ds::fade_time);
    if (!(life > fade)) e = e * (a - a * call_f12(rdram, ctx, cosf, k * life / fade));
    float w = c - e;
    float size_a = static_cast<float>(read_u8(rdram, desc + ds::birth_size)) * f(rdram, k_size_unit);
    float size_b = static_cast<float>(read_u8(rdram, desc + ds::death_size)) * f(rdram, k_size_unit);
    uint32_t birth = read_u32(rdram, trail + tr::shape_a);
    uint32_t death = read_u32(rdram, trail + (read_u32(rdram, trail + tr::flags) & object_trail ? tr::shape_b : tr::shape_a));
    uint32_t n = read_u8(rdram, desc + ds::ring_size);
    float scale = f(rdram, k_position_scale), bound = f(rdram, k_colour_bound);
    float r = 0.0f, step = c / (static_cast<float>(n) - c);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t row = desc + ds::rows + 12 * i, v = out + 16 * i;
        uint32_t pa = birth + 20 * read_u16(rdram, row + 8), pb = death + 20 * read_u16(rdram, row + 10);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            float from = f(rdram, pa + 4 * axis) * size_a, to = f(rdram, pb + 4 * axis) * size_b;
            write_u16(rdram, v + 2 * axis, static_cast<uint16_t>(TRUNC_W_S((from + (to - from) * w) * scale)));
        }
        if (info != 0) {
            write_u16(rdram, v + 8, static_cast<uint16_t>(TRUNC_W_S(span_s * u)));
            write_u16(rdram, v + 10, static_cast<uint16_t>(TRUNC_W_S(span_t * r)));
        }
        // Row bytes 0-3 are the birth colour A, B, G, R; 4-7 the death colour.
        for (uint32_t ch = 0; ch < 4; ++ch) {
            auto from = static_cast<float>(read_u8(rdram, row + 3 - ch));
            auto to = static_cast<float>(read_u8(rdram, row + 7 - ch));
            write_u8(rdram, v + 12 + ch, colour_byte(from + (to - from) * w, bound));
        }
        r += step;
    }
}

// fx_face_camera 0x00260E1C  a0=part a1=a newer part a2=camera_view a3=float matrix out
// The part's ring lies across the trail and faces the camera: row 2 along the
// camera axis, row 1 the trail direction without its part along that axis, row 0
// across both; each scaled by the part's scale.
void fx_face_camera(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t part = kalvo::arg_u32(rdram, ctx, 0), newer = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t view = kalvo::arg_u32(rdram, ctx, 2), m = kalvo::arg_u32(rdram, ctx, 3);
    uint32_t sp = kalvo::open_frame(ctx, k_face_frame);
    float d[3], c[3], e[3], x[3];
    for (uint32_t i = 0; i < 3; ++i)
        write_f32(rdram, sp + k_dir + 4 * i, f(rdram, part + pt::position + 4 * i) - f(rdram, newer + pt::position + 4 * i));
    call(rdram, ctx, vec3_normalize, {sp + k_dir});
    write_f32(rdram, sp + k_probe, 0.0f);
    write_f32(rdram, sp + k_probe + 4, 0.0f);
    write_f32(rdram, sp + k_probe + 8, f(rdram, k_probe_z));
    call(rdram, ctx, mtx_mul_dir, {view + cv::world_to_camera, sp + k_probe, sp + k_axis});
    for (uint32_t i = 0; i < 3; ++i) {
        d[i] = f(rdram, sp + k_dir + 4 * i);
        c[i] = f(rdram, sp + k_axis + 4 * i);
    }
    c[1] = -c[1];
    c[2] = -c[2];
    float along = d[0] * c[0] + d[1] * c[1] + d[2] * c[2];
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, sp + k_across + 4 * i, d[i] - c[i] * along);
    call(rdram, ctx, vec3_normalize, {sp + k_across});
    for (uint32_t i = 0; i < 3; ++i) e[i] = f(rdram, sp + k_across + 4 * i);
    x[0] = c[1] * e[2] - c[2] * e[1];
    x[1] = c[2] * e[0] - c[0] * e[2];
    x[2] = c[0] * e[1] - c[1] * e[0];
    kalvo::close_frame(ctx, k_face_frame);
    float sx = f(rdram, part + pt::scale), sy = f(rdram, part + pt::scale + 4), sz = f(rdram, part + pt::scale + 8);
    call(rdram, ctx, mtx_identity, {m});
    for (uint32_t i = 0; i < 3; ++i) {
        write_f32(rdram, m + 4 * i, x[i] * sx);
        write_f32(rdram, m + 0x10 + 4 * i, e[i] * sy);
        write_f32(rdram, m + 0x20 + 4 * i, c[i] * sz);
        write_f32(rdram, m + 0x30 + 4 * i, f(rdram, part + pt::position + 4 * i));
    }
}

// fx_refresh_bound_parts 0x00260FC0  a0=trail
// Measures the trail anew while it re-poses the bound parts; a trail whose parts
// were re-posed is fed again for its whole life.
void fx_refresh_bound_parts(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t trail = kalvo::arg_u32(rdram, ctx, 0);
    float length = 0.0f;
    bool refreshed = false;
    for (uint32_t p = read_u32(rdram, trail + tr::parts + list::head); p != 0; p = read_u32(rdram, p + list::next)) {
        if (refresh_one(rdram, ctx, trail, p, k_bound_scale)) refreshed = true;
        length += link_to_previous(rdram, ctx, p);
    }
    write_f32(rdram, trail + tr::length, length);
    if (!refreshed) return;
    uint32_t desc = desc_of(rdram, trail);
    write_f32(rdram, trail + tr::life, f(rdram, desc + ds::life));
    if (read_u8(rdram, desc + ds::coord_mode) == k_coord_restretch && length > 0.0f) stretch_coords(rdram, trail);
}

// fx_draw_mesh 0x002611DC  a0=system a1=trail a2=camera_view
void fx_draw_mesh(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t system = kalvo::arg_u32(rdram, ctx, 0), trail = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t view = kalvo::arg_u32(rdram, ctx, 2);
    uint32_t flags = read_u32(rdram, trail + tr::flags);
    if (flags & keyed) call(rdram, ctx, fx_refresh_bound_parts, {trail});
    if (flags & camera_facing) call(rdram, ctx, fx_face_camera_all, {trail, view});
    if (read_u32(rdram, trail + tr::parts + list::count) < 2) return;
    uint32_t desc = desc_of(rdram, trail);
    uint32_t sp = kalvo::open_frame(ctx, k_mesh_frame);
    uint32_t info = sp + k_info;
    bool textured = read_s32(rdram, trail + tr::texture_index) >= 0;
    uint32_t res = 0;
    float w = f(rdram, k_wrap_period);
    if (textured) {
        res = call_v0(rdram, ctx, tex_acquire, {trail + tr::texture_id, k_texture_class, 0});
        if (res == 0) {  // not loaded yet: drawn once it is
            kalvo::close_frame(ctx, k_mesh_frame);
            return;
        }
        call(rdram, ctx, tex_resolve_parts, {res, info});
        // A texture without images has nothing to load or animate through.
        if (read_s32(rdram, info) <= 0) {
            call(rdram, ctx, res_release, {0, res});
            kalvo::close_frame(ctx, k_mesh_frame);
            return;
        }
        write_f32(rdram, trail + tr::tex_accumulator, wrap_below_period(f(rdram, trail + tr::tex_accumulator), w));
        uint32_t header = read_u32(rdram, info + 8);
        uint32_t format = read_u8(rdram, header);
        if (format == 0 || format == 1) call(rdram, ctx, func_0020B708, {U32(k_texture_combine)});
        else if (format == 3) call(rdram, ctx, func_0020B708, {U32(k_tinted_combine)});
        call(rdram, ctx, static_0_0020BC94, {U32(k_textured_render_mode)});
        if (format == 3) {
            dl::append(rdram, 0xFB000000, rgb_word(rdram, desc + ds::env_colour));
            dl::append(rdram, 0xFA000000, rgb_word(rdram, desc + ds::prim_colour));
        }
    }
    uint32_t n = read_u8(rdram, desc + ds::ring_size);
    uint32_t s1 = read_u32(rdram, trail + tr::parts + list::tail);
    uint32_t s2 = read_u32(rdram, s1 + list::prev);
    if (textured) {
        uint32_t image = call_v0(rdram, ctx, fx_anim_frame, {trail, desc, info});
        call(rdram, ctx, tex_load, {trail + tr::texture_id, res, image, 0, 0xFFFF, 0xFFFF, 0, 0, 0});
    }
    dl::append(rdram, 0xDA380003, this_slot(rdram, s1));
    uint32_t load_low = 0x01000000 | n << 12 | ((2 * n) & 0xFF);
    uint32_t load_high = 0x01000000 | n << 12 | ((4 * n) & 0xFF);
    uint32_t ring_info = textured ? info : 0;
    while (s2 != 0 && f(rdram, s1 + pt::timer) > 0.0f && f(rdram, s2 + pt::timer) > 0.0f) {
        uint32_t b1 = call_v0(rdram, ctx, fx_vtx_alloc, {system, n});
        if (b1 == 0) break;
        float u1 = f(rdram, s1 + pt::coord);
        call(rdram, ctx, fx_build_ring, {trail, s1, b1, bits(u1), ring_info});
        dl::append(rdram, load_low, b1);
        dl::append(rdram, 0xDA380003, this_slot(rdram, s2));
        uint32_t b2 = call_v0(rdram, ctx, fx_vtx_alloc, {system, n});
        if (b2 == 0) break;
        float u2 = f(rdram, s2 + pt::coord);
        if (textured) u2 = wrap_to_limit(u2, u1, w);
        call(rdram, ctx, fx_build_ring, {trail, s2, b2, bits(u2), ring_info});
        dl::append(rdram, load_high, b2);
        for (uint32_t k = 0; k + 1 < n; ++k) append_tri2(rdram, k, n + k, n + k + 1, k, n + k + 1, k + 1);
        if (read_u8(rdram, desc + ds::closed) != 0) {
            uint32_t m = n == 0 ? 0 : n - 1;
            append_tri2(rdram, m, m + n, n, m, n, 0);
        }
        s1 = s2;
        s2 = read_u32(rdram, s2 + list::prev);
    }
    if (textured) call(rdram, ctx, res_release, {0, res});
    kalvo::close_frame(ctx, k_mesh_frame);
}

// fx_anim_frame 0x00261818  a0=trail a1=descriptor a2=texture_info -> v0=image index
// Without images the remainders have no divisor: modes 2 to 5 then give image 0.
void fx_anim_frame(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t trail = kalvo::arg_u32(rdram, ctx, 0), desc = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t info = kalvo::arg_u32(rdram, ctx, 2);
    int32_t frame = TRUNC_W_S(f(rdram, trail + tr::clock));
    int64_t images = read_s32(rdram, info);
    int64_t image = frame;
    uint32_t mode = read_u8(rdram, desc + ds::anim_mode);
    if (mode >= 2 && mode <= 5 && images <= 0) {
        image = 0;
    } else if (mode <= 1) {
        if (frame >= images - 1) image = images - 1;
    } else if (mode == 2) {
        image = frame % images;
    } else if (mode == 3) {
        int64_t period = 2 * images - 2;
        if (period < 1) {
            image = 0;
        } else {
            int64_t g = frame % period;
            image = g < images ? g : period - g;
        }
    } else if (mode == 4) {
        image = call_v0(rdram, ctx, rand_next, {}) % static_cast<uint64_t>(images);
    } else if (mode == 5) {
        if (read_s32(rdram, trail + tr::random_image) == -1)
            write_u32(rdram, trail + tr::random_image,
                      U32(call_v0(rdram, ctx, rand_next, {}) % static_cast<uint64_t>(images)));
        image = read_s32(rdram, trail + tr::random_image);
    }
    kalvo::set_result_s32(ctx, static_cast<int32_t>(image));
}

// fx_vtx_alloc 0x00261F14  a0=system a1=n -> v0=n vertices of this frame's half, or 0
void fx_vtx_alloc(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t system = kalvo::arg_u32(rdram, ctx, 0);
    int32_t n = kalvo::arg_s32(rdram, ctx, 1);
    int32_t left = read_s32(rdram, system + sys::vertices_left);
    if (left < n) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    uint32_t at = read_u32(rdram, system + sys::vertex_cursor);
    write_u32(rdram, system + sys::vertices_left, U32(left - n));
    write_u32(rdram, system + sys::vertex_cursor, at + 16 * U32(n));
    kalvo::set_result_u32(ctx, at);
}

// gfx_vtx_pool_reset 0x00261F4C  a0=system
// Starts this frame's half: the previous frame's list still points at the other.
void gfx_vtx_pool_reset(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t system = kalvo::arg_u32(rdram, ctx, 0);
    write_u32(rdram, system + sys::vertices_left, sys::vertices_per_half);
    write_u32(rdram, system + sys::vertex_cursor, system + sys::vertex_pool + sys::half_bytes * parity(rdram));
}

// fx_draw_all 0x00261F7C  a0=system a1=camera_view
// The state is set once: a textured trail leaves its modes to the trails after it.
void fx_draw_all(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t system = kalvo::arg_u32(rdram, ctx, 0), view = kalvo::arg_u32(rdram, ctx, 1);
    dl::append(rdram, 0xE7000000, 0);
    call(rdram, ctx, static_0_0020BC94, {U32(k_trail_render_mode)});
    dl::append(rdram, 0xE3000A01, 0);
    call(rdram, ctx, func_0020B708, {U32(k_shade_combine)});
    dl::append(rdram, 0xD7000000, 0);
    call(rdram, ctx, tex_invalidate_cache, {});
    dl::append(rdram, 0xD9F8FBFF, 0);
    dl::append(rdram, 0xD9FFFFFF, 0x00200004);
    call(rdram, ctx, fx_draw_list, {system, view});
}

// fx_face_camera_all 0x00262500  a0=trail a1=camera_view
// Parts are told apart by x alone: a run of parts at one x takes its direction
// from the first newer part at another x.
void fx_face_camera_all(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t trail = kalvo::arg_u32(rdram, ctx, 0), view = kalvo::arg_u32(rdram, ctx, 1);
    if (read_u32(rdram, trail + tr::parts + list::count) < 2) return;
    uint32_t sp = kalvo::open_frame(ctx, k_face_all_frame);
    uint32_t m = sp + k_matrix;
    call(rdram, ctx, mtx_identity, {m});
    for (uint32_t cur = read_u32(rdram, trail + tr::parts + list::head); cur != 0;) {
        uint32_t next = read_u32(rdram, cur + list::next);
        if (next == 0) {
            place_at(rdram, m, cur);
        } else if (x_of(rdram, next) != x_of(rdram, cur)) {
            call(rdram, ctx, fx_face_camera, {cur, next, view, m});
        } else {
            uint32_t a = next, b = read_u32(rdram, next + list::next);
            while (b != 0 && x_of(rdram, b) == x_of(rdram, a)) {
                a = b;
                b = read_u32(rdram, b + list::next);
            }
            if (b != 0) call(rdram, ctx, fx_face_camera, {a, b, view, m});
            else place_at(rdram, m, cur);
        }
        call(rdram, ctx, mtx_f2l, {m, this_slot(rdram, cur)});
        cur = next;
    }
    kalvo::close_frame(ctx, k_face_all_frame);
}

// fx_refresh_part 0x0026265C  a0=trail a1=part
void fx_refresh_part(uint8_t* rdram, kalvo_context* ctx) {
    refresh_one(rdram, ctx, kalvo::arg_u32(rdram, ctx, 0), kalvo::arg_u32(rdram, ctx, 1), k_one_part_scale);
}

// fx_draw_list 0x00262890  a0=system a1=camera_view
void fx_draw_list(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t system = kalvo::arg_u32(rdram, ctx, 0), view = kalvo::arg_u32(rdram, ctx, 1);
    for (uint32_t t = read_u32(rdram, system + sys::active + list::head); t != 0; t = read_u32(rdram, t + list::next))
        call(rdram, ctx, fx_draw_mesh, {system, t, view});
}

}  // namespace game
