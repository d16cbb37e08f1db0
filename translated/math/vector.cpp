// 3-vectors (x, y, z floats): sums, scaling, cross products, normalisation,
// reflections and projections, distances, and random directions near a
// reference direction.
#include <bit>

#include "math/math.h"
#include "sdk/sdk.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;

constexpr uint32_t k_near_random_unit = 0x800A792C;
constexpr uint32_t k_near_reference_unit = 0x800A7930;
// Per axis: sample scale, unit of the perturbed vector, unit of the reference.
constexpr uint32_t k_near_x_set = 0x800A7934;
constexpr uint32_t k_near_y_set = 0x800A7940;
constexpr uint32_t k_near_z_set = 0x800A794C;
constexpr uint32_t k_normalize_unit = 0x800A79E4;
constexpr uint32_t k_on_normal_unit = 0x800A79E8;
}  // namespace

// rand_vec3_near 0x00212148  a0=output a1=reference direction a2=t (float bits) -> v0=a0
// A random unit direction blended with the reference. Samples are
// (rand_next mod 20000) - 10000 for x, y, z; the reference is normalised in
// place as a side effect (a zero reference is left alone).
void rand_vec3_near(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), ref = U32(ctx->r5);
    float t = std::bit_cast<float>(U32(ctx->r6));
    float r[3];
    for (uint32_t i = 0; i < 3; ++i) {
        rand_next(rdram, ctx);
        r[i] = static_cast<float>(static_cast<int32_t>(U32(ctx->r2) % 20000) - 10000);
    }
    ctx->f12.fl = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    sqrtf(rdram, ctx);
    if (ctx->f0.fl != 0.0f) {
        float k = read_f32(rdram, k_near_random_unit) / ctx->f0.fl;
        for (uint32_t i = 0; i < 3; ++i) r[i] = r[i] * k;
    }
    float v[3];
    for (uint32_t i = 0; i < 3; ++i) v[i] = read_f32(rdram, ref + 4 * i);
    ctx->f12.fl = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    sqrtf(rdram, ctx);
    if (ctx->f0.fl != 0.0f) {
        float k = read_f32(rdram, k_near_reference_unit) / ctx->f0.fl;
        for (uint32_t i = 0; i < 3; ++i) {
            v[i] = v[i] * k;
            write_f32(rdram, ref + 4 * i, v[i]);
        }
    }
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, out + 4 * i, v[i] + (r[i] - v[i]) * t);
    kalvo::set_result_u32(ctx, out);
}

// rand_vec3_near_x 0x002123A8  a0=output a1=reference direction a2=t (float bits) -> v0=a0
// The reference with a random x, normalised, blended with the normalised reference.
// rand_vec3_near_y 0x00212590 and rand_vec3_near_z 0x0021277C do the same on y and z.
void rand_vec3_near_x(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), ref = U32(ctx->r5);
    float t = std::bit_cast<float>(U32(ctx->r6));
    rand_next(rdram, ctx);
    float g = static_cast<float>(static_cast<int32_t>(U32(ctx->r2) % 20000) - 10000) * read_f32(rdram, k_near_x_set);
    float v[3], w[3];
    for (uint32_t i = 0; i < 3; ++i) v[i] = w[i] = read_f32(rdram, ref + 4 * i);
    w[0] = g;
    ctx->f12.fl = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    sqrtf(rdram, ctx);
    if (ctx->f0.fl != 0.0f) {
        float k = read_f32(rdram, k_near_x_set + 4) / ctx->f0.fl;
        for (uint32_t i = 0; i < 3; ++i) w[i] = w[i] * k;
    }
    ctx->f12.fl = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    sqrtf(rdram, ctx);
    if (ctx->f0.fl != 0.0f) {
        float k = read_f32(rdram, k_near_x_set + 8) / ctx->f0.fl;
        for (uint32_t i = 0; i < 3; ++i) {
            v[i] = v[i] * k;
            write_f32(rdram, ref + 4 * i, v[i]);
        }
    }
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, out + 4 * i, v[i] + (w[i] - v[i]) * t);
    kalvo::set_result_u32(ctx, out);
}

// rand_vec3_near_y 0x00212590  a0=output a1=reference direction a2=t (float bits) -> v0=a0
void rand_vec3_near_y(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), ref = U32(ctx->r5);
    float t = std::bit_cast<float>(U32(ctx->r6));
    rand_next(rdram, ctx);
    float g = static_cast<float>(static_cast<int32_t>(U32(ctx->r2) % 20000) - 10000) * read_f32(rdram, k_near_y_set);
    float v[3], w[3];
    for (uint32_t i = 0; i < 3; ++i) v[i] = w[i] = read_f32(rdram, ref + 4 * i);
    w[1] = g;
    ctx->f12.fl = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    sqrtf(rdram, ctx);
    if (ctx->f0.fl != 0.0f) {
        float k = read_f32(rdram, k_near_y_set + 4) / ctx->f0.fl;
        for (uint32_t i = 0; i < 3; ++i) w[i] = w[i] * k;
    }
    ctx->f12.fl = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    sqrtf(rdram, ctx);
    if (ctx->f0.fl != 0.0f) {
        float k = read_f32(rdram, k_near_y_set + 8) / ctx->f0.fl;
        for (uint32_t i = 0; i < 3; ++i) {
            v[i] = v[i] * k;
            write_f32(rdram, ref + 4 * i, v[i]);
        }
    }
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, out + 4 * i, v[i] + (w[i] - v[i]) * t);
    kalvo::set_result_u32(ctx, out);
}

// rand_vec3_near_z 0x0021277C  a0=output a1=reference direction a2=t (float bits) -> v0=a0
void rand_vec3_near_z(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), ref = U32(ctx->r5);
    float t = std::bit_cast<float>(U32(ctx->r6));
    rand_next(rdram, ctx);
    float g = static_cast<float>(static_cast<int32_t>(U32(ctx->r2) % 20000) - 10000) * read_f32(rdram, k_near_z_set);
    float v[3], w[3];
    for (uint32_t i = 0; i < 3; ++i) v[i] = w[i] = read_f32(rdram, ref + 4 * i);
    w[2] = g;
    ctx->f12.fl = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    sqrtf(rdram, ctx);
    if (ctx->f0.fl != 0.0f) {
        float k = read_f32(rdram, k_near_z_set + 4) / ctx->f0.fl;
        for (uint32_t i = 0; i < 3; ++i) w[i] = w[i] * k;
    }
    ctx->f12.fl = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    sqrtf(rdram, ctx);
    if (ctx->f0.fl != 0.0f) {
        float k = read_f32(rdram, k_near_z_set + 8) / ctx->f0.fl;
        for (uint32_t i = 0; i < 3; ++i) {
            v[i] = v[i] * k;
            write_f32(rdram, ref + 4 * i, v[i]);
        }
    }
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, out + 4 * i, v[i] + (w[i] - v[i]) * t);
    kalvo::set_result_u32(ctx, out);
}

// vec3_add 0x00213040  a0=output a1=a a2=b; output may be a or b
void vec3_add(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), a = U32(ctx->r5), b = U32(ctx->r6);
    for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, out + i, read_f32(rdram, a + i) + read_f32(rdram, b + i));
}

// vec3_sub 0x00213074  a0=output a1=a a2=b; output may be a or b
void vec3_sub(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), a = U32(ctx->r5), b = U32(ctx->r6);
    for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, out + i, read_f32(rdram, a + i) - read_f32(rdram, b + i));
}

// vec3_scale 0x002130A8  a0=output a1=v a2=s (float bits); output may be v
void vec3_scale(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), v = U32(ctx->r5);
    float s = std::bit_cast<float>(U32(ctx->r6));
    for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, out + i, read_f32(rdram, v + i) * s);
}

// vec3_lerp_to 0x002130D4  a0=output a1=t (float bits) a2=from a3=to; output may be from or to
void vec3_lerp_to(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), from = U32(ctx->r6), to = U32(ctx->r7);
    float t = std::bit_cast<float>(U32(ctx->r5));
    for (uint32_t i = 0; i < 12; i += 4) {
        float a = read_f32(rdram, from + i), b = read_f32(rdram, to + i);
        write_f32(rdram, out + i, a + (b - a) * t);
    }
}

// vec3_cross 0x00213124  a0=output a1=a a2=b; each component is written as soon
// as it is computed, so the output must not be an input.
void vec3_cross(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), a = U32(ctx->r5), b = U32(ctx->r6);
    write_f32(rdram, out,
              read_f32(rdram, a + 4) * read_f32(rdram, b + 8) - read_f32(rdram, a + 8) * read_f32(rdram, b + 4));
    write_f32(rdram, out + 4,
              read_f32(rdram, a + 8) * read_f32(rdram, b) - read_f32(rdram, a) * read_f32(rdram, b + 8));
    write_f32(rdram, out + 8,
              read_f32(rdram, a) * read_f32(rdram, b + 4) - read_f32(rdram, a + 4) * read_f32(rdram, b));
}

// vec3_normalize 0x00213188  a0=v; normalised in place, a zero vector left as it is
void vec3_normalize(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t v = U32(ctx->r4);
    float x = read_f32(rdram, v), y = read_f32(rdram, v + 4), z = read_f32(rdram, v + 8);
    ctx->f12.fl = x * x + y * y + z * z;
    sqrtf(rdram, ctx);
    float len = ctx->f0.fl;
    if (len == 0.0f) return;
    float k = read_f32(rdram, k_normalize_unit) / len;
    write_f32(rdram, v, x * k);
    write_f32(rdram, v + 4, y * k);
    write_f32(rdram, v + 8, z * k);
}

// vec3_point_at_height 0x00213210  a0=output a1=p0 a2=p1 a3=h (float bits)
// The point of the line p0 p1 at y = h; a level line gives p0. Output may be p0 or p1.
void vec3_point_at_height(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), p0 = U32(ctx->r5), p1 = U32(ctx->r6);
    float h = std::bit_cast<float>(U32(ctx->r7));
    float x0 = read_f32(rdram, p0), y0 = read_f32(rdram, p0 + 4), z0 = read_f32(rdram, p0 + 8);
    float x1 = read_f32(rdram, p1), y1 = read_f32(rdram, p1 + 4), z1 = read_f32(rdram, p1 + 8);
    float dy = y1 - y0;
    if (dy == 0.0f) {
        for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, out + i, read_u32(rdram, p0 + i));
        return;
    }
    float t = (h - y0) / dy;
    write_f32(rdram, out, x0 + t * (x1 - x0));
    write_f32(rdram, out + 4, h);
    write_f32(rdram, out + 8, z0 + t * (z1 - z0));
}

// vec3_reflect 0x0021328C  a0=output a1=v a2=unit normal n a3=restitution e (float bits) -> v0=a0
// v - (1 + e)(v.n)n: e = 0 slides along the surface, e = 1 mirrors.
void vec3_reflect(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), v = U32(ctx->r5), n = U32(ctx->r6);
    float e = std::bit_cast<float>(U32(ctx->r7));
    float vx = read_f32(rdram, v), vy = read_f32(rdram, v + 4), vz = read_f32(rdram, v + 8);
    float nx = read_f32(rdram, n), ny = read_f32(rdram, n + 4), nz = read_f32(rdram, n + 8);
    float d = nx * vx + ny * vy + nz * vz;
    float k = e * d + d;
    write_f32(rdram, out, vx - k * nx);
    write_f32(rdram, out + 4, vy - k * ny);
    write_f32(rdram, out + 8, vz - k * nz);
    kalvo::set_result_u32(ctx, out);
}

// vec3_project_plane 0x00213320  a0=output a1=v a2=unit normal n -> v0=a0; v - (v.n)n
void vec3_project_plane(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), v = U32(ctx->r5), n = U32(ctx->r6);
    float vx = read_f32(rdram, v), vy = read_f32(rdram, v + 4), vz = read_f32(rdram, v + 8);
    float nx = read_f32(rdram, n), ny = read_f32(rdram, n + 4), nz = read_f32(rdram, n + 8);
    float d = nx * vx + ny * vy + nz * vz;
    write_f32(rdram, out, vx - d * nx);
    write_f32(rdram, out + 4, vy - d * ny);
    write_f32(rdram, out + 8, vz - d * nz);
    kalvo::set_result_u32(ctx, out);
}

// vec3_project_on_normal 0x002133A8  a0=output a1=v a2=p a3=q -> v0=a0
// The component of v along the normal of the plane spanned by p and q.
void vec3_project_on_normal(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), v = U32(ctx->r5), p = U32(ctx->r6), q = U32(ctx->r7);
    float px = read_f32(rdram, p), py = read_f32(rdram, p + 4), pz = read_f32(rdram, p + 8);
    float qx = read_f32(rdram, q), qy = read_f32(rdram, q + 4), qz = read_f32(rdram, q + 8);
    float cx = py * qz - pz * qy, cy = pz * qx - px * qz, cz = px * qy - py * qx;
    ctx->f12.fl = cx * cx + cy * cy + cz * cz;
    sqrtf(rdram, ctx);
    float len = ctx->f0.fl;
    if (len != 0.0f) {
        float k = read_f32(rdram, k_on_normal_unit) / len;
        cx = cx * k;
        cy = cy * k;
        cz = cz * k;
    }
    float d = cx * read_f32(rdram, v) + cy * read_f32(rdram, v + 4) + cz * read_f32(rdram, v + 8);
    write_f32(rdram, out, d * cx);
    write_f32(rdram, out + 4, d * cy);
    write_f32(rdram, out + 8, d * cz);
    kalvo::set_result_u32(ctx, out);
}

// vec3_slide_keep_speed 0x00213508  a0=output a1=v a2=unit normal n -> v0=a0
// v with its part along n removed, rescaled to the length of v (zero when v is along n).
void vec3_slide_keep_speed(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = U32(ctx->r4), v = U32(ctx->r5), n = U32(ctx->r6);
    float vx = read_f32(rdram, v), vy = read_f32(rdram, v + 4), vz = read_f32(rdram, v + 8);
    float nx = read_f32(rdram, n), ny = read_f32(rdram, n + 4), nz = read_f32(rdram, n + 8);
    float d = nx * vx + ny * vy + nz * vz;
    float rx = vx - d * nx, ry = vy - d * ny, rz = vz - d * nz;
    ctx->f12.fl = rx * rx + ry * ry + rz * rz;
    sqrtf(rdram, ctx);
    float rlen = ctx->f0.fl;
    if (rlen != 0.0f) {
        ctx->f12.fl = vx * vx + vy * vy + vz * vz;
        sqrtf(rdram, ctx);
        float k = ctx->f0.fl / rlen;
        rx = rx * k;
        ry = ry * k;
        rz = rz * k;
    }
    write_f32(rdram, out, rx);
    write_f32(rdram, out + 4, ry);
    write_f32(rdram, out + 8, rz);
    kalvo::set_result_u32(ctx, out);
}

// vec3_clamp_length 0x00213658  a0=v a1=maximum (float bits) -> v0=1 when v was scaled down, else 0
void vec3_clamp_length(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t v = U32(ctx->r4);
    float max = std::bit_cast<float>(U32(ctx->r5));
    float x = read_f32(rdram, v), y = read_f32(rdram, v + 4), z = read_f32(rdram, v + 8);
    float sq = x * x + y * y + z * z;
    if (sq > max * max) {
        ctx->f12.fl = sq;
        sqrtf(rdram, ctx);
        float len = ctx->f0.fl;
        if (len != 0.0f) {
            float k = max / len;
            write_f32(rdram, v, x * k);
            write_f32(rdram, v + 4, y * k);
            write_f32(rdram, v + 8, z * k);
            kalvo::set_result_u32(ctx, 1);
            return;
        }
    }
    kalvo::set_result_u32(ctx, 0);
}

// math_nop2 0x00213700
void math_nop2(uint8_t*, kalvo_context*) {}

// vec3_distance_sq 0x002137C8  a0=p a1=q -> f0=squared distance
void vec3_distance_sq(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t p = U32(ctx->r4), q = U32(ctx->r5);
    float dx = read_f32(rdram, p) - read_f32(rdram, q);
    float dy = read_f32(rdram, p + 4) - read_f32(rdram, q + 4);
    float dz = read_f32(rdram, p + 8) - read_f32(rdram, q + 8);
    ctx->f0.fl = dx * dx + dy * dy + dz * dz;
}

// vec3_distance 0x00213804  a0=p a1=q -> f0=distance
void vec3_distance(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t p = U32(ctx->r4), q = U32(ctx->r5);
    float dx = read_f32(rdram, p) - read_f32(rdram, q);
    float dy = read_f32(rdram, p + 4) - read_f32(rdram, q + 4);
    float dz = read_f32(rdram, p + 8) - read_f32(rdram, q + 8);
    ctx->f12.fl = dx * dx + dy * dy + dz * dz;
    sqrtf(rdram, ctx);
}

// vec3_limit_length 0x00213854  a0=v a1=maximum (float bits); scales v down to the maximum
void vec3_limit_length(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t v = U32(ctx->r4);
    float max = std::bit_cast<float>(U32(ctx->r5));
    float x = read_f32(rdram, v), y = read_f32(rdram, v + 4), z = read_f32(rdram, v + 8);
    float sq = x * x + y * y + z * z;
    if (!(sq > max * max)) return;
    // The test passed, so the length is positive.
    ctx->f12.fl = sq;
    sqrtf(rdram, ctx);
    float k = max / ctx->f0.fl;
    write_f32(rdram, v, x * k);
    write_f32(rdram, v + 4, y * k);
    write_f32(rdram, v + 8, z * k);
}

}  // namespace game
