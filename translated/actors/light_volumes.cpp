// Placed coloured lights: a unit box in the light's own frame, moved, scaled and
// turned into the world. Level loading turns each definition into a runtime
// volume; the model lighting and the world's lighting query ask a volume for its
// falloff and its contribution at a point, and the glow wave makes glowing lights
// pulse with the frame counter.
#include <cmath>

#include "actors/lighting.h"
#include "actors/drawing_records.h"
#include "kernel/calls.h"
#include "math/math.h"
#include "world/collision/collision.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_s32;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::call;
using kernel::call_stacked;
using namespace collision;
namespace lv = light_volume;

// Game-data floats of the definition's units and the local box.
constexpr uint32_t k_position_unit = 0x800A7CD8;
constexpr uint32_t k_angle_unit = 0x800A7CDC;
constexpr uint32_t k_direction_length = 0x800A7CE0;
constexpr uint32_t k_direction_angle_unit = 0x800A7CE4;
constexpr uint32_t k_scale_unit = 0x800A7CE8;
constexpr uint32_t k_edge_unit = 0x800A7CEC;
constexpr uint32_t k_colour_unit = 0x800A7CF8;
constexpr uint32_t k_corner_low = 0x800A7D10;
constexpr uint32_t k_corner_high_x = 0x800A7D14;
constexpr uint32_t k_corner_high_y = 0x800A7D18;
constexpr uint32_t k_corner_high_z = 0x800A7D1C;
constexpr uint32_t k_bound_high = 0x800A7D20;
constexpr uint32_t k_bound_low = 0x800A7D24;
constexpr uint32_t k_sphere_index_scale = 0x800A7D28;
constexpr uint32_t k_cone_index_scale = 0x800A7D2C;
constexpr uint32_t k_full_strength = 0x800A7D30;
constexpr uint32_t k_square_facing = 0x800A7D34;
// Game-data tables: square roots for spheres and cones (65 floats each) and the
// glow wave (90 signed bytes).
constexpr uint32_t k_sphere_roots = 0x800AC9D8;
constexpr uint32_t k_cone_roots = 0x800ACADC;
constexpr uint32_t k_root_entries = 65;
constexpr uint32_t k_glow_wave = 0x800AD93C;
constexpr uint32_t k_glow_wave_entries = 90;
constexpr uint32_t k_frame_counter = 0x800AB68C;

// light_volume_def fields.
constexpr uint32_t k_def_position = 0x00;
constexpr uint32_t k_def_rotation = 0x0C;
constexpr uint32_t k_def_scale = 0x18;
constexpr uint32_t k_def_edge = 0x24;
constexpr uint32_t k_def_wrap = 0x28;
constexpr uint32_t k_def_shape = 0x2F;
constexpr uint32_t k_def_subtractive = 0x34;
constexpr uint32_t k_def_glow = 0x3B;
constexpr uint32_t k_def_colour = 0x3C;

constexpr uint8_t k_shape_sphere = 0, k_shape_box = 1, k_shape_cone = 2;
constexpr uint32_t k_matrix_bytes = 64;

Vec3 scaled_ints(uint8_t* rdram, uint32_t a, float unit) {
    return {static_cast<float>(read_s32(rdram, a)) * unit, static_cast<float>(read_s32(rdram, a + 4)) * unit,
            static_cast<float>(read_s32(rdram, a + 8)) * unit};
}

// Post-multiplies the matrix m by a fresh rotation about one axis (m then R),
// through `scratch` (two matrices of room).
void post_rotate(uint8_t* rdram, kalvo_context* ctx, uint32_t m, kalvo_func rotate, float angle, uint32_t scratch) {
    call(rotate, rdram, ctx, {scratch, fbits(angle)});
    call(mtx_mul_affine, rdram, ctx, {scratch + k_matrix_bytes, m, scratch});
    copy_words(rdram, m, scratch + k_matrix_bytes, 16);
}

// Twice the integer word, as the console's shift doubles it: wrapping, never overflowing.
float doubled(uint8_t* rdram, uint32_t a) { return static_cast<float>(static_cast<int32_t>(read_u32(rdram, a) << 1)); }

// The falloff's answer for a point outside the volume.
void outside(uint8_t* rdram, kalvo_context* ctx, uint32_t dir, uint32_t strength) {
    write_vec(rdram, dir, {0.0f, 0.0f, 0.0f});
    write_f32(rdram, strength, 0.0f);
    kalvo::set_result_u32(ctx, 0);
}

// Entry i of one of the 65-entry root tables; an index the data pushes outside
// the table reads its nearest end.
float root_entry(uint8_t* rdram, uint32_t table, float scaled) {
    int32_t i = kalvo::checked_convert<int32_t>(scaled);
    if (i < 0) i = 0;
    if (i >= static_cast<int32_t>(k_root_entries)) i = k_root_entries - 1;
    return read_f32(rdram, table + 4 * static_cast<uint32_t>(i));
}
}  // namespace

// actor_setup_from_level_def 0x0021BEB8  a0=light_volume to fill a1=light_volume_def
void actor_setup_from_level_def(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t l = reg(ctx, 0), d = reg(ctx, 1);
    uint8_t shape = read_u8(rdram, d + k_def_shape);
    write_u8(rdram, l + lv::shape, shape);
    Vec3 p = scaled_ints(rdram, d + k_def_position, read_f32(rdram, k_position_unit));

    uint32_t sp = kalvo::open_frame(ctx, 0x18 + 2 * k_matrix_bytes + 8 * 12 + 16);
    uint32_t scratch = sp + 0x18, corners = scratch + 2 * k_matrix_bytes, probe = corners + 8 * 12;
    uint32_t m = l + lv::light_to_world;
    Vec3 r{0.0f, 0.0f, 0.0f};
    if (shape == k_shape_box) {
        // A box light shines along a fixed direction; the box itself is not turned.
        float unit = read_f32(rdram, k_direction_angle_unit);
        call(mtx_identity, rdram, ctx, {m});
        post_rotate(rdram, ctx, m, mtx_rotate_z, static_cast<float>(read_s32(rdram, d + k_def_rotation)) * unit, scratch);
        post_rotate(rdram, ctx, m, mtx_rotate_y, static_cast<float>(read_s32(rdram, d + k_def_rotation + 4)) * unit,
                    scratch);
        write_vec(rdram, probe, {0.0f, read_f32(rdram, k_direction_length), 0.0f});
        call(mtx_project_point, rdram, ctx, {m, probe, l + lv::direction});
    } else {
        r = scaled_ints(rdram, d + k_def_rotation, read_f32(rdram, k_angle_unit));
    }
    write_u32(rdram, l + lv::unturned, (r.x > 0.0f || r.y > 0.0f || r.z > 0.0f) ? 0 : 1);

    Vec3 s = scaled_ints(rdram, d + k_def_scale, read_f32(rdram, k_scale_unit));
    float edge_unit = read_f32(rdram, k_edge_unit);
    write_f32(rdram, l + lv::edge, doubled(rdram, d + k_def_edge) * edge_unit);
    write_f32(rdram, l + lv::wrap, doubled(rdram, d + k_def_wrap) * edge_unit);
    float colour_unit = read_f32(rdram, k_colour_unit);
    for (uint32_t k = 0; k < 12; k += 4)
        write_f32(rdram, l + lv::colour + k, static_cast<float>(read_u32(rdram, d + k_def_colour + k)) * colour_unit);
    write_u32(rdram, l + lv::subtractive, read_u32(rdram, d + k_def_subtractive));
    write_u8(rdram, l + lv::glow_kind, read_u8(rdram, d + k_def_glow));

    call(mtx_identity, rdram, ctx, {m});
    call(mtx_scale_columns, rdram, ctx, {m, fbits(s.x), fbits(s.y), fbits(s.z)});
    post_rotate(rdram, ctx, m, mtx_rotate_z, r.z, scratch);
    post_rotate(rdram, ctx, m, mtx_rotate_y, r.y, scratch);
    post_rotate(rdram, ctx, m, mtx_rotate_x, r.x, scratch);
    Vec3 t = read_vec(rdram, m + 48);
    write_vec(rdram, m + 48, {t.x + p.x, t.y + p.y, t.z + p.z});
    call(mtx_invert, rdram, ctx, {l + lv::world_to_light, m});

    float low = read_f32(rdram, k_corner_low);
    float high[3] = {read_f32(rdram, k_corner_high_x), read_f32(rdram, k_corner_high_y), read_f32(rdram, k_corner_high_z)};
    for (uint32_t i = 0; i < 8; ++i) {
        write_vec(rdram, probe, {(i & 1) ? high[0] : low, (i & 2) ? high[1] : low, (i & 4) ? high[2] : low});
        call(mtx_project_point, rdram, ctx, {m, probe, corners + 12 * i});
    }
    call(bounds3_from_points, rdram, ctx, {l + lv::box, 8, corners});
    kalvo::close_frame(ctx, 0x18 + 2 * k_matrix_bytes + 8 * 12 + 16);
}

// actor_point_in_range 0x0021C248  a0=light_volume a1-a3=point in the light's frame
// (float bits) sp+0x10=direction out (3 floats) sp+0x14=strength out
// -> v0=1 inside (outputs written), 0 outside (both outputs zeroed)
void actor_point_in_range(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t l = reg(ctx, 0);
    float x = arg_float(rdram, ctx, 1), y = arg_float(rdram, ctx, 2), z = arg_float(rdram, ctx, 3);
    uint32_t dir = kalvo::arg_u32(rdram, ctx, 4), strength = kalvo::arg_u32(rdram, ctx, 5);
    float lo = read_f32(rdram, k_bound_low), hi = read_f32(rdram, k_bound_high);
    if (!(lo < x && x < hi) || !(lo < y && y < hi) || !(lo < z && z < hi)) return outside(rdram, ctx, dir, strength);

    uint8_t shape = read_u8(rdram, l + lv::shape);
    float d = 0.0f;
    if (shape == k_shape_sphere) {
        float q = x * x + y * y + z * z;
        if (q > hi) return outside(rdram, ctx, dir, strength);
        d = root_entry(rdram, k_sphere_roots, q * read_f32(rdram, k_sphere_index_scale));
    } else if (shape == k_shape_box) {
        d = std::fabs(x);
        if (std::fabs(y) > d) d = std::fabs(y);
        if (std::fabs(z) > d) d = std::fabs(z);
    } else if (shape == k_shape_cone) {
        float r2 = y * y + z * z;
        if (!(x > 0.0f) || !(r2 <= x * x)) return outside(rdram, ctx, dir, strength);
        d = root_entry(rdram, k_cone_roots, r2 * read_f32(rdram, k_cone_index_scale)) / x;
    }
    float full = read_f32(rdram, k_full_strength), edge = read_f32(rdram, l + lv::edge);
    float f = full - d;
    write_f32(rdram, strength, f < edge ? f / edge : full);

    if (shape == k_shape_box) copy_words(rdram, dir, l + lv::direction, 3);
    else write_vec(rdram, dir, {x, y, z});
    call(vec3_normalize, rdram, ctx, {dir});
    kalvo::set_result_u32(ctx, 1);
}

// light_volume_contribution 0x0021C4F0  a0=light_volume a1-a3=world point
// sp+0x10..0x18=world normal sp+0x1C=world-to-light matrix sp+0x20=colour out
// sp+0x24=strength out or 0 -> v0=1 when the point lies in the volume, else 0
// (outputs untouched)
void light_volume_contribution(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t l = reg(ctx, 0);
    Vec3 p{arg_float(rdram, ctx, 1), arg_float(rdram, ctx, 2), arg_float(rdram, ctx, 3)};
    Vec3 n{arg_float(rdram, ctx, 4), arg_float(rdram, ctx, 5), arg_float(rdram, ctx, 6)};
    uint32_t w = kalvo::arg_u32(rdram, ctx, 7), colour = kalvo::arg_u32(rdram, ctx, 8);
    uint32_t strength_out = kalvo::arg_u32(rdram, ctx, 9);

    uint32_t sp = kalvo::open_frame(ctx, 0x18 + 4 * 12 + 8);
    uint32_t pl = sp + 0x18, nl = pl + 12, dir = nl + 12, falloff = dir + 12, in = falloff + 4;
    if (read_u32(rdram, l + lv::unturned) == 0) {
        write_vec(rdram, in, p);
        call(mtx_mul_point, rdram, ctx, {w, in, pl});
        write_vec(rdram, in, n);
        call(mtx_mul_dir, rdram, ctx, {w, in, nl});
    } else {
        // Not turned: only the scale on the diagonal and the move count.
        float w00 = read_f32(rdram, w), w11 = read_f32(rdram, w + 20), w22 = read_f32(rdram, w + 40);
        write_vec(rdram, pl, {p.x * w00 + read_f32(rdram, w + 48), p.y * w11 + read_f32(rdram, w + 52),
                              p.z * w22 + read_f32(rdram, w + 56)});
        write_vec(rdram, nl, {n.x * w00, n.y * w11, n.z * w22});
    }
    call(vec3_normalize, rdram, ctx, {nl});
    Vec3 local = read_vec(rdram, pl);
    uint32_t inside = call_stacked(actor_point_in_range, rdram, ctx,
                                   {l, fbits(local.x), fbits(local.y), fbits(local.z), dir, falloff});
    if (inside != 0) {
        Vec3 d = read_vec(rdram, dir), nn = read_vec(rdram, nl);
        float facing = -(d.x * nn.x + d.y * nn.y + d.z * nn.z);
        if (!(facing > 0.0f)) facing = 0.0f;
        float wrap = read_f32(rdram, l + lv::wrap);
        float k = wrap + (read_f32(rdram, k_square_facing) - wrap) * facing;
        float s = read_f32(rdram, falloff) * k;
        if (!(s > 0.0f)) s = 0.0f;
        if (read_u32(rdram, l + lv::subtractive) != 0) s = -s;
        if (strength_out != 0) write_f32(rdram, strength_out, s);
        Vec3 c = read_vec(rdram, l + lv::colour);
        write_vec(rdram, colour, {c.x * s, c.y * s, c.z * s});
    }
    kalvo::close_frame(ctx, 0x18 + 4 * 12 + 8);
    kalvo::set_result_u32(ctx, inside != 0 ? 1 : 0);
}

// actor_phase_wave 0x0021D82C  a0=light_volume -> f0=the glow value of this frame
// The index is reduced as an unsigned value, so no frame count reaches outside the wave.
void actor_phase_wave(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t slot = read_u8(rdram, reg(ctx, 0) + lv::phase) % 7 + 1;
    uint32_t i = (slot * 16 + read_u32(rdram, k_frame_counter)) % k_glow_wave_entries;
    kalvo::set_result_f32(ctx, static_cast<float>(kalvo::read_s8(rdram, k_glow_wave + i)));
}

}  // namespace game
