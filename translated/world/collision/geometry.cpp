// Triangle geometry for things resting on the level: the upper plane's normal
// and height, the downhill pull, slopes between two points, where a segment
// meets a plane, and the rotations that lay a sprite or shadow onto a plane.
// The floor plane is (x, y, z) of the vertices, the upper plane (x, w, z); both
// normals come through the shared one-entry caches.
#include "math/data.h"
#include "math/math.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u32;
using namespace collision;

constexpr uint32_t k_null_upper_unit_y = 0x800A9AA4;
constexpr uint32_t k_upper_vertical_factor = 0x800A9AAC;
constexpr uint32_t k_pull_up = 0x800A9AB0;
constexpr uint32_t k_pull_factor = 0x800A9AB4;
constexpr uint32_t k_climb_vertical_factor = 0x800A9ABC;
constexpr uint32_t k_not_climbing = 0x800A9AC8;
constexpr uint32_t k_slope_vertical_factor = 0x800A9ACC;
constexpr uint32_t k_slope_cos_max = 0x800A9AD8;
constexpr uint32_t k_slope_cos_min = 0x800A9ADC;
constexpr uint32_t k_null_floor_normal_y = 0x800A9AE0;
constexpr uint32_t k_floor_miss_t = 0x800A9AE4;
constexpr uint32_t k_floor_t_bound = 0x800A9AE8;
constexpr uint32_t k_upper_miss_t = 0x800A9AEC;
constexpr uint32_t k_upper_t_bound = 0x800A9AF0;
constexpr uint32_t k_null_unit_floor_y = 0x800A9AF4;
constexpr uint32_t k_floor_tilt_up = 0x800A9AFC;
constexpr uint32_t k_floor_tilt_half = 0x800A9B00;
constexpr uint32_t k_upper_tilt_up = 0x800A9B04;
constexpr uint32_t k_upper_tilt_half = 0x800A9B08;
constexpr uint32_t k_edge_sin_half = 0x800A9B0C;
constexpr uint32_t k_edge_cos_half = 0x800A9B10;
constexpr uint32_t k_edge_tilt = 0x800A9B14;

// The plane's height at (x, z) with normal n through the point (x0, h0, z0); a
// vertical plane answers its corners' heights times the routine's factor.
float plane_height(Vec3 n, Vec3 v0, float h0, float x, float z, float heights_sum, float vertical_factor) {
    if (n.y == 0.0f) return heights_sum * vertical_factor;
    return ((v0.x - x) * n.x + (v0.z - z) * n.z + h0 * n.y) / n.y;
}

float floor_plane_height(uint8_t* rdram, uint32_t t, float x, float z, uint32_t vertical_factor) {
    const Vec3 n = floor_normal_of(rdram, t);
    const Vec3 v0 = read_vec(rdram, tri_vertex(rdram, t, 0));
    const float sum = v0.y + read_f32(rdram, tri_vertex(rdram, t, 1) + 4) + read_f32(rdram, tri_vertex(rdram, t, 2) + 4);
    return plane_height(n, v0, v0.y, x, z, sum, read_f32(rdram, vertical_factor));
}

// The rotation turning (0, k, 0) onto the unit normal n; the sine of its half
// angle is also left in the game's scratch word.
void tilt_towards(uint8_t* rdram, kalvo_context* ctx, uint32_t out, Vec3 n, float k, float half) {
    const Vec3 axis{k * n.z - 0.0f * n.y, 0.0f * n.x - 0.0f * n.z, 0.0f * n.y - k * n.x};
    const float len = call_float(sqrtf, rdram, ctx, axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (len == 0.0f) {
        write_vec(rdram, out, {0.0f, 0.0f, 0.0f});
        write_f32(rdram, out + 12, k);
        return;
    }
    const float scale = k / len;
    const float angle = call_float(math_acosf, rdram, ctx, 0.0f * n.x + k * n.y + 0.0f * n.z) * half;
    const float s = call_float(sinf, rdram, ctx, angle), c = call_float(cosf, rdram, ctx, angle);
    write_f32(rdram, math_data::direction_half_sine, s);
    write_vec(rdram, out, {axis.x * scale * s, axis.y * scale * s, axis.z * scale * s});
    write_f32(rdram, out + 12, c);
}

// Where P->Q enters the front of the plane through v0 with normal n: false with
// t = `miss` when the segment runs along it or away; else t, true when 0 < t < bound.
bool segment_enters(Vec3 n, Vec3 v0, Vec3 p, Vec3 q, float miss, float bound, float* t) {
    const Vec3 d{q.x - p.x, q.y - p.y, q.z - p.z};
    const float den = n.x * d.x + n.y * d.y + n.z * d.z;
    if (den >= 0.0f) {
        *t = miss;
        return false;
    }
    *t = -(n.x * (p.x - v0.x) + n.y * (p.y - v0.y) + n.z * (p.z - v0.z)) / den;
    return *t > 0.0f && *t < bound;
}
}  // namespace

namespace collision {
float edge_heading(uint8_t* rdram, kalvo_context* ctx, uint32_t t, uint32_t edge) {
    const uint32_t i = edge % 3;
    const Vec3 a = read_vec(rdram, tri_vertex(rdram, t, i)), b = read_vec(rdram, tri_vertex(rdram, t, (i + 1) % 3));
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float len = call_float(sqrtf, rdram, ctx, dx * dx + dz * dz);
    if (len == 0.0f) return 0.0f;
    const float angle = call_float(math_acosf, rdram, ctx, dx / len);
    return dz < 0.0f ? angle : -angle;
}
}  // namespace collision

// tri_upper_unit_normal 0x0026B2E8  a0=output vector a1=tri: the upper plane's unit normal
void tri_upper_unit_normal(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t out = static_cast<uint32_t>(ctx->r4), t = static_cast<uint32_t>(ctx->r5);
    write_vec(rdram, out, upper_unit_normal_of(rdram, ctx, t, k_null_upper_unit_y));
}

// tri_upper_height 0x0026B494  a0=tri a1=x a2=z -> f0=the upper plane's height; 0 for no triangle
void tri_upper_height(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t t = static_cast<uint32_t>(ctx->r4);
    if (t == 0) return kalvo::set_result_f32(ctx, 0.0f);
    const float x = arg_float(rdram, ctx, 1), z = arg_float(rdram, ctx, 2);
    const Vec3 n = upper_normal_of(rdram, t);
    const uint32_t v0 = tri_vertex(rdram, t, 0);
    const float w0 = read_f32(rdram, v0 + 12);
    const float sum = w0 + read_f32(rdram, tri_vertex(rdram, t, 1) + 12) + read_f32(rdram, tri_vertex(rdram, t, 2) + 12);
    kalvo::set_result_f32(
        ctx, plane_height(n, read_vec(rdram, v0), w0, x, z, sum, read_f32(rdram, k_upper_vertical_factor)));
}

// tri_slope_accel 0x0026B648  a0=output vector a1=tri a2=factor s (float bits): the
// downhill pull, growing with the slope; zero for no triangle
void tri_slope_accel(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t out = static_cast<uint32_t>(ctx->r4), t = static_cast<uint32_t>(ctx->r5);
    const float s = arg_float(rdram, ctx, 2);
    if (t == 0) return write_vec(rdram, out, {0.0f, 0.0f, 0.0f});
    const Vec3 n = floor_normal_of(rdram, t);
    const float k = read_f32(rdram, k_pull_up);
    const Vec3 h{n.y * 0.0f - n.z * k, n.z * 0.0f - n.x * 0.0f, n.x * k - n.y * 0.0f};
    write_vec(rdram, out, {n.y * h.z - n.z * h.y, n.z * h.x - n.x * h.z, n.x * h.y - n.y * h.x});
    ctx->r4 = static_cast<int32_t>(out);
    vec3_normalize(rdram, ctx);
    Vec3 d = read_vec(rdram, out);
    if (d.y > 0.0f) d = {-d.x, -d.y, -d.z};
    const float f = d.y * s * read_f32(rdram, k_pull_factor);
    write_vec(rdram, out, {d.x * f, d.y * f, d.z * f});
}

// tri_climb_cos 0x0026B7D4  a0=tri a1=x1 a2=z1 a3=x2 sp+0x10=z2 -> f0=the cosine of
// the climb from point 1 to point 2 on the floor plane, or the game's constant
// when there is no triangle or no climb
void tri_climb_cos(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t t = static_cast<uint32_t>(ctx->r4);
    const float x1 = arg_float(rdram, ctx, 1), z1 = arg_float(rdram, ctx, 2), x2 = arg_float(rdram, ctx, 3),
                z2 = arg_float(rdram, ctx, 4);
    const float none = read_f32(rdram, k_not_climbing);
    if (t == 0) return kalvo::set_result_f32(ctx, none);
    const float h1 = floor_plane_height(rdram, t, x1, z1, k_climb_vertical_factor);
    const float h2 = floor_plane_height(rdram, t, x2, z2, k_climb_vertical_factor);
    if (h2 <= h1) return kalvo::set_result_f32(ctx, none);
    const float r2 = (x2 - x1) * (x2 - x1) + (z2 - z1) * (z2 - z1);
    kalvo::set_result_f32(ctx, call_float(sqrtf, rdram, ctx, r2 / ((h2 - h1) * (h2 - h1) + r2)));
}

// tri_slope_angle 0x0026BAC0  a0=tri a1=x1 a2=z1 a3=x2 sp+0x10=z2 -> f0=the slope
// angle from point 1 to point 2, negative unless climbing; 0 for no triangle
void tri_slope_angle(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t t = static_cast<uint32_t>(ctx->r4);
    const float x1 = arg_float(rdram, ctx, 1), z1 = arg_float(rdram, ctx, 2), x2 = arg_float(rdram, ctx, 3),
                z2 = arg_float(rdram, ctx, 4);
    if (t == 0) return kalvo::set_result_f32(ctx, 0.0f);
    const float h1 = floor_plane_height(rdram, t, x1, z1, k_slope_vertical_factor);
    const float h2 = floor_plane_height(rdram, t, x2, z2, k_slope_vertical_factor);
    const float r2 = (x2 - x1) * (x2 - x1) + (z2 - z1) * (z2 - z1);
    const float total = (h2 - h1) * (h2 - h1) + r2;
    if (total == 0.0f) return kalvo::set_result_f32(ctx, 0.0f);
    float c = call_float(sqrtf, rdram, ctx, r2 / total);
    const float hi = read_f32(rdram, k_slope_cos_max), lo = read_f32(rdram, k_slope_cos_min);
    if (c > hi) c = hi;
    if (c < lo) c = lo;
    const float angle = call_float(math_acosf, rdram, ctx, c);
    kalvo::set_result_f32(ctx, h2 > h1 ? angle : -angle);
}

// tri_segment_hit 0x0026BDF8  a0=tri a1=start P a2=end Q a3=fraction out -> v0=1 when
// P->Q enters the floor plane's front within the bounds (inside the triangle or not)
void tri_segment_hit(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t t = static_cast<uint32_t>(ctx->r4), out = static_cast<uint32_t>(ctx->r7);
    Vec3 n, v0{0.0f, 0.0f, 0.0f};
    if (t == 0) {
        n = {0.0f, read_f32(rdram, k_null_floor_normal_y), 0.0f};
        write_vec(rdram, floor_normal, n);
        write_u32(rdram, floor_normal_key, 0);
    } else {
        n = floor_normal_of(rdram, t);
        v0 = read_vec(rdram, tri_vertex(rdram, t, 0));
    }
    float f = 0.0f;
    const bool hit = segment_enters(n, v0, read_vec(rdram, static_cast<uint32_t>(ctx->r5)),
                                    read_vec(rdram, static_cast<uint32_t>(ctx->r6)), read_f32(rdram, k_floor_miss_t),
                                    read_f32(rdram, k_floor_t_bound), &f);
    write_f32(rdram, out, f);
    kalvo::set_result_u32(ctx, hit);
}

// tri_upper_segment_hit 0x0026BFF0  as tri_segment_hit against the upper plane;
// 0 and nothing written for no triangle
void tri_upper_segment_hit(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t t = static_cast<uint32_t>(ctx->r4), out = static_cast<uint32_t>(ctx->r7);
    if (t == 0) return kalvo::set_result_u32(ctx, 0);
    const Vec3 n = upper_normal_of(rdram, t);
    const uint32_t v = tri_vertex(rdram, t, 0);
    const Vec3 v0{read_f32(rdram, v), read_f32(rdram, v + 12), read_f32(rdram, v + 8)};
    float f = 0.0f;
    const bool hit = segment_enters(n, v0, read_vec(rdram, static_cast<uint32_t>(ctx->r5)),
                                    read_vec(rdram, static_cast<uint32_t>(ctx->r6)), read_f32(rdram, k_upper_miss_t),
                                    read_f32(rdram, k_upper_t_bound), &f);
    write_f32(rdram, out, f);
    kalvo::set_result_u32(ctx, hit);
}

// tri_tilt_quat 0x0026C218  a0=quaternion out a1=tri: turns up onto the floor plane's unit normal
void tri_tilt_quat(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t out = static_cast<uint32_t>(ctx->r4), t = static_cast<uint32_t>(ctx->r5);
    const Vec3 n = unit_normal_of(rdram, ctx, t, k_null_unit_floor_y);
    tilt_towards(rdram, ctx, out, n, read_f32(rdram, k_floor_tilt_up), read_f32(rdram, k_floor_tilt_half));
}

// tri_upper_tilt_quat 0x0026C490  a0=quaternion out a1=tri: the same for the upper plane
void tri_upper_tilt_quat(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t out = static_cast<uint32_t>(ctx->r4), t = static_cast<uint32_t>(ctx->r5);
    const Vec3 n = upper_unit_normal_of(rdram, ctx, t, k_null_upper_unit_y);
    tilt_towards(rdram, ctx, out, n, read_f32(rdram, k_upper_tilt_up), read_f32(rdram, k_upper_tilt_half));
}

// tri_edge_quat 0x0026C5EC  a0=quaternion out a1=tri a2=edge 0-2: the game's fixed
// tilt about x after a turn about y to the edge's heading
void tri_edge_quat(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t out = static_cast<uint32_t>(ctx->r4), t = static_cast<uint32_t>(ctx->r5),
                   edge = static_cast<uint32_t>(ctx->r6);
    const float heading_s = edge_heading(rdram, ctx, t, edge), heading_c = edge_heading(rdram, ctx, t, edge);
    const float b = read_f32(rdram, k_edge_tilt);
    const uint32_t sp = kalvo::open_frame(ctx, 0x30);
    const uint32_t q1 = sp + 0x10, q2 = sp + 0x20;
    write_vec(rdram, q1, {0.0f, call_float(sinf, rdram, ctx, heading_s * read_f32(rdram, k_edge_sin_half)), 0.0f});
    write_f32(rdram, q1 + 12, call_float(cosf, rdram, ctx, heading_c * read_f32(rdram, k_edge_cos_half)));
    write_vec(rdram, q2, {call_float(sinf, rdram, ctx, b), 0.0f, 0.0f});
    write_f32(rdram, q2 + 12, call_float(cosf, rdram, ctx, b));
    ctx->r4 = static_cast<int32_t>(out);
    ctx->r5 = static_cast<int32_t>(q1);
    ctx->r6 = static_cast<int32_t>(q2);
    quat_mul(rdram, ctx);
    kalvo::close_frame(ctx, 0x30);
}

}  // namespace game
