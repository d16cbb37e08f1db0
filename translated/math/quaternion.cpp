// Quaternions (x, y, z, w; w the scalar part): interpolation, the product, the
// rotation matrix, the turn toward a target and the quaternion of a direction.
// A unit quaternion q turns a row vector v into the vector part of q.(v,0).q*.
#include <bit>

#include "math/data.h"
#include "math/math.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;

constexpr uint32_t k_slerp_unit = 0x800A791C;
constexpr uint32_t k_interp_close = 0x800A7920;
constexpr uint32_t k_interp_linear_unit = 0x800A7924;
constexpr uint32_t k_interp_slerp_unit = 0x800A7928;
constexpr uint32_t k_direction_zero_w = 0x800A7958;
constexpr uint32_t k_direction_unit = 0x800A795C;
constexpr uint32_t k_direction_opposite_limit = 0x800A7960;
constexpr uint32_t k_direction_along_limit = 0x800A7964;
constexpr uint32_t k_direction_axis_unit = 0x800A7968;
constexpr uint32_t k_direction_half = 0x800A796C;
constexpr uint32_t k_normalize_unit = 0x800A7A64;
constexpr uint32_t k_from_quat_unit = 0x800A7A68;
constexpr uint32_t k_turn_slope = 0x800A7A6C;
constexpr uint32_t k_turn_offset = 0x800A7A70;
constexpr uint32_t k_turn_unit = 0x800A7A74;
}  // namespace

// quat_slerp 0x00211C0C  a0=output a1=t (float bits) a2=q0 a3=q1; output may be q0 or q1
// q1 is negated when that brings it into q0's hemisphere (ties keep q1).
void quat_slerp(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), pa = U32(ctx->r6), pb = U32(ctx->r7);
    float t = std::bit_cast<float>(U32(ctx->r5));
    float q0[4], q1[4], n1[4];
    for (uint32_t i = 0; i < 4; ++i) {
        q0[i] = read_f32(rdram, pa + 4 * i);
        q1[i] = read_f32(rdram, pb + 4 * i);
        n1[i] = -q1[i];
    }
    float d = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3];
    float dn = q0[0] * n1[0] + q0[1] * n1[1] + q0[2] * n1[2] + q0[3] * n1[3];
    float c = d;
    if (d < dn) {
        c = dn;
        for (uint32_t i = 0; i < 4; ++i) q1[i] = n1[i];
    }
    ctx->f12.fl = c;
    math_acosf(rdram, ctx);
    float theta = ctx->f0.fl;
    ctx->f12.fl = theta;
    sinf(rdram, ctx);
    float s = ctx->f0.fl;
    if (s == 0.0f) {
        for (uint32_t i = 0; i < 4; ++i) write_f32(rdram, out + 4 * i, q0[i]);
        return;
    }
    float unit = read_f32(rdram, k_slerp_unit);
    float k = unit / s;
    ctx->f12.fl = (unit - t) * theta;
    sinf(rdram, ctx);
    float w0 = ctx->f0.fl * k;
    ctx->f12.fl = t * theta;
    sinf(rdram, ctx);
    float w1 = ctx->f0.fl * k;
    for (uint32_t i = 0; i < 4; ++i) write_f32(rdram, out + 4 * i, w0 * q0[i] + w1 * q1[i]);
}

// quat_interp 0x00211E30  a0=output a1=t (float bits) a2=q0 a3=q1; output may be q0 or q1
// Close quaternions blend linearly and renormalise; the others interpolate on
// the sphere as quat_slerp does.
void quat_interp(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), pa = U32(ctx->r6), pb = U32(ctx->r7);
    float t = std::bit_cast<float>(U32(ctx->r5));
    float q0[4], q1[4], n1[4];
    for (uint32_t i = 0; i < 4; ++i) {
        q0[i] = read_f32(rdram, pa + 4 * i);
        q1[i] = read_f32(rdram, pb + 4 * i);
        n1[i] = -q1[i];
    }
    float d = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3];
    float dn = q0[0] * n1[0] + q0[1] * n1[1] + q0[2] * n1[2] + q0[3] * n1[3];
    float c = d;
    if (d < dn) {
        c = dn;
        for (uint32_t i = 0; i < 4; ++i) q1[i] = n1[i];
    }
    if (c > read_f32(rdram, k_interp_close)) {
        float r[4];
        for (uint32_t i = 0; i < 4; ++i) r[i] = q0[i] + (q1[i] - q0[i]) * t;
        ctx->f12.fl = r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3];
        sqrtf(rdram, ctx);
        float len = ctx->f0.fl;
        if (len != 0.0f) {
            float k = read_f32(rdram, k_interp_linear_unit) / len;
            for (uint32_t i = 0; i < 4; ++i) r[i] = r[i] * k;
        }
        for (uint32_t i = 0; i < 4; ++i) write_f32(rdram, out + 4 * i, r[i]);
        return;
    }
    ctx->f12.fl = c;
    math_acosf(rdram, ctx);
    float theta = ctx->f0.fl;
    ctx->f12.fl = theta;
    sinf(rdram, ctx);
    float s = ctx->f0.fl;
    if (s == 0.0f) {
        for (uint32_t i = 0; i < 4; ++i) write_f32(rdram, out + 4 * i, q0[i]);
        return;
    }
    float unit = read_f32(rdram, k_interp_slerp_unit);
    float k = unit / s;
    ctx->f12.fl = (unit - t) * theta;
    sinf(rdram, ctx);
    float w0 = ctx->f0.fl * k;
    ctx->f12.fl = t * theta;
    sinf(rdram, ctx);
    float w1 = ctx->f0.fl * k;
    for (uint32_t i = 0; i < 4; ++i) write_f32(rdram, out + 4 * i, w0 * q0[i] + w1 * q1[i]);
}

// quat_from_direction 0x00212968  a0=output quaternion a1=direction -> v0=a0
// The quaternion that turns +Z onto the direction. A direction along either
// end of the Z axis gives the no-turn quaternion. The sine of the half angle
// is left in a shared game word.
void quat_from_direction(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), d = U32(ctx->r5);
    float dx = read_f32(rdram, d), dy = read_f32(rdram, d + 4), dz = read_f32(rdram, d + 8);
    ctx->f12.fl = dx * dx + dy * dy + dz * dz;
    sqrtf(rdram, ctx);
    float len = ctx->f0.fl;
    if (len == 0.0f) {
        write_f32(rdram, out, 0.0f);
        write_f32(rdram, out + 4, 0.0f);
        write_f32(rdram, out + 8, 0.0f);
        write_f32(rdram, out + 12, read_f32(rdram, k_direction_zero_w));
        kalvo::set_result_u32(ctx, out);
        return;
    }
    float unit = read_f32(rdram, k_direction_unit);
    float k = unit / len;
    float nx = dx * k, ny = dy * k, nz = dz * k;
    bool aligned = nz < 0.0f ? -nz > read_f32(rdram, k_direction_opposite_limit)
                             : nz >= 0.0f && nz > read_f32(rdram, k_direction_along_limit);
    float s, c;
    if (aligned) {
        ctx->f12.fl = 0.0f;
        sinf(rdram, ctx);
        s = ctx->f0.fl;
        ctx->f12.fl = 0.0f;
        cosf(rdram, ctx);
        c = ctx->f0.fl;
        write_f32(rdram, out, 0.0f);
        write_f32(rdram, out + 4, 0.0f);
        write_f32(rdram, out + 8, nz * s);
        write_f32(rdram, out + 12, c);
    } else {
        ctx->f12.fl = unit * nz;
        math_acosf(rdram, ctx);
        float half = ctx->f0.fl * read_f32(rdram, k_direction_half);
        // Axis = (0, 0, unit) x n.
        float ax = 0.0f * nz - unit * ny, ay = unit * nx - 0.0f * nz, az = 0.0f * ny - 0.0f * nx;
        ctx->f12.fl = ax * ax + ay * ay + az * az;
        sqrtf(rdram, ctx);
        float alen = ctx->f0.fl;
        if (alen != 0.0f) {
            float ak = read_f32(rdram, k_direction_axis_unit) / alen;
            ax = ax * ak;
            ay = ay * ak;
        }
        ctx->f12.fl = half;
        sinf(rdram, ctx);
        s = ctx->f0.fl;
        ctx->f12.fl = half;
        cosf(rdram, ctx);
        c = ctx->f0.fl;
        write_f32(rdram, out, ax * s);
        write_f32(rdram, out + 4, ay * s);
        write_f32(rdram, out + 8, 0.0f);
        write_f32(rdram, out + 12, c);
    }
    write_f32(rdram, math_data::direction_half_sine, s);
    kalvo::set_result_u32(ctx, out);
}

// quat_mul 0x002150B0  a0=output a1=a a2=b (distinct): the rotation a, then b (Hamilton product b.a)
// Components are written as they are computed.
void quat_mul(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), a = U32(ctx->r5), b = U32(ctx->r6);
    write_f32(rdram, out,
              read_f32(rdram, b + 12) * read_f32(rdram, a) - read_f32(rdram, b + 8) * read_f32(rdram, a + 4) +
                  read_f32(rdram, b + 4) * read_f32(rdram, a + 8) + read_f32(rdram, b) * read_f32(rdram, a + 12));
    write_f32(rdram, out + 4,
              read_f32(rdram, b + 8) * read_f32(rdram, a) + read_f32(rdram, b + 12) * read_f32(rdram, a + 4) -
                  read_f32(rdram, b) * read_f32(rdram, a + 8) + read_f32(rdram, b + 4) * read_f32(rdram, a + 12));
    write_f32(rdram, out + 8,
              -read_f32(rdram, b + 4) * read_f32(rdram, a) + read_f32(rdram, b) * read_f32(rdram, a + 4) +
                  read_f32(rdram, b + 12) * read_f32(rdram, a + 8) + read_f32(rdram, b + 8) * read_f32(rdram, a + 12));
    write_f32(rdram, out + 12,
              -read_f32(rdram, b) * read_f32(rdram, a) - read_f32(rdram, b + 4) * read_f32(rdram, a + 4) -
                  read_f32(rdram, b + 8) * read_f32(rdram, a + 8) + read_f32(rdram, b + 12) * read_f32(rdram, a + 12));
}

// quat_normalize 0x002151BC  a0=q; normalised in place, a zero quaternion left as it is
void quat_normalize(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t q = U32(ctx->r4);
    float v[4];
    for (uint32_t i = 0; i < 4; ++i) v[i] = read_f32(rdram, q + 4 * i);
    ctx->f12.fl = v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3];
    sqrtf(rdram, ctx);
    float len = ctx->f0.fl;
    if (len == 0.0f) return;
    float k = read_f32(rdram, k_normalize_unit) / len;
    for (uint32_t i = 0; i < 4; ++i) write_f32(rdram, q + 4 * i, v[i] * k);
}

// mtx_from_quat 0x0021525C  a0=q a1=output matrix (q need not be of unit length)
void mtx_from_quat(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t q = U32(ctx->r4), m = U32(ctx->r5);
    float x = read_f32(rdram, q), y = read_f32(rdram, q + 4), z = read_f32(rdram, q + 8), w = read_f32(rdram, q + 12);
    write_f32(rdram, m + 0, w * w + x * x - y * y - z * z);
    write_f32(rdram, m + 4, (x + x) * y + (w + w) * z);
    write_f32(rdram, m + 8, (x + x) * z - (w + w) * y);
    write_f32(rdram, m + 12, 0.0f);
    write_f32(rdram, m + 16, (x + x) * y - (w + w) * z);
    write_f32(rdram, m + 20, w * w - x * x + y * y - z * z);
    write_f32(rdram, m + 24, (y + y) * z + (w + w) * x);
    write_f32(rdram, m + 28, 0.0f);
    write_f32(rdram, m + 32, (w + w) * y + (x + x) * z);
    write_f32(rdram, m + 36, (y + y) * z - (w + w) * x);
    write_f32(rdram, m + 40, w * w - x * x - y * y + z * z);
    write_f32(rdram, m + 44, 0.0f);
    for (uint32_t i = 48; i < 60; i += 4) write_f32(rdram, m + i, 0.0f);
    write_f32(rdram, m + 60, read_f32(rdram, k_from_quat_unit));
}

// quat_lerp 0x00215330  a0=output a1=t (float bits) a2=q0 a3=q1; per component, not normalised
void quat_lerp(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), pa = U32(ctx->r6), pb = U32(ctx->r7);
    float t = std::bit_cast<float>(U32(ctx->r5));
    for (uint32_t i = 0; i < 16; i += 4) {
        float a = read_f32(rdram, pa + i), b = read_f32(rdram, pb + i);
        write_f32(rdram, out + i, a + (b - a) * t);
    }
}

// quat_turn_toward 0x00215398  a0=q (read and written) a1=target
// Turns q toward the target by a step that grows with the remaining angle and
// the frame length; a step past the target lands on it.
void quat_turn_toward(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t q = U32(ctx->r4), target = U32(ctx->r5);
    float d = read_f32(rdram, target) * read_f32(rdram, q) + read_f32(rdram, target + 4) * read_f32(rdram, q + 4) +
              read_f32(rdram, target + 8) * read_f32(rdram, q + 8) +
              read_f32(rdram, target + 12) * read_f32(rdram, q + 12);
    ctx->f12.fl = d;
    math_acosf(rdram, ctx);
    float theta = ctx->f0.fl;
    if (theta == 0.0f) return;
    float step = (theta * read_f32(rdram, k_turn_slope) + read_f32(rdram, k_turn_offset)) *
                 read_f32(rdram, math_data::frame_time_factor);
    float unit = read_f32(rdram, k_turn_unit);
    float t = unit - (theta - step) / theta;
    if (t > unit) t = unit;
    else if (t < 0.0f) t = 0.0f;
    uint32_t sp = kalvo::open_frame(ctx, 0x28);
    uint32_t blend = sp + 0x18;
    ctx->r4 = static_cast<gpr>(static_cast<int32_t>(blend));
    ctx->r5 = static_cast<gpr>(static_cast<int32_t>(std::bit_cast<uint32_t>(t)));
    ctx->r6 = static_cast<gpr>(static_cast<int32_t>(q));
    ctx->r7 = static_cast<gpr>(static_cast<int32_t>(target));
    quat_interp(rdram, ctx);
    for (uint32_t i = 0; i < 16; i += 4) write_u32(rdram, q + i, read_u32(rdram, blend + i));
    kalvo::close_frame(ctx, 0x28);
}

}  // namespace game
