// Matrix products, the affine inverse, the bounding-box transform and the
// conversion to the console's fixed-point matrix. A matrix is 16 floats, row
// major (element r, c at byte 16r + 4c); points are row vectors on the left.
#include <bit>

#include "math/math.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;

constexpr uint32_t k_invert_unit = 0x800A7900;
constexpr uint32_t k_mul_affine_unit = 0x800A7910;
constexpr uint32_t k_f2l_offset_scale = 0x800A7914;
constexpr uint32_t k_f2l_scale = 0x800A7918;
}  // namespace

// mtx_transform_aabb 0x00210BA8  a0=matrix a1=box (min xyz, max xyz) a2=output box
// The box is copied first, so the output may be the input.
void mtx_transform_aabb(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4), box = U32(ctx->r5), out = U32(ctx->r6);
    float lo_in[3], hi_in[3], lo[3], hi[3];
    for (int i = 0; i < 3; ++i) {
        lo_in[i] = read_f32(rdram, box + 4 * i);
        hi_in[i] = read_f32(rdram, box + 12 + 4 * i);
    }
    for (int c = 0; c < 3; ++c) {
        lo[c] = hi[c] = read_f32(rdram, m + 48 + 4 * c);
        for (int r = 0; r < 3; ++r) {
            float k = read_f32(rdram, m + 16 * r + 4 * c);
            float e = k * lo_in[r];
            float f = k * hi_in[r];
            // A negative factor turns the minimum into the larger product.
            if (f > e) {
                lo[c] += e;
                hi[c] += f;
            } else {
                lo[c] += f;
                hi[c] += e;
            }
        }
    }
    for (int c = 0; c < 3; ++c) {
        write_f32(rdram, out + 4 * c, lo[c]);
        write_f32(rdram, out + 12 + 4 * c, hi[c]);
    }
}

// mtx_invert 0x00210CE0  a0=output a1=matrix (affine; output distinct from input)
// Column 3 of the source is taken as (0, 0, 0, 1). A singular 3x3 part leaves
// the output a plain copy of the source.
void mtx_invert(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), src = U32(ctx->r5);
    float m00 = read_f32(rdram, src + 0), m01 = read_f32(rdram, src + 4), m02 = read_f32(rdram, src + 8);
    float m10 = read_f32(rdram, src + 16), m11 = read_f32(rdram, src + 20), m12 = read_f32(rdram, src + 24);
    float m20 = read_f32(rdram, src + 32), m21 = read_f32(rdram, src + 36), m22 = read_f32(rdram, src + 40);
    float m30 = read_f32(rdram, src + 48), m31 = read_f32(rdram, src + 52), m32 = read_f32(rdram, src + 56);
    float det = m11 * m00 * m22 - m21 * m00 * m12 - m01 * m10 * m22 + m10 * m21 * m02 + m12 * m01 * m20 -
                m02 * m20 * m11;
    if (det == 0.0f) {
        for (uint32_t i = 0; i < 64; i += 4) write_u32(rdram, out + i, read_u32(rdram, src + i));
        return;
    }
    float unit = read_f32(rdram, k_invert_unit);
    float inv = unit / det;
    write_f32(rdram, out + 0, (m11 * m22 - m21 * m12) * inv);
    write_f32(rdram, out + 4, (m02 * m21 - m22 * m01) * inv);
    write_f32(rdram, out + 8, (m01 * m12 - m11 * m02) * inv);
    write_f32(rdram, out + 12, 0.0f);
    write_f32(rdram, out + 16, (m20 * m12 - m10 * m22) * inv);
    write_f32(rdram, out + 20, (m00 * m22 - m20 * m02) * inv);
    write_f32(rdram, out + 24, (m02 * m10 - m12 * m00) * inv);
    write_f32(rdram, out + 28, 0.0f);
    write_f32(rdram, out + 32, (m10 * m21 - m20 * m11) * inv);
    write_f32(rdram, out + 36, (m20 * m01 - m00 * m21) * inv);
    write_f32(rdram, out + 40, (m00 * m11 - m10 * m01) * inv);
    write_f32(rdram, out + 44, 0.0f);
    // Row 3 is -t times the inverse 3x3 part, as cofactor sums.
    write_f32(rdram, out + 48,
              (m10 * m22 * m31 - m10 * m21 * m32 + m11 * m20 * m32 - m12 * m20 * m31 - m11 * m22 * m30 +
               m12 * m21 * m30) * inv);
    write_f32(rdram, out + 52,
              (m00 * m21 * m32 - m00 * m22 * m31 - m01 * m20 * m32 + m02 * m20 * m31 + m01 * m22 * m30 -
               m02 * m21 * m30) * inv);
    write_f32(rdram, out + 56,
              (m02 * m11 * m30 - m00 * m11 * m32 + m00 * m12 * m31 + m01 * m10 * m32 - m02 * m10 * m31 -
               m01 * m12 * m30) * inv);
    write_f32(rdram, out + 60, unit);
}

// mtx_mul_affine 0x002110F0  a0=output a1=a a2=b (a then b; output distinct from a and b)
// Column 3 of both operands is never read.
void mtx_mul_affine(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), a = U32(ctx->r5), b = U32(ctx->r6);
    for (uint32_t i = 0; i < 4; ++i) {
        for (uint32_t j = 0; j < 3; ++j) {
            float v = read_f32(rdram, a + 16 * i) * read_f32(rdram, b + 4 * j) +
                      read_f32(rdram, a + 16 * i + 4) * read_f32(rdram, b + 16 + 4 * j) +
                      read_f32(rdram, a + 16 * i + 8) * read_f32(rdram, b + 32 + 4 * j);
            if (i == 3) v += read_f32(rdram, b + 48 + 4 * j);
            write_f32(rdram, out + 16 * i + 4 * j, v);
        }
        write_f32(rdram, out + 16 * i + 12, i == 3 ? read_f32(rdram, k_mul_affine_unit) : 0.0f);
    }
}

// mtx_mul 0x00211368  a0=output a1=a a2=b (full 4x4 product a.b; output distinct from a and b)
void mtx_mul(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), a = U32(ctx->r5), b = U32(ctx->r6);
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t j = 0; j < 4; ++j)
            write_f32(rdram, out + 16 * i + 4 * j,
                      read_f32(rdram, a + 16 * i) * read_f32(rdram, b + 4 * j) +
                          read_f32(rdram, a + 16 * i + 4) * read_f32(rdram, b + 16 + 4 * j) +
                          read_f32(rdram, a + 16 * i + 8) * read_f32(rdram, b + 32 + 4 * j) +
                          read_f32(rdram, a + 16 * i + 12) * read_f32(rdram, b + 48 + 4 * j));
}

// mtx_f2l_offset 0x0021176C  a0=matrix a1=fixed-point output a2=x a3=y sp+16=z (float bits)
// The offset is added to the translation in fixed point: both terms are
// truncated on their own and the integers added with wrap-around.
void mtx_f2l_offset(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4), out = U32(ctx->r5);
    float offset[3];
    for (unsigned n = 0; n < 3; ++n) offset[n] = std::bit_cast<float>(kalvo::arg_u32(rdram, ctx, 2 + n));
    float scale = read_f32(rdram, k_f2l_offset_scale);
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t j = 0; j < 2; ++j) {
            uint32_t e[2];
            for (uint32_t k = 0; k < 2; ++k) {
                uint32_t c = 2 * j + k;
                e[k] = U32(TRUNC_W_S(read_f32(rdram, m + 16 * r + 4 * c) * scale));
                if (r == 3 && c < 3) e[k] += U32(TRUNC_W_S(offset[c] * scale));
            }
            write_u32(rdram, out + 8 * r + 4 * j, (e[0] & 0xFFFF0000u) | ((e[1] >> 16) & 0xFFFFu));
            write_u32(rdram, out + 32 + 8 * r + 4 * j, ((e[0] << 16) & 0xFFFF0000u) | (e[1] & 0xFFFFu));
        }
    }
}

// mtx_f2l 0x002119DC  a0=matrix a1=fixed-point output (s15.16: integer halves, then fractions)
void mtx_f2l(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t m = U32(ctx->r4), out = U32(ctx->r5);
    float scale = read_f32(rdram, k_f2l_scale);
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t j = 0; j < 2; ++j) {
            uint32_t e1 = U32(TRUNC_W_S(read_f32(rdram, m + 16 * r + 8 * j) * scale));
            uint32_t e2 = U32(TRUNC_W_S(read_f32(rdram, m + 16 * r + 8 * j + 4) * scale));
            write_u32(rdram, out + 8 * r + 4 * j, (e1 & 0xFFFF0000u) | ((e2 >> 16) & 0xFFFFu));
            write_u32(rdram, out + 32 + 8 * r + 4 * j, ((e1 << 16) & 0xFFFF0000u) | (e2 & 0xFFFFu));
        }
    }
}

}  // namespace game
