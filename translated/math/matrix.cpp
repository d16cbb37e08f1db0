// Matrix builders, point and direction transforms, extraction and in-place
// edits. A matrix is 16 floats, row major (element r, c at byte 16r + 4c);
// points are row vectors on the left and row 3 is the translation.
#include <bit>

#include "math/math.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;

constexpr uint32_t k_basis_up = 0x800A7904;  // three floats
constexpr uint32_t k_identity_unit = 0x800A79F8;
constexpr uint32_t k_clamp_max = 0x800A79FC;
constexpr uint32_t k_clamp_min = 0x800A7A00;
constexpr uint32_t k_project_unit = 0x800A7A04;
constexpr uint32_t k_translation_unit = 0x800A7A08;
constexpr uint32_t k_scaling_unit = 0x800A7A0C;
constexpr uint32_t k_rotate_axis_unit = 0x800A7A10;
constexpr uint32_t k_euler_unit = 0x800A7A14;
constexpr uint32_t k_onto_height_unit = 0x800A7A18;
constexpr uint32_t k_basis_down_limit = 0x800A7A1C;
constexpr uint32_t k_basis_up_limit = 0x800A7A20;
constexpr uint32_t k_basis_fallback_x = 0x800A7A24;
constexpr uint32_t k_basis_unit = 0x800A7A28;
constexpr uint32_t k_scaled_copy_unit = 0x800A7A2C;
constexpr uint32_t k_rotate_x_unit = 0x800A7A30;
constexpr uint32_t k_rotate_y_unit = 0x800A7A34;
constexpr uint32_t k_rotate_z_unit = 0x800A7A38;
constexpr uint32_t k_swap_rows_unit = 0x800A7A3C;
constexpr uint32_t k_swap_columns_unit = 0x800A7A40;
}  // namespace

// mtx_identity 0x002138E4  a0=matrix
void mtx_identity(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4);
    float unit = read_f32(rdram, k_identity_unit);
    for (uint32_t i = 0; i < 16; ++i) write_f32(rdram, m + 4 * i, i % 5 == 0 ? unit : 0.0f);
}

// mtx_clamp 0x00213934  a0=matrix; clamps every element (a NaN fails both tests and stays)
void mtx_clamp(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4);
    float hi = read_f32(rdram, k_clamp_max), lo = read_f32(rdram, k_clamp_min);
    for (uint32_t i = 0; i < 64; i += 4) {
        float e = read_f32(rdram, m + i);
        if (e > hi) write_f32(rdram, m + i, hi);
        else if (e < lo) write_f32(rdram, m + i, lo);
    }
}

// mtx_mul_point 0x002139A4  a0=matrix a1=point a2=output point (distinct from the input)
void mtx_mul_point(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4), p = U32(ctx->r5), out = U32(ctx->r6);
    float x = read_f32(rdram, p), y = read_f32(rdram, p + 4), z = read_f32(rdram, p + 8);
    for (uint32_t c = 0; c < 3; ++c)
        write_f32(rdram, out + 4 * c,
                  x * read_f32(rdram, m + 4 * c) + y * read_f32(rdram, m + 16 + 4 * c) +
                      z * read_f32(rdram, m + 32 + 4 * c) + read_f32(rdram, m + 48 + 4 * c));
}

// mtx_mul_points 0x00213A50  a0=matrix a1=input points a2=output points a3=count
// Each point is read whole before it is written, so the arrays may coincide.
// A negative count transforms nothing.
void mtx_mul_points(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4), in = U32(ctx->r5), out = U32(ctx->r6);
    int32_t count = S32(ctx->r7);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t p = in + 12 * i, q = out + 12 * i;
        float x = read_f32(rdram, p), y = read_f32(rdram, p + 4), z = read_f32(rdram, p + 8);
        for (uint32_t c = 0; c < 3; ++c)
            write_f32(rdram, q + 4 * c,
                      x * read_f32(rdram, m + 4 * c) + y * read_f32(rdram, m + 16 + 4 * c) +
                          z * read_f32(rdram, m + 32 + 4 * c) + read_f32(rdram, m + 48 + 4 * c));
    }
}

// mtx_project_point 0x00213B1C  a0=matrix a1=point a2=output point (divided by w unless w is 0)
void mtx_project_point(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4), p = U32(ctx->r5), out = U32(ctx->r6);
    float x = read_f32(rdram, p), y = read_f32(rdram, p + 4), z = read_f32(rdram, p + 8);
    float r[4];
    for (uint32_t c = 0; c < 4; ++c)
        r[c] = x * read_f32(rdram, m + 4 * c) + y * read_f32(rdram, m + 16 + 4 * c) +
               z * read_f32(rdram, m + 32 + 4 * c) + read_f32(rdram, m + 48 + 4 * c);
    if (r[3] != 0.0f) {
        float k = read_f32(rdram, k_project_unit) / r[3];
        for (uint32_t c = 0; c < 3; ++c) r[c] = r[c] * k;
    }
    for (uint32_t c = 0; c < 3; ++c) write_f32(rdram, out + 4 * c, r[c]);
}

// mtx_mul_dir 0x00213C44  a0=matrix a1=direction a2=output (through the 3x3 part)
void mtx_mul_dir(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4), p = U32(ctx->r5), out = U32(ctx->r6);
    float x = read_f32(rdram, p), y = read_f32(rdram, p + 4), z = read_f32(rdram, p + 8);
    for (uint32_t c = 0; c < 3; ++c)
        write_f32(rdram, out + 4 * c,
                  x * read_f32(rdram, m + 4 * c) + y * read_f32(rdram, m + 16 + 4 * c) +
                      z * read_f32(rdram, m + 32 + 4 * c));
}

// mtx_mul_dir_transposed 0x00213CD8  a0=matrix a1=direction a2=output (through the transposed 3x3 part)
void mtx_mul_dir_transposed(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4), p = U32(ctx->r5), out = U32(ctx->r6);
    float x = read_f32(rdram, p), y = read_f32(rdram, p + 4), z = read_f32(rdram, p + 8);
    for (uint32_t r = 0; r < 3; ++r)
        write_f32(rdram, out + 4 * r,
                  read_f32(rdram, m + 16 * r) * x + read_f32(rdram, m + 16 * r + 4) * y +
                      read_f32(rdram, m + 16 * r + 8) * z);
}

// mtx_translation 0x00213D6C  a0=matrix a1=x a2=y a3=z (float bits)
void mtx_translation(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4);
    float unit = read_f32(rdram, k_translation_unit);
    for (uint32_t i = 0; i < 16; ++i) write_f32(rdram, m + 4 * i, i % 5 == 0 ? unit : 0.0f);
    for (uint32_t c = 0; c < 3; ++c) write_u32(rdram, m + 48 + 4 * c, U32(ctx->r[5 + c]));
}

// mtx_scaling 0x00213DBC  a0=matrix a1=x a2=y a3=z (float bits)
void mtx_scaling(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4);
    for (uint32_t i = 0; i < 16; ++i) write_f32(rdram, m + 4 * i, 0.0f);
    for (uint32_t c = 0; c < 3; ++c) write_u32(rdram, m + 20 * c, U32(ctx->r[5 + c]));
    write_f32(rdram, m + 60, read_f32(rdram, k_scaling_unit));
}

// mtx_rotate_axis 0x00213E0C  a0=matrix a1=angle a2=axis x a3=axis y sp+16=axis z (float bits)
// The axis is taken as given, not normalised.
void mtx_rotate_axis(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4);
    float angle = std::bit_cast<float>(U32(ctx->r5));
    float x = std::bit_cast<float>(U32(ctx->r6)), y = std::bit_cast<float>(U32(ctx->r7));
    float z = std::bit_cast<float>(kalvo::arg_u32(rdram, ctx, 4));
    ctx->f12.fl = angle;
    sinf(rdram, ctx);
    float s = ctx->f0.fl;
    ctx->f12.fl = angle;
    cosf(rdram, ctx);
    float c = ctx->f0.fl;
    float unit = read_f32(rdram, k_rotate_axis_unit);
    float k = unit - c;
    write_f32(rdram, m + 0, (unit - x * x) * c + x * x);
    write_f32(rdram, m + 4, x * y * k + z * s);
    write_f32(rdram, m + 8, x * z * k - y * s);
    write_f32(rdram, m + 12, 0.0f);
    write_f32(rdram, m + 16, x * y * k - z * s);
    write_f32(rdram, m + 20, (unit - y * y) * c + y * y);
    write_f32(rdram, m + 24, y * z * k + x * s);
    write_f32(rdram, m + 28, 0.0f);
    write_f32(rdram, m + 32, x * z * k + y * s);
    write_f32(rdram, m + 36, y * z * k - x * s);
    write_f32(rdram, m + 40, z * z + (unit - z * z) * c);
    write_f32(rdram, m + 44, 0.0f);
    for (uint32_t i = 48; i < 60; i += 4) write_f32(rdram, m + i, 0.0f);
    write_f32(rdram, m + 60, unit);
}

// mtx_from_euler 0x00213F48  a0=matrix a1=angle x a2=angle y a3=angle z (float bits)
// Rx(ax).Ry(ay).Rz(az): a point turns about X first, then Y, then Z.
void mtx_from_euler(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4);
    float angles[3] = {std::bit_cast<float>(U32(ctx->r5)), std::bit_cast<float>(U32(ctx->r6)),
                       std::bit_cast<float>(U32(ctx->r7))};
    float sc[6];  // sin, cos of x, y, z
    for (uint32_t n = 0; n < 3; ++n) {
        float angle = angles[n];
        ctx->f12.fl = angle;
        sinf(rdram, ctx);
        sc[2 * n] = ctx->f0.fl;
        ctx->f12.fl = angle;
        cosf(rdram, ctx);
        sc[2 * n + 1] = ctx->f0.fl;
    }
    float sx = sc[0], cx = sc[1], sy = sc[2], cy = sc[3], sz = sc[4], cz = sc[5];
    write_f32(rdram, m + 0, cy * cz);
    write_f32(rdram, m + 4, cy * sz);
    write_f32(rdram, m + 8, -sy);
    write_f32(rdram, m + 12, 0.0f);
    write_f32(rdram, m + 16, sx * sy * cz - cx * sz);
    write_f32(rdram, m + 20, sx * sy * sz + cx * cz);
    write_f32(rdram, m + 24, sx * cy);
    write_f32(rdram, m + 28, 0.0f);
    write_f32(rdram, m + 32, cx * sy * cz + sx * sz);
    write_f32(rdram, m + 36, cx * sy * sz - sx * cz);
    write_f32(rdram, m + 40, cx * cy);
    write_f32(rdram, m + 44, 0.0f);
    for (uint32_t i = 48; i < 60; i += 4) write_f32(rdram, m + i, 0.0f);
    write_f32(rdram, m + 60, read_f32(rdram, k_euler_unit));
}

// math_return_minus2 0x002140B0  -> v0=-2
void math_return_minus2(uint8_t*, kalvo_context* ctx) { kalvo::set_result_s32(ctx, -2); }

// mtx_copy 0x002140C8  a0=output a1=matrix
void mtx_copy(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), m = U32(ctx->r5);
    for (uint32_t i = 0; i < 64; i += 4) write_u32(rdram, out + i, read_u32(rdram, m + i));
}

// mtx_project_onto_height 0x0021414C  a0=matrix a1=direction a2=height (float bits)
// Slides a point along the direction onto the plane y = height; direction y must not be 0.
void mtx_project_onto_height(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4), d = U32(ctx->r5);
    float h = std::bit_cast<float>(U32(ctx->r6));
    float unit = read_f32(rdram, k_onto_height_unit);
    float dy = read_f32(rdram, d + 4);
    float p = read_f32(rdram, d) * unit / dy;
    float q = read_f32(rdram, d + 8) * unit / dy;
    for (uint32_t i = 0; i < 16; ++i) write_f32(rdram, m + 4 * i, 0.0f);
    write_f32(rdram, m + 0, unit);
    write_f32(rdram, m + 16, -p);
    write_f32(rdram, m + 24, -q);
    write_f32(rdram, m + 40, unit);
    write_f32(rdram, m + 48, h * p);
    write_f32(rdram, m + 52, h);
    write_f32(rdram, m + 56, h * q);
    write_f32(rdram, m + 60, unit);
}

// mtx_basis_from_dir 0x002141D8  a0=matrix a1=direction
// Row 2 is the direction, row 0 = up x direction (a fixed row for a direction
// near vertical), row 1 = row 0 x direction; rows 0 and 1 are not normalised.
void mtx_basis_from_dir(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4), d = U32(ctx->r5);
    uint32_t sp = kalvo::open_frame(ctx, 0x28);
    uint32_t up = sp + 0x18;
    for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, up + i, read_u32(rdram, k_basis_up + i));
    float dy = read_f32(rdram, d + 4);
    bool vertical = dy >= 0.0f ? dy >= read_f32(rdram, k_basis_up_limit) : -dy >= read_f32(rdram, k_basis_down_limit);
    if (vertical) {
        write_f32(rdram, m + 0, read_f32(rdram, k_basis_fallback_x));
        write_f32(rdram, m + 4, 0.0f);
        write_f32(rdram, m + 8, 0.0f);
    } else {
        ctx->r4 = static_cast<gpr>(static_cast<int32_t>(m));
        ctx->r5 = static_cast<gpr>(static_cast<int32_t>(up));
        ctx->r6 = static_cast<gpr>(static_cast<int32_t>(d));
        vec3_cross(rdram, ctx);
    }
    ctx->r4 = static_cast<gpr>(static_cast<int32_t>(m + 16));
    ctx->r5 = static_cast<gpr>(static_cast<int32_t>(m));
    ctx->r6 = static_cast<gpr>(static_cast<int32_t>(d));
    vec3_cross(rdram, ctx);
    for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, m + 32 + i, read_u32(rdram, d + i));
    write_f32(rdram, m + 12, 0.0f);
    write_f32(rdram, m + 28, 0.0f);
    write_f32(rdram, m + 44, 0.0f);
    for (uint32_t i = 48; i < 60; i += 4) write_f32(rdram, m + i, 0.0f);
    write_f32(rdram, m + 60, read_f32(rdram, k_basis_unit));
    kalvo::close_frame(ctx, 0x28);
}

// mtx_get_translation 0x002142E8  a0=matrix a1=output vector
void mtx_get_translation(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4), out = U32(ctx->r5);
    for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, out + i, read_u32(rdram, m + 48 + i));
}

// mtx_get_scale 0x00214304  a0=matrix a1=output vector (lengths of rows 0, 1, 2)
void mtx_get_scale(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4), out = U32(ctx->r5);
    for (uint32_t r = 0; r < 3; ++r) {
        float a = read_f32(rdram, m + 16 * r), b = read_f32(rdram, m + 16 * r + 4), c = read_f32(rdram, m + 16 * r + 8);
        ctx->f12.fl = a * a + b * b + c * c;
        sqrtf(rdram, ctx);
        write_f32(rdram, out + 4 * r, ctx->f0.fl);
    }
}

// mtx_translate_local 0x002143CC  a0=matrix a1=x a2=y a3=z (float bits)
// The offset goes through the 3x3 part: a translation applied before the matrix.
void mtx_translate_local(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4);
    float x = std::bit_cast<float>(U32(ctx->r5)), y = std::bit_cast<float>(U32(ctx->r6));
    float z = std::bit_cast<float>(U32(ctx->r7));
    for (uint32_t c = 0; c < 3; ++c) {
        float offset = x * read_f32(rdram, m + 4 * c) + y * read_f32(rdram, m + 16 + 4 * c) +
                       z * read_f32(rdram, m + 32 + 4 * c);
        write_f32(rdram, m + 48 + 4 * c, read_f32(rdram, m + 48 + 4 * c) + offset);
    }
}

// mtx_add_translation 0x00214460  a0=matrix a1=x a2=y a3=z (float bits)
void mtx_add_translation(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4);
    for (uint32_t c = 0; c < 3; ++c)
        write_f32(rdram, m + 48 + 4 * c, read_f32(rdram, m + 48 + 4 * c) + std::bit_cast<float>(U32(ctx->r[5 + c])));
}

// mtx_scale_axes 0x00214494  a0=matrix a1=x a2=y a3=z (float bits); scales rows 0, 1, 2
void mtx_scale_axes(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4);
    for (uint32_t r = 0; r < 3; ++r) {
        float k = std::bit_cast<float>(U32(ctx->r[5 + r]));
        for (uint32_t c = 0; c < 3; ++c) write_f32(rdram, m + 16 * r + 4 * c, read_f32(rdram, m + 16 * r + 4 * c) * k);
    }
}

// mtx_scaled_copy 0x00214510  a0=output a1=matrix a2=x a3=y sp+16=z (float bits); may work in place
void mtx_scaled_copy(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), m = U32(ctx->r5);
    for (uint32_t r = 0; r < 3; ++r) {
        float k = std::bit_cast<float>(kalvo::arg_u32(rdram, ctx, 2 + r));
        for (uint32_t c = 0; c < 3; ++c)
            write_f32(rdram, out + 16 * r + 4 * c, read_f32(rdram, m + 16 * r + 4 * c) * k);
        write_f32(rdram, out + 16 * r + 12, 0.0f);
    }
    for (uint32_t i = 48; i < 60; i += 4) write_u32(rdram, out + i, read_u32(rdram, m + i));
    write_f32(rdram, out + 60, read_f32(rdram, k_scaled_copy_unit));
}

// mtx_scale_columns 0x002145C0  a0=matrix a1=x a2=y a3=z (float bits); scales columns 0-2 of all rows
void mtx_scale_columns(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4);
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 3; ++c)
            write_f32(rdram, m + 16 * r + 4 * c,
                      read_f32(rdram, m + 16 * r + 4 * c) * std::bit_cast<float>(U32(ctx->r[5 + c])));
}

// mtx_rotate_x 0x00214660  a0=matrix a1=angle (float bits)
void mtx_rotate_x(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4);
    float angle = std::bit_cast<float>(U32(ctx->r5));
    ctx->f12.fl = angle;
    sinf(rdram, ctx);
    float s = ctx->f0.fl;
    ctx->f12.fl = angle;
    cosf(rdram, ctx);
    float c = ctx->f0.fl;
    float unit = read_f32(rdram, k_rotate_x_unit);
    for (uint32_t i = 0; i < 16; ++i) write_f32(rdram, m + 4 * i, 0.0f);
    write_f32(rdram, m + 0, unit);
    write_f32(rdram, m + 20, c);
    write_f32(rdram, m + 24, s);
    write_f32(rdram, m + 36, -s);
    write_f32(rdram, m + 40, c);
    write_f32(rdram, m + 60, unit);
}

// mtx_rotate_y 0x002146EC  a0=matrix a1=angle (float bits)
void mtx_rotate_y(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4);
    float angle = std::bit_cast<float>(U32(ctx->r5));
    ctx->f12.fl = angle;
    sinf(rdram, ctx);
    float s = ctx->f0.fl;
    ctx->f12.fl = angle;
    cosf(rdram, ctx);
    float c = ctx->f0.fl;
    float unit = read_f32(rdram, k_rotate_y_unit);
    for (uint32_t i = 0; i < 16; ++i) write_f32(rdram, m + 4 * i, 0.0f);
    write_f32(rdram, m + 0, c);
    write_f32(rdram, m + 8, -s);
    write_f32(rdram, m + 20, unit);
    write_f32(rdram, m + 32, s);
    write_f32(rdram, m + 40, c);
    write_f32(rdram, m + 60, unit);
}

// mtx_rotate_z 0x00214778  a0=matrix a1=angle (float bits)
void mtx_rotate_z(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4);
    float angle = std::bit_cast<float>(U32(ctx->r5));
    ctx->f12.fl = angle;
    sinf(rdram, ctx);
    float s = ctx->f0.fl;
    ctx->f12.fl = angle;
    cosf(rdram, ctx);
    float c = ctx->f0.fl;
    float unit = read_f32(rdram, k_rotate_z_unit);
    for (uint32_t i = 0; i < 16; ++i) write_f32(rdram, m + 4 * i, 0.0f);
    write_f32(rdram, m + 0, c);
    write_f32(rdram, m + 4, s);
    write_f32(rdram, m + 16, -s);
    write_f32(rdram, m + 20, c);
    write_f32(rdram, m + 40, unit);
    write_f32(rdram, m + 60, unit);
}

// The pre-rotations (M <- R.M) mix two of rows 0-2 over columns 0-2; the
// translation row and column 3 stay. The post-rotations (M <- M.R) mix two
// columns over all four rows, so the translation turns with them. Both read the
// old values of the pair before writing either.

// mtx_pre_rotate_x 0x00214808  a0=matrix a1=angle (float bits)
void mtx_pre_rotate_x(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4);
    float angle = std::bit_cast<float>(U32(ctx->r5));
    ctx->f12.fl = angle;
    sinf(rdram, ctx);
    float s = ctx->f0.fl;
    ctx->f12.fl = angle;
    cosf(rdram, ctx);
    float c = ctx->f0.fl;
    for (uint32_t j = 0; j < 3; ++j) {
        float r1 = read_f32(rdram, m + 16 + 4 * j), r2 = read_f32(rdram, m + 32 + 4 * j);
        write_f32(rdram, m + 16 + 4 * j, c * r1 + s * r2);
        write_f32(rdram, m + 32 + 4 * j, -s * r1 + c * r2);
    }
}

// mtx_post_rotate_x 0x002148D8  a0=matrix a1=angle (float bits)
void mtx_post_rotate_x(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4);
    float angle = std::bit_cast<float>(U32(ctx->r5));
    ctx->f12.fl = angle;
    sinf(rdram, ctx);
    float s = ctx->f0.fl;
    ctx->f12.fl = angle;
    cosf(rdram, ctx);
    float c = ctx->f0.fl;
    for (uint32_t r = 0; r < 4; ++r) {
        float c1 = read_f32(rdram, m + 16 * r + 4), c2 = read_f32(rdram, m + 16 * r + 8);
        write_f32(rdram, m + 16 * r + 4, c * c1 - s * c2);
        write_f32(rdram, m + 16 * r + 8, s * c1 + c * c2);
    }
}

// mtx_pre_rotate_y 0x002149DC  a0=matrix a1=angle (float bits)
void mtx_pre_rotate_y(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4);
    float angle = std::bit_cast<float>(U32(ctx->r5));
    ctx->f12.fl = angle;
    sinf(rdram, ctx);
    float s = ctx->f0.fl;
    ctx->f12.fl = angle;
    cosf(rdram, ctx);
    float c = ctx->f0.fl;
    for (uint32_t j = 0; j < 3; ++j) {
        float r0 = read_f32(rdram, m + 4 * j), r2 = read_f32(rdram, m + 32 + 4 * j);
        write_f32(rdram, m + 4 * j, c * r0 - s * r2);
        write_f32(rdram, m + 32 + 4 * j, s * r0 + c * r2);
    }
}

// mtx_post_rotate_y 0x00214AB0  a0=matrix a1=angle (float bits)
void mtx_post_rotate_y(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4);
    float angle = std::bit_cast<float>(U32(ctx->r5));
    ctx->f12.fl = angle;
    sinf(rdram, ctx);
    float s = ctx->f0.fl;
    ctx->f12.fl = angle;
    cosf(rdram, ctx);
    float c = ctx->f0.fl;
    for (uint32_t r = 0; r < 4; ++r) {
        float c0 = read_f32(rdram, m + 16 * r), c2 = read_f32(rdram, m + 16 * r + 8);
        write_f32(rdram, m + 16 * r, c * c0 + s * c2);
        write_f32(rdram, m + 16 * r + 8, -s * c0 + c * c2);
    }
}

// mtx_pre_rotate_z 0x00214BB0  a0=matrix a1=angle (float bits)
void mtx_pre_rotate_z(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4);
    float angle = std::bit_cast<float>(U32(ctx->r5));
    ctx->f12.fl = angle;
    sinf(rdram, ctx);
    float s = ctx->f0.fl;
    ctx->f12.fl = angle;
    cosf(rdram, ctx);
    float c = ctx->f0.fl;
    for (uint32_t j = 0; j < 3; ++j) {
        float r0 = read_f32(rdram, m + 4 * j), r1 = read_f32(rdram, m + 16 + 4 * j);
        write_f32(rdram, m + 4 * j, c * r0 + s * r1);
        write_f32(rdram, m + 16 + 4 * j, -s * r0 + c * r1);
    }
}

// mtx_post_rotate_z 0x00214C80  a0=matrix a1=angle (float bits)
void mtx_post_rotate_z(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4);
    float angle = std::bit_cast<float>(U32(ctx->r5));
    ctx->f12.fl = angle;
    sinf(rdram, ctx);
    float s = ctx->f0.fl;
    ctx->f12.fl = angle;
    cosf(rdram, ctx);
    float c = ctx->f0.fl;
    for (uint32_t r = 0; r < 4; ++r) {
        float c0 = read_f32(rdram, m + 16 * r), c1 = read_f32(rdram, m + 16 * r + 4);
        write_f32(rdram, m + 16 * r, c * c0 - s * c1);
        write_f32(rdram, m + 16 * r + 4, s * c0 + c * c1);
    }
}

// mtx_swap_rows_yz 0x00214D84  a0=matrix; exchanges rows 1 and 2 over columns 0-2
void mtx_swap_rows_yz(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4);
    for (uint32_t j = 0; j < 12; j += 4) {
        uint32_t a = read_u32(rdram, m + 16 + j);
        write_u32(rdram, m + 16 + j, read_u32(rdram, m + 32 + j));
        write_u32(rdram, m + 32 + j, a);
    }
}

// mtx_copy_swap_rows_yz 0x00214DB8  a0=output a1=matrix (distinct); rows 0, 2, 1, 3 and an affine column 3
void mtx_copy_swap_rows_yz(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), m = U32(ctx->r5);
    for (uint32_t r = 0; r < 4; ++r) {
        uint32_t source = r == 1 ? 2 : r == 2 ? 1 : r;
        for (uint32_t j = 0; j < 12; j += 4)
            write_u32(rdram, out + 16 * r + j, read_u32(rdram, m + 16 * source + j));
        write_f32(rdram, out + 16 * r + 12, r == 3 ? read_f32(rdram, k_swap_rows_unit) : 0.0f);
    }
}

// mtx_swap_columns_yz 0x00214E38  a0=matrix; exchanges columns 1 and 2 of all four rows
void mtx_swap_columns_yz(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4);
    for (uint32_t r = 0; r < 4; ++r) {
        uint32_t a = read_u32(rdram, m + 16 * r + 4);
        write_u32(rdram, m + 16 * r + 4, read_u32(rdram, m + 16 * r + 8));
        write_u32(rdram, m + 16 * r + 8, a);
    }
}

// mtx_copy_swap_columns_yz 0x00214E7C  a0=output a1=matrix (distinct); columns 0, 2, 1 and an affine column 3
void mtx_copy_swap_columns_yz(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), m = U32(ctx->r5);
    for (uint32_t r = 0; r < 4; ++r) {
        write_u32(rdram, out + 16 * r, read_u32(rdram, m + 16 * r));
        write_u32(rdram, out + 16 * r + 4, read_u32(rdram, m + 16 * r + 8));
        write_u32(rdram, out + 16 * r + 8, read_u32(rdram, m + 16 * r + 4));
        write_f32(rdram, out + 16 * r + 12, r == 3 ? read_f32(rdram, k_swap_columns_unit) : 0.0f);
    }
}

}  // namespace game
