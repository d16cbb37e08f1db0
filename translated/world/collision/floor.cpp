// Queries on one collision triangle: plan containment, floor height, walls, the
// floor below a point, normals, materials and level crossings, and the building
// of triangles at level load. A triangle keeps console pointers to its three
// vertices at +4, +8 and +0xC ({x, y, z, w} floats) and to its neighbours at
// +0x10, +0x14 and +0x18. The normals are kept in one-entry caches keyed by the
// triangle's address, since callers ask about the same triangle many times.
#include "kernel/world.h"
#include "kernel/world_blocks.h"
#include "math/math.h"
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

// Factor of a vertical triangle's vertex heights in the floor search.
constexpr uint32_t k_find_vertical_factor = 0x800A9B24;
constexpr uint32_t k_vertex_scale = 0x800A9B28;
// The y of the normals answered for no triangle.
constexpr uint32_t k_null_normal_y = 0x800A9B2C;
constexpr uint32_t k_null_unit_normal_y = 0x800A9B30;
constexpr uint32_t k_null_upper_normal_y = 0x800A9B40;
// The wall test: (0, k, 0) against the unit normal, walls at or below the threshold.
constexpr uint32_t k_wall_up = 0x800A9B18;
constexpr uint32_t k_wall_threshold = 0x800A9B1C;
// Upper bound (exclusive) of a level crossing's fraction.
constexpr uint32_t k_crossing_bound = 0x800A9B44;

// The floor plane's height at (x, z); a vertical plane answers its corners'
// mean by the factor at `vertical_factor`.
float plane_height(uint8_t* rdram, uint32_t t, float x, float z, uint32_t vertical_factor) {
    const Vec3 n = floor_normal_of(rdram, t);
    const uint32_t v0 = tri_vertex(rdram, t, 0);
    const float y0 = read_f32(rdram, v0 + 4);
    if (n.y == 0.0f) {
        float sum = read_f32(rdram, tri_vertex(rdram, t, 1) + 4) + y0 + read_f32(rdram, tri_vertex(rdram, t, 2) + 4);
        return sum * read_f32(rdram, vertical_factor);
    }
    float h = (read_f32(rdram, v0 + 8) - z) * n.z + (read_f32(rdram, v0) - x) * n.x + y0 * n.y;
    return h / n.y;
}

// The plan containment test: every edge (from the game's next-vertex table)
// has the point on its inner side or on it. A patched table naming a fourth
// vertex would read a neighbour pointer as a vertex, so its entries count modulo 3.
bool contains_xz(uint8_t* rdram, uint32_t t, float x, float z) {
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t a = tri_vertex(rdram, t, i), b = tri_vertex(rdram, t, read_u32(rdram, next_vertex + 4 * i) % 3);
        float ax = read_f32(rdram, a), az = read_f32(rdram, a + 8);
        float bx = read_f32(rdram, b), bz = read_f32(rdram, b + 8);
        float c = (x - ax) * (bz - az) + (ax - bx) * (z - az);
        if (c < 0.0f) return false;
    }
    return true;
}

void write_null_normal(uint8_t* rdram, uint32_t cache, uint32_t key, uint32_t y_address) {
    write_vec(rdram, cache, {0.0f, read_f32(rdram, y_address), 0.0f});
    write_u32(rdram, key, 0);
}
}  // namespace

namespace collision {

Vec3 floor_normal_of(uint8_t* rdram, uint32_t t) {
    if (read_u32(rdram, floor_normal_key) != t) {
        const Vec3 a = read_vec(rdram, tri_vertex(rdram, t, 0)), b = read_vec(rdram, tri_vertex(rdram, t, 1)),
                   c = read_vec(rdram, tri_vertex(rdram, t, 2));
        const Vec3 d1{b.x - a.x, b.y - a.y, b.z - a.z}, d2{c.x - b.x, c.y - b.y, c.z - b.z};
        write_vec(rdram, floor_normal,
                  {d1.y * d2.z - d1.z * d2.y, d1.z * d2.x - d1.x * d2.z, d1.x * d2.y - d1.y * d2.x});
    }
    write_u32(rdram, floor_normal_key, t);
    return read_vec(rdram, floor_normal);
}

Vec3 upper_normal_of(uint8_t* rdram, uint32_t t) {
    if (read_u32(rdram, upper_normal_key) != t) {
        // The vertices as (x, w, z) triples.
        auto upper = [&](uint32_t i) {
            uint32_t v = tri_vertex(rdram, t, i);
            return Vec3{read_f32(rdram, v), read_f32(rdram, v + 12), read_f32(rdram, v + 8)};
        };
        const Vec3 a = upper(0), b = upper(1), c = upper(2);
        const Vec3 e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - b.x, c.y - b.y, c.z - b.z};
        write_vec(rdram, upper_normal,
                  {e2.y * e1.z - e2.z * e1.y, e2.z * e1.x - e2.x * e1.z, e2.x * e1.y - e2.y * e1.x});
    }
    write_u32(rdram, upper_normal_key, t);
    return read_vec(rdram, upper_normal);
}

namespace {
// A unit normal through its cache: the plain normal (through its own cache)
// copied there and normalised by the game's routine; for no triangle (0, y, 0)
// with y read at `null_y`, under key 0.
Vec3 unit_of(uint8_t* rdram, kalvo_context* ctx, uint32_t t, uint32_t null_y, uint32_t key, uint32_t value,
             Vec3 (*normal)(uint8_t*, uint32_t)) {
    if (t == 0) {
        write_null_normal(rdram, value, key, null_y);
    } else if (read_u32(rdram, key) != t) {
        write_vec(rdram, value, normal(rdram, t));
        ctx->r4 = static_cast<int32_t>(value);
        vec3_normalize(rdram, ctx);
    }
    write_u32(rdram, key, t);
    return read_vec(rdram, value);
}
}  // namespace

Vec3 unit_normal_of(uint8_t* rdram, kalvo_context* ctx, uint32_t t, uint32_t null_y) {
    return unit_of(rdram, ctx, t, null_y, unit_normal_key, unit_normal, floor_normal_of);
}

Vec3 upper_unit_normal_of(uint8_t* rdram, kalvo_context* ctx, uint32_t t, uint32_t null_y) {
    return unit_of(rdram, ctx, t, null_y, upper_unit_key, upper_unit, upper_normal_of);
}

uint32_t surface_of(uint8_t* rdram, kalvo_context* ctx, uint32_t t) {
    if (t == 0) return 0;
    ctx->r4 = static_cast<int32_t>(world::record);
    ctx->r5 = static_cast<int32_t>(t);
    world_surface_record(rdram, ctx);
    return static_cast<uint32_t>(ctx->r2);
}

}  // namespace collision

// tri_contains_xz 0x0026D06C  a0=tri a1=x a2=z (float bits) -> v0=1 when (x, z) lies
// in the triangle's plan or on an edge; 1 for no triangle
void tri_contains_xz(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t t = static_cast<uint32_t>(ctx->r4);
    kalvo::set_result_u32(ctx, t == 0 || contains_xz(rdram, t, arg_float(rdram, ctx, 1), arg_float(rdram, ctx, 2)));
}

// floor_height_at 0x0026D334  a0=tri a1=x a2=z (float bits) -> f0=height of the
// triangle's plane at (x, z)
void floor_height_at(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t t = static_cast<uint32_t>(ctx->r4);
    if (t == 0) return kalvo::set_result_f32(ctx, read_f32(rdram, no_floor_height));
    kalvo::set_result_f32(ctx, plane_height(rdram, t, arg_float(rdram, ctx, 1), arg_float(rdram, ctx, 2),
                                            vertical_height_factor));
}

// floor_wall_faces 0x0026C818  a0=tri -> v0=non-zero when the triangle counts as a wall
// Flag 0x8 makes a wall whatever the slope; flag 0x2000 makes one when the unit
// normal's upward part is at or below the threshold (a NaN normal is no wall).
void floor_wall_faces(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t t = static_cast<uint32_t>(ctx->r4);
    if (t == 0) return kalvo::set_result_u32(ctx, 0);
    uint16_t flags = tri_flags(rdram, t);
    if (!(flags & tri::steep_wall)) return kalvo::set_result_u32(ctx, flags & tri::wall);
    const Vec3 u = unit_normal_of(rdram, ctx, t, 0);
    float dot = 0.0f * u.x + read_f32(rdram, k_wall_up) * u.y + 0.0f * u.z;
    kalvo::set_result_u32(ctx, read_f32(rdram, k_wall_threshold) >= dot ? 1 : 0);
}

// floor_find_below 0x0026C988  a0=tri to skip (or 0) a1=x a2=y a3=z (float bits)
// -> v0=the triangle whose floor lies nearest below the point, or 0
// A floor exactly at the point's height does not count; among equals the first
// in cell order wins. The walk never passes the end of the cell and triangle
// blocks, whatever their counts say, and a negative cell count counts as 0.
void floor_find_below(uint8_t* rdram, kalvo_context* ctx) {
    using world::block_entry;
    using world::block_entry_end;
    using world::fits;
    const uint32_t skip = static_cast<uint32_t>(ctx->r4);
    const float x = arg_float(rdram, ctx, 1), y = arg_float(rdram, ctx, 2), z = arg_float(rdram, ctx, 3);
    const uint32_t coll = read_u32(rdram, world::record + world::wr::collision);
    const uint32_t cells = block_entry(rdram, coll, 3), cells_end = block_entry_end(rdram, coll, 3);
    const uint32_t tris = block_entry(rdram, coll, 2) + 8, tris_end = block_entry_end(rdram, coll, 2);
    const uint32_t cell_count = read_u32(rdram, cells + 4);
    uint32_t best = 0;
    float best_d = 0.0f;
    uint64_t first = 0;  // the running index of the cell's first triangle
    for (uint32_t c = 0; c < cell_count; ++c) {
        const uint32_t cell = cells + 8 + c * world::floor_cell_size;
        if (!fits(cell, world::floor_cell_size, cells, cells_end)) break;
        const int32_t signed_count = kalvo::read_s32(rdram, cell + 0x10);
        const uint64_t n = signed_count < 0 ? 0 : static_cast<uint64_t>(signed_count);
        if (read_f32(rdram, cell) <= x && x <= read_f32(rdram, cell + 8) && read_f32(rdram, cell + 4) <= z &&
            z <= read_f32(rdram, cell + 0xC)) {
            for (uint64_t j = first; j < first + n; ++j) {
                const uint64_t at = tris + j * world::tri_size;
                if (at + world::tri_size > tris_end) break;
                const uint32_t t = static_cast<uint32_t>(at);
                if (t == skip || !contains_xz(rdram, t, x, z)) continue;
                const float h = plane_height(rdram, t, x, z, k_find_vertical_factor);
                if (!(h < y)) continue;
                const float d = y - h;
                if (best == 0 || d < best_d) {
                    best = t;
                    best_d = d;
                }
            }
        }
        first += n;
    }
    kalvo::set_result_u32(ctx, best);
}

// tri_normal 0x0026D128  a0=output vector a1=tri -> v0=a0; the floor-plane normal, not normalised
void tri_normal(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = static_cast<uint32_t>(ctx->r4), t = static_cast<uint32_t>(ctx->r5);
    if (t == 0) write_null_normal(rdram, floor_normal, floor_normal_key, k_null_normal_y);
    write_vec(rdram, out, t == 0 ? read_vec(rdram, floor_normal) : floor_normal_of(rdram, t));
    kalvo::set_result_u32(ctx, out);
}

// tri_unit_normal 0x0026D1F4  a0=output vector a1=tri -> v0=a0; the floor-plane normal normalised
void tri_unit_normal(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = static_cast<uint32_t>(ctx->r4), t = static_cast<uint32_t>(ctx->r5);
    write_vec(rdram, out, unit_normal_of(rdram, ctx, t, k_null_unit_normal_y));
    kalvo::set_result_u32(ctx, out);
}

// tri_upper_normal 0x0026D488  a0=output vector a1=tri -> v0=a0; the upper plane's normal
// on (x, w, z), turned against the floor's so parallel planes face each other
void tri_upper_normal(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t out = static_cast<uint32_t>(ctx->r4), t = static_cast<uint32_t>(ctx->r5);
    if (t == 0) write_null_normal(rdram, upper_normal, upper_normal_key, k_null_upper_normal_y);
    write_vec(rdram, out, t == 0 ? read_vec(rdram, upper_normal) : upper_normal_of(rdram, t));
    kalvo::set_result_u32(ctx, out);
}

// tri_floor_material 0x0026D5B4  a0=tri -> v0=the surface's floor material, 0 without surface
void tri_floor_material(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t s = surface_of(rdram, ctx, static_cast<uint32_t>(ctx->r4));
    kalvo::set_result_u32(ctx, s == 0 ? 0 : kalvo::read_u8(rdram, s + surface::floor_material));
}

// tri_wall_material 0x0026D5E8  a0=tri -> v0=the surface's wall material, 0 without surface
void tri_wall_material(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t s = surface_of(rdram, ctx, static_cast<uint32_t>(ctx->r4));
    kalvo::set_result_u32(ctx, s == 0 ? 0 : kalvo::read_u8(rdram, s + surface::wall_material));
}

// tri_level_crossing 0x0026D61C  a0=tri a1=point A a2=point B a3=output float
// -> v0=1 when A->B crosses the surface's level height strictly inside the segment
// The surface record of the triangle last asked is kept.
void tri_level_crossing(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t t = static_cast<uint32_t>(ctx->r4), a = static_cast<uint32_t>(ctx->r5), b = static_cast<uint32_t>(ctx->r6),
             out = static_cast<uint32_t>(ctx->r7);
    if (t == 0 || !(tri_flags(rdram, t) & tri::has_level)) return kalvo::set_result_u32(ctx, 0);
    if (read_u32(rdram, surface_key) != t) {
        uint32_t s = surface_of(rdram, ctx, t);
        write_u32(rdram, surface_cached, s);
        write_u32(rdram, surface_key, t);
    }
    uint32_t s = read_u32(rdram, surface_cached);
    if (s == 0) return kalvo::set_result_u32(ctx, 0);
    float ay = read_f32(rdram, a + 4);
    float dy = read_f32(rdram, b + 4) - ay;
    if (dy == 0.0f) return kalvo::set_result_u32(ctx, 0);
    float tt = (read_f32(rdram, s + surface::level_height) - ay) / dy;
    write_f32(rdram, out, tt);
    kalvo::set_result_u32(ctx, 0.0f < tt && tt < read_f32(rdram, k_crossing_bound) ? 1 : 0);
}

// vertex_scale 0x0026CFB4  a0=collision_vertex; its four floats scaled in place
void vertex_scale(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t v = static_cast<uint32_t>(ctx->r4);
    float k = read_f32(rdram, k_vertex_scale);
    for (uint32_t i = 0; i < 4; ++i) write_f32(rdram, v + 4 * i, read_f32(rdram, v + 4 * i) * k);
}

// tri_build_from_level 0x0026D000  a0=output tri_record a1=level triangle (20 bytes)
// a2=vertex array a3=vertex count sp+0x10=triangle array sp+0x14=triangle count
// The level's indices are checked against the counts: a vertex index past the
// count takes vertex 0 and a neighbour past it none, so a broken level cannot
// send later walks outside its arrays. A new level may place its triangles where
// the last one had them, so the normal and surface caches forget their triangles.
void tri_build_from_level(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t out = kalvo::arg_u32(rdram, ctx, 0), in = kalvo::arg_u32(rdram, ctx, 1),
                   vertices = kalvo::arg_u32(rdram, ctx, 2), tris = kalvo::arg_u32(rdram, ctx, 4);
    const int32_t vertex_count = kalvo::arg_s32(rdram, ctx, 3), tri_count = kalvo::arg_s32(rdram, ctx, 5);
    write_u16(rdram, out + tri::surface, read_u16(rdram, in));
    write_u16(rdram, out + tri::flags, read_u16(rdram, in + 2));
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t index = read_u16(rdram, in + 4 + 2 * i);
        if (static_cast<int32_t>(index) >= vertex_count) index = 0;
        write_u32(rdram, out + tri::vertices + 4 * i, vertices + 16 * index);
    }
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t index = read_u16(rdram, in + 0xA + 2 * i);
        bool none = index == 0xFFFF || static_cast<int32_t>(index) >= tri_count;
        write_u32(rdram, out + tri::neighbours + 4 * i, none ? 0 : tris + 32 * index);
    }
    write_u32(rdram, out + tri::parameter, read_u32(rdram, in + 0x10));
    for (uint32_t i = 0; i < cache_keys; ++i) write_u32(rdram, first_cache_key + 4 * i, 0);
}

}  // namespace game
