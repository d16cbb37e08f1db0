// Services over the triangle graph: region walks that switch a region's marker
// or move its floor, flood clears of walk markers, centroids and distances,
// edge headings and wall yaws, and boxes and plan rectangles around points.
// A region is what the neighbour pointers (+0x10, +0x14, +0x18) reach while the
// surface index stays the same; neighbours share their vertex records.
#include <cmath>
#include <utility>
#include <vector>

#include "math/math.h"
#include "sdk/sdk.h"
#include "world/collision/collision.h"
#include "world/world.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::write_f32;
using kalvo::write_u16;
using kalvo::write_u32;
using namespace collision;

constexpr uint32_t k_edge_normal_length = 0x800A9B48;
constexpr uint32_t k_centroid_half = 0x800A9B50;
constexpr float third = 0.33333334f;


// Visits `start` and then, depth first and in neighbour order, every triangle
// that `enter` takes when it is reached, exactly as a recursive walk would;
// the pending triangles are kept on the heap, so a region of any size finishes
// without exhausting the host's stack. `enter` does the visit's work and says
// whether to walk on from there; `start_entered` skips asking for the start.
template <typename Enter>
void walk_region(uint8_t* rdram, uint32_t start, Enter enter, bool start_entered = false) {
    if (start == 0 || !(start_entered || enter(start))) return;
    std::vector<std::pair<uint32_t, uint32_t>> pending{{start, 0}};
    while (!pending.empty()) {
        const uint32_t t = pending.back().first, edge = pending.back().second;
        if (edge == 3) {
            pending.pop_back();
            continue;
        }
        pending.back().second = edge + 1;
        const uint32_t next = read_u32(rdram, t + tri::neighbours + 4 * edge);
        if (next != 0 && enter(next)) pending.emplace_back(next, 0);
    }
}

void set_flag(uint8_t* rdram, uint32_t t, uint16_t flag, bool on) {
    const uint16_t flags = tri_flags(rdram, t);
    write_u16(rdram, t + tri::flags, on ? flags | flag : flags & ~flag);
}

// The mark (on) or unmark (off) walk: a triangle of the region's surface whose
// marker differs is switched and walked on; the marker is the visited test.
void mark_region(uint8_t* rdram, uint32_t start, uint16_t surface, bool on) {
    walk_region(rdram, start, [&](uint32_t t) {
        if (read_u16(rdram, t + tri::surface) != surface) return false;
        if (((tri_flags(rdram, t) & tri::region_marker) != 0) == on) return false;
        set_flag(rdram, t, tri::region_marker, on);
        return true;
    });
}

void flood_clear(uint8_t* rdram, uint32_t start, uint16_t flag) {
    if (start == 0) return;
    set_flag(rdram, start, flag, false);
    walk_region(
        rdram, start,
        [&](uint32_t t) {
            if (!(tri_flags(rdram, t) & flag)) return false;
            set_flag(rdram, t, flag, false);
            return true;
        },
        true);
}

Vec3 centroid(uint8_t* rdram, uint32_t t, float k) {
    const Vec3 a = read_vec(rdram, tri_vertex(rdram, t, 0)), b = read_vec(rdram, tri_vertex(rdram, t, 1)),
               c = read_vec(rdram, tri_vertex(rdram, t, 2));
    const Vec3 m01{(a.x + b.x) * k, (a.y + b.y) * k, (a.z + b.z) * k};
    const Vec3 m12{(b.x + c.x) * k, (b.y + c.y) * k, (b.z + c.z) * k};
    const Vec3 m20{(c.x + a.x) * k, (c.y + a.y) * k, (c.z + a.z) * k};
    return {(m01.x + m12.x + m20.x) * third, 0.0f, (m01.z + m12.z + m20.z) * third};
}


// Grows a box of `n` coordinates per corner ({min..., max...}) by the points:
// all minima first, then the maxima; `pick` lists the point components used.
void extend_bounds(uint8_t* rdram, uint32_t box, int32_t count, uint32_t points, const uint32_t* pick, uint32_t n) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t p = points + 12 * static_cast<uint32_t>(i);
        for (uint32_t c = 0; c < n; ++c) {
            const float v = read_f32(rdram, p + 4 * pick[c]);
            if (v <= read_f32(rdram, box + 4 * c)) write_f32(rdram, box + 4 * c, v);
        }
        for (uint32_t c = 0; c < n; ++c) {
            const float v = read_f32(rdram, p + 4 * pick[c]);
            if (v >= read_f32(rdram, box + 4 * (n + c))) write_f32(rdram, box + 4 * (n + c), v);
        }
    }
}

constexpr uint32_t xyz[3] = {0, 1, 2};
constexpr uint32_t xz[2] = {0, 2};

// A box from the points: both corners at the first point, grown by the rest.
void bounds_from(uint8_t* rdram, uint32_t box, int32_t count, uint32_t points, const uint32_t* pick, uint32_t n) {
    if (count == 0) return;
    for (uint32_t c = 0; c < n; ++c) {
        const uint32_t v = read_u32(rdram, points + 4 * pick[c]);
        write_u32(rdram, box + 4 * c, v);
        write_u32(rdram, box + 4 * (n + c), v);
    }
    extend_bounds(rdram, box, count - 1, points + 12, pick, n);
}
}  // namespace

// tri_region_mark 0x0026DA30  a0=tri: a triangle with flag 0x2 marks its region (flag 0x4)
void tri_region_mark(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t t = reg(ctx, 0);
    if (t != 0 && (tri_flags(rdram, t) & tri::region_start)) mark_region(rdram, t, read_u16(rdram, t), true);
}

// tri_region_unmark 0x0026DA64  a0=tri: a triangle with flag 0x2 clears its region's flag 0x4
void tri_region_unmark(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t t = reg(ctx, 0);
    if (t != 0 && (tri_flags(rdram, t) & tri::region_start)) mark_region(rdram, t, read_u16(rdram, t), false);
}

// tri_region_mark_walk 0x0026DAC0  a0=tri a1=surface index: the mark walk from the triangle
void tri_region_mark_walk(uint8_t* rdram, kalvo_context* ctx) {
    mark_region(rdram, reg(ctx, 0), static_cast<uint16_t>(reg(ctx, 1)), true);
}

// tri_region_unmark_walk 0x0026DB44  a0=tri a1=surface index: the unmark walk from the triangle
void tri_region_unmark_walk(uint8_t* rdram, kalvo_context* ctx) {
    mark_region(rdram, reg(ctx, 0), static_cast<uint16_t>(reg(ctx, 1)), false);
}

// tri_region_set_height 0x0026DA98  a0=tri a1=height (float bits): every vertex of
// the triangle's region gets that y
void tri_region_set_height(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t t = reg(ctx, 0);
    if (t == 0) return;
    ctx->r6 = read_u16(rdram, t + tri::surface);
    tri_region_set_height_walk(rdram, ctx);
}

// tri_region_set_height_walk 0x0026DBC8  a0=tri a1=height (float bits) a2=surface index
// A triangle whose corners all have the height already ends the walk there. A
// height that is not a number would never compare equal and the walk never end,
// so it sets nothing. Moved vertices change the planes the normal caches hold,
// so the caches forget their triangles.
void tri_region_set_height_walk(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t start = reg(ctx, 0);
    const float h = arg_float(rdram, ctx, 1);
    const uint16_t surface = static_cast<uint16_t>(reg(ctx, 2));
    if (std::isnan(h)) return;
    walk_region(rdram, start, [&](uint32_t t) {
        if (read_u16(rdram, t + tri::surface) != surface) return false;
        const uint32_t v0 = tri_vertex(rdram, t, 0), v1 = tri_vertex(rdram, t, 1), v2 = tri_vertex(rdram, t, 2);
        if (read_f32(rdram, v0 + 4) != h) write_f32(rdram, v0 + 4, h);
        else if (read_f32(rdram, v1 + 4) == h && read_f32(rdram, v2 + 4) == h) return false;
        write_f32(rdram, v1 + 4, h);
        write_f32(rdram, v2 + 4, h);
        return true;
    });
    for (uint32_t i = 0; i < cache_keys; ++i) write_u32(rdram, first_cache_key + 4 * i, 0);
}

// tri_flood_clear_8000 0x0026DD9C  a0=tri: flag 0x8000 cleared on it and on every
// triangle reachable through triangles that have it
void tri_flood_clear_8000(uint8_t* rdram, kalvo_context* ctx) { flood_clear(rdram, reg(ctx, 0), 0x8000); }

// tri_flood_clear_1000 0x0026DE30  a0=tri: the same for flag 0x1000
void tri_flood_clear_1000(uint8_t* rdram, kalvo_context* ctx) { flood_clear(rdram, reg(ctx, 0), 0x1000); }

// floor_tri_centroid 0x0026DCB8  a0=tri a1=output vector: the centroid with y = 0
void floor_tri_centroid(uint8_t* rdram, kalvo_context* ctx) {
    write_vec(rdram, reg(ctx, 1), centroid(rdram, reg(ctx, 0), read_f32(rdram, k_centroid_half)));
}

// tri_centroid_distance 0x0026CD20  a0, a1=tris -> f0=the plan distance of their centroids
void tri_centroid_distance(uint8_t* rdram, kalvo_context* ctx) {
    const Vec3 a = centroid(rdram, reg(ctx, 0), 0.5f), b = centroid(rdram, reg(ctx, 1), 0.5f);
    const float dx = a.x - b.x, dy = 0.0f, dz = a.z - b.z;
    kalvo::set_result_f32(ctx, call_float(sqrtf, rdram, ctx, dy * dy + dx * dx + dz * dz));
}

// tri_edge_heading 0x0026D714  a0=tri a1=edge 0-2 -> f0=the edge's plan heading
void tri_edge_heading(uint8_t* rdram, kalvo_context* ctx) {
    const float heading = edge_heading(rdram, ctx, reg(ctx, 0), reg(ctx, 1));
    kalvo::set_result_f32(ctx, heading);
}

// tri_edge_normal 0x0026D7DC  a0=output vector a1=tri a2=edge -> v0=a0; a horizontal
// vector of the game's length across the edge
void tri_edge_normal(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t out = reg(ctx, 0);
    const float heading = edge_heading(rdram, ctx, reg(ctx, 1), reg(ctx, 2));
    const uint32_t sp = kalvo::open_frame(ctx, 0x60);
    const uint32_t matrix = sp + 0x10, point = sp + 0x50;
    ctx->r4 = static_cast<int32_t>(matrix);
    ctx->r5 = static_cast<int32_t>(fbits(heading));
    mtx_rotate_y(rdram, ctx);
    write_vec(rdram, point, {0.0f, 0.0f, read_f32(rdram, k_edge_normal_length)});
    ctx->r4 = static_cast<int32_t>(matrix);
    ctx->r5 = static_cast<int32_t>(point);
    ctx->r6 = static_cast<int32_t>(out);
    mtx_mul_point(rdram, ctx);
    kalvo::close_frame(ctx, 0x60);
    kalvo::set_result_u32(ctx, out);
}

// tri_wall_yaw 0x0026D908  a0=tri -> f0=the yaw the wall faces; 0 when it is no wall
void tri_wall_yaw(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t t = reg(ctx, 0);
    floor_wall_faces(rdram, ctx);
    if (ctx->r2 == 0) return kalvo::set_result_f32(ctx, 0.0f);
    const Vec3 n = floor_normal_of(rdram, t);
    const float len = call_float(sqrtf, rdram, ctx, n.x * n.x + n.z * n.z);
    if (len == 0.0f) return kalvo::set_result_f32(ctx, 0.0f);
    const float yaw = call_float(math_acosf, rdram, ctx, n.z / len);
    kalvo::set_result_f32(ctx, n.x > 0.0f ? yaw : -yaw);
}

// bounds3_from_points 0x0026CEB0  a0=box {min, max} a1=count a2=points: nothing for count 0
void bounds3_from_points(uint8_t* rdram, kalvo_context* ctx) {
    bounds_from(rdram, reg(ctx, 0), static_cast<int32_t>(reg(ctx, 1)), reg(ctx, 2), xyz, 3);
}

// bounds3_extend 0x0026DEA0  a0=box a1=count a2=points: grown; nothing for count <= 0
void bounds3_extend(uint8_t* rdram, kalvo_context* ctx) {
    extend_bounds(rdram, reg(ctx, 0), static_cast<int32_t>(reg(ctx, 1)), reg(ctx, 2), xyz, 3);
}

// rect_from_points_xz 0x0026DF68  a0=rectangle {xmin, zmin, xmax, zmax} a1=count a2=points
void rect_from_points_xz(uint8_t* rdram, kalvo_context* ctx) {
    bounds_from(rdram, reg(ctx, 0), static_cast<int32_t>(reg(ctx, 1)), reg(ctx, 2), xz, 2);
}

// rect_extend_xz 0x0026DFA4  a0=rectangle a1=count a2=points: grown; nothing for count <= 0
void rect_extend_xz(uint8_t* rdram, kalvo_context* ctx) {
    extend_bounds(rdram, reg(ctx, 0), static_cast<int32_t>(reg(ctx, 1)), reg(ctx, 2), xz, 2);
}

// coll_empty_a 0x0026DE98, coll_empty_b 0x0026E034: return at once
void coll_empty_a(uint8_t*, kalvo_context*) {}
void coll_empty_b(uint8_t*, kalvo_context*) {}

}  // namespace game
