// Line segments in a 60-byte record, with plane questions in the ground (XZ)
// plane: where two lines cross and on which side of a line a point lies.
// Record: start 0x00, end 0x0C, delta 0x18, unit direction 0x24, normal 0x30
// (three floats each; the normal is the delta turned a quarter turn in XZ).
#include "math/math.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;

constexpr uint32_t k_flat_unit = 0x800A7AD4;
constexpr uint32_t k_full_unit = 0x800A7AD8;
}  // namespace

// line_xz_init 0x00215B7C  a0=record a1=start point a2=end point; the unit direction is left untouched
void line_xz_init(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t rec = U32(ctx->r4), start = U32(ctx->r5), end = U32(ctx->r6);
    for (uint32_t i = 0; i < 12; i += 4) {
        write_u32(rdram, rec + i, read_u32(rdram, start + i));
        write_u32(rdram, rec + 0x0C + i, read_u32(rdram, end + i));
    }
    for (uint32_t i = 0; i < 12; i += 4)
        write_f32(rdram, rec + 0x18 + i, read_f32(rdram, rec + 0x0C + i) - read_f32(rdram, rec + i));
    float dx = read_f32(rdram, rec + 0x18), dz = read_f32(rdram, rec + 0x20);
    write_f32(rdram, rec + 0x30, dz);
    write_f32(rdram, rec + 0x34, 0.0f);
    write_f32(rdram, rec + 0x38, -dx);
}

// line_xz_normalize_flat 0x00215BF4  a0=record; unit direction from the XZ length (y scaled alike)
// A vertical segment gets the zero direction.
void line_xz_normalize_flat(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t rec = U32(ctx->r4);
    float dx = read_f32(rdram, rec + 0x18), dy = read_f32(rdram, rec + 0x1C), dz = read_f32(rdram, rec + 0x20);
    float s = dz * dz + dx * dx;
    if (s == 0.0f) {
        for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, rec + 0x24 + i, 0.0f);
        return;
    }
    ctx->f12.fl = s;
    sqrtf(rdram, ctx);
    float k = read_f32(rdram, k_flat_unit) / ctx->f0.fl;
    write_f32(rdram, rec + 0x24, dx * k);
    write_f32(rdram, rec + 0x28, dy * k);
    write_f32(rdram, rec + 0x2C, dz * k);
}

// line_xz_normalize 0x00215C7C  a0=record; unit direction from the full length
void line_xz_normalize(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t rec = U32(ctx->r4);
    float dx = read_f32(rdram, rec + 0x18), dy = read_f32(rdram, rec + 0x1C), dz = read_f32(rdram, rec + 0x20);
    float s = dy * dy + dx * dx + dz * dz;
    if (s == 0.0f) {
        for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, rec + 0x24 + i, 0.0f);
        return;
    }
    ctx->f12.fl = s;
    sqrtf(rdram, ctx);
    float k = read_f32(rdram, k_full_unit) / ctx->f0.fl;
    write_f32(rdram, rec + 0x24, dx * k);
    write_f32(rdram, rec + 0x28, dy * k);
    write_f32(rdram, rec + 0x2C, dz * k);
}

// line_xz_intersect 0x00215D10  a0=line a a1=line b a2=address of a float -> v0=1 with the parameter stored
// b.start + parameter * b.delta lies on line a; parallel lines give 0 and store nothing.
void line_xz_intersect(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t a = U32(ctx->r4), b = U32(ctx->r5), out = U32(ctx->r6);
    float anx = read_f32(rdram, a + 0x30), anz = read_f32(rdram, a + 0x38);
    float den = read_f32(rdram, b + 0x20) * anz + read_f32(rdram, b + 0x18) * anx;
    if (den == 0.0f) {
        kalvo::set_result_u32(ctx, 0);
        return;
    }
    float num = anz * (read_f32(rdram, b + 0x08) - read_f32(rdram, a + 0x08)) +
                anx * (read_f32(rdram, b) - read_f32(rdram, a));
    write_f32(rdram, out, num / -den);
    kalvo::set_result_u32(ctx, 1);
}

// line_xz_side 0x00215D8C  a0=line a1=point -> v0=1 on the normal's side (or unordered), 0 on the line or behind
void line_xz_side(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t line = U32(ctx->r4), p = U32(ctx->r5);
    float d = read_f32(rdram, line + 0x30) * (read_f32(rdram, p) - read_f32(rdram, line)) +
              read_f32(rdram, line + 0x38) * (read_f32(rdram, p + 8) - read_f32(rdram, line + 8));
    kalvo::set_result_u32(ctx, d <= 0.0f ? 0 : 1);
}

}  // namespace game
