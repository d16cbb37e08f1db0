// The display matrix of an object: where it is (its own position, or a point
// carried by the actor, camera or source it belongs to), its sway, its place
// against the floor or ceiling, its turn (angles, direction of flight or a
// billboard) and its size, some objects keeping a steady size on screen.
#include <cmath>

#include "kernel/kernel.h"
#include "math/math.h"
#include "rendering/camera.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"
#include "world/objects/objects.h"
#include "world/world.h"

namespace game {

namespace {
using camera::bits;
using camera::call;
using camera::call_f0;
using camera::call_f12;
using camera::call_v0;
using kalvo::read_f32;
using kalvo::read_s8;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_f32;
using kalvo::write_u32;
using namespace objects;

// These are addresses in rdram, not values: each is read with f() at the point of use. k_farthest
// is the one constant here that holds its number directly.
constexpr uint32_t k_kind_70_lift = 0x800A9158;
constexpr uint32_t k_sway_full = 0x800A915C;
constexpr uint32_t k_sway_side_up = 0x800A9160;
constexpr uint32_t k_sway_lift_up = 0x800A9164;
constexpr uint32_t k_flight_pitch = 0x800A9168;
constexpr uint32_t k_flight_up = 0x800A916C;
constexpr uint32_t k_model_yaw = 0x800A9170;
constexpr uint32_t k_heading_push = 0x800A91A4;
constexpr uint32_t k_above_floor = 0x800A91A8;
constexpr uint32_t k_snap_reach = 0x800A91AC;
constexpr uint32_t k_floor_limit = 0x800A91B0;
constexpr uint32_t k_below_ceiling = 0x800A91B4;
constexpr uint32_t k_scale_near = 0x800A91B8;
constexpr uint32_t k_scale_step = 0x800A91BC;
constexpr uint32_t k_scale_cap = 0x800A91C0;
constexpr uint32_t k_scale_step_2 = 0x800A91C4;
constexpr uint32_t k_scale_factor = 0x800A91C8;
constexpr uint32_t k_scale_in_view = 0x800A91CC;
constexpr uint32_t k_scale_no_view = 0x800A91D0;
constexpr uint32_t k_model_size = 0x800A91D4;
constexpr uint32_t k_model_depth = 0x800A91D8;
constexpr uint32_t k_sprite_depth = 0x800A91DC;
constexpr float k_farthest = 20000.0f;

// The kinds an attached object follows a frame of its actor with.
constexpr uint16_t k_frame_kinds[] = {0x68, 0x6B, 0x70, 0x802, 0x808, 0x810, 0x814, 0x818, 0x82F};
// Also listed in k_frame_kinds, which it has to be, since the lift is tested inside the
// follows_frame branch.
constexpr uint16_t k_lifted_kind = 0x70;

float f(uint8_t* rdram, uint32_t a) { return read_f32(rdram, a); }

// A kind that is not listed stays at its own position even when attached, though it still takes
// over its actor's floor triangle.
bool follows_frame(uint16_t kind) {
    for (uint16_t k : k_frame_kinds)
        if (k == kind) return true;
    return false;
}

// pos += (up x h [x h when twice]) * (-amplitude) * sin(phase) * w, the up vector
// (0, the float at `up_at`, 0) built at `up`.
void sway(uint8_t* rdram, kalvo_context* ctx, uint32_t pos, uint32_t heading, uint32_t up, uint32_t tmp,
          uint32_t up_at, float amplitude, float phase, float w, bool twice) {
    // Rebuilt on each call because the twice branch uses this vector as its output, so a second
    // sway cannot rely on what the first one left.
    write_f32(rdram, up, 0.0f);
    write_f32(rdram, up + 4, f(rdram, up_at));
    write_f32(rdram, up + 8, 0.0f);
    call(rdram, ctx, vec3_cross, {tmp, up, heading});
    // With heading (0, 0, 1) and u at up_at, the first cross gives (u, 0, 0), a sideways push, and
    // the second gives (0, -u, 0), a push along the vertical. A heading that points straight up or
    // down makes the first cross zero, so there is no sway at all.
    if (twice) {
        call(rdram, ctx, vec3_cross, {up, tmp, heading});
        for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, tmp + i, read_u32(rdram, up + i));
    }
    // The callers pass only negative amplitudes, so the minus sign turns them into a positive
    // reach.
    float s = -amplitude * call_f12(rdram, ctx, sinf, phase) * w;
    call(rdram, ctx, vec3_scale, {tmp, tmp, bits(s)});
    call(rdram, ctx, vec3_add, {pos, pos, tmp});
}
}  // namespace

// obj_build_matrix 0x00251A18  a0=object a1=fixed-point matrix out a2=camera view or 0
// a3=depth in that view (float bits), 0 without a view
void obj_build_matrix(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t o = kalvo::arg_u32(rdram, ctx, 0), out = kalvo::arg_u32(rdram, ctx, 1);
    uint32_t view = kalvo::arg_u32(rdram, ctx, 2);
    float depth = camera::from_bits(kalvo::arg_u32(rdram, ctx, 3));
    uint32_t sp = kalvo::open_frame(ctx, 0x170);
    // Four 64-byte matrices followed by five vectors 16 bytes apart. A new local has to fit below
    // 0x170, and close_frame must be given the same size as open_frame.
    uint32_t frame = sp + 0x10, r = sp + 0x50, l = sp + 0x90, basis = sp + 0xD0;
    uint32_t pos = sp + 0x110, vel = sp + 0x120, a = sp + 0x130, up = sp + 0x140, dir = sp + 0x150;
    uint32_t d = read_u32(rdram, o + obj::definition);
    uint32_t dflags = read_u32(rdram, d + def::flags);
    bool model = read_u32(rdram, d + def::model) != 0;
    uint32_t flags = read_u32(rdram, o + obj::flags);
    auto mode = read_s8(rdram, o + obj::mode);
    // Working copies. Sway, lift and the floor or ceiling placement change only pos, so they do
    // not build up in the object from one call to the next.
    collision::copy_words(rdram, pos, o + obj::position, 3);
    collision::copy_words(rdram, vel, o + obj::velocity, 3);

    float pivot = (dflags & def_flag::pivot) ? f(rdram, o + obj::height_factor) * f(rdram, o + obj::scale) : 0.0f;

    // An attached object with no actor to follow keeps its own place.
    uint32_t attached_to = (flags & flag::attached) ? read_u32(rdram, o + obj::target) : 0;
    if (attached_to != 0) {
        uint16_t kind = read_u16(rdram, o + obj::kind);
        if (follows_frame(kind)) {
            // These matrices are fixed-point, hence guMtxL2F, and take 64 bytes each: node 3
            // starts at nodes + 192.
            uint32_t nodes = read_u32(rdram, attached_to + actor::previous_node_matrices);
            auto node = read_s8(rdram, o + obj::node);
            // Part 0xFF (and any negative part) means the whole body, as the attach chose.
            if (nodes != 0 && node >= 0) call(rdram, ctx, guMtxL2F, {frame, nodes + 64 * static_cast<uint32_t>(node)});
            else call(rdram, ctx, mtx_copy, {frame, body_frame(rdram, attached_to)});
            call(rdram, ctx, mtx_mul_point, {frame, o + obj::local_position, pos});
            // The object's velocity is kept in the frame of the body; only vel and the heading
            // receive the turned direction.
            call(rdram, ctx, mtx_mul_dir, {frame, o + obj::velocity, vel});
            collision::copy_words(rdram, o + obj::position, pos, 3);
            collision::copy_words(rdram, o + obj::heading, vel, 3);
            call(rdram, ctx, vec3_normalize, {o + obj::heading});
            if (kind == k_lifted_kind) {
                float lift = f(rdram, k_kind_70_lift) * f(rdram, o + obj::scale) *
                             call_f0(rdram, ctx, actor_height, {attached_to});
                // Added after position was stored, so the object's own record stays without the
                // lift.
                write_f32(rdram, pos + 4, f(rdram, pos + 4) + lift);
            }
        }
        // Done for every kind that has an actor, as the floor and ceiling cases below measure from
        // this triangle.
        write_u32(rdram, o + obj::floor_tri, read_u32(rdram, attached_to + obj::floor_tri));
    }

    if (flags & flag::source_frame) {
        uint32_t s = read_u32(rdram, o + obj::source);
        if (s != 0) {
            // Runs after the actor branch and overwrites pos, so with both flags set the source
            // decides the place.
            call(rdram, ctx, mtx_mul_point, {body_frame(rdram, s), o + obj::local_position, pos});
            collision::copy_words(rdram, o + obj::position, pos, 3);
        }
    }

    float age = f(rdram, o + obj::age);
    if ((flags & flag::attached) == 0 && age > 0.0f) {
        float w = f(rdram, k_sway_full);
        auto ramp = static_cast<float>(read_s8(rdram, read_u32(rdram, d + def::sway_ranges) + 0x18));
        // Fades the sway in over the first part of the object's life: with ramp 10 and age 4, w is
        // 0.4. As age is above zero here, ramp is too, and the division is sound.
        if (ramp > age) w = age / ramp;
        float amplitude_1 = f(rdram, o + obj::sway_amplitude_1), amplitude_2 = f(rdram, o + obj::sway_amplitude_2);
        if (amplitude_1 < 0.0f)
            sway(rdram, ctx, pos, o + obj::heading, up, a, k_sway_side_up, amplitude_1, f(rdram, o + obj::sway_phase_1),
                 w, false);
        if (amplitude_2 < 0.0f)
            sway(rdram, ctx, pos, o + obj::heading, up, a, k_sway_lift_up, amplitude_2, f(rdram, o + obj::sway_phase_2),
                 w, true);
    }

    float ax = f(rdram, o + obj::angles), ay = f(rdram, o + obj::angles + 4), az = f(rdram, o + obj::angles + 8);
    if (model && mode != -7) {
        call(rdram, ctx, mtx_from_euler, {r, bits(ax), bits(ay + f(rdram, k_model_yaw)), bits(az)});
    } else if (model) {
        call(rdram, ctx, mtx_from_euler, {l, bits(ax + f(rdram, k_flight_pitch)), bits(ay), bits(az)});
        bool still = f(rdram, vel) == 0.0f && f(rdram, vel + 4) == 0.0f && f(rdram, vel + 8) == 0.0f;
        // An object without velocity has no direction to normalize, so it keeps facing along its
        // heading, as does one that is settling.
        collision::copy_words(rdram, dir, (still || (flags & flag::settling)) ? o + obj::heading : vel, 3);
        call(rdram, ctx, vec3_normalize, {dir});
        write_f32(rdram, up, 0.0f);
        write_f32(rdram, up + 4, f(rdram, k_flight_up));
        write_f32(rdram, up + 8, 0.0f);
        call(rdram, ctx, mtx_identity, {basis});
        // Row 1 is built from row 0, so the order matters. With dir (0, 0, 1) and u at
        // k_flight_up, row 0 is (u, 0, 0) and row 1 is (0, -u, 0): the sign and size of that float
        // carry into both rows.
        call(rdram, ctx, vec3_cross, {basis, up, dir});          // row 0: side
        call(rdram, ctx, vec3_cross, {basis + 16, basis, dir});  // row 1: up
        collision::copy_words(rdram, basis + 32, dir, 3);        // row 2: forward
        call(rdram, ctx, mtx_mul_affine, {r, l, basis});
    } else {
        call(rdram, ctx, mtx_rotate_z, {r, bits(az)});
        // For a sprite only the third angle turns the picture; the first two serve as x and y
        // offsets.
        if (ax != 0.0f || ay != 0.0f) call(rdram, ctx, mtx_translate_local, {r, bits(-ax), bits(-ay), 0});
    }

    if (pivot != 0.0f) {
        // The two shifts cancel when there is no turn. With one, the object turns about the point
        // pivot below its origin instead of the origin itself.
        call(rdram, ctx, mtx_translate_local, {r, 0, bits(pivot), 0});
        call(rdram, ctx, mtx_add_translation, {r, 0, bits(-pivot), 0});
    }

    // Cleared on every build and set again only by the snapping branch of mode -3, so the flag
    // reflects the latest placement.
    write_u32(rdram, o + obj::flags, read_u32(rdram, o + obj::flags) & ~flag::on_floor);

    uint32_t t = read_u32(rdram, o + obj::floor_tri);
    // Read after attachment, lift and sway, so the limits below act on the height that will be
    // shown.
    float y = f(rdram, pos + 4);
    bool limits = kalvo::read_u8(rdram, d + def::wall_response) != 0;
    switch (mode) {
    case -8:
        for (uint32_t i = 0; i < 12; i += 4)
            write_f32(rdram, pos + i, f(rdram, pos + i) + f(rdram, o + obj::heading + i) * f(rdram, k_heading_push));
        break;
    case -6:
    case -4:
    case -1:
        // Without the pivot flag in the definition pivot is 0 and the height stays as it was.
        write_f32(rdram, pos + 4, y + pivot);
        break;
    case -5:
        if (limits) {
            float g = call_f0(rdram, ctx, floor_height_at, {t, read_u32(rdram, pos), read_u32(rdram, pos + 8)}) +
                      f(rdram, k_above_floor);
            // Raises only: if g is 12, a y of 11 becomes 12 and a y of 15 is kept.
            if (!(y > g)) write_f32(rdram, pos + 4, g);
        }
        break;
    case -3: {
        float g = call_f0(rdram, ctx, floor_height_at, {t, read_u32(rdram, pos), read_u32(rdram, pos + 8)});
        if (dflags & def_flag::floor_snapping) {
            // Catches an object below the floor as well as one less than the reach above it;
            // higher up it is left alone and not marked.
            if (g + f(rdram, k_snap_reach) > y) {
                write_f32(rdram, pos + 4, g);
                write_u32(rdram, o + obj::flags, read_u32(rdram, o + obj::flags) | flag::on_floor);
            }
        } else {
            float limit = g + f(rdram, k_floor_limit);
            if (!(limit < y)) write_f32(rdram, pos + 4, limit);
        }
        break;
    }
    case -2:
        if (limits) {
            float c = call_f0(rdram, ctx, tri_upper_height, {t, read_u32(rdram, pos), read_u32(rdram, pos + 8)}) -
                      f(rdram, k_below_ceiling);
            // The mirror of mode -5: a height at or above c is brought down to c, a lower one is
            // kept.
            if (!(c > y)) write_f32(rdram, pos + 4, c);
        }
        break;
    default:
        break;
    }

    // Comes after all placement so that nothing can push pos out again. A length of 20000 keeps
    // each coordinate inside the signed 16-bit whole part of a fixed-point matrix.
    call(rdram, ctx, vec3_clamp_length, {pos, bits(k_farthest)});

    float k;
    if (view == 0) {
        k = f(rdram, k_scale_no_view);
    } else if ((dflags & def_flag::distance_scaled) == 0) {
        k = f(rdram, k_scale_in_view);
    } else {
        float e = depth - f(rdram, k_scale_near);
        float blend = 0.0f;
        if (!(e < 0.0f)) {
            blend = e * f(rdram, k_scale_step);
            if (blend > f(rdram, k_scale_cap)) blend = f(rdram, k_scale_cap);
            else blend = e * f(rdram, k_scale_step_2);
        }
        uint32_t sizes = read_u32(rdram, d + def::size_ranges);
        float n = f(rdram, sizes + 0x1C), fa = f(rdram, sizes + 0x20);
        // Growing in step with depth offsets the shrinking of perspective: at the same blend,
        // twice the depth gives twice the k. The blend moves the size from n towards fa; nearer
        // than k_scale_near it is 0 and n applies alone.
        k = f(rdram, k_scale_factor) * depth * (n + (fa - n) * blend);
    }

    float width = f(rdram, o + obj::size), height = f(rdram, o + obj::height_factor);
    if (model) {
        float g = f(rdram, o + obj::scale) * k * f(rdram, k_model_size);
        // The third axis takes its factor from a shared constant, as the object holds only a width
        // and a height. Scaling comes before the row swap, so the factors belong to the axes as
        // they stand before it.
        call(rdram, ctx, mtx_scale_axes, {r, bits(width * g), bits(height * g), bits(f(rdram, k_model_depth) * g)});
        call(rdram, ctx, mtx_swap_rows_yz, {r});
    } else {
        float g = f(rdram, o + obj::scale) * k;
        call(rdram, ctx, mtx_scale_axes, {r, bits(width * g), bits(height * g), bits(f(rdram, k_sprite_depth) * g)});
    }

    uint32_t orient = call_v0(rdram, ctx, obj_orient_matrix, {o, view});
    uint32_t m = r;
    if (orient != 0) {
        // The product goes to frame, whose attachment matrix is no longer needed, so r is not
        // overwritten while it is being read.
        call(rdram, ctx, mtx_mul_affine, {frame, r, orient});
        m = frame;
    }
    // The position goes in last, so neither the scale nor the orientation matrix can move the
    // object from its place.
    call(rdram, ctx, mtx_add_translation, {m, read_u32(rdram, pos), read_u32(rdram, pos + 4), read_u32(rdram, pos + 8)});
    call(rdram, ctx, mtx_f2l, {m, out});
    kalvo::close_frame(ctx, 0x170);
}

}  // namespace game
